// Profiles: whatever a file holds, a write of one key loses none of the others, and every line
// the parser passes over is still in the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "halo/doscalls.h"
#include "halo/hvshapi.h"

namespace {

std::string root;

using Entries = std::set<std::tuple<std::string, std::string, std::string>>;

std::vector<std::string> List(HINI h, const char *app) {
    ULONG size = 0;
    if (!PrfQueryProfileSize(h, app, nullptr, &size)) return {};
    std::vector<char> buf(size + 1, '\0');
    ULONG n = PrfQueryProfileString(h, app, nullptr, nullptr, buf.data(), size + 1);
    std::vector<std::string> out;
    for (ULONG i = 0; i < n && buf[i];) {
        out.emplace_back(&buf[i]);
        i += static_cast<ULONG>(out.back().size()) + 1;
    }
    return out;
}

// Every application, key and value that can be named through the interface.
Entries ReadAll(HINI h) {
    Entries all;
    for (const std::string &app : List(h, nullptr)) {
        for (const std::string &key : List(h, app.c_str())) {
            ULONG size = 0;
            if (!PrfQueryProfileSize(h, app.c_str(), key.c_str(), &size)) std::abort();
            std::string value(size, '\0');
            ULONG n = size;
            if (!PrfQueryProfileData(h, app.c_str(), key.c_str(), value.data(), &n) && size)
                std::abort();
            all.emplace(app, key, value);
        }
    }
    return all;
}

std::string Slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Every write is synced: memory-backed files keep the runs fast.
    std::string tmpl =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzz-profile-XXXXXX" : "/tmp/fuzz-profile-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    root = tmpl;
    std::atexit([] { std::filesystem::remove_all(root); });
    setenv("HALO_ROOT", root.c_str(), 1);
    unsetenv("HALO_DRIVE_C");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string path = root + "/FUZZ.INI";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
    HINI h = PrfOpenProfile(0, "C:\\FUZZ.INI");
    if (h == NULLHANDLE) std::abort();
    Entries before = ReadAll(h);
    const char *app = "fuzz written";
    if (!PrfWriteProfileString(h, app, "key", "value")) std::abort();
    Entries after = ReadAll(h);
    // The new key is added, or replaces the first of that name the file already had.
    for (auto it = before.begin(); it != before.end();)
        it = std::get<0>(*it) == app && std::get<1>(*it) == "key" ? before.erase(it) : ++it;
    before.emplace(app, "key", "value");
    if (after != before) std::abort();
    // Lines kept as they stood: each line of the old file that is no application and no
    // key=value line is in the new file.
    std::string text(reinterpret_cast<const char *>(data), size), now = Slurp(path);
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (line.empty() || line.find('=') != std::string::npos || line[0] == '[') continue;
        if (now.find(line) == std::string::npos) std::abort();
    }
    PrfCloseProfile(h);
    return 0;
}
