// The extension registry: opcodes and code blocks, aliases, the two core queries, and
// the vector slots after a shutdown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dix_double.h"
#include "extension.h"
#include "swap.h"

namespace {

// Returns 100 where the swapped handler returns 101, so the two can be told apart by result as
// well as by the addresses that the tests compare in the vectors.
int MainProc(ClientPtr) {
    return 100;
}
int SwappedMainProc(ClientPtr) {
    return 101;
}
// Adds 1000 to the request's second byte so that a result can be traced to this callback: a byte
// of 7 gives 1007, while a plain read would give 7 and a major opcode without an extension gives
// 0.
CARD16 MinorProc(ClientPtr client) {
    return static_cast<CARD16>(client->requestData[1] + 1000);
}
// Names in the order CloseProc received them. The callback gets no pointer to the fixture, so the
// record is a global and SetUp has to empty it between tests.
std::vector<std::string> closed;
void CloseProc(ExtensionRec *ext) {
    closed.push_back(ext->name);
}
// Overwrites the whole destination with one pattern. What the tests store and compare is its
// address in EventSwapTable.
void ExtEventSwap(const EventRec *, EventRec *to) {
    std::memset(to, 0xEE, sizeof *to);
}

// Passes four non-null callbacks, which leaves the event and error counts, the number of
// extensions and memory as the reasons for a refusal. Tests of null callbacks call
// RegisterExtension directly.
ExtensionRec *Register(const char *name, int events, int errors) {
    return RegisterExtension(name, events, errors, MainProc, SwappedMainProc, CloseProc, MinorProc);
}

// Tests write a request into the fixture's buffer and call the handler directly, without a
// dispatch loop in between. The length a handler sees is therefore the one stored in bytes 2 and 3
// of that buffer, in 4-byte units.
class ExtensionTest : public ::testing::Test {
protected:
    void SetUp() override {
        dixtest::ResetDix();
        // Emptied after the reset, so that names a close callback might add during the reset are
        // dropped too.
        closed.clear();
        // The two query handlers go in before the defaults are filled, since the fill is for slots
        // that are still empty.
        RequestVector[98] = ProcQueryExtension;
        RequestVector[99] = ProcListExtensions;
        FillRequestVectorDefaults();
        client = dixtest::MakeClient(1);
        client->requestData = request;
        client->sequenceNumber = 0x1234;
        // Taken last, so that the client made above is part of the count and a test can ask for
        // exact equality after a shutdown.
        baseline = dixtest::LiveAllocations();
    }
    void TearDown() override { dixtest::ResetDix(); }

    // A QueryExtension request for `name` with `units` as its length (0: the right length).
    void QueryRequest(const std::string &name, unsigned units = 0) {
        // Clearing the whole buffer removes the tail of a longer name from an earlier request and
        // leaves zero padding behind the new one.
        std::memset(request, 0, sizeof request);
        request[0] = 98;
        // Two units for the 8-byte header plus the name rounded up: "SHAPE" has 5 bytes, (5 + 3) /
        // 4 = 2, so 4 units in all. An empty name gives 2. Because 0 selects this computed length,
        // a test cannot use it to ask for a length of zero.
        PutCard16(request, 2, static_cast<CARD16>(units ? units : 2 + (name.size() + 3) / 4));
        PutCard16(request, 4, static_cast<CARD16>(name.size()));
        // The name starts at byte 8, so the 256-byte buffer takes names of up to 248 bytes.
        std::memcpy(request + 8, name.data(), name.size());
    }
    std::vector<uint8_t> Query(const std::string &name) {
        QueryRequest(name);
        // Output of earlier calls is dropped first, so the vector returned holds this reply alone.
        // It belongs to the caller and does not change with later requests.
        dixtest::ClearOutput();
        EXPECT_EQ(ProcQueryExtension(client), Success);
        return dixtest::Output(client);
    }
    std::vector<uint8_t> List() {
        std::memset(request, 0, sizeof request);
        request[0] = 99;
        // One unit is the bare 4-byte request. ProcListExtensions answers BadLength to a longer
        // one.
        PutCard16(request, 2, 1);
        dixtest::ClearOutput();
        EXPECT_EQ(ProcListExtensions(client), Success);
        return dixtest::Output(client);
    }

