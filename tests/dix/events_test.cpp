// The event layer with recorder clients and injected input: selections and delivery, the
// pointer's grabs, freezing and replay, passive grabs, focus and crossing events, the sprite.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "dispatch.h"
#include "cursor.h"
#include "dix_double.h"
#include "events_fixture.h"
#include "os.h"
#include "os_double.h"
#include "resource.h"

using namespace evtest;

namespace {

// Drives the server through injected motion, buttons and keys and through raw protocol requests,
// then checks both what the clients were sent and the shared state left behind: corePointer,
// coreKeyboard, sprite, its trace and frozenInput. Reading a client's output with Events also
// empties it, so tests call it before a step to drop earlier traffic and after it to count exactly
// what that step caused. The order of injected input therefore matters within a test. The two
// variables here connect the hook replacements below with the tests: one counts calls, the other
// chooses an answer.
int selectionHookCalls = 0;
bool cannotGrabHVPointer = false;

// (type, event window, detail) of each event, in order.
using Seen = std::vector<std::tuple<int, XID, int>>;
// Turning the events into a list of tuples lets one comparison check number, order and content
// together, so an extra or misplaced crossing fails as surely as a missing one.
Seen Crossings(const std::vector<Got> &got) {
    Seen s;
    for (const Got &g : got) s.emplace_back(g.Type(), g.Window(), g.Detail());
    return s;
}
// Differs from Crossings in the window accessor, because a focus event carries its window at
// another offset than a crossing event does.
Seen Focus(const std::vector<Got> &got) {
    Seen s;
    for (const Got &g : got) s.emplace_back(g.Type(), g.FocusWindow(), g.Detail());
    return s;
}

} // namespace

// The back end's hooks, as far as these tests watch them.
int hvSelectionEventHook(WindowPtr, EventRec *) {
    // Both arguments are ignored: a test can tell that the hook was reached and how often, but not
    // for which window or event.
    selectionHookCalls++;
    return 0;
}
// Set to true, this makes GrabPointer report AlreadyGrabbed even though no client holds the
// pointer, which GrabStatuses uses for its desktop capture case.
Bool dixCannotGrabHVPointer() {
    return cannotGrabHVPointer;
}

// Adds the hook state to the shared fixture. Both variables are globals of the test program, so
// without the reset a count or a refusal from one test would carry over into the next one run in
// the same process.
class EventTest : public EventFixture {
protected:
    void SetUp() override {
        EventFixture::SetUp();
        selectionHookCalls = 0;
        cannotGrabHVPointer = false;
    }
};

// ---------------------------------------------------------------------------------------------
// Selection and delivery.

TEST_F(EventTest, ExclusiveSelectionsAndBadMasks) {
    // ButtonPress and SubstructureRedirect can be held by one client per window. The client that
    // creates the window takes the first here and the other client takes the second, so each is
    // then refused the bit of its rival.
    WindowPtr w = Win(root, 10, 10, 50, 50, ButtonPressMask);
    EXPECT_EQ(SelectWindowEvents(w, other, ButtonPressMask), BadAccess);
    EXPECT_EQ(SelectWindowEvents(w, other, SubstructureRedirectMask), Success);
    EXPECT_EQ(SelectWindowEvents(w, client, SubstructureRedirectMask | ButtonPressMask), BadAccess)
        << "the owner cannot take a bit another client holds";
    // The exclusivity check has to leave out the caller's own selection, or a client could not
    // change its mask while keeping the button bit. This call also leaves ButtonPress with the
    // client, which the last check of the test relies on.
    EXPECT_EQ(SelectWindowEvents(w, client, ButtonPressMask | ExposureMask), Success)
        << "re-selecting its own exclusive bit";
    // The value is 1 shifted left by 25, one bit above the highest event mask bit of the core
    // protocol. The refused mask is reported back in badValue.
    EXPECT_EQ(SelectWindowEvents(w, other, 0x2000000), BadValue);
    EXPECT_EQ(other->badValue, 0x2000000u);
    // A mask of 0 frees the other client's record and with it the resource.
    EXPECT_EQ(SelectWindowEvents(w, other, 0), Success);
    EXPECT_EQ(ClientEventMask(w, other), 0u);
    // A window without optional data has no windOpt at all, so a null windOpt counts as an empty
    // list of other clients.
    EXPECT_EQ(w->windOpt ? w->windOpt->otherClientList : nullptr, nullptr);
    EXPECT_EQ(SelectWindowEvents(w, other, ButtonPressMask), BadAccess);
}

TEST_F(EventTest, MotionHintsAreSentOnceUntilCleared) {
    // With the hint bit, the client gets one MotionNotify as a signal and then silence until it
    // shows that it has caught up. The sequence is: motion to 21 sends the hint, 22 and 23 are
    // swallowed, and a query or a key then re-arms it.
    WindowPtr w = Win(root, 10, 10, 80, 80, PointerMotionMask | PointerMotionHintMask);
    Motion(20, 20); // the crossing stands for this one
    EXPECT_TRUE(Events(client).empty());
    Motion(21, 21);
    std::vector<Got> got = Events(client);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Type(), MotionNotify);
    EXPECT_EQ(got[0].Detail(), NotifyHint);
    EXPECT_EQ(got[0].Window(), w->drawable.id);
    Motion(22, 22);
    Motion(23, 23);
    EXPECT_TRUE(Events(client).empty()) << "treated as delivered while the hint is out";
    // QueryPointer clears the hint for the client.
    EXPECT_EQ(Run(client, Request(38, 2).L(4, w->drawable.id)), Success);
    // With false, Events returns replies as well as events; without it, replies are left out.
    // Either way the output read is gone, so the next count starts from nothing.
    Events(client, false);
    Motion(24, 24);
    EXPECT_EQ(Events(client).size(), 1u);
    // So does a key press.
    Key(PlainKey, true);
    // The window selects no key events, so the press and release add nothing to the output, and
    // the single event counted below can only be the motion to 25.
    Key(PlainKey, false);
    Motion(25, 25);
    EXPECT_EQ(Events(client).size(), 1u);
}

TEST_F(EventTest, AButtonPressStartsAnAutomaticGrab) {
    // The other client selects motion on b so that the test can tell a diverted event from an
    // undelivered one: during the grab it gets nothing, and after the release the same kind of
    // motion reaches it.
    WindowPtr a = Win(root, 10, 10, 40, 40, ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
    WindowPtr b = Win(root, 100, 10, 40, 40);
    ASSERT_EQ(SelectWindowEvents(b, other, PointerMotionMask), Success);
    Motion(20, 20);
    Button(1, true);
    std::vector<Got> got = Events(client);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Type(), ButtonPress);
    ASSERT_NE(corePointer->currentGrab, nullptr);
    EXPECT_EQ(corePointer->currentGrab->window, a);
    // The automatic grab is marked passive like one set up with GrabButton, and it too ends when
    // the button comes up.
    EXPECT_TRUE(corePointer->grabIsPassive);
    // Motion over b goes to the grabbing client, reported on a.
    Motion(110, 20);
    Motion(111, 21);
    got = Events(client);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().Type(), MotionNotify);
    EXPECT_EQ(got.back().Window(), a->drawable.id);
    // The event position is relative to the grab window even when the pointer is elsewhere: a
    // starts at x 10, so screen x 111 is reported as 101, well outside its width of 40.
    EXPECT_EQ(got.back().S16(24), 111 - 10);
    EXPECT_TRUE(Events(other).empty());
    Button(1, false);
    got = Events(client);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().Type(), ButtonRelease);
    EXPECT_EQ(corePointer->currentGrab, nullptr);
    Motion(112, 22);
    EXPECT_EQ(Events(other).size(), 1u);
    // A press delivered with a grab passed in starts none.
    EventRec ev{};
    // The zeroed event has only its type filled in and goes straight to delivery instead of
    // through Button. Window a selects ButtonPress, so apart from the grab argument this has what
    // started the automatic grab above.
    ev.bytes[0] = ButtonPress;
    DeliverToWindowClients(a, &ev, 1, ButtonPressMask, &corePointer->grabCopy, 0);
    EXPECT_EQ(corePointer->currentGrab, nullptr);
}

TEST_F(EventTest, UnmatchedAndForeignButtonsChangeNothing) {
    // The down count and the button state have to follow real transitions. A release without a
    // press must not take the count below zero, and a button number outside the pointer's range
    // must not touch either.
    WindowPtr a = Win(root, 10, 10, 40, 40, ButtonPressMask | ButtonReleaseMask);
    Motion(20, 20);
    Button(1, false); // pressed outside our windows
    Button(7, true);  // the pointer has three
    Button(0, true);
    EXPECT_TRUE(Events(client).empty());
    EXPECT_EQ(corePointer->buttonClass->downCount, 0);
    EXPECT_EQ(corePointer->buttonClass->state, 0);
    // The filter for MotionNotify is a global table entry that changes while buttons are down. It
    // has to be back at plain PointerMotionMask once the last button is up, or later motion would
    // be matched against stale button bits.
    EXPECT_EQ(EventFilterTable[MotionNotify], PointerMotionMask);
    Button(2, true);
    Button(2, true); // a second press of a button that is down
    // If the second press were counted, the one release below would leave the count at 1 and the
    // pointer would look permanently pressed.
    EXPECT_EQ(corePointer->buttonClass->downCount, 1);
    Button(2, false);
    EXPECT_EQ(corePointer->buttonClass->downCount, 0);
    EXPECT_EQ(EventFilterTable[MotionNotify], PointerMotionMask) << "no ButtonMotion left over";
    // Two events are one press and one release; the repeated press of button 2 is not reported.
    EXPECT_EQ(Events(client).size(), 2u);
    (void)a;
}

