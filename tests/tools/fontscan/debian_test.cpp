// fontscan on uncompressed copies of the installed misc and 75dpi font directories, checked
// against the fonts.dir the packages installed and against what the font library lists.
#include <map>
#include <set>

#include "fixtures.h"
#include "fontdir.h"
#include "fontlib.h"
#include "xfont_adapter.h"

using namespace fontscan_test;

namespace {

// Sets the font library up with minimal server callbacks, then checks the scanner's index three
// ways: as a set of pairs, in its order, and through the library itself. initLibrary must run
// before libraryList, because xfont2_init calls registerFpe, which fills this vector with the path
// types libraryList tries. The test unpacks the fonts into a temporary directory, scans it, and
// parses both indexes with readFontsDir.
std::vector<xfont2_fpe_funcs_rec> fpeTypes;

// Returns the slot of the new entry as its type number, so the first registration gives 0 and the
// second 1. The record is copied.
int registerFpe(const xfont2_fpe_funcs_rec *funcs) {
    fpeTypes.push_back(*funcs);
    return static_cast<int>(fpeTypes.size()) - 1;
}
int authGeneration(ClientPtr) {
    return 0;
}
Bool signalClient(ClientPtr) {
    return 0;
}
void deleteId(Font) {}
void quiet(const char *, va_list) {}
FontPtr oldFont(FSID) {
    return nullptr;
}
FontResolutionPtr resolutions(int *n) {
    *n = 0;
    return nullptr;
}
int pointSize() {
    return 120;
}
Font newId() {
    return 0;
}
uint32_t millis() {
    return 0;
}
int fsHandlers(FontPathElementPtr, FontBlockHandlerProcPtr) {
    return Successful;
}
void removeHandlers(FontPathElementPtr, FontBlockHandlerProcPtr, Bool) {}
void *serverClient() {
    return nullptr;
}
int authorizations(char **, int *, void *) {
    return 0;
}
int storeFont(FontPtr, Font) {
    return 0;
}
unsigned long generation() {
    return 1;
}
int addFd(int, FontFdHandlerProcPtr, void *) {
    return 0;
}
void removeFd(int) {}
void adjustWait(void *, unsigned long) {}

// The library as a server would set it up, so that it lists font directories for us.
void initLibrary() {
    // Static, so the table outlives this call and the library can go on calling through it. The
    // entries are positional and must keep the order of the struct's fields.
    static const xfont2_client_funcs_rec funcs = {XFONT2_CLIENT_FUNCS_VERSION,
                                                  authGeneration,
                                                  signalClient,
                                                  deleteId,
                                                  quiet,
                                                  oldFont,
                                                  resolutions,
                                                  pointSize,
                                                  newId,
                                                  millis,
                                                  fsHandlers,
                                                  registerFpe,
                                                  removeHandlers,
                                                  serverClient,
                                                  authorizations,
                                                  storeFont,
                                                  __libxfont_internal__MakeAtom,
                                                  __libxfont_internal__ValidAtom,
                                                  __libxfont_internal__NameForAtom,
                                                  generation,
                                                  addFd,
                                                  removeFd,
                                                  adjustWait};
    // Each parameter of the suite calls initLibrary in the same process; the flag keeps a second
    // run from registering the types again.
    static bool done = false;
    if (!done) xfont2_init(&funcs);
    done = true;
}

// The font names the library lists for directory dir, through its fonts.dir.
bool libraryList(const std::string &dir, std::set<std::string> &names) {
    std::string name = dir;
    for (const auto &type : fpeTypes) {
        // The first type that accepts the name decides the result; a later failure does not move
        // on to the next type.
        if (!type.name_check(name.c_str())) continue;
        FontPathElementRec fpe{};
        // The record takes a mutable pointer, hence the local copy of dir, which has to stay alive
        // until free_fpe is done.
        fpe.name = name.data();
        fpe.name_length = static_cast<int>(name.size());
        fpe.refcount = 1;
        if (type.init_fpe(&fpe) != Successful) return false;
        FontNamesPtr list = xfont2_make_font_names_record(100);
        // The pattern "*" has length 1, and 1000000 caps the number of names returned.
        int rc = type.list_fonts(nullptr, &fpe, "*", 1, 1000000, list);
        for (int i = 0; i < list->nnames; i++)
            names.insert(std::string(list->names[i], static_cast<size_t>(list->length[i])));
        // The names were copied into the set by their lengths, so the list can go. Both releases
        // come before the return, so a failed listing also frees them.
        xfont2_free_font_names(list);
        type.free_fpe(&fpe);
        return rc == Successful;
    }
    return false;
}

struct Pair {
    std::string file;
    std::string name;
};

// Splits each line after the first at its first blank, so blanks in a font name survive. The
// stated count is handed back apart from the pairs so that the caller can compare them; empty text
// gives 0 and no pairs.
std::vector<Pair> readFontsDir(const std::string &text, size_t &count) {
    std::vector<std::string> all = lines(text);
    count = all.empty() ? 0 : std::stoul(all[0]);
    std::vector<Pair> pairs;
    for (size_t i = 1; i < all.size(); i++) {
        size_t blank = all[i].find(' ');
        pairs.push_back({all[i].substr(0, blank), all[i].substr(blank + 1)});
    }
    return pairs;
}

std::string lowered(std::string s) {
    // The cast matters for bytes above 127: tolower is undefined for negative values other than
    // EOF.
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class Debian : public ::testing::TestWithParam<const char *> {};

TEST_P(Debian, MatchesTheInstalledIndex) {
    initLibrary();
    const std::string installed = std::string("/usr/share/fonts/X11/") + GetParam();
    std::string installedText;
    ASSERT_TRUE(readFile(installed + "/fonts.dir", installedText)) << "package not installed";
    TempDir tmp;
    std::string dir = tmp.sub(GetParam());
    for (const auto &e : fs::directory_iterator(installed)) {
        std::string n = e.path().filename().string();
        // Only compressed files are copied, so the installed fonts.dir stays behind and the index
        // read later is the scanner's own. "6x13.pcf.gz" becomes "6x13.pcf".
        if (n.size() > 3 && n.compare(n.size() - 3, 3, ".gz") == 0) {
            ASSERT_TRUE(gunzipTo(e.path().string(), dir + "/" + n.substr(0, n.size() - 3)));
        }
    }

    Capture err;
    ASSERT_TRUE(fontscanDirectory(hostFiles(), dir, err.file())) << err.text();
    EXPECT_EQ(err.text(), "");
    std::string text;
    ASSERT_TRUE(readFile(dir + "/fonts.dir", text));
    size_t count;
    std::vector<Pair> written = readFontsDir(text, count);
    EXPECT_EQ(count, written.size());

    // The same (file, name) pairs as the package's index, without ".gz".
    size_t installedCount;
    std::set<std::pair<std::string, std::string>> want, got;
    for (const auto &p : readFontsDir(installedText, installedCount)) {
        std::string f = p.file;
        if (f.size() > 3 && f.compare(f.size() - 3, 3, ".gz") == 0) f.resize(f.size() - 3);
        want.insert({f, lowered(p.name)});
    }
    for (const auto &p : written) {
        got.insert({p.file, lowered(p.name)});
        // The sets compare without regard to case, so this separately requires the written name to
        // be lower-case already.
        EXPECT_EQ(p.name, lowered(p.name));
    }
    EXPECT_EQ(got, want);

    // Bucket by bucket, and in the order of the enumeration within a bucket.
    std::vector<std::string> names;
    ASSERT_EQ(listHostFiles(dir, names), 0u);
    std::vector<std::pair<unsigned, std::string>> predicted;
    for (const auto &n : names) {
        if (n.size() < 4 || n.compare(n.size() - 4, 4, ".pcf") != 0) continue;
        uint32_t h = 0;
        // "aa" gives 97, then 194 ^ 97 = 163. The low ten bits pick one of 1024 buckets.
        for (unsigned char c : n.substr(0, n.size() - 4)) h = ((h << 1) ^ c) & 0xFFFF;
        predicted.push_back({h & 0x3FF, n});
    }
    // Stability keeps the listing order for files that share a bucket.
    std::stable_sort(predicted.begin(), predicted.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    // Must stop the test on a mismatch, since the loop below indexes both vectors by the size of
    // one.
    ASSERT_EQ(predicted.size(), written.size());
    for (size_t i = 0; i < written.size(); i++) EXPECT_EQ(written[i].file, predicted[i].second);

    // Every name written is one the font library finds in the directory.
    std::set<std::string> listed;
    ASSERT_TRUE(libraryList(dir, listed));
    // One-way check: further names in the library's list do no harm.
    for (const auto &p : written) EXPECT_TRUE(listed.count(p.name)) << p.name;
}

INSTANTIATE_TEST_SUITE_P(Packages, Debian, ::testing::Values("misc", "75dpi"));

} // namespace
