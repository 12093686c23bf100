// Test helpers: a forked child with a pipe back to the parent, and a scratch directory.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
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

inline void WriteLine(int fd, const std::string &s) {
    std::string l = s + "\n";
    if (write(fd, l.data(), l.size()) != static_cast<ssize_t>(l.size())) {
    }
}

} // namespace testsupport
