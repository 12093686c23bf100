// The HaloView back end's shared records and entry points: display facts, the drawable
// privates of windows and pixmaps, the GC private, cached presentation spaces, the transfer
// surfaces, failure reports and the colour-mode flags. Every file of gfb/, wsi/ and shell/
// includes this header.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "colormap.h"
#include "ddxhooks.h"
#include "gc.h"
#include "input.h"
#include "os.h"
#include "pixmap.h"
#include "property.h"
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
// Nothing may be drawn in an InputOnly window, nor in a window whose private forbids it (the
// root, the back end's own windows and what lies in them). Pixmaps can always be drawn in.
inline bool hvCantPaint(DrawablePtr drawable) {
    if (drawable->type == DRAWABLE_PIXMAP) return false;
    if (drawable->type != DRAWABLE_WINDOW) return true;
    const hvWindowInfo *info = hvWindowInfoPtr(reinterpret_cast<WindowPtr>(drawable));
    return !info || info->xCantPaint;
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
// stateFlags
constexpr uint8_t gfbDepth1 = 0x01, gfbNoDraw = 0x02, gfbFullPlaneMask = 0x04,
                  gfbSolidLineStyle = 0x20, gfbThinLine = 0x40, gfbPixmapFill = 0x80;
// attrFlags
constexpr uint8_t gfbStippleFill = 0x01, gfbPatternAvailable = 0x02, gfbImageAttrsValid = 0x10,
                  gfbAreaAttrsValid = 0x20, gfbLineAttrsValid = 0x40, gfbCharAttrsValid = 0x80;
// The fill path of a state: 0 one pattern blit, 2 expansion blit, 3 tiled through a work bitmap.
inline int gfbFillPath(const gfbValidatedState &s) {
    return (s.styleCode >> 9) & 3;
}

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
// The planes of a depth (no depth is deeper than the display).
inline CARD32 hvDepthMask(int depth) {
    return hvDepthMasks[depth < 0 ? 0 : depth > hvMaxDisplayDepth ? hvMaxDisplayDepth : depth];
}
// The GC's plane mask holds every plane of its depth.
inline bool hvFullPlaneMask(GCPtr gc) {
    const CARD32 mask = hvDepthMask(gc->depth);
    return (gc->planeMask & mask) == mask;
}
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
// Fills of any fill style and plane mask, clipped to the composite clip here.
void gfbVexaFillSpans(DrawablePtr drawable, GCPtr gc, int n, SpanPoint *points, int *widths,
                      int sorted);
void gfbPolyFillRect(DrawablePtr drawable, GCPtr gc, int n, RectangleRec *rects);
// Fills the rectangle in gfbBlitPoints[0..1] of `target` from the expansion area of
// `expansion` (its size kept in gfbBlitPoints[3]).
void srcExpandBitBlt(HPS target, HPS expansion, LONG rop);
// Decides once whether a tile or stipple can serve as a pattern and makes that pattern.
PixmapPtr gfbMakePatternPixmap(PixmapPtr pixmap);
// Loads the GC's fill into a space before a fill (absolute: the caller's coordinates are
// screen-absolute); every caller calls gfbFreeGCStateInPS before it returns.
gfbValidatedState *gfbSetGCStateInPS(GCPtr gc, HPS hps, DrawablePtr drawable, int absolute);
void gfbFreeGCStateInPS(GCPtr gc, HPS hps);
// Tiled fills through a work bitmap. Rectangles of the two tile blits are window-system ones,
// upper-right exclusive; (tileX, tileY) is where the tile's corner (0, 0) lies.
void gfbTileSetup(int monoWork, HPS target, LONG xOffset, LONG yBase, HPS tileSpace, LONG tileX,
                  LONG tileY, LONG tileWidth, LONG tileHeight, LONG rop);
void gfbTileFillBoxes(const Box16Rec *boxes, int n);
void gfbTileFillSpans(int n, const SpanPoint *points, const int *widths);
int gfbSpansToBoxes(const SpanPoint *points, const int *widths, RECTL *rects, int n,
                    LONG xOffset, LONG yBase);
void gfbTileBlit(LONG x1, LONG y1, LONG x2, LONG y2, HPS target, LONG tileX, LONG tileY,
                 LONG tileWidth, LONG tileHeight, HPS source, LONG rop);
void gfbTileFillByDoubling(LONG x1, LONG y1, LONG x2, LONG y2, HPS target, LONG tileX,
                           LONG tileY, LONG tileWidth, LONG tileHeight, HPS source);
// Thin dashed lines of a solid full-mask GC, pixel by pixel.
void gfbSegmentSDbitblt(DrawablePtr drawable, GCPtr gc, int n, SegmentRec *segs);
void gfbLineSDbitblt(DrawablePtr drawable, GCPtr gc, int mode, int n, SpanPoint *points);
// The GetSpans screen procedure: spans (screen-absolute for windows) through a transfer bitmap.
void gfbGetSpans(DrawablePtr drawable, int maxWidth, SpanPoint *points, int *widths, int n,
                 char *dst);
// The GetImage screen procedure: whole-pel ZPixmap strips through GetSpans in one pass.
void gfbGetImage(DrawablePtr drawable, int x, int y, int width, int height, int format,
                 CARD32 planeMask, char *dst);
// Blits spans held in the transfer run (loaded by the caller, each span padded) to a space;
// returns the end of the widths.
int *SetSpansFromXferBitmap(HPS target, const SpanPoint *points, int *widths, int n,
                            LONG xOffset, LONG yBase, LONG rop, int depth);
// Reads every row of a pixmap's bitmap, bottom row first, rows padded to 32 bits.
uint8_t *AccessDrawablePixels(PixmapPtr pixmap, uint8_t *buffer);
// PushPixels of every table: the GC's fill through a depth-1 stencil whose top-left pel goes
// to (x, y), screen-absolute; tiles and opaque stipples without a pattern take hvPushPixels.
void gfbPushPixels(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int width, int height,
                   int x, int y);
// Bit-blit options the 8-bit blits add in palette-manager mode.
extern ULONG hvPaletteBlitOptions;

// ---------------------------------------------------------------------------------------------
// Colour tables and palettes (the colormap code).

// The logical colour table of the installed colormap, and its clock: a space whose colorClock
// differs reloads the table.
extern LONG hvInstalledColorTable[256];
extern int32_t hvColorTableClock;
// Set while a colormap's colours are realised on the display.
extern int hvColormapRealized;
// The one palette all colormaps share in palette-manager mode (0 before the first colormap).
extern HPAL hvColormapPalette;
// The display itself realises colour tables (with -forcepseudo the back end may use them on a
// display that does not: nothing is realised there, and no failure is reported).
bool hvDisplayRealizesTables();
// The colormap screen procedures.
Bool hvCreateColormap(ColormapPtr map);
void hvDestroyColormap(ColormapPtr map);
void hvUninstallColormap(ColormapPtr map);
int hvListInstalledColormaps(ScreenPtr screen, XID *ids);
void hvStoreColors(ColormapPtr map, int count, ColorItemRec *items);
void hvResolveColor(CARD16 *red, CARD16 *green, CARD16 *blue, VisualRec *visual);
// A top-level window's frame got the focus: its colormap is installed.
void hvInstallWindowColormap(WindowPtr window);
// A window's colormap attribute changed: its space selects the colormap's palette again.
void tivCheckChangedWindowColormap(WindowPtr window);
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
// Only logs the failure: for calls a client's request makes fail, which must not stop the
// server for a box.
void hvLogRoutineError(const char *routine, const char *function);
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
// A copy of a transfer header for one read, with room for the colour table the read writes into
// it; optionally sized width x height.
struct gfbHeaderCopy {
    alignas(BITMAPINFO2) uint8_t room[sizeof(BITMAPINFOHEADER2) + 256 * 4];
    explicit gfbHeaderCopy(const BITMAPINFO2 *from) {
        std::memcpy(room, from, sizeof(BITMAPINFOHEADER2));
    }
    gfbHeaderCopy(const BITMAPINFO2 *from, ULONG width, ULONG height) : gfbHeaderCopy(from) {
        get()->cx = width;
        get()->cy = height;
    }
    BITMAPINFO2 *get() { return reinterpret_cast<BITMAPINFO2 *>(room); }
};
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

// ---------------------------------------------------------------------------------------------
// Window-system integration: X windows as HaloView frames, input records, the devices.

// The client window's status word (window word hvWordStatus).
constexpr ULONG HV_STATUS_NORMAL = 0x200;
constexpr ULONG HV_STATUS_TRANSIENTFOR = 0x400;
constexpr ULONG HV_STATUS_OVERRIDEREDIRECT = 0x800;
constexpr ULONG HV_STATUS_SAVEUNDER = 0x1000;
constexpr ULONG HV_STATUS_STYLE = 0x1E00;
constexpr ULONG WMGR_WITHDRAWN = 0x2000;
constexpr ULONG WMGR_NORMAL = 0x4000;
constexpr ULONG WMGR_ICONIC = 0x8000;
constexpr ULONG WMGR_MAX = 0x10000;
constexpr ULONG WMGR_STATE = 0x1E000;

// The X window a client window shows; null for none.
inline WindowPtr hvXWindowOf(HWND client) {
    return client ? static_cast<WindowPtr>(WinQueryWindowPtr(client, hvWordXWindow)) : nullptr;
}
// Sets the `mask` bits of a client window's status word to `state`.
inline void hvSetStatusBits(HWND client, ULONG mask, ULONG state) {
    const ULONG status = WinQueryWindowULong(client, hvWordStatus);
    WinSetWindowULong(client, hvWordStatus, (status & ~mask) | state);
}

// Window type bits shown by the window dump.
constexpr uint16_t TIV_ROOT = 0x1, TIV_REFRESH = 0x2, TVI_HOOK = 0x4, TIV_NORMAL = 0x8,
                   TIV_TRANSIENT = 0x10, TIV_POPUP = 0x20, TIV_CHILD = 0x40;

// WM_SIZE_HINTS flag bits read here.
constexpr CARD32 hvHintUSPosition = 0x1, hvHintMinSize = 0x10, hvHintMaxSize = 0x20,
                 hvHintResizeInc = 0x40, hvHintBaseSize = 0x100;
// WM_HINTS flag bits and the iconic initial state.
constexpr CARD32 hvHintInput = 0x1, hvHintState = 0x2, hvIconicState = 3;

// One per top-level window; every other window shares the default block.
struct hvHintsRec {
    int16_t normalX, normalY;
    uint16_t normalWidth, normalHeight;
    int16_t maxX, maxY;
    uint8_t startIconic;
    // WM_NORMAL_HINTS: flags, x, y, width, height, min w/h, max w/h, inc w/h, min aspect
    // (2), max aspect (2), base w/h, gravity.
    CARD32 sizeHints[18];
    // WM_HINTS: flags, input, initial state, icon pixmap, icon window, icon x, y, icon mask,
    // window group.
    CARD32 wmHints[9];
};
enum : int {
    hvSizeFlags = 0, hvSizeMinW = 5, hvSizeMinH = 6, hvSizeMaxW = 7, hvSizeMaxH = 8,
    hvSizeIncW = 9, hvSizeIncH = 10, hvSizeBaseW = 15, hvSizeBaseH = 16
};
extern hvHintsRec *hvDefaultHints;

// Results of hvCreateClientWindow and hvPositionClientWindow.
constexpr int TIV_ERROR = 0;
constexpr int TIV_OK = 4;
constexpr int TIV_MOVED = 2, TIV_SIZED = 1;

// Input records from the HaloView side, consumed before their producer returns.
enum XioEventKind : uint8_t {
    XE_BUTTON, XE_MMOTION, XE_TMOTION, XE_RECONFIG, XE_EXPOSE, XE_REMAP, XE_RAISEORLOWER,
    XE_CLOSECLIENT, XE_REFRESH, XE_FOCUSCHANGE, XE_HOOKCREATE, XE_HOOKDESTROY, XE_HOOKCHANGED,
    XE_SLIDEANDSIZE, XE_CONFIGUREWINDOW, XE_CIRCULATEWINDOW, XE_MAPWINDOW, XE_ADJUST
};
constexpr int XE_MAXKIND = XE_ADJUST;
enum XioDevice : uint8_t {
    XIO_HVMSG = 0, XIO_MOUSE = 1, XIO_KEYBOARD = 2, XIO_TABLET = 3, XIO_AUX = 4, XIO_CONSOLE = 5
};
struct XioEventRec {
    int16_t x, y;   // X root coordinates
    CARD32 time;    // input records: server milliseconds
    CARD32 detail;  // key flags, button, hit-test code; 0x40 for synthesized releases
    uint8_t kind;   // XioEventKind
    uint8_t key;    // keycode or button
    uint8_t direction; // 0 up, 1 down, 2 undetermined; window-manager records: sub-code
    uint8_t device; // XioDevice
    int16_t w, h;
    HWND hwnd;          // window-manager records: the client window
    WindowPtr window;   // window-manager records: the X window they concern
    SWP swp;            // XE_ADJUST
};

// Handles live in the pointer-sized window words.
inline HWND hvFrameOf(HWND client) {
    return HWND(uintptr_t(WinQueryWindowPtr(client, hvWordFrame)));
}

// Output start-up and the devices.
extern LONG hvDepthSelection;
void HaloInitEmulator();
void HaloCapsLockFeedback(int on);
void HaloChangeLEDs(CARD32 mask);
void HaloSetBellPitch(int pitch);
void HaloBell(int percent, DeviceIntPtr device);
Bool HaloSaveScreen(ScreenPtr screen, int on);
void HaloConsoleEvent(XioEventRec *record);
int HaloKeybdProc(DeviceIntPtr device, int what);
int HaloMouseProc(DeviceIntPtr device, int what);
void HaloGetKbdMappings(KeySymbolMapRec *symbols, CARD8 *modifierMap);
int TranslateScanCode(int scanCode);
extern int hvKeyboardType; // 'e', 'f', 'j', 'k' or '|'
extern DeviceIntPtr hvKeyboardDevice, hvPointerDevice;

// Input records and the client window procedure.
extern int hvCapsLockState, hvMod5LockState;
extern int hvFocusFlag;
extern HWND hvPointerWindow;
extern int32_t hvLastPointerX, hvLastPointerY;
void hvInputEvent(XioEventRec *record);
MRESULT EXPENTRY ClientWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void ProcessReleaseEvents(int keycode);
// Builds one input record stamped with the server time and runs it through hvInputEvent;
// pointer records also become the last pointer position.
void hvSendInputRecord(int device, int kind, int key, int direction, CARD32 detail, int x,
                       int y);
void ProcessInputQueue();
// The window-manager layer; its records go here.
void wmgrHandleEvent(XioEventRec *record);

// X windows as HaloView windows.
extern WindowPtr hvRootWindow;
extern CARD16 suppressAdjustEvent;
struct hvPendingZOrderRec {
    HWND insertBehind;
    CARD16 flag; // 0 or SWP_ZORDER
};
extern hvPendingZOrderRec hvPendingZOrder;
Bool hvCreateWindow(WindowPtr window);
Bool hvDestroyWindow(WindowPtr window);
Bool hvPositionWindow(WindowPtr window, int x, int y);
Bool hvChangeWindowAttributes(WindowPtr window, Mask mask);
Bool hvRealizeWindow(WindowPtr window);
Bool hvUnrealizeWindow(WindowPtr window);
void hvCopyWindow(WindowPtr window, SpanPoint oldOrigin, RegionPtr oldRegion);
void hvResetDefaultHints();
// The client rectangle of the X geometry with border width b.
hvRectRec hvClientRectFromX(WindowPtr window, int borderWidth);
void hvPropagateTransforms(WindowPtr window, hvWindowInfo *info);
Bool hvMaybeCreateHVWindow(WindowPtr window, int *borderWidthOut);
ULONG hvWindowFrameStyle(WindowPtr window);
ULONG hvQueryFrameStyle(HWND client);
int notValid(WindowPtr window, HWND client, const char *kind);
void hvFocusChange(WindowPtr window, HWND client, Bool hasFocus);
void hvFocusChangeToRoot();
void hvStartUpHook();
// Copies WM_HINTS / WM_NORMAL_HINTS into the hints block (only 32-bit properties count).
void hvReadWMHints(WindowPtr window, hvHintsRec *hints);
void hvReadNormalHints(WindowPtr window, hvHintsRec *hints);
uint16_t hvLimitExtent(int value);
PropertyRec *hvWindowProperty(WindowPtr window, Atom name);
// Whether the window's WM_PROTOCOLS (atom `protocols`) lists `protocol`; false for atom 0.
bool hvWindowListsProtocol(WindowPtr window, Atom protocols, Atom protocol);
// The window-manager ClientMessage: WM_PROTOCOLS with `protocol` and the server time.
void hvSendProtocolMessage(WindowPtr window, Atom protocols, Atom protocol);

// Top-level frames and placement.
struct hvCascadeStateRec {
    int16_t x, columnX, y;
};
extern hvCascadeStateRec hvCascadeState;
int hvCreateClientWindow(WindowPtr window, int createFrame, hvWindowInfo *info, Bool transient);
void hvDestroyClientWindow(HWND client);
int hvPositionClientWindow(HWND client, hvWindowInfo *info, ULONG flags, HWND insertBehind,
                           Bool cascade);
Bool hvRealizeClientWindow(HWND client, hvWindowInfo *info, ULONG flags);
Bool hvUnrealizeClientWindow(HWND client);
void wmgrPickPosition(WindowPtr window, hvWindowInfo *info);
void wmgrAdjustHVPosition(WindowPtr window, hvWindowInfo *info);
void propagateInPrivate(WindowPtr window, hvWindowInfo *info);
void hvRemoveSwitchEntry(HWND frame);
void hvHideSwitchEntry(HWND frame);
BOOL hvWinCalcFrameRect(HWND frame, RECTL *rect, BOOL toClient);
BOOL hvWinSetWindowPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG flags);
extern int deferAdjustWindowPos; // > 0 while the server itself moves a frame
void hvRaiseOrLower(HWND client, Bool raise);
void hvRefreshMsg(HWND client);
void hvRefresh(WindowPtr window);
// Traces the names of a window-position record's flags.
void hvDumpSWPFlags(ULONG flags);
void hvClientClose(HWND client);
void hvDumpFrameStatus(HWND client);
// The frame subclass procedure (the window-manager layer) and the procedure it replaced.
MRESULT EXPENTRY FrameWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
extern PFNWP hvPreviousFrameProc;

