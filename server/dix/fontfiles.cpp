// Font directories are checked before the font library reads them: its readers trust a
// file's table of contents, so one hostile file in a directory on the font path could crash
// the server. A directory whose index names a file that fails the check is handed to the
// library as a private copy: an index without the broken files, links to (or copies of) the
// others and a copy of the alias file. Its broken fonts then do not exist for the server (BadName).
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fontcheck.h"
#include "fontdirs.h"

namespace {

struct FileVerdict {
    long long mtime;
    long long size;
    bool ok;
};
// Verdicts by host path, kept across generations while the file stays unchanged.
std::map<std::string, FileVerdict> verdicts;

bool FileIsSafe(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return true; // the library will fail to open it
    auto it = verdicts.find(path);
    if (it != verdicts.end() && it->second.mtime == st.st_mtime && it->second.size == st.st_size)
        return it->second.ok;
    bool ok = CheckFontFile(path.c_str());
    verdicts[path] = {static_cast<long long>(st.st_mtime), static_cast<long long>(st.st_size), ok};
    return ok;
}

bool ReadLines(const std::string &path, std::vector<std::string> &lines) {
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    std::string line;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    std::fclose(f);
    return true;
}

// The file name of an index line: its first blank-separated word.
std::string FileNameOf(const std::string &line) {
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos) return {};
    size_t end = line.find_first_of(" \t\r", start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool WriteFile(const std::string &path, const std::string &text) {
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// The library opens no font file through a symbolic link: the copy gets a hard link where the
// file system allows one, else the file's bytes.
bool PlaceFile(const std::string &from, const std::string &to) {
    if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    FILE *in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    FILE *out = std::fopen(to.c_str(), "wb");
    bool ok = out != nullptr;
    char buf[65536];
    size_t n;
    while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) ok = std::fwrite(buf, 1, n, out) == n;
    std::fclose(in);
    if (out && std::fclose(out) != 0) ok = false;
    if (!ok) unlink(to.c_str());
    return ok;
}

struct CheckedDirectory {
    std::string copy; // the private copy's directory
    std::vector<std::string> entries;
};

void RemoveCopy(CheckedDirectory *dir) {
    for (const std::string &name : dir->entries) unlink((dir->copy + "/" + name).c_str());
    rmdir(dir->copy.c_str());
}

} // namespace

int CheckFontDirectory(const char *hostPath, std::string *libraryPath, void **record) {
    *record = nullptr;
    *libraryPath = hostPath;
    std::string dir = hostPath;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::vector<std::string> lines;
    if (!ReadLines(dir + "/fonts.dir", lines) || lines.empty()) return 0; // the library decides

    std::vector<std::string> kept;
    int broken = 0;
    for (size_t i = 1; i < lines.size(); i++) {
        std::string file = FileNameOf(lines[i]);
        if (file.empty()) continue;
        // Names outside the directory cannot be linked into the copy; they count as broken.
        if (file.find('/') != std::string::npos || file == "." || file == ".." ||
            !FileIsSafe(dir + "/" + file)) {
            broken++;
            continue;
        }
        kept.push_back(lines[i]);
    }
    if (broken == 0) return 0;

    const char *tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tiv-fonts-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return -1;
    auto *checked = new CheckedDirectory{buf.data(), {}};
    std::string index = std::to_string(kept.size()) + "\n";
    bool ok = true;
    for (const std::string &line : kept) {
        std::string file = FileNameOf(line);
        index += line + "\n";
        std::string to = checked->copy + "/" + file;
        if (access(to.c_str(), F_OK) == 0) continue; // named twice in the index
        if (PlaceFile(dir + "/" + file, to))
            checked->entries.push_back(file);
        else
            ok = false;
    }
    // The library reads no alias file through a link: the copy gets the file's text.
    std::vector<std::string> aliases;
    if (ReadLines(dir + "/fonts.alias", aliases)) {
        std::string text;
        for (const std::string &line : aliases) text += line + "\n";
        checked->entries.push_back("fonts.alias");
        ok = WriteFile(checked->copy + "/fonts.alias", text) && ok;
    }
    checked->entries.push_back("fonts.dir");
    ok = WriteFile(checked->copy + "/fonts.dir", index) && ok;
    if (!ok) {
        RemoveCopy(checked);
        delete checked;
        return -1;
    }
    *libraryPath = checked->copy;
    *record = checked;
    return broken;
}

void ReleaseCheckedDirectory(void *record) {
    auto *checked = static_cast<CheckedDirectory *>(record);
    if (!checked) return;
    RemoveCopy(checked);
    delete checked;
}
