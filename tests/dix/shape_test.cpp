// SHAPE requests from raw clients of both byte orders: shapes set from rectangles, masks and
// other windows with each operation, moved, queried and listed, and the ShapeNotify events
// of the clients that select them.
#include <cstdio>
#include <string>
#include <vector>

#include "raw_request_fixture.h"
#include "shape.h"

using namespace rawreq;

namespace {

// Plain ints hold both the signed 16-bit positions and the unsigned 16-bit sizes of the protocol,
// so negative positions compare as written.
struct Rect {
    int x, y, width, height;
    bool operator==(const Rect &) const = default;
};

// The flags matter beside the rectangles: an unshaped window reports its default extents, which a
// shape of the same size would report too.
struct Extents {
    bool boundingShaped, clipShaped;
    Rect bounding, clip;
    bool operator==(const Extents &) const = default;
};

class ShapeTest : public RawRequestTest {
protected:
    void SetUp() override {
        RawRequestTest::SetUp();
        StartExtensions();
    }

    // The major opcode and first event, as QueryExtension tells the client.
    void Find(Client &c) {
        // Request 98 is QueryExtension, here with a name of five bytes. The reply has the present
        // flag at byte 8, the major opcode at 9 and the first event at 10. Shape() and Notifies()
        // use these, so a test calls Find before either.
        Response r = Ask(c, Req(c.o, 98).C16(5).C16(0).Str("SHAPE").Done());
        ASSERT_EQ(r.Type(), 1);
        ASSERT_EQ(r.b[8], 1);
        major = r.b[9];
        event = r.b[10];
    }
    Req Shape(Client &c, int minor) { return Req(c.o, static_cast<uint8_t>(major), minor); }
    // Negative positions and offsets are cast to 16 bits and travel as two's complement, -1 as
    // 0xFFFF. Each rectangle adds 8 bytes to a 16-byte head, and an empty list is a valid request.
    Bytes Rectangles(Client &c, uint32_t window, int op, int kind, int ordering, int dx, int dy,
                     const std::vector<Rect> &rects) {
        Req r = Shape(c, 1);
        r.C8(static_cast<uint8_t>(op)).C8(static_cast<uint8_t>(kind));
        r.C8(static_cast<uint8_t>(ordering)).C8(0).C32(window);
        r.C16(static_cast<uint16_t>(dx)).C16(static_cast<uint16_t>(dy));
        for (const Rect &k : rects)
            r.C16(static_cast<uint16_t>(k.x)).C16(static_cast<uint16_t>(k.y)).C16(k.width).C16(
                k.height);
        return r.Done();
    }
    // The wire order differs from the parameters: destination, offsets, then source. The offsets
    // move the source shape, not the destination.
    Bytes Combine(Client &c, uint32_t dst, int op, int kind, int sourceKind, uint32_t src,
                  int dx = 0, int dy = 0) {
        return Shape(c, 3)
            .C8(static_cast<uint8_t>(op))
            .C8(static_cast<uint8_t>(kind))
            .C8(static_cast<uint8_t>(sourceKind))
            .C8(0)
            .C32(dst)
            .C16(static_cast<uint16_t>(dx))
            .C16(static_cast<uint16_t>(dy))
            .C32(src)
            .Done();
    }
    // The offsets are fixed at zero here. Pixmap 0 means no mask and removes the shape.
    Bytes Mask(Client &c, uint32_t window, int op, int kind, uint32_t pixmap) {
        return Shape(c, 2)
            .C8(static_cast<uint8_t>(op))
            .C8(static_cast<uint8_t>(kind))
            .C16(0)
            .C32(window)
            .C16(0)
            .C16(0)
            .C32(pixmap)
            .Done();
    }
    Bytes Offset(Client &c, uint32_t window, int kind, int dx, int dy) {
        return Shape(c, 4)
            .C8(static_cast<uint8_t>(kind))
            .C8(0)
            .C16(0)
            .C32(window)
            .C16(static_cast<uint16_t>(dx))
            .C16(static_cast<uint16_t>(dy))
            .Done();
    }
    Bytes Select(Client &c, uint32_t window, int enable) {
        return Shape(c, 6).C32(window).C8(static_cast<uint8_t>(enable)).Done();
    }
    // The cast brings the sign back: 0xFFFE becomes -2, the left edge of a default bounding shape.
    static int S16(const Order &o, const Bytes &b, size_t off) {
        return static_cast<int16_t>(o.Get16(b, off));
    }
    Rect RectAt(const Order &o, const Bytes &b, size_t off) {
        return {S16(o, b, off), S16(o, b, off + 2), static_cast<int>(o.Get16(b, off + 4)),
                static_cast<int>(o.Get16(b, off + 6))};
    }
    Extents QueryExtents(Client &c, uint32_t window) {
        Response r = Ask(c, Shape(c, 5).C32(window).Done());
        EXPECT_EQ(r.Type(), 1);
        // A reply under 32 bytes gives empty extents instead of a read past its end.
        if (r.b.size() < 32) return {};
        EXPECT_EQ(c.o.Get32(r.b, 4), 0u);
        return {r.b[8] != 0, r.b[9] != 0, RectAt(c.o, r.b, 12), RectAt(c.o, r.b, 20)};
    }
    std::vector<Rect> GetRectangles(Client &c, uint32_t window, int kind) {
        Response r = Ask(c, Shape(c, 8).C32(window).C8(static_cast<uint8_t>(kind)).Done());
        EXPECT_EQ(r.Type(), 1);
        if (r.b.size() < 32) return {};
        EXPECT_EQ(r.b[1], 3) << "YXBanded";
        const unsigned count = static_cast<unsigned>(c.o.Get32(r.b, 8));
        // The length field counts 4-byte units after the first 32 bytes. A rectangle takes two, so
        // three rectangles give 6.
        EXPECT_EQ(c.o.Get32(r.b, 4), 2 * count);
        std::vector<Rect> out;
        // Bounded by the bytes that arrived as well as by the count, so a wrong count fails a
        // check and does not cause a read past the buffer.
        for (unsigned i = 0; i < count && 32 + 8 * (i + 1) <= r.b.size(); i++)
            out.push_back(RectAt(c.o, r.b, 32 + 8 * i));
        return out;
    }
    // The ShapeNotify events among what the client received.
    struct Notify {
        int kind;
        uint32_t window;
        Rect extents;
        bool shaped;
    };
    std::vector<Notify> Notifies(Client &c, const std::vector<Response> &got) {
        std::vector<Notify> out;
        for (const Response &r : got) {
            if (r.Type() != event) continue;
            // Sync sends one request after the one that caused the event, so the event carries the
            // number before the client's latest, cut to 16 bits. What is passed in therefore has
            // to come from a Sync directly after that request.
            EXPECT_EQ(c.o.Get16(r.b, 2), (c.sequence - 1) & 0xFFFF);
            out.push_back({r.b[1], static_cast<uint32_t>(c.o.Get32(r.b, 4)), RectAt(c.o, r.b, 8),
                           r.b[20] != 0});
        }
        return out;
    }
    // A window with border 2 and size 10 x 20.
    uint32_t Window(Client &c, int n) {
        // n picks the id within the client's own range, so each window of a test needs another
        // number.
        const uint32_t id = c.Id(static_cast<uint32_t>(n));
        Quiet(c, CreateWindow(c, id, root->drawable.id, 5, 5, 10, 20, 1, 2));
        return id;
    }

