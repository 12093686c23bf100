// The drawing, image and text requests: each checks its request, validates the GC against the
// drawable and hands the list to the GC's operations. Every count comes from the request
// length, so no list reaches past the request.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "dixpriv.h"
#include "font.h"
#include "gc.h"
#include "os.h"
#include "pixmap.h"
#include "requests.h"
#include "resource.h"
#include "screen.h"
#include "window.h"

namespace {

// Image formats of PutImage and GetImage.
constexpr unsigned XYBitmap = 0, XYPixmap = 1, ZPixmap = 2;

// Row bytes of `width` pixels at `depth`, without wrapping for any width a request can name.
uint64_t RowBytes(uint64_t width, int depth) {
    // Rounds the width up to whole pad units and turns those into bytes. With 32-bit pads at depth
    // 1, width 33 gives (33 + 31) >> 5 = 2 units, shifted left by 2 to 8 bytes.
    const PaddingInfo &p = pixmapPadding[depth];
    return ((width + static_cast<uint64_t>(p.padRoundUp)) >> p.padPixelsLog2) << p.padBytesLog2;
}

} // namespace

// The drawable and GC of a drawing request, validated against each other. The client's
// cache remembers the last pair that passed, so repeated drawing skips the lookups.
int ValidateDrawableAndGC(ClientPtr client, XID drawableId, XID gcId, DrawablePtr *drawableOut,
                          GCPtr *gcOut) {
    DrawablePtr drawable;
    GCPtr gc;
    // Both ids must match the remembered ones. GC id 0 never takes this path, so an empty cache
    // entry is not mistaken for a hit.
    if (gcId != 0 && gcId == client->cachedGCId && drawableId == client->cachedDrawableId &&
        client->cachedGC && client->cachedDrawable) {
        drawable = client->cachedDrawable;
        gc = client->cachedGC;
    } else {
        // When only one id differs, the other half of the cache can still be used and a single
        // lookup is done. The new combination then goes through the match test below.
        drawable = drawableId == client->cachedDrawableId && drawableId != 0
                       ? client->cachedDrawable
                       : static_cast<DrawablePtr>(LookupResourceByClass(drawableId, RC_DRAWABLE));
        if (!drawable) return Fail(client, drawableId, BadDrawable);
        gc = gcId == client->cachedGCId && client->cachedGC
                 ? client->cachedGC
                 : static_cast<GCPtr>(LookupResourceByType(gcId, RT_GC));
        if (!gc) return Fail(client, gcId, BadGC);
        // A GC fits drawables of its own depth and screen, and InputOnly windows cannot be drawn
        // on. The cached pair passed this test when it was stored.
        if (drawable->type == UNDRAWABLE_WINDOW || drawable->depth != gc->depth ||
            drawable->screen != gc->screen)
            return Fail(client, drawableId, BadMatch);
        // Stored only after the checks, so a request that fails leaves the previous pair in the
        // cache.
        client->cachedDrawable = drawable;
        client->cachedDrawableId = drawableId;
        client->cachedGC = gc;
        client->cachedGCId = gcId;
    }
    // Runs for cached pairs too: differing serials mean the GC has not been prepared for the
    // drawable's present state. Operations must be called after this.
    if (drawable->serial != gc->serial) ValidateGCForDrawable(drawable, gc);
    *drawableOut = drawable;
    *gcOut = gc;
    return Success;
}

