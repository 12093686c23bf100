// Mouse buttons on the desktop: the chord machine of a two-button mouse on the window timers'
// virtual clock, the three-button mapping with and without the swap fix, the pointer capture
// held while buttons are down, and the grab bridge against another program's capture.
#include "desk_client.h"

namespace {

using namespace desk;

constexpr int Press = 4, Release = 5;

struct ButtonEvent {
    int type, button;
    bool operator==(const ButtonEvent &) const = default;
};
std::ostream &operator<<(std::ostream &o, const ButtonEvent &e) {
    return o << (e.type == Press ? "press " : "release ") << e.button;
}

// A mapped top-level window with the pointer over its client window, and a pointer device
// that records the button events it is given.
struct Buttons : ::testing::Test {
    static std::vector<ButtonEvent> events;
    static std::vector<std::pair<int, int>> positions;
    static void Record(EventRec *e, DeviceIntPtr, int count) {
        for (int i = 0; i < count; i++) {
            const int type = e[i].bytes[0];
            if (type != Press && type != Release) continue;
            events.push_back({type, e[i].bytes[1]});
            positions.push_back({int16_t(GetCard16(e[i].bytes, 20)),
                                 int16_t(GetCard16(e[i].bytes, 22))});
        }
    }
    InputDeviceRec device{};
    DeviceIntPtr savedPointer = nullptr;
    LONG savedButtons = 0;
    int savedSwap = 0, savedRaise = 0;
    WindowPtr window = nullptr;
    HWND client = 0;

