// The screen record: its template with the screen procedures, screen initialisation with the
// visuals, depths and colormaps the display allows, the colour-mode choice and the scratch
// pixmaps.
#include <climits>

#include "mi.h"
#include "xio.h"

// Decides how the display's colours are driven and builds the screen record from that choice.
// hvSETusingPaletteManagerFlag may clear hvPseudoVisualRank, which hvScreenInit reads to decide on
// one visual or two, so it has to run first. hvScreenInit then fills a template, copies it over
// the record while keeping what was allocated earlier, and creates visuals, colormaps and scratch
// pixmaps in that order. The flags set here also steer which colour table or palette the
// presentation spaces load.
int hvPseudoColorInUse;
// At most one of this flag and the next is set by one call of hvSETusingPaletteManagerFlag. With
// neither set, presentation spaces load the fixed table hvRealColors.
int hvUsingRealizableColorTables;
int hvUsingPaletteManager;

// The screen record points at these two arrays, so they must outlive hvScreenInit. Entry 0 is the
// root visual; entry 1 is used only when both a static and a dynamic visual are offered.
VisualRec hvVisuals[2];
DepthRec hvDepths[2];
// The static visual and its colormap, wherever it stands in hvVisuals. hvScreenInit sets these
// three whether static is the root visual, the second one or the only one.
CARD32 hvStaticVisualID;
XID hvStaticColormapID;
ColormapPtr hvStaticColormap;
// One row as wide as the display, at depth 1 and at the display's depth.
PixmapPtr hvScratchPixmap1, hvScratchPixmapN;
hvScreenPrivRec hvScreenPriv;
int hvStaticClass = 0;  // StaticGray until the pixmap start-up finds colours
int hvDynamicClass = 1; // GrayScale