    ClientPtr client = nullptr;
    CARD8 request[256] = {};
    long baseline = 0;
};

TEST_F(ExtensionTest, TheInitialRequestVectorHasEveryOpcodeAndEmptySlotsAnswerBadRequest) {
    // Two slots are emptied by hand so that this call of the fill has work to do even though SetUp
    // already ran it. Slot 255 shows that it reaches the end of the vector.
    InitialRequestVector[200] = nullptr;
    InitialRequestVector[255] = nullptr;
    FillRequestVectorDefaults();
    for (int op = 0; op < 256; op++) EXPECT_NE(InitialRequestVector[op], nullptr) << op;
    EXPECT_EQ(InitialRequestVector[200], &ProcBadRequest);
    EXPECT_EQ(InitialRequestVector[255], &ProcBadRequest);
}

// Codes are handed out in sequence and the end fields are exclusive: one event from 64 ends at 65,
// and the next two run from 65 to 67. An extension without errors gets firstError 0 and uses up no
// code, so TWO's three errors still start at 128 and end at 131.
TEST_F(ExtensionTest, RegistrationHandsOutOpcodesAndCodeBlocks) {
    ExtensionRec *shape = Register("SHAPE", 1, 0);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->majorOpcode, 128);
    EXPECT_EQ(shape->firstEvent, 64);
    EXPECT_EQ(shape->eventEnd, 65);
    EXPECT_EQ(shape->firstError, 0);
    EXPECT_EQ(RequestVector[128], &MainProc);
    EXPECT_EQ(SwappedRequestVector[128], &SwappedMainProc);
    ExtensionRec *two = Register("TWO", 2, 3);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->majorOpcode, 129);
    EXPECT_EQ(two->firstEvent, 65);
    EXPECT_EQ(two->eventEnd, 67);
    EXPECT_EQ(two->firstError, 128);
    EXPECT_EQ(two->errorEnd, 131);
}

// Each refusal must return null and use up nothing. The limits come from the starting codes: 65
// events from 64 would end at 129, past 128, and 128 errors from 128 would end at 256, past 255.
TEST_F(ExtensionTest, RefusalsLeaveTheRegistryUnchanged) {
    EXPECT_EQ(RegisterExtension("X", 0, 0, nullptr, SwappedMainProc, CloseProc, MinorProc),
              nullptr);
    EXPECT_EQ(RegisterExtension("X", 0, 0, MainProc, nullptr, CloseProc, MinorProc), nullptr);
    EXPECT_EQ(RegisterExtension("X", 0, 0, MainProc, SwappedMainProc, nullptr, MinorProc), nullptr);
    EXPECT_EQ(RegisterExtension("X", 0, 0, MainProc, SwappedMainProc, CloseProc, nullptr), nullptr);
    EXPECT_EQ(Register("MANY", 65, 0), nullptr) << "event codes end at 127";
    EXPECT_EQ(Register("ERRS", 0, 128), nullptr) << "error codes end at 254";
    // Exactly fills both ranges: 64 + 64 = 128 and 128 + 127 = 255. After it a single further
    // event or error is refused, while an extension with neither still fits.
    ASSERT_NE(Register("ALL", 64, 127), nullptr);
    EXPECT_EQ(Register("ONE_MORE_EVENT", 1, 0), nullptr);
    EXPECT_EQ(Register("ONE_MORE_ERROR", 0, 1), nullptr);
    EXPECT_EQ(numExtensions, 1);
    dixtest::FailAllocationsAfter(1);
    EXPECT_EQ(Register("NOMEM", 0, 0), nullptr);
    dixtest::FailAllocationsAfter(-1);
    EXPECT_EQ(numExtensions, 1);
    // ALL holds 128, so 129 shows that none of the refused calls, the one out of memory included,
    // used up an opcode.
    EXPECT_EQ(Register("NEXT", 0, 0)->majorOpcode, 129);
}

// Opcodes 128 to 255 leave room for 128 extensions, and index 127 gets 128 + 127 = 255. They ask
// for no events or errors, so no other limit is reached first.
TEST_F(ExtensionTest, AtMost128Extensions) {
    for (int i = 0; i < 128; i++) {
        ASSERT_NE(Register(("E" + std::to_string(i)).c_str(), 0, 0), nullptr) << i;
    }
    EXPECT_EQ(Register("E128", 0, 0), nullptr);
    EXPECT_EQ(extensions[127]->majorOpcode, 255);
}

