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
    CARD32 scratchGCsInUse; // in-use bits of scratchGCs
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