TEST_F(EventTest, DoNotPropagateSlotsOverEightWindows) {
    // Eight different masks compete for seven shared slots, since slot number 0 means that the
    // window uses none. Each mask is a single device event bit, so no two windows can share a slot
    // by accident.
    const Mask masks[8] = {0x1, 0x2, 0x4, 0x8, 0x40, 0x100, 0x200, 0x400};
    WindowPtr w[8];
    for (int i = 0; i < 8; i++) {
        w[i] = Win(root, i * 20, 0, 10, 10);
        Bool changed = FALSE;
        ASSERT_EQ(SetWindowDontPropagate(w[i], client, masks[i], &changed), Success);
    }
    // Slots are handed out in order: window 0 with mask 0x1 gets slot 1, and window 6 with mask
    // 0x200 gets slot 7.
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(w[i]->dontPropagate, i + 1) << "window " << i;
        EXPECT_EQ(DontPropagateSlots[i + 1].mask, masks[i]);
        EXPECT_EQ(DontPropagateSlots[i + 1].useCount, 1u);
    }
    // The eighth window finds the slots taken. Its index stays 0 and its mask is kept in its own
    // optional data instead, so the request still succeeds.
    EXPECT_EQ(w[7]->dontPropagate, 0);
    ASSERT_NE(w[7]->windOpt, nullptr);
    EXPECT_EQ(w[7]->windOpt->noPropagateMask, 0x400u);
    // The same mask shares its slot.
    WindowPtr twin = Win(root, 0, 50, 10, 10);
    Bool changed = FALSE;
    ASSERT_EQ(SetWindowDontPropagate(twin, client, 0x4, &changed), Success);
    // Mask 0x4 was the third one set, so it lives in slot 3. Sharing raises the use count to 2
    // rather than taking another slot.
    EXPECT_EQ(twin->dontPropagate, 3);
    EXPECT_EQ(DontPropagateSlots[3].useCount, 2u);
    // A destroyed window gives its slot back once nobody else uses it.
    FreeResourceById(w[1]->drawable.id, RT_NONE);
    // Window 1 was the sole user of slot 2. With the count at 0 the slot is free again, and the
    // next new mask, 0x800, lands there.
    EXPECT_EQ(DontPropagateSlots[2].useCount, 0u);
    WindowPtr fresh = Win(root, 0, 70, 10, 10);
    ASSERT_EQ(SetWindowDontPropagate(fresh, client, 0x800, &changed), Success);
    EXPECT_EQ(fresh->dontPropagate, 2);
    EXPECT_EQ(DontPropagateSlots[2].mask, 0x800u);
    // OldBugs off: only device events may be kept from propagating.
    OldBugs = 0;
    // 0x8000 is the exposure bit. The earlier masks passed because they are device event bits.
    EXPECT_EQ(SetWindowDontPropagate(fresh, client, 0x8000, &changed), BadValue);
}

TEST_F(EventTest, DoNotPropagateStopsTheWalkUpTheTree) {
    // The parent selects both presses and the child blocks one of them, so the key shows that
    // propagation works in this tree and the missing button shows that the mask stopped it.
    WindowPtr parent = Win(root, 10, 10, 100, 100, ButtonPressMask | KeyPressMask);
    WindowPtr child = Win(parent, 10, 10, 50, 50);
    Bool changed = FALSE;
    ASSERT_EQ(SetWindowDontPropagate(child, client, ButtonPressMask, &changed), Success);
    // deliverblEvt holds the events worth looking up for a window, including those an ancestor
    // selects. It has to be recomputed when the do-not-propagate mask changes, so the blocked bit
    // goes and the key bit stays.
    EXPECT_FALSE(child->deliverblEvt & ButtonPressMask);
    EXPECT_TRUE(child->deliverblEvt & KeyPressMask);
    Motion(30, 30);
    Button(1, true);
    Button(1, false);
    Key(PlainKey, true);
    std::vector<Got> got = Events(client);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Type(), KeyPress);
    EXPECT_EQ(got[0].Window(), parent->drawable.id);
    // Bytes 16 to 19 hold the child field. The event is reported on the parent, so the field names
    // the parent's child through which the pointer's position is reached.
    EXPECT_EQ(got[0].U32(16), child->drawable.id) << "the child on the way down";
}

TEST_F(EventTest, StructureEventsReachTheWindowAndItsParent) {
    // One change to the child has to produce two events: one for whoever watches the child itself
    // and one for whoever watches the parent's children.
    WindowPtr parent = Win(root, 10, 10, 100, 100, SubstructureNotifyMask);
    WindowPtr child = Win(parent, 10, 10, 50, 50);
    ASSERT_EQ(SelectWindowEvents(child, other, StructureNotifyMask), Success);
    Events(client);
    // The value mask 0x1 names x alone, so the child moves from 10 to 20 and keeps everything
    // else. The size does not change.
    ASSERT_EQ(Configure(child, 0x1, {20}), Success);
    std::vector<Got> mine = Events(client), theirs = Events(other);
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(theirs[0].Type(), 22);
    // Event type 22 is ConfigureNotify, and its first window field is the window the event is
    // reported on. That is the child for StructureNotify and the parent for SubstructureNotify,
    // although the same child moved.
    EXPECT_EQ(theirs[0].U32(4), child->drawable.id);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].U32(4), parent->drawable.id);
}

TEST_F(EventTest, SendEvent) {
    WindowPtr parent = Win(root, 10, 10, 100, 100);
    WindowPtr child = Win(parent, 10, 10, 50, 50);
    ASSERT_EQ(SelectWindowEvents(parent, other, KeyPressMask), Success);
    // Gives the other client a selection on the child that has nothing to do with the event sent.
    // With an event mask of 0 the event must go to the window's creator and not to this selector.
    ASSERT_EQ(SelectWindowEvents(child, other, 0x800000), Success);
    Events(client);
    // Builds a SendEvent request, whose length of 11 units of four bytes leaves room for a whole
    // 32-byte event from byte 12 on. Byte 12 is thus the type of the embedded event, and the rest
    // of the event stays as Request leaves it.
    auto send = [&](ClientPtr c, XID dest, int propagate, Mask mask, int code) {
        Request r(25, 11);
        r.B(1, static_cast<CARD8>(propagate)).L(4, dest).L(8, mask).B(12, static_cast<CARD8>(code));
        return Run(c, r);
    };
    // Mask 0: the creator of the window only.
    EXPECT_EQ(send(other, child->drawable.id, 0, 0, 33), Success);
    std::vector<Got> got = Events(client);
    ASSERT_EQ(got.size(), 1u);
    // The server marks the copy as sent, while Type still compares equal to the plain code 33, so
    // the mark is kept apart from the type.
    EXPECT_TRUE(got[0].Sent());
    EXPECT_EQ(got[0].Type(), 33);
    EXPECT_TRUE(Events(other).empty());
    // Owned by the server: nobody, but a SelectionNotify still reaches the bridge.
    EXPECT_EQ(send(client, root->drawable.id, 0, 0, SelectionNotify), Success);
    EXPECT_TRUE(Events(client).empty());
    EXPECT_EQ(selectionHookCalls, 1);
    // Propagated up to the first selector.
    EXPECT_EQ(send(client, child->drawable.id, 1, KeyPressMask, KeyPress), Success);
    // The client named no selector: the child has none for KeyPress, so the event climbs to the
    // parent, where the other client selected it.
    got = Events(other);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Type(), KeyPress);
    // Not past a do-not-propagate mask.
    Bool changed = FALSE;
    ASSERT_EQ(SetWindowDontPropagate(child, client, KeyPressMask, &changed), Success);
    EXPECT_EQ(send(client, child->drawable.id, 1, KeyPressMask, KeyPress), Success);
    EXPECT_TRUE(Events(other).empty());
    // Codes that are no events, in both byte orders.
    for (int code : {0, 1, 35, 63, 64}) {
        // 0 and 1 mark errors and replies on the wire, so a client allowed to send them could
        // confuse another one's parsing. The other codes have no event assigned here, and each
        // refused code has to come back in badValue.
        EXPECT_EQ(send(client, child->drawable.id, 0, 0, code), BadValue) << code;
        EXPECT_EQ(client->badValue, static_cast<XID>(code));
    }
    EXPECT_EQ(send(client, 0x1234567, 0, 0, 33), BadWindow);
    // Propagate is a protocol boolean, so 2 is refused and not taken as true.
    EXPECT_EQ(send(client, child->drawable.id, 2, 0, 33), BadValue);
    // A swapped client normally gets its flag and request vector during connection setup. This one
    // is made directly, so both are set by hand, and both are needed for its requests to be read
    // in the other byte order.
    ClientPtr swapped = dixtest::MakeClient(3);
    swapped->byteSwapped = TRUE;
    swapped->requestVector = SwappedRequestVector;
    for (int code : {0, 1}) {
        Request r(25, 11);
        // Rewrites the length field with the high byte first, as a client of the opposite byte
        // order would send it. Opcode and event code are single bytes and need no change.
        r.bytes[2] = 0;
        r.bytes[3] = 11;
        r.bytes[12] = static_cast<CARD8>(code);
        EXPECT_EQ(Run(swapped, r), BadValue) << "swapped code " << code;
    }
    // A swapped client gets the event in its order.
    Request r(25, 11);
    r.bytes[2] = 0;
    r.bytes[3] = 11;
    PutCard32(r.bytes.data(), 4, __builtin_bswap32(child->drawable.id));
    r.bytes[12] = 33;
    // The format of the ClientMessage: 32 says that its data consists of 32-bit items, so the
    // server has to know it to swap the event correctly.
    r.bytes[13] = 32;
    PutCard32(r.bytes.data(), 16, __builtin_bswap32(0x11223344));
    EXPECT_EQ(Run(swapped, r), Success);
    got = Events(client);
    ASSERT_EQ(got.size(), 1u);
    // Byte 16 of the request is byte 4 of the event, as the event starts at 12. The four bytes
    // differ from one another, so a missing or a doubled swap would show up as 0x44332211.
    EXPECT_EQ(got[0].U32(4), 0x11223344u);
}

// ---------------------------------------------------------------------------------------------
// Active grabs, freezing and AllowEvents.

