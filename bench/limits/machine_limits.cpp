// What this machine can do at best, for comparing a server's results with: each argument names
// one operation and prints its best time in microseconds.
//   memset:N memcpy:N     N bytes set or copied in memory
//   roundtrip             32 bytes to a bare loopback TCP echo and back
//   transfer:N            N bytes to a loopback TCP reader, which answers with one byte
//   stream:N              N bytes of a long loopback TCP stream (its per-byte cost times N)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "os/echo_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the compiler from dropping stores nobody reads.
inline void Touch(void *p) {
    asm volatile("" : : "r"(p) : "memory");
}

// The best of several batches, each long enough to measure, in microseconds per operation.
double Best(const std::function<void()> &op) {
    int count = 1;
    for (;;) {
        auto t0 = Clock::now();
        for (int i = 0; i < count; i++) op();
        if (Clock::now() - t0 > std::chrono::milliseconds(20) || count >= (1 << 24)) break;
        count *= 2;
    }
    double best = 1e300;
    for (int batch = 0; batch < 7; batch++) {
        auto t0 = Clock::now();
        for (int i = 0; i < count; i++) op();
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - t0).count() /
                                  count);
    }
    return best;
}

int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        perror("machine_limits: connect");
        exit(1);
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool SendAll(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

bool ReceiveAll(int fd, char *p, size_t n) {
    while (n > 0) {
        ssize_t k = recv(fd, p, n, 0);
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

// A loopback reader that answers each whole message of `size` bytes with one byte.
class Sink {
public:
    explicit Sink(size_t size) : size_(size) {
        listener_ = ListenOnLoopback(&port_);
        thread_ = std::thread([this] {
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::vector<char> buffer(size_);
            char ack = 1;
            while (ReceiveAll(fd, buffer.data(), size_) && SendAll(fd, &ack, 1)) {
            }
            close(fd);
        });
    }
    ~Sink() {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }

private:
    size_t size_;
    int listener_ = -1, port_ = 0;
    std::thread thread_;
};

double Transfer(size_t n) {
    Sink sink(n);
    int fd = Connect(sink.port());
    std::vector<char> data(n, 'x');
    char ack;
    double us = Best([&] {
        if (!SendAll(fd, data.data(), n) || !ReceiveAll(fd, &ack, 1)) exit(1);
    });
    close(fd);
    return us;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: machine_limits memset:N | memcpy:N | roundtrip | transfer:N | "
                        "stream:N ...\n");
        return 2;
    }
    for (int i = 1; i < argc; i++) {
        std::string what = argv[i];
        size_t colon = what.find(':');
        std::string op = what.substr(0, colon);
        long n = colon == std::string::npos ? 0 : strtol(what.c_str() + colon + 1, nullptr, 10);
        double us = -1;
        if ((op == "memset" || op == "memcpy") && n > 0) {
            std::vector<char> a(size_t(n), 1), b(size_t(n), 2);
            int value = 0;
            us = op == "memset" ? Best([&] {
                memset(a.data(), ++value, size_t(n));
                Touch(a.data());
            })
                                : Best([&] {
                                      memcpy(a.data(), b.data(), size_t(n));
                                      Touch(a.data());
                                  });
        } else if (op == "roundtrip") {
            EchoServer echo;
            int fd = Connect(echo.port());
            char message[32] = {};
            us = Best([&] {
                if (!SendAll(fd, message, sizeof message) ||
                    !ReceiveAll(fd, message, sizeof message))
                    exit(1);
            });
            close(fd);
        } else if (op == "transfer" && n > 0) {
            us = Transfer(size_t(n));
        } else if (op == "stream" && n > 0) {
            const size_t chunk = 1 << 20;
            us = Transfer(chunk) * double(n) / double(chunk);
        } else {
            fprintf(stderr, "machine_limits: unknown operation %s\n", argv[i]);
            return 2;
        }
        printf("%s %.4f\n", argv[i], us);
        fflush(stdout);
    }
    return 0;
}
