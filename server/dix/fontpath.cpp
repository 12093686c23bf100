// The font path and the font library's side of the font layer: path elements and their types,
// installing and reporting the path, the status mapping, and the host callbacks the library
// calls (through the adapter in fontlibrary.cpp).
#include <cstring>
#include <string>

#include "atom.h"
#include "font.h"
#include "fontdirs.h"
#include "ddxhooks.h"
#include "fontlib.h"
#include "os.h"
#include "resource.h"
#include "screen.h"

// Each slot of the array holds one reference to its element, so an element that serves two slots
// is released twice.
FontPathRec fontPath = {0, nullptr};
// An element's `type` field is an index into this table. The table moves when a type is
// registered, so keep the index rather than a pointer to an entry.
FPETypeRec *fontPathElementTypes = nullptr;
int fontPathElementTypeCount = 0;
pointer fontNameCache = nullptr;
// When set, the hook writes the host name to `out` and returns its length. A negative result
// refuses the name.
int (*hvMapFontPathElement)(const char *name, int length, char *out, int size) = nullptr;

namespace {

// The library element type behind each of our types (-1 for types registered directly).
constexpr int MaxTypes = 16;
// Indexed like fontPathElementTypes, with the adapter's slot number as the value. NewElement uses
// it to decide whether a directory gets the file check.
int libraryTypeOf[MaxTypes];

// The wake-up list of font-server elements and the users of their handlers.
FontPathElementPtr *wakeupList = nullptr;
// The list takes no references, so an element must leave it before its record is freed.
int wakeupCount = 0;
int wakeupCapacity = 0;
// The block and wake-up handlers are installed when this leaves 0 and removed when it returns to
// 0.
int fsHandlerUsers = 0;
// The font layer starts once per server generation; this counts its starts, for the library
// and for the font-server handlers.
unsigned long fontLayerGeneration = 0;
// The start in which fsHandlerUsers was last counted. A count from another start is dropped.
unsigned long fsHandlerGeneration = 0;

uint8_t *fontPathBuffer = nullptr; // GetFontPath's, kept between calls
size_t fontPathBufferSize = 0;

// Static because FontClientResolutions returns its address. Each call overwrites it.
FontResolutionRec resolution;
bool libraryStarted = false; // the library has registered its types for this generation
RESTYPE fontLibraryIdType = 0;

// Deleting an id drops only the table entry; the object behind it stays the library's to free.
int IgnoreLibraryId(pointer, XID) {
    return Success;
}

// Both separators occur: SetFontPathFromString stores backslashes, while LibInit tests the mapped
// name, which has slashes.
bool IsFontServerName(const char *name) {
    return std::strncmp(name, "tcp/", 4) == 0 || std::strncmp(name, "tcp\\", 4) == 0;
}

// The host form of an element name: the back end's mapping, else backslashes as slashes.
bool MapElementName(const char *name, int length, std::string *host) {
    // Font server names are not file names, so they bypass the back end's mapping.
    if (hvMapFontPathElement && !IsFontServerName(name)) {
        char out[1024];
        int n = hvMapFontPathElement(name, length, out, sizeof out);
        // A result of 1024 is refused as well, so a hook that reports the full length of a name it
        // had to cut is caught.
        if (n < 0 || n >= static_cast<int>(sizeof out)) return false;
        host->assign(out, static_cast<size_t>(n));
        return true;
    }
    host->assign(name, static_cast<size_t>(length));
    for (char &c : *host)
        if (c == '\\') c = '/';
    return true;
}

// Builds an element in the order its parts depend on each other: the client's spelling, the host
// name, the type, the directory check, then the type's init. Each early return frees what exists
// so far. The single reference of the new element belongs to the caller.
FontPathElementPtr NewElement(const uint8_t *name, int length, int *status) {
    auto *fpe = static_cast<FontPathElementPtr>(xalloc(sizeof(FontPathElementRec)));
    char *pathName = static_cast<char *>(xalloc(static_cast<size_t>(length) + 1));
    if (!fpe || !pathName) {
        xrelease(fpe);
        xrelease(pathName);
        *status = BadAlloc;
        return nullptr;
    }
    // Clearing the record leaves checkedDirectory null for elements that skip the directory check,
    // and the cleanup paths below pass it on as it is.
    std::memset(fpe, 0, sizeof *fpe);
    std::memcpy(pathName, name, static_cast<size_t>(length));
    pathName[length] = '\0';
    // The client's exact spelling is kept for GetFontPath and for matching in FindReusableElement.
    // The library reads `name`, set further down.
    fpe->pathName = pathName;
    fpe->pathNameLength = length;
    fpe->refcount = 1;

    // BadValue is the answer for a refused name, an unclaimed name and a failed init. Only the
    // allocation failures replace it.
    std::string host;
    *status = BadValue;
    // An element name holds no NUL: the library reads it as a C string.
    if (std::memchr(name, 0, static_cast<size_t>(length)) || !MapElementName(pathName, length, &host)) {
        xrelease(pathName);
        xrelease(fpe);
        return nullptr;
    }
    // The first type that accepts the name gets it, so the order of registration decides between
    // two that would both accept.
    int type = 0;
    while (type < fontPathElementTypeCount && !fontPathElementTypes[type].NameCheckProc(host.c_str()))
        type++;
    if (type == fontPathElementTypeCount) {
        xrelease(pathName);
        xrelease(fpe);
        return nullptr;
    }
    fpe->type = type;
    // A directory of the library's is checked first; broken files are left out of its copy.
    if (libraryTypeOf[type] >= 0 && !host.empty() && host[0] == '/') {
        std::string libraryPath;
        // A negative result is reported as lack of memory. Otherwise libraryPath receives the
        // directory the library is to read.
        if (CheckFontDirectory(host.c_str(), &libraryPath, &fpe->checkedDirectory) < 0) {
            xrelease(pathName);
            xrelease(fpe);
            *status = BadAlloc;
            return nullptr;
        }
        if (fpe->checkedDirectory)
            ErrorF("Font directory %s: fonts that fail the file check are left out\n", pathName);
        // Only the library's name changes to the checked path; the client still sees the path it
        // asked for.
        host = libraryPath;
    }
    fpe->name = static_cast<char *>(xalloc(host.size() + 1));
    if (!fpe->name) {
        ReleaseCheckedDirectory(fpe->checkedDirectory);
        xrelease(pathName);
        xrelease(fpe);
        *status = BadAlloc;
        return nullptr;
    }
    std::memcpy(fpe->name, host.c_str(), host.size() + 1);
    fpe->name_length = static_cast<int>(host.size());
    // Name and type must be in place by now, as LibInit reads the name. After a failed init the
    // type's free procedure is not called, and only the memory allocated here is released.
    if (fontPathElementTypes[type].InitPathElementProc(fpe, FontGlyphFormat) != Successful) {
        ReleaseCheckedDirectory(fpe->checkedDirectory);
        xrelease(fpe->name);
        xrelease(pathName);
        xrelease(fpe);
        return nullptr;
    }
    *status = Success;
    return fpe;
}

// Run this after the type's free procedure, which still receives the element with its name and
// directory.
void FreeElementRecord(FontPathElementPtr fpe) {
    ReleaseCheckedDirectory(fpe->checkedDirectory);
    xrelease(fpe->name);
    xrelease(fpe->pathName);
    xrelease(fpe);
}

// The comparison is byte for byte, so "/fonts" and "/fonts/" are two elements. If the type's reset
// fails, the search goes on, and without another match the caller builds a new element. No
// reference is taken here.
FontPathElementPtr FindReusableElement(const uint8_t *name, int length) {
    for (int i = 0; i < fontPath.count; i++) {
        FontPathElementPtr fpe = fontPath.elements[i];
        if (fpe->pathNameLength == length && std::memcmp(fpe->pathName, name, static_cast<size_t>(length)) == 0 &&
            fontPathElementTypes[fpe->type].ResetPathElementProc(fpe) == Successful) {
            return fpe;
        }
    }
    return nullptr;
}

void FreeFontPath(FontPathElementPtr *elements, int count, Bool force) {
    for (int i = 0; i < count; i++) ReleasePathElement(elements[i], force);
    xrelease(elements);
}

// The input is `count` entries, each a length byte and then that many bytes: 2, 'a', 'b', 0 is one
// name and one empty entry. The new path is completed before the old one is touched, so a failure
// leaves the old path installed.
int InstallFontPath(int count, const uint8_t *strings, int *errorIndex) {
    FontPathElementPtr *elements = nullptr;
    if (count > 0) {
        elements = static_cast<FontPathElementPtr *>(
            xalloc(sizeof(FontPathElementPtr) * static_cast<size_t>(count)));
        if (!elements) {
            *errorIndex = 0;
            return BadAlloc;
        }
    }
    int placed = 0;
    const uint8_t *p = strings;
    for (int i = 0; i < count; i++) {
        int length = *p++;
        const uint8_t *name = p;
        p += length;
        // Empty entries take no slot, so `placed` can end below `count`. errorIndex still counts
        // them, as it refers to the request.
        if (length == 0) continue;
        FontPathElementPtr fpe = FindReusableElement(name, length);
        int status = Success;
        if (fpe)
            UsePathElement(fpe);
        else
            fpe = NewElement(name, length, &status);
        if (!fpe) {
            *errorIndex = i;
            // Reused elements fall back to their earlier count, and the ones made in this call
            // reach 0 and are freed.
            FreeFontPath(elements, placed, FALSE);
            return status;
        }
        elements[placed++] = fpe;
    }
    // The old path is released only after the new one has taken its references. An element in both
    // goes from 1 to 2 and back to 1, and its state survives.
    FreeFontPath(fontPath.elements, fontPath.count, FALSE);
    fontPath.elements = elements;
    fontPath.count = placed;
    // Cached patterns point to fonts found through the old path, which the new one may not lead
    // to.
    if (fontNameCache) FontLibEmptyPatternCache(fontNameCache);
    return Success;
}

// An element is listed once however often it is added, so one removal is enough.
void AddToWakeupList(FontPathElementPtr fpe) {
    for (int i = 0; i < wakeupCount; i++)
        if (wakeupList[i] == fpe) return;
    if (wakeupCount == wakeupCapacity) {
        auto *grown = static_cast<FontPathElementPtr *>(
            xrealloc(wakeupList, sizeof(FontPathElementPtr) * static_cast<size_t>(wakeupCapacity + 4)));
        if (!grown) return;
        wakeupList = grown;
        wakeupCapacity += 4;
    }
    wakeupList[wakeupCount++] = fpe;
}

void RemoveFromWakeupList(FontPathElementPtr fpe) {
    for (int i = 0; i < wakeupCount; i++) {
        if (wakeupList[i] != fpe) continue;
        // Later entries move down by one, which keeps the order in which elements are woken.
        for (int j = i + 1; j < wakeupCount; j++) wakeupList[j - 1] = wakeupList[j];
        wakeupCount--;
        return;
    }
}

// The library's block handler takes the time-out only.
void (*fontBlockHandler)(void *timeout) = nullptr;

// Adapts the host's three-argument handler to the library's, which FontHostAddFsHandlers stored.
void FontBlockHandler(pointer, pointer timeout, pointer) {
    if (fontBlockHandler) fontBlockHandler(timeout);
}

void FontWakeupHandler(pointer, int result, pointer mask) {
    // Zero or less means the wait ended without a ready descriptor.
    if (result <= 0) return;
    for (int i = 0; i < wakeupCount; i++) {
        FontPathElementPtr fpe = wakeupList[i];
        WakeupFpeFunc wakeup = fontPathElementTypes[fpe->type].WakeupPathElementProc;
        if (wakeup) wakeup(fpe, mask);
    }
}

// ---- The library's element types, seen through the adapter ----------------------------------

template <int N> Bool LibNameCheck(const char *name) {
    // Catalogues lead to directories that are not checked; font servers are refused by init.
    if (std::strncmp(name, "catalogue:", 10) == 0) return FALSE;
    return FontLibNameCheck(N, name);
}
// A font server name can pass the name check and is turned away here, which NewElement reports as
// BadValue.
template <int N> int LibInit(FontPathElementPtr fpe, CARD32) {
    // A font server's descriptor cannot be watched by the waiting layer.
    if (IsFontServerName(fpe->name)) return BadFontPath;
    return FontLibInitElement(N, fpe);
}
template <int N> int LibReset(FontPathElementPtr fpe) {
    return FontLibResetElement(N, fpe);
}
template <int N> int LibFree(FontPathElementPtr fpe) {
    return FontLibFreeElement(N, fpe);
}
template <int N>
int LibOpen(ClientPtr client, FontPathElementPtr fpe, Mask flags, const char *name, int length,
            CARD32 format, CARD32 formatMask, XID id, FontPtr *font, char **alias) {
    void *opened = nullptr;
    int rc = FontLibOpenFont(N, client, fpe, flags, name, length, format, formatMask, id, &opened,
                             alias);
    *font = static_cast<FontPtr>(opened);
    return rc;
}
template <int N> void LibClose(FontPathElementPtr fpe, FontPtr font) {
    FontLibCloseFont(N, fpe, font);
}
template <int N>
int LibList(ClientPtr client, FontPathElementPtr fpe, const char *pattern, int length, int max,
            FontNamesPtr names) {
    return FontLibListFonts(N, client, fpe, pattern, length, max, names);
}
template <int N>
int LibStartInfo(ClientPtr client, FontPathElementPtr fpe, const char *pattern, int length,
                 int max, pointer *privateData) {
    return FontLibStartListWithInfo(N, client, fpe, pattern, length, max, privateData);
}
template <int N>
int LibNextInfo(ClientPtr client, FontPathElementPtr fpe, char **name, int *length,
                FontInfoPtr *info, int *remaining, pointer privateData) {
    // The caller's record is passed in, not just received, so it must be copied before the call.
    void *record = *info;
    int rc = FontLibNextListWithInfo(N, client, fpe, name, length, &record, remaining, privateData);
    *info = static_cast<FontInfoPtr>(record);
    return rc;
}
// The select mask is dropped, since the library's procedure takes the element alone.
template <int N> int LibWakeup(FontPathElementPtr fpe, pointer) {
    return FontLibWakeup(N, fpe);
}
template <int N> void LibClientDied(ClientPtr client, FontPathElementPtr fpe) {
    FontLibClientDied(N, client, fpe);
}

// The host's procedure types carry no type number, so each adapter slot N gets its own set of
// functions with N built in. Optional procedures the library lacks are registered as null, which
// FontWakeupHandler and FontPathClientDied test for.
template <int N> int RegisterLibraryType() {
    return RegisterPathElementType(LibNameCheck<N>, LibInit<N>, LibFree<N>, LibReset<N>,
                                   LibOpen<N>, LibClose<N>, LibList<N>, LibStartInfo<N>,
                                   LibNextInfo<N>, FontLibHasWakeup(N) ? LibWakeup<N> : nullptr,
                                   FontLibHasClientDied(N) ? LibClientDied<N> : nullptr);
}

using RegisterFn = int (*)();
// Template arguments must be constants, so this table turns a slot number known only at run time
// into the right instance. It needs an entry for each slot the adapter can hand out, 0 to 7.
const RegisterFn libraryRegistrations[] = {
    RegisterLibraryType<0>, RegisterLibraryType<1>, RegisterLibraryType<2>,
    RegisterLibraryType<3>, RegisterLibraryType<4>, RegisterLibraryType<5>,
    RegisterLibraryType<6>, RegisterLibraryType<7>,
};

} // namespace

