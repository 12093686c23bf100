// X cursors as HaloView pointers: the cursor's source and mask become the pointer's XOR and
// AND masks (and a colour bitmap for colour pointers); showing a cursor sets the pointer.
#include <algorithm>
#include <vector>

#include "cursor.h"
#include "xio.h"

// Turns an X cursor into a system pointer handle when the cursor is realized, stores the handle in
// the cursor's private slot for the screen, and from then on only hands that handle to the window
// system. Realizing paints a double-height mask and a colour bitmap through the shared scratch
// presentation spaces; these two work bitmaps are created once and repainted for later cursors.
// Displaying, recolouring and unrealizing read the stored handle, so a cursor must be realized
// first. The first display and the first warp of a server generation report success without
// reaching the window system.
HPOINTER hvCurrentPointer;

namespace {

uint16_t cellWidth, cellHeight;
int rowBytes;
HBITMAP maskBitmap, colorBitmap;
bool firstRealise = true;
// The first display and the first warp of each generation come from the sprite set-up at
// start-up, before any client window can show a pointer.
int displaySkipGeneration = -1, positionSkipGeneration = -1;

void FillHeader(BITMAPINFOHEADER2 &h, int width, int height, int bits) {
    h = BITMAPINFOHEADER2{};
    h.cbFix = sizeof h;
    h.cx = ULONG(width);
    h.cy = ULONG(height);
    h.cPlanes = 1;
    h.cBitCount = USHORT(bits);
    h.cxResolution = h.cyResolution = 7200;
}

// Returns false only when the mask bitmap cannot be made. A missing colour bitmap is reported and
// left 0, and hvRealizeCursor tests for that itself.
bool MakeWorkBitmaps() {
    hvQueryBestSize(0, &cellWidth, &cellHeight, nullptr);
    BITMAPINFOHEADER2 mono;
    FillHeader(mono, cellWidth, 2 * cellHeight, 1);
    maskBitmap = GpiCreateBitmap(gfbMonoScratchPS, &mono, 0, nullptr, nullptr);
    if (!maskBitmap || maskBitmap == HBM_ERROR) {
        maskBitmap = 0;
        hvReportRoutineError("hvRealizeCursor", "GpiCreateBitmap");
        return false;
    }
    // Rows are padded to 32 bits: a cell 32 pels wide takes 4 bytes a row, one of 40 takes 8.
    // SetBit and the image size in hvRealizeCursor rest on this value.
    rowBytes = (cellWidth + 31) / 32 * 4;
    BITMAPINFOHEADER2 colour;
    FillHeader(colour, cellWidth, cellHeight,
               std::min<int>(int(hvDisplayInfo.bitmapBitCount), 8));
    colorBitmap = GpiCreateBitmap(gfbColorScratchPS, &colour, 0, nullptr, nullptr);
    if (!colorBitmap || colorBitmap == HBM_ERROR) {
        colorBitmap = 0;
        hvReportRoutineError("hvRealizeCursor", "GpiCreateBitmap.2");
    }
    return true;
}

// The pixel of an RGB in the installed colormap; black or white when it has none.
Pixel CursorPixel(ScreenPtr screen, unsigned r, unsigned g, unsigned b, bool light) {
    ColormapPtr map = hvScreenPriv.hvInstalledColormap;
    ColorItemRec item{};
    item.pixel = light ? screen->whitePixel : screen->blackPixel;
    if (!map) return item.pixel;
    item.red = CARD16(r);
    item.green = CARD16(g);
    item.blue = CARD16(b);
    AllocColorUncharged(map, &item);
    return item.pixel;
}

// A screen that is not found maps to slot 0, so the result stays a usable index into devPriv.
int ScreenIndex(ScreenPtr screen) {
    for (int i = 0; i < screenInfo.screenCount && i < CursorScreens; i++)
        if (screenInfo.screens[i] == screen) return i;
    return 0;
}

bool Bit(const unsigned char *bits, int stride, int r, int c) {
    return (bits[r * stride + c / 8] >> (7 - c % 8)) & 1;
}

void SetBit(std::vector<uint8_t> &image, int row, int c, bool on) {
    uint8_t &byte = image[size_t(row) * size_t(rowBytes) + size_t(c / 8)];
    uint8_t bit = uint8_t(0x80 >> (c % 8));
    byte = on ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
}

} // namespace

