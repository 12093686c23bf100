// Without the back end an unmapped top-level window has no frame to withdraw. Request tests
// replace this alone.
#include "ddxhooks.h"
#include "window.h"

void hvSetWithdrawnState(WindowPtr) {}
