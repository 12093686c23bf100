// Pixmaps as HaloView bitmaps, and the pixmap start-up: the display's real colours, colour or
// gray, the colour mode and the transfer surfaces.
#include <cstdlib>
#include <cstring>

#include "xio.h"

// Creates and destroys pixmaps as reference-counted GPI bitmaps, and probes the display once at
// start-up. Each pixmap owns an hvPixmapInfo holding its bitmap handle and the offsets that turn
// top-down rows into GPI's bottom-up ones. hvInitPixmapInfo expects hvDisplayInfo to hold the bit
// count and the gray preset; it sizes the colour table, decides between gray and colour, and then
// starts the palette and transfer-surface set-up.
int hvColorCount;
// Holds hvColorCount entries, allocated and filled by hvInitPixmapInfo.
LONG *hvRealColors;
// Goes up when hvCreatePixmap succeeds and down when the last reference is dropped.
int hvLiveBitmapCount;

// Clears the whole header first, so fields not set here are 0. The colour encoding follows
// hvUsingPaletteManager at the time of the call; a caller that needs true RGB must overwrite it,
// as hvInitPixmapInfo does.
void hvFillBitmapHeader(BITMAPINFOHEADER2 *h, int width, int height, int depth) {
    std::memset(h, 0, sizeof *h);
    h->cbFix = sizeof(BITMAPINFOHEADER2);
    h->cx = ULONG(width);
    h->cy = ULONG(height);
    h->cPlanes = 1;
    h->cBitCount = USHORT(depth);
    h->ulCompression = BCA_UNCOMP;
    h->cxResolution = h->cyResolution = 7200;
    h->ulColorEncoding = ULONG(hvUsingPaletteManager ? BCE_PALETTE : BCE_RGB);
}

// Acquires the bitmap, the pixmap record and the info record in that order; each failure releases
// what was already taken and returns null. The caller receives one reference.
PixmapPtr hvCreatePixmap(ScreenPtr screen, int width, int height, int depth) {
    BITMAPINFOHEADER2 header;
    hvFillBitmapHeader(&header, width, height, depth);
    HBITMAP hbm = GpiCreateBitmap(gfbColorScratchPS, &header, 0, nullptr, nullptr);
    if (!hbm || hbm == HBM_ERROR) {
        // A client asking for a pixmap the system cannot hold gets BadAlloc; a box offering to
        // end the server would let any client stop it (or stall it until someone answers).
        hvLogRoutineError("hvCreatePixmap", "GpiCreateBitmap");
        return nullptr;
    }
    PixmapPtr pixmap = static_cast<PixmapPtr>(xalloc(sizeof(PixmapRec)));
    if (!pixmap) {
        GpiDeleteBitmap(hbm);
        ErrorF("hvCreatePixmap ERROR! could not xalloc(PixmapRec)\n");
        return nullptr;
    }
    hvPixmapInfo *info = static_cast<hvPixmapInfo *>(xalloc(sizeof(hvPixmapInfo)));
    if (!info) {
        GpiDeleteBitmap(hbm);
        xrelease(pixmap);
        ErrorF("hvCreatePixmap ERROR! could not xalloc(hvPixmapInfo)\n");
        return nullptr;
    }
    *pixmap = PixmapRec{};
    DrawableRec &d = pixmap->drawable;
    d.type = DRAWABLE_PIXMAP;
    d.class_ = 0;
    d.depth = uint8_t(depth);
    // Every depth other than 1 is stored as one byte per pel, so a 4-bit pixmap also gets 8 here.
    d.bppixel = uint8_t(depth == 1 ? 1 : 8);
    d.width = uint16_t(width);
    d.height = uint16_t(height);
    d.screen = screen;
    d.serial = NewSerialNumber();
    pixmap->refcnt = 1;
    pixmap->devKind = PixmapBytePad(width, depth);
    pixmap->devPrivate = info;
    *info = hvPixmapInfo{};
    info->topLevelHV = 1;
    info->PS = hvRectRec{0, 0, uint16_t(width), uint16_t(height)};
    info->TX = 0;
    // GPI counts rows from the bottom, and drawing code computes TY - y. With height 16, row 0
    // maps to 15 and row 15 to 0.
    info->TY = info->AY = height - 1;
    info->hbm = hbm;
    hvLiveBitmapCount++;
    if (traceEnabled)
        ErrorF("hvCreatePixmap w %d. h %d. z %d -- PIX %p HBM %p count %d\n", width, height, depth,
               static_cast<void *>(pixmap), reinterpret_cast<void *>(uintptr_t(hbm)),
               hvLiveBitmapCount);
    return pixmap;
}

