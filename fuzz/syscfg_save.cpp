// The SYSTEM.CFG a save makes from any old file: every line that is no HOSTNAME or DISPLAY
// statement stays, byte for byte and in order, and every question about a second statement
// reaches the box whole.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "netpanel.h"

namespace {

unsigned questions = 0;

ULONG AnswerBox(void *, HWND, PCSZ text, PCSZ, ULONG) {
    if (!std::strstr(text, "statement deleted for you?")) std::abort();
    return ++questions % 2 ? MBID_YES : MBID_NO;
}

void NoBeep(void *, ULONG, ULONG) {}

CFG_UI ui = {nullptr, AnswerBox, NoBeep};

bool IsStatement(std::string body) {
    normalize_line(body);
    for (char &c : body) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return body.rfind("SET HOSTNAME=", 0) == 0 ||
           (tiv_installed && body.rfind("SET DISPLAY=", 0) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    cfg_ui = &ui;
    tiv_installed = data[0] & 1;
    SERVICES_TYPE services{};
    services.new_hostname = TRUE;
    std::strcpy(services.hostname, data[0] & 2 ? "beta" : "");
    std::strcpy(services.display, ":0");
    std::string old(reinterpret_cast<const char *>(data) + 1, size - 1);
    std::string out = cfg_build_config(0, old, &services);

    size_t at = 0;
    for (size_t pos = 0; pos < old.size();) {
        size_t next;
        size_t end = cfg_line_end(old, pos, &next);
        if (!IsStatement(old.substr(pos, end - pos))) {
            at = out.find(old.substr(pos, next - pos), at);
            if (at == std::string::npos) std::abort(); // a line was lost
            at += next - pos;
        }
        pos = next;
    }
    return 0;
}
