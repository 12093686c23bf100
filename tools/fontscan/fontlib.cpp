#include "fontlib.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "fontcheck.h"
#include "xfont_adapter.h"

namespace {

struct RendererInfo {
    const char *suffix;
    int (*readInfo)(FontInfoPtr, FontFilePtr);
};

const RendererInfo renderers[RendererCount] = {
    {".pcf", pcfReadFontInfo},
    {".snf", nullptr},
    {".bdf", bdfReadFontInfo},
};

// Host callbacks: fontscan only reads font information, so most are never called; those that
// are get the simple answers of a host without clients.
int clientAuthGeneration(ClientPtr) {
    return 0;
}
Bool clientSignal(ClientPtr) {
    return 0;
}
void deleteFontClientId(Font) {}
void discardError(const char *, va_list) {}
FontPtr findOldFont(FSID) {
    return nullptr;
}
FontResolutionPtr noClientResolutions(int *num) {
    *num = 0;
    return nullptr;
}
int defaultPointSize() {
    return 120;
}
Font newFontClientId() {
    return 0;
}
uint32_t timeInMillis() {
    return 0;
}
int initFsHandlers(FontPathElementPtr, FontBlockHandlerProcPtr) {
    return Successful;
}
int registerFpeFuncs(const xfont2_fpe_funcs_rec *) {
    return 0;
}
void removeFsHandlers(FontPathElementPtr, FontBlockHandlerProcPtr, Bool) {}
void *serverClient() {
    return nullptr;
}
int setFontAuthorizations(char **, int *, void *) {
    return 0;
}
int storeFontClientFont(FontPtr, Font) {
    return 0;
}
unsigned long serverGeneration() {
    return 1;
}
int addFsFd(int, FontFdHandlerProcPtr, void *) {
    return 0;
}
void removeFsFd(int) {}
void adjustFsWaitForDelay(void *, unsigned long) {}

const xfont2_client_funcs_rec clientFuncs = {
    XFONT2_CLIENT_FUNCS_VERSION,
    clientAuthGeneration,
    clientSignal,
    deleteFontClientId,
    discardError,
    findOldFont,
    noClientResolutions,
    defaultPointSize,
    newFontClientId,
    timeInMillis,
    initFsHandlers,
    registerFpeFuncs,
    removeFsHandlers,
    serverClient,
    setFontAuthorizations,
    storeFontClientFont,
    __libxfont_internal__MakeAtom,
    __libxfont_internal__ValidAtom,
    __libxfont_internal__NameForAtom,
    serverGeneration,
    addFsFd,
    removeFsFd,
    adjustFsWaitForDelay,
};

bool hasControlCharacter(const std::string &s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

} // namespace

const char *fontRendererSuffix(int renderer) {
    return renderers[renderer].suffix;
}

bool fontRendererReadable(int renderer) {
    return renderers[renderer].readInfo != nullptr;
}

bool fontlibInit() {
    // xfont2_init only records the callbacks and registers path-element types with us, which
    // we ignore; there is nothing in it that can fail for fontscan.
    static bool done = false;
    if (!done) {
        xfont2_init(&clientFuncs);
        done = true;
    }
    return done;
}

FontNameResult fontlibReadName(const std::string &hostPath, int renderer, std::string &name) {
    name.clear();
    if (renderer < 0 || renderer >= RendererCount || !renderers[renderer].readInfo)
        return FontNameUnreadable;
    // Only a plain file can be a font (opening a pipe or a device could wait forever), and
    // only one whose tables the library can read without running off the file.
    if (!CheckFontFile(hostPath.c_str())) return FontNameUnreadable;
    FontFilePtr file = FontFileOpen(hostPath.c_str());
    if (!file) return FontNameUnreadable;
    FontInfoRec info;
    std::memset(&info, 0, sizeof info);
    int rc = renderers[renderer].readInfo(&info, file);
    FontFileClose(file);
    // On failure the reader has freed whatever property arrays it made.
    if (rc != Successful) return FontNameUnreadable;
    Atom fontAtom = __libxfont_internal__MakeAtom("FONT", 4, 0);
    bool found = false;
    for (int i = 0; i < info.nprops && !found; i++) {
        if (!info.isStringProp || !info.isStringProp[i]) continue;
        if (fontAtom == 0 || static_cast<Atom>(info.props[i].name) != fontAtom) continue;
        const char *value =
            __libxfont_internal__NameForAtom(static_cast<Atom>(info.props[i].value));
        if (value) name = value;
        found = true;
    }
    std::free(info.props);
    std::free(info.isStringProp);
    if (name.empty()) return FontNameMissing;
    if (hasControlCharacter(name)) return FontNameBadCharacter;
    return FontNameOk;
}

std::string fontlibLowered(const std::string &s) {
    std::string out(s.size(), '\0');
    if (!s.empty()) CopyISOLatin1Lowered(out.data(), s.data(), static_cast<int>(s.size()));
    return out;
}