TEST_F(EventTest, GrabStatuses) {
    // A refused grab is not a protocol error: the request succeeds and the reason is in the
    // reply's status. The cases therefore check both. The second window comes from Make and stays
    // unmapped, which makes it unviewable.
    WindowPtr w = Win(root, 10, 10, 50, 50);
    WindowPtr hidden = Make(root, 70, 10, 20, 20);
    struct Case {
        const char *name;
        std::function<void()> before;
        std::function<int()> grab;
        int status;
    };
    // The two numbers after the window are the pointer mode and the keyboard mode, 0 for
    // synchronous and 1 for asynchronous. So GrabKeyboard(other, w, 0, 1) freezes the pointer
    // although it grabs the keyboard, and GrabPointer(other, w, 1, 0) does the reverse. That gives
    // GrabFrozen without the tested device being held.
    const Case cases[] = {
        {"pointer: held by another client", [&] { GrabPointer(other, w, 1, 1); },
         [&] { return GrabPointer(client, w, 1, 1); }, AlreadyGrabbed},
        {"pointer: unviewable window", [] {}, [&] { return GrabPointer(client, hidden, 1, 1); },
         GrabNotViewable},
        {"pointer: unviewable confine-to", [] {},
         [&] { return GrabPointer(client, w, 1, 1, 0, hidden); }, GrabNotViewable},
        {"pointer: time ahead of the server", [] {},
         [&] { return GrabPointer(client, w, 1, 1, 0, nullptr, serverTime.milliseconds + 100000); },
         GrabInvalidTime},
        {"pointer: frozen by another client", [&] { GrabKeyboard(other, w, 0, 1); },
         [&] { return GrabPointer(client, w, 1, 1); }, GrabFrozen},
        {"pointer: the desktop holds the capture", [] { cannotGrabHVPointer = true; },
         [&] { return GrabPointer(client, w, 1, 1); }, AlreadyGrabbed},
        {"pointer: free", [] {}, [&] { return GrabPointer(client, w, 1, 1); }, GrabSuccess},
        {"keyboard: held by another client", [&] { GrabKeyboard(other, w, 1, 1); },
         [&] { return GrabKeyboard(client, w, 1, 1); }, AlreadyGrabbed},
        {"keyboard: unviewable window", [] {}, [&] { return GrabKeyboard(client, hidden, 1, 1); },
         GrabNotViewable},
        {"keyboard: time ahead", [] {},
         [&] { return GrabKeyboard(client, w, 1, 1, serverTime.milliseconds + 100000); },
         GrabInvalidTime},
        {"keyboard: frozen by another client", [&] { GrabPointer(other, w, 1, 0); },
         [&] { return GrabKeyboard(client, w, 1, 1); }, GrabFrozen},
        {"keyboard: free", [] {}, [&] { return GrabKeyboard(client, w, 1, 1); }, GrabSuccess},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        // Drops what the preparation sent, so that the status read below belongs to the grab under
        // test.
        Events(client, false);
        EXPECT_EQ(c.grab(), Success);
        EXPECT_EQ(LastReplyStatus(client), c.status);
        // Either client may hold a grab at this point, depending on the case. Both are released
        // and the frozen flags checked, since a device left frozen would change the result of the
        // next case.
        ReleaseClientGrabs(client);
        ReleaseClientGrabs(other);
        cannotGrabHVPointer = false;
        EXPECT_FALSE(corePointer->frozen || coreKeyboard->frozen);
    }
    // An earlier time than the last grab's start.
    ASSERT_EQ(GrabPointer(client, w, 1, 1), Success);
    // The start of the last grab is remembered after the grab has ended. A request stamped one
    // millisecond before it is therefore out of date even though the pointer is free again.
    CARD32 started = corePointer->lastGrabTime.milliseconds;
    ReleaseClientGrabs(client);
    Events(client, false);
    EXPECT_EQ(GrabPointer(client, w, 1, 1, 0, nullptr, started - 1), Success);
    EXPECT_EQ(LastReplyStatus(client), GrabInvalidTime);
    // Bad values.
    EXPECT_EQ(GrabPointer(client, w, 2, 1), BadValue);
    OldBugs = 0;
    // KeyPress is not an event a pointer grab can ask for. The check is strict with OldBugs
    // cleared, which is why the flag is set just before.
    EXPECT_EQ(GrabPointer(client, w, 1, 1, KeyPressMask), BadValue);
    EXPECT_EQ(GrabKeyboard(client, w, 1, 3), BadValue);
}

TEST_F(EventTest, ASyncGrabQueuesCollapsedMotionUntilAllowed) {
    WindowPtr w = Win(root, 10, 10, 150, 100);
    Motion(20, 20);
    // Pointer mode 0 freezes the pointer at once, before any input, so the state is
    // FROZEN_NO_EVENT: there is no held event that could be replayed. Input from here on goes to
    // the queue instead of to clients.
    ASSERT_EQ(GrabPointer(client, w, 0, 1, PointerMotionMask | ButtonPressMask), Success);
    Events(client, false);
    EXPECT_TRUE(corePointer->frozen);
    EXPECT_EQ(corePointer->freezeState, FROZEN_NO_EVENT);
    Motion(30, 30);
    Motion(40, 35);
    Motion(50, 40);
    EXPECT_TRUE(Events(client).empty());
    ASSERT_NE(frozenInput.head, nullptr);
    // The three motions leave one entry holding the last position. Traced below, the client sees a
    // single MotionNotify at (50, 40) and nothing of 30 or 40.
    EXPECT_EQ(frozenInput.head->next, nullptr) << "consecutive motions collapse into one";
    Button(1, true);
    // A button cannot be merged into the motion before it, so it gets its own entry, and playback
    // keeps the order: the pointer arrives first, then the press happens there.
    ASSERT_NE(frozenInput.head->next, nullptr);
    ASSERT_EQ(AllowEvents(client, 0), Success); // AsyncPointer
    std::vector<Got> got = Events(client);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Type(), MotionNotify);
    EXPECT_EQ(got[0].S16(20), 50);
    EXPECT_EQ(got[0].S16(22), 40);
    EXPECT_EQ(got[1].Type(), ButtonPress);
    EXPECT_FALSE(corePointer->frozen);
    // Thawing has to play the queue back completely; an entry left behind would be delivered
    // later, out of order with new input.
    EXPECT_EQ(frozenInput.head, nullptr);
}

TEST_F(EventTest, AllowEventsByModeAndGrabState) {
    WindowPtr w = Win(root, 10, 10, 150, 100);
    Motion(20, 20);
    struct Case {
        const char *name;
        int pointerMode, keyboardMode; // of a GrabPointer by the client
        bool grabKeyboardSync;         // the client also grabs the keyboard synchronously
        int mode;
        int timeOffset; // relative to the grab's start
        int pointerState;
        bool pointerFrozen, keyboardFrozen;
    };
    // Modes 0 to 2 concern the pointer, 3 the keyboard, 6 and 7 both. A mode acts only on a device
    // in a matching frozen state and is otherwise accepted without effect. AsyncBoth with only the
    // pointer frozen, for example, leaves it frozen. After SyncPointer the device runs again but
    // is armed, hence FREEZE_NEXT_EVENT together with frozen false.
    const Case cases[] = {
        {"AsyncPointer thaws", 0, 1, false, 0, 0, THAWED, false, false},
        {"SyncPointer", 0, 1, false, 1, 0, FREEZE_NEXT_EVENT, false, false},
        {"ReplayPointer without an event", 0, 1, false, 2, 0, FROZEN_NO_EVENT, true, false},
        {"AsyncKeyboard leaves the pointer", 0, 1, false, 3, 0, FROZEN_NO_EVENT, true, false},
        {"AsyncBoth with the keyboard free", 0, 1, false, 6, 0, FROZEN_NO_EVENT, true, false},
        {"before the grab: ignored", 0, 1, false, 0, -1, FROZEN_NO_EVENT, true, false},
        {"thawed pointer: ignored", 1, 1, false, 1, 0, THAWED, false, false},
        {"AsyncKeyboard thaws a keyboard the grab froze", 0, 0, false, 3, 0, FROZEN_NO_EVENT,
         true, false},
        {"AsyncBoth thaws both", 0, 0, false, 6, 0, THAWED, false, false},
        {"AsyncBoth with both grabbed and frozen", 0, 0, true, 6, 0, THAWED, false, false},
        {"SyncBoth", 0, 0, true, 7, 0, FREEZE_BOTH_NEXT_EVENT, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(GrabPointer(client, w, c.pointerMode, c.keyboardMode), Success);
        if (c.grabKeyboardSync) {
            ASSERT_EQ(GrabKeyboard(client, w, 0, 0), Success);
        }
        // The request is timed against the grab it acts on. Where the keyboard is grabbed as well,
        // that grab started later, so its start is the one to use. An offset of 0 is still
        // accepted, while -1 lies before the grab and is ignored.
        TimeStampRec start = corePointer->lastGrabTime;
        if (c.grabKeyboardSync) start = coreKeyboard->lastGrabTime;
        RefreshCurrentTime();
        EXPECT_EQ(AllowEvents(client, c.mode, start.milliseconds + c.timeOffset), Success);
        EXPECT_EQ(corePointer->freezeState, c.pointerState);
        EXPECT_EQ(static_cast<bool>(corePointer->frozen), c.pointerFrozen);
        EXPECT_EQ(static_cast<bool>(coreKeyboard->frozen), c.keyboardFrozen);
        // Every case sets up its own grab, so this one must end here, or its frozen state would
        // leak into the next.
        ReleaseClientGrabs(client);
        Events(client, false);
    }
    // The modes run from 0 to 7, so 8 is the first invalid one.
    EXPECT_EQ(AllowEvents(client, 8), BadValue);
}

TEST_F(EventTest, SyncPointerFreezesAgainAfterTheNextPress) {
    WindowPtr w = Win(root, 10, 10, 150, 100);
    Motion(20, 20);
    // The grab selects motion as well as buttons, so the motion below is an event the client
    // receives, and it still does not use up the armed freeze.
    ASSERT_EQ(GrabPointer(client, w, 0, 1, PointerMotionMask | ButtonPressMask | ButtonReleaseMask),
              Success);
    ASSERT_EQ(AllowEvents(client, 1), Success); // SyncPointer
    Motion(30, 30);
    EXPECT_FALSE(corePointer->frozen) << "motion does not freeze";
    Button(1, true);
    EXPECT_TRUE(corePointer->frozen);
    EXPECT_EQ(corePointer->freezeState, FROZEN_WITH_EVENT);
    // The press that caused the freeze is kept in frozenEvents. That is the difference from
    // FROZEN_NO_EVENT, where ReplayPointer has nothing to hand on.
    ASSERT_EQ(corePointer->frozenEventCount, 1);
    EXPECT_EQ(corePointer->frozenEvents[0].bytes[0], ButtonPress);
}

TEST_F(EventTest, ReplayPointerReachesTheGrabBelow) {
    // Two clients grab the same button on nested windows, the outer one synchronously and the
    // inner one asynchronously. The search runs from the root downwards, so the inner grab gets
    // its turn only if the outer client gives the press back.
    WindowPtr outer = Win(root, 10, 10, 150, 120);
    WindowPtr inner = Win(outer, 10, 10, 60, 60, 0, other);
    ASSERT_EQ(GrabButton(client, outer, 1, 0x8000, 0), Success);
    ASSERT_EQ(GrabButton(other, inner, 1, 0x8000, 1), Success);
    Motion(40, 40);
    Button(1, true);
    std::vector<Got> got = Events(client);
    ASSERT_EQ(got.size(), 1u) << "the outermost grab wins";
    EXPECT_EQ(got[0].Window(), outer->drawable.id);
    ASSERT_NE(corePointer->currentGrab, nullptr);
    EXPECT_EQ(corePointer->freezeState, FROZEN_WITH_EVENT);
    // Replaying ends the outer grab and continues the search below its window. Starting again from
    // the root would activate the same grab and freeze the pointer once more.
    ASSERT_EQ(AllowEvents(client, 2), Success); // ReplayPointer
    got = Events(other);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Type(), ButtonPress);
    EXPECT_EQ(got[0].Window(), inner->drawable.id);
    ASSERT_NE(corePointer->currentGrab, nullptr);
    EXPECT_EQ(corePointer->currentGrab->window, inner);
    // The inner grab has pointer mode 1, so once it takes over nothing holds the pointer back.
    EXPECT_FALSE(corePointer->frozen);
    Button(1, false);
    EXPECT_EQ(corePointer->currentGrab, nullptr);
}

