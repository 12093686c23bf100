// The adapter to the font library (libXfont2): the one file that includes its headers. It
// hands the library our host callbacks, keeps the procedure tables of the element types the
// library registers, and converts at the boundary: the library's XID, Font, Atom and Mask are
// 64 bits wide here, ours 32.
#include <cstddef>
#include <cstring>

extern "C" {
// The headers name a parameter and a field "private".
#define private xfont_private
#include <X11/fonts/fontstruct.h>
#include <X11/fonts/libxfont2.h>
#undef private
}

#include "fontlib.h"

namespace {

// The library registers four kinds of element (directories, catalogues, built-ins and font
// servers); room for a few more.
constexpr int MaxLibraryTypes = 8;
// A type keeps the slot it was given at registration, and that slot number is the `type` argument
// of the FontLib functions below. The records are copied in, so the library's own record is not
// read again later.
xfont2_fpe_funcs_rec libraryTypes[MaxLibraryTypes];
int libraryTypeCount = 0;

// There is no range check. The number must be one that RegisterFpeFuncs passed to the host since
// the last start, because other slots hold null procedures or leftovers of an earlier start.
const xfont2_fpe_funcs_rec &TypeOf(int type) {
    return libraryTypes[type];
}

// The generation stays constant, in line with SetFontAuthorizations below, which hands out no
// authorizations.
int ClientAuthGeneration(ClientPtr) {
    return 0;
}
Bool ClientSignal(ClientPtr client) {
    return FontHostClientSignal(client);
}
// Narrowing loses nothing for ids that came from NewFontClientId, since the host makes them 32
// bits wide.
void DeleteFontClientId(Font id) {
    FontHostDeleteId(static_cast<uint32_t>(id));
}
void VErrorF(const char *format, va_list args) {
    FontHostVErrorF(format, args);
}
FontPtr FindOldFont(FSID id) {
    return static_cast<FontPtr>(FontHostFindId(static_cast<uint32_t>(id)));
}
// The const_cast is needed because the library's callback type is not const. The host's record
// must have the library's layout, whose size FontLibGetLayout reports as resolutionSize.
FontResolutionPtr ClientResolutions(int *count) {
    return static_cast<FontResolutionPtr>(const_cast<void *>(FontHostClientResolutions(count)));
}
int DefaultPointSize() {
    return FontHostDefaultPointSize();
}
Font NewFontClientId() {
    return FontHostNewId();
}
uint32_t TimeInMillis() {
    return FontHostMillis();
}
int InitFsHandlers(FontPathElementPtr fpe, FontBlockHandlerProcPtr blockHandler) {
    return FontHostAddFsHandlers(fpe, blockHandler);
}
// The slot is filled before the host is told, because the host's registration asks
// FontLibHasWakeup and FontLibHasClientDied about this very slot. The result is the host's own
// type index, which can differ from the slot number. A refusal by the host still uses up the slot.
int RegisterFpeFuncs(const xfont2_fpe_funcs_rec *funcs) {
    if (libraryTypeCount >= MaxLibraryTypes) return -1;
    libraryTypes[libraryTypeCount] = *funcs;
    return FontHostRegisterType(libraryTypeCount++);
}
void RemoveFsHandlers(FontPathElementPtr fpe, FontBlockHandlerProcPtr blockHandler, Bool all) {
    FontHostRemoveFsHandlers(fpe, blockHandler, all != 0);
}
void *ServerClient() {
    return FontHostServerClient();
}
// No font server authorizations are kept.
int SetFontAuthorizations(char **, int *, void *) {
    return 0;
}
int StoreFontClientFont(FontPtr font, Font id) {
    return FontHostStoreId(font, static_cast<uint32_t>(id));
}
// With create zero this is only a lookup. The host turns its error value into 0 before it gets
// here.
Atom MakeAtom(const char *string, unsigned length, int create) {
    return FontHostMakeAtom(string, length, create != 0);
}
// The range test must come before the cast: 0x100000001 would shrink to 1 and pass for atom 1.
int ValidAtom(Atom atom) {
    return atom <= 0xffffffffUL && FontHostValidAtom(static_cast<uint32_t>(atom));
}
const char *NameForAtom(Atom atom) {
    return atom <= 0xffffffffUL ? FontHostNameForAtom(static_cast<uint32_t>(atom)) : nullptr;
}
// The host raises this number before it calls FontLibStart, so the library already sees the new
// value while it initializes.
unsigned long ServerGeneration() {
    return FontHostGeneration();
}
// The waiting layer selects on its own socket slots only; it cannot watch a font server's
// descriptor, so none is ever accepted.
int AddFsFd(int, FontFdHandlerProcPtr, void *) {
    return 0;
}
// There is nothing to undo or wait for, as AddFsFd accepts no descriptor.
void RemoveFsFd(int) {}
void AdjustFsWaitForDelay(void *, unsigned long) {}

// The initializers go by position and must follow the member order of the library's record. The
// table has static lifetime because the library goes on calling through it after xfont2_init
// returns.
const xfont2_client_funcs_rec clientFuncs = {
    XFONT2_CLIENT_FUNCS_VERSION,
    ClientAuthGeneration,
    ClientSignal,
    DeleteFontClientId,
    VErrorF,
    FindOldFont,
    ClientResolutions,
    DefaultPointSize,
    NewFontClientId,
    TimeInMillis,
    InitFsHandlers,
    RegisterFpeFuncs,
    RemoveFsHandlers,
    ServerClient,
    SetFontAuthorizations,
    StoreFontClientFont,
    MakeAtom,
    ValidAtom,
    NameForAtom,
    ServerGeneration,
    AddFsFd,
    RemoveFsFd,
    AdjustFsWaitForDelay,
};

// The host's records have fields of their own too, so the cast holds only while the shared fields
// sit at the offsets FontLibGetLayout reports.
FontPathElementPtr Element(void *fpe) {
    return static_cast<FontPathElementPtr>(fpe);
}

} // namespace

