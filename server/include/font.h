// Fonts: the font library's records as the server sees them, the font path and its element
// types, and the font layer's entry points.
//
// FontRec, FontInfoRec, CharInfoRec, FontPathElementRec and FontNamesRec are the font
// library's own records. Its headers cannot meet ours (they bring a 64-bit XID and the macros
// None and Success), so the records are restated here with our types; the library's adapter
// reports its view of their layout and a test compares the two.
#pragma once

#include "client.h"
#include "gc.h"
#include "misc.h"

// Status codes of the font library.
constexpr int AllocError = 80;
constexpr int StillWorking = 81;
constexpr int FontNameAlias = 82;
constexpr int BadFontName = 83;
constexpr int Suspended = 84;
constexpr int Successful = 85;
constexpr int BadFontPath = 86;
constexpr int BadCharRange = 87;
constexpr int BadFontFormat = 88;
constexpr int FPEResetFailed = 89;

// Open flags: load info, properties, metrics and bitmaps, synchronously.
constexpr Mask FontLoadAll = 0x0f;
constexpr Mask FontOpenSync = 0x10;

// Glyph format handed to the library (bit, byte and scanline order and padding) and its mask.
constexpr CARD32 FontGlyphFormat = 3;
constexpr CARD32 FontGlyphFormatMask = 31;

// Character encodings of the glyph and metrics procedures.
enum FontEncoding { Linear8Bit, TwoD8Bit, Linear16Bit, TwoD16Bit };

// A glyph's metrics, as the QueryFont reply carries them.
struct CharMetricsRec {
    int16_t leftSideBearing;
    int16_t rightSideBearing;
    int16_t characterWidth;
    int16_t ascent;
    int16_t descent;
    uint16_t attributes;
};

struct _CharInfo {
    CharMetricsRec metrics;
    char *bits; // the glyph image in the font's glyph format
};
typedef struct _CharInfo CharInfoRec;

struct FontPropRec {
    long name; // atom
    long value;
};

struct FontInfoRec {
    uint16_t firstCol;
    uint16_t lastCol;
    uint16_t firstRow;
    uint16_t lastRow;
    uint16_t defaultCh;
    unsigned noOverlap : 1;
    unsigned terminalFont : 1; // every glyph fills its whole cell
    unsigned constantMetrics : 1;
    unsigned constantWidth : 1;
    unsigned inkInside : 1;
    unsigned inkMetrics : 1;
    unsigned allExist : 1;
    unsigned drawDirection : 2;
    unsigned cachable : 1;
    unsigned anamorphic : 1;
    int16_t maxOverlap;
    int16_t pad;
    CharMetricsRec maxbounds;
    CharMetricsRec minbounds;
    CharMetricsRec ink_maxbounds;
    CharMetricsRec ink_minbounds;
    int16_t fontAscent;
    int16_t fontDescent;
    int nprops;
    FontPropRec *props;
    char *isStringProp;
};
typedef FontInfoRec *FontInfoPtr;

struct FontPathElementRec;
typedef FontPathElementRec *FontPathElementPtr;

struct _Font {
    int refcnt;
    FontInfoRec info;
    char bit;
    char byte;
    char glyph;
    char scan;
    CARD32 format;
    int (*get_glyphs)(FontPtr font, unsigned long count, unsigned char *chars,
                      FontEncoding encoding, unsigned long *glyphCount, CharInfoPtr *glyphs);
    int (*get_metrics)(FontPtr font, unsigned long count, unsigned char *chars,
                       FontEncoding encoding, unsigned long *glyphCount,
                       CharMetricsRec **metrics);
    void (*unload_font)(FontPtr font);
    void (*unload_glyphs)(FontPtr font);
    FontPathElementPtr fpe;
    pointer svrPrivate;
    pointer fontPrivate;
    pointer fpePrivate;
    int maxPrivate;
    pointer *devPrivates;
};

// One element of the font path. The first five fields are the library's record; `name` is
// the element as its type opens it (a host path for a directory), `pathName` as clients set
// and see it.
struct FontPathElementRec {
    int name_length;
    char *name;
    int type; // index into fontPathElementTypes
    int refcount;
    pointer privateData; // the element type's
    int pathNameLength;
    char *pathName;
    pointer checkedDirectory; // the font layer's record of a directory's checked files
};

// The library's list of names (ListFonts).
struct FontNamesRec {
    int nnames;
    int size;
    int *length;
    char **names;
};
typedef FontNamesRec *FontNamesPtr;

// Text extents (QueryTextExtents, the image-text fallbacks).
struct ExtentInfoRec {
    int drawDirection;
    int fontAscent;
    int fontDescent;
    int overallAscent;
    int overallDescent;
    int overallWidth;
    int overallLeft;
    int overallRight;
};

// The procedures of one kind of font path element.
typedef Bool (*NameCheckFunc)(const char *name);
typedef int (*InitFpeFunc)(FontPathElementPtr fpe, CARD32 format);
typedef int (*ResetFpeFunc)(FontPathElementPtr fpe); // Successful: reuse it unchanged
typedef int (*FreeFpeFunc)(FontPathElementPtr fpe);
typedef int (*OpenFontFunc)(ClientPtr client, FontPathElementPtr fpe, Mask flags,
                            const char *name, int nameLength, CARD32 format, CARD32 formatMask,
                            XID id, FontPtr *font, char **aliasName);
typedef void (*CloseFontFunc)(FontPathElementPtr fpe, FontPtr font);
typedef int (*ListFontsFunc)(ClientPtr client, FontPathElementPtr fpe, const char *pattern,
                             int length, int maxNames, FontNamesPtr names);
