// The HaloView back end's shared records and entry points: display facts, the drawable
// privates of windows and pixmaps, the GC private, cached presentation spaces, the transfer
// surfaces, failure reports and the colour-mode flags. Every file of gfb/, wsi/ and shell/
// includes this header.
#pragma once

#include <cstdint>

#include "colormap.h"
#include "ddxhooks.h"
#include "gc.h"
#include "os.h"
#include "pixmap.h"
#include "region.h"
#include "resource.h"
#include "screen.h"
#include "window.h"

#include "halo/doscalls.h"
#include "halo/hvgpi.h"
#include "halo/hvwin.h"

#include "shell/hvoptions.h"

// ---------------------------------------------------------------------------------------------
// Display facts, read once per process from the display driver and the window services.

struct hvDisplayInfoRec {
    LONG width, height;       // pels
    LONG hRes, vRes;          // pels per metre
    LONG colors;              // simultaneous colours
    LONG colorPlanes;
    LONG colorBitCount;       // the root depth
    LONG colorTableSupport;   // CAPS_COLTABL_REALIZE: tables can be realised
    LONG bitmapFormats;
    LONG colorIndex;
    LONG physColors;
    LONG fgMixSupport, bgMixSupport;
    LONG driverVersion;
    LONG rasterCaps;
    LONG graphicsSubset, graphicsVersion, graphicsVectorSubset;
    LONG additionalGraphics;  // CAPS_COLOR_CURSOR_SUPPORT, CAPS_PALETTE_MANAGER
    LONG fullScreenWidth, fullScreenHeight;
    LONG borderWidth, borderHeight;
    LONG sizeBorderWidth, sizeBorderHeight;
    LONG menuHeight;
    LONG titleBarHeight;
    LONG iconWidth, iconHeight;
    LONG pointerWidth, pointerHeight; // the best cursor size
    LONG mouseButtons;
    LONG mousePresent;
    LONG bitmapPlanes, bitmapBitCount; // the bit count is the depth of every back-end bitmap
    CARD32 depthMask;                  // (1 << bitmapBitCount) - 1
    LONG colorOrGray;                  // hvColorDisplay or hvGrayDisplay
};
constexpr LONG hvColorDisplay = 1;
constexpr LONG hvGrayDisplay = 2;
extern hvDisplayInfoRec hvDisplayInfo;

// The deepest display the back end draws on: every table of depth masks and colours stops at
// 8 bits.
constexpr int hvMaxDisplayDepth = 8;

// Colour-mode flags, chosen once at display start-up.
extern int realizableColorTblsAvail;
extern int hvPaletteMgrAvail;
extern int hvPseudoColorInUse;
extern int hvUsingRealizableColorTables;
extern int hvUsingPaletteManager;
extern int hvSwapButtonFix;

// HaloView state of the process, kept by the server frame.
extern HAB hvAnchorBlock;
extern HPS hpsScreen;        // the desktop's presentation space
extern HWND hwndServerFrame; // the control window's frame: owns the failure boxes; 0 before

// ---------------------------------------------------------------------------------------------
// Drawable privates. Windows (hvWindowInfo) and pixmaps (hvPixmapInfo) begin with the same
// fields, so drawing code reads both through hvDrawableInfo.

struct PSRec;

struct hvRectRec {
    int16_t x, y; // lower-left, HaloView screen coordinates for windows
    uint16_t width, height;
};

struct hvDrawableInfo {
    PSRec *pPS;       // the cached presentation space, or null
    HDC hdc;          // device context of the client window drawn into; 0 for pixmaps
    ULONG xCantPaint; // nothing may be drawn
    ULONG topLevelHV;
    hvRectRec PS;
    // A drawable-relative X point (x, y) is (x + TX, TY - y) in the presentation space; a
    // screen-absolute one is (x - PS.x, AY - y).
    LONG TX, TY, AY;
};

struct hvHintsRec;

struct hvWindowInfo : hvDrawableInfo {
    hvRectRec oldPS;
    hvRectRec PSframe;
    HWND hwnd;  // the client window (the top-level's for descendants), or 0
    HWND frame; // top-level windows: their frame
    hvHintsRec *hints;
    uint16_t type;
};

// linkedPixmap's value for a pixmap that cannot serve as a pattern.
inline PixmapPtr hvNoPatternPixmap() {
    return reinterpret_cast<PixmapPtr>(intptr_t(-1));
}

