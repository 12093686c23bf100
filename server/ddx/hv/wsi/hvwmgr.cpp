// The window-manager side of the frames as far as placing, showing and closing them needs
// it: the records of the control menu and the frames, the frame subclass, plain mouse
// buttons, the pointer shape, repainting on WM_PAINT and the maximised frame's size. The
// window-manager requests (redirected map and configure), chording and capture, exposures
// and the titles extend these.
#include "client.h"
#include "xio.h"

namespace {

int MaximumExtent(const hvHintsRec *hints, int which, int screenExtent) {
    if (hints && (hints->sizeHints[hvSizeFlags] & hvHintMaxSize))
        return int(std::min<CARD32>(hints->sizeHints[which], CARD32(screenExtent)));
    return screenExtent;
}

} // namespace

MRESULT hvMouseButtonMessage(HWND client, WindowPtr window, hvWindowInfo *info, ULONG msg,
                             MPARAM mp1, MPARAM mp2) {
    int button = 0, direction = 1;
    switch (msg) {
        case WM_BUTTON1DOWN: case WM_BUTTON1DBLCLK: button = 1; break;
        case WM_BUTTON2DOWN: case WM_BUTTON2DBLCLK: button = 2; break;
        case WM_BUTTON3DOWN: case WM_BUTTON3DBLCLK: button = 3; break;
        case WM_BUTTON1UP: button = 1, direction = 0; break;
        case WM_BUTTON2UP: button = 2, direction = 0; break;
        case WM_BUTTON3UP: button = 3, direction = 0; break;
        default: return WinDefWindowProc(client, msg, mp1, mp2);
    }
    if (window && info && !notValid(window, client, "WM_BUTTON")) {
        const ULONG pos = ULONG(uintptr_t(mp1));
        hvSendInputRecord(XIO_MOUSE, XE_BUTTON, button, direction, CARD32(button),
                          info->PS.x + int16_t(pos & 0xFFFF), info->AY - int16_t(pos >> 16));
    }
    return WinDefWindowProc(client, msg, mp1, mp2);
}

void maybeUngrabHwnd(HWND client) {
    if (WinQueryCapture(HWND_DESKTOP) == client) WinSetCapture(HWND_DESKTOP, 0);
}

void hvSetTitles(WindowPtr, Bool) {}

void hvSetCurrentPointer() {}

void hvMinMaxFrame(WindowPtr window, hvWindowInfo *info, SWP *swp) {
    if (!window || !swp || !(swp->fl & SWP_MAXIMIZE)) return;
    const int H = int(hvDisplayInfo.height), W = int(hvDisplayInfo.width);
    const int b = window->bordWdt;
    const LONG sbw = hvDisplayInfo.sizeBorderWidth, sbh = hvDisplayInfo.sizeBorderHeight;
    const int maxW = MaximumExtent(info->hints, hvSizeMaxW, W);
    const int maxH = MaximumExtent(info->hints, hvSizeMaxH, H);
    swp->cx = 2 * b + 2 * sbw + maxW;
    swp->cy = 2 * b + 2 * sbh + hvDisplayInfo.titleBarHeight + maxH;
    swp->x = -sbw;
    swp->y = sbh + H - swp->cy;
}