Bool hvRealizeCursor(ScreenPtr screen, CursorPtr cursor) {
    if (traceEnabled)
        ErrorF("hvRealizeCursor( pScreen= 0x%p, pCurs=%p)\n", static_cast<void *>(screen),
               static_cast<void *>(cursor));
    HPOINTER pointer = 0;
    if (!hvUseXCursors) {
        // TRUE asks for a copy of the system arrow, which gives the cursor a handle of its own for
        // hvUnrealizeCursor to destroy.
        pointer = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, TRUE);
        if (!pointer) hvReportRoutineError("hvRealizeCursor", "WinQuerySysPointer");
    } else {
        if (!maskBitmap && !MakeWorkBitmaps()) return FALSE;
        if (!colorBitmap) {
            ErrorF("hvRealizeCursor: no Cursor Bitmap allocated!\n");
            return FALSE;
        }
        const CursorBitsRec *bits = cursor->bits;
        // What exceeds the cell is dropped at the bottom and right. The stride below still uses
        // the full width, because the source rows keep their length.
        const int h = std::min<int>(bits->height, cellHeight);
        const int w = std::min<int>(bits->width, cellWidth);
        // Small cursors are shown at twice their size when asked for.
        const int scale = (CursorSize && w <= cellWidth / 2 && h <= cellHeight / 2) ? 2 : 1;
        const int stride = (bits->width + 31) / 32 * 4;
        // Rows run bottom up. The first cellHeight rows are the XOR half and start at 0; the rest
        // are the AND half and start at 1, so pels outside the cursor leave the screen as it is.
        std::vector<uint8_t> image(size_t(rowBytes) * 2 * cellHeight, 0);
        std::fill(image.begin() + rowBytes * cellHeight, image.end(), 0xFF);
        for (int r = 0; r < h; r++)
            for (int c = 0; c < w; c++) {
                bool m = Bit(bits->mask, stride, r, c), s = Bit(bits->source, stride, r, c);
                // Normally a 1 marks pels in the mask but not in the source. With hvReverseCursors
                // it marks the source pels instead, which swaps the two colours.
                bool xorBit = hvReverseCursors ? (m && s) : (m && !s);
                for (int i = 0; i < scale; i++)
                    for (int j = 0; j < scale; j++) {
                        // Flips top to bottom: with h 16 and scale 2, source row 0 fills rows 31
                        // and 30, and source row 15 fills rows 1 and 0.
                        int row = h * scale - 1 - (r * scale + i), col = c * scale + j;
                        SetBit(image, row, col, xorBit);
                        SetBit(image, cellHeight + row, col, !m);
                    }
            }
        if (GpiSetBitmap(gfbColorScratchPS, colorBitmap) == HBM_ERROR)
            hvReportRoutineError("hvRealizeCursor", "GpiSetBitmap");
        POINTL all[2] = {{0, 0}, {cellWidth, cellHeight}};
        // The colour blit below covers only the cursor's own corner, so the whole cell is cleared
        // first to remove the cursor painted before.
        GpiBitBlt(gfbColorScratchPS, 0, 2, all, ROP_ZERO, BBO_IGNORE);
        // XOR 1 (mask only) shows the background, XOR 0 the foreground.
        Pixel fg = CursorPixel(screen, cursor->foreRed, cursor->foreGreen, cursor->foreBlue, false);
        Pixel bg = CursorPixel(screen, cursor->backRed, cursor->backGreen, cursor->backBlue, true);
        IMAGEBUNDLE colours{};
        colours.lColor = LONG(bg);
        colours.lBackColor = LONG(fg);
        GpiSetAttrs(gfbColorScratchPS, PRIM_IMAGE, IBB_COLOR | IBB_BACK_COLOR, 0, &colours);
        if (GpiSetBitmap(gfbMonoScratchPS, maskBitmap) == HBM_ERROR)
            hvReportRoutineError("hvRealizeCursor", "GpiSetBitmap.util1HPS");
        // The transfer header is shared with other drawing code, so its size is borrowed for this
        // one call and put back before any failure can return.
        ULONG cx = gfbXferInfo1->cx, cy = gfbXferInfo1->cy;
        gfbXferInfo1->cx = cellWidth;
        gfbXferInfo1->cy = ULONG(2 * cellHeight);
        LONG set = GpiSetBitmapBits(gfbMonoScratchPS, 0, 2 * cellHeight, image.data(), gfbXferInfo1);
        gfbXferInfo1->cx = cx;
        gfbXferInfo1->cy = cy;
        bool ok = set != GPI_ALTERROR && set > 0;
        if (!ok) hvReportRoutineError("hvRealizeCursor", "GpiSetBitmapBits");
        // Source origin (0, 0) reads the XOR half of the mask bitmap: its 1 bits become lColor,
        // its 0 bits lBackColor.
        POINTL pts[3] = {{0, 0}, {w * scale, h * scale}, {0, 0}};
        if (ok && GpiBitBlt(gfbColorScratchPS, gfbMonoScratchPS, 3, pts, ROP_SRCCOPY, BBO_IGNORE) ==
                      GPI_ERROR) {
            hvReportRoutineError("hvRealizeCursor", "GpiBitBlt");
            ok = false;
        }
        // Both bitmaps are deselected on success and failure alike. The scratch spaces serve other
        // code, and a bitmap can be selected into only one presentation space at a time.
        GpiSetBitmap(gfbMonoScratchPS, 0);
        GpiSetBitmap(gfbColorScratchPS, 0);
        if (!ok) return FALSE;
        // Hot spot from the pointer's lower-left corner, inside the cell.
        LONG hotX = std::clamp<LONG>(LONG(bits->xhot) * scale, 0, cellWidth - 1);
        // With h 16 and scale 2, yhot 0 gives 15 * 2 + 1 = 31, the top row of the doubled image,
        // and yhot 15 gives 1. The clamp catches a hot spot in the part that was cut off.
        LONG hotY = std::clamp<LONG>(LONG(h - 1 - bits->yhot) * scale + (scale - 1), 0,
                                     cellHeight - 1);
        if (hvColorCursors) {
            POINTERINFO info{};
            info.fPointer = 1;
            info.xHotspot = hotX;
            info.yHotspot = hotY;
            info.hbmPointer = maskBitmap;
            info.hbmColor = colorBitmap;
            pointer = WinCreatePointerIndirect(HWND_DESKTOP, &info);
        } else {
            pointer = WinCreatePointer(HWND_DESKTOP, maskBitmap, TRUE, hotX, hotY);
        }
        if (!pointer) hvReportRoutineError("hvRealizeCursor", "WinCreatePointer");
    }
    // A cursor without a pointer could never be shown: the cursor layer gives it up.
    if (!pointer) return FALSE;
    cursor->devPriv[ScreenIndex(screen)] = pointer;
    // Gives hvCurrentPointer a valid handle before hvDisplayCursor has run for the first time.
    if (firstRealise) {
        hvCurrentPointer = pointer;
        firstRealise = false;
    }
    if (traceEnabled)
        ErrorF("hvRealizeCursor current_ptr=0x%p\n",
               reinterpret_cast<void *>(uintptr_t(hvCurrentPointer)));
    return TRUE;
}

