// ClearArea: a rectangle of a window cleared to its background inside its clip list, or
// handed to the exposure code.

#include "mi.h"

void miClearToBackground(WindowPtr window, int x, int y, int width, int height,
                         Bool generateExposures) {
    ScreenPtr screen = window->drawable.screen;
    const DrawableRec &d = window->drawable;
    // In 32 bits: a rectangle far outside cannot wrap round onto the window.
    int64_t x1 = int64_t(d.x) + x, y1 = int64_t(d.y) + y;
    int64_t x2 = width ? x1 + width : int64_t(d.x) + d.width;
    int64_t y2 = height ? y1 + height : int64_t(d.y) + d.height;
    const Box16Rec *clip = screen->RegionExtentsProc(&window->clipList);
    if (x1 < clip->x1) x1 = clip->x1;
    if (y1 < clip->y1) y1 = clip->y1;
    if (x2 > clip->x2) x2 = clip->x2;
    if (y2 > clip->y2) y2 = clip->y2;
    RegionRec region;
    if (x1 < x2 && y1 < y2) {
        Box16Rec box{static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                     static_cast<int16_t>(y2)};
        screen->RegionInitProc(&region, &box, 1);
    } else {
        screen->RegionInitProc(&region, nullptr, 1);
    }
    RegionPtr backing = nullptr;
    if (window->backingData && screen->BackingClearProc)
        backing = screen->BackingClearProc(window, x, y, width, height, generateExposures);
    screen->RegionIntersectProc(&region, &region, &window->clipList);
    if (generateExposures)
        screen->WindowExposuresProc(window, &region, backing);
    else if (window->bckgrndSta != BackgroundNone)
        screen->PaintWindowBackgroundProc(window, &region, 0);
    screen->RegionUninitProc(&region);
    if (backing) screen->RegionDestroyProc(backing);
}