// Painting and fake windows.
extern int hvHighlighting;
void hvPaintWindowBackground(WindowPtr window, RegionPtr region, int what);
void hvPaintWindowBorder(WindowPtr window, RegionPtr region, int what);
void hvPaintWindow(WindowPtr window, RegionPtr region, int what);
void hvPaintWindowSolid(WindowPtr window, RegionPtr region, int what);
WindowPtr hvCreateFakeWindow(ScreenPtr screen, WindowPtr sibling, int x, int y, int width,
                             int height, Bool map, int stackMode);
void hvDestroyFakeWindow(WindowPtr window);
void hvHighlightWindow(HWND client, Bool suppressFocus);

// Steps of the window-manager, mouse-button, exposure, cursor and clipboard code that the
// frames and the client window procedure call.
MRESULT hvMouseButtonMessage(HWND client, WindowPtr window, hvWindowInfo *info, ULONG msg,
                             MPARAM mp1, MPARAM mp2);
// Sends the presses of a three-button mouse still held for the timer tick.
void hvSendPendingPresses();
// Releases the pointer capture when `client` holds it, and forgets its buttons.
void maybeUngrabHwnd(HWND client);
// The reasons the pointer capture is held: buttons down, plus one for an X pointer grab.
extern int16_t hvCaptureCount;
void hvSetTitles(WindowPtr window, Bool preferIconName);
// Shows the current X cursor's pointer over the client windows.
void hvSetCurrentPointer();
// Validates the client window's update region and exposes what it covered.
void hvPaintUpdateRegion(HWND client, WindowPtr window, HPS hps);
// Rewrites a maximising frame's position record to the window's maximum size.
void hvMinMaxFrame(WindowPtr window, hvWindowInfo *info, SWP *swp);
// The size hints' limits: 0 without a minimum; the screen (less the title bar) without a
// maximum.
uint16_t hvHintMinWidth(const hvHintsRec *hints);
uint16_t hvHintMinHeight(const hvHintsRec *hints);
uint16_t hvHintMaxWidth(const hvHintsRec *hints);
uint16_t hvHintMaxHeight(const hvHintsRec *hints);
// A frame's minimise, maximise or restore (the record's flags) carried over to the X window.
void hvMinMaxRes(XioEventRec *record, WindowPtr window, hvWindowInfo *info, HWND client,
                 HWND frame);
