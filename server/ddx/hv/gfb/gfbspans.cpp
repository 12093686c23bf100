// Reading pixels back through the transfer surfaces.
#include <cstring>

#include "xio.h"

uint8_t *AccessDrawablePixels(PixmapPtr pixmap, uint8_t *buffer) {
    HPS hps = hvGetUnclippedPS(&pixmap->drawable);
    if (!hps) return buffer;
    // A copy of the transfer header: the read writes the space's colours into its table.
    alignas(BITMAPINFO2) uint8_t room[sizeof(BITMAPINFOHEADER2) + 256 * 4];
    const BITMAPINFO2 *xfer = pixmap->drawable.depth == 1 ? gfbXferInfo1 : gfbXferInfo8;
    BITMAPINFO2 *header = reinterpret_cast<BITMAPINFO2 *>(room);
    std::memcpy(room, xfer, sizeof(BITMAPINFOHEADER2));
    header->cx = pixmap->drawable.width;
    header->cy = pixmap->drawable.height;
    if (GpiQueryBitmapBits(hps, 0, pixmap->drawable.height, buffer, header) == GPI_ALTERROR) {
        hvReportRoutineError("AccessDrawablePixels", "GpiQueryBitmapBits");
        if (traceEnabled)
            ErrorF("AccessDrawablePixels pDraw %p depth %d hps %p w %d h %d buf %p\n",
                   static_cast<void *>(pixmap), pixmap->drawable.depth,
                   reinterpret_cast<void *>(uintptr_t(hps)), pixmap->drawable.width,
                   pixmap->drawable.height, static_cast<void *>(buffer));
    }
    return buffer;
}
