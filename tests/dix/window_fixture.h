// The window layer on a recording screen: one root with the real clip validation, two fake
// clients, the events the layer delivers, the back-end hooks it calls, and a painter's
// algorithm oracle for the clip lists.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client.h"
#include "events.h"
#include "screen.h"
#include "screen/fake_screen.h"
#include "window.h"

namespace wintest {

struct SentEvent {
    WindowPtr window; // the window DeliverWindowEvent or DeliverToFirstSelector was given
    EventRec ev;
    int Type() const { return ev.bytes[0] & 0x7F; }
    CARD32 U32(size_t off) const { return GetCard32(ev.bytes, off); }
    int S16(size_t off) const { return static_cast<int16_t>(GetCard16(ev.bytes, off)); }
};

// Everything DeliverWindowEvent was given, and DeliverToFirstSelector with its answer.
extern std::vector<SentEvent> delivered;
extern std::vector<SentEvent> firstSelector;
extern int firstSelectorAnswer; // default 2: nobody selected

// Calls of the back end's window hooks, and the answers of the redirect hooks.
struct HookCall {
    std::string name;
    WindowPtr window;
    long a = 0, b = 0;
};
extern std::vector<HookCall> hookCalls;
extern int redirectMapAnswer;
extern int redirectConfigureAnswer;
extern int redirectSubwindowsAnswer;

class WindowFixture : public ::testing::Test {
public:
    explicit WindowFixture(int width = 160, int height = 120) : fake(0, width, height, 8) {}
    void SetUp() override;
    void TearDown() override;

    // A child with the next id of `owner` (client by default), entered as a resource.
    WindowPtr Make(WindowPtr parent, int x, int y, int w, int h, int bw = 0, Mask mask = 0,
                   std::vector<XID> values = {}, int cls = InputOutputClass, int depth = 0,
                   CARD32 visual = 0, int *error = nullptr, ClientPtr owner = nullptr);
    WindowPtr MakeMapped(WindowPtr parent, int x, int y, int w, int h, int bw = 0);
    int Configure(WindowPtr w, Mask mask, std::vector<XID> values);
    std::vector<WindowPtr> Children(WindowPtr w) const;
    std::vector<int> DeliveredTypes() const;
    void ClearRecords();

    // Every window's clip list, border clip and visibility against the painter's algorithm.
    void ExpectClipsMatchPainter(const std::string &where);

    screentest::FakeScreen fake;
    WindowPtr roots[MAXSCREENS] = {};
    WindowPtr root = nullptr;
    ClientPtr server = nullptr;
    ClientPtr client = nullptr;
    XID nextId = 1;
};

// Runs fn on a thread with a small stack, so that recursion over a deep tree would fail.
void RunOnSmallStack(const std::function<void()> &fn, size_t stackBytes);

} // namespace wintest