void hvNormalToIconic(WindowPtr window, hvWindowInfo *info, HWND client, HWND frame);
void hvTraceFrameState(const char *text, HWND client);
// Paints and sends Expose for region (screen coordinates) and other; empties region.
void hvWindowExposures(WindowPtr window, RegionPtr region, RegionPtr other);
// The client window's update region as an X region in *out; the region type (1 empty, 2 one
// rectangle, 3 complex).
int hvPrepareExpose(WindowPtr window, HWND client, HPS hps, HRGN region, RegionPtr *out);
// Exposes every viewable window of window's subtree in region, then destroys region.
void hvExposeSubtree(RegionPtr region, int type, WindowPtr window);
RegionPtr hvToXRegion(WindowPtr window, HPS hps, ScreenPtr screen, HRGN region);
// How much of a window box (screen coordinates) the display shows: 1 nothing, 2 part (*out
// the visible area, owned by the cache), 3 all (*out null). An invisible box gets an empty
// region in *out with `create`. The answers stay until hvResetVisibleRegionCache.
int hvGetVisibleRegion(WindowPtr window, RegionPtr *out, const Box16Rec *box, int create,
                       int key);
void hvResetVisibleRegionCache(WindowPtr window);
// GraphicsExpose per box of region, or one NoExpose.
void hvSendGraphicsExpose(ClientPtr client, RegionPtr region, XID drawable, int major,
                          int minor);