    int major = 0, event = 0;
};

// The bounding shape takes in the border of 2 on each side, so it starts at -2 and measures 10 + 4
// by 20 + 4. The clip shape is the inside alone, and positions count from the corner inside the
// border.
const Rect defaultBounding{-2, -2, 14, 24}, defaultClip{0, 0, 10, 20};

TEST_F(ShapeTest, QueryVersionExtentsAndRectanglesInBothByteOrders) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        Find(c);
        Response v = Ask(c, Shape(c, 0).Done());
        ASSERT_EQ(v.Type(), 1);
        EXPECT_EQ(c.o.Get16(v.b, 8), 1u);
        EXPECT_EQ(c.o.Get16(v.b, 10), 0u);
        EXPECT_EQ(c.o.Get32(v.b, 4), 0u);

        const uint32_t w = Window(c, 1);
        EXPECT_EQ(QueryExtents(c, w), (Extents{false, false, defaultBounding, defaultClip}));
        EXPECT_EQ(GetRectangles(c, w, 0), (std::vector<Rect>{defaultBounding}));
        EXPECT_EQ(GetRectangles(c, w, 1), (std::vector<Rect>{defaultClip}));

        // Two unsorted rectangles moved by (1, 1): one band of two boxes and one below.
        Quiet(c, Rectangles(c, w, 0, 0, 0, 1, 1, {{4, 0, 2, 6}, {0, 0, 3, 3}}));
        // Moved by (1, 1), the rectangles are {5, 1, 2, 6} and {1, 1, 3, 3}, which span 1 to 7
        // both ways. The taller one is cut at y 4, where the other ends, because the x spans
        // within a band must stay the same. The clip shape is not affected.
        EXPECT_EQ(QueryExtents(c, w), (Extents{true, false, {1, 1, 6, 6}, defaultClip}));
        EXPECT_EQ(GetRectangles(c, w, 0),
                  (std::vector<Rect>{{1, 1, 3, 3}, {5, 1, 2, 3}, {5, 4, 2, 3}}));
        // Every ordering is taken when the rectangles keep it.
        for (int ordering : {1, 2, 3}) {
            // The two rectangles touch at y 2 and have equal x spans, so they come back joined as
            // one of height 4.
            Quiet(c, Rectangles(c, w, 0, 1, ordering, 0, 0, {{0, 0, 4, 2}, {0, 2, 4, 2}}));
            EXPECT_EQ(GetRectangles(c, w, 1), (std::vector<Rect>{{0, 0, 4, 4}}));
        }
        // No rectangles: shaped, and no area.
        Quiet(c, Rectangles(c, w, 0, 0, 0, 0, 0, {}));
        // An empty shape is not the same as no shape: here the flag is set and the list is empty,
        // while an unshaped window lists its default rectangle.
        EXPECT_TRUE(QueryExtents(c, w).boundingShaped);
        EXPECT_EQ(GetRectangles(c, w, 0), (std::vector<Rect>{}));
        clients.clear();
    }
}

