// The event layer on the window fixture: a core keyboard and pointer started as the back end
// starts them, the sprite on the fixture's root, input injected as the back end hands it over
// (through the device's current processor), and what each client received, event by event.
#pragma once

#include <string>
#include <vector>

#include "core_devices.h"
#include "events.h"
#include "grab.h"
#include "input.h"
#include "window_fixture.h"

namespace evtest {

constexpr int ShiftKey = coredevices::ShiftKey;
constexpr int ControlKey = coredevices::ControlKey;
constexpr int PlainKey = 38;

// One received event, read back from a client's output.
struct Got {
    EventRec ev;
    int Type() const { return ev.bytes[0] & 0x7f; }
    bool Sent() const { return ev.bytes[0] & 0x80; }
    int Detail() const { return ev.bytes[1]; }
    CARD32 U32(size_t off) const { return GetCard32(ev.bytes, off); }
    int S16(size_t off) const { return static_cast<int16_t>(GetCard16(ev.bytes, off)); }
    // Event window of input and crossing events; of focus events.
    XID Window() const { return U32(12); }
    XID FocusWindow() const { return U32(4); }
};

class EventFixture : public wintest::WindowFixture {
public:
    EventFixture() : WindowFixture(200, 150) {}
    void SetUp() override;
    void TearDown() override;

    // Input as the back end hands it over: time from the server clock.
    void Motion(int x, int y);
    void Button(int button, bool press);
    void Key(int key, bool press);

    // Everything written to the client since the last call, replies skipped when asked.
    std::vector<Got> Events(ClientPtr c, bool skipReplies = true);
    void DropOutput();

    // A mapped child owned by `owner` (the fixture's client by default) with `mask` selected.
    WindowPtr Win(WindowPtr parent, int x, int y, int w, int h, Mask mask = 0,
                  ClientPtr owner = nullptr);

    // A request in the server's byte order: `units` 4-byte units, the rest filled by `fill`.
    struct Request {
        std::vector<CARD8> bytes;
        Request(int opcode, int units);
        Request &B(size_t off, CARD8 v);
        Request &W(size_t off, CARD16 v);
        Request &L(size_t off, CARD32 v);
    };
    int Run(ClientPtr c, Request r);

    int GrabPointer(ClientPtr c, WindowPtr w, int pointerMode, int keyboardMode,
                    Mask mask = 0x4c, WindowPtr confineTo = nullptr, CARD32 time = 0,
                    int ownerEvents = 0);
    int GrabKeyboard(ClientPtr c, WindowPtr w, int pointerMode, int keyboardMode,
                     CARD32 time = 0);
    int AllowEvents(ClientPtr c, int mode, CARD32 time = 0);
    int GrabButton(ClientPtr c, WindowPtr w, int button, unsigned modifiers, int pointerMode = 1,
                   Mask mask = 0xc);
    int UngrabButton(ClientPtr c, WindowPtr w, int button, unsigned modifiers);
    int GrabKey(ClientPtr c, WindowPtr w, int key, unsigned modifiers);
    int UngrabKey(ClientPtr c, WindowPtr w, int key, unsigned modifiers);
    // A 16 x 16 cursor with this hot spot; the caller holds its one reference.
    CursorRec *MakeCursor(int xhot, int yhot);
    // The status byte of the last reply written to c.
    int LastReplyStatus(ClientPtr c);

    ClientPtr other = nullptr;
};

} // namespace evtest