// ---------------------------------------------------------------------------------------------
// Image transfer (gfbimage.cpp).

// The image operation of the ten tables (strip road) and the direct one (-newputimage).
void gfbPutImage(DrawablePtr drawable, GCPtr gc, int depth, int x, int y, int width, int height,
                 int leftPad, int format, char *bits);
void gfbPutImage32(DrawablePtr drawable, GCPtr gc, int depth, int x, int y, int width,
                   int height, int leftPad, int format, char *bits);
// The SetSpans operation of the ten tables: spans padded as ZPixmap rows, screen-absolute
// points for windows.
void gfbSetSpans(DrawablePtr drawable, GCPtr gc, char *src, SpanPoint *points, int *widths,
                 int n, Bool sorted);
// Load the 1-bit (at most 16 384 bytes) or 8-bit (32 768) transfer bitmap from row 0; the
// bytes taken.
LONG gfbLoadXferBitmap1(const uint8_t *data, LONG length);
LONG gfbLoadXferBitmap8(const uint8_t *data, LONG length, BITMAPINFO2 *header);
// Draw width x height pels of the loaded stream from the read position in gfbBlitPoints[2] to
// the target's top-left in gfbBlitPoints[0], skipping `skip` pels after each row and loading
// the rest of the data as the stream runs out; the bytes loaded.
LONG gfbBlitRectFromBitmap1(HPS target, const uint8_t *data, LONG remaining, int width,
                            int height, LONG skip, LONG rop);
