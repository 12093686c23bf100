/*
 * Builds the fonts.dir index of one directory. fontscanDirectory drives it: file names go through
 * a CandidateTable that keeps one file per base name, then each survivor's FONT name is read,
 * lower-cased and put in a FontDirTable. Lines from fonts.scl are appended to the same table,
 * which is then written out as text. Entries follow the hash buckets, so candidateBucket decides
 * the order of the index as well as the lookup. A scan or merge that fails ends the run before the
 * index on disk is touched.
 */
#include "fontdir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fontlib.h"

unsigned candidateBucket(const std::string &base) {
    uint16_t h = 0;
    // The cast drops the bits above 16 at each step. For "ab": 97, then 194 ^ 98 = 160, so bucket
    // 160.
    for (unsigned char c : base) h = static_cast<uint16_t>((h << 1) ^ c);
    return h & (candidateBuckets - 1);
}

// Compares endings without regard to case, so "A.PCF" gives rank 0; -1 means no suffix fits.
static int rendererOfFile(const std::string &fileName) {
    for (int r = 0; r < RendererCount; r++) {
        const char *suffix = fontRendererSuffix(r);
        size_t len = std::strlen(suffix);
        if (fileName.size() >= len &&
            strcasecmp(fileName.c_str() + fileName.size() - len, suffix) == 0)
            return r;
    }
    return -1;
}

void CandidateTable::addFile(const std::string &fileName) {
    int renderer = rendererOfFile(fileName);
    // Unreadable kinds go before base names are compared; otherwise a .snf file, with its better
    // rank, would displace a readable .bdf of the same base.
    if (renderer < 0 || !fontRendererReadable(renderer)) return;
    std::string base =
        fileName.substr(0, fileName.size() - std::strlen(fontRendererSuffix(renderer)));
    auto &bucket = buckets[candidateBucket(base)];
    for (auto &c : bucket) {
        if (c.base != base) continue;
        // A lower number is preferred: a.pcf (0) takes over the slot of a.bdf (2) without moving
        // it. On equal rank, as with a.pcf and a.PCF, the first one found stays.
        if (renderer < c.renderer) {
            c.renderer = renderer;
            c.fileName = fileName;
        }
        return;
    }
    bucket.push_back({base, fileName, renderer});
}

std::vector<FontCandidate> CandidateTable::inOrder() const {
    std::vector<FontCandidate> all;
    for (const auto &bucket : buckets) all.insert(all.end(), bucket.begin(), bucket.end());
    return all;
}

const FontDirEntry *FontDirTable::find(const std::string &fontName) const {
    auto it = byName.find(fontName);
    // The pointer leads into the entries vector, so it holds only until the next add.
    return it == byName.end() ? nullptr : &entries[it->second];
}

void FontDirTable::add(const std::string &fontName, const std::string &fileName) {
    // The size before the push is the index of the new entry, so this must come first. emplace
    // leaves a known name alone, while the entry itself is still listed.
    byName.emplace(fontName, entries.size());
    entries.push_back({fontName, fileName});
}

static bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

std::string joinPath(const std::string &dir, const std::string &name) {
    // An empty directory adds no separator. "." and "x" give ".\x", "/a" and "x" give "/a/x", and
    // a directory with both kinds of separator gets a backslash.
    if (dir.empty()) return name;
    if (isSeparator(dir.back())) return dir + name;
    // A host-style directory keeps host separators; everything else is a platform path.
    char sep =
        dir.find('/') != std::string::npos && dir.find('\\') == std::string::npos ? '/' : '\\';
    return dir + sep + name;
}

static bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

static bool isBlankLine(const std::string &line) {
    for (char c : line)
        if (!isBlank(c)) return false;
    return true;
}

// Accepts one optionally signed number with blanks around it: " +12 " passes, "12 fonts" and "-"
// do not.
static bool isCountLine(const std::string &line) {
    size_t i = 0;
    while (i < line.size() && isBlank(line[i])) i++;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) i++;
    size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') i++;
    if (i == digits) return false;
    while (i < line.size() && isBlank(line[i])) i++;
    return i == line.size();
}

