// Profiles: "[application]" / "key=value" text files, rewritten whole through a temporary
// file and a rename under a lock, so readers and a crash never see a torn file.
#include "halo/doscalls.h"
#include "halo/hvshapi.h"

#include <cerrno>
#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A line the parser does not understand (no '=', an unclosed '[', or before the first
// application) is kept as it stands, in its place, so that a write loses nothing of the file.
struct Entry {
    std::string key, value;
    bool kept = false; // key holds the line's text
};
struct App {
    std::string name;
    std::vector<Entry> keys;
};
struct Profile {
    std::vector<std::string> preamble; // kept lines before the first application
    std::vector<App> apps;
};

// Handle -> host path; never destroyed, so a thread may still use a profile while the process
// runs its static destructors.
std::mutex profMutex;
std::map<HINI, std::string> &openProfiles = *new std::map<HINI, std::string>;
HINI nextHini = 1;

std::string escape(const std::string &s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (c == '\\' || c == '=' || c == '[' || c == ']') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c >= 0x7f) {
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Unescapes s[from, to).
std::string unescape(const std::string &s, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) {
        if (s[i] != '\\' || i + 1 >= to) {
            out.push_back(s[i]);
            continue;
        }
        char n = s[++i];
        if (n == 'x') {
            int h = i + 1 < to ? hexDigit(s[i + 1]) : -1;
            int l = i + 2 < to ? hexDigit(s[i + 2]) : -1;
            if (h >= 0 && l >= 0) {
                out.push_back(static_cast<char>(h * 16 + l));
                i += 2;
                continue;
            }
        }
        out.push_back(n);
    }
    return out;
}

// The first character at or after from that is not escaped and equals c, or npos.
size_t findUnescaped(const std::string &s, char c, size_t from) {
    for (size_t i = from; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
            continue;
        }
        if (s[i] == c) return i;
    }
    return std::string::npos;
}

bool readFile(const std::string &path, std::string &out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT; // a missing file reads as empty
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fd);
    return n == 0;
}

// Lines end in CR LF, LF or a lone CR; blank lines are only layout.
Profile parse(const std::string &text) {
    Profile p;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (line.empty()) continue;
        size_t close = line[0] == '[' ? findUnescaped(line, ']', 1) : std::string::npos;
        if (close != std::string::npos) {
            p.apps.push_back(App{unescape(line, 1, close), {}});
            continue;
        }
        size_t eq = line[0] == '[' ? std::string::npos : findUnescaped(line, '=', 0);
        if (p.apps.empty()) {
            p.preamble.push_back(line);
        } else if (eq == std::string::npos) {
            p.apps.back().keys.push_back({line, "", true});
        } else {
            p.apps.back().keys.push_back(
                {unescape(line, 0, eq), unescape(line, eq + 1, line.size())});
        }
    }
    return p;
}

std::string serialise(const Profile &p) {
    std::string out;
    for (const std::string &line : p.preamble) out += line + "\n";
    if (!p.preamble.empty()) out += "\n";
    for (const App &a : p.apps) {
        if (a.keys.empty()) continue;
        out += "[" + escape(a.name) + "]\n";
        for (const Entry &e : a.keys)
            out += e.kept ? e.key + "\n" : escape(e.key) + "=" + escape(e.value) + "\n";
        out += "\n";
    }
    return out;
}

std::string userProfilePath(bool system) {
    const char *v = getenv(system ? "HALO_SYSTEM_INI" : "HALO_USER_INI");
    if (v && *v) return v;
    const char *root = getenv("HALO_ROOT");
    if (!root || !*root) return std::string();
    return std::string(root) + (system ? "/HALOSYS.INI" : "/HALO.INI");
}

bool pathOf(HINI h, std::string &path) {
    if (h == HINI_USERPROFILE || h == HINI_PROFILE || h == HINI_SYSTEMPROFILE) {
        path = userProfilePath(h == HINI_SYSTEMPROFILE);
        return !path.empty();
    }
    std::lock_guard<std::mutex> lock(profMutex);
    auto it = openProfiles.find(h);
    if (it == openProfiles.end()) return false;
    path = it->second;
    return true;
}

bool load(HINI h, Profile &p) {
    std::string path, text;
    if (!pathOf(h, path) || !readFile(path, text)) return false;
    p = parse(text);
    return true;
}

const std::string *findValue(const Profile &p, const char *app, const char *key) {
    for (const App &a : p.apps) {
        if (a.name != app) continue;
        for (const Entry &e : a.keys)
            if (!e.kept && e.key == key) return &e.value;
    }
    return nullptr;
}

