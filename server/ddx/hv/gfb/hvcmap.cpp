// Colormaps on the display. In static mode a colormap only holds the display's own colours. In
// colour-table mode the installed colormap becomes a realizable logical colour table of the
// desktop space (and, with realizable colour tables, of every space, which follow a clock). In
// palette-manager mode every colormap has a palette block and all share one palette, which an
// install rewrites.
#include <cstring>

#include "halo/hvgre.h"
#include "xio.h"
// After xio.h: the platform's resource-type macros would spoil the server's names.
#include "hvframe.h"

ULONG hvPaletteBlitOptions;
// Entries are 0x00RRGGBB in pixel order. The desktop space, the two work spaces and, through
// ValidatePSlct, each drawable's space load from this one array, so a change here shows only after
// those tables are created again.
LONG hvInstalledColorTable[256];
// Goes up by one with each change of the colour table. A space keeps the value it was last loaded
// at, and ValidatePSlct reloads it when the two differ.
int32_t hvColorTableClock = 256;
// Nonzero while a colormap's colours are on the display. It lets hvRealizeNewColormap(null) return
// at once when there is nothing to undo.
int hvColormapRealized;
// The one palette shared in palette-manager mode. The first colormap creates it and each later one
// copies the handle, so destroying a colormap must leave it alone.
HPAL hvColormapPalette;