Bool hvUnrealizeCursor(ScreenPtr screen, CursorPtr cursor) {
    if (traceEnabled)
        ErrorF("hvUnrealizeCursor( pScreen= 0x%p, pCurs= 0x%p )\n", static_cast<void *>(screen),
               static_cast<void *>(cursor));
    if (!cursor) return TRUE;
    return WinDestroyPointer(cursor->devPriv[ScreenIndex(screen)]);
}

Bool hvDisplayCursor(ScreenPtr screen, CursorPtr cursor) {
    // No cursor (the sprite leaving the screen): the pointer shown stays.
    if (!cursor) return TRUE;
    // Recorded before the skip test, so hvCurrentPointer names the wanted pointer even when
    // WinSetPointer is not called.
    hvCurrentPointer = cursor->devPriv[ScreenIndex(screen)];
    if (displaySkipGeneration != generationNumber) {
        displaySkipGeneration = generationNumber;
        return TRUE;
    }
    BOOL ok = WinSetPointer(HWND_DESKTOP, hvCurrentPointer);
    if (!ok) hvReportRoutineError("hvDisplayCursor", "WinSetPointer");
    return ok;
}

// The colours are painted into the pointer when it is made, so recolouring destroys and rebuilds
// it. The calls go through the screen's procedures, and a failed rebuild is returned without
// displaying anything.
Bool hvRecolorCursor(ScreenPtr screen, CursorPtr cursor, Bool displayed) {
    if (traceEnabled)
        ErrorF("hvRecolorCursor( pScreen = 0x%p, pCurs = 0x%p disp=%d)\n",
               static_cast<void *>(screen), static_cast<void *>(cursor), displayed);
    screen->UnrealizeCursorProc(screen, cursor);
    Bool ok = screen->RealizeCursorProc(screen, cursor);
    if (ok && displayed) screen->DisplayCursorProc(screen, cursor);
    return ok;
}

