// The transfer surfaces: the colour and monochrome work and transfer presentation spaces, the
// 8-bit and 1-bit transfer bitmaps with their headers, the transfer buffer and the blit
// points. Made once per process; nothing frees them.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "xio.h"

// Builds the surfaces that the fill code shares: two colour and two monochrome memory spaces, with
// a transfer bitmap selected into one of each pair. gfbInitPixmap8Info makes the colour half and
// gfbInitPixmap1Info the monochrome half; neither needs the other, but both must run before tiles
// or patterns are drawn. Each makes its spaces, loads their colour tables, fills the bitmap header
// and creates the bitmap from it. The scratch spaces start without a bitmap and are lent to
// pixmaps for a single operation. The display's colour data must be set up beforehand.
HPS gfbColorScratchPS, gfbColorXferPS, gfbMonoScratchPS, gfbMonoXferPS;
HBITMAP gfbXferBitmap8, gfbXferBitmap1;
// Of the 8-bit headers, the plain one has its colour entries left at zero, and the startup one is
// a copy taken at the end of initialization.
BITMAPINFO2 *gfbXferInfo8, *gfbXferInfo8Plain, *gfbXferInfo8Startup, *gfbXferInfo1;
uint8_t gfbXferBuffer[gfbXferBufferSize];
POINTL gfbBlitPoints[4];

namespace {

// Room of the 8-bit header (256 colours) and of the 1-bit one (2 colours), with slack.
constexpr int kInfo8Bytes = 1104, kInfo8Used = 1088;
// The used sizes are a 64-byte BITMAPINFOHEADER2 plus 4 bytes a colour: 64 + 256 * 4 = 1088 and 64
// + 2 * 4 = 72. Each allocation adds 16.
constexpr int kInfo1Bytes = 88, kInfo1Used = 72;

// Does not return null: without memory the server shows a message and exits. used serves only the
// message text.
BITMAPINFO2 *AllocHeader(const char *routine, int bytes, int used) {
    BITMAPINFO2 *h = static_cast<BITMAPINFO2 *>(xalloc(size_t(bytes)));
    if (!h) {
        hvMessageBoxF(MB_MOVEABLE | MB_ERROR | MB_OK, "TIV Server Error",
                      "%s xalloc could not alloc %d bytes\n", routine, used);
        exit(2);
    }
    // FillXferHeader sets some of the fields, and the others have to read as zero.
    std::memset(h, 0, size_t(bytes));
    return h;
}

void FillXferHeader(BITMAPINFO2 *h, int width, int height, int bits) {
    h->cbFix = sizeof(BITMAPINFOHEADER2);
    h->cx = ULONG(width);
    h->cy = ULONG(height);
    h->cPlanes = 1;
    h->cBitCount = USHORT(bits);
    h->cxResolution = h->cyResolution = 7200;
    h->ulColorEncoding = BCE_RGB;
}

// Splits a 0xRRGGBB value: 0x112233 gives blue 0x33, green 0x22 and red 0x11. The top byte goes to
// the options.
void SetEntry(RGB2 &e, ULONG rgb) {
    e.bBlue = BYTE(rgb);
    e.bGreen = BYTE(rgb >> 8);
    e.bRed = BYTE(rgb >> 16);
    e.fcOptions = BYTE(rgb >> 24);
}

void LoadDisplayColors(HPS hps) {
    // Without the palette manager the table is loaded consecutively from index 0, so an X pixel
    // value can be given to Gpi directly as a colour index.
    if (hvPseudoColorInUse && hvUsingPaletteManager)
        InitializeMemoryHPSpalette(hps);
    else if (!GpiCreateLogColorTable(hps, LCOL_PURECOLOR, LCOLF_CONSECRGB, 0, hvColorCount,
                                     hvRealColors))
        hvReportRoutineError("gfbInitPixmap8Info", "GpiCreateLogColorTable");
}

// Index 0 is black and 1 is white, so the colours 0 and 1 in the 1-bit bundles draw the bits
// themselves.
void LoadMonoColors(HPS hps) {
    LONG mono[2] = {0x000000, 0xFFFFFF};
    if (!GpiCreateLogColorTable(hps, LCOL_PURECOLOR, LCOLF_CONSECRGB, 0, 2, mono))
        hvReportRoutineError("gfbInitPixmap1Info", "GpiCreateLogColorTable");
}

// The transfer bitmap of a header, made in and selected into its space.
HBITMAP MakeXferBitmap(const char *routine, HPS hps, BITMAPINFO2 *info) {
    HBITMAP hbm =
        GpiCreateBitmap(hps, reinterpret_cast<BITMAPINFOHEADER2 *>(info), 0, nullptr, nullptr);
    if (!hbm || hbm == HBM_ERROR) hvReportRoutineError(routine, "GpiCreateBitmap");
    // The bitmap stays selected after return, so the space is ready as a blit source or target.
    if (GpiSetBitmap(hps, hbm) == HBM_ERROR) hvReportRoutineError(routine, "GpiSetBitmap");
    return hbm;
}

} // namespace