namespace {

// The palette block of a colormap (palette-manager mode).
struct hvPaletteBlock {
    // Taken from hvColorCount. It bounds the pixels a store may touch and is the number of entries
    // an install animates.
    ULONG count;
    // Must stay directly before colors: hvColormapHeaderOf hands out this address as a
    // BITMAPINFO2, whose colour table follows its header without a gap.
    BITMAPINFOHEADER2 header;
    ULONG colors[256];  // 0x00RRGGBB
    ULONG entries[256]; // the same with the palette-entry flags in the top byte
};

// Hangs from the colormap's devicePrivate. hwnd and hps stay 0 until hvInstallWindowColormap fills
// them, and the code that realises the palette tests hps for that reason.
struct hvColormapPriv {
    HPAL hpal;
    HWND hwnd; // the client window the palette was last installed in
    ULONG reserved;
    HPS hps; // that window's space
    // Owned by this record and allocated with DosAllocMem, so it goes back through DosFreeMem,
    // while the record itself belongs to xalloc and xrelease.
    hvPaletteBlock *block;
};

// All four are made by InitTIVpaletteHandle. Pixmap and memory spaces select identityPalette,
// explicitWindowPalette is rewritten after an install, and tivPaletteHandle holds the display's
// default colours.
HPAL identityPalette, explicitWindowPalette, tivPaletteHandle, bitmapColormatchPalette;

// The desktop space's own colours, kept while the server changes them.
HPAL savedScreenPalette;
// Holds either the number of entries in savedTable or the marker QLCT_RGB for a space that was in
// RGB mode. Zero means that no table was saved.
LONG savedTableCount;
LONG savedTable[256];

// An entry with this flag may be changed by GpiAnimatePalette; entries without it are passed over
// by that call.
constexpr ULONG kAnimatable = ULONG(PC_RESERVED) << 24;
// With this flag the low part of an entry is a slot number in the physical palette and not a
// colour.
constexpr ULONG kExplicit = ULONG(PC_EXPLICIT) << 24;
// A use count that marks a cell as kept for the server. hvCreateColormap sets it, and
// RealizeColormap gives cells at or above it the server's own colour.
constexpr int16_t kReservedCell = 0x4000;

// Null outside palette-manager mode even if devicePrivate is set, so callers can take a null
// result as "no palette work to do".
hvColormapPriv *PrivOf(ColormapPtr map) {
    return hvUsingPaletteManager ? static_cast<hvColormapPriv *>(map->devicePrivate) : nullptr;
}

ColormapPtr Installed() {
    return hvScreenPriv.hvInstalledColormap;
}

// Clamps to 0..256 because the tables filled from it have 256 places: a visual with 4096 entries
// gives 256, a negative count gives 0.
int Entries(ColormapPtr map) {
    int n = map->visual->ColormapEntries;
    return n < 0 ? 0 : n > 256 ? 256 : n;
}

// Wraps around when the display has fewer colours than asked for: with hvColorCount 16, index 20
// gives colour 4. A count of zero gives black and avoids a division by zero. The top byte is
// masked off so that flags can be put there.
ULONG ServerColor(int i) {
    return hvColorCount ? ULONG(hvRealColors[i % hvColorCount]) & 0xFFFFFF : 0;
}

// Keeps the high byte of each 16-bit component: red 0xFFFF, green 0x8000 and blue 0x1234 become
// 0xFF8012.
ULONG XToRGB(CARD16 red, CARD16 green, CARD16 blue) {
    return ULONG(red >> 8) << 16 | ULONG(green >> 8) << 8 | ULONG(blue >> 8);
}

ULONG CellRGB(const ColorEntryRec &cell) {
    // A shared cell holds pointers to its three components, while a private one holds the values
    // themselves, so isShared must be tested before co is read.
    if (cell.isShared)
        return XToRGB(cell.co.shared.red->value, cell.co.shared.green->value,
                      cell.co.shared.blue->value);
    return XToRGB(cell.co.color.red, cell.co.color.green, cell.co.color.blue);
}

// The display's colour of a cell, cut to what the display resolves (6, 6 and 4 bits).
RGBColor DefaultCellColor(int i) {
    // For 0x123456 the result is red 0x1000, green 0x3400 and blue 0x5000. hvResolveColor applies
    // the same masks, so default cells and client colours are rounded alike.
    ULONG c = ServerColor(i);
    return RGBColor{CARD16(((c >> 16) & 0xFC) << 8), CARD16(((c >> 8) & 0xFC) << 8),
                    CARD16((c & 0xF0) << 8)};
}

// The low bits of each entry carry the pixel number, so that no two entries are equal and the
// display keeps every pixel apart.
LONG RealizableEntry(int pixel, ULONG rgb) {
    // Pixel bits 7-6 go to the low two bits of red, bits 5-4 to those of green and bits 3-0 to the
    // low four of blue, just the places the mask clears. White at pixel 0xB7 becomes 0xFEFFF7.
    ULONG p = ULONG(pixel);
    return LONG((rgb & 0xFCFCF0) | ((p & 0xC0) << 10) | ((p & 0x30) << 4) | (p & 0x0F));
}

void SetXferColor(int pixel, LONG rgb) {
    // Without a transfer header there is nothing to keep in step, and a pixel outside 0..255 would
    // write past its colours.
    if (!gfbXferInfo8 || pixel < 0 || pixel > 255) return;
    RGB2 &e = hvBitmapColors(gfbXferInfo8)[pixel];
    e.bBlue = BYTE(rgb);
    e.bGreen = BYTE(rgb >> 8);
    e.bRed = BYTE(rgb >> 16);
    e.fcOptions = 0;
}

// Realises the desktop space's table. A display that cannot (the tables forced on) keeps its
// colours: a client's store must not raise a failure box there.
void RealizeScreenTable(const char *routine, const char *function) {
    if (!hvDisplayRealizesTables()) return;
    if (!GpiRealizeColorTable(hpsScreen)) hvReportRoutineError(routine, function);
}

// Loads entries [start, start + count) of hvInstalledColorTable into the colour work and
// transfer spaces.
void LoadWorkSpaces(const char *routine, ULONG options, LONG start, LONG count, const char *fn1,
                    const char *fn2) {
    // start is an offset into both the array and the space's table, so pixel n stays at index n in
    // a partial load. A space that does not exist is skipped, and a failure in the first does not
    // stop the second.
    if (gfbColorScratchPS && !GpiCreateLogColorTable(gfbColorScratchPS, options, LCOLF_CONSECRGB,
                                                     start, count, hvInstalledColorTable + start))
        hvReportRoutineError(routine, fn1);
    if (gfbColorXferPS && !GpiCreateLogColorTable(gfbColorXferPS, options, LCOLF_CONSECRGB, start,
                                                  count, hvInstalledColorTable + start))
        hvReportRoutineError(routine, fn2);
}

void RealizeLog(const char *where, HWND hwnd, LONG remapped, ULONG changed) {
    if (traceEnabled)
        ErrorF("---> %s::WinRealizePalette hwnd %p remapped %d changed %d\n", where,
               reinterpret_cast<void *>(uintptr_t(hwnd)), int(remapped), int(changed));
}

Bool CreateColormapDevPriv(ColormapPtr map) {
    // A second block would orphan the one already attached, so an existing record makes the call
    // fail.
    if (map->devicePrivate) return FALSE;
    PVOID mem = nullptr;
    if (DosAllocMem(&mem, sizeof(hvPaletteBlock), PAG_COMMIT | PAG_READ | PAG_WRITE) || !mem)
        return FALSE;
    auto *block = static_cast<hvPaletteBlock *>(mem);
    // Entries past hvColorCount stay black and without flags.
    std::memset(block, 0, sizeof *block);
    auto *priv = static_cast<hvColormapPriv *>(xalloc(sizeof(hvColormapPriv)));
    // The block is already allocated here and has no owner yet, so it must be freed before giving
    // up.
    if (!priv) {
        DosFreeMem(mem);
        return FALSE;
    }
    block->count = ULONG(hvColorCount);
    block->header.cbFix = sizeof(BITMAPINFOHEADER2);
    block->header.cPlanes = 1;
    block->header.cBitCount = 8;
    block->header.cxResolution = block->header.cyResolution = 7200;
    const int entries = Entries(map);
    // Half of the reserved colours lie at each end of the palette and stay fixed. With 256 colours
    // and pseudoReserves 20, entries 10 to 245 get the animate flag and 0-9 and 246-255 do not.
    const int half = pseudoReserves / 2;
    for (int i = 0; i < hvColorCount && i < 256; i++) {
        // The visual may have fewer entries than the display has colours; the rest are filled with
        // the display's own.
        ULONG rgb = i < entries ? CellRGB(map->redCells[i]) : ServerColor(i);
        block->colors[i] = rgb;
        block->entries[i] = rgb;
        if (i >= half && i <= hvColorCount - half - 1) block->entries[i] |= kAnimatable;
    }
    // Created once, from the entries of whichever colormap comes first. After a failure the handle
    // stays 0, so the next colormap tries again.
    if (!hvColormapPalette) {
        ULONG options = LCOL_PURECOLOR | (hvZapDeskFlag ? LCOL_OVERRIDE_DEFAULT_COLORS : 0);
        hvColormapPalette = GpiCreatePalette(hvAnchorBlock, options, LCOLF_CONSECRGB,
                                             ULONG(hvColorCount), block->entries);
        if (!hvColormapPalette) hvReportRoutineError("hvCreateColormapDevPriv", "GpiCreatePalette");
    }
    *priv = hvColormapPriv{hvColormapPalette, 0, 0, 0, block};
    map->devicePrivate = priv;
    if (traceEnabled)
        ErrorF("hvCreateColormapDevPriv.GpiCreatePalette: pmap %p priv %p ext %p hpal %p\n",
               static_cast<void *>(map), static_cast<void *>(priv), static_cast<void *>(block),
               reinterpret_cast<void *>(uintptr_t(priv->hpal)));
    return TRUE;
}

// The block is updated whether or not the colormap is installed. The shared palette is touched
// only for the installed one, since it shows that colormap's colours.
void UpdateColormapPalette(ColormapPtr map, Pixel pixel, ULONG rgb, bool installed) {
    hvColormapPriv *priv = PrivOf(map);
    if (!priv || pixel >= priv->block->count || pixel > 255) return;
    // Reading the last error also clears it, so a failure reported below belongs to this update
    // and not to an earlier call.
    WinGetLastError(hvAnchorBlock);
    hvPaletteBlock &b = *priv->block;
    b.colors[pixel] = rgb;
    // Keeps the flag byte and replaces the colour: 0x01102030 with the new colour 0xFF8000 becomes
    // 0x01FF8000. Losing the flag would make the entry immune to later animation.
    b.entries[pixel] = (b.entries[pixel] & 0xFF000000) | rgb;
    // The new colour waits in the block until an install animates the whole of it.
    if (!installed) return;
    // A fixed entry is passed over by GpiAnimatePalette, so it has to be set in the palette
    // directly.
    if (!(b.entries[pixel] & kAnimatable)) {
        if (traceEnabled)
            ErrorF("hvUpdateColormapPalette.GpiSetPaletteEntries: pmap %p pix %p rgb %p\n",
                   static_cast<void *>(map), reinterpret_cast<void *>(uintptr_t(pixel)),
                   reinterpret_cast<void *>(uintptr_t(rgb)));
        if (!GpiSetPaletteEntries(priv->hpal, LCOLF_CONSECRGB, ULONG(pixel), 1, &b.entries[pixel]))
            hvReportRoutineError("hvUpdateColormapPalette", "GpiSetPaletteEntries");
        return;
    }
    // A colormap not yet installed in a window (the default one, from start-up) has no space
    // to realise the palette in; animating the shared palette still shows the colour.
    if (priv->hps) {
        ULONG changed = 0;
        LONG remapped = WinRealizePalette(priv->hwnd, priv->hps, &changed);
        if (remapped == LONG(PAL_ERROR))
            hvReportRoutineError("hvUpdateColormapPalette", "WinRealizePalette");
        RealizeLog("hvUpdateColormapPalette", priv->hwnd, remapped, changed);
    }
    LONG n = GpiAnimatePalette(priv->hpal, LCOLF_CONSECRGB, ULONG(pixel), 1, &b.entries[pixel]);
    if (n == LONG(PAL_ERROR)) hvReportRoutineError("hvUpdateColormapPalette", "GpiAnimatePalette");
    if (traceEnabled)
        ErrorF("---> hvUpdateColormapPalette::GpiAnimatePalette remapped %d\n", int(n));
}

// The display's default colours back (colormap none).
void RealizeDefaultColors() {
    const char *r = "hvRealizeNewColormap";
    if (hvUsingPaletteManager) {
        // This space is borrowed: from here on errors are reported but do not return, so that the
        // palette is deselected and the space released in each case.
        HPS hps = WinGetPS(hwndServer);
        if (!hps) {
            hvReportRoutineError(r, "WinGetPS");
            return;
        }
        if (GpiSelectPalette(hps, tivPaletteHandle) == PAL_ERROR)
            hvReportRoutineError(r, "GpiSelectPalette");
        ULONG changed = 0;
        // Realises what is selected at this moment, so it must come between selecting
        // tivPaletteHandle and putting the default palette back.
        if (WinRealizePalette(hwndServer, hps, &changed) == LONG(PAL_ERROR))
            hvReportRoutineError(r, "WinRealizePalette");
        if (GpiSelectPalette(hps, 0) == PAL_ERROR) hvReportRoutineError(r, "GpiSelectPalette");
        WinReleasePS(hps);
        return;
    }
    // The default colours are loaded as a realizable table, realised and then unrealised. Only
    // then does the desktop space get the same colours as an ordinary table.
    if (!GpiCreateLogColorTable(hpsScreen, LCOL_REALIZABLE | LCOL_PURECOLOR, LCOLF_CONSECRGB, 0,
                                hvColorCount, hvRealColors))
        hvReportRoutineError(r, "GpiCreateLogColorTable.1a");
    RealizeScreenTable(r, "GpiRealizeColorTable.1");
    if (!GpiUnrealizeColorTable(hpsScreen)) hvReportRoutineError(r, "GpiUnealizeColorTable.1");
    if (!GpiCreateLogColorTable(hpsScreen, LCOL_PURECOLOR, LCOLF_CONSECRGB, 0, hvColorCount,
                                hvRealColors))
        hvReportRoutineError(r, "GpiCreateLogColorTable.1b");
    hvColorTableClock++;
    // The array and the transfer header must hold the default colours before LoadWorkSpaces reads
    // the array, or the work spaces would get the old colormap again.
    for (int i = 0; i < hvColorCount && i < 256; i++) {
        hvInstalledColorTable[i] = LONG(ServerColor(i));
        SetXferColor(i, hvInstalledColorTable[i]);
    }
    LoadWorkSpaces(r, LCOL_PURECOLOR, 0, hvColorCount, "GpiCreateLogColorTable.1c",
                   "GpiCreateLogColorTable.1d");
    // Windows all over the desktop were drawn under the colormap's table, so everything, child
    // windows included, is asked to repaint.
    WinInvalidateRect(HWND_DESKTOP, nullptr, TRUE);
}

// On success sets hvColormapRealized. The early returns leave it at the 0 that
// hvRealizeNewColormap stored beforehand.
void RealizeColormap(ColormapPtr map) {
    const char *r = "hvRealizeNewColormap";
    if (hvUsingPaletteManager) {
        hvColormapPriv *priv = PrivOf(map);
        if (!priv) return;
        // Until the colormap was installed in a window there is no space to realise it in;
        // animating the shared palette still shows its colours.
        if (priv->hps) {
            ULONG changed = 0;
            LONG remapped = WinRealizePalette(priv->hwnd, priv->hps, &changed);
            if (remapped == LONG(PAL_ERROR)) hvReportRoutineError(r, "WinRealizePalette");
            RealizeLog("hvRealizeNewColormap", priv->hwnd, remapped, changed);
        }
        // Replaces all animatable entries of the shared palette with this colormap's in one call,
        // which is what makes the installed colormap the visible one.
        LONG n = GpiAnimatePalette(priv->hpal, LCOLF_CONSECRGB, 0, priv->block->count,
                                   priv->block->entries);
        if (n == LONG(PAL_ERROR)) hvReportRoutineError(r, "GpiAnimatePalette");
        if (traceEnabled)
            ErrorF("---> hvRealizeNewColormap::GpiAnimatePalette remapped %d\n", int(n));
        hvColormapRealized = 1;
        return;
    }
    const int cls = map->visualClass;
    if (cls == TrueColor || cls == DirectColor) {
        ErrorF("hvRealizeNewColormap: Can't handle DirectColor visuals\n");
        return;
    }
    const int entries = Entries(map);
    for (int i = 0; i < entries; i++) {
        const ColorEntryRec &cell = map->redCells[i];
        // Odd visual classes are the writable ones. Read-only classes and reserved cells get the
        // display's exact colour; other cells get an entry tagged with their pixel number.
        if (!(cls & 1) || cell.useCount >= kReservedCell)
            hvInstalledColorTable[i] = LONG(ServerColor(i));
        else
            hvInstalledColorTable[i] = RealizableEntry(i, CellRGB(cell));
    }
    if (!GpiCreateLogColorTable(hpsScreen, LCOL_REALIZABLE | LCOL_PURECOLOR, LCOLF_CONSECRGB, 0,
                                entries, hvInstalledColorTable))
        hvReportRoutineError(r, "GpiCreateLogColorTable.2");
    // Realising works on the table the space now holds, so it has to follow the creation above.
    RealizeScreenTable(r, "GpiRealizeColorTable.2");
    // Drawables' spaces are not touched here; each reloads the array at its next ValidatePSlct.
    hvColorTableClock++;
    LoadWorkSpaces(r, LCOL_PURECOLOR, 0, hvColorCount, "GpiCreateLogColorTable.2a",
                   "GpiCreateLogColorTable.2b");
    // The colours in the transfer bitmap header must equal those in the transfer space, or a blit
    // between them would match pels to other pixel numbers.
    for (int i = 0; i < hvColorCount && i < 256; i++) SetXferColor(i, hvInstalledColorTable[i]);
    hvColormapRealized = 1;
}

// An InputOnly window has no colormap, so it gives 0, which callers treat as none.
XID WindowColormapId(WindowPtr window) {
    return window->drawable.class_ == InputOnlyClass ? 0 : WindowColormap(window);
}

// Asks the graphics engine where each logical entry landed in the physical palette and writes
// these slots into explicitWindowPalette. If a query fails, that palette keeps its earlier
// contents.
void QueryPaletteRealization(HPS hps) {
    const char *r = "queryPaletteRealization";
    if (traceEnabled)
        ErrorF("--->tivQueryPaletteRealization -- Logical to Physical -- HPS %p\n",
               reinterpret_cast<void *>(uintptr_t(hps)));
    HDC hdc = GpiQueryDevice(hps);
    if (!hdc) {
        hvReportRoutineError(r, "GpiQueryDevice");
        return;
    }
    ULONG phys[256];
    if (GreQueryPaletteRealization(hdc, 0, 256, phys) != GRE_OK) {
        hvReportRoutineError(r, "GreQueryPaletteRealization");
        return;
    }
    if (traceEnabled) {
        for (int i = 0; i < 256; i++)
            ErrorF(" %02x%s", unsigned(phys[i] & 0xFF), i % 16 == 15 ? "\n" : "");
    }
    // Turns a slot number into an explicit entry: logical entry 5 realised in slot 0x2A makes
    // entry 5 equal to 0x2A with the kExplicit flag, so it shows whatever that slot holds.
    for (ULONG &p : phys) p = (p & 0xFF) | kExplicit;
    if (explicitWindowPalette &&
        !GpiSetPaletteEntries(explicitWindowPalette, LCOLF_CONSECRGB, 0, 256, phys))
        hvReportRoutineError(r, "GpiSetPaletteEntries");
}

} // namespace