// ---------------------------------------------------------------------------------------------

int FontStatusToError(int status) {
    switch (status) {
    case Successful: return Success;
    case AllocError: return BadAlloc;
    case BadFontName:
    case BadFontPath: return BadName;
    case BadCharRange:
    case BadFontFormat: return BadValue;
    // Codes without a case, such as Suspended, come back unchanged, so the caller must deal with
    // them itself.
    default: return status;
    }
}

void UsePathElement(FontPathElementPtr fpe) {
    fpe->refcount++;
}

// Without `force` the element lives on while references remain: 2 drops to 1 and nothing is freed.
// StopFontLayer forces the release, since the whole layer goes away.
void ReleasePathElement(FontPathElementPtr fpe, Bool force) {
    if (--fpe->refcount > 0 && !force) return;
    // The type's procedure comes first because it needs the record that the next line frees.
    fontPathElementTypes[fpe->type].FreePathElementProc(fpe);
    FreeElementRecord(fpe);
}

// Returns the new type's index, or -1 when the table is full or cannot grow. Indices are handed
// out in sequence and are not reused until StopFontLayer empties the table.
int RegisterPathElementType(NameCheckFunc nameCheck, InitFpeFunc init, FreeFpeFunc free_,
                            ResetFpeFunc reset, OpenFontFunc open, CloseFontFunc close,
                            ListFontsFunc list, StartLfwiFunc startInfo, NextLfwiFunc nextInfo,
                            WakeupFpeFunc wakeup, ClientDiedFunc clientDied) {
    if (fontPathElementTypeCount >= MaxTypes) return -1;
    auto *types = static_cast<FPETypeRec *>(xrealloc(
        fontPathElementTypes, sizeof(FPETypeRec) * static_cast<size_t>(fontPathElementTypeCount + 1)));
    if (!types) return -1;
    fontPathElementTypes = types;
    // The record has reset before free, the reverse of the parameter order. Check both when adding
    // a procedure.
    types[fontPathElementTypeCount] = {nameCheck, init,     reset,    free_,  open,      close,
                                       list,      startInfo, nextInfo, wakeup, clientDied};
    // Assume a directly registered type; FontHostRegisterType replaces the -1 for the library's.
    libraryTypeOf[fontPathElementTypeCount] = -1;
    return fontPathElementTypeCount++;
}

