/*
 * Serves one client per object: the constructor opens the listener and starts a thread that echoes
 * bytes until the peer closes or a call fails, and the destructor joins that thread, so a
 * connected client must be gone first.
 */
#include "echo_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

int ListenOnLoopback(int *port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and bind picks a free one; getsockname then reads it back.
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0 || listen(fd, 1) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

EchoServer::EchoServer() {
    listener_ = ListenOnLoopback(&port_);
    thread_ = std::thread([this] {
        int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char buffer[4096];
        for (;;) {
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            if (send(fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
        }
        close(fd);
    });
}

EchoServer::~EchoServer() {
    // On Linux this wakes a thread still blocked in accept, which close alone would not.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    if (thread_.joinable()) thread_.join();
}
