// What the back end and the event layer give the drawing and SHAPE request tests.
#include "raw_request_fixture.h"

Bool hvMessagePending() {
    return FALSE;
}

// Window events are taken at link time (--wrap); these tests look at what clients receive.
extern "C" int __wrap__Z18DeliverWindowEventP9WindowRecP8EventReciS0_(WindowRec *, EventRec *,
                                                                      int count, WindowRec *) {
    return count;
}