TEST_F(EventTest, TheFrozenQueueIsBounded) {
    WindowPtr w = Win(root, 10, 10, 150, 100);
    Motion(20, 20);
    ASSERT_EQ(GrabPointer(client, w, 0, 1), Success);
    // The low bit of i picks button 1 or 2 and the next bit picks press or release: press 1, press
    // 2, release 1, release 2, and so on. Consecutive entries differ and none is a motion, so
    // nothing collapses and the limit is passed by 20.
    for (int i = 0; i < MaxQueuedInput + 20; i++) Button(1 + (i & 1), (i & 2) == 0);
    EXPECT_EQ(frozenInput.queued, MaxQueuedInput);
    EXPECT_NE(dixtest::Log().find("Frozen input queue full"), std::string::npos);
    // Releasing the grab thaws the pointer. Both the list and its counter have to come back to
    // empty, or the queue would later count as full with nothing in it.
    ReleaseClientGrabs(client);
    EXPECT_EQ(frozenInput.head, nullptr);
    EXPECT_EQ(frozenInput.queued, 0);
}

TEST_F(EventTest, ClosingAClientEndsItsGrabsAndWindowsEndTheirs) {
    WindowPtr w = Win(root, 10, 10, 50, 50);
    WindowPtr confine = Win(root, 80, 10, 50, 50);
    // The confine-to window is not the grab window, so the unmapping below removes a window the
    // pointer grab merely refers to. The keyboard grab on w does not depend on it and has to
    // survive.
    ASSERT_EQ(GrabPointer(client, w, 1, 1, 0, confine), Success);
    ASSERT_EQ(GrabKeyboard(client, w, 1, 1), Success);
    UnmapWindow(confine, FALSE);
    EXPECT_EQ(corePointer->currentGrab, nullptr) << "the confine-to window went";
    EXPECT_NE(coreKeyboard->currentGrab, nullptr);
    ReleaseClientGrabs(client);
    EXPECT_EQ(coreKeyboard->currentGrab, nullptr);
}

// The end of a generation frees the whole tree from the root, children before parents: the
// grabs and the focus that end on the way never look at a window under the pointer once freed.
TEST_F(EventTest, FreeingTheTreeUnderThePointerEndsGrabsSafely) {
    WindowPtr top = Win(root, 10, 10, 100, 100, FocusChangeMask);
    // The inner window covers the outer one completely, so the pointer is over the window that is
    // freed first, while both grabs are on its parent.
    WindowPtr inner = Win(top, 0, 0, 100, 100, EnterWindowMask | LeaveWindowMask);
    Motion(50, 50);
    // This is the condition the test depends on: the sprite must refer to a window that is about
    // to be freed.
    ASSERT_EQ(sprite.window, inner);
    ASSERT_EQ(GrabPointer(client, top, 1, 1), Success);
    ASSERT_EQ(GrabKeyboard(client, top, 1, 1), Success);
    wmgrSetInputFocus(inner, 0);
    FreeResourcesOfAllClients();
    EXPECT_EQ(coreKeyboard->currentGrab, nullptr);
    EXPECT_EQ(corePointer->currentGrab, nullptr);
    // Neither the current window nor the trace may keep a pointer into the freed tree, so the
    // window is null and the trace length is 0.
    EXPECT_EQ(sprite.window, nullptr);
    EXPECT_EQ(spriteTraceGood, 0);
}

// ---------------------------------------------------------------------------------------------
// Passive grabs.

// Whether a press of `detail` with `state` would activate a grab on the window.
static bool Grabbed(WindowPtr w, InputDeviceRec *device, int type, int detail, unsigned state) {
    // Everything not set here stays zero, so the pattern stands for one exact detail and one exact
    // modifier state without exceptions. It overlaps a grab just when that grab covers this very
    // combination.
    GrabRec pattern{};
    pattern.window = w;
    pattern.device = device;
    pattern.type = static_cast<CARD8>(type);
    pattern.detail.exact = static_cast<CARD16>(detail);
    pattern.modifiersDetail.exact = static_cast<CARD16>(state);
    for (GrabRec *g = w->windOpt ? w->windOpt->passiveGrabList : nullptr; g; g = g->next) {
        // The modifier device is taken from each grab in turn, so a difference in that field
        // cannot hide a match; what decides is window, device, type, detail and modifiers.
        pattern.modifierDevice = g->modifierDevice;
        if (GrabsOverlap(&pattern, g)) return true;
    }
    return false;
}

TEST_F(EventTest, UngrabbingSplitsAndNarrowsGrabs) {
    WindowPtr w = Win(root, 10, 10, 50, 50);
    // In these requests 0 stands for any button or key and 0x8000 for any modifier state. Shift
    // and Control are single bits of the modifier state.
    const unsigned Shift = 1, Control = 4, Any = 0x8000;
    // Button 1 with any modifier, then not with Shift.
    ASSERT_EQ(GrabButton(client, w, 1, Any), Success);
    // The grab cannot simply be removed, as it still has to cover the other modifier states. It is
    // narrowed by an exception, so Shift stops matching while Control still does.
    ASSERT_EQ(UngrabButton(client, w, 1, Shift), Success);
    EXPECT_FALSE(Grabbed(w, corePointer, ButtonPress, 1, Shift));
    EXPECT_TRUE(Grabbed(w, corePointer, ButtonPress, 1, Control));
    // Any button with any modifier covers whatever is left, so the list is empty again before the
    // next part starts.
    ASSERT_EQ(UngrabButton(client, w, 0, Any), Success);
    EXPECT_EQ(w->windOpt ? w->windOpt->passiveGrabList : nullptr, nullptr);
    // Any key with Control, then not key 38.
    ASSERT_EQ(GrabKey(client, w, 0, Control), Success);
    ASSERT_EQ(UngrabKey(client, w, PlainKey, Control), Success);
    EXPECT_FALSE(Grabbed(w, coreKeyboard, KeyPress, PlainKey, Control));
    EXPECT_TRUE(Grabbed(w, coreKeyboard, KeyPress, PlainKey + 1, Control));
    ASSERT_EQ(UngrabKey(client, w, 0, Any), Success);
    // Button 2 with Control is covered by AnyButton with Control.
    ASSERT_EQ(GrabButton(client, w, 2, Control), Success);
    ASSERT_EQ(UngrabButton(client, w, 0, Control), Success);
    EXPECT_FALSE(Grabbed(w, corePointer, ButtonPress, 2, Control));
    // Any button with any modifier, then not button 1 with Shift: the grab splits in two.
    ASSERT_EQ(GrabButton(client, w, 0, Any), Success);
    // A single grab covers a set of buttons combined with a set of modifiers. Everything except
    // one pair, button 1 with Shift, cannot be written that way: button 1 with Control and button
    // 2 with Shift must both remain. So two grabs are needed.
    ASSERT_EQ(UngrabButton(client, w, 1, Shift), Success);
    EXPECT_FALSE(Grabbed(w, corePointer, ButtonPress, 1, Shift));
    EXPECT_TRUE(Grabbed(w, corePointer, ButtonPress, 1, Control));
    EXPECT_TRUE(Grabbed(w, corePointer, ButtonPress, 2, Shift));
    int grabs = 0;
    for (GrabRec *g = w->windOpt->passiveGrabList; g; g = g->next) grabs++;
    EXPECT_EQ(grabs, 2);
    // Out of memory while splitting: nothing changes, and nothing is freed twice.
    ASSERT_EQ(GrabButton(client, w, 3, Any), Success);
    // Lets n allocations succeed before one fails, with n growing, so that the failure hits each
    // allocation of the split in turn. The two grabs from the split above also cover button 3 with
    // Control, so the request has more to change than the newest grab.
    for (long n = 0; n < 6; n++) {
        dixtest::FailAllocationsAfter(n);
        int result = UngrabButton(client, w, 3, Control);
        // Allocation is restored before the checks run, so that they are not hit by the failure
        // themselves.
        dixtest::FailAllocationsAfter(-1);
        if (result == Success) break;
        EXPECT_EQ(result, BadAlloc);
        EXPECT_TRUE(Grabbed(w, corePointer, ButtonPress, 3, Control)) << n;
    }
    // Also proves that one of the attempts got through, since after a failed one the grab still
    // covers this combination.
    EXPECT_FALSE(Grabbed(w, corePointer, ButtonPress, 3, Control));
}

