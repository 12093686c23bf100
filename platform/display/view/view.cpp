// The live view: HALO_VIEW=vnc:[HOST:]PORT serves the desktop over RFB. It binds to loopback
// unless a host is named, asks for the password in HALO_VIEW_PASSWORD_FILE when that is set,
// sends the changed areas of the framebuffer and the pointer shape as the cursor, and puts the
// viewer's pointer and keys into the same input path as the control channel's.
#include "view.h"

#include "win_internal.h"

#include <rfb/rfb.h>

#include <arpa/inet.h>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
// libvncserver starts a thread for each viewer and never joins or detaches it: a leak of the
// library's, not a race of ours. The framebuffer is shared without a lock, as the library is
// designed: the updater writes it (pushDamage, and the soft cursor through the library) while
// the viewers' threads draw and take away their soft cursor in it and translate it for sending;
// a torn update is followed by the next one, which the updater marks.
extern "C" const char *__tsan_default_suppressions() {
    return "thread:libvncserver.so\n"
           "race:pushDamage\n"
           "race:rfbShowCursor\n"
           "race:rfbHideCursor\n"
           "race:rfbTranslateNone\n";
}
#endif

namespace halo::view {

namespace {

struct View {
    rfbScreenInfoPtr screen = nullptr;
    int width = 0, height = 0;
    std::thread updater;
    std::atomic<bool> stop{false};
    std::mutex damageMutex;
    gfx::Rect dirty{}; // guarded by damageMutex; screen coordinates, y up
    bool anyDirty = false;
    uint32_t paletteSerial = 0;
    HPOINTER pointer = (HPOINTER)-1;
    POINTL pointerPos{-1, -1};
    std::mutex inputMutex; // viewers' threads; guards every Viewer's state
    std::condition_variable viewersGone;
    int viewers = 0; // guarded by inputMutex: viewers whose gone hook has not yet finished
    char *passwords[2] = {nullptr, nullptr};
    ULONG port = 0;
};
View *gView = nullptr;

// What one viewer holds down, so that it can be let go when the viewer goes away.
struct Viewer {
    int buttons = 0; // RFB button mask last seen
    bool shiftDown = false;
    std::bitset<256> keys; // scan codes down
};
std::mutex gViewMutex; // guards gView's start and stop

void onDamage(void *ctx, const gfx::Rect &r) {
    View *v = (View *)ctx;
    std::lock_guard<std::mutex> g(v->damageMutex);
    if (!v->anyDirty) {
        v->dirty = r;
        v->anyDirty = true;
        return;
    }
    v->dirty.x0 = std::min(v->dirty.x0, r.x0);
    v->dirty.y0 = std::min(v->dirty.y0, r.y0);
    v->dirty.x1 = std::max(v->dirty.x1, r.x1);
    v->dirty.y1 = std::max(v->dirty.y1, r.y1);
}

uint32_t toServer(const rfbPixelFormat &f, uint32_t rgb) {
    uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return (r * f.redMax / 255) << f.redShift | (g * f.greenMax / 255) << f.greenShift |
           (b * f.blueMax / 255) << f.blueShift;
}

// Copies the changed part of the screen into the server's framebuffer (top row first).
void pushDamage(View *v) {
    gfx::Rect d;
    {
        std::lock_guard<std::mutex> g(v->damageMutex);
        if (gfx::paletteSerial() != v->paletteSerial) {
            v->paletteSerial = gfx::paletteSerial();
            v->dirty = gfx::Rect{0, 0, v->width, v->height};
            v->anyDirty = true;
        }
        if (!v->anyDirty) return;
        d = gfx::intersect(v->dirty, gfx::Rect{0, 0, v->width, v->height});
        v->anyDirty = false;
    }
    if (d.Empty()) return;
    std::vector<uint32_t> rgb;
    gfx::composeScreen(&rgb, false);
    if (rgb.size() < (size_t)v->width * (size_t)v->height) return;
    uint32_t *fb = (uint32_t *)v->screen->frameBuffer;
    const rfbPixelFormat &f = v->screen->serverFormat;
    int top = v->height - d.y1, bottom = v->height - d.y0;
    for (int row = top; row < bottom; ++row)
        for (int x = d.x0; x < d.x1; ++x) {
            size_t i = (size_t)row * (size_t)v->width + (size_t)x;
            fb[i] = toServer(f, rgb[i]);
        }
    rfbMarkRectAsModified(v->screen, d.x0, top, d.x1, bottom);
}

// The desktop's pointer as the view's cursor, and its place.
void pushPointer(View *v) {
    HPOINTER cur;
    POINTL pos;
    gfx::PointerImage img;
    {
        win::Lock lk;
        win::Globals &g = win::globals();
        cur = g.curPointer;
        pos = g.ptr;
        auto it = g.pointers.find(cur);
        if (cur != v->pointer && it != g.pointers.end()) img = it->second.img;
    }
    if (cur != v->pointer) {
        v->pointer = cur;
        rfbCursorPtr c = nullptr;
        int w = img.width, h = img.height;
        if (w > 0 && h > 0 && w <= 256 && h <= 256) {
            size_t stride = (size_t)((w + 31) / 32 * 4), rowBytes = (size_t)((w + 7) / 8);
            c = (rfbCursorPtr)calloc(1, sizeof(rfbCursor));
            c->width = (unsigned short)w;
            c->height = (unsigned short)h;
            c->xhot = (unsigned short)std::clamp(img.hotX, 0, w - 1);
            c->yhot = (unsigned short)std::clamp(h - 1 - img.hotY, 0, h - 1);
            c->source = (unsigned char *)calloc(rowBytes * (size_t)h, 1);
            c->mask = (unsigned char *)calloc(rowBytes * (size_t)h, 1);
            c->richSource = (unsigned char *)calloc((size_t)w * (size_t)h, 4);
            c->foreRed = c->foreGreen = c->foreBlue = 0xFFFF;
            c->cleanup = c->cleanupSource = c->cleanupMask = c->cleanupRichSource = TRUE;
            const uint32_t *pal = gfx::physicalPalette();
            uint32_t *rich = (uint32_t *)c->richSource;
            for (int row = 0; row < h; ++row) {
                int src = h - 1 - row; // the pointer's rows are bottom-up
                for (int x = 0; x < w; ++x) {
                    size_t byte = (size_t)src * stride + (size_t)x / 8;
                    int bit = 7 - x % 8;
                    if (byte >= img.andMask.size() || byte >= img.xorMask.size()) continue;
                    bool a = (img.andMask[byte] >> bit) & 1, xo = (img.xorMask[byte] >> bit) & 1;
                    if (a && !xo) continue; // transparent
                    uint32_t rgbv = xo ? 0xFFFFFF : 0x000000;
                    if (!a && !img.color.empty())
                        rgbv = pal[img.color[(size_t)src * (size_t)w + (size_t)x]];
                    size_t o = (size_t)row * rowBytes + (size_t)x / 8;
                    c->mask[o] |= (unsigned char)(0x80 >> (x % 8));
                    if (rgbv & 0x808080) c->source[o] |= (unsigned char)(0x80 >> (x % 8));
                    rich[(size_t)row * (size_t)w + (size_t)x] =
                        toServer(v->screen->serverFormat, rgbv);
                }
            }
        }
        rfbSetCursor(v->screen, c);
    }
    if (pos.x != v->pointerPos.x || pos.y != v->pointerPos.y) {
        v->pointerPos = pos;
        v->screen->cursorX = (int)pos.x;
        v->screen->cursorY = v->height - 1 - (int)pos.y;
    }
}

// RFB: bit 0 left, bit 1 middle, bit 2 right; the desktop: 1 left, 2 right, 3 middle.
const ULONG kButtonOf[3] = {1, 3, 2};

void onPointer(int mask, int x, int y, rfbClientPtr cl) {
    View *v = (View *)cl->screen->screenData;
    Viewer *vw = (Viewer *)cl->clientData;
    if (!v || !vw) return;
    std::lock_guard<std::mutex> g(v->inputMutex);
    x = std::clamp(x, 0, v->width - 1);
    y = std::clamp(y, 0, v->height - 1);
    HaloInputPointerMove(x, v->height - 1 - y);
    for (int b = 0; b < 3; ++b) {
        bool was = vw->buttons & (1 << b), now = mask & (1 << b);
        if (was != now) HaloInputButton(kButtonOf[b], now);
    }
    vw->buttons = mask & 7;
}

void onKey(rfbBool down, rfbKeySym sym, rfbClientPtr cl) {
    View *v = (View *)cl->screen->screenData;
    Viewer *vw = (Viewer *)cl->clientData;
    if (!v || !vw) return;
    bool needsShift = false;
    ULONG scan = scanCodeOf(sym, &needsShift);
    if (!scan || scan >= vw->keys.size()) return;
    std::lock_guard<std::mutex> g(v->inputMutex);
    if (scan == 0x2A || scan == 0x36) vw->shiftDown = down;
    // A viewer may send a shifted character without its Shift key: give it one.
    bool addShift = needsShift && !vw->shiftDown && down;
    if (addShift) HaloInputKey(0x2A, TRUE);
    HaloInputKey(scan, down);
    if (addShift) HaloInputKey(0x2A, FALSE);
    vw->keys[scan] = down != 0;
}

// A viewer whose connection ends lets go of whatever it held, or the desktop would keep a
// button or a key down (a drag that never ends) until some other input released it.
void onViewerGone(rfbClientPtr cl) {
    View *v = (View *)cl->screen->screenData;
    Viewer *vw = (Viewer *)cl->clientData;
    cl->clientData = nullptr;
    if (!vw) return;
    if (v) {
        std::lock_guard<std::mutex> g(v->inputMutex);
        for (int b = 0; b < 3; ++b)
            if (vw->buttons & (1 << b)) HaloInputButton(kButtonOf[b], FALSE);
        for (size_t k = 0; k < vw->keys.size(); ++k)
            if (vw->keys[k]) HaloInputKey((ULONG)k, FALSE);
        delete vw;
        // The last touch of the view: stopping it waits for this before freeing it.
        v->viewers--;
        v->viewersGone.notify_all();
        return;
    }
    delete vw;
}

rfbNewClientAction onNewViewer(rfbClientPtr cl) {
    View *v = (View *)cl->screen->screenData;
    {
        std::lock_guard<std::mutex> g(v->inputMutex);
        v->viewers++;
    }
    cl->clientData = new Viewer;
    cl->clientGoneHook = onViewerGone;
    return RFB_CLIENT_ACCEPT;
}

void logNothing(const char *, ...) {}

// At the process's end the updater must not draw from state being torn down: take the
// platform lock (the updater then waits for it for good) and keep it. The updater is left to
// the process's end, never joined.
void atExit() {
    HaloLock();
    std::lock_guard<std::mutex> g(gViewMutex);
    if (!gView) return;
    gView->stop = true;
    if (gView->updater.joinable()) gView->updater.detach();
}

bool parseAddress(const char *address, std::string *host, int *port, std::string *error) {
    std::string s = address ? address : "";
    if (s.rfind("vnc:", 0) != 0) {
        *error = "HALO_VIEW must be vnc:[HOST:]PORT";
        return false;
    }
    s = s.substr(4);
    size_t colon = s.rfind(':');
    std::string p = colon == std::string::npos ? s : s.substr(colon + 1);
    *host = colon == std::string::npos ? "" : s.substr(0, colon);
    if (host->empty() || *host == "localhost") *host = "127.0.0.1";
    char *end = nullptr;
    long v = strtol(p.c_str(), &end, 10);
    if (p.empty() || *end || v < 0 || v > 65535) {
        *error = "bad port in HALO_VIEW";
        return false;
    }
    *port = (int)v;
    return true;
}

// The view's mutex is not held here: it is the innermost lock, and the platform lock is
// dropped and taken again below.
void stop(View *v) {
    halo::win::setLiveViewRunning(false);
    gfx::setDamageListener(nullptr, nullptr);
    v->stop = true;
    // The updater may wait for the platform lock that the caller holds.
    ULONG depth = HaloUnlockAll();
    if (v->updater.joinable()) v->updater.join();
    rfbShutdownServer(v->screen, TRUE);
    // A viewer that was leaving on its own thread may still be in its gone hook.
    bool viewersLeft;
    {
        std::unique_lock<std::mutex> g(v->inputMutex);
        viewersLeft = !v->viewersGone.wait_for(g, std::chrono::seconds(10),
                                               [v] { return v->viewers == 0; });
    }
    HaloRelock(depth);
    if (viewersLeft) return; // a stuck viewer thread keeps the view: leaked, never freed
    free(v->screen->frameBuffer);
    v->screen->frameBuffer = nullptr;
    rfbScreenCleanup(v->screen);
    free(v->passwords[0]);
    delete v;
}

} // namespace

} // namespace halo::view

