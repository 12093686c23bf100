// What the back end and the event layer give the drawing and SHAPE request tests.
#include "raw_request_fixture.h"

Bool hvMessagePending() {
    return FALSE;
}
void hvInitRegionHrgn(RegionPtr region) {
    region->HVpPS = nullptr;
    region->HVnext = region->HVprev = nullptr;
    region->HVhrgn = 0;
    region->HVvalid = region->HVclipp = 0;
}
void hvFreeRegionHrgn(RegionPtr region) {
    region->HVhrgn = 0;
    region->HVvalid = region->HVclipp = 0;
}

// Window events are taken at link time (--wrap); these tests look at what clients receive.
extern "C" int __wrap__Z18DeliverWindowEventP9WindowRecP8EventReciS0_(WindowRec *, EventRec *,
                                                                      int count, WindowRec *) {
    return count;
}
