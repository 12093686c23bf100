// The window-manager side of the frames as far as placing, showing and closing them needs
// it: the pointer shape.
#include "client.h"
#include "xio.h"

// The pointer of the X cursor shown last, set again on every pointer move over a client
// window: the desktop would otherwise show its own pointer there.
void hvSetCurrentPointer() {
    // Before any cursor is realised there is none: the desktop's own stays (none would hide it).
    if (hvCurrentPointer) WinSetPointer(HWND_DESKTOP, hvCurrentPointer);
}
