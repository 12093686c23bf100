// Resource-id database: every X object is found and destroyed through here.
#pragma once

#include "misc.h"

struct ClientRec;

typedef CARD32 RESTYPE;
// Destroys a resource's value; called once per entry. The result is ignored.
typedef int (*DeleteType)(pointer value, XID id);

// Class bits of a resource type, above the type number.
constexpr RESTYPE RC_CACHED = 0x80000000;   // may sit in a client's drawable or GC cache
constexpr RESTYPE RC_DRAWABLE = 0x40000000; // windows and pixmaps
constexpr RESTYPE RC_LASTPREDEF = RC_DRAWABLE;
constexpr RESTYPE RC_ANY = 0xFFFFFFFF; // class query that matches every type

constexpr RESTYPE RT_NONE = 0;
constexpr RESTYPE RT_WINDOW = 1 | RC_CACHED | RC_DRAWABLE;
constexpr RESTYPE RT_PIXMAP = 2 | RC_CACHED | RC_DRAWABLE;
constexpr RESTYPE RT_GC = 3 | RC_CACHED;
constexpr RESTYPE RT_FONT = 4;
constexpr RESTYPE RT_CURSOR = 5;
constexpr RESTYPE RT_COLORMAP = 6;
constexpr RESTYPE RT_CMAPENTRY = 7;
constexpr RESTYPE RT_OTHERCLIENT = 8;
constexpr RESTYPE RT_PASSIVEGRAB = 9;
constexpr RESTYPE RT_LASTPREDEF = 9;

// Id bits: bits 22-28 name the client; bit 29 marks ids the server made for a client.
constexpr XID SERVER_BIT = 0x20000000;
constexpr XID EMERGENCY_BIT = 0x40000000;
constexpr XID RESOURCE_CLIENT_MASK = 0x1FC00000;

struct ResourceRec {
    ResourceRec *next; // next entry in the same bucket
    XID id;
    RESTYPE type;
    pointer value; // owned by the object's layer, released by the type's delete procedure
};

struct ClientResourceTableRec {
    ResourceRec **buckets;
    int elements;
    int bucketCount; // 0: row not in use
    int hashBits;    // log2 of bucketCount, 6 to 11
    XID fakeID;      // next id FakeClientID returns
    XID endFakeID;   // first id past the current FakeClientID range
    XID expectID;    // one above the highest client-chosen id entered so far
};

extern ClientResourceTableRec clientResources[64];
extern DeleteType *ResourceTypeTable;
extern RESTYPE lastResourceType;
extern RESTYPE lastResourceClass;
extern RESTYPE TypeMask;

RESTYPE RegisterResourceType(DeleteType deleteFunc);
Bool InitClientResourceTable(ClientRec *client);
XID FakeClientID(int client);
Bool AddResource(XID id, RESTYPE type, pointer value);
void FreeResourceById(XID id, RESTYPE skipDeleteFuncType);
void FreeResourcesOfClient(ClientRec *client);
void FreeResourcesOfAllClients();
Bool IsNewIdLegal(XID id, ClientRec *client);
pointer LookupResourceByType(XID id, RESTYPE type);
pointer LookupResourceByClass(XID id, RESTYPE classes);
int ResourceHash(int client, XID id);

// Delete procedures of the predefined types; each lives with its object's layer.
int FreeWindowResource(pointer value, XID id);
int FreePixmapResource(pointer value, XID id);
int FreeGC(pointer value, XID id);
int CloseFont(pointer value, XID id);
int FreeCursor(pointer value, XID id);
int FreeColormap(pointer value, XID id);
int FreeClientColorsResource(pointer value, XID id);
int FreeOtherClientResource(pointer value, XID id);
int FreePassiveGrabResource(pointer value, XID id);
