// The control channel: a Unix socket (HALO_CONTROL, mode 0600, same user only) with a line
// protocol. Each request is one line; the reply is zero or more data lines followed by a
// line "ok[ value]" or "error <text>". Coordinates are the desktop's (origin bottom-left).
#include "win_internal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace halo::win {

// Carries out text requests against the desktop, whether they come through the socket or through
// HaloControlCommand in the same process. startControl binds the socket and starts a thread that
// accepts clients; each client gets a thread in serve, which cuts its input into lines and passes
// them to controlCommand. That function returns a complete reply, verdict line included, and
// offers requests it does not know to the registered extensions. Window state is read under the
// platform lock, which serve already holds around each request, so the lock must allow nesting.
std::string clipboardText();
bool clipboardSetText(const std::string &crlf);
bool nativeCapture(HWND h, bool on);
bool nativeDestroy(HWND h);

namespace {

std::string hex(ULONG v) {
    char b[16];
    snprintf(b, sizeof b, "0x%X", (unsigned)v);
    return b;
}

// A whole number within [lo, hi]. Base 0 takes 0x... (handles, colours); coordinates are
// decimal, so that a leading zero does not make them octal.
bool parseNum(const std::string &s, long *out, int base = 0, long lo = INT32_MIN,
              long hi = UINT32_MAX) {
    // strtol turns an empty string into 0 without an error, so it is refused here. On failure *out
    // keeps its value, which lets callers preset a default.
    if (s.empty()) return false;
    char *end = nullptr;
    errno = 0;
    long v = strtol(s.c_str(), &end, base);
    if (errno || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Desktop coordinates and sizes stay far from the 32-bit limits that window arithmetic meets.
const long kCoordMax = 32767;

// Accepts -32768 to 32767, read as decimal: "010" is 10, where base 0 would make it 8.
bool parseCoord(const std::string &s, long *out) {
    return parseNum(s, out, 10, -kCoordMax - 1, kCoordMax);
}

// Zero is a valid size, a negative one is not.
bool parseSize(const std::string &s, long *out) {
    return parseNum(s, out, 10, 0, kCoordMax);
}

// Base 0 lets a handle be given as list prints it or in decimal: "0x1A" and "26" name the same
// window.
bool parseHandle(const std::string &s, long *out) {
    return parseNum(s, out, 0, 0, UINT32_MAX);
}

// Unescapes \n, \t, \\ and \xHH in typed text.
std::string unescape(const std::string &s) {
    std::string o;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it stands.
        if (s[i] != '\\' || i + 1 == s.size()) {
            o += s[i];
            continue;
        }
        // From here i is on the character after the backslash. An unknown escape yields that
        // character alone, which is also how "\\" becomes one backslash; "\x" without two hex
        // digits gives a plain "x", and the text after it is copied as usual.
        char c = s[++i];
        if (c == 'n')
            o += '\n';
        else if (c == 't')
            o += '\t';
        else if (c == 'r')
            o += '\r';
        else if (c == 'x' && i + 2 < s.size() + 1 && isxdigit((unsigned char)s[i + 1]) &&
                 i + 2 < s.size() && isxdigit((unsigned char)s[i + 2])) {
            // For "\x41" the two digits give 0x41, the letter A, and i moves past both so that
            // they are not copied as text too.
            o += (char)strtol(s.substr(i + 1, 2).c_str(), nullptr, 16);
            i += 2;
        } else
            o += c;
    }
    return o;
}

// Appends one line for w and then, depth first, one for each of its descendants. z is the window's
// position among its parent's children, starting at 0. The caller must hold the platform lock,
// since the window tree and the globals are read without taking it here.
void listWindow(Wnd *w, int depth, int z, std::string &out) {
    Globals &g = globals();
    std::string state = (w->style & WS_VISIBLE) ? "visible" : "hidden";
    if (w->frame && w->frame->state == FS_MINIMIZED) state += ",minimized";
    if (w->frame && w->frame->state == FS_MAXIMIZED) state += ",maximized";
    if (g.active == w->h) state += ",active";
    if (g.focus == w->h) state += ",focus";
    if (g.capture == w->h) state += ",capture";
    RECTL r = screenRect(w);
    char line[256];
    // The line is built in two parts around the title, which goes through std::string and so is
    // not bound by this buffer's size. The first part is copied to out before the buffer is used
    // again.
    snprintf(line, sizeof line, "hwnd=0x%X parent=0x%X depth=%d z=%d class=%s id=0x%X ",
             (unsigned)w->h, (unsigned)(w->parent ? w->parent->h : 0), depth, z,
             w->cls->name.c_str(), (unsigned)w->id);
    out += line;
    // The rectangle is printed as left, bottom, width and height: xLeft 10 and xRight 110 appear
    // as 10 and 100.
    snprintf(line, sizeof line, " rect=%ld,%ld,%ld,%ld state=%s", (long)r.xLeft, (long)r.yBottom,
             (long)(r.xRight - r.xLeft), (long)(r.yTop - r.yBottom), state.c_str());
    out += "title=" + quote(w->text) + line + "\n";
    int i = 0;
    for (Wnd *k : w->kids) listWindow(k, depth + 1, i++, out);
}

// Any window inside a frame may be named, and its top-level window is what the action applies to.
// The result is null for an unknown handle and for the desktop itself, which must not be moved or
// closed.
Wnd *frameOf(HWND h) {
    Wnd *w = wnd(h);
    Wnd *t = w ? (w->kind == WK_DESKTOP ? nullptr : topLevelOf(w)) : nullptr;
    return t;
}

std::string err(const std::string &t) {
    return "error " + t + "\n";
}

// Checks the arguments before taking the lock, then picks the action as a closure and hands it to
// the window's owner. "ok" means that the window was found and the action handed over; the results
// of the window calls are not looked at.
std::string frameAction(const std::vector<std::string> &a) {
    if (a.size() < 3)
        return err(
            "usage: frame HWND move|size|minimize|maximize|restore|close|activate|raise|lower");
    long hv = 0;
    if (!parseHandle(a[1], &hv)) return err("bad window handle");
    std::string act = a[2];
    long n1 = 0, n2 = 0;
    // Positions may be negative, sizes may not, hence the two parsers.
    if ((act == "move" && (a.size() < 5 || !parseCoord(a[3], &n1) || !parseCoord(a[4], &n2))) ||
        (act == "size" && (a.size() < 5 || !parseSize(a[3], &n1) || !parseSize(a[4], &n2))))
        return err("usage: frame HWND " + act + " A B");
    Lock lk;
    Wnd *f = frameOf((HWND)hv);
    if (!f) return err("no such window");
    HWND fh = f->h;
    // The closures keep the handle and not the Wnd pointer. Each looks the handle up again when it
    // runs, so a window destroyed in the meantime makes the action do nothing instead of touching
    // freed memory.
    std::function<void()> fn;
    if (act == "move") {
        fn = [fh, n1, n2] {
            if (Wnd *x = wnd(fh)) userTrack(x, TF_MOVE, n1, n2, x->cx, x->cy);
        };
    } else if (act == "size") {
        fn = [fh, n1, n2] {
            if (Wnd *x = wnd(fh)) userTrack(x, TF_RIGHT | TF_BOTTOM, x->x, x->y, n1, n2);
        };
    } else if (act == "minimize" || act == "maximize" || act == "restore" || act == "close") {
        ULONG sc = act == "minimize"   ? SC_MINIMIZE
                   : act == "maximize" ? SC_MAXIMIZE
                   : act == "restore"  ? SC_RESTORE
                                       : SC_CLOSE;
        fn = [fh, sc] {
            if (Wnd *x = wnd(fh)) send(x, WM_SYSCOMMAND, MPFROMLONG(sc), 0);
        };
    } else if (act == "activate") {
        fn = [fh] {
            if (Wnd *x = wnd(fh))
                setWindowPos(x, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE | SWP_ZORDER, true);
        };
    } else if (act == "raise" || act == "lower") {
        HWND b = act == "raise" ? HWND_TOP : HWND_BOTTOM;
        fn = [fh, b] {
            if (Wnd *x = wnd(fh)) setWindowPos(x, b, 0, 0, 0, 0, SWP_ZORDER, true);
        };
    } else {
        return err("unknown frame action " + act);
    }
    // Frame actions run on the frame's own thread, as the desktop's would.
    runOnOwner(f, fn);
    return "ok\n";
}

// The position in the table is the button id, so "yes" in any case gives 6 and the order of the
// names must not change. A number is taken as the id itself. 0 stands for failure, so the loop
// skips the empty first entry and the answer "0" is refused.
ULONG boxAnswerId(const std::string &s) {
    static const char *names[] = {"",       "ok",  "cancel", "abort", "retry",
                                  "ignore", "yes", "no",     "help",  "enter"};
    for (ULONG i = 1; i < 10; ++i)
        if (!strcasecmp(s.c_str(), names[i])) return i;
    long v = 0;
    return parseNum(s, &v) ? (ULONG)v : 0;
}

} // namespace

// Gives the text after the first `words` words, dropping just the one blank that follows them. For
// "type  a b" and 1 word, pos stops at offset 4 and the result is " a b", with the second blank
// kept. When nothing follows the words, the result is empty.
std::string controlText(const std::string &line, size_t words) {
    size_t pos = 0;
    for (size_t i = 0; i < words; ++i) {
        pos = line.find_first_not_of(" \t", pos);
        if (pos != std::string::npos) pos = line.find_first_of(" \t", pos);
        if (pos == std::string::npos) return std::string();
    }
    return line.substr(pos + 1);
}

std::string controlCommand(const std::string &lineIn) {
    std::string line = lineIn;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // Words split at white space serve the fixed arguments. Free text must come from rest, because
    // splitting loses the number and kind of blanks.
    std::istringstream in(line);
    std::vector<std::string> a;
    for (std::string w; in >> w;) a.push_back(w);
    if (a.empty()) return err("empty request");
    const std::string &cmd = a[0];
    auto rest = [&](size_t from) { return controlText(line, from); };
    long n1 = 0, n2 = 0;
    if (cmd == "ping") return "ok\n";
    if (cmd == "list") {
        Lock lk;
        ensureInit();
        std::string out;
        int i = 0;
        for (Wnd *k : globals().desktop->kids) listWindow(k, 0, i++, out);
        return out + "ok\n";
    }
    if (cmd == "wait-idle") {
        long ms = 10000;
        // The client has its own limit: "wait-idle 90000" outlasts haloctl's default 60 seconds,
        // so haloctl would give up first unless -t is raised.
        if (a.size() > 1 && !parseNum(a[1], &ms, 10, 0, INT32_MAX)) return err("bad time-out");
        return HaloWinWaitIdle((ULONG)ms) ? "ok\n" : err("timeout");
    }
    if (cmd == "screenshot") {
        if (a.size() < 2) return err("usage: screenshot PATH");
        Lock lk;
        ensureInit();
        std::string e;
        bool withPointer = a.size() > 2 && a[2] == "pointer";
        if (!gfx::writeScreenshot(a[1].c_str(), withPointer, &e)) return err("screenshot: " + e);
        return "ok\n";
    }
    if (cmd == "pointer") {
        if (a.size() >= 4 && a[1] == "move" && parseCoord(a[2], &n1) && parseCoord(a[3], &n2)) {
            HaloInputPointerMove(n1, n2);
            return "ok\n";
        }
        if (a.size() >= 3 && (a[1] == "down" || a[1] == "up") && parseCoord(a[2], &n1)) {
            HaloInputButton((ULONG)n1, a[1] == "down");
            return "ok\n";
        }
        if (a.size() == 1 || a[1] == "query") {
            Lock lk;
            return "ok " + std::to_string(globals().ptr.x) + " " + std::to_string(globals().ptr.y) +
                   "\n";
        }
        return err("usage: pointer move X Y | down B | up B | query");
    }
    if (cmd == "click" || cmd == "dblclick") {
        if (a.size() < 2 || !parseCoord(a[1], &n1)) return err("usage: " + cmd + " B [X Y]");
        // Here n1 is the button and n2 the x coordinate. Both coordinates are parsed before the
        // pointer moves, so a bad y leaves it where it was and presses nothing.
        if (a.size() >= 4) {
            if (!parseCoord(a[2], &n2)) return err("bad x");
            long y = 0;
            if (!parseCoord(a[3], &y)) return err("bad y");
            HaloInputPointerMove(n2, y);
        }
        // A double click is two full presses, down and up each time, so no button stays down
        // afterwards.
        for (int i = 0; i < (cmd == "click" ? 1 : 2); ++i) {
            HaloInputButton((ULONG)n1, TRUE);
            HaloInputButton((ULONG)n1, FALSE);
        }
        return "ok\n";
    }
    if (cmd == "key") {
        // Base 0 accepts decimal and hexadecimal, so 28 and 0x1C are the same key.
        if (a.size() < 2 || !parseNum(a[1], &n1, 0, 0, 0xFF))
            return err("usage: key SCAN [down|up]");
        std::string how = a.size() > 2 ? a[2] : "";
        if (how.empty() || how == "down") HaloInputKey((ULONG)n1, TRUE);
        if (how.empty() || how == "up") HaloInputKey((ULONG)n1, FALSE);
        return "ok\n";
    }
    if (cmd == "type") {
        // The cast keeps bytes from 0x80 up positive: "\xE9" is passed as 233, where a signed char
        // would give -23.
        for (char c : unescape(rest(1))) HaloInputChar((unsigned char)c);
        return "ok\n";
    }
    if (cmd == "frame") return frameAction(a);
    if (cmd == "box") {
        if (a.size() >= 2 && a[1] == "list") {
            Lock lk;
            return listBoxes() + "ok\n";
        }
        if (a.size() >= 3 && a[1] == "answer") {
            ULONG id = boxAnswerId(a[2]);
            if (!id)
                return err("unknown answer " + a[2] +
                           " (OK, CANCEL, YES, NO, ABORT, RETRY, IGNORE, HELP, ENTER or a number)");
            // Held over both calls, so that the box found open is still the one that gets the
            // answer.
            Lock lk;
            if (!topBox()) return err("no open box");
            return HaloAnswerMessageBox(id) ? "ok\n" : err("the open box has no such button");
        }
        return err("usage: box list | box answer OK|CANCEL|YES|NO|...|N");
    }
    if (cmd == "clipboard") {
        if (a.size() >= 2 && a[1] == "get") {
            // Line ends leave as plain line feeds: a carriage return is dropped only when a line
            // feed follows, so "a\r\nb" becomes "a\nb" and a lone one is kept.
            std::string t = clipboardText(), o;
            for (size_t i = 0; i < t.size(); ++i)
                if (!(t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n')) o += t[i];
            return quote(o) + "\nok\n";
        }
        if (a.size() >= 2 && a[1] == "set") {
            std::string t = unescape(rest(2)), crlf;
            // The clipboard holds text with CR LF line ends, so each line feed gets a carriage
            // return before it. Unescaping has to come first, or a typed "\n" would still be two
            // ordinary characters here.
            for (char c : t) {
                if (c == '\n') crlf += '\r';
                crlf += c;
            }
            // Unlike WinOpenClipbrd this does not wait: it fails at once while a thread has the
            // clipboard open.
            return clipboardSetText(crlf) ? "ok\n" : err("the clipboard is open");
        }
        return err("usage: clipboard get | clipboard set TEXT");
    }
    if (cmd == "native") {
        if (a.size() >= 6 && a[1] == "create") {
            long x, y, cx, cy, color = 0xFF8000;
            if (!parseCoord(a[2], &x) || !parseCoord(a[3], &y) || !parseSize(a[4], &cx) ||
                !parseSize(a[5], &cy) || (a.size() > 6 && !parseNum(a[6], &color, 0, 0, 0xFFFFFF)))
                return err("usage: native create X Y CX CY [0xRRGGBB [TITLE]]");
            // The title begins after seven words, colour included, so a title can be given only
            // together with a colour. Taking it from the line keeps its inner blanks.
            std::string title = a.size() > 7 ? rest(7) : "Native";
            HWND h = createNative(x, y, cx, cy, color, title.c_str());
            return h ? "ok " + hex(h) + "\n" : err("cannot create the window");
        }
        if (a.size() >= 3 && (a[1] == "capture" || a[1] == "release" || a[1] == "destroy")) {
            if (!parseHandle(a[2], &n1)) return err("bad window handle");
            bool ok = a[1] == "destroy" ? nativeDestroy((HWND)n1)
                                        : nativeCapture((HWND)n1, a[1] == "capture");
            return ok ? "ok\n" : err("no such native window");
        }
        return err(
            "usage: native create X Y CX CY [COLOR [TITLE]] | native capture|release|destroy HWND");
    }
    if (cmd == "active" || cmd == "focus" || cmd == "capture") {
        Lock lk;
        HWND h = cmd == "active"  ? globals().active
                 : cmd == "focus" ? globals().focus
                                  : globals().capture;
        // The stored handle is looked up once more, so one whose window no longer exists is
        // reported as 0x0, the same as none.
        return "ok " + hex(wnd(h) ? h : 0) + "\n";
    }
    // Extensions come after the built-in requests and so cannot replace them. They are asked in
    // order, and the first to return true supplies the whole reply, which must end in its own "ok"
    // or "error" line for clients to recognise the end.
    for (const Extension *e : gExtensions) {
        std::string reply;
        if (e && e->control && e->control(a, line, &reply)) return reply;
    }
    return err("unknown request " + cmd);
}

namespace {

// Whether a control channel listens or a live view serves, for the desktop's warning that
// nobody can answer it.
std::atomic<bool> gListening{false};
std::atomic<bool> gViewing{false};

// The socket file this process made, removed when it ends so that later calls are told the
// desktop is gone rather than refused by a stale socket.
char gSocketPath[sizeof(sockaddr_un::sun_path)];
// Device and inode identify the file itself. The path alone is not enough, as another desktop may
// since have put its own socket there.
dev_t gSocketDev = 0;
ino_t gSocketIno = 0;
pid_t gSocketOwner = 0;

void removeSocket() {
    struct stat st;
    // Only by the process that made it (not a forked child) and only while it is still ours.
    if (getpid() == gSocketOwner && lstat(gSocketPath, &st) == 0 && st.st_dev == gSocketDev &&
        st.st_ino == gSocketIno)
        unlink(gSocketPath);
}

// The rest of a reply from offset `off`; false when the client has gone.
bool sendRest(int fd, const std::string &reply, size_t off) {
    // Blocks until the client takes the data, so it must be called without the platform lock. The
    // leading :: picks the socket call over this namespace's send for window messages.
    while (off < reply.size()) {
        ssize_t w = ::send(fd, reply.data() + off, reply.size() - off, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        off += (size_t)w;
    }
    return true;
}

// Runs on a thread of its own for one client and owns fd, which it closes on each way out. A
// connection can carry many requests, answered in the order they arrive.
void serve(int fd) {
    // Only our own user may drive the desktop.
    struct ucred cred {};
    socklen_t len = sizeof cred;
    // Checked before anything is read. When the peer's identity cannot be obtained, the connection
    // is refused as well.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
        close(fd);
        return;
    }
    std::string buf;
    char tmp[4096];
    for (;;) {
        ssize_t n = read(fd, tmp, sizeof tmp);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buf.append(tmp, (size_t)n);
        // The limit of 1,048,576 bytes keeps a client that never sends a line feed from filling
        // memory. It is tested before lines are taken out, so complete requests waiting in buf
        // count too.
        if (buf.size() > (1u << 20)) break; // no line is this long
        size_t nl;
        while ((nl = buf.find('\n')) != std::string::npos) {
            std::string line = buf.substr(0, nl);
            buf.erase(0, nl + 1);
            std::string reply;
            size_t sent = 0;
            bool gone = false;
            {
                // What a request sets going (an answered box, a closed frame, a click) runs on
                // a thread that needs the platform lock, so holding it until the reply is
                // queued means no such action can end the program before the client has it.
                Lock lk;
                reply = controlCommand(line);
                // MSG_DONTWAIT keeps a full socket from blocking while the lock is held. If
                // 200,000 of 300,000 bytes fit, sendRest continues at 200,000; if nothing fits or
                // a signal interrupts, sent stays 0 and it sends the whole reply.
                ssize_t w = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (w > 0)
                    sent = (size_t)w;
                else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    gone = true;
            }
            // A reply longer than the socket holds is finished without the lock, so that a
            // client that does not read cannot stall the desktop.
            if (gone || !sendRest(fd, reply, sent)) {
                close(fd);
                return;
            }
        }
    }
    close(fd);
}

} // namespace

bool controlListening() {
    return gListening;
}

void setLiveViewRunning(bool on) {
    gViewing = on;
}

bool liveViewRunning() {
    return gViewing;
}

// Does nothing when HALO_CONTROL is unset or empty. Failures after that leave the desktop running
// without a channel, with controlListening still false.
void startControl() {
    const char *path = getenv("HALO_CONTROL");
    if (!path || !*path) return;
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof sa.sun_path) {
        fprintf(stderr, "halo: HALO_CONTROL path too long\n");
        return;
    }
    strcpy(sa.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // Remove only a stale socket, never another kind of file nor one a live desktop serves.
    struct stat st;
    // bind fails while the path exists, so a leftover socket has to go first. Trying to connect
    // tells the two cases apart: success means that a desktop is serving it. lstat looks at the
    // path itself, so a symbolic link is not taken for a socket.
    if (lstat(path, &st) == 0 && S_ISSOCK(st.st_mode)) {
        int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool live = probe >= 0 && connect(probe, (sockaddr *)&sa, sizeof sa) == 0;
        if (probe >= 0) close(probe);
        if (live) {
            fprintf(stderr, "halo: %s is in use by another desktop\n", path);
            close(fd);
            return;
        }
        unlink(path);
    }
    // The mask makes bind create the file as 0600 from the start (0777 without 0177), leaving no
    // moment with wider access before chmod. It applies to the whole process and is therefore put
    // back at once.
    mode_t old = umask(0177);
    int rc = bind(fd, (sockaddr *)&sa, sizeof sa);
    umask(old);
    if (rc != 0 || chmod(path, 0600) != 0 || listen(fd, 8) != 0 || lstat(path, &st) != 0) {
        fprintf(stderr, "halo: cannot listen on %s: %s\n", path, strerror(errno));
        close(fd);
        return;
    }
    // The path's length was checked above, so it fits uncut. All four values must be set before
    // removeSocket is registered, because it compares against them when the process ends.
    snprintf(gSocketPath, sizeof gSocketPath, "%s", path);
    gSocketDev = st.st_dev;
    gSocketIno = st.st_ino;
    gSocketOwner = getpid();
    HaloAtProcessEnd(removeSocket);
    gListening = true;
    std::thread([fd] {
        for (;;) {
            int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                // A signal or a client that left before being accepted says nothing about the
                // listening socket, so the loop goes on.
                if (errno == EINTR || errno == ECONNABORTED) continue;
                break;
            }
            // With a thread for each client, one that stays connected without sending does not
            // keep others from being accepted.
            std::thread(serve, c).detach();
        }
    }).detach();
}

} // namespace halo::win

using namespace halo::win;

// Runs a request without the socket; a null line is treated as an empty one and gives an error.
// The reply is cut to fit cbReply with its terminating zero, but the result comes from the full
// text, so a short buffer does not change it.
BOOL HaloControlCommand(PCSZ pszLine, PCHAR pszReply, ULONG cbReply) {
    std::string r = controlCommand(pszLine ? pszLine : "");
    if (pszReply && cbReply) snprintf(pszReply, cbReply, "%s", r.c_str());
    // The last line says how it went.
    size_t p = r.rfind('\n', r.size() >= 2 ? r.size() - 2 : 0);
    // The search starts before the final line feed: in "a\nok\n" it begins at offset 3, finds the
    // one at 1 and leaves "ok\n". A reply of one line has no earlier line feed and is used whole.
    std::string last = p == std::string::npos ? r : r.substr(p + 1);
    return last.rfind("ok", 0) == 0;
}