Bool hvDestroyPixmap(PixmapPtr pixmap) {
    uintptr_t marker = reinterpret_cast<uintptr_t>(pixmap);
    // These pointer values are markers and not addresses, so they must be sorted out before the
    // first dereference.
    if (marker == 0 || marker == 1 || marker == 3) return TRUE;
    if (traceEnabled)
        ErrorF("hvDestroyPixmap PIX %p -- refcnt %d. count %d.\n", static_cast<void *>(pixmap),
               pixmap->refcnt, hvLiveBitmapCount);
    // A count already at 0 or below is logged and left alone, which keeps the records from being
    // released again.
    if (pixmap->refcnt <= 0) {
        ErrorF("hvDestroyPixmap(pPixmap %p) refcnt %u!!!\n", static_cast<void *>(pixmap),
               unsigned(pixmap->refcnt));
        return TRUE;
    }
    if (--pixmap->refcnt > 0) return TRUE;
    // Fetched while the pixmap still exists, since the info is needed after the pixmap is
    // released.
    hvPixmapInfo *info = hvPixmapInfoPtr(pixmap);
    // The drawable's presentation space goes first, because GPI does not delete a bitmap that is
    // still selected into one.
    hvFreeDrawablePS(&pixmap->drawable);
    if (!GpiDeleteBitmap(info->hbm)) hvReportRoutineError("hvDestroyPixmap", "GpiDeleteBitmap");
    xrelease(pixmap);
    // Drops this pixmap's reference on the linked one, which may end that pixmap too. The shared
    // no-pattern pixmap is only a marker here and is not counted.
    if (info->linkedPixmap && info->linkedPixmap != hvNoPatternPixmap())
        hvDestroyPixmap(info->linkedPixmap);
    xrelease(info);
    hvLiveBitmapCount--;
    return TRUE;
}