// The colour header of the palette block of the colormap 8-bit pels of a drawable are drawn
// in: a window's colormap attribute, the static colormap for pixmaps; null when there is none.
BITMAPINFO2 *hvColormapHeaderOf(DrawablePtr drawable) {
    ColormapPtr map = hvStaticColormap;
    if (drawable->type == DRAWABLE_WINDOW) {
        const XID id = WindowColormapId(reinterpret_cast<WindowPtr>(drawable));
        map = id ? static_cast<ColormapPtr>(LookupResourceByType(id, RT_COLORMAP)) : nullptr;
    }
    hvColormapPriv *priv = map ? PrivOf(map) : nullptr;
    // The pointer leads into the colormap's own block: the caller must not free it, and it is dead
    // once hvDestroyColormap has run.
    return priv && priv->block ? reinterpret_cast<BITMAPINFO2 *>(&priv->block->header) : nullptr;
}

bool hvDisplayRealizesTables() {
    return (hvDisplayInfo.colorTableSupport & CAPS_COLTABL_REALIZE) != 0;
}

Bool hvCreateColormap(ColormapPtr map) {
    if (traceEnabled) ErrorF("hvCreateColormap() pmap %p\n", static_cast<void *>(map));
    if (!(map->flags & BeingCreated)) {
        if (traceEnabled) ErrorF("hvCreateColormap:  RETURN: not BeingCreated!\n");
        return FALSE;
    }
    // Must come first: CreateColormapDevPriv refuses a colormap whose devicePrivate is set, and
    // after a failure PrivOf must find null.
    map->devicePrivate = nullptr;
    const int cls = map->visualClass;
    // Lets through the four classes from StaticGray to PseudoColor; TrueColor and DirectColor have
    // higher numbers.
    if (cls > PseudoColor) {
        ErrorF("hvCreateColormap unimplemented class x%x\n", unsigned(cls));
        return FALSE;
    }
    const int entries = Entries(map);
    // Shared cells are skipped because writing a colour there would overwrite their component
    // pointers.
    for (int i = 0; i < entries; i++)
        if (!map->redCells[i].isShared) map->redCells[i].co.color = DefaultCellColor(i);
    if ((cls & 1) && (map->flags & IsDefault)) {
        const int half = pseudoReserves / 2;
        // Reserves cells in pairs from both ends: with 256 entries and pseudoReserves 20 these are
        // 0 and 255 up to 9 and 246, the same ones CreateColormapDevPriv leaves fixed. The second
        // condition stops the pairs from crossing in a small colormap.
        for (int i = 0; i < half && i < entries - 1 - i; i++) {
            for (int cell : {i, entries - 1 - i}) {
                // A cell already in use is not counted again, so redFree drops once for each cell
                // taken here.
                if (map->redCells[cell].useCount != 0) continue;
                map->redCells[cell].useCount = kReservedCell;
                map->redFree--;
            }
        }
    }
    // Comes last because the palette block copies the cell colours set above.
    return hvUsingPaletteManager ? CreateColormapDevPriv(map) : TRUE;
}

