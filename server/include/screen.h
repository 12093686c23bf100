// One screen: geometry, depths and visuals, private areas and the screen procedures
// through which the device-independent layers reach the back end.
#pragma once

#include "drawable.h"
#include "gc.h"
#include "pixmap.h"
#include "region.h"
#include "window.h"

struct ColormapRec;
typedef ColormapRec *ColormapPtr;
struct ClientRec;
typedef ClientRec *ClientPtr;
struct ColorItemRec;

struct VisualRec {
    CARD32 vid;
    int16_t class_;
    int16_t bitsPerRGBValue;
    int16_t ColormapEntries;
    int16_t nplanes;
    CARD32 redMask;
    CARD32 greenMask;
    CARD32 blueMask;
    int32_t offsetRed;
    int32_t offsetGreen;
    int32_t offsetBlue;
};
typedef VisualRec *VisualPtr;

struct DepthRec {
    uint8_t depth;
    int16_t numVids;
    CARD32 *vids; // visual ids
};
typedef DepthRec *DepthPtr;

// Scratch GC slots: depth 1, then one per allowed depth.
constexpr int MAXSCRATCHGCS = 9;

struct ScreenRec {
    int screenIndex;
    CARD32 id;
    uint16_t width; // pixels
    uint16_t height;
    uint16_t mmWidth;
    uint16_t mmHeight;
    int16_t numDepths;
    uint8_t rootDepth;
    DepthPtr allowedDepths;
    CARD32 rootVisual;
    XID defColormap;
    int16_t minInstalledCmaps;
    int16_t maxInstalledCmaps;
    uint8_t backingStoreSupport;
    uint8_t saveUnderSupport;
    Pixel whitePixel;
    Pixel blackPixel;
    // In-use bits of scratchGCs. AddScreen sets all ones before the screen initialisation runs
    // (the back end's template copy keeps it); CreateScratchGCs clears it.
    CARD32 scratchGCsInUse;
    GCPtr scratchGCs[MAXSCRATCHGCS];
    PixmapPtr defaultStipple;
    pointer devPrivate;
    int16_t numVisuals;
    VisualPtr visuals;
    int windowPrivateSizeCount;
    unsigned *windowPrivateSizes;
    unsigned windowAllocSize;
    int gcPrivateSizeCount;
    unsigned *gcPrivateSizes;
    unsigned gcAllocSize;

    // The screen procedures, in slot order. The back end fills every slot from its template
    // at screen initialisation; a slot documented as "may be null" is tested before each call.