namespace {

// The visual IDs listed for the display's depth. hvDepths[1] points here, so this cannot be a
// local of hvScreenInit.
CARD32 depthVids[2];
// Refilled from zero on each hvScreenInit, so nothing carries over from an earlier generation.
ScreenRec hvScreenTemplate;

constexpr uint16_t kInstallStaticCmapItem = 0x10B;

// Fills the procedure slots of a record that has just been zeroed, so a slot not listed here stays
// null. Region work goes to the mi layer apart from bitmap conversion and graphics exposures;
// windows, pixmaps, cursors and colormaps go mostly to the hv procedures.
void FillScreenProcs(ScreenRec &s) {
    s.ScreenCloseProc = hvScreenClose;
    s.QueryBestSizeProc = hvQueryBestSize;
    // Slots whose members their layers have not yet put here stay null; the callers test
    // a null slot before calling it.
    s.SaveScreenProc = HaloSaveScreen;
    s.GetImageProc = gfbGetImage;
    s.GetSpansProc = gfbGetSpans;
    s.PointerIgnoreBoxProc = NoOpProc;
    s.ValidateSourceProc = nullptr;
    s.CreateWindowProc = hvCreateWindow;
    s.DestroyWindowProc = hvDestroyWindow;
    s.PositionWindowProc = hvPositionWindow;
    s.ChangeWindowAttributesProc = hvChangeWindowAttributes;
    s.RealizeWindowProc = hvRealizeWindow;
    s.UnrealizeWindowProc = hvUnrealizeWindow;
    s.ValidateTreeProc = miRecomputeClipTree;
    s.AfterValidateTreeProc = nullptr;
    s.WindowExposuresProc = hvWindowExposures;
    s.PaintWindowBackgroundProc = hvPaintWindowBackground;
    s.PaintWindowBorderProc = hvPaintWindowBorder;
    s.CopyWindowProc = hvCopyWindow;
    s.ClearToBackgroundProc = miClearToBackground;
    s.ClipChangedProc = nullptr;
    s.CreatePixmapProc = hvCreatePixmap;
    s.DestroyPixmapProc = hvDestroyPixmap;
    // No backing store.
    s.BackingSaveAreasProc = NoOpProc;
    s.BackingRestoreAreasProc = NoOpProc;
    s.BackingExposeCopyProc = NoOpProc;
    s.BackingTranslateProc = NoOpProc;
    s.BackingClearProc = nullptr;
    s.BackingDrawGuaranteeProc = NoOpProc;
    s.RealizeFontProc = hvRealizeFont;
    s.UnrealizeFontProc = hvUnrealizeFont;
    s.ConstrainCursorProc = hvConstrainCursor;
    s.CursorLimitsProc = hvCursorLimits;
    s.DisplayCursorProc = hvDisplayCursor;
    s.RealizeCursorProc = hvRealizeCursor;
    s.UnrealizeCursorProc = hvUnrealizeCursor;
    s.RecolorCursorProc = hvRecolorCursor;
    s.SetCursorPositionProc = hvSetCursorPosition;
    s.CreateGCProc = hvCreateGC;
    s.CreateColormapProc = hvCreateColormap;
    s.DestroyColormapProc = hvDestroyColormap;
    s.InstallColormapProc = hvInstallColormap;
    s.UninstallColormapProc = hvUninstallColormap;
    s.ListInstalledColormapsProc = hvListInstalledColormaps;
    s.StoreColorsProc = hvStoreColors;
    s.ResolveColorProc = hvResolveColor;
    s.RegionCreateProc = miCreateRegion;
    s.RegionInitProc = miInitRegion;
    s.RegionCopyProc = miCopyRegion;
    s.RegionDestroyProc = miDestroyRegion;
    s.RegionUninitProc = miUninitRegion;
    s.RegionIntersectProc = miIntersectRegion;
    s.RegionUnionProc = miUnionRegion;
    s.RegionSubtractProc = miSubtractRegion;
    s.RegionInverseProc = miInvertRegion;
    s.RegionResetProc = miResetRegion;
    s.RegionTranslateProc = miOffsetRegion;
    s.RegionRectInProc = miRectInRegion;
    s.RegionPointInProc = miRegionContainsPoint;
    s.RegionNotEmptyProc = miRegionHasBoxes;
    s.RegionEmptyProc = miEmptyRegion;
    s.RegionExtentsProc = miRegionBounds;
    s.RegionAppendProc = miAppendRegion;
    s.RegionValidateProc = miValidateRegion;
    s.BitmapToRegionProc = hvBitmapToRegion;
    s.RectsToRegionProc = miRegionFromRects;
    s.SendGraphicsExposeProc = hvSendGraphicsExpose;
    s.BlockHandlerProc = nullptr;
    s.WakeupHandlerProc = nullptr;
}

// Millimetres from pels and pels per metre; a driver that reports no resolution is taken as
// 96 dpi.
uint16_t Millimetres(LONG pels, LONG perMetre) {
    if (perMetre <= 0) perMetre = 3780;
    // The product is taken in 64 bits so that it cannot overflow, and the division rounds down. At
    // 3780 pels per metre, 1024 pels give 1024000 / 3780, or 270 mm.
    return uint16_t(int64_t(pels) * 1000 / perMetre);
}

// Withdraws the pseudo colour visual and tells the user why. Clearing the rank is what makes
// hvScreenInit offer the static visual alone.
void WarnNoPseudo(const char *why, const char *boxLine) {
    hvPseudoVisualRank = 0;
    if (hvVisualRankCounter == 0) hvVisualRankCounter = hvStaticVisualRank;
    if (traceEnabled)
        ErrorF("hvSETusingPaletteManagerFlag: PseudoColor not available because %s\n", why);
    hvMessageBoxF(0, "TIV Pseudo Color",
                  "Pseudo color not available because\nthe HV display does not support\n%s.\n"
                  "Please configure the Initial Settings notebook\nColor page for TIV default "
                  "behavior.",
                  boxLine);
}

bool IsDynamic(int class_) {
    // X numbers its visual classes so that the changeable ones are odd: GrayScale 1, PseudoColor 3
    // and DirectColor 5, against StaticGray 0, StaticColor 2 and TrueColor 4.
    return class_ & 1;
}

} // namespace

// Settles whether pseudo colour can be had and by which means. It goes by the requested rank and
// what the display reports, and may change both the rank and pseudoReserves.
void hvSETusingPaletteManagerFlag() {
    if (hvForcePseudoFlag) {
        ErrorF("-forcepseudo flag taking effect: using Realizable ColorTables\n");
        // Set before the tests below, so the flag also gets past the check for realizable tables.
        // It does not ask for a pseudo visual by itself; that still takes a rank.
        realizableColorTblsAvail = 1;
    }
    if (hvPseudoVisualRank) {
        if (!realizableColorTblsAvail)
            WarnNoPseudo("HV RLCTs are not available", "Realizable Color Tables");
        if (hvDisplayInfo.colors <= 16)
            WarnNoPseudo("HV does not have more than 16 colors.", "more than 16 colors");
        // Tested again because either warning above may have cleared the rank.
        if (hvPseudoVisualRank) {
            // Keeps the reserve between 0 and the number of colours: with 256 colours, -1 becomes
            // 0 and 300 becomes 256.
            if (pseudoReserves < 0) pseudoReserves = 0;
            if (pseudoReserves > hvDisplayInfo.colors) pseudoReserves = hvDisplayInfo.colors;
        }
    }
    hvPseudoColorInUse = hvPseudoVisualRank != 0;
    // Realizable tables win when hvRlctFlag asks for them and they exist; the Palette Manager is
    // the second choice. If neither can be used, pseudo colour stays marked as in use with both
    // flags left alone.
    if (hvPseudoColorInUse && hvRlctFlag && realizableColorTblsAvail) {
        hvUsingRealizableColorTables = 1;
        ErrorF("Pseudo color capable via Realizeable Color Table Support\n");
    } else if (hvPseudoColorInUse && hvPaletteMgrAvail) {
        hvUsingPaletteManager = 1;
        ErrorF("Pseudo color capable via Palette Manager Support\n");
    }
}