TEST_F(EventTest, OverlappingPassiveGrabsAndBadRequests) {
    WindowPtr w = Win(root, 10, 10, 50, 50);
    ASSERT_EQ(GrabButton(client, w, 1, 0x8000), Success);
    // The first grab accepts any modifier state, so it already includes Shift. A second client
    // asking for Shift alone would compete for the same press.
    EXPECT_EQ(GrabButton(other, w, 1, 1), BadAccess);
    EXPECT_EQ(GrabButton(client, w, 1, 1), Success) << "the same client may overlap itself";
    // 0x100 lies above the eight modifier bits and is not the value for any modifier.
    EXPECT_EQ(GrabButton(client, w, 1, 0x100), BadValue);
    EXPECT_EQ(GrabButton(client, w, 1, 0, 1, KeyPressMask), BadValue);
    EXPECT_EQ(GrabKey(client, w, 3, 0), BadValue) << "below the key-code range";
    EXPECT_EQ(client->badValue, 3u);
}

TEST_F(EventTest, AButtonGrabWithShiftFiresWhileAnotherButtonIsDown) {
    WindowPtr w = Win(root, 10, 10, 50, 50);
    // While button 2 is held, the event state contains its bit as well as Shift, 0x201 in all. A
    // grab asks for modifier keys only, so the button bits have to be left out of the comparison,
    // or this one would not match the value 1.
    ASSERT_EQ(GrabButton(client, w, 1, 1 /* Shift */), Success);
    Motion(20, 20);
    Button(2, true);
    Key(ShiftKey, true);
    Button(1, true);
    std::vector<Got> got = Events(client);
    // The one event is the press of button 1 through the grab. The window selects nothing itself,
    // so neither button 2 nor the Shift key is reported.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Type(), ButtonPress);
    EXPECT_EQ(got[0].Detail(), 1);
    EXPECT_NE(corePointer->currentGrab, nullptr);
}

TEST_F(EventTest, KeyGrabsFollowTheFocusTrace) {
    WindowPtr a = Win(root, 10, 10, 50, 50);
    WindowPtr b = Win(root, 100, 10, 50, 50);
    // The key is grabbed on b. With the focus on a, the windows searched are the root and a, so b
    // is not looked at even while the pointer is over it.
    ASSERT_EQ(GrabKey(other, b, PlainKey, 0), Success);
    ASSERT_EQ(Run(client, Request(42, 3).B(1, 0).L(4, a->drawable.id)), Success);
    Motion(120, 20); // the pointer over b, outside the focus
    Key(PlainKey, true);
    Key(PlainKey, false);
    EXPECT_TRUE(Events(other).empty()) << "only the focus trace is searched";
    ASSERT_EQ(Run(client, Request(42, 3).B(1, 0).L(4, b->drawable.id)), Success);
    // Drops anything the focus change caused, so that the key press below is counted alone.
    Events(other);
    Key(PlainKey, true);
    std::vector<Got> got = Events(other);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Type(), KeyPress);
    EXPECT_NE(coreKeyboard->currentGrab, nullptr);
    Key(PlainKey, false);
    EXPECT_EQ(coreKeyboard->currentGrab, nullptr) << "the release of the key ends it";
}

// ---------------------------------------------------------------------------------------------
// Focus and crossing events.

