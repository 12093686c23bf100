// Cursors: an image with its hot spot, two colours and a reference count, realized on every
// screen by the back end as a windowing-system pointer.
#pragma once

#include "client.h"
#include "font.h"
#include "misc.h"

constexpr int CursorScreens = 2; // one device word per screen

struct CursorMetricRec {
    uint16_t width;
    uint16_t height;
    int16_t xhot;
    int16_t yhot;
};

// The image of one or more cursors. Source and mask are depth-1 images of `height` rows of
// 4 * ceil(width / 32) bytes each.
struct CursorBitsRec {
    unsigned char *source; // depth 1: 1 = foreground
    unsigned char *mask;   // depth 1: 1 = the cursor shows
    uint16_t width;
    uint16_t height;
    int16_t xhot;
    int16_t yhot;
    int32_t refcnt; // cursors sharing a cached glyph image; -1 for an image of one cursor
    CARD32 devPriv[CursorScreens];
};
typedef CursorBitsRec *CursorBitsPtr;

struct CursorRec {
    CursorBitsPtr bits;
    CARD16 foreRed;
    CARD16 foreGreen;
    CARD16 foreBlue;
    CARD16 backRed;
    CARD16 backGreen;
    CARD16 backBlue;
    int32_t refcnt;                // resources, windows, grabs and the sprite using it
    CARD32 devPriv[CursorScreens]; // the windowing-system pointer per screen
};
typedef CursorRec *CursorPtr;

// Glyph cursor images larger than this are refused (BadAlloc): a font's bearings could
// otherwise ask for any size.
constexpr unsigned MaxCursorGlyphSize = 1024;

// The default cursor of the roots (set by the server frame).
extern CursorPtr defaultCursor;

// Takes the bit buffers over on success; none leaves them the caller's.
CursorPtr MakeCursorFromBits(unsigned char *source, unsigned char *mask,
                             const CursorMetricRec *metrics, unsigned foreRed, unsigned foreGreen,
                             unsigned foreBlue, unsigned backRed, unsigned backGreen,
                             unsigned backBlue);
// Errors leave the offending value in the client's badValue.
int CreateCursorFromGlyphs(XID sourceFontId, unsigned sourceChar, XID maskFontId,
                           unsigned maskChar, unsigned foreRed, unsigned foreGreen,
                           unsigned foreBlue, unsigned backRed, unsigned backGreen,
                           unsigned backBlue, CursorPtr *cursor, ClientPtr client);
int FreeCursor(pointer cursor, XID id); // also the delete procedure of cursor resources
CursorPtr OpenRootCursor(const char *fontName, unsigned glyph);
Bool GlyphCursorMetrics(FontPtr font, unsigned ch, CursorMetricRec *metrics);
int RenderGlyphBits(FontPtr font, unsigned ch, const CursorMetricRec *metrics,
                    unsigned char **bits);
void ReleaseCursorBits(CursorBitsPtr bits);
// Bytes of one image of this size (rows padded to 32 bits).
size_t CursorImageBytes(unsigned width, unsigned height);

// The glyph-cursor and cursor-freeing request handlers (opcodes 94 and 95).
int ProcCreateGlyphCursor(ClientPtr client);
int ProcFreeCursor(ClientPtr client);
