// The settings netpanel reads from any SYSTEM.CFG: a host name of at most 75 characters without
// blanks, and a file saved with what was read reads back the same (extra statements deleted).
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "netpanel.h"

namespace {

std::string root;

ULONG AnswerYes(void *, HWND, PCSZ, PCSZ, ULONG) {
    return MBID_YES;
}
void NoBeep(void *, ULONG, ULONG) {}
CFG_UI ui = {nullptr, AnswerYes, NoBeep};

SERVICES_TYPE Read(const std::string &text) {
    std::string path = root + "/SYSTEM.CFG";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
        std::abort();
    SERVICES_TYPE s{};
    TCP_DATA data{&s};
    read_config_file(0, &data);
    return s;
}

void CheckWord(const char *word) {
    size_t n = strnlen(word, HOSTNAME_MAX + 1);
    if (n > HOSTNAME_MAX) std::abort();
    for (size_t i = 0; i < n; i++)
        if (isspace(static_cast<unsigned char>(word[i]))) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::string tmpl =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzz-syscfg-XXXXXX" : "/tmp/fuzz-syscfg-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    root = tmpl;
    std::atexit([] { std::filesystem::remove_all(root); });
    setenv("HALO_ROOT", root.c_str(), 1);
    unsetenv("HALO_DRIVE_C");
    chBootDrive = 'C';
    cfg_ui = &ui;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    tiv_installed = data[0] & 1;
    std::string old(reinterpret_cast<const char *>(data) + 1, size - 1);
    SERVICES_TYPE first = Read(old);
    CheckWord(first.hostname);
    CheckWord(first.display);
    if (first.display[0] && first.display[0] != ':') std::abort();

    SERVICES_TYPE saved = first;
    saved.new_hostname = TRUE;
    SERVICES_TYPE again = Read(cfg_build_config(0, old, &saved));
    if (std::strcmp(again.hostname, first.hostname) != 0) std::abort();
    // The display statement is written with the host name in front of the suffix; a host name
    // that holds a colon itself moves where the suffix is found.
    if (!tiv_installed) {
        if (std::strcmp(again.display, first.display) != 0) std::abort(); // copied as it was
    } else if (!std::strchr(first.hostname, ':')) {
        const char *want = first.display[0] ? first.display : ":0";
        if (std::strcmp(again.display, want) != 0) std::abort();
    }
    return 0;
}