int SetFontPath(ClientPtr, int count, const uint8_t *strings, int *errorIndex) {
    // An empty request selects the default path. Any failure of it becomes BadName, and errorIndex
    // is left unset.
    if (count == 0) {
        int rc = SetFontPathFromString(defaultFontPath ? defaultFontPath : "");
        return rc == Success ? Success : BadName;
    }
    return InstallFontPath(count, strings, errorIndex);
}

// Turns a comma-separated path into the length-prefixed form InstallFontPath takes: "a/b,c"
// becomes 3, 'a', '\', 'b', 1, 'c'. An empty string gives one empty entry and so installs an empty
// path.
int SetFontPathFromString(const char *path) {
    // Works on a copy: the default path may be a constant.
    size_t length = std::strlen(path);
    int count = 1;
    for (size_t i = 0; i < length; i++)
        if (path[i] == ',') count++;
    // Each comma gives way to a length byte and the first part adds one more, so length + 1 bytes
    // are written. For "ab,c" that is 5 of the 7 allocated.
    auto *strings = static_cast<uint8_t *>(xalloc(length + static_cast<size_t>(count) + 1));
    if (!strings) return BadAlloc;
    uint8_t *out = strings;
    size_t start = 0;
    // The loop runs one step past the text so that the last part is closed without a comma after
    // it.
    for (size_t i = 0; i <= length; i++) {
        if (i < length && path[i] != ',') continue;
        size_t n = i - start;
        // A part longer than a length byte can count is no element name.
        if (n > 255) {
            xrelease(strings);
            return BadValue;
        }
        *out++ = static_cast<uint8_t>(n);
        // Slashes are stored as backslashes, the spelling GetFontPath reports. MapElementName
        // turns them back when no hook is set.
        for (size_t k = start; k < i; k++) *out++ = path[k] == '/' ? '\\' : static_cast<uint8_t>(path[k]);
        start = i + 1;
    }
    int errorIndex = 0;
    int rc = InstallFontPath(count, strings, &errorIndex);
    xrelease(strings);
    return rc;
}