bool fitsFontsDir(const std::string &name) {
    if (name.size() > maxFontsDirName) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

bool parseFontsScl(const std::string &content, const std::string &path, FontDirTable &table,
                   FILE *err) {
    std::vector<std::string> lines;
    size_t start = 0;
    // A last line without a newline is still taken, and a closing newline adds no empty line after
    // it.
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(start, end - start);
        // Files written on HaloOS end their lines with CR LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    size_t i = 0;
    while (i < lines.size() && isBlankLine(lines[i])) i++;
    if (i == lines.size() || !isCountLine(lines[i])) return true;
    // The number on the count line is not used; every line after it is read.
    for (i++; i < lines.size(); i++) {
        const std::string &line = lines[i];
        if (isBlankLine(line)) continue;
        size_t p = 0;
        while (p < line.size() && isBlank(line[p])) p++;
        size_t fileStart = p;
        while (p < line.size() && !isBlank(line[p])) p++;
        std::string fileName = line.substr(fileStart, p - fileStart);
        while (p < line.size() && isBlank(line[p])) p++;
        // The font name is the whole rest of the line, inner and trailing blanks included. A line
        // with only a file name leaves it empty and fails the file.
        std::string fontName = line.substr(p);
        if (fontName.empty() || !fitsFontsDir(fileName) || !fitsFontsDir(fontName)) {
            std::fprintf(err, "bad format for %s file\n", path.c_str());
            return false;
        }
        table.add(fontName, fileName);
    }
    return true;
}

std::string fontsDirText(const FontDirTable &table) {
    // The count comes from the entries and not from byName, so it matches the lines below even
    // when a name is listed twice.
    std::string text = std::to_string(table.entries.size()) + "\n";
    for (const auto &e : table.entries) text += e.fileName + " " + e.fontName + "\n";
    return text;
}

bool writeFileReplacing(const std::string &hostPath, const std::string &text) {
    std::string tmpl = hostPath + ".XXXXXX";
    // mkstemp writes the chosen name over the X characters, so it needs a writable, terminated
    // buffer.
    std::vector<char> tmp(tmpl.begin(), tmpl.end());
    tmp.push_back('\0');
    int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    // mkstemp makes the file private; the index must stay readable like the file it replaces.
    struct stat old;
    mode_t mode;
    if (stat(hostPath.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        // umask can only be read by setting it, so the old value is put back at once. A mask of
        // 022 gives a new index mode 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = fchmod(fd, mode) == 0;
    const char *p = text.data();
    size_t left = text.size();
    while (ok && left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, and callers are promised one.
            if (n == 0) errno = EIO;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (ok && fsync(fd) != 0) ok = false;
    // close and unlink can overwrite errno, so the value of the first failure is kept and restored
    // at the end.
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && rename(tmp.data(), hostPath.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(tmp.data());
        errno = saved;
    }
    return ok;
}

static bool processFont(const FontscanFiles &files, const std::string &dir,
                        const FontCandidate &font, FontDirTable &table, FILE *err) {
    std::string path = joinPath(dir, font.fileName);
    // fonts.dir separates the file name from the font name with a blank, one per line.
    if (!fitsFontsDir(font.fileName) || font.fileName.find(' ') != std::string::npos) {
        std::fprintf(err, "fontscan: the name of %s cannot be listed in fonts.dir\n", path.c_str());
        return false;
    }
    std::string name;
    switch (fontlibReadName(files.hostPath(path), font.renderer, name)) {
        case FontNameOk:
            break;
        case FontNameUnreadable:
            std::fprintf(err, "fontscan: cannot read font file %s\n", path.c_str());
            return false;
        case FontNameMissing:
            std::fprintf(err, "fontscan: %s has no FONT name\n", path.c_str());
            return false;
        case FontNameBadCharacter:
            std::fprintf(err, "fontscan: the FONT name of %s holds control characters\n",
                         path.c_str());
            return false;
    }
    // Control characters were already turned away by fontlibReadName, so only the length can fail
    // here.
    if (!fitsFontsDir(name)) {
        std::fprintf(err, "fontscan: the FONT name of %s is too long for fonts.dir\n",
                     path.c_str());
        return false;
    }
    // Lower-casing comes before the lookup, so names that differ only in case count as duplicates.
    name = fontlibLowered(name);
    if (const FontDirEntry *old = table.find(name)) {
        std::fprintf(err, "Duplicate font names %s\n", name.c_str());
        std::fprintf(err, "\t%s %s\n", old->fileName.c_str(), font.fileName.c_str());
        return false;
    }
    table.add(name, font.fileName);
    return true;
}

static bool scanDirectory(const FontscanFiles &files, const std::string &dir, FontDirTable &table,
                          FILE *err) {
    std::vector<std::string> names;
    if (files.listFiles(dir, names) != 0) {
        std::fprintf(err, "fontscan: cannot list the files of %s\n", dir.c_str());
        return false;
    }
    CandidateTable candidates;
    for (const auto &n : names) candidates.addFile(n);
    for (const auto &font : candidates.inOrder())
        if (!processFont(files, dir, font, table, err)) return false;
    return true;
}

// Runs after the scan and adds the fonts.scl names as written, neither lower-cased nor checked
// against the bitmap fonts.
static bool mergeFontsScl(const FontscanFiles &files, const std::string &dir, FontDirTable &table,
                          FILE *err) {
    std::string path = joinPath(dir, "fonts.scl");
    std::string host = files.hostPath(path);
    // Anything but a plain file counts as unreadable: opening or reading a pipe could wait
    // forever (and the open does not block when one is put there after the look).
    struct stat st;
    if (stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return true;
    int fd = open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Missing or unreadable is fine; only a path that cannot be looked at fails.
        return errno == ENOENT || stat(host.c_str(), &st) == 0;
    }
    // Checks the file actually opened, since the path may have changed after the first look.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return true;
    }
    // A list of scalable fonts is small; reading a runaway file whole could take all memory.
    std::string content;
    // The size is only a first look; the loop checks again because the file can grow while it is
    // read. Exactly maxFontsSclBytes is still accepted.
    bool tooLarge = st.st_size > static_cast<off_t>(maxFontsSclBytes);
    char buf[65536];
    ssize_t n = 0;
    while (!tooLarge && (n = read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        content.append(buf, static_cast<size_t>(n));
        tooLarge = content.size() > maxFontsSclBytes;
    }
    close(fd);
    if (tooLarge) {
        std::fprintf(err, "fontscan: %s is larger than %zu bytes\n", path.c_str(),
                     maxFontsSclBytes);
        return false;
    }
    // A read error drops the part already read and counts as an unreadable file, which does not
    // fail the directory.
    if (n < 0) return true;
    return parseFontsScl(content, path, table, err);
}

bool fontscanDirectory(const FontscanFiles &files, const std::string &dir, FILE *err) {
    FontDirTable table;
    if (!scanDirectory(files, dir, table, err) || !mergeFontsScl(files, dir, table, err))
        return false;
    // With nothing to list, an existing fonts.dir is left as it is, not emptied.
    if (table.entries.empty()) return true;
    std::string path = joinPath(dir, "fonts.dir");
    // The font library looks for "fonts.dir" exactly: only the directory resolves case-blind.
    std::string host = files.hostPath(dir);
    host += host.empty() || host.back() == '/' ? "fonts.dir" : "/fonts.dir";
    if (!writeFileReplacing(host, fontsDirText(table))) {
        std::fprintf(err, "fontscan: can't create directory %s\n", path.c_str());
        return false;
    }
    return true;
}
