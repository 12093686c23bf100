// A raw TCP client on the host's own sockets, for talking to the server under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class RawClient {
public:
    // Connects to 127.0.0.1:port, from `localAddress` (e.g. "127.0.0.2") when given.
    explicit RawClient(int port, const char *localAddress = nullptr, int receiveBuffer = 0);
    ~RawClient();
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return fd_ >= 0; }
    void Send(const void *data, size_t length);
    void Send(const std::vector<uint8_t> &bytes) { Send(bytes.data(), bytes.size()); }
    // Reads exactly n bytes, or fewer when the peer closes or the time runs out.
    std::vector<uint8_t> Receive(size_t n, int timeoutMs = 5000);
    // As Receive; *ended tells whether the peer closed.
    std::vector<uint8_t> Receive(size_t n, int timeoutMs, bool *ended);
    // Reads until the peer closes or the time runs out; *closed tells which.
    std::vector<uint8_t> ReceiveUntilClosed(int timeoutMs, bool *closed);
    // True when the peer closed within the time (pending data is read and dropped).
    bool WaitClosed(int timeoutMs);
    void Close();
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// A request of the test protocol: major opcode, a data byte, then the words of data
// (length field = 1 + words). `swapped` writes the length most significant byte first.
std::vector<uint8_t> MakeRequest(uint8_t major, uint8_t data, const std::vector<uint8_t> &body,
                                 bool swapped = false);
