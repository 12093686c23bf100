// A screen record for tests of the device-independent layers: every procedure slot records
// its calls, the region slots run the band-region routines, pixmaps and GCs are real
// records, and the answers of the slots that report success can be set per test.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gc.h"
#include "pixmap.h"
#include "region.h"
#include "screen.h"
#include "window.h"

namespace screentest {

// One call of a procedure slot (or of a GC function or operation of a GC the screen made).
struct Call {
    std::string proc;              // slot name without "Proc": "CreateWindow", "PolyFillRect"
    const void *target = nullptr;  // window, drawable, pixmap, GC, colormap, cursor or font
    std::vector<long> args;        // the integer arguments, in order
    std::vector<Box16Rec> boxes;   // boxes of the region argument at the time of the call
    bool hadRegion = false;        // a region argument was given (it may be empty)
};

class FakeScreen {
public:
    // Depth 1 (no visuals) and the root depth with one PseudoColor visual `rootVisualId`.
    explicit FakeScreen(int index = 0, int width = 640, int height = 480, int rootDepth = 8);
    ~FakeScreen();
    FakeScreen(const FakeScreen &) = delete;
    FakeScreen &operator=(const FakeScreen &) = delete;

    static constexpr CARD32 rootVisualId = 0x21;

    // Adds a visual to the allowed depth `depth` (the depth entry is made when missing).
    void AddVisual(int depth, CARD32 vid, int visualClass = 3);
    // Lays out window privates of these sizes after the window record.
    void SetWindowPrivates(const std::vector<unsigned> &sizes);

    ScreenRec *operator->() { return &screen; }
    ScreenPtr ptr() { return &screen; }

    // The recorder that owns a screen record made by this class, or null.
    static FakeScreen *Of(ScreenPtr screen);

    ScreenRec screen{};
    std::vector<Call> calls;

    // Answers of the slots that can fail. Defaults: everything succeeds; the device cannot
    // blank (SaveScreen answers false, as the HaloView back end does).
    Bool createWindowResult = TRUE;
    Bool saveScreenResult = FALSE;
    Bool realizeCursorResult = TRUE;
    Bool createColormapResult = TRUE;
    Bool createGCResult = TRUE;
    bool createPixmapFails = false;
    // When set, ValidateTree, WindowExposures and PaintWindowBorder also run these after
    // recording (a test installs the real clip validation here).
    std::function<int(WindowPtr, WindowPtr, int)> validateTree;
    std::function<void(WindowPtr, RegionPtr, RegionPtr)> windowExposures;
    std::function<void(WindowPtr, RegionPtr, int)> paintWindowBorder;

    // Makes this the server's one screen (pixmap formats of depth 1 and 8, scanlines padded to
    // 32 bits). Inline: only programs that link the protocol core have screenInfo.
    void InstallAsOnlyScreen() {
        screenInfo = {};
        screenInfo.numPixmapFormats = 2;
        screenInfo.formats[0] = {1, 1, 32};
        screenInfo.formats[1] = {8, 8, 32};
        screenInfo.bitmapScanlineUnit = 32;
        screenInfo.bitmapScanlinePad = 32;
        screenInfo.arraySize = MAXSCREENS;
        screenInfo.screenCount = 1;
        screenInfo.screens[0] = ptr();
    }

    // Calls of the named slot, or their count; every recorded name in call order.
    std::vector<Call> Calls(const std::string &proc) const;
    int Count(const std::string &proc) const;
    std::vector<std::string> Names() const;
    // Calls of the named slot whose target is `target`.
    std::vector<Call> CallsOn(const std::string &proc, const void *target) const;
    void Clear() { calls.clear(); }

    // Pixmaps made by CreatePixmap and not yet destroyed.
    int LivePixmaps() const { return livePixmaps; }

    // Internal: used by the slot procedures.
    void Record(const char *proc, const void *target, std::vector<long> args = {},
                RegionPtr region = nullptr);
    int livePixmaps = 0;

private:
    std::vector<DepthRec> depths;
    std::vector<std::vector<CARD32>> depthVids;
    std::vector<VisualRec> visuals;
    std::vector<unsigned> privateSizes;
    std::vector<pointer> screenPrivateSlots;
    void RelinkDepths();
};

// Calls of the region slots (of every fake screen), by slot name.
std::map<std::string, long> &RegionCalls();

// The GC function and operation tables that CreateGC installs; each slot records on the
// GC's screen.
extern GCFuncTable recordingGCFuncs;
extern GCOpsTable recordingGCOps;

} // namespace screentest
