// The OS layer's start of every generation, and the colour-name database behind the colormap
// requests that take a colour name.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "halo/doscalls.h"
#include "osint.h"

struct ColorEntryRec {
    std::string name; // lower case
    CARD16 red, green, blue;
};

static std::vector<ColorEntryRec> colorEntries;
static bool colorDatabaseLoaded = false;
static bool osInitDone = false;

static void LowerCase(std::string &s) {
    for (char &c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
}

// One line: red, green, blue (0-255) and the name to the end of the line. Blank lines and
// comment lines ('!' or '#' first) are skipped.
enum class LineKind { Skip, Entry, Bad };
static LineKind ParseColorLine(const std::string &line, ColorEntryRec *entry) {
    size_t i = 0;
    while (i < line.size() && isspace(static_cast<unsigned char>(line[i]))) i++;
    if (i == line.size() || line[i] == '!' || line[i] == '#') return LineKind::Skip;
    int values[3];
    for (int &v : values) {
        while (i < line.size() && isspace(static_cast<unsigned char>(line[i]))) i++;
        size_t start = i;
        long value = 0;
        while (i < line.size() && isdigit(static_cast<unsigned char>(line[i])) && i - start < 4)
            value = value * 10 + (line[i++] - '0');
        if (i == start || value > 255 ||
            (i < line.size() && !isspace(static_cast<unsigned char>(line[i]))))
            return LineKind::Bad;
        v = static_cast<int>(value);
    }
    while (i < line.size() && isspace(static_cast<unsigned char>(line[i]))) i++;
    size_t end = line.size();
    while (end > i && isspace(static_cast<unsigned char>(line[end - 1]))) end--;
    if (end == i) return LineKind::Bad;
    entry->name = line.substr(i, end - i);
    LowerCase(entry->name);
    entry->red = static_cast<CARD16>(values[0] * 256);
    entry->green = static_cast<CARD16>(values[1] * 256);
    entry->blue = static_cast<CARD16>(values[2] * 256);
    return LineKind::Entry;
}

static bool LoadColorDatabase() {
    std::string hostPath;
    FILE *file = nullptr;
    if (rgbPath && HostPathOf(rgbPath, &hostPath)) file = fopen(hostPath.c_str(), "r");
    if (!file) return false;
    ErrorF("Opened rgb data base '%s'\n", rgbPath);
    // One pass into a vector: a file that changes while it is read cannot overrun anything.
    std::vector<ColorEntryRec> entries;
    std::string line;
    int lineNumber = 0;
    bool ok = true;
    char chunk[512];
    while (fgets(chunk, sizeof chunk, file)) {
        line += chunk;
        if (line.back() != '\n' && !feof(file)) continue;
        lineNumber++;
        ColorEntryRec entry;
        LineKind kind = ParseColorLine(line, &entry);
        line.clear();
        if (kind == LineKind::Bad) {
            ErrorF("Syntax error on line %d color data base '%s'\n", lineNumber, rgbPath);
            ok = false;
            break;
        }
        if (kind == LineKind::Entry) entries.push_back(std::move(entry));
    }
    fclose(file);
    if (!ok) return false;
    if (entries.empty()) return false;
    ErrorF("color data base all read\n");
    std::sort(entries.begin(), entries.end(), [](const ColorEntryRec &a, const ColorEntryRec &b) {
        return strcmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    colorEntries = std::move(entries);
    colorDatabaseLoaded = true;
    return true;
}

void FreeColorDatabase() {
    colorEntries.clear();
    colorEntries.shrink_to_fit();
    colorDatabaseLoaded = false;
}

void OsInit() {
    if (!osInitDone) {
        osInitDone = true;
        time_t now = time(nullptr);
        char stamp[64];
        ctime_r(&now, stamp);
        ErrorF("Start X11 R5 TIV server on %s", stamp);
        if (osUpcalls.LogSystemInfo) osUpcalls.LogSystemInfo();
        if (DosSetMaxFH(200) == NO_ERROR)
            ErrorF("OsInit: max # file handles set to %i.\n", 200);
        else
            ErrorF("OsInit: DosSetMaxFH failed\n");
    }
    if (!colorDatabaseLoaded && !LoadColorDatabase())
        ServerFatalError("Couldn't open color database '%s'\n", rgbPath ? rgbPath : "");
}

int OsLookupColor(int, const char *name, unsigned length, CARD16 *red, CARD16 *green,
                  CARD16 *blue) {
    if (!colorDatabaseLoaded) {
        ErrorF("OsLookupColor no rgb.\n");
        return 0;
    }
    // No stored name is longer; a longer one must not match on its first 255 bytes.
    if (length > 255) {
        ErrorF("OSLookupColor color length==%d is > 255!\n", static_cast<int>(length));
        ErrorF("OsLookupColor color not found.\n");
        return 0;
    }
    std::string key(name, length);
    LowerCase(key);
    auto it = std::lower_bound(colorEntries.begin(), colorEntries.end(), key,
                               [](const ColorEntryRec &e, const std::string &k) {
                                   return strcmp(e.name.c_str(), k.c_str()) < 0;
                               });
    if (it == colorEntries.end() || it->name != key) {
        ErrorF("OsLookupColor color not found.\n");
        return 0;
    }
    *red = it->red;
    *green = it->green;
    *blue = it->blue;
    return 1;
}
