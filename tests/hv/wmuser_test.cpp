// What the user does to a frame through the desktop's control channel, as the X client sees
// it: moves, sizes and restacks become configurations, minimising unmaps, maximising
// configures to the largest size the hints allow, restoring brings back the saved geometry,
// and closing asks or closes the client.
#include <cstdio>

#include "atom.h"
#include "desk_client.h"
#include "property.h"

#include "halo/hvshapi.h"

namespace {

using namespace desk;

constexpr Mask StructureNotifyBit = 0x20000;
constexpr int UnmapNotifyEvent = 18, MapNotifyEvent = 19, ConfigureNotifyEvent = 22;
constexpr Atom XA_WM_NORMAL_HINTS = 40, XA_WM_SIZE_HINTS = 41;

struct Geometry {
    int x, y, width, height;
    bool operator==(const Geometry &) const = default;
};
std::ostream &operator<<(std::ostream &o, const Geometry &g) {
    return o << g.x << "," << g.y << " " << g.width << "x" << g.height;
}

Geometry Of(WindowPtr w) {
    return {w->drawable.x, w->drawable.y, w->drawable.width, w->drawable.height};
}

// Runs a frame action as the user would, and lets the desktop finish it.
void Frame(WindowPtr w, const char *action) {
    char line[96], reply[256];
    snprintf(line, sizeof line, "frame 0x%lX %s", static_cast<unsigned long>(hvWindowInfoPtr(w)->frame),
             action);
    EXPECT_TRUE(HaloControlCommand(line, reply, sizeof reply)) << line << ": " << reply;
    Pump();
}

// Everything the client was sent since the last call.
std::vector<EventRec> Sent(Desk &d) {
    SendClientOutput(d.client, d.client->connection, nullptr, 0);
    std::vector<uint8_t> bytes = d.peer->Receive(32 * 64, 150);
    std::vector<EventRec> got(bytes.size() / 32);
    for (size_t i = 0; i < got.size(); ++i) std::memcpy(got[i].bytes, &bytes[32 * i], 32);
    return got;
}

// The event types, and the geometry of the last ConfigureNotify among them (or none).
struct Seen {
    std::vector<int> types;
    bool configured = false;
    Geometry last{};
};
Seen Summary(const std::vector<EventRec> &events) {
    Seen s;
    for (const EventRec &e : events) {
        const int type = e.bytes[0] & 0x7F;
        s.types.push_back(type);
        if (type == ConfigureNotifyEvent) {
            s.configured = true;
            s.last = {int16_t(GetCard16(e.bytes, 16)), int16_t(GetCard16(e.bytes, 18)),
                      GetCard16(e.bytes, 20), GetCard16(e.bytes, 22)};
        }
    }
    return s;
}

bool Has(const Seen &s, int type) {
    return std::find(s.types.begin(), s.types.end(), type) != s.types.end();
}

ULONG State(WindowPtr w) {
    return WinQueryWindowULong(hvWindowInfoPtr(w)->hwnd, hvWordStatus) & WMGR_STATE;
}

WindowPtr MapTopLevel(int width, int height, ClientPtr owner = nullptr) {
    Desk &d = Desk::Get();
    WindowPtr w = Make(d.root, 10, 10, width, height, CWBackPixel, {6}, owner);
    if (!owner) {
        EXPECT_EQ(SelectWindowEvents(w, d.client, StructureNotifyBit), Success);
    }
    MapWindow(w, owner ? owner : d.client);
    hvDoRememberedEvent();
    Pump();
    EXPECT_TRUE(w->mapped);
    return w;
}

void SetSizeHints(WindowPtr w, CARD32 flags, int minW, int minH, int maxW, int maxH) {
    CARD32 hints[18] = {flags, 0, 0, 0, 0, CARD32(minW), CARD32(minH), CARD32(maxW),
                        CARD32(maxH)};
    ASSERT_EQ(StoreWindowProperty(w, XA_WM_NORMAL_HINTS, XA_WM_SIZE_HINTS, 32, PropModeReplace,
                                  18, hints),
              Success);
}

TEST(UserActions, MovesSizesAndRestacksReachTheClientAsConfigurations) {
    Desk &d = Desk::Get();
    WindowPtr other = MapTopLevel(50, 50);
    WindowPtr w = MapTopLevel(120, 80);
    Sent(d);
    const Geometry g0 = Of(w);
    SWP swp{};
    WinQueryWindowPos(hvWindowInfoPtr(w)->frame, &swp);
    // The frame 30 pels right and 20 down (the desktop's y runs upwards).
    char move[40];
    snprintf(move, sizeof move, "move %ld %ld", long(swp.x + 30), long(swp.y - 20));
    Frame(w, move);
    Seen s = Summary(Sent(d));
    ASSERT_TRUE(s.configured);
    EXPECT_EQ(s.last, (Geometry{g0.x + 30, g0.y + 20, g0.width, g0.height}));
    EXPECT_EQ(Of(w), s.last);
    // Sizing by the lower-right corner keeps the top-left corner.
    char size[40];
    snprintf(size, sizeof size, "size %ld %ld", long(swp.cx + 40), long(swp.cy + 10));
    Frame(w, size);
    s = Summary(Sent(d));
    ASSERT_TRUE(s.configured);
    EXPECT_EQ(s.last, (Geometry{g0.x + 30, g0.y + 20, g0.width + 40, g0.height + 10}));
    // Restacking to the bottom lowers the X window; to the top raises it.
    Frame(w, "lower");
    EXPECT_TRUE(Summary(Sent(d)).configured);
    EXPECT_EQ(d.root->lastChild, w);
    Frame(w, "raise");
    EXPECT_TRUE(Summary(Sent(d)).configured);
    EXPECT_EQ(d.root->firstChild, w);
    FreeResourceById(w->drawable.id, 0);
    FreeResourceById(other->drawable.id, 0);
}

TEST(UserActions, MinimiseMaximiseRestoreTransitions) {
    Desk &d = Desk::Get();
    WindowPtr w = MapTopLevel(140, 90);
    Sent(d);
    const Geometry normal = Of(w);
    const int W = int(hvDisplayInfo.width), H = int(hvDisplayInfo.height);
    const int T = int(hvDisplayInfo.titleBarHeight);
    const Geometry maximum{0, T, W, H - T};
    struct Row {
        const char *action;
        ULONG state;
        bool mapped;
        Geometry geometry;
        bool configured; // a ConfigureNotify with that geometry
        int mapEvent;    // MapNotify, UnmapNotify or 0 for neither
    } rows[] = {
        {"maximize", WMGR_NORMAL | WMGR_MAX, true, maximum, true, 0},
        {"restore", WMGR_NORMAL, true, normal, true, 0},
        {"minimize", WMGR_ICONIC, false, normal, false, UnmapNotifyEvent},
        {"restore", WMGR_NORMAL, true, normal, false, MapNotifyEvent},
        {"maximize", WMGR_NORMAL | WMGR_MAX, true, maximum, true, 0},
        {"minimize", WMGR_ICONIC | WMGR_MAX, false, maximum, false, UnmapNotifyEvent},
        {"restore", WMGR_NORMAL, true, normal, true, MapNotifyEvent},
        {"minimize", WMGR_ICONIC, false, normal, false, UnmapNotifyEvent},
        {"maximize", WMGR_NORMAL | WMGR_MAX, true, maximum, true, MapNotifyEvent},
        {"restore", WMGR_NORMAL, true, normal, true, 0},
    };
    int n = 0;
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "step " << n++ << " " << r.action);
        Frame(w, r.action);
        const Seen s = Summary(Sent(d));
        EXPECT_EQ(State(w), r.state);
        EXPECT_EQ(bool(w->mapped), r.mapped);
        EXPECT_EQ(Of(w), r.geometry);
        EXPECT_EQ(s.configured, r.configured);
        if (r.configured) {
            EXPECT_EQ(s.last, r.geometry);
        }
        EXPECT_EQ(Has(s, MapNotifyEvent), r.mapEvent == MapNotifyEvent);
        EXPECT_EQ(Has(s, UnmapNotifyEvent), r.mapEvent == UnmapNotifyEvent);
    }
    // A maximised frame sized by the user is an ordinary one from then on.
    Frame(w, "maximize");
    Sent(d);
    Frame(w, "size 300 200");
    EXPECT_EQ(State(w), WMGR_NORMAL);
    const Seen s = Summary(Sent(d));
    ASSERT_TRUE(s.configured);
    EXPECT_LT(s.last.width, W);
    EXPECT_EQ(Of(w), s.last);
    FreeResourceById(w->drawable.id, 0);
}