// Clears the part of the rectangle that lies inside the window. A rectangle wholly outside it is
// no error: the request succeeds and the screen is not called.
int ProcClearToBackground(ClientPtr client) {
    const uint8_t *req = client->requestData;
    if (RequestUnits(client) != 4) return BadLength;
    const XID id = GetCard32(req, 4);
    WindowPtr window = LookupWindowById(id, client);
    if (!window) return BadWindow;
    if (window->drawable.class_ == InputOnlyClass) return Fail(client, id, BadMatch);
    const unsigned exposures = req[1];
    if (exposures > 1) return Fail(client, exposures, BadValue);
    // The rectangle is cut to the window here, so the screen never sees a size it would
    // take for "to the edge"; a zero size still reaches the edge.
    auto span = [](int64_t from, int64_t size, int64_t limit, int *start, int *extent) {
        // With limit 100, start -5 and size 20 end at 15, and the start is then raised to 0,
        // leaving an extent of 15. The end must be worked out before the start is clipped, or the
        // extent would grow to 20.
        int64_t end = size == 0 ? limit : from + size;
        from = std::max<int64_t>(from, 0);
        end = std::min(end, limit);
        *start = static_cast<int>(from);
        *extent = static_cast<int>(end - from);
        // False when nothing is left: start 120 with limit 100 ends before it begins.
        return end > from;
    };
    int x, y, width, height;
    // Each axis is cut separately, and an empty result on either one ends the request.
    if (!span(GetInt16(req, 8), GetCard16(req, 12), window->drawable.width, &x, &width) ||
        !span(GetInt16(req, 10), GetCard16(req, 14), window->drawable.height, &y, &height))
        return client->noClientException;
    window->drawable.screen->ClearToBackgroundProc(window, x, y, width, height, exposures);
    return client->noClientException;
}

namespace {

// The source, destination and GC of CopyArea and CopyPlane (`units` long), on one screen;
// the source may be the destination itself.
int CopyOperands(ClientPtr client, unsigned units, DrawablePtr *src, DrawablePtr *dst,
                 GCPtr *gc) {
    const uint8_t *req = client->requestData;
    if (RequestUnits(client) != units) return BadLength;
    const XID sourceId = GetCard32(req, 4), dstId = GetCard32(req, 8);
    // The destination is checked against the GC first; the source needs no GC and is looked up on
    // its own, unless it is the same drawable.
    if (int error = ValidateDrawableAndGC(client, dstId, GetCard32(req, 12), dst, gc))
        return error;
    *src = sourceId == dstId ? *dst : LookupDrawableById(sourceId, client);
    if (!*src) return Fail(client, sourceId, BadDrawable);
    // A copy stays within one screen, because the operations called are those of the destination's
    // GC.
    if ((*src)->screen != (*dst)->screen) return Fail(client, dstId, BadMatch);
    return Success;
}

void SendCopyExposures(ClientPtr client, GCPtr gc, DrawablePtr dst, RegionPtr region, int major) {
    // The GC decides whether the client wants to hear of parts that could not be copied.
    if (!gc->graphicsExposures) return;
    // A null region is passed on as well, so the screen is called even when the copy reported
    // nothing missing.
    dst->screen->SendGraphicsExposeProc(client, region, dst->id, major, 0);
    if (region) dst->screen->RegionDestroyProc(region);
}

} // namespace

// Copies between drawables of equal depth. CopyOperands has already checked the length, the GC and
// the screens, so just the depths are left to compare.
int ProcCopyArea(ClientPtr client) {
    const uint8_t *req = client->requestData;
    DrawablePtr src, dst;
    GCPtr gc;
    if (int error = CopyOperands(client, 7, &src, &dst, &gc)) return error;
    if (src->depth != dst->depth) return Fail(client, GetCard32(req, 8), BadMatch);
    // The operation takes the size before the destination position, while the request holds them
    // the other way round: destination at 20 and 22, size at 24 and 26.
    RegionPtr region = gc->ops->CopyArea(src, dst, gc, GetInt16(req, 16), GetInt16(req, 18),
                                         GetCard16(req, 24), GetCard16(req, 26), GetInt16(req, 20),
                                         GetInt16(req, 22));
    // 62 is the major opcode of CopyArea and 63 that of CopyPlane; the exposure event names the
    // request it answers.
    SendCopyExposures(client, gc, dst, region, 62);
    return client->noClientException;
}

