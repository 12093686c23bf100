// The font and font-path requests: they check the request and hand it to the font layer.
// Swapped clients reach these after the request swappers have put the fields in our order.
#include <cstring>

#include "dixpriv.h"
#include "font.h"
#include "os.h"
#include "resource.h"

namespace {

// The font named by a font id, or else the font of the GC with that id.
FontPtr FontOrGCFont(XID id) {
    // Fonts are tried first, so an id costs one lookup in the usual case. A GC can hold no font,
    // so null covers both an unknown id and a fontless GC, and the callers answer BadFont for
    // either.
    if (auto *font = static_cast<FontPtr>(LookupResourceByType(id, RT_FONT))) return font;
    auto *gc = static_cast<GCPtr>(LookupResourceByType(id, RT_GC));
    return gc ? gc->font : nullptr;
}

int Done(ClientPtr client) {
    return client->noClientException;
}

// ListFonts and ListFontsWithInfo share their layout: max names, pattern length, pattern.
int CheckListRequest(ClientPtr client, unsigned *maxNames, unsigned *length) {
    const CARD8 *request = client->requestData;
    // The two header units must be there before bytes 4 to 7 are read; the exact length can be
    // checked only once the pattern length is known.
    if (RequestUnits(client) < 2) return BadLength;
    *maxNames = GetCard16(request, 4);
    *length = GetCard16(request, 6);
    // Eight header bytes plus the pattern, rounded up to whole units: a pattern of 5 bytes gives
    // (5 + 11) / 4 = 4 units, which is 8 + 5 and 3 bytes of padding.
    if (RequestUnits(client) != (*length + 11) / 4) return BadLength;
    return Success;
}

// Compares the five measures of the smallest and largest bounds and leaves out the attributes.
// When they agree, ProcQueryFont sends no per-character records, since the bounds already describe
// each character.
bool FontMetricsAreConstant(const FontInfoRec &info) {
    const CharMetricsRec &a = info.minbounds, &b = info.maxbounds;
    return a.leftSideBearing == b.leftSideBearing && a.rightSideBearing == b.rightSideBearing &&
           a.characterWidth == b.characterWidth && a.ascent == b.ascent &&
           a.descent == b.descent;
}

} // namespace

int ProcOpenFont(ClientPtr client) {
    const CARD8 *request = client->requestData;
    if (RequestUnits(client) < 3) return BadLength;
    XID id = GetCard32(request, 4);
    unsigned length = GetCard16(request, 8);
    // The header here is 12 bytes, hence 15 rather than 11: a name of 5 bytes needs (5 + 15) / 4 =
    // 5 units.
    if (RequestUnits(client) != (length + 15) / 4) return BadLength;
    // Set before the id check, so that a BadIDChoice error carries the offending id.
    client->badValue = id;
    if (!IsNewIdLegal(id, client)) return BadIDChoice;
    if (LogFonts || traceEnabled)
        ErrorF("ProcOpenFont: client %d  font request >%.*s<\n", client->index,
               static_cast<int>(length), reinterpret_cast<const char *>(request + 12));
    // Success means that the request was taken on, not that the font is open. The open may still
    // be waiting on a path element, and DoOpenFont writes the protocol error itself if it fails
    // later.
    int status = OpenFont(client, id, 0, length, reinterpret_cast<const char *>(request + 12));
    if (status != Success) {
        if (LogFonts || traceEnabled) ErrorF("ProcOpenFont  !!! FAILED err=%xx\n", status);
        return status;
    }
    if (traceEnabled) ErrorF("@@@ ProcOpenFont stuff->fid x%lx\n", static_cast<unsigned long>(id));
    return Done(client);
}

int ProcCloseFont(ClientPtr client) {
    return FreeRequestedResource(client, RT_FONT, BadFont);
}

int ProcQueryFont(ClientPtr client) {
    const CARD8 *request = client->requestData;
    if (RequestUnits(client) != 2) return BadLength;
    XID id = GetCard32(request, 4);
    client->badValue = id;
    FontPtr font = FontOrGCFont(id);
    if (!font) return BadFont;
    // The same n must go to the size calculation and to QueryFont, because QueryFont clears and
    // fills as many bytes as that count implies.
    int n = FontMetricsAreConstant(font->info) ? 0 : QueryFontCharInfoCount(font);
    size_t size = QueryFontReplySize(font, n);
    uint8_t local[16384];
    auto *reply = size <= sizeof local ? local : static_cast<uint8_t *>(xalloc(size));
    if (!reply) return BadAlloc;
    // QueryFont clears from byte 8 onwards, so only the head is cleared here, before its fields
    // are set.
    std::memset(reply, 0, 8);
    reply[0] = 1;
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    // The length field counts the units beyond the first 32 bytes. With 20 properties and 256
    // characters the size is 60 + 160 + 3072 = 3292, giving 815.
    PutCard32(reply, 4, static_cast<CARD32>((size - 32) / 4));
    QueryFont(font, reply, n);
    WriteReplyToClient(client, static_cast<int>(size), reply);
    if (reply != local) xrelease(reply);
    return Done(client);
}

