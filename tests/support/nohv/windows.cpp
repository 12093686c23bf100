// The back end's window-layer hooks as no-ops: windows stay plain X windows, and map and
// configure requests are never redirected. Tests of the window layer replace all of them.
#include "ddxhooks.h"
#include "window.h"

void hvTransforms(WindowPtr) {}
void hvAdjustTopLevelWindow(WindowPtr) {}
void hvChangeZOrder(WindowPtr, WindowPtr, WindowPtr, Bool) {}
void hvCheckHVZOrder(WindowPtr, Mask, int) {}
void hvReparentWindow(WindowPtr, WindowPtr, int, int, ClientPtr, Bool, WindowPtr) {}
int hvRedirectMapWindow(WindowPtr, XID, ClientPtr) {
    return 0;
}
int hvRedirectConfigureWindow(WindowPtr, Mask, XID *, ClientPtr) {
    return 0;
}
int hvRedirectMapSubwindows(WindowPtr, XID, ClientPtr) {
    return 0;
}