int ProcCopyPlane(ClientPtr client) {
    const uint8_t *req = client->requestData;
    DrawablePtr src, dst;
    GCPtr gc;
    if (int error = CopyOperands(client, 8, &src, &dst, &gc)) return error;
    const CARD32 plane = GetCard32(req, 28);
    // Exactly one bit must be set, and it must lie within the source's depth. 6 & 5 is 4, so 6 is
    // refused; at depth 8 the highest plane allowed is 128.
    if (plane == 0 || (plane & (plane - 1)) != 0 || plane > (1ull << (src->depth - 1)))
        return Fail(client, plane, BadValue);
    RegionPtr region = gc->ops->CopyPlane(src, dst, gc, GetInt16(req, 16), GetInt16(req, 18),
                                          GetCard16(req, 24), GetCard16(req, 26), GetInt16(req, 20),
                                          GetInt16(req, 22), plane);
    SendCopyExposures(client, gc, dst, region, 63);
    return client->noClientException;
}

namespace {

// A geometry request's list: the bytes after its `head` bytes, as `T` records.
template <typename T> T *ListAfter(ClientPtr client, size_t head) {
    // A view into the request itself, not a copy, so it holds only while the request data does.
    return reinterpret_cast<T *>(client->requestData + head);
}

// The request must be at least as long as the head, or the subtraction wraps; RecordList checks
// this first. Seven units after a 12-byte head leave 16 bytes.
size_t ListBytes(ClientPtr client, size_t head) {
    return 4 * static_cast<size_t>(RequestUnits(client)) - head;
}

// For requests with the drawable at byte 4 and the GC at byte 8.
int ValidateRequestPair(ClientPtr client, DrawablePtr *drawable, GCPtr *gc) {
    const uint8_t *req = client->requestData;
    return ValidateDrawableAndGC(client, GetCard32(req, 4), GetCard32(req, 8), drawable, gc);
}

// PolyPoint and PolyLine: a coordinate mode, then points.
int PointList(ClientPtr client, bool lines) {
    // The three units are the fixed head; with less, the ids read below would lie outside the
    // request.
    if (RequestUnits(client) < 3) return BadLength;
    const unsigned mode = client->requestData[1];
    if (mode > 1) return Fail(client, mode, BadValue);
    DrawablePtr drawable;
    GCPtr gc;
    if (int error = ValidateRequestPair(client, &drawable, &gc)) return error;
    // A point is two 16-bit coordinates, that is one unit, so the units left are the number of
    // points.
    const int count = static_cast<int>(RequestUnits(client)) - 3;
    // An empty list draws nothing, but the ids have been checked by now and bad ones are still
    // reported.
    if (count > 0) {
        auto *points = ListAfter<SpanPoint>(client, 12);
        if (lines)
            gc->ops->Polylines(drawable, gc, static_cast<int>(mode), count, points);
        else
            gc->ops->PolyPoint(drawable, gc, static_cast<int>(mode), count, points);
    }
    return client->noClientException;
}

// The requests whose list is whole records of `T` after a 12-byte head.
template <typename T>
int RecordList(ClientPtr client, void (*GCOpsTable::*op)(DrawablePtr, GCPtr, int, T *)) {
    // The operation comes in as a pointer to a member of the GC's table, so one body serves
    // segments, rectangles and arcs, with the record type setting the stride.
    if (RequestUnits(client) < 3) return BadLength;
    const size_t bytes = ListBytes(client, 12);
    // A partial record at the end is refused: with 8-byte rectangles, 20 bytes would leave 4 over.
    if (bytes % sizeof(T) != 0) return BadLength;
    DrawablePtr drawable;
    GCPtr gc;
    if (int error = ValidateRequestPair(client, &drawable, &gc)) return error;
    const int count = static_cast<int>(bytes / sizeof(T));
    // The table is read from the GC after validation, so an operation table replaced by validation
    // is the one used.
    if (count > 0) (gc->ops->*op)(drawable, gc, count, ListAfter<T>(client, 12));
    return client->noClientException;
}

} // namespace

int ProcPolyPoint(ClientPtr client) {
    return PointList(client, false);
}

int ProcPolyLine(ClientPtr client) {
    return PointList(client, true);
}

int ProcPolySegment(ClientPtr client) {
    return RecordList<SegmentRec>(client, &GCOpsTable::PolySegment);
}

