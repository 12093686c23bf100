// The assembled tiv started with -query asks the named host for a session over UDP.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "e2e/tiv_server.h"

namespace {

TEST(Xdmcp, QueryReachesTheNamedManagerOnTheGivenPort) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length), 0);

    e2e::TivServer server;
    if (!server.Start({"-port", std::to_string(ntohs(address.sin_port)), "-query", "127.0.0.1"})) {
        if (server.LayerMissing()) GTEST_SKIP() << "the back end's display output is not built";
        FAIL() << "tiv did not start\n" << server.Explain();
    }
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 60000), 1) << server.Explain();
    unsigned char datagram[64];
    ssize_t n = recv(fd, datagram, sizeof datagram, 0);
    // Version 1, Query, a body of one byte: no authentication names.
    const unsigned char query[] = {0, 1, 0, 2, 0, 1, 0};
    ASSERT_EQ(n, static_cast<ssize_t>(sizeof query));
    EXPECT_EQ(memcmp(datagram, query, sizeof query), 0);
    close(fd);
}

} // namespace