TEST_F(EventTest, FocusEventsByFromToAndPointer) {
    // On the screen a spans 10 to 130, b 20 to 120 and c 30 to 80 in both directions, with d off
    // to the right. So the pointer at (40, 40) is in c, at (100, 100) or (25, 25) in b but not c,
    // and at (195, 140) in none of them.
    WindowPtr a = Win(root, 10, 10, 120, 120, FocusChangeMask);
    WindowPtr b = Win(a, 10, 10, 100, 100, FocusChangeMask);
    WindowPtr c = Win(b, 10, 10, 50, 50, FocusChangeMask);
    WindowPtr d = Win(root, 150, 10, 40, 40, FocusChangeMask);
    ASSERT_EQ(SelectWindowEvents(root, client, FocusChangeMask), Success);
    const XID R = root->drawable.id, A = a->drawable.id, B = b->drawable.id,
              C = c->drawable.id, D = d->drawable.id;
    // PointerRoot and None are no real windows, but the focus code represents them by special
    // window pointers, so they fit into the same table.
    WindowPtr PR = PointerRootWin(), NO = NoneWin();
    struct Case {
        const char *name;
        WindowPtr from, to;
        int px, py; // pointer position
        Seen want;
    };
    // FocusOut events climb from the old focus and FocusIn events descend to the new one. Leaving
    // a for PointerRoot with the pointer in c, for example, tells c and b that they lose the
    // pointer's focus, then a, then the root. After that PointerRoot is announced and the pointer
    // events run back down to c.
    const Case cases[] = {
        {"to a child", a, b, 195, 140,
         {{FocusOut, A, NotifyInferior}, {FocusIn, B, NotifyAncestor}}},
        {"to a grandchild", a, c, 195, 140,
         {{FocusOut, A, NotifyInferior}, {FocusIn, B, NotifyVirtual}, {FocusIn, C, NotifyAncestor}}},
        {"to a grandparent", c, a, 195, 140,
         {{FocusOut, C, NotifyAncestor}, {FocusOut, B, NotifyVirtual}, {FocusIn, A, NotifyInferior}}},
        {"across", c, d, 195, 140,
         {{FocusOut, C, NotifyNonlinear},
          {FocusOut, B, NotifyNonlinearVirtual},
          {FocusOut, A, NotifyNonlinearVirtual},
          {FocusIn, D, NotifyNonlinear}}},
        {"to a grandparent with the pointer below the old focus", b, a, 40, 40,
         {{FocusOut, B, NotifyAncestor}, {FocusIn, A, NotifyInferior}}},
        {"to the parent with the pointer in a sibling branch", c, b, 100, 100,
         {{FocusOut, C, NotifyAncestor}, {FocusIn, B, NotifyInferior}}},
        {"to PointerRoot with the pointer inside", a, PR, 40, 40,
         {{FocusOut, C, NotifyPointer},
          {FocusOut, B, NotifyPointer},
          {FocusOut, A, NotifyNonlinear},
          {FocusOut, R, NotifyNonlinearVirtual},
          {FocusIn, R, NotifyPointerRoot},
          {FocusIn, R, NotifyPointer},
          {FocusIn, A, NotifyPointer},
          {FocusIn, B, NotifyPointer},
          {FocusIn, C, NotifyPointer}}},
        {"PointerRoot to None", PR, NO, 25, 25,
         {{FocusOut, B, NotifyPointer},
          {FocusOut, A, NotifyPointer},
          {FocusOut, R, NotifyPointer},
          {FocusOut, R, NotifyPointerRoot},
          {FocusIn, R, NotifyDetailNone}}},
        {"None to a window with the pointer inside it", NO, b, 40, 40,
         {{FocusOut, R, NotifyDetailNone},
          {FocusIn, R, NotifyNonlinearVirtual},
          {FocusIn, A, NotifyNonlinearVirtual},
          {FocusIn, B, NotifyNonlinear},
          {FocusIn, C, NotifyPointer}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Motion(k.px, k.py);
        Events(client);
        // Old and new focus are passed in directly, so no case depends on the focus that an
        // earlier one left behind.
        DoFocusEvents(coreKeyboard, k.from, k.to, NotifyNormal);
        std::vector<Got> got = Events(client);
        EXPECT_EQ(Focus(got), k.want);
        for (const Got &g : got) EXPECT_EQ(g.ev.bytes[8], NotifyNormal);
    }
}

TEST_F(EventTest, SetInputFocusChecksAndStores) {
    WindowPtr a = Win(root, 10, 10, 50, 50, FocusChangeMask);
    WindowPtr hidden = Make(root, 70, 10, 20, 20);
    auto focus = [&](XID id, int revert, CARD32 time = 0) {
        return Run(client, Request(42, 3).B(1, static_cast<CARD8>(revert)).L(4, id).L(8, time));
    };
    // The allowed revert values from a client are 0 for None, 1 for PointerRoot and 2 for Parent.
    EXPECT_EQ(focus(a->drawable.id, 3), BadValue) << "no FollowKeyboard from a client";
    EXPECT_EQ(focus(hidden->drawable.id, 0), BadMatch);
    EXPECT_EQ(focus(0x7777777, 0), BadWindow);
    ASSERT_EQ(focus(a->drawable.id, 2), Success);
    EXPECT_EQ(coreKeyboard->focusClass->window, a);
    // The focus trace holds the windows from the root to the focus, here the root and a. Key
    // delivery and key grabs use it as their search path.
    EXPECT_EQ(coreKeyboard->focusClass->traceDepth, 2);
    Events(client);
    // The focus window is unchanged, so no focus events are due, but the new revert value must
    // still be stored. The unmapping at the end depends on it being 1.
    ASSERT_EQ(focus(a->drawable.id, 1), Success);
    EXPECT_TRUE(Events(client).empty()) << "the same focus again sends nothing";
    EXPECT_EQ(coreKeyboard->focusClass->revertTo, 1);
    // A request with a bad time is dropped silently: it returns Success and the focus stays, so a
    // client has to ask for the focus to find out.
    EXPECT_EQ(focus(0, 0, serverTime.milliseconds + 100000), Success);
    EXPECT_EQ(coreKeyboard->focusClass->window, a) << "a time ahead is ignored";
    Events(client, false);
    ASSERT_EQ(Run(client, Request(43, 1)), Success);
    std::vector<Got> reply = Events(client, false);
    ASSERT_EQ(reply.size(), 1u);
    // The GetInputFocus reply carries the revert value in byte 1 and the focus window from byte 8.
    EXPECT_EQ(reply[0].ev.bytes[1], 1);
    EXPECT_EQ(reply[0].U32(8), a->drawable.id);
    // The focus window unmapped with RevertToPointerRoot.
    UnmapWindow(a, FALSE);
    EXPECT_EQ(coreKeyboard->focusClass->window, PointerRootWin());
}

TEST_F(EventTest, CrossingEventsByRelation) {
    const Mask m = EnterWindowMask | LeaveWindowMask;
    WindowPtr a = Win(root, 10, 10, 100, 100, m);
    WindowPtr b = Win(a, 10, 10, 50, 50, m);
    WindowPtr d = Win(root, 150, 10, 40, 40, m);
    ASSERT_EQ(SelectWindowEvents(root, client, m), Success);
    const XID R = root->drawable.id, A = a->drawable.id, B = b->drawable.id, D = d->drawable.id;
    // Starts the pointer in a spot covered by the root alone. From here each case begins where the
    // one before it ended, so the rows cannot be reordered or removed singly.
    Motion(5, 140);
    Events(client);
    struct Case {
        const char *name;
        int x, y;
        Seen want;
    };
    // The detail depends on how the two windows are related. From the root to b, an inferior, a in
    // between gets a virtual event; from b to d, neither contains the other, so both ends are
    // nonlinear. The root gets nothing then, being their common ancestor.
    const Case cases[] = {
        {"root to a child", 15, 15, {{LeaveNotify, R, NotifyInferior}, {EnterNotify, A, NotifyAncestor}}},
        {"into a child", 30, 30, {{LeaveNotify, A, NotifyInferior}, {EnterNotify, B, NotifyAncestor}}},
        {"out to the root", 5, 140,
         {{LeaveNotify, B, NotifyAncestor}, {LeaveNotify, A, NotifyVirtual}, {EnterNotify, R, NotifyInferior}}},
        {"root to a grandchild", 30, 30,
         {{LeaveNotify, R, NotifyInferior}, {EnterNotify, A, NotifyVirtual}, {EnterNotify, B, NotifyAncestor}}},
        {"across", 160, 20,
         {{LeaveNotify, B, NotifyNonlinear},
          {LeaveNotify, A, NotifyNonlinearVirtual},
          {EnterNotify, D, NotifyNonlinear}}},
        {"back across", 30, 30,
         {{LeaveNotify, D, NotifyNonlinear},
          {EnterNotify, A, NotifyNonlinearVirtual},
          {EnterNotify, B, NotifyNonlinear}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Motion(c.x, c.y);
        std::vector<Got> got = Events(client);
        EXPECT_EQ(Crossings(got), c.want);
        for (const Got &g : got) {
            EXPECT_EQ(g.ev.bytes[30], NotifyNormal);
            // Bit 1 of the last byte says same screen and bit 0 that the window has the focus,
            // which with PointerRoot is true for every window here.
            EXPECT_EQ(g.ev.bytes[31], 0x3) << "same screen, and the focus is PointerRoot";
        }
        // Picks out the one case that enters through a window on the way, root to a grandchild.
        // The leaving case with a virtual event has LeaveNotify there, and the nonlinear ones have
        // another detail.
        if (c.want.size() == 3 && std::get<2>(c.want[1]) == NotifyVirtual &&
            std::get<0>(c.want[1]) == EnterNotify) {
            EXPECT_EQ(got[1].U32(16), B) << "a virtual crossing names the child on the way";
        }
    }
}

TEST_F(EventTest, KeymapStateComesWithEnterAlone) {
    // The window selects the keymap without selecting EnterNotify, so the keymap must arrive
    // although the crossing itself is not reported.
    WindowPtr a = Win(root, 10, 10, 50, 50, KeymapStateMask);
    Key(PlainKey, true);
    Motion(20, 20);
    std::vector<Got> got = Events(client);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Type(), KeymapNotify);
    // The type byte takes the place of keys 0 to 7, so a key's bit is found by its plain number:
    // key 38 is bit 6 of byte 4.
    EXPECT_TRUE(got[0].ev.bytes[PlainKey / 8] & (1 << (PlainKey % 8)));
    (void)a;
}

TEST_F(EventTest, APointerGrabWithoutOwnerEventsKeepsCrossingsToItsWindow) {
    const Mask m = EnterWindowMask | LeaveWindowMask;
    WindowPtr a = Win(root, 10, 10, 50, 50, m);
    WindowPtr b = Win(root, 100, 10, 50, 50);
    ASSERT_EQ(SelectWindowEvents(b, other, m), Success);
    Motion(20, 20);
    Events(client);
    // Owner events are off, so crossings are reported for the grab window alone. Moving to b is a
    // leave for a, and the enter on b goes to nobody, even though the other client selected it.
    ASSERT_EQ(GrabPointer(client, a, 1, 1, m), Success);
    Events(client);
    Motion(120, 20);
    EXPECT_TRUE(Events(other).empty());
    std::vector<Got> got = Events(client);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Type(), LeaveNotify);
    EXPECT_EQ(got[0].Window(), a->drawable.id);
    (void)b;
}

// ---------------------------------------------------------------------------------------------
// The sprite.

TEST_F(EventTest, WarpPointerSourceConditions) {
    WindowPtr parent = Win(root, 20, 20, 150, 100);
    WindowPtr src = Win(parent, 30, 20, 60, 40); // at (50, 40) on the screen
    WindowPtr dst = Win(root, 5, 100, 20, 20);
    // The recorded screen calls are cleared first, so the calls found afterwards belong to this
    // one warp. A source or destination of 0 means none.
    auto warp = [&](XID s, XID d, int sx, int sy, int sw, int sh, int dx, int dy) {
        fake.Clear();
        return Run(client, Request(41, 6)
                               .L(4, s)
                               .L(8, d)
                               .W(12, static_cast<CARD16>(sx))
                               .W(14, static_cast<CARD16>(sy))
                               .W(16, static_cast<CARD16>(sw))
                               .W(18, static_cast<CARD16>(sh))
                               .W(20, static_cast<CARD16>(dx))
                               .W(22, static_cast<CARD16>(dy)));
    };
    struct Case {
        const char *name;
        int px, py;             // the pointer before
        int sx, sy, sw, sh;     // source rectangle in the source window
        bool moves;
    };
    // The source window spans x 50 to 110 and y 40 to 80. A 10 by 10 rectangle at its origin ends
    // at x 60, so 70 is outside. Width 0 means up to the window's right edge, so 100 is inside.
    // With offset 10 the rectangle starts at (60, 50) and contains (62, 52).
    const Case cases[] = {
        {"inside the rectangle", 55, 45, 0, 0, 10, 10, true},
        {"right of it", 70, 45, 0, 0, 10, 10, false},
        {"above it", 55, 35, 0, 0, 10, 10, false},
        {"width 0 reaches the edge", 100, 45, 0, 0, 0, 10, true},
        {"offset rectangle", 62, 52, 10, 10, 5, 5, true},
        {"outside the window", 150, 45, 0, 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Motion(c.px, c.py);
        ASSERT_EQ(warp(src->drawable.id, 0, c.sx, c.sy, c.sw, c.sh, 3, 4), Success);
        std::vector<screentest::Call> calls = fake.Calls("SetCursorPosition");
        ASSERT_EQ(calls.size(), c.moves ? 1u : 0u);
        if (c.moves) {
            // Without a destination window the offsets are relative to the pointer: from (55, 45)
            // it goes to (58, 49).
            EXPECT_EQ(calls[0].args, (std::vector<long>{c.px + 3, c.py + 4, 1}));
        }
    }
    ASSERT_EQ(warp(0, dst->drawable.id, 0, 0, 0, 0, 3, 4), Success);
    std::vector<screentest::Call> calls = fake.Calls("SetCursorPosition");
    ASSERT_EQ(calls.size(), 1u);
    // With a destination window they count from its origin instead, wherever the pointer was.
    EXPECT_EQ(calls[0].args, (std::vector<long>{5 + 3, 100 + 4, 1}));
    ASSERT_EQ(warp(0, 0, 0, 0, 0, 0, -1000, 1000), Success);
    calls = fake.Calls("SetCursorPosition");
    ASSERT_EQ(calls.size(), 1u);
    // Both coordinates are clamped separately: x ends at the left edge and y at 149, the last row.
    EXPECT_EQ(calls[0].args, (std::vector<long>{0, 149, 1})) << "bounded to the screen";
    EXPECT_EQ(warp(0x999999, 0, 0, 0, 0, 0, 0, 0), BadWindow);
}

TEST_F(EventTest, QueryPointerChildAndWindowCoordinates) {
    WindowPtr a = Win(root, 10, 10, 150, 120);
    WindowPtr b = Win(a, 20, 20, 100, 80);
    WindowPtr c = Win(b, 10, 10, 40, 40); // at (40, 40) on the screen
    Motion(45, 47);
    struct Case {
        WindowPtr window;
        XID child;
        int x, y;
    };
    // The child is the direct child of the queried window that contains the pointer, not the
    // deepest window. Coordinates are relative to the queried window: b starts at (30, 30), so
    // (45, 47) becomes (15, 17). The innermost window has no child to name.
    const Case cases[] = {
        {root, a->drawable.id, 45, 47},
        {a, b->drawable.id, 35, 37},
        {b, c->drawable.id, 15, 17},
        {c, 0, 5, 7},
    };
    for (const Case &k : cases) {
        Events(client, false);
        ASSERT_EQ(Run(client, Request(38, 2).L(4, k.window->drawable.id)), Success);
        std::vector<Got> reply = Events(client, false);
        ASSERT_EQ(reply.size(), 1u);
        const Got &r = reply[0];
        EXPECT_EQ(r.ev.bytes[1], 1) << "same screen";
        EXPECT_EQ(r.U32(8), root->drawable.id);
        EXPECT_EQ(r.U32(12), k.child);
        EXPECT_EQ(r.S16(16), 45);
        EXPECT_EQ(r.S16(18), 47);
        EXPECT_EQ(r.S16(20), k.x);
        EXPECT_EQ(r.S16(22), k.y);
    }
    Button(1, true);
    Events(client, false);
    ASSERT_EQ(Run(client, Request(38, 2).L(4, c->drawable.id)), Success);
    // Button 1 is reported as bit 8 of the state, above the eight modifier bits.
    EXPECT_EQ(GetCard16(Events(client, false)[0].ev.bytes, 24), 0x100);
}

TEST_F(EventTest, TheTraceGrowsPastThirtyTwoWindows) {
    WindowPtr w = root;
    std::vector<WindowPtr> chain;
    for (int i = 0; i < 45; i++) {
        // Each window is inset by one pixel on every side. The last one starts at (54, 54) and is
        // 62 by 32, so (60, 60) is inside the whole chain and the trace has to hold every window
        // in it.
        w = Win(w, i == 0 ? 10 : 1, i == 0 ? 10 : 1, 150 - 2 * i, 120 - 2 * i);
        chain.push_back(w);
    }
    ASSERT_EQ(SelectWindowEvents(chain.back(), other, ButtonPressMask), Success);
    Motion(60, 60);
    // 45 windows and the root. Growing from 32 by ten gives 42, still too small, and then 52,
    // which leaves the remainder 2 checked below.
    EXPECT_EQ(spriteTraceGood, 46);
    EXPECT_GE(spriteTraceSize, 46);
    EXPECT_EQ(spriteTraceSize % 10, 2) << "32, then by ten";
    EXPECT_EQ(sprite.window, chain.back());
    // The press uses the trace after it was reallocated, so it shows that the entries survived the
    // growth.
    Button(1, true);
    std::vector<Got> got = Events(other);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Window(), chain.back()->drawable.id);
}

TEST_F(EventTest, AConfineToGrabKeepsThePointerInside) {
    WindowPtr w = Win(root, 10, 10, 150, 120);
    WindowPtr confine = Win(root, 40, 30, 30, 20);
    CursorRec *cursor = MakeCursor(0, 0);
    SetSpriteCursor(cursor);
    FreeCursor(cursor, 0); // the sprite keeps it
    Motion(20, 20);
    ASSERT_EQ(GrabPointer(client, w, 1, 1, 0, confine), Success);
    Motion(150, 140);
    // The confining window covers x 40 to 69 and y 30 to 49. The far edges are exclusive, so 150
    // is held at 40 + 30 - 1 and 140 at 30 + 20 - 1.
    EXPECT_EQ(sprite.event.x, 69);
    EXPECT_EQ(sprite.event.y, 49);
    ReleaseClientGrabs(client);
    Motion(150, 140);
    EXPECT_EQ(sprite.event.x, 150);
}

// ---------------------------------------------------------------------------------------------
// More of the keyboard, the focus and the sprite.

TEST_F(EventTest, ARepeatedKeyReleasesFirstAndARepeatedModifierStaysQuiet) {
    WindowPtr w = Win(root, 10, 10, 50, 50, KeyPressMask | KeyReleaseMask);
    Motion(20, 20);
    // The second press of a key already down counts as autorepeat. A release is inserted before
    // it, so clients see press, release, press and can keep presses and releases paired.
    Key(PlainKey, true);
    Key(PlainKey, true);
    std::vector<Got> got = Events(client);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].Type(), KeyPress);
    EXPECT_EQ(got[1].Type(), KeyRelease);
    EXPECT_EQ(got[2].Type(), KeyPress);
    Key(ShiftKey, true);
    // A modifier that repeated with a release in between would briefly clear its state bit. The
    // second press is therefore dropped, and the state stays at 1.
    Key(ShiftKey, true);
    got = Events(client);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(coreKeyboard->keyClass->state, 1);
    Key(PlainKey, false);
    got = Events(client);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(GetCard16(got[0].ev.bytes, 28), 1) << "the state before the event: Shift";
    Key(ShiftKey, false);
    Key(PlainKey, false); // not down: ignored
    // One event for the release of Shift; the plain key was already up and its second release is
    // discarded.
    EXPECT_EQ(Events(client).size(), 1u);
    EXPECT_EQ(coreKeyboard->keyClass->state, 0);
    (void)w;
}

