// Small routines that many request handlers share: times, lookups, name lower-casing.
#include "client.h"
#include "dixpriv.h"
#include "drawable.h"
#include "misc.h"
#include "resource.h"
#include "window.h"

TimeStampRec serverTime = {0, 0};
WindowRec **WindowTable = nullptr;

int CompareTimes(TimeStampRec a, TimeStampRec b) {
    if (a.months < b.months) return -1;
    if (a.months > b.months) return 1;
    if (a.milliseconds < b.milliseconds) return -1;
    if (a.milliseconds > b.milliseconds) return 1;
    return 0;
}

TimeStampRec ExpandClientTime(CARD32 clientTime) {
    if (clientTime == 0) return serverTime;
    TimeStampRec ts;
    ts.months = serverTime.months;
    ts.milliseconds = clientTime;
    if (clientTime > serverTime.milliseconds && clientTime - serverTime.milliseconds > 0x80000000u)
        ts.months--; // before the last wrap
    else if (clientTime < serverTime.milliseconds &&
             serverTime.milliseconds - clientTime > 0x80000000u)
        ts.months++; // after the next wrap
    return ts;
}

void LowerLatin1Copy(unsigned char *dest, const unsigned char *source, int length) {
    for (int i = 0; i < length; i++) {
        unsigned char c = source[i];
        if ((c >= 0x41 && c <= 0x5A) || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE))
            c = static_cast<unsigned char>(c + 0x20);
        dest[i] = c;
    }
    dest[length > 0 ? length : 0] = 0;
}

void NoOpProc() {}

int NoOpProc(pointer, XID) {
    return 0;
}

void ResetCachedDrawable(ClientPtr client) {
    WindowRec *root = WindowTable ? WindowTable[0] : nullptr;
    client->cachedDrawable = root ? &root->drawable : nullptr;
    client->cachedDrawableId = root ? root->drawable.id : 0;
}

void InvalidateClientCaches(XID id) {
    // Ids of index 64 and above belong to no client and are never cached.
    if (CLIENT_ID(id) >= MAXCLIENTS) return;
    // The fallback is the first root window, unless that is the one going away.
    WindowRec *root = WindowTable ? WindowTable[0] : nullptr;
    bool rootGoes = root && root->drawable.id == id;
    for (int i = 0; i < clientSlotsInUse && i < MAXCLIENTS; i++) {
        ClientPtr c = clientTable[i];
        if (c == nullptr) continue;
        if (c->cachedDrawableId == id) {
            // The cached GC passed its checks together with this drawable: it goes too, so
            // the next request validates the pair again.
            if (rootGoes) {
                c->cachedDrawable = nullptr;
                c->cachedDrawableId = 0;
            } else {
                ResetCachedDrawable(c);
            }
            c->cachedGC = nullptr;
            c->cachedGCId = 0;
        } else if (c->cachedGCId == id) {
            c->cachedGC = nullptr;
            c->cachedGCId = 0;
        }
    }
}

WindowRec *LookupWindowById(XID id, ClientPtr client) {
    client->badValue = id;
    if (id == 0) return nullptr;
    if (id == client->cachedDrawableId) {
        DrawableRec *d = client->cachedDrawable;
        if (d && d->type != DRAWABLE_PIXMAP) return reinterpret_cast<WindowRec *>(d);
        return nullptr;
    }
    return static_cast<WindowRec *>(LookupResourceByType(id, RT_WINDOW));
}

DrawableRec *LookupDrawableById(XID id, ClientPtr client) {
    if (id == 0) return nullptr;
    if (id == client->cachedDrawableId) return client->cachedDrawable;
    auto *d = static_cast<DrawableRec *>(LookupResourceByClass(id, RC_DRAWABLE));
    if (d && d->type == UNDRAWABLE_WINDOW) return nullptr;
    return d;
}
