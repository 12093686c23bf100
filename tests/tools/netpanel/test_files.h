// Whole-file reads and writes for the netpanel tests.
#pragma once

#include <fstream>
#include <string>

#include "proc/host.h"

namespace netpanel_test {

using testsupport::ReadFile; // the file's bytes; empty when it cannot be read

inline void put(const std::string &path, const std::string &data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

} // namespace netpanel_test