typedef int (*StartLfwiFunc)(ClientPtr client, FontPathElementPtr fpe, const char *pattern,
                             int length, int maxNames, pointer *privateData);
typedef int (*NextLfwiFunc)(ClientPtr client, FontPathElementPtr fpe, char **name,
                            int *nameLength, FontInfoPtr *info, int *fontsRemaining,
                            pointer privateData);
typedef int (*WakeupFpeFunc)(FontPathElementPtr fpe, pointer mask);
typedef void (*ClientDiedFunc)(ClientPtr client, FontPathElementPtr fpe);

// In slot order; the last two may be absent.
struct FPETypeRec {
    NameCheckFunc NameCheckProc;
    InitFpeFunc InitPathElementProc;
    ResetFpeFunc ResetPathElementProc;
    FreeFpeFunc FreePathElementProc;
    OpenFontFunc OpenFontProc;
    CloseFontFunc CloseFontProc;
    ListFontsFunc ListFontsProc;
    StartLfwiFunc StartListWithInfoProc;
    NextLfwiFunc NextListWithInfoProc;
    WakeupFpeFunc WakeupPathElementProc;
    ClientDiedFunc ClientDiedProc;
};

struct FontPathRec {
    int count;
    FontPathElementPtr *elements;
};
extern FontPathRec fontPath;
extern FPETypeRec *fontPathElementTypes;
extern int fontPathElementTypeCount;
extern pointer fontNameCache; // the library's pattern cache

// ---------------------------------------------------------------------------------------------
// Font path (lower half).

int SetFontPath(ClientPtr client, int count, const uint8_t *strings, int *errorIndex);
// Rewrites nothing it is given: the string is copied before its separators are changed.
int SetFontPathFromString(const char *path);
// The path as counted strings (length byte, bytes), in a buffer the font layer keeps.
uint8_t *GetFontPath(int *count, int *length);
// The font library's start for a generation (its element types, its font private indices);
// StartFontLayer makes it when nothing did before.
void ResetFontPrivateIndex();
void StartFontLayer();
void StopFontLayer();
void FontPathClientDied(ClientPtr client);
void UsePathElement(FontPathElementPtr fpe);
void ReleasePathElement(FontPathElementPtr fpe, Bool force);
int FontStatusToError(int status);
// Registers an element type (the procedures in the library's order: name check, init, free,
// reset, open, close, list, start and next list with info, wake-up, client died); its index
// in fontPathElementTypes, or -1.
int RegisterPathElementType(NameCheckFunc nameCheck, InitFpeFunc init, FreeFpeFunc free_,
                            ResetFpeFunc reset, OpenFontFunc open, CloseFontFunc close,
                            ListFontsFunc list, StartLfwiFunc startInfo, NextLfwiFunc nextInfo,
                            WakeupFpeFunc wakeup, ClientDiedFunc clientDied);
// The library's host callbacks.
int FontDefaultPointSize();
struct FontResolutionRec {
    uint16_t x_resolution;
    uint16_t y_resolution;
    uint16_t point_size;
};
FontResolutionRec *FontClientResolutions(int *count);
XID NewFontLibraryId();
Bool StoreFontLibraryId(pointer value, XID id);
pointer LookupFontLibraryId(XID id);
void FreeFontLibraryId(XID id);

// Font private indices, for the back end (reset by each StartFontLayer).
int AllocateFontPrivateIndex();
Bool FontSetPrivate(FontPtr font, int index, pointer value);
inline pointer FontGetPrivate(FontPtr font, int index) {
    return index > font->maxPrivate ? nullptr : font->devPrivates[index];
}

// Extents of glyphs and of a text string in the font.
void QueryGlyphExtents(FontPtr font, CharInfoPtr *glyphs, unsigned long count,
                       ExtentInfoRec *info);
Bool QueryTextExtents(FontPtr font, unsigned long count, unsigned char *chars,
                      ExtentInfoRec *info);

// ---------------------------------------------------------------------------------------------
// Font requests (upper half).

int OpenFont(ClientPtr client, XID id, Mask flags, unsigned length, const char *name);
int CloseFont(pointer font, XID id); // also the delete procedure of font resources
// Fills the QueryFont reply after its 8-byte header: its size is QueryFontReplySize.
size_t QueryFontReplySize(FontPtr font, int nCharInfos);
void QueryFont(FontPtr font, uint8_t *reply, int nCharInfos);
// The number of character infos QueryFont reports for the font.
int QueryFontCharInfoCount(FontPtr font);
int ListFonts(ClientPtr client, const uint8_t *pattern, unsigned length, unsigned maxNames);
int ListFontsWithInfo(ClientPtr client, unsigned length, const uint8_t *pattern,
                      unsigned maxNames);
Bool OpenDefaultFont(const char *name);
// Ends the open and list requests of a closing client (FontPathClientDied calls it).
void FinishFontWorkOfClient(ClientPtr client);
void TextRequestHook(ClientPtr client, FontPtr font, int count, int bytesPerChar,
                     const uint8_t *chars);

// The font and font-path request handlers (opcodes 45 to 52).
int ProcOpenFont(ClientPtr client);
int ProcCloseFont(ClientPtr client);
int ProcQueryFont(ClientPtr client);
int ProcQueryTextExtents(ClientPtr client);
int ProcListFonts(ClientPtr client);
int ProcListFontsWithInfo(ClientPtr client);
int ProcSetFontPath(ClientPtr client);
int ProcGetFontPath(ClientPtr client);
