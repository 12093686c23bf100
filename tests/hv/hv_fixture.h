// The back end on the emulated desktop: the display start-up and one screen made through
// AddScreen, GCs and windows laid out as the GC and window layers lay them out, and pel
// read-back from pixmaps and the framebuffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "generation.h"
#include "mi.h"
#include "xio.h"

#include "halo/testing.h"
#include "surface.h"

namespace hvtest {

using Pels = std::set<std::pair<int, int>>; // (x, y) in X coordinates

// The process's back end: desktop, display start-up and screen 0, made once.
struct Backend {
    ScreenPtr screen = nullptr;
    static Backend &Get();
    // True once this process has a desktop: a forked child of it would inherit the platform's
    // threads half-way, so tests that fork need a fresh process (ctest gives each its own).
    static bool Made();
    // Runs between the display start-up and AddScreen, when set.
    static void (*beforeScreen)();
};

// Turns tracing and the log on (the log goes to stderr through ErrorF).
void QuietBoxes();

// A GC as the GC layer makes one: defaults, then CreateGCProc.
struct TestGC {
    GCRec gc{};
    std::vector<pointer> privates;
    std::unique_ptr<hvGCPriv> priv;

    explicit TestGC(int depth);
    ~TestGC();
    TestGC(const TestGC &) = delete;
    TestGC &operator=(const TestGC &) = delete;
    // Validates for the drawable with `changes` (everything for a new GC).
    void Validate(DrawablePtr drawable, Mask changes = 0x7FFFFF);
    GCPtr operator->() { return &gc; }
    GCPtr get() { return &gc; }
};

// An X window with its own HaloView client window (a top-level of the desktop) at screen
// position (x, y), clip list = its whole inside unless told otherwise.
struct TestWindow {
    WindowRec win{};
    std::vector<pointer> devPriv;
    std::unique_ptr<hvWindowInfo> info;
    HWND frame = 0;

    TestWindow(int x, int y, int width, int height);
    // A child sharing parent's client window and space, inside it at (dx, dy).
    TestWindow(TestWindow &parent, int dx, int dy, int width, int height);
    ~TestWindow();
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;
    DrawablePtr drawable() { return &win.drawable; }
};

// The pels of a pixmap, one value each, rows top-down.
std::vector<uint8_t> PixmapPels(PixmapPtr pixmap);
// The framebuffer pels of a screen rectangle (X coordinates), rows top-down.
std::vector<uint8_t> ScreenPels(int x, int y, int width, int height);
// The (x, y) of pels that differ from `background`.
Pels Changed(const std::vector<uint8_t> &pels, int width, uint8_t background);
// Draws `v` into every pel of the pixmap.
void FillPixmap(PixmapPtr pixmap, uint8_t v);
// Paints each pel of the drawable (drawable-relative, width x height) the value the function
// gives it, by solid full-mask spans.
void PaintPels(DrawablePtr drawable, int depth, int width, int height,
               const std::function<int(int x, int y)> &value);

// The machine-independent road into a GC whose span, point and rectangle operations record
// the pels they cover (drawable-relative; the drawable is a pixmap at 0, 0).
struct Reference {
    PixmapRec pixmap{};
    GCRec gc{};
    GCOpsTable ops{};
    GCFuncTable funcs{}; // validation does nothing
    std::map<std::pair<int, int>, int> hits;
    std::map<std::pair<int, int>, CARD32> colour; // the foreground that painted each pel last

    Reference(int width, int height);
    Pels pels() const;
};

} // namespace hvtest