TEST(UserActions, SizeHintsLimitMaximisingAndTracking) {
    Desk &d = Desk::Get();
    WindowPtr w = Make(d.root, 10, 10, 200, 150, CWBackPixel, {6});
    SetSizeHints(w, hvHintMinSize | hvHintMaxSize, 150, 100, 400, 300);
    MapWindow(w, d.client);
    hvDoRememberedEvent();
    Pump();
    const int T = int(hvDisplayInfo.titleBarHeight);
    Frame(w, "maximize");
    EXPECT_EQ(Of(w), (Geometry{0, T, 400, 300}));
    Frame(w, "restore");
    EXPECT_EQ(Of(w).width, 200);
    // The frame cannot be made smaller or larger than the hints allow.
    Frame(w, "size 20 20");
    EXPECT_EQ(Of(w).width, 150);
    EXPECT_EQ(Of(w).height, 100);
    Frame(w, "size 2000 2000");
    EXPECT_EQ(Of(w).width, 400);
    EXPECT_EQ(Of(w).height, 300);
    FreeResourceById(w->drawable.id, 0);
}

TEST(UserActions, WithdrawingAMinimisedWindowHidesItsIconForGood) {
    Desk &d = Desk::Get();
    WindowPtr w = MapTopLevel(100, 70);
    const HWND frame = hvWindowInfoPtr(w)->frame;
    Frame(w, "minimize");
    ASSERT_FALSE(w->mapped);
    ASSERT_TRUE(WinIsWindowVisible(frame));
    // The client's UnmapWindow request of its (already unmapped) window.
    hvSetWithdrawnState(w);
    UnmapWindow(w, FALSE);
    Pump();
    EXPECT_EQ(State(w) & ~WMGR_MAX, WMGR_WITHDRAWN);
    EXPECT_FALSE(WinIsWindowVisible(frame)) << "no icon is left behind";
    SWCNTRL entry{};
    ASSERT_EQ(WinQuerySwitchEntry(WinQuerySwitchHandle(frame, 0), &entry), 0u);
    EXPECT_EQ(entry.uchVisibility, SWL_INVISIBLE);
    // Restoring the hidden frame does not map a window its client withdrew.
    Frame(w, "restore");
    EXPECT_FALSE(w->mapped);
    EXPECT_FALSE(WinIsWindowVisible(frame));
    // The client's next map shows it again.
    MapWindow(w, d.client);
    hvDoRememberedEvent();
    Pump();
    EXPECT_TRUE(w->mapped);
    EXPECT_TRUE(WinIsWindowVisible(frame));
    EXPECT_EQ(State(w), WMGR_NORMAL);
    FreeResourceById(w->drawable.id, 0);
}

