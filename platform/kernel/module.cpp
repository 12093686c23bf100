// Modules: host shared libraries that export a table of entries and resources.
#include "internal.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace halo;

namespace {

// Loads host shared libraries as modules and answers lookups of their entries and resources from
// the table each library exports. A load turns the given name into a file, resolves it to a real
// path and either counts one more use of a loaded module or opens the library and records it under
// a new handle. Lookups go from handle to table to a linear search, with the null handle standing
// for the program's own table, which has to be set first. One mutex guards the module map and the
// program table; the helpers that read them rely on the caller holding it.
struct Module {
    std::string name; // upper case, without extension
    std::string path;
    void *dl = nullptr;
    const HALOMODULETABLE *table = nullptr;
    ULONG uses = 0;
};

std::mutex modMutex;
std::map<HMODULE, Module> &modules = *new std::map<HMODULE, Module>; // outlives the statics
const HALOMODULETABLE *programTable = nullptr;

std::string upper(std::string s) {
    // toupper is undefined for negative values, so a char above 127 has to pass through unsigned
    // char first.
    for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// Returns an empty string on failure, which the search in DosLoadModule skips.
std::string programDir() {
    char buf[4096];
    // readlink does not terminate its result; the byte held back leaves room for the terminator.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    buf[n] = '\0';
    char *slash = strrchr(buf, '/');
    if (!slash) return std::string();
    *slash = '\0';
    return buf;
}

// "<name>.so" or "lib<name>.so" in dir, found without regard to case.
std::string findIn(const std::string &dir, const std::string &name) {
    DIR *d = opendir(dir.c_str());
    if (!d) return std::string();
    std::string want1 = name + ".so", want2 = "lib" + name + ".so", best;
    while (dirent *e = readdir(d)) {
        // readdir gives no fixed order, so the smallest matching name wins and the choice stays
        // the same from run to run. With both "zed.so" and "libzed.so" present, "libzed.so" is
        // taken.
        if (strcasecmp(e->d_name, want1.c_str()) == 0 || strcasecmp(e->d_name, want2.c_str()) == 0)
            if (best.empty() || best > e->d_name) best = e->d_name;
    }
    closedir(d);
    return best.empty() ? best : dir + "/" + best;
}

// The caller holds modMutex. A null result always comes with an error in rc, so callers can test
// the pointer and return rc.
const HALOMODULETABLE *tableOf(HMODULE h, APIRET &rc) {
    rc = NO_ERROR;
    if (h == NULLHANDLE) {
        if (!programTable) rc = ERROR_INVALID_HANDLE;
        return programTable;
    }
    auto it = modules.find(h);
    if (it == modules.end()) {
        rc = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    return it->second.table;
}

// A resource of a module, or null with rc saying why. The caller holds modMutex.
const HALORESOURCE *findResource(HMODULE h, ULONG type, ULONG id, APIRET &rc) {
    const HALOMODULETABLE *t = tableOf(h, rc);
    if (!t) return nullptr;
    for (ULONG i = 0; i < t->cResources; ++i)
        if (t->resources[i].type == type && t->resources[i].id == id) return &t->resources[i];
    rc = ERROR_RESOURCE_NOT_FOUND;
    return nullptr;
}

// Cuts the name to fit and always terminates it: "LONGNAME" into 5 bytes gives "LONG". A missing
// or empty buffer is left alone.
void copyName(PSZ buf, ULONG len, const std::string &name) {
    if (!buf || len == 0) return;
    size_t n = std::min<size_t>(name.size(), len - 1);
    memcpy(buf, name.data(), n);
    buf[n] = '\0';
}

} // namespace

extern "C" {

// Keeps the pointer and not a copy, so the table must stay valid while lookups can reach it.
void HaloSetProgramModule(const HALOMODULETABLE *table) {
    std::lock_guard<std::mutex> lock(modMutex);
    programTable = table;
}

// On a failed search or load the module's name goes to pszObject, so the caller can tell which one
// was at fault. A successful load leaves that buffer untouched.
APIRET APIENTRY DosLoadModule(PSZ pszObject, ULONG uObjectLen, PCSZ pszModname, PHMODULE phmod) {
    if (!pszModname || !*pszModname || !phmod) return ERROR_INVALID_PARAMETER;
    std::string given = pszModname;
    // A path names the file itself; a bare name is looked up.
    std::string base = given;
    // "C:\LIB\Foo.dll" splits after the last separator into "C:\LIB\" and "Foo.dll"; the steps
    // below leave the base "Foo" and the name "FOO".
    size_t sep = base.find_last_of("\\/:");
    std::string dirPart = sep == std::string::npos ? std::string() : base.substr(0, sep + 1);
    if (sep != std::string::npos) base = base.substr(sep + 1);
    if (base.size() > 4 && strcasecmp(base.c_str() + base.size() - 4, ".dll") == 0)
        base.resize(base.size() - 4);
    if (base.size() > 3 && strcasecmp(base.c_str() + base.size() - 3, ".so") == 0)
        base.resize(base.size() - 3);
    std::string name = upper(base);

    std::string path;
    if (!dirPart.empty()) {
        MappedPath m;
        if (mapPath(dirPart.c_str(), m) == NO_ERROR) path = findIn(m.host, base);
    } else {
        std::vector<std::string> dirs;
        // These directories are searched in order and before the program's own, so a module here
        // hides one of the same name beside the program. Empty pieces are dropped: "a::b" gives a
        // and b.
        if (const char *mp = getenv("HALO_MODULE_PATH")) {
            std::string list = mp;
            size_t pos = 0;
            while (pos <= list.size()) {
                size_t end = list.find(':', pos);
                if (end == std::string::npos) end = list.size();
                if (end > pos) dirs.push_back(list.substr(pos, end - pos));
                pos = end + 1;
            }
        }
        dirs.push_back(programDir());
        for (const std::string &d : dirs) {
            if (d.empty()) continue;
            path = findIn(d, base);
            if (!path.empty()) break;
        }
    }
    if (path.empty()) {
        copyName(pszObject, uObjectLen, name);
        return ERROR_FILE_NOT_FOUND;
    }
    char real[4096];
    // Links and differing spellings of a path collapse to one, which lets the search below
    // recognise a library that is already loaded. If realpath fails, the found path is used as it
    // is.
    if (realpath(path.c_str(), real)) path = real;

    // Held from the search through the insertion, so two threads loading the same file cannot both
    // miss it and make two entries.
    std::lock_guard<std::mutex> lock(modMutex);
    for (auto &m : modules) {
        if (m.second.path == path && m.second.uses > 0) {
            ++m.second.uses;
            *phmod = m.first;
            return NO_ERROR;
        }
    }
    // RTLD_NOW makes unresolved functions fail here and not at their first call; RTLD_LOCAL keeps
    // the library's symbols from resolving references in libraries loaded later.
    void *dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        copyName(pszObject, uObjectLen, name);
        return ERROR_BAD_EXE_FORMAT;
    }
    auto query = reinterpret_cast<PFNHALOQUERYMODULETABLE>(dlsym(dl, HALO_MODULE_TABLE_SYMBOL));
    const HALOMODULETABLE *table = query ? query() : nullptr;
    // A library without the table symbol, or whose query gives null, is not a module; it is closed
    // again because no entry will refer to it.
    if (!table) {
        dlclose(dl);
        copyName(pszObject, uObjectLen, name);
        return ERROR_BAD_EXE_FORMAT;
    }
    HMODULE h = newHandle();
    modules[h] = Module{name, path, dl, table, 1};
    *phmod = h;
    return NO_ERROR;
}

// Each successful load needs its own free. The last one removes the handle, and loading the file
// again yields a new one.
APIRET APIENTRY DosFreeModule(HMODULE hmod) {
    std::lock_guard<std::mutex> lock(modMutex);
    auto it = modules.find(hmod);
    if (it == modules.end() || it->second.uses == 0) return ERROR_INVALID_HANDLE;
    // The library itself stays mapped: entries and resources handed out may still be in use.
    if (--it->second.uses == 0) modules.erase(it);
    return NO_ERROR;
}

APIRET APIENTRY DosQueryProcAddr(HMODULE hmod, ULONG ordinal, PCSZ pszName, PFN *ppfn) {
    if (!ppfn) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(modMutex);
    APIRET rc;
    const HALOMODULETABLE *t = tableOf(hmod, rc);
    if (!t) return rc;
    for (ULONG i = 0; i < t->cExports; ++i) {
        const HALOEXPORT &e = t->exports[i];
        // A name, when given, decides alone and the ordinal is ignored. Exports without a name can
        // be reached only by ordinal.
        if (pszName ? (e.name && strcmp(e.name, pszName) == 0) : e.ordinal == ordinal) {
            *ppfn = e.entry;
            return NO_ERROR;
        }
    }
    return pszName ? ERROR_PROC_NOT_FOUND : ERROR_INVALID_ORDINAL;
}

// Matches the bare name without regard to case and adds no use, so the handle lasts only as long
// as the loads behind it.
APIRET APIENTRY DosQueryModuleHandle(PCSZ pszModname, PHMODULE phmod) {
    if (!pszModname || !phmod) return ERROR_INVALID_PARAMETER;
    std::string want = upper(pszModname);
    if (want.size() > 4 && want.compare(want.size() - 4, 4, ".DLL") == 0)
        want.resize(want.size() - 4);
    std::lock_guard<std::mutex> lock(modMutex);
    for (auto &m : modules) {
        if (m.second.name == want) {
            *phmod = m.first;
            return NO_ERROR;
        }
    }
    return ERROR_MOD_NOT_FOUND;
}

APIRET APIENTRY DosQueryModuleName(HMODULE hmod, ULONG cbName, PCHAR pch) {
    if (!pch) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(modMutex);
    auto it = modules.find(hmod);
    if (it == modules.end()) return ERROR_INVALID_HANDLE;
    // The terminator has to fit too: a path of 10 characters needs 11 bytes. A buffer that is too
    // small stays untouched.
    if (it->second.path.size() + 1 > cbName) return ERROR_BAD_LENGTH;
    memcpy(pch, it->second.path.c_str(), it->second.path.size() + 1);
    return NO_ERROR;
}

// Hands out a pointer to the module's own data, not a copy. It outlives DosFreeModule because the
// library stays mapped.
APIRET APIENTRY DosGetResource(HMODULE hmod, ULONG idType, ULONG idName, PPVOID ppb) {
    if (!ppb) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(modMutex);
    APIRET rc;
    const HALORESOURCE *r = findResource(hmod, idType, idName, rc);
    if (!r) return rc;
    *ppb = const_cast<void *>(r->data);
    return NO_ERROR;
}

// Resources are never copied, so there is nothing to release.
APIRET APIENTRY DosFreeResource(PVOID pb) {
    return pb ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

APIRET APIENTRY DosQueryResourceSize(HMODULE hmod, ULONG idt, ULONG idn, PULONG pulsize) {
    if (!pulsize) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(modMutex);
    APIRET rc;
    const HALORESOURCE *r = findResource(hmod, idt, idn, rc);
    if (!r) return rc;
    *pulsize = r->cb;
    return NO_ERROR;
}

} // extern "C"