// The count goes back to 0 first, so the types of a new start take the slots from the beginning
// again. A nonzero result of xfont2_init still counts as a start if at least one type was
// registered.
bool FontLibStart() {
    libraryTypeCount = 0;
    return xfont2_init(&clientFuncs) == 0 || libraryTypeCount > 0;
}

int FontLibNameCheck(int type, const char *name) {
    return TypeOf(type).name_check(name);
}
int FontLibInitElement(int type, void *fpe) {
    return TypeOf(type).init_fpe(Element(fpe));
}
int FontLibResetElement(int type, void *fpe) {
    return TypeOf(type).reset_fpe(Element(fpe));
}
int FontLibFreeElement(int type, void *fpe) {
    return TypeOf(type).free_fpe(Element(fpe));
}
int FontLibOpenFont(int type, void *client, void *fpe, uint32_t flags, const char *name,
                    int length, uint32_t format, uint32_t formatMask, uint32_t id, void **font,
                    char **aliasName) {
    // The library writes to a local, so the caller's pointer is set on every return and is null
    // when no font was opened.
    FontPtr opened = nullptr;
    // The last argument offers the library no earlier font to reuse.
    int rc = TypeOf(type).open_font(client, Element(fpe), flags, name, length, format,
                                    formatMask, id, &opened, aliasName, nullptr);
    *font = opened;
    return rc;
}
void FontLibCloseFont(int type, void *fpe, void *font) {
    TypeOf(type).close_font(Element(fpe), static_cast<FontPtr>(font));
}
// The names record must come from FontLibMakeNames, since the library adds to it and enlarges it
// with its own allocator.
int FontLibListFonts(int type, void *client, void *fpe, const char *pattern, int length,
                     int maxNames, void *names) {
    return TypeOf(type).list_fonts(client, Element(fpe), pattern, length, maxNames,
                                   static_cast<FontNamesPtr>(names));
}
// What the library leaves in privateData belongs to this listing and must go to
// FontLibNextListWithInfo with the same type and element.
int FontLibStartListWithInfo(int type, void *client, void *fpe, const char *pattern,
                             int length, int maxNames, void **privateData) {
    return TypeOf(type).start_list_fonts_with_info(client, Element(fpe), pattern, length,
                                                   maxNames, privateData);
}
int FontLibNextListWithInfo(int type, void *client, void *fpe, char **name, int *nameLength,
                            void **info, int *fontsRemaining, void *privateData) {
    // The info pointer goes both ways: the caller's record is offered, and the library may point
    // it to another. The local avoids treating a void pointer's storage as a FontInfoPtr.
    FontInfoPtr record = static_cast<FontInfoPtr>(*info);
    int rc = TypeOf(type).list_next_font_with_info(client, Element(fpe), name, nameLength,
                                                   &record, fontsRemaining, privateData);
    *info = record;
    return rc;
}
// This procedure is optional. The host asks at registration and leaves its own entry null, so that
// FontLibWakeup is not called for a type without one.
bool FontLibHasWakeup(int type) {
    return TypeOf(type).wakeup_fpe != nullptr;
}
int FontLibWakeup(int type, void *fpe) {
    return TypeOf(type).wakeup_fpe(Element(fpe));
}
bool FontLibHasClientDied(int type) {
    return TypeOf(type).client_died != nullptr;
}
// Call this only where FontLibHasClientDied is true, as the pointer is not tested here.
void FontLibClientDied(int type, void *client, void *fpe) {
    TypeOf(type).client_died(client, Element(fpe));
}

