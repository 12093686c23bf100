// haloctl: drives a HaloView desktop through its control channel (HALO_CONTROL).
//
//   haloctl [-s SOCKET] [-t SECONDS] REQUEST [ARGS...]
//
// The words are sent as one request line, joined by single blanks; data lines of the reply go
// to standard output, a value after "ok" too. Exit status 0 for "ok", 1 for "error" (its text
// on standard error), 2 when the desktop cannot be reached. `haloctl --help` lists the requests.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Turns the command line into one request line, sends it over a Unix stream socket and copies the
// reply out until a line with the verdict arrives. main works in a fixed order: options, the
// rewrite of a relative screenshot path, joining the words, then connect, send and a read loop.
// Request names are not checked here, so a new request in the desktop needs just its entry in the
// usage text. Failures on this side give exit status 2, which leaves 1 for errors that the desktop
// itself reports.
static const char kUsage[] =
    "usage: haloctl [-s SOCKET] [-t SECONDS] REQUEST [ARGS...]\n"
    "Drives a HaloView desktop through its control channel. SOCKET defaults to $HALO_CONTROL;\n"
    "SECONDS, how long to wait for the reply, to 60. Coordinates are the desktop's, origin at\n"
    "the bottom left, y upwards; HWND is a window handle as list prints it (0x...). Exit status:\n"
    "0 ok (a value after ok is printed), 1 error (its text on standard error), 2 the desktop\n"
    "cannot be reached or did not answer.\n"
    "requests:\n"
    "  ping                              ok once the desktop answers\n"
    "  list                              every window: hwnd parent depth z class id title\n"
    "                                    rect=X,Y,CX,CY state=visible|hidden[,minimized,...]\n"
    "  wait-idle [MS]                    until the queues are empty and nothing is left to\n"
    "                                    paint (default 10000 ms; error timeout)\n"
    "  screenshot PATH [pointer]         the screen as a PNG file (a relative PATH is taken\n"
    "                                    from haloctl's directory), with the pointer if asked\n"
    "  pointer move X Y | pointer down B | pointer up B | pointer query (ok X Y)\n"
    "  click B [X Y] | dblclick B [X Y]  button B (1 left, 2 right, 3 middle), moved first\n"
    "  key SCAN [down|up]                a PC scan code (28 Enter, 1 Esc, 15 Tab, 57 space);\n"
    "                                    down and up when neither is named\n"
    "  type TEXT                         what follows the blank after type, blanks and all,\n"
    "                                    to the focus window; \\n \\t \\r \\\\ \\xHH\n"
    "  frame HWND move X Y | size CX CY | minimize | maximize | restore | close\n"
    "             | activate | raise | lower\n"
    "  box list                          the open message boxes, their buttons and texts\n"
    "  box answer OK|CANCEL|YES|NO|ABORT|RETRY|IGNORE|HELP|ENTER|N\n"
    "                                    presses that button of the topmost open box\n"
    "  dlg list                          dialogs and their controls (id, class, state, text)\n"
    "  dlg press HWND ID                 presses a dialog's push button\n"
    "  dlg focus HWND ID | dlg type HWND ID TEXT   focus a control, type into it\n"
    "  menu HWND list | menu HWND pick ID          a frame's menus, choosing an item\n"
    "  notebook HWND list | notebook HWND turn PAGE   a notebook's pages, turning to one\n"
    "  clipboard get | clipboard set TEXT\n"
    "  native create X Y CX CY [0xRRGGBB [TITLE]]  a native program's window (ok HWND)\n"
    "  native capture|release|destroy HWND\n"
    "  active | focus | capture          the window that has it (ok 0x0: none)\n";

static void usage(FILE *to) {
    fputs(kUsage, to);
}

