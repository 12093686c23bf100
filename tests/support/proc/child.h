// Test helpers: a forked child with a pipe back to the parent, and a scratch directory.
#pragma once

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents at the end.
class ScratchDir {
public:
    ScratchDir() {
        const char *base = getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tivtest.XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) path_ = buf.data();
    }
    ~ScratchDir() {
        if (!path_.empty()) {
            // Tests may leave read-only folders behind: open them up first.
            namespace fs = std::filesystem;
            std::error_code ec;
            fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
            for (auto it = fs::recursive_directory_iterator(path_, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                if (it->is_directory(ec) && !it->is_symlink(ec))
                    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(path_, ec);
        }
    }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A child process running body(writeFd); its result is the exit code.
struct Child {
    pid_t pid = -1;
    int fd = -1; // the parent's reading end

    static Child Start(const std::function<int(int)> &body) {
        int p[2];
        Child c;
        if (pipe(p) != 0) return c;
        c.pid = fork();
        if (c.pid == 0) {
            close(p[0]);
            int rc = body(p[1]);
            _exit(rc);
        }
        close(p[1]);
        c.fd = p[0];
        return c;
    }

    // Reads up to a line feed, waiting at most timeoutMs; "" on time-out or end.
    std::string ReadLine(int timeoutMs = 10000) {
        std::string line;
        for (;;) {
            pollfd pfd{fd, POLLIN, 0};
            if (poll(&pfd, 1, timeoutMs) <= 0) return line;
            char ch;
            ssize_t n = read(fd, &ch, 1);
            if (n <= 0) return line;
            if (ch == '\n') return line;
            line.push_back(ch);
        }
    }

    void Kill(int sig = SIGKILL) {
        if (pid > 0) kill(pid, sig);
    }

    // Like Wait, but a child still running after timeoutMs is killed and gives -2.
    int WaitFor(int timeoutMs) {
        for (int waited = 0; waited < timeoutMs; waited += 5) {
            int st = 0;
            pid_t r = waitpid(pid, &st, WNOHANG);
            if (r == pid) return Reaped(st);
            usleep(5000);
        }
        Kill();
        Wait();
        return -2;
    }

    // Exit code, or 128 + signal number when it was killed.
    int Wait() {
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        return Reaped(st);
    }

    // Forgets the child that ended with wait status st; its exit code as Wait gives it.
    int Reaped(int st) {
        if (fd >= 0) close(fd);
        fd = -1;
        pid = -1;
        if (WIFEXITED(st)) return WEXITSTATUS(st);
        if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
        return -1;
    }
};

// The very end of a process: LateExit runs after every static object is destroyed, when a test
// program registers it with TIV_REGISTER_LATE_EXIT() (before any of them is built). A child
// starts threads that call UntilLateExit (or CountAsLateThread), calls ArmLateExit with their
// number and then exit(): the threads go on only at the very end, and the process ends once
// they have ended, with 0, or 1 when one is still running after two seconds. A leak check
// would come after it and must not run: in a forked child it counts the parent's threads as
// its own and takes what they hold for leaks. (The race checker's own end stays; it refuses
// threads in a child forked while the parent had others, so such tests run one per process.)
extern "C" void __tsan_init() __attribute__((weak));
inline std::atomic<bool> lateExitArmed{false}, lateExitReached{false};
inline std::atomic<int> lateThreads{0};
struct LateThreadEnd {
    bool counted = false;
    ~LateThreadEnd() {
        if (counted) --lateThreads; // among the last things the thread does
    }
};
inline thread_local LateThreadEnd lateThreadEnd;
// Counts the calling thread among those the end waits for.
inline void CountAsLateThread() {
    if (lateThreadEnd.counted) return;
    lateThreadEnd.counted = true;
    ++lateThreads;
}
inline void UntilLateExit() {
    CountAsLateThread();
    while (!lateExitReached) usleep(1000);
}
inline void ArmLateExit(int threads) {
    while (lateThreads < threads) usleep(1000);
    lateExitArmed = true;
}
inline void LateExit() {
    if (!lateExitArmed) return;
    lateExitReached = true;
    for (int i = 0; i < 2000 && lateThreads > 0; ++i) usleep(1000);
    if (lateThreads > 0) _exit(1);
    usleep(10000); // let them get through the rest of the host's thread exit
    if (!__tsan_init) _exit(0);
}
#define TIV_REGISTER_LATE_EXIT()                                                                   \
    __attribute__((constructor(101))) static void RegisterLateExit() {                             \
        atexit(testsupport::LateExit);                                                             \
    }

// Allocates nothing, so that fault handlers may call it.
inline void WriteLine(int fd, std::string_view s) {
    iovec parts[2] = {{const_cast<char *>(s.data()), s.size()}, {const_cast<char *>("\n"), 1}};
    if (writev(fd, parts, 2) != static_cast<ssize_t>(s.size() + 1)) {
    }
}

} // namespace testsupport