TEST(UserActions, ClosingAsksAWmDeleteWindowClientAndClosesAnyOther) {
    Desk &d = Desk::Get();
    if (!FindOrMakeAtom("PRIMARY", 7, FALSE)) InitAtomTable();
    const Atom protocols = FindOrMakeAtom("WM_PROTOCOLS", 12, TRUE);
    const Atom del = FindOrMakeAtom("WM_DELETE_WINDOW", 16, TRUE);
    WindowPtr asks = MapTopLevel(80, 60);
    CARD32 list[1] = {del};
    ASSERT_EQ(StoreWindowProperty(asks, protocols, 4, 32, PropModeReplace, 1, list), Success);
    Sent(d);
    Frame(asks, "close");
    std::vector<EventRec> got = Sent(d);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes[0], 33);
    EXPECT_EQ(GetCard32(got[0].bytes, 4), asks->drawable.id);
    EXPECT_EQ(GetCard32(got[0].bytes, 8), protocols);
    EXPECT_EQ(GetCard32(got[0].bytes, 12), del);
    EXPECT_FALSE(d.client->gone);

    // A client that does not list WM_DELETE_WINDOW loses its connection and its windows.
    Desk::Peer other = Desk::NewClient();
    WindowPtr plain = MapTopLevel(80, 60, other.client);
    const XID id = plain->drawable.id;
    Frame(plain, "close");
    EXPECT_TRUE(other.peer->WaitClosed(5000));
    EXPECT_EQ(LookupResourceByType(id, RT_WINDOW), nullptr);
    EXPECT_FALSE(d.client->gone) << "the other client is served on";
    delete other.peer;
    FreeResourceById(asks->drawable.id, 0);
}

// The frame's own procedure, standing in for the desktop's during one test.
std::vector<ULONG> passedOn;
MRESULT EXPENTRY RecordingFrameProc(HWND, ULONG msg, MPARAM, MPARAM) {
    passedOn.push_back(msg);
    return MRESULT(TRUE);
}

TEST(FrameProcedure, AltAltGrF1AndF10BypassTheAcceleratorsOtherKeysDoNot) {
    WindowPtr w = MapTopLevel(60, 60);
    const HWND frame = hvWindowInfoPtr(w)->frame;
    PFNWP saved = hvPreviousFrameProc;
    hvPreviousFrameProc = RecordingFrameProc;
    struct Row {
        USHORT vk;
        ULONG flags;
        bool bypassed;
    } rows[] = {{VK_ALT, KC_VIRTUALKEY, true},   {VK_ALTGRAF, KC_VIRTUALKEY, true},
                {VK_F1, KC_VIRTUALKEY, true},    {VK_F10, KC_VIRTUALKEY, true},
                {VK_ESC, KC_VIRTUALKEY, false},  {0x21 /* F2 */, KC_VIRTUALKEY, false},
                {VK_F10, KC_CHAR, false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "vk " << r.vk << " flags " << r.flags);
        passedOn.clear();
        QMSG q{};
        q.msg = WM_CHAR;
        q.mp1 = MPFROMLONG(r.flags);
        q.mp2 = MPFROM2SHORT(0, r.vk);
        const MRESULT rc = FrameWindowProc(frame, WM_TRANSLATEACCEL, &q, nullptr);
        EXPECT_EQ(passedOn.empty(), r.bypassed);
        if (r.bypassed) {
            EXPECT_EQ(rc, MRESULT(FALSE));
        }
    }
    // A virtual key sent to the frame itself stops there.
    passedOn.clear();
    EXPECT_EQ(FrameWindowProc(frame, WM_CHAR, MPFROMLONG(KC_VIRTUALKEY), nullptr), MRESULT(FALSE));
    EXPECT_TRUE(passedOn.empty());
    hvPreviousFrameProc = saved;
    FreeResourceById(w->drawable.id, 0);
}

} // namespace
