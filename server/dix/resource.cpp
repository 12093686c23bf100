// Resource-id database: one chained hash table per client slot, grown by doubling, with an
// index from id to entries beside it, and the table of resource types with their delete
// procedures.
#include "resource.h"

#include "client.h"
#include "dixpriv.h"
#include "os.h"
#include "tiv/assert.h"

#include <cstdint>
#include <new>
#include <random>

ClientResourceTableRec clientResources[MAXCLIENTS];
DeleteType *ResourceTypeTable = nullptr;
RESTYPE lastResourceType = 0;
RESTYPE lastResourceClass = 0;
RESTYPE TypeMask = 0;

static constexpr int INITBUCKETS = 64;
static constexpr int INITHASHSIZE = 6;
static constexpr int MAXHASHSIZE = 11;

// The client index of an id; 64 and above name no client slot.
static int IdClient(XID id) {
    return static_cast<int>((id & RESOURCE_CLIENT_MASK) >> CLIENTOFFSET);
}

// The buckets stop growing at 2048 and their order is seen (the order of frees when a
// client goes, the search for a free server id), so each row also keeps an index from id to
// the frontmost of the id's entries in bucket order and how many entries carry the id:
// lookups then touch only the id's own entries. Linear probing with deletion by backward
// shift; the multiplier is random, so that chosen ids cannot pile up in one place. The
// index is an aid only: without memory for it a row goes back to searching its buckets.
namespace {

struct IdSlot {
    XID id;
    uint32_t count; // 0: an empty slot
    ResourceRec *first;
};

struct IdIndex {
    IdSlot *slots = nullptr;
    uint32_t mask = 0, used = 0;
    int shift = 64;
    bool ok = false;
};

IdIndex idIndex[MAXCLIENTS];
uint64_t idMultiplier = 0;

uint32_t Home(const IdIndex &ix, XID id) {
    return uint32_t((uint64_t(id) * idMultiplier) >> ix.shift) & ix.mask;
}

void IndexRelease(IdIndex &ix) {
    delete[] ix.slots;
    ix = IdIndex{};
}

bool IndexAllocate(IdIndex &ix, int bits) {
    auto *slots = new (std::nothrow) IdSlot[size_t(1) << bits]();
    if (slots == nullptr) return false;
    delete[] ix.slots;
    ix.slots = slots;
    ix.mask = (uint32_t(1) << bits) - 1;
    ix.shift = 64 - bits;
    ix.used = 0;
    ix.ok = true;
    return true;
}

void IndexReset(IdIndex &ix) {
    if (idMultiplier == 0) {
        uint64_t m = 0x9E3779B97F4A7C15ull;
        try {
            std::random_device rd;
            m = uint64_t(rd()) << 32 | rd();
        } catch (...) {
        }
        idMultiplier = m | 1;
    }
    IndexRelease(ix);
    if (!IndexAllocate(ix, 6)) IndexRelease(ix);
}

IdSlot *IndexFind(const IdIndex &ix, XID id) {
    for (uint32_t i = Home(ix, id);; i = (i + 1) & ix.mask) {
        IdSlot &s = ix.slots[i];
        if (s.count == 0) return nullptr;
        if (s.id == id) return &s;
    }
}

void IndexPut(IdIndex &ix, const IdSlot &slot) {
    uint32_t i = Home(ix, slot.id);
    while (ix.slots[i].count != 0) i = (i + 1) & ix.mask;
    ix.slots[i] = slot;
    ix.used++;
}

// `res` has just become the front entry of its bucket.
void IndexAdd(IdIndex &ix, ResourceRec *res) {
    if (!ix.ok) return;
    if (IdSlot *s = IndexFind(ix, res->id)) {
        s->count++;
        s->first = res;
        return;
    }
    if (2 * (ix.used + 1) > ix.mask + 1) {
        IdIndex bigger;
        if (!IndexAllocate(bigger, 64 - ix.shift + 1)) {
            IndexRelease(ix);
            return;
        }
        for (uint32_t i = 0; i <= ix.mask; i++)
            if (ix.slots[i].count) IndexPut(bigger, ix.slots[i]);
        delete[] ix.slots;
        ix = bigger;
    }
    IndexPut(ix, IdSlot{res->id, 1, res});
}

// `res` has just been unlinked from its bucket; its next link still holds.
void IndexRemove(IdIndex &ix, const ResourceRec *res) {
    if (!ix.ok) return;
    IdSlot *s = IndexFind(ix, res->id);
    if (s == nullptr) return;
    if (--s->count != 0) {
        if (s->first == res) {
            ResourceRec *r = res->next;
            while (r && r->id != res->id) r = r->next;
            s->first = r;
        }
        return;
    }
    uint32_t hole = uint32_t(s - ix.slots);
    for (uint32_t j = (hole + 1) & ix.mask; ix.slots[j].count != 0; j = (j + 1) & ix.mask) {
        uint32_t k = Home(ix, ix.slots[j].id);
        // The entry at j may move into the hole unless its home lies after the hole, up to j.
        bool stays = hole <= j ? (hole < k && k <= j) : (hole < k || k <= j);
        if (stays) continue;
        ix.slots[hole] = ix.slots[j];
        hole = j;
    }
    ix.slots[hole].count = 0;
    ix.used--;
}

} // namespace