TEST_F(ShapeTest, ErrorTable) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        Find(c);
        // Id 50 is in the client's range but is not created, so it serves as both the missing
        // window and the missing pixmap.
        const uint32_t w = Window(c, 1), missing = c.Id(50), pixmap8 = c.Id(2);
        Quiet(c, CreatePixmap(c, pixmap8, 8, 4, 4));
        const Order o = c.o;
        struct Case {
            const char *what;
            Bytes request;
            int code;
            long badValue; // checked unless -1
        };
        // In the length cases, 12 bytes are one and a half rectangles, Mask takes 5 words and gets
        // 6, Offset takes 4 and gets 5, and InputSelected takes 2 and gets 3. In the banding case
        // the second rectangle starts at y 1, inside the first, which runs to y 2. In the y order
        // case, y falls from 5 to 1.
        std::vector<Case> cases = {
            {"QueryVersion long", Shape(c, 0).C32(0).Done(), BadLength, -1},
            {"Rectangles 12 bytes of rectangles",
             Shape(c, 1).C8(0).C8(0).C8(0).C8(0).C32(w).C32(0).C32(0).C32(0).C32(0).Done(),
             BadLength, -1},
            {"Rectangles short", Shape(c, 1).C32(0).C32(w).Done(), BadLength, -1},
            {"Rectangles window", Rectangles(c, missing, 0, 0, 0, 0, 0, {}), BadWindow, missing},
            {"Rectangles kind 2", Rectangles(c, w, 0, 2, 0, 0, 0, {}), BadValue, 2},
            {"Rectangles ordering 4", Rectangles(c, w, 0, 0, 4, 0, 0, {}), BadValue, 4},
            {"Rectangles operation 5", Rectangles(c, w, 5, 0, 0, 0, 0, {}), BadValue, 5},
            {"Rectangles breaking the banding",
             Rectangles(c, w, 0, 0, 3, 0, 0, {{0, 0, 4, 2}, {0, 1, 4, 2}}), BadMatch, -1},
            {"Rectangles breaking the y order",
             Rectangles(c, w, 0, 0, 1, 0, 0, {{0, 5, 4, 2}, {0, 1, 4, 2}}), BadMatch, -1},
            {"Mask depth 8", Mask(c, w, 0, 0, pixmap8), BadMatch, -1},
            {"Mask missing pixmap", Mask(c, w, 0, 0, missing), BadPixmap, missing},
            {"Mask kind 3", Mask(c, w, 0, 3, 0), BadValue, 3},
            {"Mask length 6", Shape(c, 2).C32(0).C32(w).C32(0).C32(0).C32(0).Done(), BadLength,
             -1},
            {"Combine source missing", Combine(c, w, 0, 0, 0, missing), BadWindow, missing},
            {"Combine source kind 2", Combine(c, w, 0, 0, 2, w), BadValue, 2},
            {"Combine kind 2", Combine(c, w, 0, 2, 0, w), BadValue, 2},
            {"Offset kind 2", Offset(c, w, 2, 1, 1), BadValue, 2},
            {"Offset length 5", Shape(c, 4).C32(0).C32(w).C32(0).C32(0).Done(), BadLength, -1},
            {"QueryExtents missing", Shape(c, 5).C32(missing).Done(), BadWindow, missing},
            {"SelectInput enable 2", Select(c, w, 2), BadValue, 2},
            {"GetRectangles kind 2", Shape(c, 8).C32(w).C8(2).Done(), BadValue, 2},
            {"InputSelected length 3", Shape(c, 7).C32(w).C32(0).Done(), BadLength, -1},
            {"minor opcode 9", Shape(c, 9).Done(), BadRequest, -1},
        };
        (void)o;
        for (const Case &k : cases) {
            SCOPED_TRACE(k.what);
            // A refused request must leave the window as it was; the check after the loop covers
            // the whole table at once.
            Error e = ErrorOf(c, k.request);
            EXPECT_EQ(e.code, k.code);
            EXPECT_EQ(e.major, major);
            if (k.badValue >= 0) {
                EXPECT_EQ(e.badValue, static_cast<uint32_t>(k.badValue));
            }
        }
        // Nothing changed the window.
        EXPECT_EQ(QueryExtents(c, w), (Extents{false, false, defaultBounding, defaultClip}));
        clients.clear();
    }
}

