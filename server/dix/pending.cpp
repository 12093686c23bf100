// Stand-ins for routines of layers that are not built yet. Each is weak: the real
// definition, once its layer exists, takes its place without touching this file; delete a
// stand-in here when its layer lands.
#include "client.h"
#include "colormap.h"
#include "cursor.h"
#include "ddxhooks.h"
#include "events.h"
#include "extension.h"
#include "gc.h"
#include "input.h"
#include "os.h"
#include "resource.h"
#include "screen.h"
#include "window.h"

#define PENDING __attribute__((weak))

// The clipboard and selection bridge.
PENDING int hvSelectionEventHook(WindowPtr, EventRec *) {
    return 0;
}
PENDING void hvSelectionOwnerQueried(Atom, XID) {}
PENDING void hvClipboardToCutBuffer(WindowPtr, Atom) {}

// The integration's clipboard hooks for the control window.
PENDING void hvPropertyToClipboard(WindowPtr, Atom, int, int, int) {}
PENDING int hvChangeTextProperty(WindowPtr, Atom, int, const char *, int) {
    return 0;
}
PENDING int hvSetSelectionOwner(Atom, Bool) {
    return 0;
}
PENDING void hvInternClipboardAtom() {}
PENDING void hvResetSelectionSlots() {}
PENDING hvSelectionSlotRec hvSelectionSlot[4];
PENDING Atom hvClipboardAtom = 0;
