// The colour database text: any bytes load or are refused with a line number, and what loads
// can be looked up.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "os.h"
#include "osint.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    debugLevel = 0; // lookups of missing names would log every time
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    int rc = LoadColorText(text, size);
    if (rc == 0) {
        // The first line's name is in the table when that line is an entry.
        std::string first(text, size);
        first = first.substr(0, first.find('\n'));
        CARD16 rgb[3];
        OsLookupColor(0, first.data(), static_cast<unsigned>(first.size()), &rgb[0], &rgb[1],
                      &rgb[2]);
        OsLookupColor(0, "white", 5, &rgb[0], &rgb[1], &rgb[2]);
    } else if (rc < -1) {
        std::abort();
    }
    FreeColorDatabase();
    return 0;
}