void hvDestroyColormap(ColormapPtr map) {
    hvColormapPriv *priv = PrivOf(map);
    if (!priv) return;
    // Detached before anything is freed, so the colormap never points at released memory. The
    // palette in hpal stays, as other colormaps use it.
    map->devicePrivate = nullptr;
    DosFreeMem(priv->block);
    if (traceEnabled)
        ErrorF("hvDestroyColormap: hpal %p\n", reinterpret_cast<void *>(uintptr_t(priv->hpal)));
    xrelease(priv);
}

void hvRealizeNewColormap(ColormapPtr map) {
    // Static colours: the display keeps its own, nothing is realised.
    if (!hvPseudoColorInUse) return;
    // A null colormap asks for the default colours, which needs work only if a colormap was
    // realised since they were last shown.
    if (!map) {
        if (!hvColormapRealized) return;
        hvColormapRealized = 0;
        RealizeDefaultColors();
        return;
    }
    // Cleared first so that a colormap that cannot be realised does not count as shown.
    hvColormapRealized = 0;
    RealizeColormap(map);
}

// Returns 0 when the colormap is already installed and 1 otherwise. A null map sends no notices
// and leaves the installed colormap recorded; it only brings the default colours back.
int hvInstallColormap(ColormapPtr map) {
    ColormapPtr old = Installed();
    if (traceEnabled)
        ErrorF("hvInstallColormap(pmap %p); oldpmap=%p\n", static_cast<void *>(map),
               static_cast<void *>(old));
    if (map) {
        if (map == old) return 0;
        if (old) {
            // Windows of the old colormap hear of its removal before those of the new one hear of
            // the install.
            XID id = old->id;
            WalkScreenWindows(old->screen, NotifyColormapUninstalled, &id);
        }
        // Recorded before the windows are told and the colours realised, so code reached from
        // there already sees the new colormap as installed.
        hvScreenPriv.hvInstalledColormap = map;
        XID id = map->id;
        WalkScreenWindows(map->screen, NotifyColormapInstalled, &id);
    }
    hvRealizeNewColormap(map);
    return 1;
}

