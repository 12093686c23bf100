// What tests that start a server process need of this machine: a file read whole and a free
// display number.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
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

// A display number whose port is free now and that no other test process holds. Test processes
// started together could otherwise pick the same free number before either server binds it, so
// each number is leased through a lock file held until this process ends (never reused within
// it). Picked at random so that processes rarely contend.
inline int FreeDisplay() {
    std::mt19937 pick(
        static_cast<unsigned>(getpid()) ^
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 400; attempt++) {
        int display = 100 + static_cast<int>(pick() % 900);
        std::string lock = "/tmp/tiv-test-display-" + std::to_string(display) + ".lock";
        int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        if (PortFree(6000 + display)) return display; // the lease stays with fd
        close(fd);
    }
    return 999;
}

} // namespace testsupport