// Returns the path in length-prefixed form, in a buffer that stays owned here and is good until
// the next call. `length` leaves out the length bytes: names of 3 and 5 bytes fill 10 bytes and
// report 8. On failure neither output is set.
uint8_t *GetFontPath(int *count, int *length) {
    size_t size = 0;
    for (int i = 0; i < fontPath.count; i++) size += static_cast<size_t>(fontPath.elements[i]->pathNameLength) + 1;
    if (size > fontPathBufferSize || !fontPathBuffer) {
        // An empty path still gets one byte, because a null result means failure.
        auto *grown = static_cast<uint8_t *>(xrealloc(fontPathBuffer, size ? size : 1));
        if (!grown) return nullptr;
        fontPathBuffer = grown;
        fontPathBufferSize = size ? size : 1;
    }
    uint8_t *p = fontPathBuffer;
    int total = 0;
    for (int i = 0; i < fontPath.count; i++) {
        FontPathElementPtr fpe = fontPath.elements[i];
        *p++ = static_cast<uint8_t>(fpe->pathNameLength);
        std::memcpy(p, fpe->pathName, static_cast<size_t>(fpe->pathNameLength));
        p += fpe->pathNameLength;
        total += fpe->pathNameLength;
    }
    *count = fontPath.count;
    *length = total;
    return fontPathBuffer;
}

