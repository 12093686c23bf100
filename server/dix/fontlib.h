// The boundary between the font layer and the font library. The library's headers and ours
// cannot meet in one file, so both sides speak through these plain-typed routines: the
// adapter (fontlibrary.cpp, the one file that includes the library's headers) implements the
// FontLib* routines, the font layer the FontHost* callbacks. Records cross as void pointers;
// font.h restates their layout, which FontLibGetLayout lets a test compare.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- Implemented by the adapter --------------------------------------------------------------

// Hands the library the host callbacks; it registers its element types through
// FontHostRegisterType and resets its font private indices. Once per server generation.
bool FontLibStart();

// The procedures of the library's element type `type` (its registration order).
int FontLibNameCheck(int type, const char *name);
int FontLibInitElement(int type, void *fpe);
int FontLibResetElement(int type, void *fpe);
int FontLibFreeElement(int type, void *fpe);
int FontLibOpenFont(int type, void *client, void *fpe, uint32_t flags, const char *name,
                    int length, uint32_t format, uint32_t formatMask, uint32_t id, void **font,
                    char **aliasName);
void FontLibCloseFont(int type, void *fpe, void *font);
int FontLibListFonts(int type, void *client, void *fpe, const char *pattern, int length,
                     int maxNames, void *names);
int FontLibStartListWithInfo(int type, void *client, void *fpe, const char *pattern,
                             int length, int maxNames, void **privateData);
int FontLibNextListWithInfo(int type, void *client, void *fpe, char **name, int *nameLength,
                            void **info, int *fontsRemaining, void *privateData);
bool FontLibHasWakeup(int type);
int FontLibWakeup(int type, void *fpe);
bool FontLibHasClientDied(int type);
void FontLibClientDied(int type, void *client, void *fpe);

// The pattern cache, names records, font privates and extents.
void *FontLibMakePatternCache();
void FontLibFreePatternCache(void *cache);
void FontLibEmptyPatternCache(void *cache);
void FontLibCachePattern(void *cache, const char *pattern, int length, void *font);
void *FontLibFindCachedPattern(void *cache, const char *pattern, int length);
void FontLibRemoveCachedPattern(void *cache, void *font);
void *FontLibMakeNames(unsigned size);
void FontLibFreeNames(void *names);
int FontLibAllocatePrivateIndex();
bool FontLibSetPrivate(void *font, int index, void *value);
void FontLibQueryGlyphExtents(void *font, void **glyphs, unsigned long count, void *info);
bool FontLibQueryTextExtents(void *font, unsigned long count, unsigned char *chars,
                             void *info);

// Sizes and field offsets of the library's records, as its headers lay them out.
struct FontLibLayout {
    size_t fontSize, fontInfo, fontFormat, fontGetGlyphs, fontGetMetrics, fontFpe,
        fontMaxPrivate, fontDevPrivates;
    size_t infoSize, infoMaxOverlap, infoMaxbounds, infoMinbounds, infoFontAscent, infoNprops,
        infoProps, infoIsStringProp;
    size_t charInfoSize, charInfoBits, propSize;
    size_t fpeSize, fpeName, fpeType, fpeRefcount, fpePrivate;
    size_t namesSize, namesLength, namesNames;
    size_t resolutionSize, extentSize;
};
void FontLibGetLayout(FontLibLayout *layout);

// ---- Implemented by the font layer (the library's host callbacks) ----------------------------

// The dix element type made for library type `type`, or -1.
int FontHostRegisterType(int type);
bool FontHostClientSignal(void *client);
void FontHostVErrorF(const char *format, va_list args);
// Ids of the library's own objects (fonts that a font server has open).
uint32_t FontHostNewId();
bool FontHostStoreId(void *font, uint32_t id);
void *FontHostFindId(uint32_t id);
void FontHostDeleteId(uint32_t id);
const void *FontHostClientResolutions(int *count); // FontResolutionRec records
int FontHostDefaultPointSize();
uint32_t FontHostMillis();
int FontHostAddFsHandlers(void *fpe, void (*blockHandler)(void *timeout));
void FontHostRemoveFsHandlers(void *fpe, void (*blockHandler)(void *timeout), bool all);
void *FontHostServerClient();
// 0 (None) when the atom does not exist, or cannot be made.
uint32_t FontHostMakeAtom(const char *name, unsigned length, bool create);
bool FontHostValidAtom(uint32_t atom);
const char *FontHostNameForAtom(uint32_t atom);
unsigned long FontHostGeneration();
