// Stand-ins for routines of layers that are not built yet. Each is weak: the real
// definition, once its layer exists, takes its place without touching this file; delete a
// stand-in here when its layer lands.
#include "client.h"
#include "extension.h"
#include "resource.h"

#define PENDING __attribute__((weak))

PENDING int FreeWindowResource(pointer, XID) {
    return 0;
}
PENDING int FreePixmapResource(pointer, XID) {
    return 0;
}
PENDING int FreeGC(pointer, XID) {
    return 0;
}
PENDING int CloseFont(pointer, XID) {
    return 0;
}
PENDING int FreeCursor(pointer, XID) {
    return 0;
}
PENDING int FreeColormap(pointer, XID) {
    return 0;
}
PENDING int FreeClientColorsResource(pointer, XID) {
    return 0;
}
PENDING int FreeOtherClientResource(pointer, XID) {
    return 0;
}
PENDING int FreePassiveGrabResource(pointer, XID) {
    return 0;
}
PENDING void RestoreSaveSet(ClientPtr) {}

// The Shape setting lives with the profile settings, SHAPE itself in its own layer.
PENDING int shapeExtensionSetting = 1;
PENDING void StartShapeExtension() {}