// Starts the library if it is not running; further calls do nothing until StopFontLayer clears the
// flag. After a failed start the flag stays false, so the next call tries again under a new
// generation number.
void ResetFontPrivateIndex() {
    if (libraryStarted) return;
    // Must precede FontLibStart, which lets the library read this number through
    // FontHostGeneration.
    fontLayerGeneration++;
    libraryStarted = FontLibStart();
}

void StartFontLayer() {
    // Ids of the library's own objects get a type of their own: type 0 is no type at all.
    fontLibraryIdType = RegisterResourceType(IgnoreLibraryId);
    // The resource type above comes first, so that any id the library stores from its start on has
    // a valid type.
    fontNameCache = FontLibMakePatternCache();
    ResetFontPrivateIndex();
}

// The order matters: releasing the elements calls through fontPathElementTypes, so the type table
// has to outlive the path. The wake-up list is freed after the elements, whose types may still
// take themselves off it.
void StopFontLayer() {
    if (fontNameCache) FontLibFreePatternCache(fontNameCache);
    fontNameCache = nullptr;
    FreeFontPath(fontPath.elements, fontPath.count, TRUE);
    fontPath = {0, nullptr};
    xrelease(fontPathElementTypes);
    fontPathElementTypes = nullptr;
    fontPathElementTypeCount = 0;
    libraryStarted = false;
    xrelease(wakeupList);
    wakeupList = nullptr;
    wakeupCount = wakeupCapacity = 0;
    xrelease(fontPathBuffer);
    fontPathBuffer = nullptr;
    fontPathBufferSize = 0;
}