int ProcPolyRectangle(ClientPtr client) {
    return RecordList<RectangleRec>(client, &GCOpsTable::PolyRectangle);
}

int ProcPolyArc(ClientPtr client) {
    return RecordList<ArcRec>(client, &GCOpsTable::PolyArc);
}

int ProcPolyFillRectangle(ClientPtr client) {
    return RecordList<RectangleRec>(client, &GCOpsTable::PolyFillRect);
}

int ProcPolyFillArc(ClientPtr client) {
    return RecordList<ArcRec>(client, &GCOpsTable::PolyFillArc);
}

// Shape and fill mode are checked before the drawable and GC, so a request with both wrong reports
// BadValue.
int ProcFillPoly(ClientPtr client) {
    const uint8_t *req = client->requestData;
    if (RequestUnits(client) < 4) return BadLength;
    const unsigned shape = req[12], mode = req[13];
    if (shape > 2) return Fail(client, shape, BadValue);
    if (mode > 1) return Fail(client, mode, BadValue);
    DrawablePtr drawable;
    GCPtr gc;
    if (int error = ValidateRequestPair(client, &drawable, &gc)) return error;
    const int count = static_cast<int>(RequestUnits(client)) - 4;
    if (count > 0)
        gc->ops->FillPolygon(drawable, gc, static_cast<int>(shape), static_cast<int>(mode), count,
                             ListAfter<SpanPoint>(client, 16));
    return client->noClientException;
}

// Checks the pixel data against the length the format implies and passes it on in place. The depth
// byte is compared with the drawable before it is used, so the padding table is indexed by a depth
// the drawable really has.
int ProcPutImage(ClientPtr client) {
    const uint8_t *req = client->requestData;
    // The six units hold the fields up to the depth in byte 21; the pixels start at byte 24.
    if (RequestUnits(client) < 6) return BadLength;
    DrawablePtr drawable;
    GCPtr gc;
    if (int error = ValidateRequestPair(client, &drawable, &gc)) return error;
    const unsigned format = req[1], width = GetCard16(req, 12), height = GetCard16(req, 14);
    const unsigned leftPad = req[20], depth = req[21];
    const unsigned scanlinePad = static_cast<unsigned>(screenInfo.bitmapScanlinePad);
    uint64_t rowBytes;
    switch (format) {
    case XYBitmap:
        // A bitmap has one plane whatever the drawable's depth. The left pad counts bits to skip
        // in each row and must stay below one scanline unit.
        if (depth != 1 || leftPad >= scanlinePad) return BadMatch;
        // Skipped bits take up room in the row: width 30 with left pad 5 needs 35 bits, which is 8
        // bytes with 32-bit pads rather than 4.
        rowBytes = RowBytes(width + leftPad, 1);
        break;
    case XYPixmap:
        if (depth != drawable->depth || leftPad >= scanlinePad) return BadMatch;
        // One bitmap per plane, so a row of the image costs a bitmap row for each bit of depth.
        rowBytes = RowBytes(width + leftPad, 1) * depth;
        break;
    case ZPixmap:
        // Packed pixels have no left pad, so anything but 0 is a mismatch.
        if (depth != drawable->depth || leftPad != 0) return BadMatch;
        rowBytes = RowBytes(width, static_cast<int>(depth));
        break;
    default: return Fail(client, format, BadValue);
    }
    // In 64 bits: rows of a wide image times its height pass 32 bits.
    if (RequestUnits(client) != 6 + (rowBytes * height + 3) / 4) return BadLength;
    gc->ops->PutImage(drawable, gc, static_cast<int>(depth), GetInt16(req, 16), GetInt16(req, 18),
                      static_cast<int>(width), static_cast<int>(height), static_cast<int>(leftPad),
                      static_cast<int>(format), reinterpret_cast<char *>(client->requestData + 24));
    return client->noClientException;
}

