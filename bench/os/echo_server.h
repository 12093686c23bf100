// A bare TCP echo server on loopback: one thread, blocking reads and writes.
#pragma once

#include <thread>

// A TCP socket listening on a free loopback port (stored in *port); -1 when none could be made.
int ListenOnLoopback(int *port);

class EchoServer {
public:
    EchoServer();
    ~EchoServer();
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};