    // Generation end, last screen first: clear the back end's per-screen state. TRUE always.
    Bool (*ScreenCloseProc)(int index, ScreenPtr screen);
    // QueryBestSize request: class 0 cursor (the system pointer size), 1 tile, 2 stipple
    // (8 x 8); the sizes are rewritten in place.
    void (*QueryBestSizeProc)(int class_, uint16_t *width, uint16_t *height, ScreenPtr screen);
    // The screen saver's activation (0: blank), reset (1: restore) and forcing (2), from the
    // saver; TRUE on 0 when the device blanked itself (no saver window is made then).
    Bool (*SaveScreenProc)(ScreenPtr screen, int on);
    // GetImage in strips of whole rows: format 1 XYPixmap (one plane per call), 2 ZPixmap,
    // rows padded by pixmapPadding. Also the cursor code's reading of glyph pixmaps.
    void (*GetImageProc)(DrawablePtr drawable, int x, int y, int width, int height, int format,
                         CARD32 planeMask, char *dst);
    // Reads n spans (screen-absolute for windows) into dst, each padded to 32 bits; maxWidth
    // is unused. Drawing code's read-back (PushPixels, images).
    void (*GetSpansProc)(DrawablePtr drawable, int maxWidth, SpanPoint *points, int *widths, int n,
                         char *dst);
    void (*PointerIgnoreBoxProc)(); // empty
    // May be null (it is here): called, when set, before a window is read as a copy source.
    void (*ValidateSourceProc)(DrawablePtr drawable, int x, int y, int width, int height);
    // CreateWindow, after the record and its privates exist: FALSE makes the window layer
    // free the window again (DestroyWindowProc then sees a window never realized).
    Bool (*CreateWindowProc)(WindowPtr window);
    // DestroyWindow, before the record is freed; releases the window's HaloView side.
    Bool (*DestroyWindowProc)(WindowPtr window);
    // After a window moved or resized (x, y: its new inside corner); recomputes transforms.
    Bool (*PositionWindowProc)(WindowPtr window, int x, int y);
    // ChangeWindowAttributes, with the request's value mask, after the window layer stored
    // the values.
    Bool (*ChangeWindowAttributesProc)(WindowPtr window, Mask mask);
    // A window becomes viewable (Map, ancestors mapped) / stops being viewable; FALSE is
    // ignored by the window layer.
    Bool (*RealizeWindowProc)(WindowPtr window);
    Bool (*UnrealizeWindowProc)(WindowPtr window);
    // Recomputes the clip lists of the marked windows under parent (kind: VTMap, VTMove,
    // ...); the exposed regions land in each window's valdata.
    int (*ValidateTreeProc)(WindowPtr parent, WindowPtr child, int kind);
    // May be null (it is here): called after ValidateTreeProc when set.
    void (*AfterValidateTreeProc)(WindowPtr parent, WindowPtr child, int kind);
    // Exposures after validation: paints and sends Expose for region (window coordinates),
    // other is the border part or null.
    void (*WindowExposuresProc)(WindowPtr window, RegionPtr region, RegionPtr other);
    // Paints region (screen coordinates) with the window's background / border; what tells
    // background from border.
    void (*PaintWindowBackgroundProc)(WindowPtr window, RegionPtr region, int what);
    void (*PaintWindowBorderProc)(WindowPtr window, RegionPtr region, int what);
    // A moved window's contents from oldOrigin; oldRegion is the old visible area.
    void (*CopyWindowProc)(WindowPtr window, SpanPoint oldOrigin, RegionPtr oldRegion);
    // ClearArea: paints the rectangle (window coordinates; width/height 0 reach the edge)
    // with the background, with Expose events when asked.
    void (*ClearToBackgroundProc)(WindowPtr window, int x, int y, int width, int height,
                                  Bool generateExposures);
    // May be null (it is here): told when a window's clip list moved by dx, dy.
    void (*ClipChangedProc)(WindowPtr window, int dx, int dy);
    // A pixmap with reference count 1, or null when the bitmap or the records cannot be had
    // (CreatePixmap then answers BadAlloc). Depth 1 or the root depth.
    PixmapPtr (*CreatePixmapProc)(ScreenPtr screen, int width, int height, int depth);
    // Drops one reference, destroying the pixmap at the last; the values 0, 1 and 3 (the
    // window layer's markers) are ignored. TRUE always.
    Bool (*DestroyPixmapProc)(PixmapPtr pixmap);
    // Backing store: never offered here, so these six are empty or null and never called.
    void (*BackingSaveAreasProc)();
    void (*BackingRestoreAreasProc)();
    void (*BackingExposeCopyProc)();
    void (*BackingTranslateProc)();
    RegionPtr (*BackingClearProc)(WindowPtr window, int x, int y, int width, int height,
                                  Bool generateExposures);
    void (*BackingDrawGuaranteeProc)();
    // A font opened (its back-end private slot set to none) / closed for the last time (the
    // private freed). TRUE always.
    Bool (*RealizeFontProc)(ScreenPtr screen, FontPtr font);
    Bool (*UnrealizeFontProc)(ScreenPtr screen, FontPtr font);
    // The sprite: confine the pointer to box; the box a cursor's hot spot may reach.
    void (*ConstrainCursorProc)(ScreenPtr screen, BoxPtr box);
    void (*CursorLimitsProc)(ScreenPtr screen, CursorPtr cursor, BoxPtr hotBox, BoxPtr result);
    // Shows the cursor; the result is not used.
    Bool (*DisplayCursorProc)(ScreenPtr screen, CursorPtr cursor);
    // Builds the cursor's pointer for this screen. FALSE: the cursor layer unrealizes it on
    // the screens already done, frees it and answers BadAlloc.
    Bool (*RealizeCursorProc)(ScreenPtr screen, CursorPtr cursor);
    // The cursor's last reference went; the result is not used.
    Bool (*UnrealizeCursorProc)(ScreenPtr screen, CursorPtr cursor);
    // RecolorCursor; displayed tells whether it is the cursor shown now. Result not used.
    Bool (*RecolorCursorProc)(ScreenPtr screen, CursorPtr cursor, Bool displayed);
    // WarpPointer and the sprite's start; generateEvent asks for a motion event.
    Bool (*SetCursorPositionProc)(ScreenPtr screen, int x, int y, Bool generateEvent);
    // CreateGC, after the GC layer's defaults and before the client's values: installs the
    // function and operation tables and clears the GC private. FALSE: the GC is freed (its
    // null tables are skipped) and the request answers BadAlloc.
    Bool (*CreateGCProc)(GCPtr gc);
    // CreateColormap, after the cells exist: FALSE frees the colormap and answers BadAlloc.
    Bool (*CreateColormapProc)(ColormapPtr colormap);
    // FreeColormap, before the record goes.
    void (*DestroyColormapProc)(ColormapPtr colormap);
    // InstallColormap / UninstallColormap requests and focus changes.
    int (*InstallColormapProc)(ColormapPtr colormap);
    void (*UninstallColormapProc)(ColormapPtr colormap);
    // The ids of the installed colormaps into ids; returns their number (at most the
    // screen's maxInstalledCmaps).
    int (*ListInstalledColormapsProc)(ScreenPtr screen, XID *ids);
    // StoreColors/StoreNamedColor after the cells changed: n items.
    void (*StoreColorsProc)(ColormapPtr colormap, int n, ColorItemRec *items);
    // Rounds a colour to what the visual can show, in place.
    void (*ResolveColorProc)(uint16_t *red, uint16_t *green, uint16_t *blue, VisualPtr visual);
    // Band regions: the only way to regions for every layer (besides miGrowRegionRects and
    // miPrintRegion). Allocation failures inside them are fatal; none may be null.
    RegionPtr (*RegionCreateProc)(BoxPtr box, int size);
    void (*RegionInitProc)(RegionPtr region, BoxPtr box, int size);
    Bool (*RegionCopyProc)(RegionPtr dst, RegionPtr src);
    void (*RegionDestroyProc)(RegionPtr region);
    void (*RegionUninitProc)(RegionPtr region);
    Bool (*RegionIntersectProc)(RegionPtr result, RegionPtr reg1, RegionPtr reg2);
    Bool (*RegionUnionProc)(RegionPtr result, RegionPtr reg1, RegionPtr reg2);
    Bool (*RegionSubtractProc)(RegionPtr result, RegionPtr minuend, RegionPtr subtrahend);
    Bool (*RegionInverseProc)(RegionPtr result, RegionPtr region, BoxPtr box);
    void (*RegionResetProc)(RegionPtr region, BoxPtr box);
    void (*RegionTranslateProc)(RegionPtr region, int dx, int dy);
    // 0 outside, 1 inside, 2 partly inside.
    int (*RegionRectInProc)(RegionPtr region, BoxPtr box);
    Bool (*RegionPointInProc)(RegionPtr region, int x, int y, BoxPtr box);
    Bool (*RegionNotEmptyProc)(RegionPtr region);
    void (*RegionEmptyProc)(RegionPtr region);
    BoxPtr (*RegionExtentsProc)(RegionPtr region);
    Bool (*RegionAppendProc)(RegionPtr dst, RegionPtr src);
    Bool (*RegionValidateProc)(RegionPtr region, Bool *overlap);
    // A new region of a depth-1 pixmap's set bits (clip masks, SHAPE), or null when it cannot
    // be made.
    RegionPtr (*BitmapToRegionProc)(PixmapPtr bitmap);
    RegionPtr (*RectsToRegionProc)(int n, RectangleRec *rects, int ordering);
    // GraphicsExpose for each box of region, or one NoExpose when it is null or empty.
    void (*SendGraphicsExposeProc)(ClientPtr client, RegionPtr region, XID drawable, int major,
                                   int minor);
    // Run before and after every wait for input with blockData / wakeupData. May be null
    // (they are here: the screen has no work around the wait).
    void (*BlockHandlerProc)(int screenIndex, pointer blockData, pointer timeout, pointer readMask);
    void (*WakeupHandlerProc)(int screenIndex, pointer wakeupData, int result, pointer readMask);