    void SetUp() override {
        Desk &d = Desk::Get();
        savedPointer = hvPointerDevice;
        savedButtons = hvDisplayInfo.mouseButtons;
        savedSwap = hvSwapButtonFix;
        savedRaise = Raise;
        device.processInput = Record;
        hvPointerDevice = &device;
        HaloWinSetVirtualTime(TRUE);
        window = Make(d.root, 200, 150, 120, 90, CWBackPixel, {6});
        MapWindow(window, d.client);
        hvDoRememberedEvent();
        ASSERT_TRUE(window->mapped);
        client = hvWindowInfoPtr(window)->hwnd;
        const hvRectRec &ps = hvWindowInfoPtr(window)->PS;
        HaloInputPointerMove(ps.x + 20, ps.y + 30);
        Pump();
        events.clear();
        positions.clear();
    }
    void TearDown() override {
        if (window) FreeResourceById(window->drawable.id, 0);
        Pump();
        HaloWinSetVirtualTime(FALSE);
        hvPointerDevice = savedPointer;
        hvDisplayInfo.mouseButtons = savedButtons;
        hvSwapButtonFix = savedSwap;
        Raise = savedRaise;
    }
    // HaloView buttons: 1 left, 2 right, 3 middle.
    void Button(int button, bool down) {
        HaloInputButton(ULONG(button), down);
        Pump();
    }
    void Wait(ULONG ms) {
        HaloWinAdvanceTime(ms);
        Pump();
    }
    std::vector<ButtonEvent> Take() {
        std::vector<ButtonEvent> got = events;
        events.clear();
        return got;
    }
};
std::vector<ButtonEvent> Buttons::events;
std::vector<std::pair<int, int>> Buttons::positions;

// One step of a two-button sequence: L/R press, l/r release, or w (wait `ms`); then the
// button events it gives and whether the client window holds the capture afterwards.
struct Step {
    char what;
    ULONG ms;
    std::vector<ButtonEvent> events;
    bool captured;
};

TEST_F(Buttons, TwoButtonChordMachineOnTheVirtualClock) {
    hvDisplayInfo.mouseButtons = 2;
    const ButtonEvent P1{Press, 1}, P2{Press, 2}, P3{Press, 3};
    const ButtonEvent R1{Release, 1}, R2{Release, 2}, R3{Release, 3};
    struct Case {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"right 150 ms after left is the middle button",
         {{'L', 0, {}, true}, {'w', 150, {}, true}, {'R', 0, {P2}, true},
          {'l', 0, {R2}, true}, {'r', 0, {}, false}}},
        {"a quick click is sent whole at its release",
         {{'L', 0, {}, true}, {'w', 100, {}, true}, {'l', 0, {P1, R1}, false},
          {'w', 300, {}, false}}},
        {"a press held past 200 ms is sent at the expiry",
         {{'L', 0, {}, true}, {'w', 199, {}, true}, {'w', 1, {P1}, true}, {'R', 0, {P3}, true},
          {'l', 0, {R1}, true}, {'r', 0, {R3}, false}}},
        {"pressing left again after a chord gives a second middle press",
         {{'L', 0, {}, true}, {'R', 0, {P2}, true}, {'l', 0, {R2}, true},
          {'L', 0, {P2}, true}, {'l', 0, {R2}, true}, {'r', 0, {}, false}}},
        {"right alone, then left: buttons 3 and 1",
         {{'R', 0, {}, true}, {'w', 200, {P3}, true}, {'L', 0, {P1}, true},
          {'r', 0, {R3}, true}, {'l', 0, {R1}, false}}},
        {"a chord released right first",
         {{'R', 0, {}, true}, {'L', 0, {P2}, true}, {'r', 0, {R2}, true},
          {'R', 0, {P2}, true}, {'l', 0, {R2}, true}, {'r', 0, {}, false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Take();
        int n = 0;
        for (const Step &s : c.steps) {
            SCOPED_TRACE(testing::Message() << "step " << n++ << " " << s.what);
            switch (s.what) {
                case 'L': Button(1, true); break;
                case 'R': Button(2, true); break;
                case 'l': Button(1, false); break;
                case 'r': Button(2, false); break;
                default: Wait(s.ms); break;
            }
            EXPECT_EQ(Take(), s.events);
            EXPECT_EQ(WinQueryCapture(HWND_DESKTOP) == client, s.captured);
        }
        EXPECT_EQ(hvCaptureCount, 0);
        // Between cases, well past any double-click.
        Wait(1000);
    }
}

TEST_F(Buttons, AQuickClickIsSentAtTheReleasePosition) {
    hvDisplayInfo.mouseButtons = 2;
    Button(1, true);
    const hvRectRec &ps = hvWindowInfoPtr(window)->PS;
    HaloInputPointerMove(ps.x + 25, ps.y + 30);
    Button(1, false);
    ASSERT_EQ(positions.size(), 2u);
    // X root coordinates of the pointer at the release.
    const int x = ps.x + 25, y = int(hvDisplayInfo.height) - 1 - (ps.y + 30);
    EXPECT_EQ(hvLastPointerX, x);
    EXPECT_EQ(hvLastPointerY, y);
}

TEST_F(Buttons, ThreeButtonModeMapsRightAndMiddleByTheSwapFix) {
    hvDisplayInfo.mouseButtons = 3;
    struct Row {
        int swapFix, haloButton, xButton;
    } rows[] = {{0, 1, 1}, {0, 2, 2}, {0, 3, 3}, {1, 1, 1}, {1, 2, 3}, {1, 3, 2}};
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "swap " << r.swapFix << " button " << r.haloButton);
        hvSwapButtonFix = r.swapFix;
        Button(r.haloButton, true);
        EXPECT_EQ(Take(), (std::vector<ButtonEvent>{{Press, r.xButton}}));
        Button(r.haloButton, false);
        EXPECT_EQ(Take(), (std::vector<ButtonEvent>{{Release, r.xButton}}));
        Wait(1000);
    }
}

// A press waits for the timer tick; a motion that comes first sends it at once, where the
// pointer was when it was pressed, and the motion comes after it.
TEST_F(Buttons, ThreeButtonModeAMotionBeforeTheTickSendsThePressFirst) {
    hvDisplayInfo.mouseButtons = 3;
    hvSwapButtonFix = 0;
    const hvRectRec &ps = hvWindowInfoPtr(window)->PS;
    const int pressX = hvLastPointerX, pressY = hvLastPointerY;
    HaloInputButton(1, TRUE);
    HaloInputPointerMove(ps.x + 40, ps.y + 50);
    Pump();
    ASSERT_EQ(Take(), (std::vector<ButtonEvent>{{Press, 1}}));
    EXPECT_EQ(positions[0], std::make_pair(pressX, pressY));
    EXPECT_EQ(hvLastPointerX, ps.x + 40);
    Button(1, false);
    EXPECT_EQ(Take(), (std::vector<ButtonEvent>{{Release, 1}}));
}

TEST_F(Buttons, TwoButtonsHeldKeepTheCaptureUntilTheSecondRelease) {
    hvDisplayInfo.mouseButtons = 3;
    Button(1, true);
    Button(3, true);
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), client);
    EXPECT_EQ(hvCaptureCount, 2);
    EXPECT_EQ(Raise, 0) << "presses are kept from the desktop while the capture lasts";
    Button(1, false);
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), client);
    Button(3, false);
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
    EXPECT_EQ(hvCaptureCount, 0);
    EXPECT_EQ(Raise, savedRaise);
}