TEST_F(EventTest, AVanishingFocusRevertsByItsRevertTo) {
    WindowPtr a = Win(root, 10, 10, 100, 100, FocusChangeMask);
    WindowPtr b = Win(a, 10, 10, 50, 50, FocusChangeMask);
    WindowPtr c = Win(b, 10, 10, 20, 20);
    auto focus = [&](WindowPtr w, int revert) {
        return Run(client, Request(42, 3).B(1, static_cast<CARD8>(revert)).L(4, w->drawable.id));
    };
    // The focus sits on c inside b. Unmapping b takes c off the screen too, so going one step up
    // is not enough: b is skipped and the focus lands on a.
    ASSERT_EQ(focus(c, 2), Success); // RevertToParent
    Events(client);
    UnmapWindow(b, FALSE);
    EXPECT_EQ(coreKeyboard->focusClass->window, a) << "the nearest realized ancestor";
    // After such a fallback the revert value is None, so it does not go on climbing if a vanishes
    // as well. The test sets it to 0 again through a request before destroying a.
    EXPECT_EQ(coreKeyboard->focusClass->revertTo, 0);
    std::vector<Got> got = Events(client);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().Type(), FocusIn);
    EXPECT_EQ(got.back().FocusWindow(), a->drawable.id);
    ASSERT_EQ(focus(a, 0), Success); // RevertToNone: the same focus, only the revert changes
    FreeResourceById(a->drawable.id, RT_NONE);
    EXPECT_EQ(coreKeyboard->focusClass->window, NoneWin());
    EXPECT_EQ(coreKeyboard->focusClass->traceDepth, 0);
    // Keys now go nowhere.
    WindowPtr d = Win(root, 10, 10, 50, 50, KeyPressMask);
    // The pointer is over a window that selects key presses. With the focus at None this must not
    // matter, as the pointer decides only when the focus is PointerRoot or an ancestor.
    Motion(20, 20);
    Events(client);
    Key(PlainKey, true);
    EXPECT_TRUE(Events(client).empty());
    (void)d;
}

TEST_F(EventTest, TheWindowManagerMovesTheFocusWithoutChecks) {
    WindowPtr a = Win(root, 10, 10, 50, 50, FocusChangeMask);
    // Called directly, with no client request and no timestamp. The focus came from PointerRoot,
    // so a is entered with a nonlinear detail.
    wmgrSetInputFocus(a, 1);
    EXPECT_EQ(coreKeyboard->focusClass->window, a);
    EXPECT_EQ(coreKeyboard->focusClass->revertTo, 1);
    std::vector<Got> got = Events(client);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Type(), FocusIn);
    EXPECT_EQ(got[0].Detail(), NotifyNonlinear);
}

TEST_F(EventTest, KeyboardGrabsSendGrabAndUngrabFocusEvents) {
    WindowPtr a = Win(root, 10, 10, 50, 50, FocusChangeMask);
    WindowPtr b = Win(root, 100, 10, 50, 50, FocusChangeMask);
    wmgrSetInputFocus(a, 0);
    Events(client);
    ASSERT_EQ(GrabKeyboard(client, b, 1, 1), Success);
    // Grabbing the keyboard looks to clients like a focus move from a to b, and releasing it like
    // the move back. The mode byte tells them that it is not a real change.
    Seen want = {{FocusOut, a->drawable.id, NotifyNonlinear}, {FocusIn, b->drawable.id, NotifyNonlinear}};
    std::vector<Got> got = Events(client);
    EXPECT_EQ(Focus(got), want);
    for (const Got &g : got) EXPECT_EQ(g.ev.bytes[8], NotifyGrab);
    ASSERT_EQ(Run(client, Request(32, 2)), Success);
    got = Events(client);
    want = {{FocusOut, b->drawable.id, NotifyNonlinear}, {FocusIn, a->drawable.id, NotifyNonlinear}};
    EXPECT_EQ(Focus(got), want);
    for (const Got &g : got) EXPECT_EQ(g.ev.bytes[8], NotifyUngrab);
    EXPECT_EQ(coreKeyboard->focusClass->window, a) << "grabs leave the focus as it was";
}

TEST_F(EventTest, ChangeActivePointerGrabOnlyForTheHolder) {
    WindowPtr w = Win(root, 10, 10, 50, 50);
    Motion(20, 20);
    ASSERT_EQ(GrabPointer(client, w, 1, 1, ButtonPressMask), Success);
    CursorRec *cursor = MakeCursor(1, 1);
    ASSERT_TRUE(AddResource(client->idBase | 0x300, RT_CURSOR, cursor));
    auto change = [&](ClientPtr c, XID cursorId, Mask mask) {
        return Run(c, Request(30, 4).L(4, cursorId).W(12, static_cast<CARD16>(mask)));
    };
    // A client without the grab is not told of an error. The request succeeds and the active grab
    // keeps its mask.
    EXPECT_EQ(change(other, 0, PointerMotionMask), Success);
    EXPECT_EQ(corePointer->currentGrab->eventMask, ButtonPressMask);
    EXPECT_EQ(change(client, 0x5555, 0), BadCursor);
    // The cursor starts with one reference, which the resource owns. The grab and the sprite each
    // add one, which gives 3, and ending the grab takes its own away again.
    ASSERT_EQ(change(client, client->idBase | 0x300, PointerMotionMask), Success);
    EXPECT_EQ(corePointer->currentGrab->eventMask, PointerMotionMask);
    EXPECT_EQ(corePointer->currentGrab->cursor, cursor);
    EXPECT_EQ(sprite.current, cursor) << "the grab's cursor is shown";
    EXPECT_EQ(cursor->refcnt, 3) << "resource, grab and sprite";
    ReleaseClientGrabs(client);
    EXPECT_EQ(cursor->refcnt, 2);
    // Freed by its client while the sprite still shows it: the sprite's reference keeps it.
    FreeResourceById(client->idBase | 0x300, RT_NONE);
    EXPECT_EQ(cursor->refcnt, 1);
    CursorRec *next = MakeCursor(5, 5);
    // Showing another cursor drops the last reference to the old one, so the old pointer must not
    // be used after this. The new one then has a reference from the sprite and the test's own,
    // given up below.
    SetSpriteCursor(next);
    EXPECT_EQ(sprite.current, next);
    FreeCursor(next, 0);
}