struct hvPixmapInfo : hvDrawableInfo {
    HBITMAP hbm;
    PixmapPtr linkedPixmap; // pattern made from this pixmap, null, or hvNoPatternPixmap()
};

inline hvWindowInfo *hvWindowInfoPtr(WindowPtr window) {
    return static_cast<hvWindowInfo *>(window->devPriv[hvWindowPrivateIndex]);
}
inline hvPixmapInfo *hvPixmapInfoPtr(PixmapPtr pixmap) {
    return static_cast<hvPixmapInfo *>(pixmap->devPrivate);
}
// The private of a window or pixmap (never of an undrawable window).
inline hvDrawableInfo *hvDrawableInfoPtr(DrawablePtr drawable) {
    if (drawable->type == DRAWABLE_PIXMAP)
        return hvPixmapInfoPtr(reinterpret_cast<PixmapPtr>(drawable));
    return hvWindowInfoPtr(reinterpret_cast<WindowPtr>(drawable));
}

// Byte offsets of the client window's window words (each word is pointer-sized).
constexpr LONG hvWordXWindow = 0;
constexpr LONG hvWordFrame = 4;
constexpr LONG hvWordHPS = 8;
constexpr LONG hvWordPSRec = 12;
constexpr LONG hvWordStatus = 16;
constexpr LONG hvWordOldProc = 20;
constexpr LONG hvWordHDC = 24;
constexpr LONG hvWordXID = 28;
constexpr LONG hvWordHRGN = 32;

// ---------------------------------------------------------------------------------------------
// The GC private.

// What gfbSetValidatedState derives from a GC for the fill code.
struct gfbValidatedState {
    CARD32 foreground;
    CARD32 background;
    uint16_t styleCode;
    uint8_t stateFlags;
    uint8_t attrFlags;
    int32_t function;
    int32_t fillStyle;
    CARD32 planeMask;
    int32_t rop;
};

struct hvGCPriv {
    PSRec *pConnectedPS;            // the space the GC's state is loaded in, or null
    DrawablePtr pConnectedDrawable; // the drawable of that connection
    // Presentation-space attributes of the GC (gfbSetValidatedState fills them).
    IMAGEBUNDLE imageAttrs;
    AREABUNDLE areaAttrs;
    LINEBUNDLE lineAttrs;
    CHARBUNDLE charAttrs;
    ULONG imageAttrMask, imageDefMask;
    ULONG areaAttrMask, areaDefMask;
    ULONG lineAttrMask, lineDefMask;
    ULONG charAttrMask, charDefMask;
    gfbValidatedState validState;
    RegionPtr pCompositeClip; // drawable coordinates (screen-absolute for windows)
    uint8_t flags;            // hvGCOwnsCompositeClip
};
constexpr uint8_t hvGCOwnsCompositeClip = 0x2;

inline hvGCPriv *hvGCPrivPtr(GCPtr gc) {
    return static_cast<hvGCPriv *>(gc->privates[hvGCPrivateIndex]);
}

extern GCFuncTable hvGCFuncs;
extern GCOpsTable hvSolidOps, hvSolidDashedOps, hvSolidWideOps, hvSolidWideDashedOps;
extern GCOpsTable hvGeneralOps, hvGeneralDashedOps, hvGeneralWideOps, hvGeneralWideDashedOps;
extern GCOpsTable hvWindowSolidOps, hvWindowDashedOps;

// X function (alu 0-15) to GPI mixes and ROP3 codes; see hvgc.cpp.
extern const LONG hvFgMix[16];
extern const LONG hvBgMix[16];
extern const uint8_t hvSrcRop[16];
extern const uint8_t hvSrcRopUnderPattern[16];
extern const uint8_t hvPatRop[16];
extern const uint8_t hvPatRopUnderSource[16];
extern const CARD32 hvDepthMasks[hvMaxDisplayDepth + 1];
// 1-bit function reductions, and the one a fill uses.
extern const uint8_t hvReduceIdentity[16], hvReduceSource0[16], hvReduceSource1[16],
    hvReduceSourceInverted[16], hvReduceStippleFg1[16], hvReduceStippleFg0[16];
const uint8_t *hvReduceTable(int fillStyle, int fgBit, int bgBit);

