// Shared pieces of the kernel services' implementation.
#pragma once

#include "halo/doscalls.h"

#include <atomic>
#include <string>

namespace halo {

// Every kernel handle comes from one counter, so no handle is ever reused in a process.
ULONG newHandle();

// The calling thread's information blocks, created on first use.
struct ThreadBlock {
    TIB tib{};
    TIB2 tib2{};
};
ThreadBlock &currentThreadBlock();
ThreadBlock *currentThreadBlockIfAny(); // never allocates (signal handlers)

// errno of a failed host call as the platform's code.
APIRET apiretFromErrno(int err);

// Path mapping result.
struct MappedPath {
    std::string host;           // the host path
    bool exists = false;        // the whole path exists
    bool parentMissing = false; // a directory on the way does not exist
};
APIRET mapPath(const char *haloPath, MappedPath &out);
bool pathDenied(const std::string &hostPath);

} // namespace halo
