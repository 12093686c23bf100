// Stand-ins for routines of layers that are not built yet. Each is weak: the real
// definition, once its layer exists, takes its place without touching this file; delete a
// stand-in here when its layer lands.
#include "client.h"
#include "ddxhooks.h"
#include "extension.h"
#include "input.h"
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

// What a client's close-down releases in the selection, grab and font layers.
PENDING void ClearClientSelections(ClientPtr) {}
PENDING void ReleaseClientGrabs(ClientPtr) {}
PENDING void FontPathClientDied(ClientPtr) {}

// The core devices' facts for the connection set-up block.
PENDING void GetKeyCodeRange(KeyCode *minKeyCode, KeyCode *maxKeyCode) {
    *minKeyCode = 8;
    *maxKeyCode = 255;
}
PENDING CARD32 GetMotionBufferSize() {
    return 0;
}

// The Shape setting lives with the profile settings, SHAPE itself in its own layer.
PENDING int shapeExtensionSetting = 1;
PENDING void StartShapeExtension() {}

// The back end's private records; their real sizes come with the back end.
PENDING extern const size_t hvWindowInfoSize = 68;
PENDING extern const size_t hvGCPrivSize = 208;