TEST_F(Buttons, HidingTheCapturedWindowReleasesItsButtonsAndForgetsPendingOnes) {
    hvDisplayInfo.mouseButtons = 2;
    // A chord sent as the middle button, then the window goes while both are held.
    Button(1, true);
    Button(2, true);
    EXPECT_EQ(Take(), (std::vector<ButtonEvent>{{Press, 2}}));
    UnmapWindow(window, FALSE);
    EXPECT_EQ(Take(), (std::vector<ButtonEvent>{{Release, 2}}));
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
    EXPECT_EQ(Raise, savedRaise);
    Button(1, false);
    Button(2, false);
    EXPECT_EQ(Take(), std::vector<ButtonEvent>{});
    // A press still pending when its window goes is never sent.
    MapWindow(window, Desk::Get().client);
    hvDoRememberedEvent();
    Pump();
    Button(1, true);
    UnmapWindow(window, FALSE);
    Wait(500);
    EXPECT_EQ(Take(), std::vector<ButtonEvent>{});
    Button(1, false);
    // The next click starts afresh.
    MapWindow(window, Desk::Get().client);
    hvDoRememberedEvent();
    Pump();
    const hvRectRec &ps = hvWindowInfoPtr(window)->PS;
    HaloInputPointerMove(ps.x + 20, ps.y + 30);
    Wait(1000);
    Button(1, true);
    Button(1, false);
    EXPECT_EQ(Take(), (std::vector<ButtonEvent>{{Press, 1}, {Release, 1}}));
    EXPECT_EQ(hvCaptureCount, 0);
}

TEST_F(Buttons, GrabBridgeAgainstAnotherProgramsCapture) {
    // A native window of another program holds the capture and the server holds none.
    HWND native = WinCreateWindow(HWND_DESKTOP, "hvTestClient", "", WS_VISIBLE, 10, 10, 40, 30,
                                  0, HWND_TOP, 9, nullptr, nullptr);
    ASSERT_TRUE(WinSetCapture(HWND_DESKTOP, native));
    EXPECT_TRUE(dixCannotGrabHVPointer()) << "GrabPointer answers AlreadyGrabbed";
    WinSetCapture(HWND_DESKTOP, 0);
    WinDestroyWindow(native);
    EXPECT_FALSE(dixCannotGrabHVPointer());

    // An X pointer grab takes the capture; a button held meanwhile keeps it counted.
    dixGrabHVPointer(window);
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), client);
    EXPECT_EQ(hvCaptureCount, 1);
    EXPECT_FALSE(dixCannotGrabHVPointer()) << "the server's own capture is no obstacle";
    // Destroying the frame that holds it releases the capture; the grab still counts once.
    FreeResourceById(window->drawable.id, 0);
    window = nullptr;
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
    EXPECT_EQ(hvCaptureCount, 1);
    EXPECT_EQ(Raise, savedRaise);
    dixUngrabHVPointer();
    EXPECT_EQ(hvCaptureCount, 0);
    // A second end of the grab changes nothing.
    dixUngrabHVPointer();
    EXPECT_EQ(hvCaptureCount, 0);
    EXPECT_EQ(Raise, savedRaise);
}

TEST_F(Buttons, ARaiseModeNeverSavedIsNotRestored) {
    // A capture taken and ended while the raise mode was 0.
    hvDisplayInfo.mouseButtons = 3;
    Raise = 0;
    Button(1, true);
    Button(1, false);
    ASSERT_EQ(Raise, 0);
    // A grab of a hidden window: the desktop refuses the capture, so nothing was saved.
    Raise = 1;
    UnmapWindow(window, FALSE);
    dixGrabHVPointer(window);
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
    EXPECT_EQ(Raise, 1);
    dixUngrabHVPointer();
    EXPECT_EQ(hvCaptureCount, 0);
    EXPECT_EQ(Raise, 1);
}

TEST_F(Buttons, ClickToFocusActivatesTheFrameWhenOnlyFrameClicksRaise) {
    hvDisplayInfo.mouseButtons = 3;
    Raise = 0;
    // Another frame is active.
    WindowPtr other = Make(Desk::Get().root, 500, 400, 60, 60, CWBackPixel, {6});
    MapWindow(other, Desk::Get().client);
    hvDoRememberedEvent();
    Pump();
    WinSetActiveWindow(HWND_DESKTOP, hvWindowInfoPtr(other)->frame);
    const HWND top = WinQueryWindow(HWND_DESKTOP, QW_TOP);
    ASSERT_EQ(top, hvWindowInfoPtr(other)->frame);
    // The top-left corner, which the other frame does not cover.
    const hvRectRec &ps = hvWindowInfoPtr(window)->PS;
    HaloInputPointerMove(ps.x + 3, ps.y + ps.height - 3);
    Pump();
    Button(1, true);
    Button(1, false);
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), hvWindowInfoPtr(window)->frame);
    EXPECT_EQ(WinQueryWindow(HWND_DESKTOP, QW_TOP), top) << "the frame is not raised";
    EXPECT_EQ(Take(), (std::vector<ButtonEvent>{{Press, 1}, {Release, 1}}));
    FreeResourceById(other->drawable.id, 0);
}

} // namespace