// The source lands on {4, 4, 4, 4} and a shaped destination covers {0, 0, 6, 6}. They overlap in
// {4, 4, 2, 2}: Intersect keeps that part, Subtract takes it from the destination and Invert takes
// it from the source. Union gives three bands, 6 wide down to y 4, 8 wide down to y 6 and 4 wide
// down to y 8.
TEST_F(ShapeTest, CombineWithEachOperation) {
    struct Case {
        const char *what;
        int op;
        bool shapedBefore; // the destination has {0, 0, 6, 6} first
        bool shaped;
        // An unshaped destination counts as its default {-2, -2, 14, 24}. The moved source lies
        // inside it, so Invert leaves no area, yet the window becomes shaped. Union adds nothing
        // to the default and leaves the window unshaped.
        std::vector<Rect> result;
    };
    // The source is a 4 x 4 square at (4, 4) of another window's bounding shape.
    const std::vector<Case> cases = {
        {"Set", 0, true, true, {{4, 4, 4, 4}}},
        {"Union", 1, true, true, {{0, 0, 6, 4}, {0, 4, 8, 2}, {4, 6, 4, 2}}},
        {"Union unshaped keeps the default", 1, false, false, {defaultBounding}},
        {"Intersect", 2, true, true, {{4, 4, 2, 2}}},
        {"Intersect unshaped takes the source", 2, false, true, {{4, 4, 4, 4}}},
        {"Subtract", 3, true, true, {{0, 0, 6, 4}, {0, 4, 4, 2}}},
        {"Subtract unshaped starts from the default", 3, false, true,
         {{-2, -2, 14, 6}, {-2, 4, 6, 4}, {8, 4, 4, 4}, {-2, 8, 14, 14}}},
        {"Invert", 4, true, true, {{6, 4, 2, 2}, {4, 6, 4, 2}}},
        {"Invert unshaped is empty", 4, false, true, {}},
    };
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        Find(c);
        const uint32_t source = Window(c, 1);
        Quiet(c, Rectangles(c, source, 0, 0, 0, 0, 0, {{0, 0, 4, 4}}));
        uint32_t n = 10;
        for (const Case &k : cases) {
            SCOPED_TRACE(k.what);
            const uint32_t w = Window(c, static_cast<int>(n++));
            if (k.shapedBefore) Quiet(c, Rectangles(c, w, 0, 0, 0, 0, 0, {{0, 0, 6, 6}}));
            // Selected after the first shape is set, so the single event expected below comes from
            // the combine.
            Quiet(c, Select(c, w, 1));
            Send(c, Combine(c, w, k.op, 0, 0, source, 4, 4));
            std::vector<Notify> notes = Notifies(c, Sync(c));
            // An event is due even for Union on an unshaped window, where nothing changes.
            ASSERT_EQ(notes.size(), 1u) << "every operation notifies";
            EXPECT_EQ(notes[0].window, w);
            EXPECT_EQ(notes[0].kind, 0);
            EXPECT_EQ(notes[0].shaped, k.shaped);
            EXPECT_EQ(QueryExtents(c, w).boundingShaped, k.shaped);
            EXPECT_EQ(GetRectangles(c, w, 0), k.result);
        }
        // An unshaped source gives its default shape; the clip kind of the destination.
        const uint32_t w = Window(c, 40);
        // Window 41 is created while the arguments are worked out, so it exists before the combine
        // is sent. Both kinds are 1: the source's default clip shape becomes an explicit one,
        // equal in area but with the flag set.
        Quiet(c, Combine(c, w, 0, 1, 1, Window(c, 41)));
        EXPECT_EQ(GetRectangles(c, w, 1), (std::vector<Rect>{defaultClip}));
        EXPECT_TRUE(QueryExtents(c, w).clipShaped);
        clients.clear();
    }
}

