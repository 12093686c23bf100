// A client's map and configure of its top-level windows go through the frame first; closing a
// frame asks a WM_DELETE_WINDOW client to close its window.
#include "atom.h"
#include "desk_client.h"
#include "property.h"

namespace {

using namespace desk;

constexpr Mask StructureNotifyBit = 0x20000;
constexpr Mask CWX = 0x1, CWY = 0x2, CWWidth = 0x4, CWHeight = 0x8;

void ExpectGeometryIsTheClientRectangle(WindowPtr w) {
    const hvWindowInfo *info = hvWindowInfoPtr(w);
    const int H = int(hvDisplayInfo.height);
    EXPECT_EQ(w->drawable.x, info->PS.x);
    EXPECT_EQ(w->drawable.y, H - info->PS.y - info->PS.height);
    EXPECT_EQ(w->drawable.width, info->PS.width);
    EXPECT_EQ(w->drawable.height, info->PS.height);
    EXPECT_EQ(w->bordWdt, 0);
}

TEST(Redirection, AClientMapGetsAFrameAndOneSyntheticConfigureBeforeMapNotify) {
    Desk &d = Desk::Get();
    d.Drain();
    WindowPtr w = Make(d.root, 3, 4, 120, 80, CWBackPixel, {6});
    WindowPtr second = Make(d.root, 3, 4, 50, 50, CWBackPixel, {6});
    // Selected before the map, so that the configure pair and the MapNotify all reach the client.
    ASSERT_EQ(SelectWindowEvents(w, d.client, StructureNotifyBit), Success);
    EXPECT_EQ(MapWindow(w, d.client), Success);
    EXPECT_FALSE(w->mapped) << "the map waits for the frame";
    // The flag is 1 while a request is held back; hvDoRememberedEvent carries the request out and
    // the flag returns to 0.
    EXPECT_EQ(hvRememberWindowEvent, 1);
    // A second map while one is pending is not taken over.
    MapWindow(second, d.client);
    EXPECT_TRUE(second->mapped);
    hvDoRememberedEvent();
    EXPECT_EQ(hvRememberWindowEvent, 0);
    EXPECT_TRUE(w->mapped);
    EXPECT_NE(hvWindowInfoPtr(w)->frame, 0u);
    ExpectGeometryIsTheClientRectangle(w);
    // The server's own configure, its synthetic copy for the client, then the map.
    std::vector<EventRec> got = d.Read(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].bytes[0], ConfigureNotify);
    // The top bit of the type byte marks an event as sent by SendEvent, which tells the synthetic
    // copy from the server's own.
    EXPECT_EQ(got[1].bytes[0], ConfigureNotify | 0x80);
    EXPECT_EQ(GetCard32(got[1].bytes, 8), w->drawable.id);
    // Positions are signed 16-bit on the wire, so they are cast before comparing; a window at -5
    // would otherwise read as 65531. Sizes are unsigned and need no cast.
    EXPECT_EQ(int16_t(GetCard16(got[1].bytes, 16)), w->drawable.x);
    EXPECT_EQ(int16_t(GetCard16(got[1].bytes, 18)), w->drawable.y);
    EXPECT_EQ(GetCard16(got[1].bytes, 20), w->drawable.width);
    EXPECT_EQ(got[2].bytes[0], MapNotify);
    FreeResourceById(second->drawable.id, 0);
    FreeResourceById(w->drawable.id, 0);
}

TEST(Redirection, AClientMoveAndResizeMovesTheFrameFirst) {
    Desk &d = Desk::Get();
    d.Drain();
    WindowPtr w = Make(d.root, 3, 4, 100, 70, CWBackPixel, {6});
    MapWindow(w, d.client);
    hvDoRememberedEvent();
    ASSERT_TRUE(w->mapped);
    // Selected only after the map is finished, so the two events read below come from the
    // configure alone.
    ASSERT_EQ(SelectWindowEvents(w, d.client, StructureNotifyBit), Success);
    // ConfigureWindow takes its values in ascending order of mask bits: x, y, width, height.
    XID v[4] = {150, 120, 140, 90};
    EXPECT_EQ(ConfigureWindow(w, CWX | CWY | CWWidth | CWHeight, v, d.client), Success);
    EXPECT_EQ(hvRememberWindowEvent, 1);
    hvDoRememberedEvent();
    ExpectGeometryIsTheClientRectangle(w);
    EXPECT_EQ(w->drawable.x, 150);
    EXPECT_EQ(w->drawable.y, 120);
    EXPECT_EQ(w->drawable.width, 140);
    EXPECT_EQ(w->drawable.height, 90);
    std::vector<EventRec> got = d.Read(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes[0], ConfigureNotify);
    EXPECT_EQ(got[1].bytes[0], ConfigureNotify | 0x80);
    // A stacking change alone is carried out at once.
    XID above = 0;
    EXPECT_EQ(ConfigureWindow(w, 0x40, &above, d.client), Success);
    EXPECT_EQ(hvRememberWindowEvent, 0);
    FreeResourceById(w->drawable.id, 0);
}

TEST(Redirection, MapSubwindowsOfTheRootByAClientMapsNone) {
    Desk &d = Desk::Get();
    d.Drain();
    WindowPtr w = Make(d.root, 3, 4, 30, 30, CWBackPixel, {6});
    MapSubwindows(d.root, d.client);
    EXPECT_FALSE(w->mapped);
    EXPECT_EQ(hvRememberWindowEvent, 0);
    FreeResourceById(w->drawable.id, 0);
}

TEST(Redirection, ClosingTheFrameOfAWmDeleteWindowClientSendsAClientMessage) {
    Desk &d = Desk::Get();
    d.Drain();
    WindowPtr w = Make(d.root, 3, 4, 60, 60, CWBackPixel, {6});
    // The lookup with FALSE creates nothing, so a missing PRIMARY means the predefined atoms are
    // not set up yet. That has to happen before the two atoms below are made.
    if (!FindOrMakeAtom("PRIMARY", 7, FALSE)) InitAtomTable();
    const Atom protocols = FindOrMakeAtom("WM_PROTOCOLS", 12, TRUE);
    const Atom del = FindOrMakeAtom("WM_DELETE_WINDOW", 16, TRUE);
    CARD32 list[1] = {del};
    ASSERT_EQ(StoreWindowProperty(w, protocols, 4, 32, PropModeReplace, 1, list), Success);
    ASSERT_NE(hvWindowProperty(w, protocols), nullptr);
    MapWindow(w, d.client);
    hvDoRememberedEvent();
    // The close event is built by hand and passed straight to the handler. It comes after the map
    // has been carried out, and takes its hwnd from the window's info.
    XioEventRec r{};
    r.kind = XE_CLOSECLIENT;
    r.window = w;
    r.hwnd = hvWindowInfoPtr(w)->hwnd;
    wmgrHandleEvent(&r);
    std::vector<EventRec> got = d.Read(1);
    ASSERT_EQ(got.size(), 1u);
    // 33 is ClientMessage, with the top bit clear. Its message type is at byte 8 and its first
    // data word at byte 12, which names the protocol being invoked.
    EXPECT_EQ(got[0].bytes[0], 33);
    EXPECT_EQ(GetCard32(got[0].bytes, 8), protocols);
    EXPECT_EQ(GetCard32(got[0].bytes, 12), del);
    EXPECT_FALSE(d.client->gone);
    FreeResourceById(w->drawable.id, 0);
}

} // namespace
