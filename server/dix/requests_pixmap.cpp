// Pixmap creation and freeing.
#include "client.h"
#include "dixpriv.h"
#include "pixmap.h"
#include "requests.h"
#include "resource.h"
#include "screen.h"
#include "window.h"


// Creates pixmaps through the screen's CreatePixmapProc, stamps them with a serial and the
// client's id, and files them in the resource table under RT_PIXMAP. Freeing a pixmap by request
// goes through that table rather than straight to the screen, and the actual destruction is left
// to the DestroyPixmapProc of the screen the pixmap belongs to. The requests check everything
// before they allocate or free, and leave the offending value in badValue for the error.
int FreePixmapResource(pointer value, XID) {
    auto *pixmap = static_cast<PixmapPtr>(value);
    pixmap->drawable.screen->DestroyPixmapProc(pixmap);
    return Success;
}

int ProcCreatePixmap(ClientPtr client) {
    const uint8_t *req = client->requestData;
    if (RequestUnits(client) != 4) return BadLength;
    const XID id = GetCard32(req, 4);
    client->badValue = id;
    if (!IsNewIdLegal(id, client)) return BadIDChoice;
    const XID drawableId = GetCard32(req, 8);
    // An InputOnly window names a screen too.
    DrawablePtr d = LookupDrawableById(drawableId, client);
    if (!d) d = reinterpret_cast<DrawablePtr>(LookupWindowById(drawableId, client));
    if (!d) {
        client->badValue = drawableId;
        return BadDrawable;
    }
    const unsigned width = GetCard16(req, 12), height = GetCard16(req, 14);
    // badValue still holds the new id at this point, so it is reset to the zero that was refused.
    if (width == 0 || height == 0) {
        client->badValue = 0;
        return BadValue;
    }
    const int depth = req[1];
    ScreenPtr screen = d->screen;
    // Depth 1 skips the search, so a bitmap is accepted even where allowedDepths does not list it.
    if (depth != 1) {
        bool allowed = false;
        for (int i = 0; i < screen->numDepths; i++)
            if (screen->allowedDepths[i].depth == depth) allowed = true;
        if (!allowed) {
            client->badValue = static_cast<XID>(depth);
            return BadValue;
        }
    }
    PixmapPtr pixmap =
        screen->CreatePixmapProc(screen, static_cast<int>(width), static_cast<int>(height), depth);
    if (!pixmap) return BadAlloc;
    pixmap->drawable.serial = NewSerialNumber();
    pixmap->drawable.id = id;
    // A failed registration frees the pixmap through its delete procedure.
    if (!AddResource(id, RT_PIXMAP, pixmap)) return BadAlloc;
    return client->noClientException;
}

int ProcFreePixmap(ClientPtr client) {
    if (RequestUnits(client) != 2) return BadLength;
    const XID id = GetCard32(client->requestData, 4);
    if (!LookupResourceByType(id, RT_PIXMAP)) {
        client->badValue = id;
        return BadPixmap;
    }
    // This call is not told to expect a pixmap, so the typed lookup above must come first to
    // refuse ids of other resources.
    FreeResourceById(id, RT_NONE);
    return client->noClientException;
}
