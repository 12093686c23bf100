// Test helpers: a forked child with a pipe back to the parent, and a scratch directory.
#pragma once

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/types.h>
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
            std::string cmd = "chmod -R u+w '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
            if (system(cmd.c_str()) != 0) {
            }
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
            if (r == pid) {
                if (fd >= 0) close(fd);
                fd = -1;
                pid = -1;
                if (WIFEXITED(st)) return WEXITSTATUS(st);
                if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
                return -1;
            }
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
        if (fd >= 0) close(fd);
        fd = -1;
        pid = -1;
        if (WIFEXITED(st)) return WEXITSTATUS(st);
        if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
        return -1;
    }
};

// The number of threads of the calling process.
inline int ThreadCount() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// The very end of a process: LateExit runs after every static object is destroyed, when a test
// program registers it with TIV_REGISTER_LATE_EXIT() (before any of them is built). A child
// arms it and then calls exit(); its threads that wait in UntilLateExit go on only then, and
// the process ends once they are gone.
inline std::atomic<bool> lateExitArmed{false}, lateExitReached{false};
inline void LateExit() {
    if (!lateExitArmed) return;
    lateExitReached = true;
    for (int i = 0; i < 2000 && ThreadCount() > 1; ++i) usleep(1000);
}
inline void UntilLateExit() {
    while (!lateExitReached) usleep(1000);
}
#define TIV_REGISTER_LATE_EXIT()                                                                   \
    __attribute__((constructor(101))) static void RegisterLateExit() {                             \
        atexit(testsupport::LateExit);                                                             \
    }

inline void WriteLine(int fd, const std::string &s) {
    std::string l = s + "\n";
    if (write(fd, l.data(), l.size()) != static_cast<ssize_t>(l.size())) {
    }
}

} // namespace testsupport