// Whether any entry carries the id, in a row in use.
static bool IdTaken(int client, XID id) {
    const IdIndex &ix = idIndex[client];
    if (ix.ok) return IndexFind(ix, id) != nullptr;
    const ResourceRec *res = clientResources[client].buckets[ResourceHash(client, id)];
    while (res && res->id != id) res = res->next;
    return res != nullptr;
}

// The value of the front entry of the id that `match` accepts.
template <class Match> static pointer LookupMatching(XID id, Match match) {
    int client = IdClient(id);
    if (client >= MAXCLIENTS || clientResources[client].bucketCount == 0) return nullptr;
    const IdIndex &ix = idIndex[client];
    if (ix.ok) {
        const IdSlot *s = IndexFind(ix, id);
        if (s == nullptr) return nullptr;
        uint32_t left = s->count;
        for (ResourceRec *res = s->first; res && left; res = res->next) {
            if (res->id != id) continue;
            if (match(res)) return res->value;
            left--;
        }
        return nullptr;
    }
    for (ResourceRec *res = clientResources[client].buckets[ResourceHash(client, id)]; res;
         res = res->next) {
        if (res->id == id && match(res)) return res->value;
    }
    return nullptr;
}

static ClientResourceTableRec *RowInUse(XID id) {
    int client = IdClient(id);
    if (client >= MAXCLIENTS || clientResources[client].bucketCount == 0) return nullptr;
    return &clientResources[client];
}

static void CallDeleteProc(RESTYPE type, pointer value, XID id) {
    RESTYPE number = type & TypeMask;
    if (ResourceTypeTable == nullptr || number > lastResourceType) {
        ErrorF("resource %lx has type %lx without a delete procedure\n",
               static_cast<unsigned long>(id), static_cast<unsigned long>(type));
        return;
    }
    ResourceTypeTable[number](value, id);
}

int ResourceHash(int client, XID id) {
    id &= RESOURCE_ID_MASK;
    switch (clientResources[client].hashBits) {
        case 6:
            return static_cast<int>(0x03F & (id ^ (id >> 6) ^ (id >> 12)));
        case 7:
            return static_cast<int>(0x07F & (id ^ (id >> 7) ^ (id >> 13)));
        case 8:
            return static_cast<int>(0x0FF & (id ^ (id >> 8) ^ (id >> 16)));
        case 9:
            return static_cast<int>(0x1FF & (id ^ (id >> 9)));
        case 10:
            return static_cast<int>(0x3FF & (id ^ (id >> 10)));
        case 11:
            return static_cast<int>(0x7FF & (id ^ (id >> 11)));
    }
    // A table only grows from INITHASHSIZE to MAXHASHSIZE bits.
    TIV_UNREACHABLE();
    return -1;
}

