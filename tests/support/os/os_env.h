// A sandbox for OS-layer tests: a temporary boot drive holding ETC and XFILES, and a free
// display number.
#pragma once

#include <string>

struct OsSandbox {
    OsSandbox();
    ~OsSandbox();
    std::string root; // host path of the boot drive
    std::string etc;  // host paths of the two directories
    std::string xfiles;
    void WriteFile(const std::string &hostPath, const std::string &text) const;
    std::string ReadFile(const std::string &hostPath) const;
};

// A display number whose port 6000 + n was free a moment ago.
int FreeDisplayNumber();
