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

    // The screen procedures, in slot order.
    Bool (*ScreenCloseProc)(int index, ScreenPtr screen);
    void (*QueryBestSizeProc)(int class_, uint16_t *width, uint16_t *height, ScreenPtr screen);
    Bool (*SaveScreenProc)(ScreenPtr screen, int on);
    void (*GetImageProc)(DrawablePtr drawable, int x, int y, int width, int height, int format,
                         CARD32 planeMask, char *dst);
    void (*GetSpansProc)(DrawablePtr drawable, int maxWidth, SpanPoint *points, int *widths, int n,
                         char *dst);
    void (*PointerIgnoreBoxProc)();
    void (*ValidateSourceProc)(DrawablePtr drawable, int x, int y, int width, int height);
    Bool (*CreateWindowProc)(WindowPtr window);
    Bool (*DestroyWindowProc)(WindowPtr window);
    Bool (*PositionWindowProc)(WindowPtr window, int x, int y);
    Bool (*ChangeWindowAttributesProc)(WindowPtr window, Mask mask);
    Bool (*RealizeWindowProc)(WindowPtr window);
    Bool (*UnrealizeWindowProc)(WindowPtr window);
    int (*ValidateTreeProc)(WindowPtr parent, WindowPtr child, int kind);
    void (*AfterValidateTreeProc)(WindowPtr parent, WindowPtr child, int kind);
    void (*WindowExposuresProc)(WindowPtr window, RegionPtr region, RegionPtr other);
    void (*PaintWindowBackgroundProc)(WindowPtr window, RegionPtr region, int what);
    void (*PaintWindowBorderProc)(WindowPtr window, RegionPtr region, int what);
    void (*CopyWindowProc)(WindowPtr window, SpanPoint oldOrigin, RegionPtr oldRegion);
    void (*ClearToBackgroundProc)(WindowPtr window, int x, int y, int width, int height,
                                  Bool generateExposures);
    void (*ClipChangedProc)(WindowPtr window, int dx, int dy);
    PixmapPtr (*CreatePixmapProc)(ScreenPtr screen, int width, int height, int depth);
    Bool (*DestroyPixmapProc)(PixmapPtr pixmap);
    void (*BackingSaveAreasProc)();
    void (*BackingRestoreAreasProc)();
    void (*BackingExposeCopyProc)();
    void (*BackingTranslateProc)();
    RegionPtr (*BackingClearProc)(WindowPtr window, int x, int y, int width, int height,
                                  Bool generateExposures);
    void (*BackingDrawGuaranteeProc)();
    Bool (*RealizeFontProc)(ScreenPtr screen, FontPtr font);
    Bool (*UnrealizeFontProc)(ScreenPtr screen, FontPtr font);
    void (*ConstrainCursorProc)(ScreenPtr screen, BoxPtr box);
    void (*CursorLimitsProc)(ScreenPtr screen, CursorPtr cursor, BoxPtr hotBox, BoxPtr result);
    Bool (*DisplayCursorProc)(ScreenPtr screen, CursorPtr cursor);
    Bool (*RealizeCursorProc)(ScreenPtr screen, CursorPtr cursor);
    Bool (*UnrealizeCursorProc)(ScreenPtr screen, CursorPtr cursor);
    Bool (*RecolorCursorProc)(ScreenPtr screen, CursorPtr cursor, Bool displayed);
    Bool (*SetCursorPositionProc)(ScreenPtr screen, int x, int y, Bool generateEvent);
    Bool (*CreateGCProc)(GCPtr gc);
    Bool (*CreateColormapProc)(ColormapPtr colormap);
    void (*DestroyColormapProc)(ColormapPtr colormap);
    int (*InstallColormapProc)(ColormapPtr colormap);
    void (*UninstallColormapProc)(ColormapPtr colormap);
    int (*ListInstalledColormapsProc)(ScreenPtr screen, XID *ids);
    void (*StoreColorsProc)(ColormapPtr colormap, int n, ColorItemRec *items);
    void (*ResolveColorProc)(uint16_t *red, uint16_t *green, uint16_t *blue, VisualPtr visual);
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
    int (*RegionRectInProc)(RegionPtr region, BoxPtr box);
    Bool (*RegionPointInProc)(RegionPtr region, int x, int y, BoxPtr box);
    Bool (*RegionNotEmptyProc)(RegionPtr region);
    void (*RegionEmptyProc)(RegionPtr region);
    BoxPtr (*RegionExtentsProc)(RegionPtr region);
    Bool (*RegionAppendProc)(RegionPtr dst, RegionPtr src);
    Bool (*RegionValidateProc)(RegionPtr region, Bool *overlap);
    RegionPtr (*BitmapToRegionProc)(PixmapPtr bitmap);
    RegionPtr (*RectsToRegionProc)(int n, RectangleRec *rects, int ordering);
    void (*SendGraphicsExposeProc)(ClientPtr client, RegionPtr region, XID drawable, int major,
                                   int minor);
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