    pointer blockData;
    pointer wakeupData;
    pointer *screenPrivates;
};

// ---------------------------------------------------------------------------------------------
// The screen table, owned by the server frame; the back end fills its image fields and pixmap
// formats while it creates the screens.

constexpr int MAXSCREENS = 2;
constexpr int MAXFORMATS = 8;

struct PixmapFormatRec {
    uint8_t depth;
    uint8_t bitsPerPixel;
    uint8_t scanlinePad;
};

struct ScreenInfoRec {
    int imageByteOrder;
    int bitmapScanlineUnit;
    int bitmapScanlinePad;
    int bitmapBitOrder;
    int numPixmapFormats;
    PixmapFormatRec formats[MAXFORMATS];
    int arraySize; // capacity of screens
    int screenCount;
    ScreenPtr screens[MAXSCREENS];
};
extern ScreenInfoRec screenInfo;

// Scanline padding of one depth: a row of w pixels takes
// ((w + padRoundUp) >> padPixelsLog2) << padBytesLog2 bytes.
struct PaddingInfo {
    int padRoundUp;    // pixels per pad unit - 1
    int padPixelsLog2; // log2 of the pixels in one pad unit
    int padBytesLog2;  // log2 of the bytes in one pad unit
};
// Indexed by depth, 1 to 32 (row 0 unused).
extern PaddingInfo pixmapPadding[33];
inline int PixmapBytePad(int width, int depth) {
    const PaddingInfo &p = pixmapPadding[depth];
    return ((width + p.padRoundUp) >> p.padPixelsLog2) << p.padBytesLog2;
}

// 1 in the first server generation, one more in each later one.
extern int generationNumber;

typedef Bool (*ScreenInitProcPtr)(int index, ScreenPtr screen, int argc, char **argv);
// The new screen's index, or -1 when the table is full, memory runs out or the procedure fails.
int AddScreen(ScreenInitProcPtr init, int argc, char **argv);
void DisposeScreen(ScreenPtr screen);
void ResetScreenPrivateCount();
int NewScreenPrivateIndex();
// Window (GC) private `index` on this screen needs at least `bytes` bytes; false when memory
// runs out, the screen left as it was.
Bool SetWindowPrivateSize(ScreenPtr screen, int index, unsigned bytes);
Bool SetGCPrivateSize(ScreenPtr screen, int index, unsigned bytes);
// Called by the back end's screen initialisation: the window and GC private indices of this
// generation (either out argument may be null), with the back end's private sizes declared.
Bool hvAllocatePrivates(ScreenPtr screen, int *windowIndex, int *gcIndex);
// The indices hvAllocatePrivates took in this generation (-1 before).
extern int hvWindowPrivateIndex;
extern int hvGCPrivateIndex;
