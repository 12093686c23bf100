// The end-to-end fixture: the dev build of tiv on a free display in a fresh sandbox (ETC with an
// X<n>hosts file admitting loopback, XFILES with the system's font folders and rgb.txt, HELP,
// a boot drive, its own runtime directory, control channel and transcript, boxes answered at
// once), and real X clients run against it with bounded waits.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "proc/child.h"
#include "proc/host.h"
#include "proc/control_client.h"

namespace e2e {

using testsupport::FreeDisplay;
using testsupport::ReadFile;

// Whether an X server on the loopback port accepts a connection: a set-up request answered
// with success (a server whose sockets are up but whose screens are not yet made does not).
inline bool ServerAccepts(int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        if (send(s, setup, sizeof setup, MSG_NOSIGNAL) == sizeof setup) {
            pollfd p{s, POLLIN, 0};
            unsigned char status = 0;
            ok = poll(&p, 1, 10000) == 1 && recv(s, &status, 1, 0) == 1 && status == 1;
        }
    }
    close(s);
    return ok;
}

// Polls the condition until it holds or the time has passed; whether it held.
template <typename Condition> bool WaitFor(Condition condition, int timeoutMs = 60000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// What a client printed and how it ended; status -1 when it was killed for taking too long.
struct ClientResult {
    int status = -1;
    std::string out, err;
};

class TivServer {
public:
    TivServer() {
        for (const char *dir : {"etc", "xfiles", "help", "boot", "runtime", "out"})
            mkdir((dir_ / dir).c_str(), 0700);
        display_ = FreeDisplay();
        std::ofstream(dir_ / ("etc/X" + std::to_string(display_) + "hosts")) << "127.0.0.1\n";
        for (const char *fonts : {"misc", "75dpi", "100dpi"}) {
            std::string system = std::string("/usr/share/fonts/X11/") + fonts;
            struct stat st;
            if (stat(system.c_str(), &st) == 0)
                symlink(system.c_str(), (dir_ / ("xfiles/" + std::string(fonts))).c_str());
        }
        std::ofstream(dir_ / "xfiles/rgb.txt") << ReadFile("/usr/share/X11/rgb.txt");
        std::ofstream(dir_ / "help/TIV.HLP") << ReadFile(TIV_BINARY_DIR "/bin/TIV.HLP");
        std::ofstream(dir_ / "boot/SYSTEM.CFG") << "LIBPATH=.;\nSET VIDEO_DEVICES=VIO_SVGA\n";
    }
    ~TivServer() { Stop(); }
    TivServer(const TivServer &) = delete;
    TivServer &operator=(const TivServer &) = delete;

    // Starts tiv and waits until its display's port answers. False when it ended first or
    // did not answer in time (it is killed then); Explain() says why.
    bool Start(const std::vector<std::string> &args = {}, int timeoutMs = 120000) {
        std::vector<std::string> env = Environment();
        env.push_back("HALO_CONTROL=" + ControlPath());
        std::vector<std::string> argv = {TIV_BINARY_DIR "/bin/tiv", ":" + std::to_string(display_)};
        argv.insert(argv.end(), args.begin(), args.end());
        server_ = Spawn(argv, env, dir_ / "stderr", dir_ / "stdout");
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (ServerAccepts(6000 + display_)) return true;
            int status = 0;
            if (waitpid(server_, &status, WNOHANG) == server_) {
                exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                server_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Stop();
        return false;
    }

    // True when the server could not start because a layer it needs is not built yet.
    bool LayerMissing() const {
        return Log().find("InitDisplayOutput: not available") != std::string::npos;
    }

    // Ends the server: SIGTERM, then SIGKILL after the time. Its exit status, or -1 if killed.
    int Stop(int timeoutMs = 30000) {
        if (server_ <= 0) return exitStatus_;
        kill(server_, SIGTERM);
        exitStatus_ = Reap(server_, timeoutMs);
        server_ = -1;
        return exitStatus_;
    }

    // Waits for the server to end by itself within the time; -1 when it did not.
    int WaitForExit(int timeoutMs) {
        if (server_ <= 0) return exitStatus_;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(server_, &status, WNOHANG) == server_) {
                exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                server_ = -1;
                return exitStatus_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    bool Running() const { return server_ > 0 && kill(server_, 0) == 0; }
    pid_t pid() const { return server_; }

    // Message boxes wait for an answer through the control channel (call before Start).
    void AnswerBoxesByHand() { autoAnswer_ = false; }

    // Runs an X client to its end (killed after the time) with DISPLAY set to this server.
    ClientResult Run(const std::vector<std::string> &argv, int timeoutMs = 60000) {
        pid_t pid = StartClient(argv);
        ClientResult r;
        r.status = Reap(pid, timeoutMs);
        r.out = ReadFile(OutPath(pid));
        r.err = ReadFile(ErrPath(pid));
        return r;
    }

    // Starts an X client that stays (xlogo, xterm, ...); Finish ends it.
    pid_t StartClient(const std::vector<std::string> &argv) {
        std::vector<std::string> env = Environment();
        env.push_back("DISPLAY=127.0.0.1:" + std::to_string(display_));
        pid_t pid = Spawn(argv, env, "", "");
        return pid;
    }
    // Waits for a started client to end by itself (killed after the time).
    ClientResult WaitClient(pid_t pid, int timeoutMs = 60000) {
        ClientResult r;
        r.status = Reap(pid, timeoutMs);
        r.out = ReadFile(OutPath(pid));
        r.err = ReadFile(ErrPath(pid));
        return r;
    }
    // Ends a started client; what it printed.
    ClientResult Finish(pid_t pid, int timeoutMs = 30000) {
        ClientResult r;
        kill(pid, SIGTERM);
        r.status = Reap(pid, timeoutMs);
        r.out = ReadFile(OutPath(pid));
        r.err = ReadFile(ErrPath(pid));
        return r;
    }

    // One request on the desktop's control channel and its whole reply.
    std::string Control(const std::string &request, int replySeconds = 60) {
        return control_.Request(request, 30, replySeconds);
    }

    int display() const { return display_; }
    std::string DisplayName() const { return "127.0.0.1:" + std::to_string(display_); }
    std::string Path(const std::string &name) const { return dir_ / name; }
    std::string Log() const { return ReadFile(dir_ / "etc/tiv.log"); }
    std::string Explain() const {
        return "log:\n" + Log() + "\ntranscript:\n" + ReadFile(dir_ / "transcript") +
               "\nstderr:\n" + ReadFile(dir_ / "stderr");
    }

private:
    std::vector<std::string> Environment() const {
        std::vector<std::string> env = {
            "ETC=" + (dir_ / "etc"),
            "XFILES=" + (dir_ / "xfiles"),
            "HELP=" + (dir_ / "help"),
            "HALO_ROOT=" + (dir_ / "boot"),
            "HALO_RUNTIME_DIR=" + (dir_ / "runtime"),
            autoAnswer_ ? "HALO_BOX_AUTOANSWER=1" : "HALO_BOX_AUTOANSWER=0",
            "HALO_TRANSCRIPT=" + (dir_ / "transcript"),
            "HOME=" + dir_.path(),
            "PATH=/usr/bin:/bin",
        };
        for (const char *keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char *value = getenv(keep)) env.push_back(std::string(keep) + "=" + value);
        return env;
    }

    std::string ControlPath() const { return dir_ / "runtime/control"; }
    std::string OutPath(pid_t pid) const { return dir_ / ("out/" + std::to_string(pid) + ".out"); }
    std::string ErrPath(pid_t pid) const { return dir_ / ("out/" + std::to_string(pid) + ".err"); }

    // Forks and executes argv; empty out/err paths go to the per-process files under out/.
    pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                std::string errPath, std::string outPath) {
        int sync[2];
        if (pipe2(sync, O_CLOEXEC) != 0) return -1;
        pid_t pid = fork();
        if (pid == 0) {
            close(sync[0]);
            std::string self = std::to_string(getpid());
            if (outPath.empty()) outPath = dir_ / ("out/" + self + ".out");
            if (errPath.empty()) errPath = dir_ / ("out/" + self + ".err");
            int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            int null = open("/dev/null", O_RDONLY);
            if (out >= 0) dup2(out, 1);
            if (err >= 0) dup2(err, 2);
            if (null >= 0) dup2(null, 0);
            setpgid(0, 0);
            std::vector<std::string> envCopy = env, argvCopy = argv;
            std::vector<char *> envp, args;
            for (auto &e : envCopy) envp.push_back(e.data());
            envp.push_back(nullptr);
            for (auto &a : argvCopy) args.push_back(a.data());
            args.push_back(nullptr);
            if (chdir(dir_.path().c_str()) != 0) _exit(126);
            close(sync[1]); // the files exist now
            std::string program = argvCopy[0];
            if (program.find('/') == std::string::npos) program = "/usr/bin/" + program;
            execve(program.c_str(), args.data(), envp.data());
            _exit(127);
        }
        close(sync[1]);
        char byte;
        while (read(sync[0], &byte, 1) < 0 && errno == EINTR) {
        }
        close(sync[0]);
        return pid;
    }

    // The exit status (128 + signal for a signal), or -1 after killing it at the time limit.
    static int Reap(pid_t pid, int timeoutMs) {
        if (pid <= 0) return -1;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int status = 0;
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (r < 0) return -1;
            if (std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    testsupport::ScratchDir dir_;
    testsupport::ControlClient control_{dir_ / "runtime/control"};
    int display_ = 0;
    pid_t server_ = -1;
    int exitStatus_ = -1;
    bool autoAnswer_ = true;
};

} // namespace e2e