// The client's pending font work is finished before the element types are told, while their state
// for this client still exists.
void FontPathClientDied(ClientPtr client) {
    FinishFontWorkOfClient(client);
    for (int i = 0; i < fontPath.count; i++) {
        FontPathElementPtr fpe = fontPath.elements[i];
        ClientDiedFunc died = fontPathElementTypes[fpe->type].ClientDiedProc;
        if (died) died(client, fpe);
    }
}

// The same value as point_size in FontClientResolutions; keep the two together.
int FontDefaultPointSize() {
    return 120;
}

// The one record describes the first screen and is the same for each client. Without a screen both
// axes report 75.
FontResolutionRec *FontClientResolutions(int *count) {
    ScreenPtr screen = screenInfo.screenCount > 0 ? screenInfo.screens[0] : nullptr;
    auto dpi = [](unsigned pixels, unsigned mm) {
        // A screen that reports no size in millimetres gets the smaller resolution.
        if (mm == 0) return 75;
        // Pixels per inch, cut to a whole number, choose between the two resolutions: 1024 pixels
        // on 260 mm give 100 and so 100, while on 300 mm they give 86 and so 75.
        return static_cast<int>(pixels * 25.4 / mm) >= 88 ? 100 : 75;
    };
    resolution.x_resolution = static_cast<uint16_t>(screen ? dpi(screen->width, screen->mmWidth) : 75);
    resolution.y_resolution = static_cast<uint16_t>(screen ? dpi(screen->height, screen->mmHeight) : 75);
    resolution.point_size = 120;
    *count = 1;
    return &resolution;
}

// The id is taken from the range of client 0, the client FontHostServerClient returns.
XID NewFontLibraryId() {
    return FakeClientID(0);
}

Bool StoreFontLibraryId(pointer value, XID id) {
    return AddResource(id, fontLibraryIdType, value);
}

pointer LookupFontLibraryId(XID id) {
    return LookupResourceByType(id, fontLibraryIdType);
}

