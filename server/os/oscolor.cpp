// The OS layer's start of every generation, and the colour-name database behind the colormap
// requests that take a colour name.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "halo/doscalls.h"
#include "osint.h"

namespace {

struct ColorNameEntry {
    std::string name; // lower case
    CARD16 red, green, blue;
};

} // namespace

static std::vector<ColorNameEntry> colorEntries;
static bool colorDatabaseLoaded = false;
static bool osInitDone = false;

static void LowerCase(std::string &s) {
    for (char &c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
}

// One line: red, green, blue (0-255) and the name to the end of the line. Blank lines and
// comment lines ('!' or '#' first) are skipped. A NUL byte makes any line bad: no name can hold
// one, and a line cut at it would hide what follows.
enum class LineKind { Skip, Entry, Bad };
static LineKind ParseColorLine(std::string_view line, ColorNameEntry *entry) {
    if (line.find('\0') != std::string_view::npos) return LineKind::Bad;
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

int LoadColorText(const char *text, size_t size) {
    std::string_view rest(text, size);
    std::vector<ColorNameEntry> entries;
    int lineNumber = 0;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        lineNumber++;
        ColorNameEntry entry;
        LineKind kind = ParseColorLine(line, &entry);
        if (kind == LineKind::Bad) return lineNumber;
        if (kind == LineKind::Entry) entries.push_back(std::move(entry));
    }
    if (entries.empty()) return -1;
    std::sort(entries.begin(), entries.end(),
              [](const ColorNameEntry &a, const ColorNameEntry &b) { return a.name < b.name; });
    colorEntries = std::move(entries);
    colorDatabaseLoaded = true;
    return 0;
}

// Far more than any colour list needs; a path naming something endless (a device, a runaway
// file) must not take all memory at start-up.
static constexpr size_t MaxColorDatabaseBytes = 16u << 20;

static bool LoadColorDatabase() {
    std::string hostPath;
    int fd = -1;
    // Without blocking: a pipe named by the setting must not hold up the start.
    if (rgbPath && HostPathOf(rgbPath, &hostPath))
        fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > static_cast<off_t>(MaxColorDatabaseBytes)) {
        close(fd);
        ErrorF("Color data base '%s' is no plain file of at most %zu bytes\n", rgbPath,
               MaxColorDatabaseBytes);
        return false;
    }
    ErrorF("Opened rgb data base '%s'\n", rgbPath);
    // Read whole, by byte count: the text may hold any byte, NUL among them.
    std::string text;
    char chunk[65536];
    ssize_t n;
    while (text.size() <= MaxColorDatabaseBytes && (n = read(fd, chunk, sizeof chunk)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    if (text.size() > MaxColorDatabaseBytes) return false;
    int rc = LoadColorText(text.data(), text.size());
    if (rc > 0) ErrorF("Syntax error on line %d color data base '%s'\n", rc, rgbPath);
    if (rc != 0) return false;
    ErrorF("color data base all read\n");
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
    auto it =
        std::lower_bound(colorEntries.begin(), colorEntries.end(), key,
                         [](const ColorNameEntry &e, const std::string &k) { return e.name < k; });
    if (it == colorEntries.end() || it->name != key) {
        ErrorF("OsLookupColor color not found.\n");
        return 0;
    }
    *red = it->red;
    *green = it->green;
    *blue = it->blue;
    return 1;
}