void hvUninstallColormap(ColormapPtr map) {
    if (traceEnabled) ErrorF("hvUninstallColormap(pmap %p)\n", static_cast<void *>(map));
    // Uninstalling means installing the default in its place, so it makes no sense for the default
    // itself, nor for a colormap that is not installed.
    if (map != Installed() || map->id == map->screen->defColormap) return;
    auto *def =
        static_cast<ColormapPtr>(LookupResourceByType(map->screen->defColormap, RT_COLORMAP));
    if (!def) {
        ErrorF("hvUnistallColormap: Can't find default colormap!\n");
        return;
    }
    // Goes through the screen's procedure and not straight to hvInstallColormap, so a routine put
    // in front of it is run too.
    map->screen->InstallColormapProc(def);
}

// At most one colormap is installed at a time, so ids needs room for a single value.
int hvListInstalledColormaps(ScreenPtr, XID *ids) {
    ColormapPtr map = Installed();
    *ids = map ? map->id : 0;
    return map ? 1 : 0;
}

void hvStoreColors(ColormapPtr map, int count, ColorItemRec *items) {
    // During creation the cells are still being filled; hvCreateColormap sets up the palette block
    // from them afterwards.
    if (map->flags & BeingCreated) return;
    const bool installed = map == Installed();
    // Here colormaps that are not installed are updated too, since an install reads the block and
    // not the cells.
    if (hvUsingPaletteManager) {
        for (int i = 0; i < count; i++)
            UpdateColormapPalette(map, items[i].pixel,
                                  XToRGB(items[i].red, items[i].green, items[i].blue), installed);
        return;
    }
    // In colour-table mode an uninstalled colormap needs nothing: RealizeColormap rebuilds the
    // array from its cells when it is installed.
    if (!hvPseudoColorInUse || !installed || !(map->visualClass & 1)) return;
    const int entries = Entries(map);
    for (int i = 0; i < count; i++) {
        const ColorItemRec &it = items[i];
        // A pixel out of range is dropped without stopping the rest of the batch.
        if (it.pixel >= CARD32(entries)) continue;
        const int p = int(it.pixel);
        hvInstalledColorTable[p] = RealizableEntry(p, XToRGB(it.red, it.green, it.blue));
        SetXferColor(p, hvInstalledColorTable[p]);
    }
    const char *r = "hvStoreColors";
    // Loaded once after the loop, so a store of many cells costs one table creation and one
    // realisation.
    if (!GpiCreateLogColorTable(hpsScreen, LCOL_REALIZABLE | LCOL_PURECOLOR, LCOLF_CONSECRGB, 0,
                                entries, hvInstalledColorTable))
        hvReportRoutineError(r, "GpiCreateLogColorTable");
    hvColorTableClock++;
    RealizeScreenTable(r, "GpiRealizeColorTable");
    LoadWorkSpaces(r, LCOL_REALIZABLE | LCOL_PURECOLOR, 0, entries, "GpiCreateLogColorTable.1a",
                   "GpiCreateLogColorTable.1b");
}