RESTYPE RegisterResourceType(DeleteType deleteFunc) {
    RESTYPE next = lastResourceType + 1;
    if (next & lastResourceClass) return 0;
    auto *types = static_cast<DeleteType *>(
        xrealloc(ResourceTypeTable, static_cast<int>((next + 1) * sizeof(DeleteType))));
    if (types == nullptr) return 0;
    lastResourceType = next;
    ResourceTypeTable = types;
    ResourceTypeTable[next] = deleteFunc;
    return next;
}

Bool InitClientResourceTable(ClientRec *client) {
    int i = client->index;
    if (i < 0 || i >= MAXCLIENTS) return FALSE;
    if (i == 0) {
        lastResourceType = RT_LASTPREDEF;
        lastResourceClass = RC_LASTPREDEF;
        TypeMask = RC_LASTPREDEF - 1;
        xrelease(ResourceTypeTable);
        ResourceTypeTable = static_cast<DeleteType *>(
            xalloc(static_cast<int>((RT_LASTPREDEF + 1) * sizeof(DeleteType))));
        if (ResourceTypeTable == nullptr) return FALSE;
        ResourceTypeTable[RT_NONE & TypeMask] = NoOpProc;
        ResourceTypeTable[RT_WINDOW & TypeMask] = FreeWindowResource;
        ResourceTypeTable[RT_PIXMAP & TypeMask] = FreePixmapResource;
        ResourceTypeTable[RT_GC & TypeMask] = FreeGC;
        ResourceTypeTable[RT_FONT & TypeMask] = CloseFont;
        ResourceTypeTable[RT_CURSOR & TypeMask] = FreeCursor;
        ResourceTypeTable[RT_COLORMAP & TypeMask] = FreeColormap;
        ResourceTypeTable[RT_CMAPENTRY & TypeMask] = FreeClientColorsResource;
        ResourceTypeTable[RT_OTHERCLIENT & TypeMask] = FreeOtherClientResource;
        ResourceTypeTable[RT_PASSIVEGRAB & TypeMask] = FreePassiveGrabResource;
    }
    ClientResourceTableRec &row = clientResources[i];
    // A row still in use (a slot reused before its resources were freed) would leak.
    if (row.bucketCount != 0) {
        ErrorF("InitClientResourceTable: row %d still in use\n", i);
        return FALSE;
    }
    row.buckets =
        static_cast<ResourceRec **>(xalloc(static_cast<int>(INITBUCKETS * sizeof(ResourceRec *))));
    if (row.buckets == nullptr) return FALSE;
    for (int j = 0; j < INITBUCKETS; j++) row.buckets[j] = nullptr;
    IndexReset(idIndex[i]);
    row.elements = 0;
    row.bucketCount = INITBUCKETS;
    row.hashBits = INITHASHSIZE;
    row.fakeID = (i == 0 ? 32 : SERVER_BIT) | (static_cast<XID>(i) << CLIENTOFFSET);
    row.endFakeID = (row.fakeID | RESOURCE_ID_MASK) + 1;
    row.expectID = client->idBase;
    return TRUE;
}

static XID AvailableID(int client, XID id, XID maxid, XID goodid) {
    if (goodid >= id && goodid <= maxid) return goodid;
    for (; id <= maxid; id++) {
        if (!IdTaken(client, id)) return id;
        if (id == maxid) // the range may end at the top of the id space
            break;
    }
    return 0;
}

