// Stands in for the resource module in frame tests: the version string and nothing else
// (built a second time with a version that differs in one character).
#include "halo/doscalls.h"

namespace {
#ifndef TIVRES_VERSION
#define TIVRES_VERSION "TIV Server 2.0.1"
#endif
const char kVersion[] = TIVRES_VERSION;
const HALORESOURCE kResources[] = {{RT_STRING, 0, kVersion, sizeof kVersion}};
const HALOMODULETABLE kTable = {"TIVRES", nullptr, 0, kResources, 1};
} // namespace

extern "C" __attribute__((visibility("default"))) const HALOMODULETABLE *HaloQueryModuleTable() {
    return &kTable;
}
