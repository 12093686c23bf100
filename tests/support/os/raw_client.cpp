/*
 * Wraps one blocking TCP socket, with time limits on reading but not on connecting or sending. A
 * failed connection leaves the object closed instead of throwing, so a test asks connected()
 * first. The public receive calls share one loop that differs only in the byte count and in
 * whether the end of the stream is reported. MakeRequest builds the bytes that a test passes to
 * Send.
 */
#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

RawClient::RawClient(int port, const char *localAddress, int receiveBuffer) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    // Set before connect, because TCP settles its window scaling in the handshake.
    if (receiveBuffer > 0)
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (localAddress) {
        sockaddr_in local = {};
        // The local port stays 0, so the kernel picks one and only the source address is fixed.
        local.sin_family = AF_INET;
        inet_pton(AF_INET, localAddress, &local.sin_addr);
        if (bind(fd_, reinterpret_cast<sockaddr *>(&local), sizeof local) < 0) {
            Close();
            return;
        }
    }
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0) Close();
}

RawClient::~RawClient() {
    Close();
}

void RawClient::Close() {
    if (fd_ >= 0) close(fd_);
    // Marks the client closed, so a later Close or the destructor does not close a descriptor
    // number that has since been reused.
    fd_ = -1;
}

// Repeats until the kernel has taken all the bytes, since one send may take only part.
// MSG_NOSIGNAL turns a vanished peer into an error instead of a signal that would end the test;
// the remaining bytes are then dropped without notice.
void RawClient::Send(const void *data, size_t length) {
    const char *p = static_cast<const char *>(data);
    while (length > 0 && fd_ >= 0) {
        ssize_t n = send(fd_, p, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        length -= static_cast<size_t>(n);
    }
}

static long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads until n bytes are in, the time is up, or the stream ends (*ended says so).
static std::vector<uint8_t> ReceiveUpTo(int fd, size_t n, int timeoutMs, bool *ended) {
    std::vector<uint8_t> out;
    *ended = false;
    if (fd < 0) return out;
    long long deadline = NowMs() + timeoutMs;
    while (out.size() < n) {
        long long left = deadline - NowMs();
        if (left <= 0) break;
        pollfd p = {fd, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, so interruptions don't
        // lengthen the wait.
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        uint8_t buffer[65536];
        // Never asks for more than is still missing: with n 100 and 60 bytes in, it asks for 40.
        // Later bytes stay in the socket for the next call.
        size_t want = n - out.size() < sizeof buffer ? n - out.size() : sizeof buffer;
        ssize_t got = recv(fd, buffer, want, 0);
        if (got < 0 && errno == EINTR) continue;
        // An orderly close gives 0 and a reset gives an error; both count as the end of the
        // stream.
        if (got <= 0) {
            *ended = true;
            break;
        }
        out.insert(out.end(), buffer, buffer + got);
    }
    return out;
}

std::vector<uint8_t> RawClient::Receive(size_t n, int timeoutMs) {
    bool ended;
    return ReceiveUpTo(fd_, n, timeoutMs, &ended);
}

std::vector<uint8_t> RawClient::Receive(size_t n, int timeoutMs, bool *ended) {
    return ReceiveUpTo(fd_, n, timeoutMs, ended);
}

std::vector<uint8_t> RawClient::ReceiveUntilClosed(int timeoutMs, bool *closed) {
    // No stream reaches SIZE_MAX bytes, so only the peer's close or the deadline ends the loop.
    return ReceiveUpTo(fd_, SIZE_MAX, timeoutMs, closed);
}

bool RawClient::WaitClosed(int timeoutMs) {
    bool closed;
    ReceiveUntilClosed(timeoutMs, &closed);
    return closed;
}

std::vector<uint8_t> MakeRequest(uint8_t major, uint8_t data, const std::vector<uint8_t> &body,
                                 bool swapped) {
    // Rounds header and body up to whole words: a body of 5 bytes gives 12, with three zero bytes
    // at the end.
    size_t size = (4 + body.size() + 3) & ~static_cast<size_t>(3);
    std::vector<uint8_t> r(size, 0);
    r[0] = major;
    r[1] = data;
    if (!body.empty()) memcpy(r.data() + 4, body.data(), body.size());
    uint16_t words = static_cast<uint16_t>(size / 4);
    // Shifts fix the byte order whatever the host's own is. A length of 3 words is written as 3,
    // 0, or as 0, 3 when swapped.
    r[2] = static_cast<uint8_t>(swapped ? words >> 8 : words);
    r[3] = static_cast<uint8_t>(swapped ? words : words >> 8);
    return r;
}
