// The swap tables against the wire layouts of the protocol header: every 16- and 32-bit
// field a table names is a 2- or 4-byte member at that offset, and no multi-byte member of
// the record is left out.
#include <gtest/gtest.h>

#include <X11/Xproto.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "swap.h"

namespace {

// Offset and size together form the pair that is later compared with a SwapField. Array members
// are flagged because their total size says nothing about how wide a single value is.
struct Member {
    std::string name;
    size_t offset;
    size_t size;
    size_t element; // element size of an array, else the size
    bool array;
};

// The name is the key Find looks up. The size is sizeof for a header record and a fixed 32 for an
// event.
struct Layout {
    std::string name;
    size_t size;
    std::vector<Member> members;
};

// The member is passed as a path, so a nested one such as u.u.detail keeps its dots in the name.
// std::declval stands only inside sizeof, which is not evaluated, so no object of T is needed.
#define M(T, m)                                                                                    \
    Member {                                                                                       \
#m, offsetof(T, m), sizeof(std::declval <T &>().m), sizeof(std::declval <T &>().m), false  \
    }
// Like M, but the element size is taken from m[0]: an array of 24 bytes gives size 24 and element
// 1, which is how MultiByte tells byte arrays from arrays of wider values.
#define A(T, m)                                                                                    \
    Member {                                                                                       \
#m, offsetof(T, m), sizeof(std::declval <T &>().m), sizeof(std::declval <T &>().m[0]),     \
            true                                                                                   \
    }

// The same include file is expanded here and in Events(), with one of the two macros defined as
// nothing each time, so each function keeps its own half. The list is a static built on the first
// call, so references into it stay valid for the whole run.
const std::vector<Layout> &Records() {
// The trailing comma belongs to the expansion, since the include file's entries follow one another
// inside one initialiser list.
#define LAYOUT(T, ...) Layout{#T, sizeof(T), {__VA_ARGS__}},
#define EVENT_LAYOUT(...)
    static const std::vector<Layout> records = {
#include "xproto_layouts.inc"
    };
#undef LAYOUT
#undef EVENT_LAYOUT
    return records;
}

// An event is named after its member of the event union and always gets size 32, the wire size of
// an event, because the members listed for it may end before that.
const std::vector<Layout> &Events() {
#define LAYOUT(...)
#define EVENT_LAYOUT(N, ...) Layout{#N, 32, {__VA_ARGS__}},
    static const std::vector<Layout> events = {
#include "xproto_layouts.inc"
    };
#undef LAYOUT
#undef EVENT_LAYOUT
    return events;
}

// Returns the first layout of that name by reference. A missing name is reported and answered with
// an empty layout, so the caller still holds a valid reference and MultiByte of it is an empty
// set.
const Layout &Find(const std::vector<Layout> &list, const std::string &name) {
    for (const Layout &l : list)
        if (l.name == name) return l;
    // A non-fatal failure is required here: the fatal assertions of the framework return without a
    // value and so cannot be used in a function that returns one.
    ADD_FAILURE() << "no layout " << name;
    static const Layout none{};
    return none;
}

// Judges only the last part of a dotted path. rfind with position 0 is a prefix test, so pad, pad1
// and pad00 all match, while bpad has to match as a whole.
bool IsPad(const std::string &name) {
    // Without a dot rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    std::string last = name.substr(name.rfind('.') + 1);
    return last.rfind("pad", 0) == 0 || last.rfind("walign", 0) == 0 || last == "bpad";
}

// The members tile the record from byte 0 without gaps or overlaps (events may end early).
void ExpectTiles(const Layout &l) {
    // Sorting a copy makes the check independent of the order in which the include file lists the
    // members.
    std::vector<Member> m = l.members;
    std::sort(m.begin(), m.end(),
              [](const Member &a, const Member &b) { return a.offset < b.offset; });
    // Holds the end of the previous member. An offset above it means a gap and one below it an
    // overlap: members of sizes 1, 1, 2 and 4 must start at 0, 1, 2 and 4 and leave it at 8.
    size_t at = 0;
    for (const Member &x : m) {
        EXPECT_EQ(x.offset, at) << l.name << "." << x.name;
        at = x.offset + x.size;
    }
    // Size 32 alone does not identify an event, as replies can be 32 bytes too. The header's
    // record names start with x and the union members' names do not, so only the latter may end
    // early.
    if (l.size == 32 && l.name.rfind('x', 0) != 0) {
        EXPECT_LE(at, 32u) << l.name;
    } else
        EXPECT_EQ(at, l.size) << l.name;
}

using FieldSet = std::set<std::pair<size_t, size_t>>;

// The expected side of each comparison: offset and size of the members that need swapping. Single
// bytes drop out because they read the same in both orders; pads and exempt names are skipped
// before any check of their size.
FieldSet MultiByte(const Layout &l, const std::set<std::string> &exempt = {}) {
    FieldSet s;
    for (const Member &x : l.members) {
        if (IsPad(x.name) || exempt.count(x.name)) continue;
        if (x.array) {
            // Byte arrays need no swap. An array of 2- or 4-byte values would otherwise be skipped
            // silently, so it is made a failure.
            EXPECT_EQ(x.element, 1u) << l.name << "." << x.name << " is an array of wider values";
            continue;
        }
        // A wider member that is not an array cannot be one swapped value, so it must be listed by
        // its parts or be exempt.
        EXPECT_LE(x.size, 4u) << l.name << "." << x.name;
        if (x.size == 2 || x.size == 4) s.insert({x.offset, x.size});
    }
    return s;
}

// Brings a swap table into the same set form as MultiByte, so the two compare equal whatever order
// the table uses.
FieldSet Fields(std::span<const SwapField> f) {
    FieldSet s;
    for (const SwapField &x : f) {
        EXPECT_TRUE(x.size == 2 || x.size == 4);
        // Swapping a field twice would put it back in its old order, and the set alone would hide
        // the repeat, so the result of the insertion is checked.
        EXPECT_TRUE(s.insert({x.offset, x.size}).second) << "field " << int(x.offset) << " twice";
    }
    return s;
}

// Checks the include file itself. A member forgotten there shows up as a gap, and without this the
// comparisons below could agree on a list that lacks it.
TEST(SwapLayoutTest, HeaderRecordsTileTheirSizes) {
    for (const Layout &l : Records()) ExpectTiles(l);
    for (const Layout &l : Events()) ExpectTiles(l);
}

// Replies: the record of each opcode, and the members no swapper touches.
struct ReplyRecord {
    // The key into the map built from ReplySwapEntries. Several opcodes may share a record, as 26
    // and 31 do, but each has its own row here.
    int opcode;
    const char *record;
    std::set<std::string> exempt; // the length of replies whose length is always 0
};
// Must stay above replyRecords: objects at namespace scope in one file are initialised from top to
// bottom, and the rows copy this set.
const std::set<std::string> kLength = {"length"};
const ReplyRecord replyRecords[] = {
    {3, "xGetWindowAttributesReply", {}},
    {14, "xGetGeometryReply", kLength},
    {15, "xQueryTreeReply", {}},
    {16, "xInternAtomReply", kLength},
    {17, "xGetAtomNameReply", {}},
    {20, "xGetPropertyReply", {}},
    {21, "xListPropertiesReply", {}},
    {23, "xGetSelectionOwnerReply", kLength},
    {26, "xGrabPointerReply", kLength},
    {31, "xGrabPointerReply", kLength},
    {38, "xQueryPointerReply", kLength},
    {39, "xGetMotionEventsReply", {}},
    {40, "xTranslateCoordsReply", kLength},
    {43, "xGetInputFocusReply", kLength},
    {44, "xQueryKeymapReply", {}},
    {47, "xQueryFontReply", {}},
    {48, "xQueryTextExtentsReply", kLength},
    {49, "xListFontsReply", {}},
    {50, "xListFontsWithInfoReply", {}},
    {52, "xGetFontPathReply", {}},
    {73, "xGetImageReply", {}},
    {83, "xListInstalledColormapsReply", {}},
    {84, "xAllocColorReply", kLength},
    {85, "xAllocNamedColorReply", kLength},
    {86, "xAllocColorCellsReply", {}},
    {87, "xAllocColorPlanesReply", {}},
    {91, "xQueryColorsReply", {}},
    {92, "xLookupColorReply", kLength},
    {97, "xQueryBestSizeReply", kLength},
    {98, "xQueryExtensionReply", kLength},
    {99, "xListExtensionsReply", {}},
    {101, "xGetKeyboardMappingReply", {}},
    {103, "xGetKeyboardControlReply", {}},
    {106, "xGetPointerControlReply", kLength},
    {108, "xGetScreenSaverReply", kLength},
    {110, "xListHostsReply", {}},
    {116, "xSetMappingReply", kLength},
    {117, "xGetPointerMappingReply", {}},
    {118, "xSetMappingReply", kLength},
    {119, "xGetModifierMappingReply", {}},
};

TEST(SwapLayoutTest, ReplyTablesNameExactlyTheMultiByteMembers) {
    // The map keeps pointers to entries after the loop, so it relies on ReplySwapEntries() handing
    // out storage that outlives the loop.
    std::map<int, const ReplySwapEntry *> byOpcode;
    for (const ReplySwapEntry &s : ReplySwapEntries())
        for (CARD8 op : s.opcodes) {
            // emplace refuses a key that is already there, so this fails when two entries claim
            // the same opcode.
            EXPECT_TRUE(byOpcode.emplace(op, &s).second) << int(op);
        }
    // Catches a table opcode that has no row here. The loop below catches the reverse, a row
    // without a table entry.
    EXPECT_EQ(byOpcode.size(), std::size(replyRecords))
        << "an opcode with a reply has no record here";
    for (const ReplyRecord &r : replyRecords) {
        SCOPED_TRACE(r.record);
        // Has to be fatal: operator[] below would insert a null pointer for a missing opcode, and
        // that would then be dereferenced.
        ASSERT_TRUE(byOpcode.count(r.opcode)) << r.opcode;
        const Layout &l = Find(Records(), r.record);
        // Equality fails on a missing field and on a surplus one alike. For xGetInputFocusReply
        // the sequence number {2, 2} and the focus {8, 4} are expected, and the exempt length at 4
        // must not be in the table.
        EXPECT_EQ(Fields(byOpcode[r.opcode]->fields), MultiByte(l, r.exempt));
    }
}

// Events by type: the sub-record of the event union.
const std::map<int, std::string> eventRecords = {
    {2, "keyButtonPointer"},
    {3, "keyButtonPointer"},
    {4, "keyButtonPointer"},
    {5, "keyButtonPointer"},
    {6, "keyButtonPointer"},
    {7, "enterLeave"},
    {8, "enterLeave"},
    {9, "focus"},
    {10, "focus"},
    {12, "expose"},
    {13, "graphicsExposure"},
    {14, "noExposure"},
    {15, "visibility"},
    {16, "createNotify"},
    {17, "destroyNotify"},
    {18, "unmapNotify"},
    {19, "mapNotify"},
    {20, "mapRequest"},
    {21, "reparent"},
    {22, "configureNotify"},
    {23, "configureRequest"},
    {24, "gravity"},
    {25, "resizeRequest"},
    {26, "circulate"},
    {27, "circulate"},
    {28, "property"},
    {29, "selectionClear"},
    {30, "selectionRequest"},
    {31, "selectionNotify"},
    {32, "colormap"},
    {33, "clientMessage"},
    {34, "mappingNotify"},
};

TEST(SwapLayoutTest, EventTablesNameExactlyTheMultiByteMembers) {
    std::map<int, const EventSwapEntry *> byType;
    // An entry covers an inclusive range of types, unlike replies and requests, which list their
    // opcodes one by one.
    for (const EventSwapEntry &s : EventSwapEntries())
        for (int t = s.firstType; t <= s.lastType; t++) {
            EXPECT_TRUE(byType.emplace(t, &s).second) << t;
        }
    for (int t = 0; t <= 34; t++) {
        // Type 1 is the wire value that marks a reply, so no event may claim it. Types 0 and 2 to
        // 34 must each have exactly one entry.
        EXPECT_EQ(byType.count(t), t == 1 ? 0u : 1u) << t;
    }
    for (const auto &[type, record] : eventRecords) {
        SCOPED_TRACE(record);
        const Layout &l = Find(Events(), record);
        const EventSwapEntry &s = *byType[type];
        FieldSet swapped = Fields(s.fields);
        EXPECT_EQ(swapped, MultiByte(l));
        // Every named byte of the record is copied, and no copied byte lies in a swapped field.
        std::set<size_t> copied(s.copied.begin(), s.copied.end());
        // The detail byte is let off here, so a table may copy it or leave it out.
        for (const Member &x : l.members)
            if (x.size == 1 && !IsPad(x.name) && x.name != "u.u.detail") {
                EXPECT_TRUE(copied.count(x.offset)) << x.name;
            }
        // Each field is spread into its bytes, so {4, 4} covers 4 to 7. A copied byte among them
        // would put one byte of the value back in its old place.
        for (auto [off, size] : swapped)
            for (size_t b = off; b < off + size; b++) {
                EXPECT_FALSE(copied.count(b)) << b;
            }
    }
    // Type 0 is the error, which has a header record of its own and is therefore not in
    // eventRecords.
    const Layout &error = Find(Records(), "xError");
    EXPECT_EQ(Fields(byType[0]->fields), MultiByte(error));
    EXPECT_EQ(std::set<size_t>(byType[0]->copied.begin(), byType[0]->copied.end()),
              (std::set<size_t>{offsetof(xError, errorCode), offsetof(xError, majorCode)}));
    // Type 11, KeymapNotify, carries only single bytes after its type, so nothing is swapped and
    // all 32 bytes are copied.
    EXPECT_TRUE(byType[11]->fields.empty());
    EXPECT_EQ(byType[11]->copied.size(), 32u);
}

// Requests by opcode: the record of each; structures that several requests share appear
// under each opcode.
const std::map<int, std::string> requestRecords = {
    {1, "xCreateWindowReq"},
    {2, "xChangeWindowAttributesReq"},
    {3, "xResourceReq"},
    {4, "xResourceReq"},
    {5, "xResourceReq"},
    {6, "xChangeSaveSetReq"},
    {7, "xReparentWindowReq"},
    {8, "xResourceReq"},
    {9, "xResourceReq"},
    {10, "xResourceReq"},
    {11, "xResourceReq"},
    {12, "xConfigureWindowReq"},
    {13, "xCirculateWindowReq"},
    {14, "xResourceReq"},
    {15, "xResourceReq"},
    {16, "xInternAtomReq"},
    {17, "xResourceReq"},
    {18, "xChangePropertyReq"},
    {19, "xDeletePropertyReq"},
    {20, "xGetPropertyReq"},
    {21, "xResourceReq"},
    {22, "xSetSelectionOwnerReq"},
    {23, "xResourceReq"},
    {24, "xConvertSelectionReq"},
    {25, "xSendEventReq"},
    {26, "xGrabPointerReq"},
    {27, "xResourceReq"},
    {28, "xGrabButtonReq"},
    {29, "xUngrabButtonReq"},
    {30, "xChangeActivePointerGrabReq"},
    {31, "xGrabKeyboardReq"},
    {32, "xResourceReq"},
    {33, "xGrabKeyReq"},
    {34, "xUngrabKeyReq"},
    {35, "xAllowEventsReq"},
    {36, "xReq"},
    {37, "xReq"},
    {38, "xResourceReq"},
    {39, "xGetMotionEventsReq"},
    {40, "xTranslateCoordsReq"},
    {41, "xWarpPointerReq"},
    {42, "xSetInputFocusReq"},
    {43, "xReq"},
    {44, "xReq"},
    {45, "xOpenFontReq"},
    {46, "xResourceReq"},
    {47, "xResourceReq"},
    {48, "xQueryTextExtentsReq"},
    {49, "xListFontsReq"},
    {50, "xListFontsReq"},
    {51, "xSetFontPathReq"},
    {52, "xReq"},
    {53, "xCreatePixmapReq"},
    {54, "xResourceReq"},
    {55, "xCreateGCReq"},
    {56, "xChangeGCReq"},
    {57, "xCopyGCReq"},
    {58, "xSetDashesReq"},
    {59, "xSetClipRectanglesReq"},
    {60, "xResourceReq"},
    {61, "xClearAreaReq"},
    {62, "xCopyAreaReq"},
    {63, "xCopyPlaneReq"},
    {64, "xPolyPointReq"},
    {65, "xPolyPointReq"},
    {66, "xPolySegmentReq"},
    {67, "xPolySegmentReq"},
    {68, "xPolySegmentReq"},
    {69, "xFillPolyReq"},
    {70, "xPolySegmentReq"},
    {71, "xPolySegmentReq"},
    {72, "xPutImageReq"},
    {73, "xGetImageReq"},
    {74, "xPolyTextReq"},
    {75, "xPolyTextReq"},
    {76, "xImageTextReq"},
    {77, "xImageTextReq"},
    {78, "xCreateColormapReq"},
    {79, "xResourceReq"},
    {80, "xCopyColormapAndFreeReq"},
    {81, "xResourceReq"},
    {82, "xResourceReq"},
    {83, "xResourceReq"},
    {84, "xAllocColorReq"},
    {85, "xAllocNamedColorReq"},
    {86, "xAllocColorCellsReq"},
    {87, "xAllocColorPlanesReq"},
    {88, "xFreeColorsReq"},
    {89, "xStoreColorsReq"},
    {90, "xStoreNamedColorReq"},
    {91, "xQueryColorsReq"},
    {92, "xLookupColorReq"},
    {93, "xCreateCursorReq"},
    {94, "xCreateGlyphCursorReq"},
    {95, "xResourceReq"},
    {96, "xRecolorCursorReq"},
    {97, "xQueryBestSizeReq"},
    {98, "xQueryExtensionReq"},
    {99, "xReq"},
    {100, "xChangeKeyboardMappingReq"},
    {101, "xGetKeyboardMappingReq"},
    {102, "xChangeKeyboardControlReq"},
    {103, "xReq"},
    {104, "xBellReq"},
    {105, "xChangePointerControlReq"},
    {106, "xReq"},
    {107, "xSetScreenSaverReq"},
    {108, "xReq"},
    {109, "xChangeHostsReq"},
    {110, "xListHostsReq"},
    {111, "xChangeModeReq"},
    {112, "xChangeModeReq"},
    {113, "xResourceReq"},
    {114, "xRotatePropertiesReq"},
    {115, "xChangeModeReq"},
    {116, "xSetPointerMappingReq"},
    {117, "xReq"},
    {118, "xSetModifierMappingReq"},
    {119, "xReq"},
    {127, "xReq"},
};

TEST(SwapLayoutTest, RequestTablesNameExactlyTheMultiByteMembers) {
    std::map<int, const RequestSwapEntry *> byOpcode;
    for (const RequestSwapEntry &s : RequestSwapEntries())
        for (CARD8 op : s.opcodes) {
            EXPECT_TRUE(byOpcode.emplace(op, &s).second) << int(op);
        }
    // Equal sizes, together with the lookup of each opcode below, make table and map match one to
    // one.
    EXPECT_EQ(byOpcode.size(), requestRecords.size());
    for (const auto &[op, record] : requestRecords) {
        SCOPED_TRACE(record + " opcode " + std::to_string(op));
        ASSERT_TRUE(byOpcode.count(op));
        const RequestSwapEntry &s = *byOpcode[op];
        const Layout &l = Find(Records(), record);
        FieldSet swapped = Fields(s.fields);
        swapped.insert({2, 2}); // the length, swapped first by every handler
        EXPECT_EQ(swapped,
                  MultiByte(l, {"event"})); // the event SendEvent carries has its own swapper
        // The length rule covers the fixed part exactly, and a list starts right after it.
        if (s.rule != LengthRule::None) {
            // Lengths count 4-byte units: GetProperty has length 6 for a record of 24 bytes.
            EXPECT_EQ(4u * s.length, l.size);
        }
        // An embedded event is left out because it lies inside the fixed record, at byte 12 of
        // SendEvent's 44, and not behind it.
        if (s.list != ListKind::None && s.list != ListKind::Event) {
            EXPECT_EQ(s.listOffset, l.size);
        }
    }
}

TEST(SwapLayoutTest, ListRecordsOfTheTailWritersAndRequests) {
    // Colour items, time coordinates, colour records and host entries as the writers walk them.
    EXPECT_EQ(MultiByte(Find(Records(), "xColorItem")), (FieldSet{{0, 4}, {4, 2}, {6, 2}, {8, 2}}));
    // The size is the step from one item to the next. The swapped fields end at byte 10, and two
    // single bytes fill the rest.
    EXPECT_EQ(sizeof(xColorItem), 12u);
    EXPECT_EQ(MultiByte(Find(Records(), "xTimecoord")), (FieldSet{{0, 4}, {4, 2}, {6, 2}}));
    EXPECT_EQ(sizeof(xTimecoord), 8u);
    EXPECT_EQ(MultiByte(Find(Records(), "xrgb")), (FieldSet{{0, 2}, {2, 2}, {4, 2}}));
    // Three 16-bit values take 6 bytes, but the step is 8, so a walk by the fields alone would
    // drift after the first record.
    EXPECT_EQ(sizeof(xrgb), 8u);
    EXPECT_EQ(MultiByte(Find(Records(), "xHostEntry")), (FieldSet{{2, 2}}));
    EXPECT_EQ(sizeof(xHostEntry), 4u);
    // The font reply is a 60-byte head followed by 8-byte properties and then 12-byte metrics.
    // These sizes fix the offsets at which such a walk must land.
    EXPECT_EQ(sizeof(xFontProp), 8u);
    EXPECT_EQ(sizeof(xCharInfo), 12u);
    EXPECT_EQ(sizeof(xQueryFontReply), 60u);
}

} // namespace