int ProcQueryTextExtents(ClientPtr client) {
    const CARD8 *request = client->requestData;
    CARD16 length = RequestUnits(client);
    if (length < 2) return BadLength;
    XID id = GetCard32(request, 4);
    FontPtr font = FontOrGCFont(id);
    if (!font) {
        client->badValue = id;
        return BadFont;
    }
    // Characters are two bytes each, so every unit after the two header units holds two: a request
    // of 4 units has 4 characters, or 3 when the odd flag is set.
    unsigned long count = 2ul * (length - 2u);
    if (request[1]) { // odd length: the last character is padding
        // With no string at all the count is 0, and taking one off would wrap the unsigned value
        // to a huge length.
        if (length == 2) return BadLength;
        count--;
    }
    ExtentInfoRec info;
    if (!QueryTextExtents(font, count, const_cast<unsigned char *>(request + 8), &info))
        return BadAlloc;
    uint8_t reply[32] = {};
    reply[0] = 1;
    reply[1] = static_cast<uint8_t>(info.drawDirection);
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    PutCard16(reply, 8, static_cast<CARD16>(info.fontAscent));
    PutCard16(reply, 10, static_cast<CARD16>(info.fontDescent));
    PutCard16(reply, 12, static_cast<CARD16>(info.overallAscent));
    PutCard16(reply, 14, static_cast<CARD16>(info.overallDescent));
    PutCard32(reply, 16, static_cast<CARD32>(info.overallWidth));
    PutCard32(reply, 20, static_cast<CARD32>(info.overallLeft));
    PutCard32(reply, 24, static_cast<CARD32>(info.overallRight));
    WriteReplyToClient(client, sizeof reply, reply);
    return Done(client);
}

int ProcListFonts(ClientPtr client) {
    unsigned maxNames, length;
    if (int rc = CheckListRequest(client, &maxNames, &length)) return rc;
    const CARD8 *pattern = client->requestData + 8;
    if (LogFonts || traceEnabled)
        ErrorF("ProcListFonts: client %d  request >%.*s<\n", client->index,
               static_cast<int>(length), reinterpret_cast<const char *>(pattern));
    // The reply comes from ListFontsWorker, perhaps after the client has slept; an error returned
    // here means that the request state could not be set up.
    if (int rc = ListFonts(client, pattern, length, maxNames)) return rc;
    return Done(client);
}

int ProcListFontsWithInfo(ClientPtr client) {
    unsigned maxNames, length;
    if (int rc = CheckListRequest(client, &maxNames, &length)) return rc;
    const CARD8 *pattern = client->requestData + 8;
    if (traceEnabled)
        ErrorF("ProcListFontsWithInfo: client %d  request >%.*s<\n", client->index,
               static_cast<int>(length), reinterpret_cast<const char *>(pattern));
    if (int rc = ListFontsWithInfo(client, length, pattern, maxNames)) return rc;
    return Done(client);
}

int ProcSetFontPath(ClientPtr client) {
    const CARD8 *request = client->requestData;
    CARD16 length = RequestUnits(client);
    if (length < 2) return BadLength;
    int count = GetCard16(request, 4);
    // The counted strings must lie inside the request; only its padding may follow them.
    // The names are taken as given: the font layer maps them to host paths.
    size_t bytes = 4 * static_cast<size_t>(length) - 8, at = 0;
    const CARD8 *strings = request + 8;
    for (int i = 0; i < count; i++) {
        // Checked before the length byte is read, and again after the step, so that neither the
        // byte nor its string runs past the end. Strings of 2 and 1 bytes move the offset from 0
        // to 3 to 5, which fits in 8 bytes.
        if (at >= bytes) return BadLength;
        at += 1 + static_cast<size_t>(strings[at]);
        if (at > bytes) return BadLength;
    }
    // Up to three bytes may be left over, as in 8 - 5 = 3. A whole spare unit means that the count
    // and the request length disagree.
    if (bytes - at >= 4) return BadLength;
    int index = 0;
    int status = SetFontPath(client, count, strings, &index);
    // SetFontPath reports through index which element it refused, and the error passes that number
    // to the client.
    if (status != Success) {
        client->badValue = static_cast<XID>(index);
        return status;
    }
    return Done(client);
}

int ProcGetFontPath(ClientPtr client) {
    if (RequestUnits(client) != 1) return BadLength;
    int count = 0, total = 0;
    uint8_t *path = GetFontPath(&count, &total);
    // Null is read as a failed allocation, so an empty path has to arrive as a non-null pointer
    // with both counts zero.
    if (!path) return BadAlloc;
    // Platform paths are shown with the protocol's separator, length bytes left alone.
    size_t bytes = static_cast<size_t>(count) + static_cast<size_t>(total);
    for (size_t at = 0; at < bytes;) {
        // Stepping over the length byte matters: a string of 92 bytes has a length byte equal to a
        // backslash, and a plain scan of the block would turn it into 47.
        size_t n = path[at++];
        for (size_t k = 0; k < n; k++, at++)
            if (path[at] == '\\') path[at] = '/';
    }
    uint8_t reply[32] = {};
    reply[0] = 1;
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    PutCard32(reply, 4, static_cast<CARD32>((bytes + 3) / 4));
    PutCard16(reply, 8, static_cast<CARD16>(count));
    WriteReplyToClient(client, sizeof reply, reply);
    if (bytes) QueueClientOutput(client, static_cast<int>(bytes), path);
    return Done(client);
}