void *FontLibMakePatternCache() {
    return xfont2_make_font_pattern_cache();
}
void FontLibFreePatternCache(void *cache) {
    xfont2_free_font_pattern_cache(static_cast<xfont2_pattern_cache_ptr>(cache));
}
void FontLibEmptyPatternCache(void *cache) {
    xfont2_empty_font_pattern_cache(static_cast<xfont2_pattern_cache_ptr>(cache));
}
// The cache keeps the bare font pointer, so FontLibRemoveCachedPattern must be called before the
// font goes away.
void FontLibCachePattern(void *cache, const char *pattern, int length, void *font) {
    xfont2_cache_font_pattern(static_cast<xfont2_pattern_cache_ptr>(cache), pattern, length,
                              static_cast<FontPtr>(font));
}
void *FontLibFindCachedPattern(void *cache, const char *pattern, int length) {
    return xfont2_find_cached_font_pattern(static_cast<xfont2_pattern_cache_ptr>(cache),
                                           pattern, length);
}
void FontLibRemoveCachedPattern(void *cache, void *font) {
    xfont2_remove_cached_font_pattern(static_cast<xfont2_pattern_cache_ptr>(cache),
                                      static_cast<FontPtr>(font));
}
void *FontLibMakeNames(unsigned size) {
    return xfont2_make_font_names_record(size);
}
void FontLibFreeNames(void *names) {
    xfont2_free_font_names(static_cast<FontNamesPtr>(names));
}
int FontLibAllocatePrivateIndex() {
    return xfont2_allocate_font_private_index();
}
// The index must come from FontLibAllocatePrivateIndex.
bool FontLibSetPrivate(void *font, int index, void *value) {
    return xfont2_font_set_private(static_cast<FontPtr>(font), index, value);
}
// The glyph array is written in place through the cast, which relies on both pointer types having
// the same representation.
void FontLibQueryGlyphExtents(void *font, void **glyphs, unsigned long count, void *info) {
    xfont2_query_glyph_extents(static_cast<FontPtr>(font), reinterpret_cast<CharInfoPtr *>(glyphs),
                               count, static_cast<ExtentInfoRec *>(info));
}
bool FontLibQueryTextExtents(void *font, unsigned long count, unsigned char *chars,
                             void *info) {
    return xfont2_query_text_extents(static_cast<FontPtr>(font), count, chars,
                                     static_cast<ExtentInfoRec *>(info));
}

// Sizes and offsets are taken from the library's headers, so that code built on the host's own
// declarations can compare them. Both sides pass these records by bare pointer, and a mismatch
// would not show at compile time.
void FontLibGetLayout(FontLibLayout *l) {
    *l = {};
    l->fontSize = sizeof(FontRec);
    l->fontInfo = offsetof(FontRec, info);
    l->fontFormat = offsetof(FontRec, format);
    l->fontGetGlyphs = offsetof(FontRec, get_glyphs);
    l->fontGetMetrics = offsetof(FontRec, get_metrics);
    l->fontFpe = offsetof(FontRec, fpe);
    l->fontMaxPrivate = offsetof(FontRec, maxPrivate);
    l->fontDevPrivates = offsetof(FontRec, devPrivates);
    l->infoSize = sizeof(FontInfoRec);
    l->infoMaxOverlap = offsetof(FontInfoRec, maxOverlap);
    l->infoMaxbounds = offsetof(FontInfoRec, maxbounds);
    l->infoMinbounds = offsetof(FontInfoRec, minbounds);
    l->infoFontAscent = offsetof(FontInfoRec, fontAscent);
    l->infoNprops = offsetof(FontInfoRec, nprops);
    l->infoProps = offsetof(FontInfoRec, props);
    l->infoIsStringProp = offsetof(FontInfoRec, isStringProp);
    l->charInfoSize = sizeof(CharInfoRec);
    l->charInfoBits = offsetof(CharInfoRec, bits);
    l->propSize = sizeof(FontPropRec);
    l->fpeSize = sizeof(FontPathElementRec);
    l->fpeName = offsetof(FontPathElementRec, name);
    l->fpeType = offsetof(FontPathElementRec, type);
    l->fpeRefcount = offsetof(FontPathElementRec, refcount);
    // This is the library's field "private", renamed by the macro around the includes.
    l->fpePrivate = offsetof(FontPathElementRec, xfont_private);
    l->namesSize = sizeof(FontNamesRec);
    l->namesLength = offsetof(FontNamesRec, length);
    l->namesNames = offsetof(FontNamesRec, names);
    l->resolutionSize = sizeof(FontResolutionRec);
    l->extentSize = sizeof(ExtentInfoRec);
}
