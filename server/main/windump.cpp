// The window tree of the first screen, one line per window indented by depth, written to the
// log for whoever supports the server.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "frame.h"
#include "window.h"

constexpr int IndentStep = 6;
// Deeper windows share this indent, so every line keeps its text (clients choose the depth).
constexpr int MaxIndent = 120;

static void WriteLog(const char *text, size_t length) {
    int fd = LogFileDescriptor();
    while (fd >= 0 && length > 0) {
        ssize_t n = write(fd, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

static void WriteWindowLine(WindowPtr window, WindowPtr parent, int depth) {
    char line[256];
    int indent = depth * IndentStep;
    if (indent > MaxIndent) indent = MaxIndent;
    memset(line, '.', static_cast<size_t>(indent));
    if (parent && indent >= 3) {
        if (parent->firstChild == window) line[indent - 3] = 'F';
        if (parent->lastChild == window) line[indent - 2] = 'L';
        line[indent - 1] = ' ';
    }
    char children[64] = "";
    if (window->firstChild)
        snprintf(children, sizeof children, "-- %p %p", static_cast<void *>(window->firstChild),
                 static_cast<void *>(window->lastChild));
    int n = snprintf(line + indent, sizeof line - static_cast<size_t>(indent),
                     "%c%p x:%4.4d y:%4.4d w:%4.4d h:%4.4d %s\n\r", window->viewable ? '+' : '-',
                     static_cast<void *>(window), window->drawable.x, window->drawable.y,
                     window->drawable.width, window->drawable.height, children);
    if (n < 0) return;
    size_t length = static_cast<size_t>(indent) + static_cast<size_t>(n);
    if (length > sizeof line - 1) length = sizeof line - 1;
    WriteLog(line, length);
}

void DumpWindowHierarchy() {
    if (!logOpen || LogFileDescriptor() < 0) return;
    char header[128];
    time_t now = time(nullptr);
    char when[32];
    ctime_r(&now, when);
    int n = snprintf(header, sizeof header,
                     "\n>>> Window Hierarchy Dump >>>>>>>>>>>>>>>>>>>>>>>>>>>> %s\n", when);
    if (n > 0) WriteLog(header, static_cast<size_t>(n) < sizeof header ? n : sizeof header - 1);

    WindowPtr root = WindowTable ? WindowTable[0] : nullptr;
    // Depth first through the tree links, without recursion: clients choose the depth.
    int depth = 0;
    for (WindowPtr window = root; window;) {
        WriteWindowLine(window, depth > 0 ? window->parent : nullptr, depth);
        if (window->firstChild) {
            window = window->firstChild;
            depth++;
            continue;
        }
        while (depth > 0 && !window->nextSib) {
            window = window->parent;
            depth--;
        }
        if (depth == 0) break; // back at the root
        window = window->nextSib;
    }
    WriteLog("\n", 1);
}