Bool hvCreateGC(GCPtr gc);
void hvValidateGC(GCPtr gc, Mask changes, DrawablePtr drawable);
void hvChangeGC(GCPtr gc, Mask mask);
void hvCopy(GCPtr src, Mask mask, GCPtr dst);
void hvDestroyGC(GCPtr gc);
int hvChangeClip(GCPtr gc, int kind, pointer value, int nrects);
void hvDestroyClip(GCPtr gc);
void hvCopyClip(GCPtr dst, GCPtr src);
void hvComputeCompositeClip(GCPtr gc, DrawablePtr drawable, hvGCPriv *priv, WindowPtr window);
void hvSetGCStateInPS(GCPtr gc, PSRec *ps, Mask changes);
void hvAlterDefaultGCs();
// Derives the GC's presentation-space attributes at the end of every validation.
void gfbSetValidatedState(GCPtr gc, hvGCPriv *priv, DrawablePtr drawable);
// Fills spans (screen-absolute for windows) with the GC's solid foreground by blits.
void gfbBlitFillSpans(DrawablePtr drawable, GCPtr gc, int n, SpanPoint *points, int *widths,
                      int sorted);

// ---------------------------------------------------------------------------------------------
// Colour tables and palettes (the colormap code).

// The logical colour table of the installed colormap, and its clock: a space whose colorClock
// differs reloads the table.
extern LONG hvInstalledColorTable[256];
extern int32_t hvColorTableClock;
void ValidatePSpalette(DrawablePtr drawable, PSRec *ps);
void ValidatePSlct(DrawablePtr drawable, PSRec *ps);
void InitializeWindowPSpalette(WindowPtr window, PSRec *ps, hvWindowInfo *info);
void InitializePixmapPSpalette(PixmapPtr pixmap, PSRec *ps, hvPixmapInfo *info);
void InitializeMemoryHPSpalette(HPS hps);
void saveRealizeHPSpalette();
void InitTIVpaletteHandle();

// ---------------------------------------------------------------------------------------------
// Cached presentation spaces.

struct PSRec {
    PSRec *next;           // the pool's free list
    GCPtr pGC;             // the GC whose state is loaded, or null
    DrawablePtr pDrawable; // the drawable drawing through the space now
    DrawablePtr pOwner;    // window spaces: the owning X window; pool spaces: the pixmap
    HPS hps;
    HDC hdc;
    int32_t lruClock;      // pool spaces: smaller = used more recently; -1 unstamped
    RegionPtr pClip;       // the region selected as the clip, or null
    RegionPtr regionRing;  // a member of the ring of regions with handles made here
    int32_t colorClock;    // colours loaded: colour-table clock, 0 new, -1 black and white
    uint32_t opSerial;     // pool spaces: the drawing operation that stamped it last
    uint8_t stateDirty;    // attributes changed behind the loaded GC's back
};

constexpr int hvPoolSize = 16;
extern PSRec poolPS[hvPoolSize];
extern int hvPoolInUse;
extern int32_t hvPoolClock;

HPS hvConnectGC(DrawablePtr drawable, GCPtr gc);
HPS hvGetUnclippedPS(DrawablePtr drawable);
PSRec *hvGetPSForDrawable(DrawablePtr drawable);
void hvFreeDrawablePS(DrawablePtr drawable);
void hvDetachDrawablePS(DrawablePtr drawable);
void hvDisconnectGC(GCPtr gc);
void hvReleasePS(PSRec *ps);
// A drawing routine that changed the attributes of the drawable's space itself (colours,
// mix, pattern) marks it, so that the next connect loads the GC's state again.
void hvMarkPSDirty(DrawablePtr drawable);
// A drawing operation that holds several pool spaces at once (a copy between pixmaps) brackets
// itself with these: the spaces it takes are not given to another pixmap before it ends. (The
// space taken last is never given away in any case.)
void hvBeginDrawOp();
void hvEndDrawOp();

// ---------------------------------------------------------------------------------------------
// Clip regions in presentation spaces.

RegionPtr hvMakeHRGN(RegionPtr region, PSRec *ps);
void hvFreeRegionFromPS(RegionPtr region, PSRec *ps);
void hvFreeRegionHrgn(RegionPtr region);
void hvInitRegionHrgn(RegionPtr region);
void hvUnclip(RegionPtr region);
int hvCheckClip(DrawablePtr drawable, PSRec *ps, GCPtr gc);
void hvPushPixels(GCPtr gc, PixmapPtr mask, DrawablePtr drawable, int width, int height, int x,
                  int y);

// ---------------------------------------------------------------------------------------------
// Pixmaps.