LONG gfbBlitRectFromBitmap8(HPS target, const uint8_t *data, LONG remaining, int width,
                            int height, LONG skip, LONG rop, BITMAPINFO2 *header);
// Palette-manager mode: the header (and colour table) of the colormap a drawable's 8-bit pels
// belong to, or null (hvcmap.cpp).
BITMAPINFO2 *hvColormapHeaderOf(DrawablePtr drawable);
// The image colours of a space: 1 bits of a 1-bit source in fg, 0 bits in bg.
BOOL gfbSetImageColors(HPS hps, LONG fg, LONG bg);
// Rows of `stride` bytes, last first; each out row takes stride rounded up to 4 bytes.
void gfbCopyRowsBottomUp(const uint8_t *src, int stride, int rows, uint8_t *dst);
// -bitmapdebug: whether the space holds the shared palette (when asked), the palettes named
// (0: the space's own) and up to `rows` first rows of a pixmap's bitmap read back into the
// scratch buffer, failures reported; nothing read is used.
void gfbReadBackPixmapBits(HPS hps, DrawablePtr pixmap, bool checkPalette,
                           std::initializer_list<HPAL> palettes, int rows, const char *routine);

// ---------------------------------------------------------------------------------------------
// Font privates, glyph bitmaps (hvfont.cpp) and glyph blits (gfbglyph.cpp).

