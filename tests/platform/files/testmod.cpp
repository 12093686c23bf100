// A module with two entries and a few resources.
#include "halo/doscalls.h"

namespace {

intptr_t APIENTRY EntryOne() {
    return 101;
}
intptr_t APIENTRY EntryTwo() {
    return 202;
}

const char kVersion[] = "Test Module 1.0";
const char kOther[] = "second string";
const unsigned char kMenu[] = {1, 2, 3, 4};

// The second entry has no name, so in this table its ordinal, 2, is its sole identification.
const HALOEXPORT kExports[] = {
    {1, "ENTRYONE", EntryOne},
    {2, nullptr, EntryTwo},
};
const HALORESOURCE kResources[] = {
    {RT_STRING, 0, kVersion, sizeof kVersion},
    {RT_STRING, 11, kOther, sizeof kOther},
    {RT_MENU, 256, kMenu, sizeof kMenu},
};
// The 2 and 3 are the lengths of the two arrays above, written by hand, so they must change with
// them.
const HALOMODULETABLE kTable = {"TESTMOD", kExports, 2, kResources, 3};

} // namespace

extern "C" __attribute__((visibility("default"))) const HALOMODULETABLE *HaloQueryModuleTable() {
    return &kTable;
}