void hvInitPixmapInfo() {
    if (traceEnabled) ErrorF("hvInitPixmapInfo\n");
    HDC hdc = 0;
    HPS hps = hvCreateMemoryPS("hvInitPixmapInfo", &hdc);
    int bits = int(hvDisplayInfo.bitmapBitCount);
    hvColorCount = 1 << bits;
    // Four bytes for each colour plus four spare: at 8 bits that is 256 entries, or 1028 bytes
    // after the header.
    int headerSize = int(sizeof(BITMAPINFOHEADER2)) + 4 * hvColorCount + 4;
    BITMAPINFO2 *header = static_cast<BITMAPINFO2 *>(xalloc(size_t(headerSize)));
    if (!header) {
        ErrorF("hvInitPixmapInfo xalloc could not alloc %d bytes\n", headerSize);
        exit(2);
    }
    std::memset(header, 0, size_t(headerSize));
    hvFillBitmapHeader(reinterpret_cast<BITMAPINFOHEADER2 *>(header), 16, 16, bits);
    // Replaces the encoding chosen by hvFillBitmapHeader, so the table comes back as RGB values
    // even with the palette manager in use.
    header->ulColorEncoding = BCE_RGB;
    HBITMAP probe = GpiCreateBitmap(hps, reinterpret_cast<BITMAPINFOHEADER2 *>(header), 0,
                                    nullptr, nullptr);
    if (!probe || probe == HBM_ERROR) hvReportRoutineError("hvInitPixmapInfo", "GpiCreateBitmap");
    if (GpiSetBitmap(hps, probe) == HBM_ERROR)
        hvReportRoutineError("hvInitPixmapInfo", "GpiSetBitmap.1");
    // Sixteen rows of 16 bytes suffice at 8 bits per pel, and lower depths need less. The pels are
    // not used; the query is made for the colour table it writes into the header.
    uint8_t rows[16 * 16];
    if (GpiQueryBitmapBits(hps, 0, 16, rows, header) == GPI_ALTERROR)
        hvReportRoutineError("hvInitPixmapInfo", "GpiQueryBitmapBits");
    hvRealColors = static_cast<LONG *>(xalloc(size_t(4 * hvColorCount)));
    if (!hvRealColors) {
        ErrorF("hvInitPixmapInfo xalloc could not alloc %d bytes\n", 4 * hvColorCount);
        exit(3);
    }
    if (GpiQueryRealColors(hpsScreen, 0, 0, hvColorCount, hvRealColors) != hvColorCount)
        hvReportRoutineError("hvInitPixmapInfo", "GpiQueryRealColors.2");
    // Packs a table entry like a real colour: red 0x12, green 0x34 and blue 0x56 give 0x123456.
    auto rgbOf = [&](int i) {
        const RGB2 &c = hvBitmapColors(header)[i];
        return ULONG(c.bRed) << 16 | ULONG(c.bGreen) << 8 | c.bBlue;
    };
    if (traceEnabled) {
        ErrorF(" pixel  real rgb logical\n ------ -------- --------\n");
        for (int i = 0; i < hvColorCount; i++)
            ErrorF(" %3d %2.2x %8.8lx %8.8lx %s\n", i, i,
                   static_cast<unsigned long>(ULONG(hvRealColors[i])),
                   static_cast<unsigned long>(rgbOf(i)),
                   ULONG(hvRealColors[i]) == rgbOf(i) ? "" : "<=== MISMATCH!");
    }
    // Stops at the first entry with unequal parts: 170,170,170 keeps the display gray, 170,0,0
    // makes it colour.
    for (int i = 0; i < hvColorCount && hvDisplayInfo.colorOrGray == hvGrayDisplay; i++) {
        const RGB2 &c = hvBitmapColors(header)[i];
        if (c.bRed != c.bGreen || c.bGreen != c.bBlue) {
            hvDisplayInfo.colorOrGray = hvColorDisplay;
            hvStaticClass = 2; // StaticColor
        }
    }
    LONG logical[16];
    if (GpiQueryLogColorTable(hps, 0, 0, 16, logical) == QLCT_ERROR)
        hvReportRoutineError("hvInitPixmapInfo", "GpiQueryRGBColors.1");
    // Deselects the probe so that it can be deleted; the space is then destroyed before its device
    // context is closed.
    if (GpiSetBitmap(hps, 0) == HBM_ERROR) hvReportRoutineError("hvInitPixmapInfo", "GpiSetBitmap.2");
    if (probe && probe != HBM_ERROR) GpiDeleteBitmap(probe);
    if (!GpiDestroyPS(hps)) hvReportRoutineError("hvInitPixmapInfo", "GpiDestroyPS");
    if (DevCloseDC(hdc) == DEV_ERROR) hvReportRoutineError("hvInitPixmapInfo", "DevCloseDC");
    xrelease(header);

    // Sets the flags tested next. Realizable colour tables take precedence over the palette
    // manager, so at most one of the two set-ups runs.
    hvSETusingPaletteManagerFlag();
    if (hvUsingRealizableColorTables)
        saveRealizeHPSpalette();
    else if (hvUsingPaletteManager)
        InitTIVpaletteHandle();
    gfbInitPixmap8Info();
    gfbInitPixmap1Info();
}
