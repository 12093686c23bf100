// haloctl: drives a HaloView desktop through its control channel (HALO_CONTROL).
//
//   haloctl [-s SOCKET] [-t SECONDS] REQUEST [ARGS...]
//
// The words are sent as one request line; data lines of the reply go to standard output, a
// value after "ok" too. Exit status 0 for "ok", 1 for "error" (its text on standard error),
// 2 when the desktop cannot be reached.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static void usage() {
    fprintf(stderr,
            "usage: haloctl [-s SOCKET] [-t SECONDS] REQUEST [ARGS...]\n"
            "requests:\n"
            "  ping | list | wait-idle [MS] | screenshot PATH [pointer]\n"
            "  pointer move X Y | pointer down B | pointer up B | pointer query\n"
            "  click B [X Y] | dblclick B [X Y] | key SCAN [down|up] | type TEXT\n"
            "  frame HWND move X Y | size CX CY | minimize | maximize | restore | close\n"
            "             | activate | raise | lower\n"
            "  box list | box answer OK|CANCEL|YES|NO|ABORT|RETRY|IGNORE|ENTER|N\n"
            "  clipboard get | clipboard set TEXT\n"
            "  native create X Y CX CY [0xRRGGBB [TITLE]] | native capture|release|destroy HWND\n"
            "  active | focus | capture\n");
}

int main(int argc, char **argv) {
    const char *path = getenv("HALO_CONTROL");
    int timeout = 60;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (!strcmp(argv[i], "-s") && i + 1 < argc)
            path = argv[++i];
        else if (!strcmp(argv[i], "-t") && i + 1 < argc) {
            // Whole seconds, at most a day, so that the milliseconds fit poll's int.
            char *end = nullptr;
            errno = 0;
            long t = strtol(argv[++i], &end, 10);
            if (errno || *end || t < 1 || t > 86400) {
                usage();
                return 2;
            }
            timeout = (int)t;
        } else if (!strcmp(argv[i], "-h") || !strcmp(argv[i], "--help")) {
            usage();
            return 0;
        } else {
            usage();
            return 2;
        }
    }
    if (i >= argc) {
        usage();
        return 2;
    }
    if (!path || !*path) {
        fprintf(stderr, "haloctl: no control socket (set HALO_CONTROL or use -s)\n");
        return 2;
    }
    std::string line;
    for (; i < argc; ++i) {
        if (strchr(argv[i], '\n')) {
            fprintf(stderr, "haloctl: arguments may not contain line feeds (use \\n)\n");
            return 2;
        }
        if (!line.empty()) line += ' ';
        line += argv[i];
    }
    line += '\n';
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof sa.sun_path) {
        fprintf(stderr, "haloctl: socket path too long\n");
        return 2;
    }
    strcpy(sa.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, (sockaddr *)&sa, sizeof sa) != 0) {
        fprintf(stderr, "haloctl: cannot reach %s: %s\n", path, strerror(errno));
        return 2;
    }
    for (size_t off = 0; off < line.size();) {
        ssize_t n = write(fd, line.data() + off, line.size() - off);
        if (n <= 0) {
            fprintf(stderr, "haloctl: write failed: %s\n", strerror(errno));
            return 2;
        }
        off += (size_t)n;
    }
    std::string buf;
    for (;;) {
        size_t nl;
        while ((nl = buf.find('\n')) != std::string::npos) {
            std::string l = buf.substr(0, nl);
            buf.erase(0, nl + 1);
            if (l == "ok" || l.rfind("ok ", 0) == 0) {
                if (l.size() > 3) printf("%s\n", l.c_str() + 3);
                return 0;
            }
            if (l.rfind("error", 0) == 0) {
                fprintf(stderr, "haloctl: %s\n", l.size() > 6 ? l.c_str() + 6 : "error");
                return 1;
            }
            printf("%s\n", l.c_str());
        }
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, timeout * 1000);
        if (r <= 0) {
            fprintf(stderr, "haloctl: no reply\n");
            return 2;
        }
        char tmp[4096];
        ssize_t n = read(fd, tmp, sizeof tmp);
        if (n <= 0) {
            fprintf(stderr, "haloctl: the desktop closed the connection\n");
            return 2;
        }
        buf.append(tmp, (size_t)n);
    }
}