XID FakeClientID(int client) {
    if (client < 0 || client >= MAXCLIENTS || clientResources[client].bucketCount == 0) {
        ErrorF("FakeClientID: client %d has no resource table\n", client);
        return 0;
    }
    ClientResourceTableRec &row = clientResources[client];
    XID id = row.fakeID++;
    if (id != row.endFakeID) return id;

    XID minid = (client == 0 ? 32 : SERVER_BIT) | (static_cast<XID>(client) << CLIENTOFFSET);
    XID maxid = minid | RESOURCE_ID_MASK;
    XID goodid = 0;
    for (int i = 0; i < row.bucketCount; i++) {
        for (const ResourceRec *res = row.buckets[i]; res; res = res->next) {
            id = res->id;
            if (id < minid || id > maxid) continue;
            if (maxid - id > id - minid) {
                goodid = AvailableID(client, id + 1, maxid, goodid);
                if (goodid)
                    minid = id + 1;
                else
                    maxid = id - 1;
            } else {
                goodid = id > minid ? AvailableID(client, minid, id - 1, goodid) : 0;
                if (goodid)
                    maxid = id - 1;
                else
                    minid = id + 1;
            }
            if (minid > maxid) break;
        }
        if (minid > maxid) break;
    }
    if (minid > maxid) {
        if (client == 0) ServerFatalError("FakeClientID: server internal ids exhausted\n");
        if (clientTable[client]) MarkClientForClose(clientTable[client]);
        minid = (static_cast<XID>(client) << CLIENTOFFSET) | SERVER_BIT | EMERGENCY_BIT;
        maxid = minid | RESOURCE_ID_MASK;
    }
    row.fakeID = minid + 1;
    row.endFakeID = maxid + 1;
    return minid;
}

// Doubles the bucket array; keeps the order of entries that share a new bucket, so the
// newest of several entries with one id stays in front. Out of memory keeps the table.
static void GrowResourceTable(int client) {
    ClientResourceTableRec &row = clientResources[client];
    int newCount = 2 * row.bucketCount;
    auto **buckets =
        static_cast<ResourceRec **>(xalloc(static_cast<int>(newCount * sizeof(ResourceRec *))));
    if (buckets == nullptr) return;
    auto ***tails =
        static_cast<ResourceRec ***>(xalloc(static_cast<int>(newCount * sizeof(ResourceRec **))));
    if (tails == nullptr) {
        xrelease(buckets);
        return;
    }
    for (int j = 0; j < newCount; j++) {
        buckets[j] = nullptr;
        tails[j] = &buckets[j];
    }
    ResourceRec **old = row.buckets;
    int oldCount = row.bucketCount;
    row.hashBits++;
    for (int j = 0; j < oldCount; j++) {
        ResourceRec *res = old[j];
        while (res) {
            ResourceRec *next = res->next;
            int h = ResourceHash(client, res->id);
            res->next = nullptr;
            *tails[h] = res;
            tails[h] = &res->next;
            res = next;
        }
    }
    xrelease(tails);
    row.bucketCount = newCount;
    row.buckets = buckets;
    xrelease(old);
}

Bool AddResource(XID id, RESTYPE type, pointer value) {
    int client = IdClient(id);
    if (client >= MAXCLIENTS || clientResources[client].bucketCount == 0) {
        // An internal error, but no reason to end the server: the value is destroyed as on
        // any failure, and the caller answers BadAlloc.
        ErrorF("AddResource(%lx, %lx, %lx), client=%d \n", static_cast<unsigned long>(id),
               static_cast<unsigned long>(type),
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(value)), client);
        ErrorF("client not in use\n");
        CallDeleteProc(type, value, id);
        return FALSE;
    }
    ClientResourceTableRec &row = clientResources[client];
    if (row.elements >= 4 * row.bucketCount && row.hashBits < MAXHASHSIZE)
        GrowResourceTable(client);
    auto *res = static_cast<ResourceRec *>(xalloc(static_cast<int>(sizeof(ResourceRec))));
    if (res == nullptr) {
        CallDeleteProc(type, value, id);
        return FALSE;
    }
    ResourceRec **head = &row.buckets[ResourceHash(client, id)];
    res->next = *head;
    res->id = id;
    res->type = type;
    res->value = value;
    *head = res;
    IndexAdd(idIndex[client], res);
    row.elements++;
    if (!(id & SERVER_BIT) && id >= row.expectID) row.expectID = id + 1;
    return TRUE;
}