// A small 8-bit font's glyphs in a depth-1 pixmap of 16 x 16 cells: code c in cell column
// c / 16, row c % 16 (y up from the bottom); glyphY < 0 while a glyph is not rendered.
struct hvGlyphBitmapRec {
    int32_t ready;
    uint16_t cellWidth, cellHeight;
    uint16_t bitmapHeight, bitmapWidth;
    PixmapPtr pixmap;
    int16_t glyphX[256];
    int16_t glyphY[256];
};

// Per font used for text: the glyph bitmap (or null) and the string of the latest text
// operation (the caller's buffer, valid during that operation only).
struct hvFontPriv {
    hvGlyphBitmapRec *glyphs;
    const uint8_t *chars;
    int count;
    uint8_t kind; // 8 or 16
};

extern int hvFontPrivateIndex;
hvFontPriv *hvFontPrivPtr(FontPtr font);
Bool hvRealizeFont(ScreenPtr screen, FontPtr font);
Bool hvUnrealizeFont(ScreenPtr screen, FontPtr font);
void hvAllocFontBitmap(FontPtr font, hvGlyphBitmapRec *rec, int boxWidth, int boxHeight);
// 1 when the glyphs of the string hvFontPrep recorded are all in the font's glyph bitmap
// (rendering the missing ones), 0 when the font has none or the string is not 8-bit text.
int hvCheckFontPixmapGlyphs(FontPtr font, unsigned count, CharInfoPtr *glyphs);
// Render code c into its cell: through the 1-bit transfer bitmap, or (-newglyphpixmap) with
// GpiDrawBits.
void gfbGlyphToFontPixmap(PixmapPtr glyphs, FontPtr font, hvFontPriv *priv,
                          hvGlyphBitmapRec *rec, int c, CharInfoPtr glyph);
