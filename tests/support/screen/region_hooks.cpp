// The back end's region-handle hooks as tests without the back end need them: a region carries
// no handle. Its own member of the library, so a test that defines its own still links.
#include "ddxhooks.h"
#include "region.h"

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