namespace {

constexpr uint64_t ImageStripBytes = 8192;

// Whole lines per strip: as many as fit in a strip, and, when the image takes more than one
// strip, a count whose bytes are a multiple of 4.
uint64_t LinesPerStrip(uint64_t rowBytes, uint64_t height) {
    // An image with no bytes gets 0 lines, and the caller then sends none.
    if (rowBytes == 0 || height == 0) return 0;
    // A row of a whole strip or more goes alone. Otherwise rows are packed: 3-byte rows in an
    // image of 5000 lines start at 8192 / 3 = 2730.
    uint64_t lines = rowBytes < ImageStripBytes ? std::min(ImageStripBytes / rowBytes, height) : 1;
    // Goes down first and then up: 2730 rows of 3 bytes are 8190 bytes, and 2728 rows, 8184 bytes,
    // is the next multiple of 4. Very wide rows may go up instead, past the image's height, so the
    // caller limits the count to the lines left. An image that fits in one strip needs no
    // adjustment.
    if (lines < height) {
        while (lines > 1 && (rowBytes * lines) % 4 != 0) lines--;
        while ((rowBytes * lines) % 4 != 0) lines++;
    }
    return lines;
}

} // namespace

// Answers with a header and then the pixels strip by strip, so a large image never needs a buffer
// of its full size. The header announces the total beforehand, so the strips must add up to
// exactly that.
int ProcGetImage(ClientPtr client) {
    const uint8_t *req = client->requestData;
    if (RequestUnits(client) != 5) return BadLength;
    const unsigned format = req[1];
    if (format != XYPixmap && format != ZPixmap) return Fail(client, format, BadValue);
    const XID id = GetCard32(req, 4);
    DrawablePtr drawable = LookupDrawableById(id, client);
    if (!drawable) return Fail(client, id, BadDrawable);
    const int x = GetInt16(req, 8), y = GetInt16(req, 10);
    const int width = GetCard16(req, 12), height = GetCard16(req, 14);
    const CARD32 planeMask = GetCard32(req, 16);
    CARD32 visual = 0;
    if (drawable->type == DRAWABLE_WINDOW) {
        auto *window = reinterpret_cast<WindowPtr>(drawable);
        const int border = window->bordWdt;
        const ScreenRec *screen = drawable->screen;
        // The window must be viewable, and the area must lie on the screen and within the window
        // with its border. Positions count from inside the border, so with a border of 2, x may be
        // as low as -2.
        if (!window->viewable || x + drawable->x < 0 || x + drawable->x + width > screen->width ||
            y + drawable->y < 0 || y + drawable->y + height > screen->height || x < -border ||
            x + width > drawable->width + border || y < -border ||
            y + height > drawable->height + border)
            return BadMatch;
        visual = WindowVisual(window);
    } else if (x < 0 || x + width > drawable->width || y < 0 || y + height > drawable->height) {
        // A pixmap has neither border nor screen position, so the area must lie within its own
        // bounds.
        return BadMatch;
    }
    const int depth = drawable->depth;
    // Planes above the depth do not exist; without this mask, stray bits in the request would
    // inflate the announced length.
    const uint64_t depthMask = depth >= 32 ? 0xFFFFFFFFull : (1ull << depth) - 1;
    uint64_t rowBytes, total;
    if (format == ZPixmap) {
        rowBytes = RowBytes(static_cast<uint64_t>(width), depth);
        total = rowBytes * static_cast<uint64_t>(height);
    } else {
        rowBytes = RowBytes(static_cast<uint64_t>(width), 1);
        // One bitmap for each requested plane: plane mask 0xF0 at depth 8 counts four.
        total = rowBytes * static_cast<uint64_t>(height) *
                static_cast<uint64_t>(__builtin_popcountll(planeMask & depthMask));
    }
    const uint64_t lines = LinesPerStrip(rowBytes, static_cast<uint64_t>(height));
    // The strip buffer is taken before the reply goes out, so a failure is still an error.
    std::vector<char> strip;
    try {
        // Rounded up to whole words: 6 bytes reserve 8. The vector starts out as zeros.
        strip.resize((rowBytes * lines + 3) & ~uint64_t{3});
    } catch (const std::bad_alloc &) {
        return BadAlloc;
    }
    uint8_t reply[32] = {};
    reply[0] = 1;
    reply[1] = static_cast<uint8_t>(depth);
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    // In words, rounded up, as the reply format requires.
    PutCard32(reply, 4, static_cast<CARD32>((total + 3) / 4));
    PutCard32(reply, 8, visual);
    WriteReplyToClient(client, 32, reply);
    // Happens with zero width or height, or when the plane mask names no existing plane; the
    // header alone is then the whole answer.
    if (total == 0) return client->noClientException;
    auto sendPlane = [&](CARD32 mask) {
        for (int done = 0; done < height;) {
            // The last strip may be shorter than the others, and this also limits a strip count
            // larger than the image.
            const int n = static_cast<int>(std::min<uint64_t>(lines, height - done));
            // A back end that cannot read images back yet sends zeros.
            if (drawable->screen->GetImageProc)
                drawable->screen->GetImageProc(drawable, x, y + done, width, n,
                                               static_cast<int>(format), mask, strip.data());
            // Earlier strips are multiples of 4 bytes, so only the last strip of a run can end off
            // a word boundary.
            QueueClientOutput(client, static_cast<int>(rowBytes * static_cast<uint64_t>(n)),
                              strip.data());
            done += n;
        }
    };
    if (format == ZPixmap) {
        sendPlane(planeMask);
    } else {
        // From the highest plane down, each sent as a complete bitmap. The planes sent are the
        // ones counted for the total.
        for (uint64_t bit = 1ull << (depth - 1); bit != 0; bit >>= 1)
            if (planeMask & bit) sendPlane(static_cast<CARD32>(bit));
    }
    return client->noClientException;
}

