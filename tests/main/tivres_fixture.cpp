// Stands in for the resource module in frame tests: the version string and nothing else.
#include "halo/doscalls.h"

namespace {
const char kVersion[] = "TIV Server 2.0.1";
const HALORESOURCE kResources[] = {{RT_STRING, 0, kVersion, sizeof kVersion}};
const HALOMODULETABLE kTable = {"TIVRES", nullptr, 0, kResources, 1};
} // namespace

extern "C" __attribute__((visibility("default"))) const HALOMODULETABLE *HaloQueryModuleTable() {
    return &kTable;
}
