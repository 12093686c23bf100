// The assembled tiv started with -query asks the named host for a session over UDP, and a real
// display manager (xdm, in the foreground with a configuration of its own) manages it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <png.h>

#include <fstream>
#include <sstream>

#include "e2e/tiv_server.h"

namespace {

// A UDP socket on loopback with a port of its own.
int BoundUdpSocket(int *port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

TEST(Xdmcp, QueryReachesTheNamedManagerOnTheGivenPort) {
    int port = 0;
    int fd = BoundUdpSocket(&port);
    ASSERT_GE(fd, 0);

    e2e::TivServer server;
    if (!server.Start({"-port", std::to_string(port), "-query", "127.0.0.1"})) {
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

constexpr const char *kXdm = "/usr/bin/xdm";

// xdm in the foreground on a UDP port of its own: no local servers, an access file admitting
// loopback, its pid, log and cookies in a scratch directory, and no-op setup scripts. Nothing
// of the machine's own display manager is read or written.
class Xdm {
public:
    Xdm() {
        // A port free now; xdm binds it a moment later.
        int fd = BoundUdpSocket(&port_);
        if (fd >= 0) close(fd);
        mkdir((dir_ / "auth").c_str(), 0700);
        std::ofstream(dir_ / "Xservers") << "";
        std::ofstream(dir_ / "Xaccess") << "127.0.0.1\n";
        std::ofstream(dir_ / "Xresources") << "xlogin*greeting: tiv test login\n";
        std::ofstream(dir_ / "noop") << "#!/bin/sh\nexit 0\n";
        chmod((dir_ / "noop").c_str(), 0700);
        std::ofstream config(dir_ / "xdm-config");
        auto set = [&](const char *resource, const std::string &value) {
            config << "DisplayManager" << resource << ":\t" << value << "\n";
        };
        set(".servers", dir_ / "Xservers");
        set(".requestPort", std::to_string(port_));
        set(".accessFile", dir_ / "Xaccess");
        set(".pidFile", dir_ / "xdm.pid");
        set(".lockPidFile", "false");
        set(".authDir", dir_ / "auth");
        set(".keyFile", dir_ / "xdm-keys");
        set(".errorLogFile", dir_ / "xdm.log");
        set("*resources", dir_ / "Xresources");
        set("*userAuthDir", dir_ / "auth");
        set("*authorize", "true");
        set("*authName", "MIT-MAGIC-COOKIE-1");
        for (const char *script : {"*setup", "*startup", "*reset", "*session"})
            set(script, dir_ / "noop");
    }
    ~Xdm() { Stop(); }

    bool Start() {
        const std::string config = dir_ / "xdm-config", out = dir_ / "xdm.out";
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            int null = open("/dev/null", O_RDONLY);
            int log = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (null >= 0) dup2(null, 0);
            if (log >= 0) {
                dup2(log, 1);
                dup2(log, 2);
            }
            execl(kXdm, kXdm, "-nodaemon", "-config", config.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        return pid_ > 0;
    }
    // Ends xdm and what it started (its process group): SIGTERM, SIGKILL after the time. Its
    // exit status, or -1 when it had to be killed.
    int Stop(int timeoutMs = 30000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        if (Running()) kill(-pid_, SIGTERM);
        while (Running() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (Running()) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        return status_;
    }
    // Whether xdm still runs; its exit status is kept once it ended.
    bool Running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        return false;
    }
    int port() const { return port_; }
    std::string Log() const {
        return e2e::ReadFile(dir_ / "xdm.log") + e2e::ReadFile(dir_ / "xdm.out");
    }

private:
    testsupport::ScratchDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
    int status_ = -1;
};

// The first line of the desktop's window list that holds every one of the texts, or "".
std::string WindowLine(const std::string &list, std::initializer_list<std::string> texts) {
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);) {
        bool all = true;
        for (const std::string &text : texts) all = all && line.find(text) != std::string::npos;
        if (all) return line;
    }
    return "";
}

std::string Field(const std::string &line, const std::string &name) {
    size_t at = line.find(name + "=");
    if (at == std::string::npos) return "";
    at += name.size() + 1;
    return line.substr(at, line.find(' ', at) - at);
}

// Whether the screen holds, inside the rectangle (desktop coordinates, y up), a drawn window:
// mostly light background with dark text on it, not the desktop's colour.
bool DrawnWithText(const std::string &png, int x, int y, int w, int h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, png.c_str())) return false;
    image.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> pels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pels.data(), 0, nullptr)) return false;
    const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
    long light = 0, dark = 0, all = 0;
    for (int row = height - (y + h); row < height - y; row++)
        for (int col = x; col < x + w; col++) {
            if (row < 0 || row >= height || col < 0 || col >= width) continue;
            uint8_t v = pels[static_cast<size_t>(row) * width + col];
            all++;
            light += v > 0xC0;
            dark += v < 0x40;
        }
    return all > 0 && light * 2 > all && dark * 200 > all;
}

// xdm takes the display that asked, and its login window shows on the desktop as an X client's
// frame; closing the server ends it cleanly and leaves xdm serving.
TEST(Xdmcp, RealDisplayManagerShowsItsLoginWindowOnTheDisplay) {
    if (access(kXdm, X_OK) != 0) GTEST_SKIP() << kXdm << " is not installed (scripts/setup)";
    Xdm xdm;
    ASSERT_TRUE(xdm.Start());
    e2e::TivServer server;
    if (!server.Start({"-port", std::to_string(xdm.port()), "-query", "127.0.0.1", "-once"})) {
        if (server.LayerMissing()) GTEST_SKIP() << "the back end's display output is not built";
        FAIL() << "tiv did not start\n" << server.Explain() << "\nxdm:\n" << xdm.Log();
    }
    std::string list, frame;
    ASSERT_TRUE(e2e::WaitFor(
        [&] {
            list = server.Control("list");
            frame = Field(WindowLine(list, {"title=\"X: xlogin\""}), "hwnd");
            return !frame.empty();
        },
        120000))
        << list << server.Explain() << "\nxdm:\n"
        << xdm.Log();
    const std::string pane = WindowLine(list, {"parent=" + frame + " ", "class=hvClientWindow"});
    ASSERT_FALSE(pane.empty()) << list;
    EXPECT_NE(pane.find("state=visible"), std::string::npos) << pane;
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(sscanf(Field(pane, "rect").c_str(), "%d,%d,%d,%d", &x, &y, &w, &h), 4) << pane;

    // The greeting and the login prompt are drawn into it.
    const std::string shot = server.Path("login.png");
    EXPECT_TRUE(e2e::WaitFor(
        [&] {
            server.Control("wait-idle 5000");
            return server.Control("screenshot " + shot) == "ok\n" &&
                   DrawnWithText(shot, x, y, w, h);
        },
        60000))
        << pane;

    // Closing the server (its control window's Close) ends the session; xdm stays up.
    const std::string control = Field(WindowLine(list, {"title=\"TIV Server 2.0.1\""}), "hwnd");
    ASSERT_FALSE(control.empty()) << list;
    EXPECT_EQ(server.Control("menu " + control + " pick 265"), "ok\n");
    EXPECT_EQ(server.WaitForExit(60000), 0) << server.Explain();
    EXPECT_TRUE(xdm.Running()) << xdm.Log();
    EXPECT_EQ(xdm.Stop(), 0) << xdm.Log();
}

} // namespace
