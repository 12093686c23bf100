// Band regions: sets of pixels kept as y-x banded lists of boxes, with the back end's
// cached windowing-system region.
#pragma once

#include "misc.h"

// One rectangle; x1/y1 inclusive, x2/y2 exclusive.
struct Box16Rec {
    int16_t x1;
    int16_t y1;
    int16_t x2;
    int16_t y2;
};
typedef Box16Rec *BoxPtr;

// A box list: `size` boxes follow the header, the first `num` of them in use.
struct RegionDataRec {
    int32_t size;
    int32_t num;
};
typedef RegionDataRec *RegDataPtr;

struct PSRec;
struct RegionRec;
typedef RegionRec *RegionPtr;

struct RegionRec {
    Box16Rec extents;    // bounding box of all boxes
    RegionDataRec *data; // null: the region is `extents`; EmptyRegionData: empty; else owned
    PSRec *HVpPS;        // presentation space that owns HVhrgn, or null
    RegionPtr HVnext;    // ring of regions whose handles belong to HVpPS
    RegionPtr HVprev;
    uint32_t HVhrgn; // cached windowing-system region, or 0
    uint8_t HVvalid; // 1 while HVhrgn was made from the current boxes
    uint8_t HVclipp; // 1 while HVhrgn is selected as its space's clip
};

// Read-only, shared by every region; never freed or written.
extern const Box16Rec EmptyRegionBox;
extern RegionDataRec EmptyRegionData;

inline Box16Rec *REGION_BOXPTR(RegionDataRec *d) {
    return reinterpret_cast<Box16Rec *>(d + 1);
}
inline Box16Rec *REGION_RECTS(RegionPtr r) {
    return r->data ? REGION_BOXPTR(r->data) : &r->extents;
}
inline int REGION_NUM_RECTS(const RegionRec *r) {
    return r->data ? r->data->num : 1;
}
inline int REGION_SIZE(const RegionRec *r) {
    return r->data ? r->data->size : 0;
}
inline bool REGION_NIL(const RegionRec *r) {
    return r->data && r->data->num == 0;
}

// The back end's region-handle hooks (hvInitRegionHrgn, hvFreeRegionHrgn) are in ddxhooks.h.
