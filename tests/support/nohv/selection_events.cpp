// The clipboard bridge's event hook as a no-op: without the back end no selection is bridged.
// Tests of the event layer define it themselves.
#include "ddxhooks.h"
#include "events.h"
#include "window.h"

int hvSelectionEventHook(WindowPtr, EventRec *) {
    return 0;
}