// Leaves the 6, 6 and 4 bits that RealizableEntry keeps, so a client is told the colour it will
// get: 0xABCD becomes 0xA800 in red or green and 0xA000 in blue.
void hvResolveColor(CARD16 *red, CARD16 *green, CARD16 *blue, VisualRec *) {
    *red &= 0xFC00;
    *green &= 0xFC00;
    *blue &= 0xF000;
}

void hvRestoreDefaultColorCell(ColormapPtr map, Pixel pixel) {
    if (!(map->visualClass & 1) || pixel >= Pixel(Entries(map))) return;
    const int p = int(pixel);
    // The cell gets the rounded colour, while the palette below gets the display's full one.
    map->redCells[p].co.color = DefaultCellColor(p);
    const bool installed = map == Installed();
    if (hvUsingPaletteManager) {
        UpdateColormapPalette(map, pixel, ServerColor(p), installed);
        return;
    }
    if (!hvPseudoColorInUse || !installed) return;
    const char *r = "hvRestoreDefaultColorCell";
    // The cell is writable, so its entry carries the pixel number like any client colour.
    hvInstalledColorTable[p] = RealizableEntry(p, ServerColor(p));
    SetXferColor(p, hvInstalledColorTable[p]);
    // Loads one entry at index p. Without LCOL_RESET the other entries of the space's table stay
    // as they are.
    if (!GpiCreateLogColorTable(hpsScreen, LCOL_REALIZABLE | LCOL_PURECOLOR, LCOLF_CONSECRGB, p, 1,
                                hvInstalledColorTable + p))
        hvReportRoutineError(r, "GpiCreateLogColorTable");
    hvColorTableClock++;
    RealizeScreenTable(r, "GpiRealizeColorTable");
    LoadWorkSpaces(r, LCOL_PURECOLOR, p, 1, "GpiCreateLogColorTable.1a",
                   "GpiCreateLogColorTable.1a");
}

void hvInstallWindowColormap(WindowPtr window) {
    if (!hvPseudoColorInUse) {
        if (traceEnabled)
            ErrorF("hvInstallWindowColormap: WIN %p hvPseudoColor==FALSE...returning\n",
                   static_cast<void *>(window));
        return;
    }
    ScreenPtr screen = window->drawable.screen;
    const XID wanted = WindowColormapId(window);
    XID current = 0;
    // With no list procedure n is 0, and the window's colormap is then not installed.
    const int n = screen->ListInstalledColormapsProc
                      ? screen->ListInstalledColormapsProc(screen, &current)
                      : 0;
    if (n && wanted && wanted != current) {
        auto *map = static_cast<ColormapPtr>(LookupResourceByType(wanted, RT_COLORMAP));
        if (traceEnabled)
            ErrorF("hvInstallWindowColormap: WIN %p WCMAP %p nummaps %d. CURCMAP %8.8lx PMAP %p\n",
                   static_cast<void *>(window), reinterpret_cast<void *>(uintptr_t(wanted)), n,
                   static_cast<unsigned long>(current), static_cast<void *>(map));
        if (!map) return;
        hvWindowInfo *info = hvWindowInfoPtr(window);
        HPS hps = 0;
        // The window and its space must be recorded before the install below, because
        // RealizeColormap realises the palette in priv->hps.
        if (hvColormapPriv *priv = PrivOf(map)) {
            priv->hwnd = info->hwnd;
            // The space kept in the client window's words is preferred; without a window or a
            // stored space an unclipped one is used.
            hps = info->hwnd ? HPS(WinQueryWindowULong(info->hwnd, hvWordHPS)) : 0;
            if (!hps) hps = hvGetUnclippedPS(&window->drawable);
            priv->hps = hps;
        }
        screen->InstallColormapProc(map);
        // Asked after the install, since only then does the space show where its entries were
        // realised.
        if (hvUsingPaletteManager && hps) QueryPaletteRealization(hps);
        return;
    }
    if (traceEnabled)
        ErrorF("hvInstallWindowColormap: unchanged -- WIN %p WCMAP %p nummaps %d. CURCMAP %8.8lx\n",
               static_cast<void *>(window), reinterpret_cast<void *>(uintptr_t(wanted)), n,
               static_cast<unsigned long>(current));
}