std::string dirOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Temporary files that a writer killed before its rename left behind. Only called under the
// directory lock, so no live writer's temporary file can be among them.
void removeStaleTemporaries(const std::string &dir, const std::string &path) {
    std::string base = path.substr(path.find_last_of('/') + 1) + ".tmp-";
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        if (strncmp(e->d_name, base.c_str(), base.size()) == 0 &&
            strlen(e->d_name) == base.size() + 6)
            unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

// Locked read-modify-write of the whole file.
template <typename F> bool modify(HINI h, F change) {
    std::string path;
    if (!pathOf(h, path)) return false;
    std::string dir = dirOf(path);
    // Writers of one directory take turns on the directory itself: no lock file to leave
    // behind, and the rename below cannot slip between a reader and its lock.
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return false;
    while (flock(dfd, LOCK_EX) != 0 && errno == EINTR) {
    }
    bool ok = false;
    std::string text;
    std::string tmp = path + ".tmp-XXXXXX";
    removeStaleTemporaries(dir, path);
    // A read-only profile keeps its contents, whoever runs this: the rename would not ask.
    struct stat old;
    bool readOnly = stat(path.c_str(), &old) == 0 && !(old.st_mode & S_IWUSR);
    if (!readOnly && readFile(path, text)) {
        Profile p = parse(text);
        change(p);
        std::string out = serialise(p);
        std::vector<char> tmpl(tmp.begin(), tmp.end());
        tmpl.push_back('\0');
        int fd = mkstemp(tmpl.data());
        if (fd >= 0) {
            tmp = tmpl.data();
            struct stat st;
            if (stat(path.c_str(), &st) == 0) fchmod(fd, st.st_mode & 0777);
            size_t done = 0;
            while (done < out.size()) {
                ssize_t n = write(fd, out.data() + done, out.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            bool written = done == out.size() && fsync(fd) == 0;
            close(fd);
            if (written && rename(tmp.c_str(), path.c_str()) == 0)
                ok = true;
            else
                unlink(tmp.c_str());
        }
    }
    flock(dfd, LOCK_UN);
    close(dfd);
    return ok;
}

ULONG copyOut(const std::string &s, PVOID buf, ULONG cb) {
    if (!buf || cb == 0) return 0;
    size_t n = std::min<size_t>(s.size(), cb - 1);
    memcpy(buf, s.data(), n);
    static_cast<char *>(buf)[n] = '\0';
    return static_cast<ULONG>(n + 1);
}

// Names, each NUL-terminated, ended by one more NUL; cut to whole names that fit.
ULONG copyList(const std::vector<std::string> &names, PVOID buf, ULONG cb) {
    if (!buf || cb == 0) return 0;
    char *out = static_cast<char *>(buf);
    ULONG used = 0;
    for (const std::string &n : names) {
        if (used + n.size() + 2 > cb) break;
        memcpy(out + used, n.c_str(), n.size() + 1);
        used += static_cast<ULONG>(n.size() + 1);
    }
    out[used++] = '\0';
    return used;
}

bool hasKeys(const App &a) {
    for (const Entry &e : a.keys)
        if (!e.kept) return true;
    return false;
}

// An empty name, or one holding a NUL (written by hand as \x00), would end a list of names early
// and hide every name after it: it is left out of lists.
std::vector<std::string> names(const Profile &p, const char *app) {
    std::vector<std::string> out;
    auto add = [&](const std::string &name) {
        if (!name.empty() && name.find('\0') == std::string::npos) out.push_back(name);
    };
    for (const App &a : p.apps) {
        if (!app) {
            if (hasKeys(a)) add(a.name);
        } else if (a.name == app) {
            for (const Entry &e : a.keys)
                if (!e.kept) add(e.key);
        }
    }
    return out;
}

// A file written by hand may repeat an application or a key: the first one is the one read
// (FindValue), so that is the one written, and a deletion removes every one.
void setValue(Profile &p, const char *app, const char *key, const std::string *value) {
    if (!key) {
        for (auto it = p.apps.begin(); it != p.apps.end();)
            it = it->name == app ? p.apps.erase(it) : it + 1;
        return;
    }
    App *target = nullptr;
    for (App &a : p.apps) {
        if (a.name != app) continue;
        if (!target) target = &a;
        for (auto it = a.keys.begin(); it != a.keys.end();) {
            if (it->kept || it->key != key) {
                ++it;
            } else if (value) {
                it->value = *value;
                return;
            } else {
                it = a.keys.erase(it);
            }
        }
    }
    if (!value) return;
    if (!target) {
        p.apps.push_back(App{app, {}});
        target = &p.apps.back();
    }
    target->keys.push_back({key, *value});
}

} // namespace

extern "C" {

HINI APIENTRY PrfOpenProfile(HAB hab, PCSZ pszFileName) {
    (void)hab;
    if (!pszFileName || !*pszFileName) return NULLHANDLE;
    char host[4096];
    if (HaloMapPath(pszFileName, host, sizeof host) != NO_ERROR) return NULLHANDLE;
    struct stat st;
    if (stat(host, &st) == 0) {
        if (!S_ISREG(st.st_mode)) return NULLHANDLE;
        if (access(host, R_OK) != 0) return NULLHANDLE;
    } else {
        int fd = open(host, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return NULLHANDLE;
        if (fd >= 0) close(fd);
    }
    std::lock_guard<std::mutex> lock(profMutex);
    HINI h = nextHini++;
    openProfiles[h] = host;
    return h;
}

BOOL APIENTRY PrfCloseProfile(HINI hini) {
    std::lock_guard<std::mutex> lock(profMutex);
    return openProfiles.erase(hini) ? TRUE : FALSE;
}

ULONG APIENTRY PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault,
                                     PVOID pBuffer, ULONG cchBufferMax) {
    Profile p;
    if (!load(hini, p)) return 0;
    if (!pszApp) return copyList(names(p, nullptr), pBuffer, cchBufferMax);
    if (!pszKey) {
        std::vector<std::string> keys = names(p, pszApp);
        if (keys.empty()) return pszDefault ? copyOut(pszDefault, pBuffer, cchBufferMax) : 0;
        return copyList(keys, pBuffer, cchBufferMax);
    }
    const std::string *v = findValue(p, pszApp, pszKey);
    if (v) return copyOut(*v, pBuffer, cchBufferMax);
    if (pszDefault) return copyOut(pszDefault, pBuffer, cchBufferMax);
    if (pBuffer && cchBufferMax > 0) static_cast<char *>(pBuffer)[0] = '\0';
    return 0;
}

LONG APIENTRY PrfQueryProfileInt(HINI hini, PCSZ pszApp, PCSZ pszKey, LONG sDefault) {
    Profile p;
    if (!pszApp || !pszKey || !load(hini, p)) return sDefault;
    const std::string *v = findValue(p, pszApp, pszKey);
    if (!v) return sDefault;
    const char *s = v->c_str();
    char *end = nullptr;
    errno = 0;
    long n = strtol(s, &end, 10);
    if (end == s) return sDefault;
    if (n > 0x7fffffffL) n = 0x7fffffffL;
    if (n < -0x7fffffffL - 1) n = -0x7fffffffL - 1;
    return static_cast<LONG>(n);
}

BOOL APIENTRY PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData) {
    if (!pszApp) return FALSE;
    std::string value = pszData ? pszData : "";
    return modify(hini,
                  [&](Profile &p) { setValue(p, pszApp, pszKey, pszData ? &value : nullptr); })
               ? TRUE
               : FALSE;
}

BOOL APIENTRY PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pulReqLen) {
    if (!pulReqLen) return FALSE;
    Profile p;
    if (!load(hini, p)) return FALSE;
    if (!pszApp || !pszKey) {
        ULONG n = 1;
        for (const std::string &s : names(p, pszApp)) n += static_cast<ULONG>(s.size() + 1);
        *pulReqLen = n;
        return TRUE;
    }
    const std::string *v = findValue(p, pszApp, pszKey);
    if (!v) return FALSE;
    *pulReqLen = static_cast<ULONG>(v->size());
    return TRUE;
}

BOOL APIENTRY PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer,
                                  PULONG pulBufferLength) {
    if (!pulBufferLength || !pszApp || !pszKey) return FALSE;
    Profile p;
    if (!load(hini, p)) return FALSE;
    const std::string *v = findValue(p, pszApp, pszKey);
    if (!v) return FALSE;
    ULONG n = std::min<ULONG>(*pulBufferLength, static_cast<ULONG>(v->size()));
    if (n && pBuffer) memcpy(pBuffer, v->data(), n);
    *pulBufferLength = n;
    return n == v->size() ? TRUE : FALSE;
}

BOOL APIENTRY PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void *pData,
                                  ULONG cbDataLen) {
    if (!pszApp) return FALSE;
    std::string value;
    if (pData) value.assign(static_cast<const char *>(pData), cbDataLen);
    return modify(hini, [&](Profile &p) { setValue(p, pszApp, pszKey, pData ? &value : nullptr); })
               ? TRUE
               : FALSE;
}

} // extern "C"