// Sets up the screen for one server generation. Returns FALSE if the privates, a colormap or the
// scratch pixmaps cannot be had. The order matters: colormaps need the visuals and their IDs, and
// those depend on the colour mode.
Bool hvScreenInit(int index, ScreenPtr screen, int argc, char **argv) {
    if (traceEnabled)
        ErrorF("hvScreenInit ENTER: index=%d.,pScreen=%p,argc=%d,argv=%p\n", index,
               static_cast<void *>(screen), argc, static_cast<void *>(argv));
    const int bits = int(hvDisplayInfo.colorBitCount);
    const CARD32 depthMask = hvDisplayInfo.depthMask;

    // A pixmap record standing for the display itself. It has no bitmap of its own here, only the
    // size, depth and row length.
    PixmapRec &disp = hvScreenPriv.displayPixmap;
    disp = PixmapRec{};
    disp.drawable.type = DRAWABLE_PIXMAP;
    disp.drawable.depth = uint8_t(bits);
    // Anything deeper than one bit is held as a byte per pixel, so a 4-bit display has depth 4 but
    // 8 bits per pixel.
    disp.drawable.bppixel = uint8_t(bits == 1 ? 1 : 8);
    disp.drawable.width = uint16_t(hvDisplayInfo.width);
    disp.drawable.height = uint16_t(hvDisplayInfo.height);
    disp.refcnt = 1;
    disp.devKind = PixmapBytePad(hvDisplayInfo.width, bits);

    ScreenRec &t = hvScreenTemplate;
    t = ScreenRec{};
    t.width = uint16_t(hvDisplayInfo.width);
    t.height = uint16_t(hvDisplayInfo.height);
    t.mmWidth = Millimetres(hvDisplayInfo.width, hvDisplayInfo.hRes);
    t.mmHeight = Millimetres(hvDisplayInfo.height, hvDisplayInfo.vRes);
    t.numDepths = 2;
    t.rootDepth = uint8_t(bits);
    // The array is filled further down; the template needs just its address.
    t.allowedDepths = hvDepths;
    t.minInstalledCmaps = 1;
    t.maxInstalledCmaps = 1;
    t.backingStoreSupport = 0;
    t.saveUnderSupport = 1;
    // The mask cuts the pixel to the display's depth: with a mask of 0x0F white is 15, with 0xFF
    // it is 255.
    t.whitePixel = 0xFF & depthMask;
    t.blackPixel = 0 & depthMask;
    t.devPrivate = &hvScreenPriv;
    // The most there can be; corrected on the screen once the visuals are chosen.
    t.numVisuals = 2;
    t.visuals = hvVisuals;
    FillScreenProcs(t);

    // Everything but what AddScreen set up comes from the template.
    ScreenRec kept = *screen;
    *screen = t;
    screen->screenIndex = kept.screenIndex;
    screen->scratchGCsInUse = kept.scratchGCsInUse; // the GC layer's, from AddScreen
    screen->windowPrivateSizeCount = kept.windowPrivateSizeCount;
    screen->windowPrivateSizes = kept.windowPrivateSizes;
    screen->windowAllocSize = kept.windowAllocSize;
    screen->gcPrivateSizeCount = kept.gcPrivateSizeCount;
    screen->gcPrivateSizes = kept.gcPrivateSizes;
    screen->gcAllocSize = kept.gcAllocSize;
    screen->screenPrivates = kept.screenPrivates;
    if (traceEnabled)
        ErrorF("hvScreenInit:   rootDepth %d. wdt %d. hgt %d. totWinSz x%x totGCSz x%x\n",
               screen->rootDepth, screen->width, screen->height, screen->windowAllocSize,
               screen->gcAllocSize);

    // Comes after the private sizes are back in the record.
    if (!hvAllocatePrivates(screen, nullptr, nullptr)) {
        if (traceEnabled) ErrorF("hvScreenInit: ERROR RETURN -- hvAllocatePrivates() FAILED\n");
        return FALSE;
    }
    disp.drawable.screen = screen;

    // A colormap has one cell per pixel value: 16 at 4 bits, 256 at 8.
    const int16_t entries = int16_t(bits > 15 ? 0 : 1 << bits);
    // Depth 1 has no visual, so it serves pixmaps but not windows that show colour. The visual
    // count of the second depth is corrected once the choice is made.
    hvDepths[0] = DepthRec{1, 0, nullptr};
    hvDepths[1] = DepthRec{uint8_t(bits), 1, depthVids};
    // Both visuals are filled although one may go unused; numVisuals hides the second.
    for (VisualRec &v : hvVisuals) {
        v = VisualRec{};
        v.bitsPerRGBValue = 8;
        v.ColormapEntries = entries;
        v.nplanes = int16_t(bits);
    }
    if (hvDisplayInfo.colorOrGray == hvColorDisplay) {
        hvStaticClass = StaticColor, hvDynamicClass = PseudoColor;
        if (traceEnabled)
            ErrorF("hvScreenInit:   possible visuals: Static=StaticColor Dynamic=PseudoColor\n");
    } else {
        hvStaticClass = StaticGray, hvDynamicClass = GrayScale;
        if (traceEnabled)
            ErrorF("hvScreenInit:   possible visuals: Static=StaticGray Dynamic=GrayScale\n");
    }

    int nvis;
    // Without a pseudo rank the static visual is the only one, and so the root.
    if (!hvPseudoVisualRank) {
        nvis = 1;
        hvVisuals[0].class_ = int16_t(hvStaticClass);
        hvPseudoColorInUse = 0;
        ErrorF(hvStaticVisualRank ? "hvScreenInit:   -static(forced) only visual\n"
                                  : "hvScreenInit:   -static(default) only visual\n");
    } else {
        nvis = 2;
        hvPseudoColorInUse = 1;
        // The lower rank comes first, and 0 means static was not asked for. Static 1 with pseudo 2
        // puts static first; static 0 with pseudo 1, or static 2 with pseudo 1, puts pseudo first.
        bool staticFirst = hvStaticVisualRank && hvStaticVisualRank < hvPseudoVisualRank;
        hvVisuals[0].class_ = int16_t(staticFirst ? hvStaticClass : hvDynamicClass);
        hvVisuals[1].class_ = int16_t(staticFirst ? hvDynamicClass : hvStaticClass);
        if (!hvStaticVisualRank)
            ErrorF("hvScreenInit:   -pseudo(forced) -static(default) visuals\n");
        else if (staticFirst)
            ErrorF("hvScreenInit:   -static(forced) -pseudo(forced) visuals\n");
        else
            ErrorF("hvScreenInit:   -pseudo(forced) -static(forced) visuals\n");
    }
    screen->numVisuals = int16_t(nvis);
    hvDepths[1].numVids = int16_t(nvis);
    for (int i = 0; i < nvis; i++) {
        // An ID made for client 0 belongs to the server itself, so no client's exit frees it.
        hvVisuals[i].vid = FakeClientID(0);
        depthVids[i] = hvVisuals[i].vid;
        if (traceEnabled)
            ErrorF(i == 0 ? "hvScreenInit:   rootVisual: visualID x%lx\n"
                          : "hvScreenInit:    addtl vis: visualID x%lx\n",
                   static_cast<unsigned long>(hvVisuals[i].vid));
    }
    screen->rootVisual = hvVisuals[0].vid;

    // The static visual is second to a dynamic root, so it needs a colormap besides the default
    // one. In the opposite order no map is made for the dynamic visual, and clients create their
    // own.
    if (nvis == 2 && !IsDynamic(hvVisuals[1].class_)) {
        hvStaticVisualID = hvVisuals[1].vid;
        hvStaticColormapID = FakeClientID(0);
        // The 1 allocates all cells at once, as a static map's colours are fixed.
        if (CreateColormap(hvStaticColormapID, screen, &hvVisuals[1], &hvStaticColormap, 1, 0) !=
            Success) {
            ErrorF("hvScreenInit: ERROR RETURN -- could not create the static colormap\n");
            return FALSE;
        }
        if (traceEnabled)
            ErrorF("hvScreenInit:   created addtl colormap for Static visual: id x%lx ptr %p\n",
                   static_cast<unsigned long>(hvStaticColormapID),
                   static_cast<void *>(hvStaticColormap));
    }
    screen->defColormap = FakeClientID(0);
    ColormapPtr defaultMap = nullptr;
    bool rootDynamic = IsDynamic(hvVisuals[0].class_);
    // A dynamic default map starts with its cells free for clients, a static one with all of them
    // allocated.
    if (CreateColormap(screen->defColormap, screen, &hvVisuals[0], &defaultMap,
                       rootDynamic ? 0 : 1, 0) != Success) {
        ErrorF("hvScreenInit: ERROR RETURN -- could not create the default colormap\n");
        return FALSE;
    }
    if (traceEnabled)
        ErrorF("hvScreenInit:   Default Colormap: id x%lx ptr %p\n",
               static_cast<unsigned long>(screen->defColormap), static_cast<void *>(defaultMap));
    if (rootDynamic) {
        if (traceEnabled) ErrorF("hvScreenInit:   hvInstallColormap(Default Colormap)\n");
        // A dynamic map has to be put into effect on the display. The static one below is merely
        // recorded as installed.
        hvInstallColormap(defaultMap);
    } else {
        hvScreenPriv.hvInstalledColormap = defaultMap;
        // With a static root the default map serves as the static map too, so no second one is
        // created.
        hvStaticVisualID = hvVisuals[0].vid;
        hvStaticColormapID = screen->defColormap;
        hvStaticColormap = defaultMap;
    }
    if (traceEnabled) {
        ErrorF("hvScreenInit:   blackPixel x%lx whitePixel x%lx\n",
               static_cast<unsigned long>(screen->blackPixel),
               static_cast<unsigned long>(screen->whitePixel));
        ErrorF("hvScreenInit:   HV Static visual: visualID x%lx cmapID x%lx cmapPtr %p\n",
               static_cast<unsigned long>(hvStaticVisualID),
               static_cast<unsigned long>(hvStaticColormapID),
               static_cast<void *>(hvStaticColormap));
    }

    // Left until the screen record is complete, because the pixmaps are created through it.
    if (!hvCreateScratchPixmaps(screen)) {
        ErrorF("hvScreenInit: ERROR RETURN -- could not create the scratch pixmaps\n");
        return FALSE;
    }

    // The menu item is enabled only when pseudo colour is in use. MIA_DISABLED is the mask in the
    // first place and the new value in the second, so 0 there clears the attribute. TRUE has
    // submenus searched as well.
    if (hwndServerFrame) {
        HWND menu = WinWindowFromID(hwndServerFrame, FID_MENU);
        if (menu)
            WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(kInstallStaticCmapItem, TRUE),
                       MPFROM2SHORT(MIA_DISABLED, hvPseudoColorInUse ? 0 : MIA_DISABLED));
    }
    return TRUE;
}

