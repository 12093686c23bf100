// The protocol core over the real OS layer, served on the test's own thread, for raw loopback
// clients: the OS upcalls, waits bounded to 20 ms, the server's own client and an empty client
// table, and a listener on a free display. A test adds its vectors and screens between Begin
// and Listen, and takes its own state down before End.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class RawClient;

namespace loopback {

// Multi-byte fields as a client of one byte order writes and reads them.
struct WireOrder {
    bool msb;
    unsigned Get16(const std::vector<uint8_t> &b, size_t off) const {
        return msb ? (b[off] << 8) | b[off + 1] : b[off] | (b[off + 1] << 8);
    }
    unsigned long Get32(const std::vector<uint8_t> &b, size_t off) const {
        return msb ? (static_cast<unsigned long>(Get16(b, off)) << 16) | Get16(b, off + 2)
                   : Get16(b, off) | (static_cast<unsigned long>(Get16(b, off + 2)) << 16);
    }
    void Put16(std::vector<uint8_t> &b, size_t off, unsigned v) const {
        b[off] = static_cast<uint8_t>(msb ? v >> 8 : v);
        b[off + 1] = static_cast<uint8_t>(msb ? v : v >> 8);
    }
    void Put32(std::vector<uint8_t> &b, size_t off, unsigned long v) const {
        Put16(b, off + (msb ? 0 : 2), static_cast<unsigned>(v >> 16));
        Put16(b, off + (msb ? 2 : 0), static_cast<unsigned>(v & 0xFFFF));
    }
};

// The state of a first generation before its screens: false when the server's own client
// cannot have its resource table.
bool Begin();
// A listener for a free display; `display` keeps the number's text while it is in use.
void Listen(std::string &display);
// Destroys every client, the server's own resources included, and empties the OS layer,
// the vectors and the grab, so that the next test starts from nothing.
void End();

// One wait and one dispatch pass; the wait's result.
int Pump();
// Pumps until pred() holds; false on time-out.
bool PumpUntil(const std::function<bool()> &pred, int timeoutMs = 10000);
// Reads n bytes while the server runs; fewer when the server closes or time is up.
std::vector<uint8_t> Read(RawClient &raw, size_t n, int timeoutMs = 10000);
// Runs a program against this server while serving it; its output and exit status (-1 when
// it did not end within the time, or `done` held first, and it was killed).
std::string RunProgram(std::vector<std::string> args, int *status,
                       const std::function<bool()> &done = nullptr);

} // namespace loopback
