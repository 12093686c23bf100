// What tests that start a server process need of this machine: a file read whole and a free
// display number.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace testsupport {

// The whole file; empty when it cannot be read.
inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

inline bool PortFree(int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    bool ok = bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// A display number whose port is free now (others may be taken by tests running beside), picked
// at random so that test processes started together rarely pick the same one.
inline int FreeDisplay() {
    std::mt19937 pick(
        static_cast<unsigned>(getpid()) ^
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 400; attempt++) {
        int display = 100 + static_cast<int>(pick() % 900);
        if (PortFree(6000 + display)) return display;
    }
    return 999;
}

} // namespace testsupport