void hvGlyphToFontPixmap(PixmapPtr glyphs, FontPtr font, hvFontPriv *priv,
                         hvGlyphBitmapRec *rec, int c, CharInfoPtr glyph);
// Blits width x height pels of the stream in the 1-bit transfer bitmap, from the row
// `startRow` of rows width + skip + extraSkip pels long, to the target row by row from topY down.
void SetRectFromXferBitmap1(HPS target, LONG x, LONG topY, LONG extraSkip, LONG startRow,
                            LONG width, LONG height, LONG skip, LONG rop);
// The whole glyph bitmap at the screen's lower-left corner (-showmeglyphs).
void hvShowFontBitmap(PixmapPtr glyphs);

void gfbVexaPolyGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned n,
                         CharInfoPtr *glyphs, pointer base);
void gfbPolyGlyphBltTEST8(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned n,
                          CharInfoPtr *glyphs, pointer base);
void gfbPolyTEImageBltTEST8(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned n,
                            CharInfoPtr *glyphs, pointer base);
void gfbWinPolyTEImageBltTEST8(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned n,
                               CharInfoPtr *glyphs, pointer base);
void hvPolyGlyphBltSolid(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned n,
                         CharInfoPtr *glyphs, pointer base);
void hvPolyGlyphBltSolidDrawBits(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned n,
                                 CharInfoPtr *glyphs, pointer base);

// CopyArea and CopyPlane (gfbcopy.cpp): the region that needs GraphicsExpose, or null.
RegionPtr hvCopyArea(DrawablePtr src, DrawablePtr dst, GCPtr gc, int srcx, int srcy, int width,
                     int height, int dstx, int dsty);
RegionPtr hvCopyPlane(DrawablePtr src, DrawablePtr dst, GCPtr gc, int srcx, int srcy, int width,
                      int height, int dstx, int dsty, CARD32 bitPlane);
// The BitmapToRegion screen procedure: the set pels of a depth-1 pixmap, or null.
RegionPtr hvBitmapToRegion(PixmapPtr bitmap);

// Cursors as pointers (hvcursor.cpp). hvCurrentPointer: the pointer of the cursor shown last.
extern HPOINTER hvCurrentPointer;
Bool hvRealizeCursor(ScreenPtr screen, CursorPtr cursor);
Bool hvUnrealizeCursor(ScreenPtr screen, CursorPtr cursor);
Bool hvDisplayCursor(ScreenPtr screen, CursorPtr cursor);
Bool hvRecolorCursor(ScreenPtr screen, CursorPtr cursor, Bool displayed);
Bool hvSetCursorPosition(ScreenPtr screen, int x, int y, Bool generateEvent);
void hvCursorLimits(ScreenPtr screen, CursorPtr cursor, BoxPtr box, BoxPtr result);
void hvConstrainCursor(ScreenPtr screen, BoxPtr box);
