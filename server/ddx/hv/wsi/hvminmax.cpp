// Minimised and maximised frames on the X side: a minimised frame's X window is unmapped, a
// maximised one is configured to the largest size its hints allow, and restoring brings
// back the geometry saved before. The state lives in the client window's status word.
#include "client.h"
#include "xio.h"

namespace {

constexpr Mask CWX = 0x1, CWY = 0x2, CWWidth = 0x4, CWHeight = 0x8;
constexpr ULONG StateWithoutMax = WMGR_WITHDRAWN | WMGR_NORMAL | WMGR_ICONIC;

CARD32 SizeFlags(const hvHintsRec *hints) {
    return hints ? hints->sizeHints[hvSizeFlags] : 0;
}

ULONG State(HWND client) {
    return WinQueryWindowULong(client, hvWordStatus) & WMGR_STATE;
}

// The X geometry a restore goes back to.
void SaveNormalGeometry(WindowPtr window, hvHintsRec *hints) {
    if (!hints || hints == hvDefaultHints) return;
    const int b = window->bordWdt;
    hints->normalX = int16_t(window->origin.x - b);
    hints->normalY = int16_t(window->origin.y - b);
    hints->normalWidth = window->drawable.width;
    hints->normalHeight = window->drawable.height;
}

void Configure(WindowPtr window, int x, int y, int width, int height) {
    XID v[4] = {XID(x), XID(y), XID(width), XID(height)};
    ConfigureWindow(window, CWX | CWY | CWWidth | CWHeight, v, clientTable[0]);
}

} // namespace

uint16_t hvHintMinWidth(const hvHintsRec *hints) {
    return (SizeFlags(hints) & hvHintMinSize) ? uint16_t(hints->sizeHints[hvSizeMinW]) : 0;
}

uint16_t hvHintMinHeight(const hvHintsRec *hints) {
    return (SizeFlags(hints) & hvHintMinSize) ? uint16_t(hints->sizeHints[hvSizeMinH]) : 0;
}

uint16_t hvHintMaxWidth(const hvHintsRec *hints) {
    if (SizeFlags(hints) & hvHintMaxSize) return uint16_t(hints->sizeHints[hvSizeMaxW]);
    return uint16_t(hvDisplayInfo.width);
}

uint16_t hvHintMaxHeight(const hvHintsRec *hints) {
    if (SizeFlags(hints) & hvHintMaxSize) return uint16_t(hints->sizeHints[hvSizeMaxH]);
    return uint16_t(hvDisplayInfo.height - hvDisplayInfo.titleBarHeight);
}

void hvTraceFrameState(const char *text, HWND client) {
    if (!traceEnabled) return;
    const ULONG state = WinQueryWindowULong(client, hvWordStatus);
    const char *name = (state & StateWithoutMax) == WMGR_WITHDRAWN ? "WMGR_WITHDRAWN"
                       : (state & StateWithoutMax) == WMGR_NORMAL  ? "WMGR_NORMAL"
                       : (state & StateWithoutMax) == WMGR_ICONIC  ? "WMGR_ICONIC"
                                                                  : "Undefined!";
    ErrorF("%s state: %s%s\n", text, name, (state & WMGR_MAX) ? " MAX" : "");
}

void hvSetWithdrawnState(WindowPtr window) {
    hvWindowInfo *info = hvWindowInfoPtr(window);
    if (!info->topLevelHV || !info->hwnd) return;
    hvSetStatusBits(info->hwnd, StateWithoutMax, WMGR_WITHDRAWN);
    // A minimised window is unmapped already, so no unmap will hide its frame: the icon and
    // its task-list entry go here, and the user cannot restore a window its client withdrew.
    if (!window->mapped) hvUnrealizeClientWindow(info->hwnd);
}

void hvNormalToIconic(WindowPtr window, hvWindowInfo *info, HWND client, HWND) {
    hvTraceFrameState("hvNormalToIconic old", client);
    if (!(State(client) & WMGR_MAX)) SaveNormalGeometry(window, info->hints);
    hvSetStatusBits(client, StateWithoutMax, WMGR_ICONIC);
    // The frame stays minimised: the hook that would hide it does nothing while a frame
    // change is being handled.
    UnmapWindow(window, FALSE);
    hvTraceFrameState("hvNormalToIconic new", client);
}

void hvMinMaxRes(XioEventRec *r, WindowPtr window, hvWindowInfo *info, HWND client, HWND frame) {
    const ULONG old = State(client);
    const int b = window->bordWdt;
    const int H = int(hvDisplayInfo.height);
    hvTraceFrameState("hvMinMaxRes old", client);
    ULONG &fl = r->swp.fl;
    if (hvSystemVersionMajor == 20 && (fl & SWP_RESTORE) && (fl & SWP_MAXIMIZE))
        fl &= ~ULONG((old & WMGR_MAX) ? SWP_RESTORE : SWP_MAXIMIZE);
    hvHintsRec *hints = info->hints;
    if (fl & SWP_MINIMIZE) {
        hvNormalToIconic(window, info, client, frame);
    } else if (fl & SWP_RESTORE) {
        if (traceEnabled) ErrorF("hvMinMaxRes SWP_RESTORE\n");
        hvSetStatusBits(client, WMGR_STATE, WMGR_NORMAL);
        hvTraceFrameState("changed to", client);
        if (old == (WMGR_NORMAL | WMGR_MAX) || old == (WMGR_ICONIC | WMGR_MAX)) {
            const int x = hints->normalX, y = hints->normalY;
            const int w = hints->normalWidth, h = hints->normalHeight;
            info->PS = hvRectRec{int16_t(x - b), int16_t(H - b - y - h), uint16_t(w + 2 * b),
                                 uint16_t(h + 2 * b)};
            Configure(window, x, y, w, h);
        }
        if (old & WMGR_ICONIC) MapWindow(window, clientTable[0]);
    } else if (fl & SWP_MAXIMIZE) {
        if (traceEnabled) ErrorF("hvMinMaxRes SWP_MAXIMIZE\n");
        if (old == WMGR_NORMAL) SaveNormalGeometry(window, hints);
        const int mx = hints->maxX, my = hints->maxY;
        const int mw = hvHintMaxWidth(hints), mh = hvHintMaxHeight(hints);
        info->PS = hvRectRec{int16_t(mx - b), int16_t(H - b - my - mh), uint16_t(mw + 2 * b),
                             uint16_t(mh + 2 * b)};
        hvSetStatusBits(client, WMGR_STATE, WMGR_NORMAL);
        Configure(window, mx, my, mw, mh);
        hvSetStatusBits(client, WMGR_STATE, WMGR_NORMAL | WMGR_MAX);
        if ((old & StateWithoutMax) == WMGR_ICONIC) MapWindow(window, clientTable[0]);
    }
    // The icon shows the icon name, the frame the window name.
    hvSetTitles(window, FALSE);
    hvTraceFrameState("hvMinMaxRes end", client);
}

void hvMinMaxFrame(WindowPtr window, hvWindowInfo *info, SWP *swp) {
    if (!window || !swp || !(swp->fl & SWP_MAXIMIZE)) return;
    const int H = int(hvDisplayInfo.height);
    const int b = window->bordWdt;
    const LONG sbw = hvDisplayInfo.sizeBorderWidth, sbh = hvDisplayInfo.sizeBorderHeight;
    swp->cx = 2 * b + 2 * sbw + hvHintMaxWidth(info->hints);
    swp->cy = 2 * b + 2 * sbh + hvDisplayInfo.titleBarHeight + hvHintMaxHeight(info->hints);
    swp->x = -sbw;
    swp->y = sbh + H - swp->cy;
}
