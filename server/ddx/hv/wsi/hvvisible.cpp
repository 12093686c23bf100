// What of a window the display really shows: the X clip list knows nothing of native windows
// or other frames over it, the display driver does. A copy asks for its source's and its
// destination's visibility once; the answers stay in a small cache until the next copy.
#include <vector>

#include "halo/hvgre.h"
#include "xio.h"

namespace {

struct hvVisRegionCacheEntry {
    WindowPtr window; // null: free; only compared, since it may be gone by the reset
    ScreenPtr screen;
    HDC hdc;
    RegionPtr region; // owned by the cache
    LONG visibility;  // RVIS_INVISIBLE or RVIS_PARTIAL
    bool wholeWindow; // the visible area of the whole client window: serves every window of it
    int key;
};

constexpr int CacheSize = 4;
hvVisRegionCacheEntry cache[CacheSize];
// Regions handed out while every entry was in use; they live until the next reset like the
// cached ones, so that no caller is left holding a freed region.
std::vector<std::pair<ScreenPtr, RegionPtr>> overflow;

constexpr LONG BatchRects = 201;
RECTL driverRects[BatchRects];

hvVisRegionCacheEntry *FreeEntry() {
    for (hvVisRegionCacheEntry &e : cache)
        if (!e.window) return &e;
    return nullptr;
}

void Keep(WindowPtr window, HDC hdc, RegionPtr region, LONG visibility, bool whole, int key) {
    if (hvVisRegionCacheEntry *e = FreeEntry())
        *e = {window, window->drawable.screen, hdc, region, visibility, whole, key};
    else
        overflow.push_back({window->drawable.screen, region});
}

// Every rectangle of the device context's visible area, in client-window coordinates.
bool DriverClipRects(HDC hdc, std::vector<RECTL> &out) {
    RGNRECT ctl{1, BatchRects, 0, RECTDIR_LFRT_TOPBOT};
    for (;;) {
        if (GreGetClipRects(hdc, nullptr, &ctl, driverRects) != GRE_OK) return false;
        out.insert(out.end(), driverRects, driverRects + ctl.crcReturned);
        if (ctl.crcReturned < ULONG(BatchRects)) return true;
        ctl.ircStart += BatchRects;
    }
}

RegionPtr ToXRegion(WindowPtr window, const std::vector<RECTL> &rects) {
    const hvWindowInfo *info = hvWindowInfoPtr(window);
    const int H = int(hvDisplayInfo.height);
    std::vector<RectangleRec> x;
    x.reserve(rects.size());
    for (const RECTL &r : rects) {
        if (r.xRight <= r.xLeft || r.yTop <= r.yBottom) continue;
        x.push_back(RectangleRec{int16_t(info->PS.x + r.xLeft), int16_t(H - r.yTop - info->PS.y),
                                 CARD16(r.xRight - r.xLeft), CARD16(r.yTop - r.yBottom)});
    }
    return window->drawable.screen->RectsToRegionProc(int(x.size()), x.data(), CT_UNSORTED);
}

} // namespace

int hvGetVisibleRegion(WindowPtr window, RegionPtr *out, const Box16Rec *box, int create,
                       int key) {
    *out = nullptr;
    const hvWindowInfo *info = hvWindowInfoPtr(window);
    for (const hvVisRegionCacheEntry &e : cache) {
        if (!e.window) break;
        if (e.hdc == info->hdc && (e.wholeWindow || (e.window == window && e.key == key && create))) {
            *out = e.region;
            return int(e.visibility);
        }
    }
    const int H = int(hvDisplayInfo.height);
    RECTL r{box->x1 - info->PS.x, H - box->y2 - info->PS.y, box->x2 - info->PS.x - 1,
            H - box->y1 - info->PS.y - 1};
    HPS hps = hvGetUnclippedPS(&window->drawable);
    LONG visibility = hps ? GpiRectVisible(hps, &r) : RVIS_ERROR;
    if (visibility == RVIS_ERROR) {
        if (traceEnabled) ErrorF("hvGetVisibleRegion pWin %p GpiRectVisible error\n",
                                 static_cast<void *>(window));
        visibility = RVIS_INVISIBLE;
    }
    if (visibility == RVIS_VISIBLE) return RVIS_VISIBLE;
    ScreenPtr screen = window->drawable.screen;
    if (visibility == RVIS_PARTIAL) {
        std::vector<RECTL> rects;
        if (DriverClipRects(info->hdc, rects)) {
            RegionPtr region = ToXRegion(window, rects);
            Keep(window, info->hdc, region, RVIS_PARTIAL, true, key);
            *out = region;
            return RVIS_PARTIAL;
        }
        if (traceEnabled) ErrorF("GreGetClipRects failed for pWin %p\n", static_cast<void *>(window));
    }
    if (create) {
        RegionPtr region = screen->RegionCreateProc(nullptr, 1);
        Keep(window, info->hdc, region, RVIS_INVISIBLE, false, key);
        *out = region;
    }
    return RVIS_INVISIBLE;
}

void hvResetVisibleRegionCache(WindowPtr) {
    for (hvVisRegionCacheEntry &e : cache) {
        if (!e.window) break;
        e.screen->RegionDestroyProc(e.region);
        e = hvVisRegionCacheEntry{nullptr, nullptr, 0, nullptr, RVIS_INVISIBLE, false, 0};
    }
    for (auto [screen, region] : overflow) screen->RegionDestroyProc(region);
    overflow.clear();
}