extern int hvColorCount;
extern LONG *hvRealColors;
extern int hvLiveBitmapCount;
PixmapPtr hvCreatePixmap(ScreenPtr screen, int width, int height, int depth);
Bool hvDestroyPixmap(PixmapPtr pixmap);
void hvInitPixmapInfo();
// The bitmap header every pixmap's bitmap is made with.
void hvFillBitmapHeader(BITMAPINFOHEADER2 *header, int width, int height, int depth);

// The colour table that follows a bitmap header.
inline RGB2 *hvBitmapColors(BITMAPINFO2 *info) {
    return reinterpret_cast<RGB2 *>(reinterpret_cast<char *>(info) + info->cbFix);
}

// ---------------------------------------------------------------------------------------------
// Screen.

extern VisualRec hvVisuals[2]; // the static and the dynamic visual
extern DepthRec hvDepths[2];
extern CARD32 hvStaticVisualID;
extern XID hvStaticColormapID;
extern ColormapPtr hvStaticColormap;
extern PixmapPtr hvScratchPixmap1, hvScratchPixmapN;
struct hvScreenPrivRec {
    PixmapRec displayPixmap;
    ColormapPtr hvInstalledColormap;
};
extern hvScreenPrivRec hvScreenPriv;
extern int hvStaticClass;  // 2 StaticColor, 0 StaticGray
extern int hvDynamicClass; // 3 PseudoColor, 1 GrayScale

Bool hvScreenInit(int index, ScreenPtr screen, int argc, char **argv);
// Installs a colormap (the colormap code of the back end).
int hvInstallColormap(ColormapPtr colormap);
Bool hvScreenClose(int index, ScreenPtr screen);
void hvSETusingPaletteManagerFlag();
Bool hvCreateScratchPixmaps(ScreenPtr screen);
void hvDestroyScratchPixmaps();

// ---------------------------------------------------------------------------------------------
// Display start-up and system report.

void hvInitDisplayInfo();
void hvInfoInit();
void hvQueryBestSize(int class_, uint16_t *width, uint16_t *height, ScreenPtr screen);
void hvLogSystemInfo();
void hvLogCommandLine(int argc, char **argv);
void hvLogSavedCommandLine();
// System version of hvLogSystemInfo (major, minor as the system reports them).
extern uint16_t hvSystemVersionMajor, hvSystemVersionMinor;

// ---------------------------------------------------------------------------------------------
// Failure reports.

void hvReportRoutineError(const char *routine, const char *function);
int hvMessageBoxF(unsigned style, const char *title, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void InfoMessageF(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------------------------
// Drawing through GPI primitives.

void hvPolyPoints(DrawablePtr drawable, GCPtr gc, int mode, int npt, SpanPoint *points);
void hvPolylines(DrawablePtr drawable, GCPtr gc, int mode, int npt, SpanPoint *points);
void hvPolySegment(DrawablePtr drawable, GCPtr gc, int nseg, SegmentRec *segs);
void hvPolyRectangle(DrawablePtr drawable, GCPtr gc, int nrects, RectangleRec *rects);
void hvFillPoly(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count,
                SpanPoint *points);
void hvPolyFillRect(DrawablePtr drawable, GCPtr gc, int nrects, RectangleRec *rects);
void hvZeroSolidPolyArc(DrawablePtr drawable, GCPtr gc, int narcs, ArcRec *arcs);
void hvPolyFillArc(DrawablePtr drawable, GCPtr gc, int narcs, ArcRec *arcs);
void hvClearDrawable(DrawablePtr drawable, GCPtr gc);

// ---------------------------------------------------------------------------------------------
// Transfer surfaces, made once per process.

extern HPS gfbColorScratchPS, gfbColorXferPS, gfbMonoScratchPS, gfbMonoXferPS;
extern HBITMAP gfbXferBitmap8, gfbXferBitmap1;
extern BITMAPINFO2 *gfbXferInfo8, *gfbXferInfo8Plain, *gfbXferInfo8Startup, *gfbXferInfo1;
constexpr int gfbXferBufferSize = 32768;
extern uint8_t gfbXferBuffer[gfbXferBufferSize];
extern POINTL gfbBlitPoints[4];
constexpr int gfbXfer8Width = 512, gfbXfer8Height = 64;
constexpr int gfbXfer1Width = 512, gfbXfer1Height = 256;
void gfbInitPixmap8Info();
void gfbInitPixmap1Info();
// A memory device context with a micro presentation space on it (pels, associated); the
// process ends (100) when the space cannot be made. Failures are reported under `routine`.
HPS hvCreateMemoryPS(const char *routine, HDC *hdcOut);