namespace {

// The trace line of a text request: its name, drawable, origin and the GC values that decide
// how the text is drawn.
void TraceTextRequest(const char *name, DrawablePtr drawable, GCPtr gc, int x, int y,
                      bool endLine = true) {
    // Leaving out the line end lets ImageText put its string on the same line.
    ErrorF("%s %p %d,%d GC( %d %d %d %d %d )%s", name, static_cast<void *>(drawable), x, y,
           static_cast<int>(gc->fillStyle), static_cast<int>(gc->function),
           static_cast<int>(gc->planeMask), static_cast<int>(gc->fgPixel),
           static_cast<int>(gc->bgPixel), endLine ? "\n" : "");
}

// PolyText8 and PolyText16: text items, each a string or a font shift, drawn as they come.
int PolyText(ClientPtr client, int bytesPerChar) {
    // Draws item by item, with x carried from one to the next and y fixed. An error in a later
    // item stops the request, but the strings before it have already been drawn and a font change
    // stays in the GC.
    const uint8_t *req = client->requestData;
    if (RequestUnits(client) < 4) return BadLength;
    DrawablePtr drawable;
    GCPtr gc;
    if (int error = ValidateRequestPair(client, &drawable, &gc)) return error;
    const size_t end = 4 * static_cast<size_t>(RequestUnits(client));
    int x = GetInt16(req, 12);
    const int y = GetInt16(req, 14);
    if (logStrings) TraceTextRequest(bytesPerChar == 1 ? "ProcPolyText8" : "ProcPolyText16",
                                     drawable, gc, x, y);
    // Fewer than 3 bytes left are the request's padding.
    for (size_t at = 16; end - at >= 3;) {
        const uint8_t *item = req + at;
        if (item[0] == 255) {
            // The loop guarantees 3 bytes, but a font item needs 5: the marker and a 4-byte id.
            if (end - at < 5) return BadLength;
            // Font ids in text items are most significant byte first in either byte order.
            const XID fontId = (static_cast<XID>(item[1]) << 24) |
                               (static_cast<XID>(item[2]) << 16) |
                               (static_cast<XID>(item[3]) << 8) | item[4];
            auto *font = static_cast<FontPtr>(LookupResourceByType(fontId, RT_FONT));
            if (!font) return Fail(client, fontId, BadFont);
            // Naming the font already in use changes nothing and costs no validation.
            if (font != gc->font) {
                ChangeGCVal value;
                value.val = fontId;
                if (int status = ChangeGCValues(gc, GCFont, &value, FALSE))
                    return Fail(client, lastErrorValue, status);
                // A new font can leave the GC out of step with the drawable, so it is validated
                // again before the next string is drawn.
                if (drawable->serial != gc->serial) ValidateGCForDrawable(drawable, gc);
            }
            at += 5;
            continue;
        }
        const unsigned count = item[0];
        // A count byte, an offset byte and the characters: three 2-byte characters take 8 bytes.
        // As 255 marks a font item, a string holds at most 254.
        const size_t bytes = 2 + static_cast<size_t>(count) * bytesPerChar;
        if (bytes > end - at) return BadLength;
        if (logStrings && bytesPerChar == 1)
            ErrorF("   %p %d %d >%.*s<\n", static_cast<void *>(gc->font), x,
                   static_cast<int8_t>(item[1]), static_cast<int>(count),
                   reinterpret_cast<const char *>(item + 2));
        // The offset is signed, so byte 254 moves the text 2 pixels left. It is added before
        // drawing, and the operation returns the x at which the next item starts.
        x += static_cast<int8_t>(item[1]);
        TextRequestHook(client, gc->font, static_cast<int>(count), bytesPerChar, item + 2);
        if (bytesPerChar == 1)
            x = gc->ops->PolyText8(drawable, gc, x, y, static_cast<int>(count),
                                   reinterpret_cast<char *>(const_cast<uint8_t *>(item + 2)));
        else
            x = gc->ops->PolyText16(
                drawable, gc, x, y, static_cast<int>(count),
                reinterpret_cast<unsigned short *>(const_cast<uint8_t *>(item + 2)));
        at += bytes;
    }
    return client->noClientException;
}

// Draws a single string whose count sits in the second byte of the request. Unlike PolyText there
// are no items, offsets or font changes, and no end position is needed.
int ImageText(ClientPtr client, int bytesPerChar) {
    const uint8_t *req = client->requestData;
    const unsigned count = req[1];
    // Sixteen fixed bytes plus the characters, rounded up: three 2-byte characters give (6 + 19) /
    // 4 = 6 units. The minimum is tested as well, before any field past the head is read.
    if (RequestUnits(client) < 4 || RequestUnits(client) != (bytesPerChar * count + 19) / 4) return BadLength;
    DrawablePtr drawable;
    GCPtr gc;
    if (int error = ValidateRequestPair(client, &drawable, &gc)) return error;
    if (logStrings) {
        TraceTextRequest(bytesPerChar == 1 ? "ProcImageText8" : "ProcImageText16", drawable, gc,
                         GetInt16(req, 12), GetInt16(req, 14), false);
        if (bytesPerChar == 1)
            ErrorF(">%.*s<\n", static_cast<int>(count), reinterpret_cast<const char *>(req + 16));
        else
            ErrorF("\n");
    }
    // Called before drawing with the characters as they arrived, as PolyText does for each of its
    // strings.
    TextRequestHook(client, gc->font, static_cast<int>(count), bytesPerChar, req + 16);
    char *chars = reinterpret_cast<char *>(client->requestData + 16);
    if (bytesPerChar == 1)
        gc->ops->ImageText8(drawable, gc, GetInt16(req, 12), GetInt16(req, 14), static_cast<int>(count),
                            chars);
    else
        gc->ops->ImageText16(drawable, gc, GetInt16(req, 12), GetInt16(req, 14),
                             static_cast<int>(count), reinterpret_cast<unsigned short *>(chars));
    return client->noClientException;
}

} // namespace

int ProcPolyText8(ClientPtr client) {
    return PolyText(client, 1);
}

// The character width of 2 selects both the item size and the 16-bit operation.
int ProcPolyText16(ClientPtr client) {
    return PolyText(client, 2);
}

int ProcImageText8(ClientPtr client) {
    return ImageText(client, 1);
}

int ProcImageText16(ClientPtr client) {
    return ImageText(client, 2);
}
