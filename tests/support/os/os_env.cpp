/*
 * Builds a temporary directory tree and points the environment at it, so that code which looks up
 * its boot drive, ETC and XFILES there finds the test's own files. The tree goes with the object,
 * but the variables stay set. A separate helper picks a display number by asking the kernel for a
 * free port.
 */
#include "os_env.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

OsSandbox::OsSandbox() {
    // mkdtemp writes the chosen name into this array, so it can't be a string literal.
    char pattern[] = "/tmp/tivos-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    root = pattern;
    etc = root + "/etc";
    xfiles = root + "/xfiles";
    std::filesystem::create_directories(etc);
    std::filesystem::create_directories(xfiles);
    setenv("HALO_DRIVE_C", root.c_str(), 1);
    setenv("ETC", "C:\\etc", 1);
    setenv("XFILES", "C:\\xfiles", 1);
}

OsSandbox::~OsSandbox() {
    // With an error code remove_all reports a failure without throwing, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

void OsSandbox::WriteFile(const std::string &hostPath, const std::string &text) const {
    std::ofstream out(hostPath, std::ios::binary);
    out << text;
}

std::string OsSandbox::ReadFile(const std::string &hostPath) const {
    std::ifstream in(hostPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int FreeDisplayNumber() {
    for (int attempt = 0; attempt < 50; attempt++) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        // Port 0 lets the kernel choose. If it gives 43210, the result is display 37210; a port of
        // 6000 or less has no positive display number and leads to another try.
        a.sin_port = 0;
        socklen_t len = sizeof a;
        int port = -1;
        if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        close(fd);
        if (port > 6000 && port <= 65535) return port - 6000;
    }
    throw std::runtime_error("no free port");
}