using namespace halo::view;
namespace gfx = halo::gfx;

BOOL HaloViewStart(PCSZ pszAddress) {
    int width, height;
    {
        halo::win::Lock lk;
        halo::win::ensureInit();
        width = halo::win::globals().screenCx;
        height = halo::win::globals().screenCy;
    }
    std::lock_guard<std::mutex> g(gViewMutex);
    if (gView) return FALSE;
    std::string host, error;
    int port = 0;
    if (!parseAddress(pszAddress, &host, &port, &error)) {
        fprintf(stderr, "halo: %s\n", error.c_str());
        return FALSE;
    }
    in_addr addr{};
    if (inet_pton(AF_INET, host.c_str(), &addr) != 1) {
        fprintf(stderr, "halo: HALO_VIEW host must be an IPv4 address\n");
        return FALSE;
    }
    auto *v = new View;
    if (const char *pf = getenv("HALO_VIEW_PASSWORD_FILE"); pf && *pf) {
        std::ifstream in(pf);
        std::string pw;
        if (!in || !std::getline(in, pw) ||
            (pw.erase(pw.find_last_not_of("\r\n") + 1), pw.empty())) {
            fprintf(stderr, "halo: cannot read a password from HALO_VIEW_PASSWORD_FILE\n");
            delete v;
            return FALSE;
        }
        v->passwords[0] = strdup(pw.c_str());
    } else if ((ntohl(addr.s_addr) >> 24) != 127) {
        // Beyond this machine the desktop is shown only to who knows the password.
        fprintf(stderr, "halo: the live view on %s needs HALO_VIEW_PASSWORD_FILE\n", host.c_str());
        delete v;
        return FALSE;
    }
    // The socket is ours, so that port 0 picks a free one and the address is exactly the one
    // asked for.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = addr;
    sa.sin_port = htons((uint16_t)port);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t len = sizeof sa;
    if (fd < 0 || bind(fd, (sockaddr *)&sa, sizeof sa) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, (sockaddr *)&sa, &len) != 0) {
        fprintf(stderr, "halo: cannot listen for the live view on %s:%d: %s\n", host.c_str(), port,
                strerror(errno));
        if (fd >= 0) close(fd);
        free(v->passwords[0]);
        delete v;
        return FALSE;
    }
    v->port = ntohs(sa.sin_port);
    v->width = width;
    v->height = height;
    if (!getenv("HALO_VIEW_LOG")) rfbLog = rfbErr = logNothing;
    int argc = 0;
    rfbScreenInfoPtr s = rfbGetScreen(&argc, nullptr, v->width, v->height, 8, 3, 4);
    if (!s) {
        close(fd);
        free(v->passwords[0]);
        delete v;
        return FALSE;
    }
    v->screen = s;
    s->screenData = v;
    s->desktopName = "HaloView";
    s->frameBuffer = (char *)calloc((size_t)v->width * (size_t)v->height, 4);
    s->alwaysShared = TRUE;
    s->ptrAddEvent = onPointer;
    s->kbdAddEvent = onKey;
    s->newClientHook = onNewViewer;
    s->port = (int)v->port;
    s->ipv6port = 0;
    s->autoPort = FALSE;
    s->listenInterface = addr.s_addr;
    s->listenSock = fd;
    s->socketState = RFB_SOCKET_READY;
    FD_ZERO(&s->allFds);
    FD_SET(fd, &s->allFds);
    s->maxFd = fd;
    s->httpPort = -1; // no web server
    if (v->passwords[0]) {
        s->authPasswdData = (void *)v->passwords;
        s->passwordCheck = rfbCheckPasswordByList;
    }
    s->cursor = nullptr;
    rfbInitServer(s);
    v->paletteSerial = gfx::paletteSerial() + 1; // the first update sends everything
    static bool exitHook = (atexit(atExit), true);
    (void)exitHook;
    gView = v;
    gfx::setDamageListener(onDamage, v);
    pushDamage(v);
    pushPointer(v);
    rfbRunEventLoop(s, 20000, TRUE);
    v->updater = std::thread([v] {
        while (!v->stop) {
            pushDamage(v);
            pushPointer(v);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    });
    HaloTranscript("view vnc %s:%u", host.c_str(), (unsigned)v->port);
    // Port 0 lets the system choose: whoever connects needs to hear which.
    fprintf(stderr, "halo: live view on vnc %s:%u\n", host.c_str(), (unsigned)v->port);
    halo::win::setLiveViewRunning(true);
    return TRUE;
}

void HaloViewStop(void) {
    View *v;
    {
        std::lock_guard<std::mutex> g(gViewMutex);
        v = gView;
        gView = nullptr;
    }
    if (v) stop(v);
}

ULONG HaloViewPort(void) {
    std::lock_guard<std::mutex> g(gViewMutex);
    return gView ? gView->port : 0;
}

namespace {
void desktopStarted() {
    const char *address = getenv("HALO_VIEW");
    if (!address || !*address) return;
    HaloViewStart(address);
}
const halo::win::Extension kExt{desktopStarted, nullptr, nullptr, nullptr, nullptr};
struct Registrar {
    Registrar() { halo::win::registerExtension(&kExt); }
} gRegistrar;
} // namespace