TEST_F(EventTest, SendEventToThePointerWindowAndTheFocus) {
    WindowPtr a = Win(root, 10, 10, 100, 100, KeyPressMask);
    WindowPtr b = Win(a, 10, 10, 50, 50);
    ASSERT_EQ(SelectWindowEvents(b, other, KeyPressMask), Success);
    Motion(30, 30); // over b
    // Destination 0 stands for the window under the pointer and 1 for the focus; neither is a
    // window id.
    auto send = [&](XID dest, int propagate) {
        return Run(client, Request(25, 11).B(1, static_cast<CARD8>(propagate)).L(4, dest).L(8, KeyPressMask).B(12, KeyPress));
    };
    ASSERT_EQ(send(0, 0), Success); // PointerWindow
    EXPECT_EQ(Events(other).size(), 1u);
    EXPECT_TRUE(Events(client).empty());
    // InputFocus with the focus on a, an ancestor of the pointer window: from b up to a.
    wmgrSetInputFocus(a, 0);
    Events(client);
    // Removes the selection on b, which would otherwise stop the event there. With nobody left on
    // b it has to climb, and the focus window a is the highest it may reach.
    ASSERT_EQ(SelectWindowEvents(b, other, 0), Success);
    ASSERT_EQ(send(1, 1), Success);
    EXPECT_EQ(Events(client).size(), 1u) << "propagated to the focus window";
    wmgrSetInputFocus(NoneWin(), 0);
    ASSERT_EQ(send(1, 1), Success);
    EXPECT_TRUE(Events(client).empty()) << "no focus, no event";
}

TEST_F(EventTest, RecolorCursorTellsTheScreenWhetherItIsShown) {
    CursorRec *cursor = MakeCursor(0, 0);
    ASSERT_TRUE(AddResource(client->idBase | 0x301, RT_CURSOR, cursor));
    fake.Clear();
    // Sets the first and the last of the six colour values, foreground red at byte 8 and
    // background blue at byte 18, so a shifted field would be noticed in either.
    ASSERT_EQ(Run(client, Request(96, 5).L(4, client->idBase | 0x301).W(8, 0x1111).W(18, 0x6666)),
              Success);
    EXPECT_EQ(cursor->foreRed, 0x1111);
    EXPECT_EQ(cursor->backBlue, 0x6666);
    std::vector<screentest::Call> calls = fake.Calls("RecolorCursor");
    ASSERT_EQ(calls.size(), 1u);
    // The recorded argument says whether the cursor is on the screen now. It is 0 here and becomes
    // 1 once the sprite uses the same cursor.
    EXPECT_EQ(calls[0].args, std::vector<long>{0});
    SetSpriteCursor(cursor);
    fake.Clear();
    ASSERT_EQ(Run(client, Request(96, 5).L(4, client->idBase | 0x301)), Success);
    EXPECT_EQ(fake.Calls("RecolorCursor")[0].args, std::vector<long>{1});
    EXPECT_EQ(Run(client, Request(96, 5).L(4, 0x4444)), BadCursor);
    EXPECT_EQ(client->badValue, 0x4444u);
}

TEST_F(EventTest, QueryPointerOnAnotherScreen) {
    screentest::FakeScreen second(1, 100, 80, 8);
    second.validateTree = fake.validateTree;
    // Registers a local screen object in the server's global table. It has to be taken out again
    // before the test returns, or the table would point at a destroyed object.
    screenInfo.screenCount = 2;
    screenInfo.screens[1] = second.ptr();
    ASSERT_TRUE(CreateRootWindow(second.ptr()));
    WindowPtr otherRoot = WindowTable[1];
    Motion(30, 40);
    Events(client, false);
    ASSERT_EQ(Run(client, Request(38, 2).L(4, otherRoot->drawable.id)), Success);
    std::vector<Got> reply = Events(client, false);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0].ev.bytes[1], 0) << "not the pointer's screen";
    EXPECT_EQ(reply[0].U32(8), root->drawable.id) << "the root is the pointer's";
    // Child and window coordinates have no meaning for a window on another screen and are reported
    // as 0, while the root coordinates still give the real position.
    EXPECT_EQ(reply[0].U32(12), 0u);
    EXPECT_EQ(reply[0].S16(16), 30);
    EXPECT_EQ(reply[0].S16(20), 0);
    EXPECT_EQ(reply[0].S16(22), 0);
    // A warp there is ignored while a grab confines the pointer.
    WindowPtr w = Win(root, 10, 10, 50, 50);
    ASSERT_EQ(GrabPointer(client, w, 1, 1, 0, w), Success);
    fake.Clear();
    second.Clear();
    ASSERT_EQ(Run(client, Request(41, 6).L(8, otherRoot->drawable.id)), Success);
    // The warp returns Success although nothing moves, so the test checks that the sprite keeps
    // its screen and that the other screen was not asked to place the cursor.
    EXPECT_EQ(sprite.device.screen, fake.ptr());
    EXPECT_EQ(second.Count("SetCursorPosition"), 0);
    ReleaseClientGrabs(client);
    // The root is freed while its screen is still registered and alive, and only then is the table
    // entry cleared.
    FreeResourceById(otherRoot->drawable.id, RT_NONE);
    screenInfo.screenCount = 1;
    screenInfo.screens[1] = nullptr;
}

TEST_F(EventTest, AnEventWithoutASwapperClosesASwappedClient) {
    ClientPtr swapped = dixtest::MakeClient(3);
    swapped->byteSwapped = TRUE;
    EventRec ev{};
    ev.bytes[0] = 70; // an extension's type that nobody registered
    // An event that cannot be put into the client's byte order must not go out as it is. Nothing
    // is written, and the client is marked with an exception so that its connection ends.
    SendEventsToClient(swapped, 1, &ev);
    EXPECT_TRUE(dixtest::Output(swapped).empty());
    EXPECT_EQ(swapped->noClientException, -1);
    EXPECT_NE(dixtest::Log().find("Not implemented: event swapping of type 70"), std::string::npos);
}

TEST_F(EventTest, GrabRequestsWithoutDevicesAnswerAlreadyGrabbed) {
    WindowPtr w = Win(root, 10, 10, 50, 50);
    DeviceIntPtr pointer = corePointer, keyboard = coreKeyboard;
    // Takes the devices away for a moment. The checks up to the restore are EXPECT and not ASSERT
    // on purpose of control flow: a failing ASSERT would return from the test with both globals
    // still null.
    corePointer = coreKeyboard = nullptr;
    EXPECT_EQ(GrabPointer(client, w, 1, 1), Success);
    EXPECT_EQ(LastReplyStatus(client), AlreadyGrabbed);
    EXPECT_EQ(GrabKeyboard(client, w, 1, 1), Success);
    EXPECT_EQ(LastReplyStatus(client), AlreadyGrabbed);
    corePointer = pointer;
    coreKeyboard = keyboard;
}

TEST_F(EventTest, TheFocusFlagOfCrossingsMarksTheFocusAndItsInferiors) {
    const Mask m = EnterWindowMask | LeaveWindowMask;
    WindowPtr a = Win(root, 10, 10, 100, 100, m);
    WindowPtr b = Win(a, 10, 10, 50, 50, m);
    WindowPtr d = Win(root, 150, 10, 40, 40, m);
    // With the focus on a, the flag has to be set for a and the windows inside it and clear for d
    // beside it. Bit 1, same screen, is set in both cases.
    wmgrSetInputFocus(a, 0);
    Motion(160, 20); // into d, outside the focus
    std::vector<Got> got = Events(client);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().Window(), d->drawable.id);
    EXPECT_EQ(got.back().ev.bytes[31], 0x2) << "same screen only";
    Motion(30, 30); // into b, inside the focus
    got = Events(client);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().Window(), b->drawable.id);
    EXPECT_EQ(got.back().ev.bytes[31], 0x3);
}

TEST_F(EventTest, ReplayKeyboardHandsThePressToTheFocus) {
    WindowPtr w = Win(root, 10, 10, 80, 80);
    ASSERT_EQ(SelectWindowEvents(w, other, KeyPressMask | KeyReleaseMask), Success);
    // Any modifier, keyboard mode synchronous.
    ASSERT_EQ(Run(client, Request(33, 4).L(4, w->drawable.id).W(8, 0x8000).B(10, PlainKey).B(11, 1).B(12, 0)),
              Success);
    Motion(20, 20);
    Key(PlainKey, true);
    std::vector<Got> got = Events(client);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Type(), KeyPress);
    // The key grab is synchronous for the keyboard, so the activating press freezes it and is
    // stored. The release that follows waits in the queue.
    EXPECT_EQ(coreKeyboard->freezeState, FROZEN_WITH_EVENT);
    Key(PlainKey, false); // held back
    EXPECT_TRUE(Events(other).empty());
    // The press is handed on as if the grab had not existed, and the queued release is played
    // after it. In the other order the other client would see a release before its press.
    ASSERT_EQ(AllowEvents(client, 5), Success); // ReplayKeyboard
    EXPECT_EQ(coreKeyboard->currentGrab, nullptr);
    got = Events(other);
    ASSERT_EQ(got.size(), 2u) << "the press again, then the queued release";
    EXPECT_EQ(got[0].Type(), KeyPress);
    EXPECT_EQ(got[1].Type(), KeyRelease);
    EXPECT_FALSE(coreKeyboard->frozen);
}

TEST_F(EventTest, SyncBothFreezesBothDevicesOnTheNextEvent) {
    WindowPtr w = Win(root, 10, 10, 80, 80);
    Motion(20, 20);
    ASSERT_EQ(GrabPointer(client, w, 0, 0, ButtonPressMask), Success);
    ASSERT_EQ(GrabKeyboard(client, w, 0, 0), Success);
    RefreshCurrentTime();
    // Both devices run again but are armed together: the next event on either freezes the two of
    // them.
    ASSERT_EQ(AllowEvents(client, 7), Success); // SyncBoth
    EXPECT_EQ(corePointer->freezeState, FREEZE_BOTH_NEXT_EVENT);
    EXPECT_EQ(coreKeyboard->freezeState, FREEZE_BOTH_NEXT_EVENT);
    EXPECT_FALSE(corePointer->frozen || coreKeyboard->frozen);
    Key(PlainKey, true);
    // Only the device that produced the event has something to replay. The pointer is stopped
    // alongside it without an event, hence the different states.
    EXPECT_EQ(coreKeyboard->freezeState, FROZEN_WITH_EVENT);
    EXPECT_EQ(corePointer->freezeState, FROZEN_NO_EVENT);
    EXPECT_TRUE(corePointer->frozen && coreKeyboard->frozen);
    RefreshCurrentTime();
    ASSERT_EQ(AllowEvents(client, 6), Success); // AsyncBoth
    EXPECT_FALSE(corePointer->frozen || coreKeyboard->frozen);
}