void FreeResourceById(XID id, RESTYPE skipDeleteFuncType) {
    int client = IdClient(id);
    Bool found = FALSE;
    if (RowInUse(id)) {
        ClientResourceTableRec &row = clientResources[client];
        ResourceRec **buckets = row.buckets;
        ResourceRec **prev = &buckets[ResourceHash(client, id)];
        ResourceRec *res;
        while (row.bucketCount != 0 && (res = *prev) != nullptr) {
            if (res->id != id) {
                prev = &res->next;
                continue;
            }
            *prev = res->next;
            IndexRemove(idIndex[client], res);
            int elements = --row.elements;
            if (res->type & RC_CACHED) InvalidateClientCaches(id);
            if (res->type != skipDeleteFuncType) CallDeleteProc(res->type, res->value, id);
            xrelease(res);
            found = TRUE;
            if (row.bucketCount == 0) break; // a delete procedure retired the whole row
            if (row.elements != elements || row.buckets != buckets) {
                // A delete procedure changed the table: our link may be gone, start again.
                buckets = row.buckets;
                prev = &buckets[ResourceHash(client, id)];
            }
        }
    }
    ClientPtr owner = client < MAXCLIENTS ? clientTable[client] : nullptr;
    if (owner && owner->cachedDrawableId == id) ResetCachedDrawable(owner);
    if (!found) {
        // Handlers look objects up before freeing them; a miss is a server fault, not a
        // reason to stop serving everyone.
        ErrorF("Freeing resource id=%lX which isn't there\n", static_cast<unsigned long>(id));
    }
}

void FreeResourcesOfClient(ClientRec *client) {
    if (client == nullptr || client->index < 0 || client->index >= MAXCLIENTS) return;
    RestoreSaveSet(client);
    ClientResourceTableRec &row = clientResources[client->index];
    for (int b = 0; b < row.bucketCount; b++) {
        for (;;) {
            ResourceRec *res = row.buckets[b];
            if (res == nullptr) break;
            row.buckets[b] = res->next;
            IndexRemove(idIndex[client->index], res);
            row.elements--;
            if (res->type & RC_CACHED) InvalidateClientCaches(res->id);
            CallDeleteProc(res->type, res->value, res->id);
            xrelease(res);
            if (row.bucketCount == 0)
                return; // a delete procedure freed this client's resources itself
        }
    }
    xrelease(row.buckets);
    IndexRelease(idIndex[client->index]);
    row.buckets = nullptr;
    row.bucketCount = 0;
    row.elements = 0;
}

void FreeResourcesOfAllClients() {
    for (int i = 0; i < clientSlotsInUse && i < MAXCLIENTS; i++) {
        ClientRec *client = clientTable[i];
        if (client == nullptr || clientResources[i].bucketCount == 0) continue;
        // The back end has shut down by now: the save set windows go with everything else
        // instead of being put back.
        xrelease(client->saveSet);
        client->saveSet = nullptr;
        client->saveSetCount = 0;
        FreeResourcesOfClient(client);
    }
}

Bool IsNewIdLegal(XID id, ClientRec *client) {
    if ((id & ~RESOURCE_ID_MASK) != client->idBase) return FALSE;
    const ClientResourceTableRec &row = clientResources[client->index];
    if (row.bucketCount != 0 && id >= row.expectID) return TRUE;
    return LookupResourceByClass(id, RC_ANY) == nullptr;
}

pointer LookupResourceByType(XID id, RESTYPE type) {
    return LookupMatching(id, [type](const ResourceRec *res) { return res->type == type; });
}

pointer LookupResourceByClass(XID id, RESTYPE classes) {
    return LookupMatching(id, [classes](const ResourceRec *res) { return (res->type & classes) != 0; });
}
