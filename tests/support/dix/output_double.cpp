// The OS layer's reply output as the protocol core's tests see it: bytes queued per client;
// the allocator, log and fatal error are the shared OS double's.
#include <map>

#include "dix_double.h"
#include "os.h"
#include "os_double.h"

namespace {
std::map<ClientPtr, std::vector<uint8_t>> output;
} // namespace

namespace dixtest {
void FailAllocationsAfter(long n) {
    ostest::failAllocationAfter(n);
}
long LiveAllocations() {
    return ostest::liveBlocks();
}
const std::string &Log() {
    return ostest::errorLog();
}
void ClearLog() {
    ostest::clearErrorLog();
}
std::vector<uint8_t> &Output(ClientPtr client) {
    return output[client];
}
void ClearOutput() {
    output.clear();
}
} // namespace dixtest

int QueueClientOutput(ClientPtr client, int length, const void *bytes) {
    if (length <= 0) return 0;
    auto &out = output[client];
    const auto *b = static_cast<const uint8_t *>(bytes);
    out.insert(out.end(), b, b + length);
    out.resize(out.size() + static_cast<size_t>((4 - (length & 3)) & 3), 0);
    return length;
}