// The absent names are near misses: other case, a trailing space, a prefix and the empty string.
// An alias must answer with the codes of the extension it stands for, and an absent name with
// zeros in all four fields.
TEST_F(ExtensionTest, QueryAnswersByExactNameOrAlias) {
    Register("SHAPE", 1, 0);
    ExtensionRec *two = Register("TWO", 0, 2);
    ASSERT_TRUE(RegisterExtensionAlias("Second", two));
    struct Case {
        std::string name;
        bool present;
        int major, event, error;
    } cases[] = {
        {"SHAPE", true, 128, 64, 0}, {"TWO", true, 129, 0, 128}, {"Second", true, 129, 0, 128},
        {"shape", false, 0, 0, 0},   {"SHAPE ", false, 0, 0, 0}, {"SHAP", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        auto out = Query(c.name);
        ASSERT_EQ(out.size(), 32u) << c.name;
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(GetCard16(out.data(), 2), 0x1234);
        EXPECT_EQ(GetCard32(out.data(), 4), 0u);
        EXPECT_EQ(out[8], c.present) << c.name;
        EXPECT_EQ(out[9], c.major) << c.name;
        EXPECT_EQ(out[10], c.event) << c.name;
        EXPECT_EQ(out[11], c.error) << c.name;
        // The rest of the 32-byte reply is padding. It has to be zero, or leftover memory would go
        // out to the client.
        for (int i = 12; i < 32; i++) {
            EXPECT_EQ(out[i], 0) << c.name << " byte " << i;
        }
    }
}

TEST_F(ExtensionTest, QueryRefusesANameOutsideTheRequest) {
    Register("SHAPE", 1, 0);
    // Three units are 12 bytes, which leaves 4 behind the header for a 5-byte name.
    QueryRequest("SHAPE", 3); // 5 bytes need 2 + 2 units
    EXPECT_EQ(ProcQueryExtension(client), BadLength);
    QueryRequest("", 1);
    EXPECT_EQ(ProcQueryExtension(client), BadLength);
    EXPECT_TRUE(dixtest::Output(client).empty());
    // A one-unit request is refused from its own four bytes, nothing behind them read.
    std::vector<uint8_t> alone(request, request + 4);
    // The vector holds exactly four bytes, so a handler that read the name length at byte 4 before
    // checking the request length would run past its end, where a memory checker can see it.
    client->requestData = alone.data();
    EXPECT_EQ(ProcQueryExtension(client), BadLength);
    // The vector dies with this test, and TearDown runs after it. The client must not be left
    // pointing into freed memory.
    client->requestData = request;
}

// The sequence number 0x1234 must leave with 0x12 first, the reverse of a little-endian host. The
// request itself stays in host order, because the handler is called directly and not through the
// swapped vector.
TEST_F(ExtensionTest, SwappedClientGetsTheQueryReplySwapped) {
    Register("SHAPE", 1, 0);
    client->byteSwapped = TRUE;
    auto out = Query("SHAPE");
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(out[2], 0x12);
    EXPECT_EQ(out[3], 0x34);
    EXPECT_EQ(out[8], 1);
    EXPECT_EQ(out[9], 128);
}

// Each entry is a length byte and the name, and the list is padded to 4 bytes. "SHAPE" alone takes
// 6 bytes, padded to 8, so the length is 2 units and the reply 40 bytes.
TEST_F(ExtensionTest, ListGivesNamesThenAliasesLastFirst) {
    auto empty = List();
    ASSERT_EQ(empty.size(), 32u);
    EXPECT_EQ(empty[1], 0);
    EXPECT_EQ(GetCard32(empty.data(), 4), 0u);

    Register("SHAPE", 1, 0);
    auto one = List();
    ASSERT_EQ(one.size(), 40u);
    EXPECT_EQ(one[1], 1);
    EXPECT_EQ(GetCard32(one.data(), 4), 2u);
    EXPECT_EQ(std::string(one.begin() + 32, one.begin() + 38), std::string("\5SHAPE"));

    ExtensionRec *two = Register("TWO", 0, 0);
    RegisterExtensionAlias("a1", two);
    RegisterExtensionAlias("a2", two);
    auto all = List();
    // The octal escapes are the length bytes. The entries take 6 + 4 + 3 + 3 = 16 bytes, which is
    // 4 units without padding and makes a reply of 48 bytes.
    const std::string list("\5SHAPE\3TWO\2a2\2a1", 16);
    EXPECT_EQ(all[1], 4);
    EXPECT_EQ(GetCard32(all.data(), 4), 4u);
    ASSERT_EQ(all.size(), 48u);
    EXPECT_EQ(std::string(all.begin() + 32, all.end()), list);

    PutCard16(request, 2, 2);
    EXPECT_EQ(ProcListExtensions(client), BadLength);
}

// A major opcode without a registered extension gives 0, be it a core one or the free 129 next to
// SHAPE's 128. MinorOpcodeFromRequest reads the byte itself and so gives 7 where the callback
// gives 1007.
TEST_F(ExtensionTest, MinorOpcodeComesFromTheOwningExtension) {
    Register("SHAPE", 1, 0);
    request[1] = 7;
    for (int major : {0, 98, 127, 129, 255}) {
        request[0] = static_cast<CARD8>(major);
        EXPECT_EQ(ExtensionMinorOpcode(client), 0) << major;
    }
    request[0] = 128;
    EXPECT_EQ(ExtensionMinorOpcode(client), 1007);
    EXPECT_EQ(MinorOpcodeFromRequest(client), 7);
}

TEST_F(ExtensionTest, ShutDownClosesLastFirstAndRestoresTheSlots) {
    ExtensionRec *shape = Register("SHAPE", 1, 0);
    // The swap routine is stored by hand, as an extension would do after registering. The shutdown
    // has to reset this slot along with TWO's two, 65 and 66.
    EventSwapTable[shape->firstEvent] = ExtEventSwap;
    ExtensionRec *two = Register("TWO", 2, 1);
    RegisterExtensionAlias("alias", two);
    ShutDownExtensions();
    // The alias adds no entry of its own: closing goes by extension, the last registered first.
    EXPECT_EQ(closed, (std::vector<std::string>{"TWO", "SHAPE"}));
    EXPECT_EQ(numExtensions, 0);
    for (int op : {128, 129}) {
        EXPECT_EQ(RequestVector[op], &ProcBadRequest);
        EXPECT_EQ(SwappedRequestVector[op], &ProcBadRequest);
    }
    for (int e : {64, 65, 66}) {
        EXPECT_EQ(EventSwapTable[e], static_cast<EventSwapPtr>(NotImplemented));
    }
    // Equality with the count from SetUp shows that the records, their names and the alias were
    // all released.
    EXPECT_EQ(dixtest::LiveAllocations(), baseline);
    // An opcode of an extension that did not come back answers BadRequest.
    request[0] = 128;
    EXPECT_EQ(RequestVector[128](client), BadRequest);
    EXPECT_EQ(ExtensionMinorOpcode(client), 0);
    // The next generation numbers afresh.
    ExtensionRec *again = Register("SHAPE", 1, 0);
    EXPECT_EQ(again->majorOpcode, 128);
    // Without a reset of the counters the first event would be 67 here and the first error below
    // 129.
    EXPECT_EQ(again->firstEvent, 64);
    ExtensionRec *errs = Register("ERRS", 0, 1);
    EXPECT_EQ(errs->firstError, 128);
}

} // namespace

