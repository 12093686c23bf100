// A client of a desktop's control channel, for tests that drive a program in another process.
#pragma once

#include <chrono>
#include <cstdio>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

class ControlClient {
public:
    explicit ControlClient(std::string socketPath) : path_(std::move(socketPath)) {}
    ~ControlClient() { Disconnect(); }
    ControlClient(const ControlClient &) = delete;
    ControlClient &operator=(const ControlClient &) = delete;

    // Connects, trying again until the socket answers or waitSeconds have passed (0: once).
    bool Connect(int waitSeconds = 0) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
        for (;;) {
            fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            snprintf(a.sun_path, sizeof a.sun_path, "%s", path_.c_str());
            if (::connect(fd_, (sockaddr *)&a, sizeof a) == 0) return true;
            Disconnect();
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void Disconnect() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    // One request and its whole reply, up to the line "ok..." or "error...". Connects first
    // when needed (waiting up to connectSeconds). A desktop that has gone gives "error: ..."
    // and never SIGPIPE.
    std::string Request(const std::string &line, int connectSeconds = 0, int replySeconds = 30) {
        if (fd_ < 0 && !Connect(connectSeconds)) return "error: cannot connect";
        std::string req = line + "\n";
        if (send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != (ssize_t)req.size()) {
            Disconnect();
            return "error: write";
        }
        std::string reply;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(replySeconds);
        for (;;) {
            size_t start = reply.rfind('\n', reply.size() >= 2 ? reply.size() - 2 : 0);
            std::string last = reply.substr(start == std::string::npos ? 0 : start + 1);
            if (!reply.empty() && reply.back() == '\n' &&
                (last.rfind("ok", 0) == 0 || last.rfind("error", 0) == 0))
                return reply;
            pollfd p{fd_, POLLIN, 0};
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || poll(&p, 1, (int)left.count()) <= 0)
                return reply + "error: timeout";
            char buf[4096];
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) {
                Disconnect();
                return reply + "error: closed";
            }
            reply.append(buf, (size_t)n);
        }
    }

private:
    std::string path_;
    int fd_ = -1;
};

} // namespace testsupport
