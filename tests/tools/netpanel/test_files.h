// Whole-file reads and writes for the netpanel tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace netpanel_test {

// The file's bytes; empty when it cannot be read.
inline std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void put(const std::string &path, const std::string &data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

} // namespace netpanel_test