TEST_F(ShapeTest, MaskOffsetAndTheRoot) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        Find(c);
        const uint32_t w = Window(c, 1), bitmap = c.Id(2), rootId = root->drawable.id;
        Quiet(c, CreatePixmap(c, bitmap, 1, 8, 8));
        Quiet(c, Rectangles(c, w, 0, 1, 0, 0, 0, {{1, 1, 2, 2}}));
        Quiet(c, Offset(c, w, 1, 3, -1));
        EXPECT_EQ(GetRectangles(c, w, 1), (std::vector<Rect>{{4, 0, 2, 2}}));
        // The bitmap's region (empty on this screen) becomes the shape.
        fake.Clear();
        Quiet(c, Mask(c, w, 0, 0, bitmap));
        // The record was cleared just before, so the count covers this mask alone. The region is
        // empty, and the window still becomes shaped.
        EXPECT_EQ(fake.Count("BitmapToRegion"), 1);
        EXPECT_TRUE(QueryExtents(c, w).boundingShaped);
        // Pixmap 0 removes the shape whatever the operation.
        Quiet(c, Mask(c, w, 2, 0, 0));
        Quiet(c, Mask(c, w, 1, 1, 0));
        EXPECT_EQ(QueryExtents(c, w), (Extents{false, false, defaultBounding, defaultClip}));
        // Offset of an unshaped window still notifies.
        Quiet(c, Select(c, w, 1));
        Send(c, Offset(c, w, 0, 5, 5));
        std::vector<Notify> notes = Notifies(c, Sync(c));
        ASSERT_EQ(notes.size(), 1u);
        // There is no region to move, so the extents stay at the default and do not shift by 5.
        EXPECT_EQ(notes[0].extents, defaultBounding);
        EXPECT_FALSE(notes[0].shaped);
        // The root keeps its shape and no one hears of it.
        Quiet(c, Select(c, rootId, 1));
        // Each of these four requests is valid on an ordinary window. On the root they bring
        // neither an error nor an event, although the client selected, and the root is still
        // unshaped afterwards.
        for (const Bytes &request :
             {Rectangles(c, rootId, 0, 0, 0, 0, 0, {{0, 0, 1, 1}}), Offset(c, rootId, 0, 1, 1),
              Mask(c, rootId, 0, 0, 0), Combine(c, rootId, 0, 0, 0, w)}) {
            Send(c, request);
            EXPECT_TRUE(Sync(c).empty());
        }
        EXPECT_FALSE(QueryExtents(c, rootId).boundingShaped);
        Quiet(c, Select(c, rootId, 0));
        clients.clear();
    }
}