// The stand-in SHAPE of this test program registers as SHAPE does.
void StartShapeExtension() {
    // This function has external linkage so that StartExtensions, in another source file, can link
    // to it. The null check keeps a refused registration from touching the event table.
    ExtensionRec *ext =
        RegisterExtension("SHAPE", 1, 0, MainProc, SwappedMainProc, CloseProc, MinorProc);
    if (ext) EventSwapTable[ext->firstEvent] = ExtEventSwap;
}

namespace {

TEST_F(ExtensionTest, StartExtensionsFollowsTheShapeSetting) {
    // The setting is a global that outlives the fixture, so its value is put back at the end for
    // later tests.
    int kept = shapeExtensionSetting;
    shapeExtensionSetting = 0;
    StartExtensions();
    EXPECT_EQ(numExtensions, 0);
    EXPECT_EQ(Query("SHAPE")[8], 0);
    // Query left opcode 98 in the buffer, so the request is made one for 128 again before the slot
    // is called.
    request[0] = 128;
    EXPECT_EQ(RequestVector[128](client), BadRequest);
    shapeExtensionSetting = 1;
    StartExtensions();
    ASSERT_EQ(numExtensions, 1);
    auto out = Query("SHAPE");
    EXPECT_EQ(out[8], 1);
    EXPECT_EQ(out[9], 128);
    EXPECT_EQ(out[10], 64);
    EXPECT_EQ(out[11], 0);
    EXPECT_EQ(EventSwapTable[64], &ExtEventSwap);
    // A reset without SHAPE leaves nothing of it behind.
    ShutDownExtensions();
    shapeExtensionSetting = 0;
    StartExtensions();
    EXPECT_EQ(RequestVector[128], &ProcBadRequest);
    EXPECT_EQ(EventSwapTable[64], static_cast<EventSwapPtr>(NotImplemented));
    shapeExtensionSetting = kept;
}

} // namespace