void tivCheckChangedWindowColormap(WindowPtr window) {
    hvWindowInfo *info = hvWindowInfoPtr(window);
    // Only a realised top-level window that already has a space needs its palette exchanged;
    // without a space there is nothing to select it into.
    if (!info->topLevelHV || !window->realized || !info->pPS || !info->pPS->hps) return;
    if (traceEnabled)
        ErrorF("tivCheckChangedWindowColormap: pWin %p\n", static_cast<void *>(window));
    InitializeWindowPSpalette(window, info->pPS, info);
}

void InitializeWindowPSpalette(WindowPtr window, PSRec *ps, hvWindowInfo *info) {
    const XID id = WindowColormapId(window);
    auto *map = id ? static_cast<ColormapPtr>(LookupResourceByType(id, RT_COLORMAP)) : nullptr;
    hvColormapPriv *priv = map ? PrivOf(map) : nullptr;
    // A window with no colormap of its own falls back to the shared palette, so the space gets the
    // same handle either way.
    HPAL hpal = priv ? priv->hpal : hvColormapPalette;
    if (GpiSelectPalette(ps->hps, hpal) == PAL_ERROR)
        hvReportRoutineError("InitializeWindowPSpalette", "GpiSelectPalette");
    if (traceEnabled)
        ErrorF("-->InitializeWindowPSpalette::GpiSelectPalette HPS %p HPAL %p\n",
               reinterpret_cast<void *>(uintptr_t(ps->hps)),
               reinterpret_cast<void *>(uintptr_t(hpal)));
    ULONG changed = 0;
    // Realises the palette selected just above, so the two calls cannot change places.
    LONG remapped = WinRealizePalette(info->hwnd, ps->hps, &changed);
    if (remapped == LONG(PAL_ERROR))
        hvReportRoutineError("InitializeWindowPSpalette", "WinRealizePalette");
    RealizeLog("InitializeWindowPSpalette", info->hwnd, remapped, changed);
}

void InitializePixmapPSpalette(PixmapPtr pixmap, PSRec *ps, hvPixmapInfo *info) {
    // Pixmap spaces get the palette whose entry i is the value i, whatever colormap is installed.
    // It is not realised, as there is no window to do that for.
    if (GpiSelectPalette(ps->hps, identityPalette) == PAL_ERROR)
        hvReportRoutineError("InitializePixmapPSpalette", "GpiSelectPalette");
    if (traceEnabled)
        ErrorF("InitializePixmapPSpalette.GpiSelectPalette(bitmap): hbm %p hps %p hpal %p\n",
               reinterpret_cast<void *>(uintptr_t(info->hbm)),
               reinterpret_cast<void *>(uintptr_t(ps->hps)),
               reinterpret_cast<void *>(uintptr_t(identityPalette)));
    (void)pixmap;
}

void InitializeMemoryHPSpalette(HPS hps) {
    // Either a palette-format colour table or the identity palette is put into the space, never
    // both.
    if (hvLcolFPalette) {
        if (!GpiCreateLogColorTable(hps, LCOL_PURECOLOR, LCOLF_PALETTE, 0, hvColorCount,
                                    hvRealColors))
            hvReportRoutineError("InitializeMemoryHPSpalette", "GpiCreateLogColorTable");
    } else if (GpiSelectPalette(hps, identityPalette) == PAL_ERROR) {
        hvReportRoutineError("InitializeMemoryHPSpalette", "GpiSelectPalette");
    }
}

// Realises again what InitializeWindowPSpalette selected into the space, without selecting
// anything itself. Pixmaps have no window and are left alone.
void ValidatePSpalette(DrawablePtr drawable, PSRec *ps) {
    if (drawable->type != DRAWABLE_WINDOW) return;
    HWND hwnd = hvWindowInfoPtr(reinterpret_cast<WindowPtr>(drawable))->hwnd;
    ULONG changed = 0;
    LONG remapped = WinRealizePalette(hwnd, ps->hps, &changed);
    if (remapped == LONG(PAL_ERROR)) hvReportRoutineError("ValidatePSpalette", "WinRealizePalette");
    RealizeLog("ValidatePSpalette", hwnd, remapped, changed);
}

void ValidatePSlct(DrawablePtr drawable, PSRec *ps) {
    // Several changes between two drawings cost one reload: a space stamped 256 that meets clock
    // 258 loads the current array once and is stamped 258.
    if (hvUsingSVGA || ps->colorClock == hvColorTableClock) return;
    // Only a window's table is made realizable; a pixmap's space just needs the colours.
    ULONG options =
        drawable->type == DRAWABLE_WINDOW ? LCOL_REALIZABLE | LCOL_PURECOLOR : LCOL_PURECOLOR;
    if (!GpiCreateLogColorTable(ps->hps, options, LCOLF_CONSECRGB, 0, hvColorCount,
                                hvInstalledColorTable))
        hvReportRoutineError("ValidatePSlct", "GpiCreateLogColorTable");
    // Stamped after a failed load as well, so a failure is reported once for each change and not
    // at each drawing.
    ps->colorClock = hvColorTableClock;
}

