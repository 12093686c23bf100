// greet: opens a window in the middle of the screen, just large enough for "Hello, world" in the
// chosen font, and draws the text centred each time the window is exposed. It runs until its
// window can no longer be queried and always ends with status 1.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char greeting[] = "Hello, world";
const int greetingLength = 12;
const int borderWidth = 1;
const unsigned cursorGlyph = 56;

// The library's own error handler ends the program before a failed request can be answered;
// this one reports the error and lets the program go on, so every failure takes its own road.
int ReportError(Display *display, XErrorEvent *error) {
    char text[256];
    XGetErrorText(display, error->error_code, text, sizeof text);
    fprintf(stderr, "greet: X error: %s (request %d.%d, resource 0x%lx)\n", text,
            error->request_code, error->minor_code, error->resourceid);
    return 0;
}

// A named colour of the default colormap, or the fallback pixel when the server has none.
unsigned long NamedColor(Display *display, Colormap colormap, const char *name,
                         unsigned long fallback, XColor *out) {
    XColor exact;
    if (XAllocNamedColor(display, colormap, name, out, &exact)) return out->pixel;
    fprintf(stderr, "greet: cannot allocate colour %s\n", name);
    out->pixel = fallback;
    out->red = out->green = out->blue = fallback ? 0xffff : 0;
    return fallback;
}

} // namespace

int main(int argc, char **argv) {
    // The program never ends by itself: what it prints must not wait in a buffer.
    setvbuf(stdout, nullptr, _IONBF, 0);
    const char *displayName = nullptr;
    const char *fontName = "fixed";
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-display") == 0) {
            if (++i < argc) {
                displayName = argv[i];
            } else {
                printf("missing argument to -display\n");
            }
        } else if (strcmp(argv[i], "-fn") == 0) {
            if (++i < argc) {
                fontName = argv[i];
            } else {
                // Nothing is left to name a font: keep the default one.
                printf("missing argument to -fn\n");
            }
        } else {
            printf("bad command line argument %s", argv[i]);
            return 1;
        }
    }

    Display *display = XOpenDisplay(displayName);
    if (!display) {
        fprintf(stderr, "%s: can't open %s\n", argv[0], XDisplayName(displayName));
        return 1;
    }
    XSetErrorHandler(ReportError);

    XFontStruct *font = XLoadQueryFont(display, fontName);
    if (!font) {
        fprintf(stderr, "%s: display %s doesn't know font %s\n", argv[0], DisplayString(display),
                fontName);
        XCloseDisplay(display);
        return 1;
    }

    int screen = DefaultScreen(display);
    unsigned long white = WhitePixel(display, screen);
    unsigned long black = BlackPixel(display, screen);
    int textWidth = XTextWidth(font, greeting, greetingLength);
    int ascent = font->max_bounds.ascent;
    int descent = font->max_bounds.descent;
    XSizeHints hints{};
    hints.flags = PPosition | PSize;
    hints.width = textWidth + 2 * borderWidth;
    hints.height = ascent + descent + 2 * borderWidth;
    hints.x = (DisplayWidth(display, screen) - hints.width) / 2;
    hints.y = (DisplayHeight(display, screen) - hints.height) / 2;

    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), hints.x, hints.y,
                                        hints.width, hints.height, borderWidth, white, black);
    XSetStandardProperties(display, window, greeting, greeting, None, argv, argc, &hints);
    XWMHints wmHints{};
    wmHints.flags = InputHint | StateHint;
    wmHints.input = False;
    wmHints.initial_state = NormalState;
    XSetWMHints(display, window, &wmHints);

    Colormap colormap = DefaultColormap(display, screen);
    XColor green, orange;
    NamedColor(display, colormap, "green", black, &green);
    NamedColor(display, colormap, "orange", white, &orange);
    XSetWindowAttributes attributes{};
    attributes.bit_gravity = CenterGravity;
    attributes.colormap = colormap;
    XChangeWindowAttributes(display, window, CWBitGravity | CWColormap, &attributes);

    Cursor cursor = XCreateFontCursor(display, cursorGlyph);
    XDefineCursor(display, window, cursor);
    XRecolorCursor(display, cursor, &orange, &green);

    XGCValues values{};
    values.foreground = white;
    values.background = black;
    values.font = font->fid;
    GC gc = XCreateGC(display, window, GCForeground | GCBackground | GCFont, &values);

    XSelectInput(display, window, ExposureMask);
    XMapWindow(display, window);

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != Expose || event.xexpose.count != 0) continue;
        while (XCheckTypedEvent(display, Expose, &event)) {
        }
        XWindowAttributes now;
        if (!XGetWindowAttributes(display, window, &now)) break;
        XClearWindow(display, window);
        XDrawString(display, window, gc, (now.width - textWidth) / 2,
                    (ascent + now.height - descent) / 2, greeting, greetingLength);
    }
    XCloseDisplay(display);
    return 1;
}