TEST_F(ShapeTest, SelectionsAndShapeNotify) {
    Client &first = Connect(false);
    Client &second = Connect(true);
    // One Find serves both clients, since the opcode and event number belong to the server and not
    // to a connection.
    Find(first);
    const uint32_t w = Window(first, 1);
    // Byte 1 of the InputSelected reply holds the answer; a short reply counts as not selected.
    auto selected = [&](Client &c) {
        Response r = Ask(c, Shape(c, 7).C32(w).Done());
        EXPECT_EQ(r.Type(), 1);
        return r.b.size() >= 32 && r.b[1] == 1;
    };
    EXPECT_FALSE(selected(first));
    Quiet(first, Select(first, w, 1));
    Quiet(first, Select(first, w, 1)); // twice is once
    Quiet(second, Select(second, w, 1));
    EXPECT_TRUE(selected(first));
    EXPECT_TRUE(selected(second));

    Send(first, Rectangles(first, w, 0, 1, 0, 0, 0, {{1, 2, 3, 4}}));
    std::vector<Notify> got = Notifies(first, Sync(first));
    // One event, not two, shows that selecting twice did not add a second entry.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, 1);
    EXPECT_EQ(got[0].window, w);
    EXPECT_EQ(got[0].extents, (Rect{1, 2, 3, 4}));
    EXPECT_TRUE(got[0].shaped);
    // The other byte order reads the same event.
    got = Notifies(second, Sync(second));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].window, w);
    EXPECT_EQ(got[0].extents, (Rect{1, 2, 3, 4}));

    // The first to select leaves; the other still hears.
    Quiet(first, Select(first, w, 0));
    EXPECT_FALSE(selected(first));
    // {1, 2, 3, 4} moved by (1, 1) gives the {2, 3, 3, 4} that the second client reads below.
    Send(first, Offset(first, w, 1, 1, 1));
    EXPECT_TRUE(Notifies(first, Sync(first)).empty());
    got = Notifies(second, Sync(second));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].extents, (Rect{2, 3, 3, 4}));

    // A selecting client that goes takes its selection along; the window's list stays sound.
    clients.pop_back();
    // The server has to notice the closed connection first, so this waits until slot 2, the second
    // client's, is empty or marked gone. The Offset and Select after it use the selection list and
    // would meet a stale entry if one had stayed. The reference second must not be used from here
    // on.
    loopback::PumpUntil([&] { return clientTable[2] == nullptr || clientTable[2]->gone; });
    Quiet(first, Offset(first, w, 1, 1, 1));
    Quiet(first, Select(first, w, 1));
    // Destroying the window frees the list and the selection.
    Quiet(first, Req(first.o, 4).C32(w).Done());
    EXPECT_EQ(ErrorOf(first, Shape(first, 7).C32(w).Done()).code, BadWindow);
    // The list is a resource under the window's own id, so destroying the window has to remove it
    // too; one left behind would be found here.
    EXPECT_EQ(LookupResourceByType(w, shapeListType), nullptr);
}

// A real client reads the shape back: xwininfo -shape through its own SHAPE requests.
TEST_F(ShapeTest, XwininfoReportsTheShape) {
    Client &c = Connect(false);
    Find(c);
    const uint32_t w = Window(c, 1);
    // Together the rectangles run from x 1 to 6 and from y 2 to 7, hence 5x5+1+2 in the output.
    // The window is there for xwininfo to find because the client that made it stays connected.
    Quiet(c, Rectangles(c, w, 0, 0, 0, 0, 0, {{1, 2, 3, 4}, {1, 6, 5, 1}}));
    // Room for "0x", eight hex digits and the closing zero.
    char id[16];
    std::snprintf(id, sizeof id, "0x%x", w);
    int status = 0;
    std::string out = RunProgram({"xwininfo", "-display", DisplayName(), "-id", id, "-shape"},
                                 &status);
    EXPECT_EQ(status, 0) << out;
    // xwininfo calls the bounding shape the window shape and the clip shape the border shape.
    EXPECT_NE(out.find("Window shape extents:  5x5+1+2"), std::string::npos) << out;
    EXPECT_NE(out.find("No border shape defined"), std::string::npos) << out;
    Quiet(c, Rectangles(c, w, 0, 1, 0, 0, 0, {{0, 0, 2, 2}}));
    out = RunProgram({"xwininfo", "-display", DisplayName(), "-id", id, "-shape"}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Border shape extents:  2x2+0+0"), std::string::npos) << out;
}

// Shaped clients of their own: each gives its top-level window a bounding shape from a mask.
TEST_F(ShapeTest, XeyesAndOclockShapeTheirWindows) {
    for (const char *program : {"xeyes", "oclock"}) {
        SCOPED_TRACE(program);
        // Serves as the condition that ends the run and as the check afterwards. It looks at the
        // direct children of the root, where top-level windows are. windOpt can be null, so it is
        // tested before the region is read.
        auto shaped = [&] {
            for (WindowPtr w = root->firstChild; w; w = w->nextSib)
                if (w->windOpt && w->windOpt->boundingRegion) return true;
            return false;
        };
        // Keeps the masks of the first program out of the second one's count.
        fake.Clear();
        int status = 0;
        std::string out =
            RunProgram({program, "-display", DisplayName(), "-geometry", "100x100+10+10"},
                       &status, shaped);
        EXPECT_TRUE(shaped()) << out;
        EXPECT_GE(fake.Count("BitmapToRegion"), 1) << "the shape came from a mask";
        EXPECT_EQ(status, -1) << "still running when its window was shaped: " << out;
        // The next program has to start with no window left, or shaped() would be true at once
        // because of the previous one.
        loopback::PumpUntil([&] { return root->firstChild == nullptr; });
    }
}

} // namespace
