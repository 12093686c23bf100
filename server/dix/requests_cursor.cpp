// Cursors from bitmaps, and the screen's best sizes.
#include <algorithm>
#include <cstring>

#include "cursor.h"
#include "dixpriv.h"
#include "os.h"
#include "pixmap.h"
#include "requests.h"
#include "resource.h"
#include "screen.h"
#include "window.h"

namespace {

// Makes cursors out of bitmaps and answers queries for best sizes. ProcCreateCursor checks ids,
// depths, sizes and hot spot, reads source and mask into buffers of its own, and passes both to
// the cursor layer before registering the result under the client's id. ProcQueryBestSize lets the
// screen adjust the requested size and returns it.
constexpr int XYPixmapFormat = 1;

// The plane-1 bits of a bitmap, rows padded as the cursor layer keeps them.
unsigned char *ReadBitmap(PixmapPtr pixmap, size_t bytes) {
    auto *bits = static_cast<unsigned char *>(xalloc(bytes));
    if (!bits) return nullptr;
    std::memset(bits, 0, bytes);
    // A back end that cannot read images back yet gives an empty bitmap.
    if (pixmap->drawable.screen->GetImageProc)
        pixmap->drawable.screen->GetImageProc(&pixmap->drawable, 0, 0, pixmap->drawable.width,
                                              pixmap->drawable.height, XYPixmapFormat, 1,
                                              reinterpret_cast<char *>(bits));
    // The caller owns the buffer and must release it unless a cursor takes it over.
    return bits;
}

} // namespace

// The checks come before any allocation, so their error paths have nothing to free. After that,
// each failure up to the making of the cursor releases the buffers taken so far.
int ProcCreateCursor(ClientPtr client) {
    const uint8_t *req = client->requestData;
    if (RequestUnits(client) != 8) return BadLength;
    const XID id = GetCard32(req, 4), sourceId = GetCard32(req, 8), maskId = GetCard32(req, 12);
    if (!IsNewIdLegal(id, client)) return Fail(client, id, BadIDChoice);
    auto *source = static_cast<PixmapPtr>(LookupResourceByType(sourceId, RT_PIXMAP));
    if (!source) return Fail(client, sourceId, BadPixmap);
    auto *mask = static_cast<PixmapPtr>(LookupResourceByType(maskId, RT_PIXMAP));
    // Mask id 0 means no mask; another id that finds no pixmap is an error.
    if (!mask && maskId != 0) return Fail(client, maskId, BadPixmap);
    const unsigned width = source->drawable.width, height = source->drawable.height;
    if (source->drawable.depth != 1) return BadMatch;
    if (mask && (mask->drawable.depth != 1 || mask->drawable.width != width ||
                 mask->drawable.height != height))
        return BadMatch;
    // The hot spot lies on the image.
    const unsigned hotX = GetCard16(req, 28), hotY = GetCard16(req, 30);
    // Also refuses an empty source, since no hot spot is less than a width or height of 0.
    if (hotX >= width || hotY >= height) return BadMatch;
    // The same bound as glyph cursors: no pointer image is larger.
    if (width > MaxCursorGlyphSize || height > MaxCursorGlyphSize) return BadAlloc;
    // The buffers must suit both the row padding of the image read and the size the cursor layer
    // counts on, so the larger of the two is taken.
    const size_t bytes =
        std::max(static_cast<size_t>(PixmapBytePad(static_cast<int>(width), 1)) * height,
                 CursorImageBytes(width, height));
    unsigned char *sourceBits = ReadBitmap(source, bytes);
    if (!sourceBits) return BadAlloc;
    unsigned char *maskBits =
        mask ? ReadBitmap(mask, bytes) : static_cast<unsigned char *>(xalloc(bytes));
    if (!maskBits) {
        xrelease(sourceBits);
        return BadAlloc;
    }
    // Without a mask all bits are set, so each pixel of the source is painted in one of the two
    // colours.
    if (!mask) std::memset(maskBits, 0xFF, bytes);
    const CursorMetricRec metrics{static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                  static_cast<int16_t>(hotX), static_cast<int16_t>(hotY)};
    CursorPtr cursor =
        MakeCursorFromBits(sourceBits, maskBits, &metrics, GetCard16(req, 16), GetCard16(req, 18),
                           GetCard16(req, 20), GetCard16(req, 22), GetCard16(req, 24),
                           GetCard16(req, 26));
    // The buffers are released here only when no cursor was made; once there is one, they belong
    // to it.
    if (!cursor) {
        xrelease(sourceBits);
        xrelease(maskBits);
        return BadAlloc;
    }
    if (!AddResource(id, RT_CURSOR, cursor)) return BadAlloc;
    return client->noClientException;
}

// Class 0 asks about cursors, 1 about tiles and 2 about stipples.
int ProcQueryBestSize(ClientPtr client) {
    const uint8_t *req = client->requestData;
    if (RequestUnits(client) != 3) return BadLength;
    const unsigned sizeClass = req[1];
    if (sizeClass > 2) return Fail(client, sizeClass, BadValue);
    const XID id = GetCard32(req, 4);
    DrawablePtr drawable = LookupDrawableById(id, client);
    // The drawable lookup does not yield InputOnly windows, so the id is tried again as a window
    // before it is called bad.
    if (!drawable) {
        WindowPtr window = LookupWindowById(id, client);
        if (!window) return Fail(client, id, BadDrawable);
        // An InputOnly window answers only for cursors.
        if (sizeClass != 0) return Fail(client, id, BadMatch);
        drawable = &window->drawable;
    }
    uint16_t width = GetCard16(req, 8), height = GetCard16(req, 10);
    // Width and height go in as the client's wish and come back as the screen's answer in the same
    // variables.
    drawable->screen->QueryBestSizeProc(static_cast<int>(sizeClass), &width, &height,
                                        drawable->screen);
    uint8_t reply[32] = {};
    reply[0] = 1;
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    PutCard16(reply, 8, width);
    PutCard16(reply, 10, height);
    WriteReplyToClient(client, 32, reply);
    return client->noClientException;
}