// Returns a usable space or ends the process. The device context is handed out only if the caller
// passes hdcOut.
HPS hvCreateMemoryPS(const char *routine, HDC *hdcOut) {
    HDC hdc = DevOpenDC(hvAnchorBlock, OD_MEMORY, "*", 0, nullptr, 0);
    if (!hdc) hvReportRoutineError(routine, "DevOpenDC");
    SIZEL size{0, 0};
    // PU_PELS makes one unit one pel, which the coordinates in the tile and clip code count on.
    // GPIA_ASSOC ties the space to hdc, so the context has to be opened first.
    HPS hps = GpiCreatePS(hvAnchorBlock, hdc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    if (!hps) {
        hvReportRoutineError(routine, "GpiCreatePS");
        // The upcall table may have no such entry, so it is tested before the call.
        if (osUpcalls.RemoveExceptionHandler) osUpcalls.RemoveExceptionHandler();
        exit(100);
    }
    if (hdcOut) *hdcOut = hdc;
    return hps;
}

void gfbInitPixmap8Info() {
    if (traceEnabled) ErrorF("gfbInitPixmap8Info\n");
    std::memset(gfbXferBuffer, 0, sizeof gfbXferBuffer);
    gfbColorScratchPS = hvCreateMemoryPS("gfbInitPixmap8Info", nullptr);
    LoadDisplayColors(gfbColorScratchPS);
    gfbColorXferPS = hvCreateMemoryPS("gfbInitPixmap8Info", nullptr);
    LoadDisplayColors(gfbColorXferPS);
    gfbXferInfo8 = AllocHeader("gfbInitPixmap8Info", kInfo8Bytes, kInfo8Used);
    FillXferHeader(gfbXferInfo8, gfbXfer8Width, gfbXfer8Height, 8);
    gfbXferInfo8Plain = AllocHeader("gfbInitPixmap8Info", kInfo8Bytes, kInfo8Used);
    FillXferHeader(gfbXferInfo8Plain, gfbXfer8Width, gfbXfer8Height, 8);
    // With the palette manager an entry holds its own index instead of a colour. Otherwise the
    // colours repeat: with 16 of them, entry 17 equals entry 1.
    for (int i = 0; i < 256; i++)
        SetEntry(hvBitmapColors(gfbXferInfo8)[i],
                 hvUsingPaletteManager ? ULONG(i) : ULONG(hvRealColors[i % hvColorCount]));
    // The bitmap has the display's pels (at most 8 bits); the header reads it as 8 bits.
    gfbXferInfo8->cBitCount = USHORT(std::min<LONG>(hvDisplayInfo.bitmapBitCount, 8));
    gfbXferBitmap8 = MakeXferBitmap("gfbInitPixmap8Info", gfbColorXferPS, gfbXferInfo8);
    // Put back after the bitmap is made and before the copy below, so that both headers describe
    // 8-bit data even on a 4-bit display.
    gfbXferInfo8->cBitCount = 8;
    gfbXferInfo8Startup = AllocHeader("gfbInitPixmap8Info", kInfo8Bytes, kInfo8Used);
    std::memcpy(gfbXferInfo8Startup, gfbXferInfo8, kInfo8Bytes);
}

void gfbInitPixmap1Info() {
    if (traceEnabled) ErrorF("gfbInitPixmap1Info\n");
    gfbMonoScratchPS = hvCreateMemoryPS("gfbInitPixmap1Info", nullptr);
    LoadMonoColors(gfbMonoScratchPS);
    gfbMonoXferPS = hvCreateMemoryPS("gfbInitPixmap1Info", nullptr);
    LoadMonoColors(gfbMonoXferPS);
    gfbXferInfo1 = AllocHeader("gfbInitPixmap1Info", kInfo1Bytes, kInfo1Used);
    FillXferHeader(gfbXferInfo1, gfbXfer1Width, gfbXfer1Height, 1);
    // The same two colours as in LoadMonoColors, so header and space agree on what a bit means.
    SetEntry(hvBitmapColors(gfbXferInfo1)[0], 0x000000);
    SetEntry(hvBitmapColors(gfbXferInfo1)[1], 0xFFFFFF);
    gfbXferBitmap1 = MakeXferBitmap("gfbInitPixmap1Info", gfbMonoXferPS, gfbXferInfo1);
}