// The lookup first makes deleting an unknown id, or one of another resource type, do nothing.
void FreeFontLibraryId(XID id) {
    if (LookupResourceByType(id, fontLibraryIdType)) FreeResourceById(id, fontLibraryIdType);
}

int AllocateFontPrivateIndex() {
    return FontLibAllocatePrivateIndex();
}

Bool FontSetPrivate(FontPtr font, int index, pointer value) {
    return FontLibSetPrivate(font, index, value);
}

void QueryGlyphExtents(FontPtr font, CharInfoPtr *glyphs, unsigned long count, ExtentInfoRec *info) {
    FontLibQueryGlyphExtents(font, reinterpret_cast<void **>(glyphs), count, info);
}

Bool QueryTextExtents(FontPtr font, unsigned long count, unsigned char *chars, ExtentInfoRec *info) {
    return FontLibQueryTextExtents(font, count, chars, info);
}

// ---- Host callbacks of the library ------------------------------------------------------------

int FontHostRegisterType(int type) {
    if (type < 0 || type >= static_cast<int>(sizeof libraryRegistrations / sizeof libraryRegistrations[0]))
        return -1;
    // The index can differ from the slot: if another type was registered directly before, slot 0
    // becomes index 1.
    int index = libraryRegistrations[type]();
    // Marks the type as the library's, replacing the -1 set during registration. A failed
    // registration has no entry to mark.
    if (index >= 0) libraryTypeOf[index] = type;
    return index;
}

bool FontHostClientSignal(void *client) {
    return SignalSleepingClient(static_cast<ClientPtr>(client));
}

void FontHostVErrorF(const char *format, va_list args) {
    VErrorF(format, args);
}

uint32_t FontHostNewId() {
    return NewFontLibraryId();
}

bool FontHostStoreId(void *font, uint32_t id) {
    return StoreFontLibraryId(font, id);
}

void *FontHostFindId(uint32_t id) {
    return LookupFontLibraryId(id);
}

void FontHostDeleteId(uint32_t id) {
    FreeFontLibraryId(id);
}

const void *FontHostClientResolutions(int *count) {
    return FontClientResolutions(count);
}

int FontHostDefaultPointSize() {
    return FontDefaultPointSize();
}

uint32_t FontHostMillis() {
    return GetTimeInMillis();
}

int FontHostAddFsHandlers(void *element, void (*blockHandler)(void *timeout)) {
    auto *fpe = static_cast<FontPathElementPtr>(element);
    // Users counted in an earlier start no longer matter, so the first element of a new start
    // installs the handlers again.
    if (fontLayerGeneration != fsHandlerGeneration) {
        fsHandlerUsers = 0;
        fsHandlerGeneration = fontLayerGeneration;
    }
    if (fsHandlerUsers == 0) {
        fontBlockHandler = blockHandler;
        // On failure the user is not counted, and the next attempt tries to install the handlers
        // again.
        if (!AddBlockWakeupHandlers(FontBlockHandler, FontWakeupHandler, nullptr)) return AllocError;
    }
    fsHandlerUsers++;
    AddToWakeupList(fpe);
    return Successful;
}

void FontHostRemoveFsHandlers(void *element, void (*)(void *timeout), bool all) {
    auto *fpe = static_cast<FontPathElementPtr>(element);
    // Only a call with `all` gives up a use of the handlers; the element leaves the wake-up list
    // either way.
    if (all && fsHandlerUsers > 0 && --fsHandlerUsers == 0)
        DeleteBlockWakeupHandlers(FontBlockHandler, FontWakeupHandler, nullptr);
    RemoveFromWakeupList(fpe);
}

void *FontHostServerClient() {
    return clientTable[0];
}

uint32_t FontHostMakeAtom(const char *name, unsigned length, bool create) {
    Atom atom = FindOrMakeAtom(name, length, create);
    // The library knows 0 as no atom, so the host's error value must not reach it.
    return atom == BAD_RESOURCE ? 0 : atom;
}

bool FontHostValidAtom(uint32_t atom) {
    return AtomIsValid(atom);
}

const char *FontHostNameForAtom(uint32_t atom) {
    return AtomNameString(atom);
}

unsigned long FontHostGeneration() {
    return fontLayerGeneration;
}