// Needs hvColorCount and hvRealColors to be set already: the count is the size of each palette.
// One local table is refilled between the calls.
void InitTIVpaletteHandle() {
    const ULONG n = ULONG(hvColorCount);
    ULONG table[256];
    for (ULONG i = 0; i < 256; i++) table[i] = i;
    identityPalette = GpiCreatePalette(hvAnchorBlock, LCOL_PURECOLOR | LCOL_OVERRIDE_DEFAULT_COLORS,
                                       LCOLF_CONSECRGB, n, table);
    if (!identityPalette) hvReportRoutineError("InitTIVpaletteHandle", "GpiCreatePalette.1");
    if (traceEnabled)
        ErrorF("InitTIVpaletteHandle.GpiCreatePalette: identityPalette hpal %p\n",
               reinterpret_cast<void *>(uintptr_t(identityPalette)));
    // Entry i names physical slot i at first; QueryPaletteRealization later puts in the real
    // slots.
    for (ULONG i = 0; i < 256; i++) table[i] = i | kExplicit;
    explicitWindowPalette =
        GpiCreatePalette(hvAnchorBlock, LCOL_PURECOLOR, LCOLF_CONSECRGB, n, table);
    if (!explicitWindowPalette) hvReportRoutineError("InitTIVpaletteHandle", "GpiCreatePalette.2");
    if (traceEnabled)
        ErrorF("InitTIVpaletteHandle.GpiCreatePalette: explicitWindowPalette hpal %p\n",
               reinterpret_cast<void *>(uintptr_t(explicitWindowPalette)));
    for (ULONG i = 0; i < 256; i++) table[i] = ServerColor(int(i));
    tivPaletteHandle = GpiCreatePalette(hvAnchorBlock, LCOL_PURECOLOR, LCOLF_CONSECRGB, n, table);
    if (!tivPaletteHandle) hvReportRoutineError("InitTIVpaletteHandle", "GpiCreatePalette.3");
    if (traceEnabled)
        ErrorF("InitTIVpaletteHandle.GpiCreatePalette: tivPaletteHandle hpal %p\n",
               reinterpret_cast<void *>(uintptr_t(tivPaletteHandle)));
    bitmapColormatchPalette =
        GpiCreatePalette(hvAnchorBlock, LCOL_PURECOLOR, LCOLF_CONSECRGB, n, table);
    if (!bitmapColormatchPalette)
        hvReportRoutineError("InitbitmapColormatchPalette", "GpiCreatePalette.3");
    if (traceEnabled)
        ErrorF("InitbitmapColormatchPalette.GpiCreatePalette: bitmapColormatchPalette hpal %p\n",
               reinterpret_cast<void *>(uintptr_t(bitmapColormatchPalette)));
    hvPaletteBlitOptions =
        (hvBboPalColors ? BBO_PAL_COLORS : 0) | (hvBboNoColor ? BBO_NO_COLOR_INFO : 0);
}

void saveRealizeHPSpalette() {
    if (!hvUsingRealizableColorTables) return;
    // Cleared on each save, so restoreRealizeHPSpalette cannot act on what an earlier save left
    // behind.
    savedScreenPalette = 0;
    savedTableCount = 0;
    if (hvPaletteMgrAvail) {
        HPAL p = GpiQueryPalette(hpsScreen);
        if (p == PAL_ERROR)
            hvReportRoutineError("saveRealizeHPSpalette", "GpiQueryPalette");
        else
            savedScreenPalette = p;
    }
    // With no palette selected the colours are in a logical table, whose entries or RGB mode are
    // remembered instead.
    if (!savedScreenPalette) {
        LONG n = GpiQueryLogColorTable(hpsScreen, 0, 0, 256, savedTable);
        if (n == QLCT_ERROR)
            hvReportRoutineError("saveRealizeHPSpalette", "GpiQueryLogColorTable");
        else
            savedTableCount = n;
    } else if (GpiSelectPalette(hpsScreen, 0) == PAL_ERROR) {
        // A selected palette has to leave the space before colour tables can be created in it,
        // which is why the other branch takes it out.
        hvReportRoutineError("saveRealizeHPSpalette", "GpiSelectPalette");
    }
    // Gives ValidatePSlct the display's own colours to load until a colormap is installed.
    for (int i = 0; i < hvColorCount && i < 256; i++)
        hvInstalledColorTable[i] = LONG(ServerColor(i));
}

void restoreRealizeHPSpalette() {
    if (!hvUsingRealizableColorTables) return;
    // Mirrors the save: a remembered palette goes back first of all, else the table or mode. If
    // nothing was saved, the space is left as it is.
    if (savedScreenPalette) {
        if (GpiSelectPalette(hpsScreen, savedScreenPalette) == PAL_ERROR)
            hvReportRoutineError("restoreRealizeHPSpalette", "GpiSelectPalette");
    } else if (savedTableCount == QLCT_RGB) {
        // The space was in RGB mode and had no table, so a reset to that mode without colours is
        // enough.
        if (!GpiCreateLogColorTable(hpsScreen, LCOL_RESET, LCOLF_RGB, 0, 256, nullptr))
            hvReportRoutineError("restoreRealizeHPSpalette", "GpiCreateLogColorTable.1");
    } else if (savedTableCount > 0) {
        // The remembered entries are consecutive colours: loaded as such, the table comes
        // back (read as RGB-mode values, it would be dropped).
        if (!GpiCreateLogColorTable(hpsScreen, LCOL_RESET, LCOLF_CONSECRGB, 0, savedTableCount,
                                    savedTable))
            hvReportRoutineError("restoreRealizeHPSpalette", "GpiCreateLogColorTable.2");
    }
}
