// The libX11 side of the real-client test, kept apart from the server's headers.
#include "xlib_session.h"

#include <X11/Xlib.h>
#include <X11/Xlibint.h>

namespace {
// Xlib's error handler takes no user pointer, so the last error passes through these file-wide
// variables; each new error overwrites the one before.
int lastErrorCode = 0;
int lastErrorMajor = 0;
unsigned long lastErrorSerial = 0;

// Returning lets the session carry on, whereas Xlib's default handler prints the error and exits
// the process.
int RecordError(Display *, XErrorEvent *event) {
    lastErrorCode = event->error_code;
    lastErrorMajor = event->request_code;
    lastErrorSerial = event->serial;
    return 0;
}
} // namespace

XlibSession RunXlibSession(const std::string &display) {
    XlibSession s;
    // Opening makes a default GC, and the GC requests have no handlers here yet.
    XErrorHandler previous = XSetErrorHandler(RecordError);
    Display *d = XOpenDisplay(display.c_str());
    if (d == nullptr) {
        XSetErrorHandler(previous);
        return s;
    }
    s.opened = true;
    s.vendor = ServerVendor(d);
    s.release = VendorRelease(d);
    s.protocolMajor = ProtocolVersion(d);
    s.protocolMinor = ProtocolRevision(d);
    s.screens = ScreenCount(d);
    int screen = DefaultScreen(d);
    s.width = DisplayWidth(d, screen);
    s.height = DisplayHeight(d, screen);
    s.widthMM = DisplayWidthMM(d, screen);
    s.heightMM = DisplayHeightMM(d, screen);
    s.defaultDepth = DefaultDepth(d, screen);
    s.root = RootWindow(d, screen);
    s.defaultVisual = XVisualIDFromVisual(DefaultVisual(d, screen));
    s.whitePixel = WhitePixel(d, screen);
    s.defaultColormap = DefaultColormap(d, screen);
    XDisplayKeycodes(d, &s.minKeycode, &s.maxKeycode);
    int formats = 0;
    if (XPixmapFormatValues *list = XListPixmapFormats(d, &formats)) {
        for (int i = 0; i < formats; i++) s.formatDepths.push_back(list[i].depth);
        XFree(list);
    }
    int major = 0, event = 0, error = 0;
    s.shapePresent = XQueryExtension(d, "SHAPE", &major, &event, &error);
    int count = 0;
    char **names = XListExtensions(d, &count);
    s.extensionCount = names ? count : 0;
    if (names) XFreeExtensionList(names);
    XNoOp(d);
    // Opcode 120 is no request of the protocol: its error comes back with its own serial.
    XSync(d, False);
    // The sync above has already delivered errors from setup, so clearing here leaves only what
    // the next request causes.
    lastErrorCode = lastErrorMajor = 0;
    // Must be read just before the request is queued: if the last serial sent was 20, this yields
    // 21, the number _XGetRequest then assigns.
    unsigned long serial = NextRequest(d);
    LockDisplay(d);
    // Queues a bare four-byte header, so the length field is 1.
    _XGetRequest(d, 120, SIZEOF(xReq));
    UnlockDisplay(d);
    if (d->synchandler) (*d->synchandler)(d);
    // Waits for the server's answer, so RecordError has run before its results are read.
    XSync(d, False);
    s.errorCode = lastErrorCode;
    s.errorMajor = lastErrorMajor;
    s.errorSerialMatches = lastErrorSerial == serial;
    // Closing frees the default GCs and syncs, which can raise errors too, so RecordError stays
    // installed until afterwards.
    XCloseDisplay(d);
    XSetErrorHandler(previous);
    return s;
}