// Drops the references to this generation's colormaps, so the next hvScreenInit does not start
// with a stale pointer. The scratch pixmaps are left alone.
Bool hvScreenClose(int index, ScreenPtr screen) {
    if (traceEnabled)
        ErrorF("hvScreenClose( index= %d, pScreen= 0x%lx )\n", index,
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(screen)));
    screen->defColormap = 0;
    hvScreenPriv.hvInstalledColormap = nullptr;
    return TRUE;
}

Bool hvCreateScratchPixmaps(ScreenPtr screen) {
    // The scratch pixmaps live from the first screen to the server's end; later
    // generations keep them.
    if (!hvScratchPixmap1) hvScratchPixmap1 = hvCreatePixmap(screen, hvDisplayInfo.width, 1, 1);
    if (!hvScratchPixmapN)
        hvScratchPixmapN =
            hvCreatePixmap(screen, hvDisplayInfo.width, 1, int(hvDisplayInfo.colorBitCount));
    // Kept pixmaps may still point at an earlier generation's screen record, so the pointer is
    // renewed on every call.
    if (hvScratchPixmap1) hvScratchPixmap1->drawable.screen = screen;
    if (hvScratchPixmapN) hvScratchPixmapN->drawable.screen = screen;
    return hvScratchPixmap1 && hvScratchPixmapN;
}

void hvDestroyScratchPixmaps() {
    if (hvScratchPixmap1) hvDestroyPixmap(hvScratchPixmap1);
    if (hvScratchPixmapN) hvDestroyPixmap(hvScratchPixmapN);
    // Cleared so that a second call does nothing and hvCreateScratchPixmaps can make them again.
    hvScratchPixmap1 = hvScratchPixmapN = nullptr;
}