Bool hvSetCursorPosition(ScreenPtr, int x, int y, Bool generateEvent) {
    if (traceEnabled)
        ErrorF("hvSetCursorPosition(pScreen=%p, x=%d, y=%d, generateEvent %d)\n", nullptr,
               int(uint16_t(x)), int(uint16_t(y)), generateEvent);
    if (generateEvent) {
        // Queued input first, so that the warp's motion comes after it.
        ProcessInputQueue();
        DeviceIntPtr pointer = GetCorePointer();
        if (pointer && pointer->processInput) {
            EventRec e{};
            e.bytes[0] = MotionNotify;
            PutCard32(e.bytes, 4, ServerMilliseconds());
            PutCard16(e.bytes, 20, CARD16(x));
            PutCard16(e.bytes, 22, CARD16(y));
            pointer->processInput(&e, pointer, 1);
        }
    }
    if (traceEnabled) ErrorF("hvSetCursorPosition end generate event\n");
    if (positionSkipGeneration != generationNumber) {
        positionSkipGeneration = generationNumber;
        return TRUE;
    }
    // X counts rows from the top and the desktop from the bottom: on a screen 768 high, y 0
    // becomes 767.
    return WinSetPointerPos(HWND_DESKTOP, LONG(uint16_t(x)),
                            LONG(hvDisplayInfo.height) - 1 - LONG(uint16_t(y)));
}

// Intersects the box with the screen. The upper bounds are exclusive, so x2 may equal the screen
// width.
void hvCursorLimits(ScreenPtr screen, CursorPtr cursor, BoxPtr box, BoxPtr result) {
    result->x1 = std::max<int16_t>(box->x1, 0);
    result->y1 = std::max<int16_t>(box->y1, 0);
    result->x2 = std::min<int16_t>(box->x2, int16_t(screen->width));
    result->y2 = std::min<int16_t>(box->y2, int16_t(screen->height));
    if (traceEnabled)
        ErrorF("hvCursorLimits( pScr= 0x%p, pCurs= 0x%p,) x1 %d y1 %d x2 %d y2 %d\n",
               static_cast<void *>(screen), static_cast<void *>(cursor), result->x1, result->y1,
               result->x2, result->y2);
}

void hvConstrainCursor(ScreenPtr, BoxPtr) {}