int main(int argc, char **argv) {
    const char *path = getenv("HALO_CONTROL");
    int timeout = 60;
    int i = 1;
    // Options end at the first word without a leading dash, so negative coordinates after the
    // request name, as in "pointer move -5 10", are not taken for options.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (!strcmp(argv[i], "-s") && i + 1 < argc)
            path = argv[++i];
        else if (!strcmp(argv[i], "-t") && i + 1 < argc) {
            // Whole seconds, at most a day, so that the milliseconds fit poll's int.
            char *end = nullptr;
            // strtol reports overflow through errno alone and does not clear it on success. The
            // end pointer catches trailing text such as "2s", and an empty argument yields 0,
            // which the lower bound rejects. The largest value, 86400, becomes 86,400,000 ms, well
            // below the int limit of 2,147,483,647.
            errno = 0;
            long t = strtol(argv[++i], &end, 10);
            if (errno || *end || t < 1 || t > 86400) {
                usage(stderr);
                return 2;
            }
            timeout = (int)t;
        } else if (!strcmp(argv[i], "-h") || !strcmp(argv[i], "--help")) {
            usage(stdout);
            return 0;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (i >= argc) {
        usage(stderr);
        return 2;
    }
    if (!path || !*path) {
        fprintf(stderr, "haloctl: no control socket (set HALO_CONTROL or use -s)\n");
        return 2;
    }
    // The desktop may run elsewhere: a screenshot's relative path is made absolute here.
    std::string shot;
    // An absolute path goes through unchanged, and an empty one is left for the desktop to judge.
    // With /home/u as current directory, "a.png" is sent as "/home/u/a.png". argv then points into
    // shot, so shot has to live until the request line is built.
    if (!strcmp(argv[i], "screenshot") && i + 1 < argc && argv[i + 1][0] && argv[i + 1][0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) {
            fprintf(stderr, "haloctl: cannot tell the current directory: %s\n", strerror(errno));
            return 2;
        }
        shot = std::string(cwd) + "/" + argv[i + 1];
        argv[i + 1] = shot.data();
    }
    std::string line;
    for (; i < argc; ++i) {
        // A line feed ends a request, so one inside an argument would make the desktop read the
        // remainder as a second request.
        if (strchr(argv[i], '\n')) {
            fprintf(stderr, "haloctl: arguments may not contain line feeds (use \\n)\n");
            return 2;
        }
        // Blanks inside a quoted argument survive, which matters for free text: the arguments
        // "type" and "a  b" become "type a  b".
        if (!line.empty()) line += ' ';
        line += argv[i];
    }
    line += '\n';
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The test is >= because strcpy also writes the terminating zero, which needs a place in
    // sun_path.
    if (strlen(path) >= sizeof sa.sun_path) {
        fprintf(stderr, "haloctl: socket path too long\n");
        return 2;
    }
    strcpy(sa.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, (sockaddr *)&sa, sizeof sa) != 0) {
        // ENOENT means there is no socket file, ECONNREFUSED that the file exists but nobody
        // listens on it. Both mean that no desktop is running there, so they share the more
        // helpful message.
        if (errno == ENOENT || errno == ECONNREFUSED)
            fprintf(stderr,
                    "haloctl: no desktop listens on %s (is its program running with "
                    "HALO_CONTROL set to it?)\n",
                    path);
        else
            fprintf(stderr, "haloctl: cannot reach %s: %s\n", path, strerror(errno));
        return 2;
    }
    // send may accept just part of the line, hence the offset. MSG_NOSIGNAL turns a closed
    // connection into an error return; without it SIGPIPE would end the program before it could
    // print its message and return 2.
    for (size_t off = 0; off < line.size();) {
        ssize_t n = send(fd, line.data() + off, line.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fprintf(stderr, "haloctl: write failed: %s\n", strerror(errno));
            return 2;
        }
        off += (size_t)n;
    }
    std::string buf;
    // Complete lines are used up before waiting again, since one read can bring several. An
    // unfinished line stays in buf until a later read completes it.
    for (;;) {
        size_t nl;
        while ((nl = buf.find('\n')) != std::string::npos) {
            std::string l = buf.substr(0, nl);
            buf.erase(0, nl + 1);
            // The blank is part of the test so that a data line which merely begins with "ok" does
            // not end the reply. For "ok 0x12" the value starts at offset 3 and "0x12" is printed;
            // a bare "ok" prints nothing.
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
        // The time-out starts afresh with each wait, so it limits the silence between two pieces
        // of the reply, not the whole exchange.
        int r = poll(&p, 1, timeout * 1000);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            fprintf(stderr, "haloctl: no reply\n");
            return 2;
        }
        char tmp[4096];
        ssize_t n = read(fd, tmp, sizeof tmp);
        // End of file here means that no verdict came, so it counts as a failure even when data
        // lines have already been printed.
        if (n <= 0) {
            fprintf(stderr, "haloctl: the desktop closed the connection\n");
            return 2;
        }
        buf.append(tmp, (size_t)n);
    }
}
