// The clipboard bridge's request hooks as no-ops. Tests of the selection and property requests
// define them themselves.
#include "ddxhooks.h"
#include "window.h"

void hvSelectionOwnerQueried(Atom, XID) {}
void hvClipboardToCutBuffer(WindowPtr, Atom) {}
