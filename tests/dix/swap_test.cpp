// Byte swapping at work: replies, events, tails, the set-up exchange and requests through
// the swapped vector, each swapped twice back to where it started.
#include <gtest/gtest.h>

#include <X11/Xproto.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "dix_double.h"
#include "swap.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Event types (X11/X.h cannot be included next to the server headers).

Bytes Random(size_t n, unsigned seed) {
    // The standard fixes the output of mt19937 for a given seed, so a failure repeats with the
    // same bytes on every run and platform.
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto &x : b) x = static_cast<uint8_t>(gen());
    return b;
}

// True when a holds the bytes of b back to front, as 1 2 3 4 against 4 3 2 1. A value that reads
// the same both ways passes even if it was not swapped, which is why the tests feed random bytes.
bool Reversed(const uint8_t *a, const uint8_t *b, size_t size) {
    for (size_t i = 0; i < size; i++)
        if (a[i] != b[size - 1 - i]) return false;
    return true;
}

// Only its presence in RequestVector matters to SwapTest, whose tests never send a request through
// the vector.
int CoreHandler(ClientPtr) {
    return Success;
}

// The dispatch and swap tables are global, so the state is reset before and after each test to
// keep one test from influencing the next.
class SwapTest : public ::testing::Test {
protected:
    void SetUp() override {
        dixtest::ResetDix();
        // As after start-up: every core opcode has its handler, so its swappers stay in place.
        for (int op = 1; op < 128; op++) RequestVector[op] = CoreHandler;
        // Has to come after the handlers are set: a core slot that is still empty at this point
        // gets a default that answers BadRequest, as the last test shows.
        FillRequestVectorDefaults();
        client = dixtest::MakeClient(1);
        client->byteSwapped = TRUE;
    }
    void TearDown() override { dixtest::ResetDix(); }

    // What a reply swapper of `op` queues for `reply`.
    Bytes SwapReply(int op, Bytes reply) {
        // Output left by an earlier call would otherwise be counted in. The reply is taken by
        // value, so the caller's bytes remain for comparison even if a swapper works in place.
        dixtest::ClearOutput();
        ReplySwapTable[op](client, static_cast<int>(reply.size()), reply.data());
        return dixtest::Output(client);
    }

    ClientPtr client = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Replies.

TEST_F(SwapTest, EveryReplySwappedTwiceIsTheIdentity) {
    // Uses the entries both as the list of opcodes to try and as the source of the expected
    // fields.
    for (const ReplySwapEntry &entry : ReplySwapEntries()) {
        for (CARD8 op : entry.opcodes) {
            SCOPED_TRACE(int(op));
            // The dispatch table must hold the procedure of the entry, or the checks below would
            // judge a different swapper.
            ASSERT_EQ(ReplySwapTable[op], entry.proc);
            // A reply has at least 32 bytes and grows in steps of 4. A last field of 2 bytes at
            // offset 40 gives (40 + 2 + 3) & ~3 = 44.
            size_t size = 32;
            for (const SwapField &f : entry.fields)
                size = std::max<size_t>(size, (f.offset + f.size + 3u) & ~3u);
            Bytes reply = Random(size, op);
            if (op == 47 || op == 50) {
                // Counts that read the same in both orders, bounded by the byte count.
                reply = Random(60 + 257 * 8 + 5 * 12, op);
                // 0x0101 is 257 properties, which fit the 257 * 8 bytes reserved. 0x01000001
                // claims over 16 million metrics where there is room for 5, so the walk has to
                // stop at the byte count. Counts that changed when swapped would make the second
                // pass walk differently.
                PutCard16(reply.data(), 46, 0x0101);
                PutCard32(reply.data(), 56, 0x01000001);
            }
            Bytes once = SwapReply(op, reply);
            ASSERT_EQ(once.size(), reply.size());
            for (const SwapField &f : entry.fields) {
                EXPECT_TRUE(Reversed(&once[f.offset], &reply[f.offset], f.size)) << int(f.offset);
            }
            // The swapped bytes go through the same swapper again, and every byte has to return,
            // including those no field names.
            EXPECT_EQ(SwapReply(op, once), reply);
        }
    }
}

// The reply has 60 + 2 * 8 + 3 * 12 = 112 bytes, so the metrics start at 76. The swapper must read
// both counts before it swaps them, or it would walk by the reversed numbers.
TEST_F(SwapTest, FontRepliesWalkPropertiesAndMetricsByTheUnswappedCounts) {
    const int props = 2, infos = 3;
    Bytes reply = Random(60 + props * 8 + infos * 12, 7);
    PutCard16(reply.data(), 46, props);
    PutCard32(reply.data(), 56, infos);
    Bytes out = SwapReply(47, reply);
    // The count 2 leaves as the bytes 0, 2, high byte first, which is the client's order.
    EXPECT_EQ(out[46], 0);
    EXPECT_EQ(out[47], props);
    // A property is two 4-byte values, so the fields start at 60, 64, 68 and 72.
    for (int p = 0; p < props; p++)
        for (int k : {0, 4}) {
            EXPECT_TRUE(Reversed(&out[60 + 8 * p + k], &reply[60 + 8 * p + k], 4));
        }
    // A metric is six 16-bit values; the three of them start at 76, 88 and 100.
    for (int i = 0; i < infos; i++)
        for (int k = 0; k < 12; k += 2) {
            EXPECT_TRUE(Reversed(&out[76 + 12 * i + k], &reply[76 + 12 * i + k], 2));
        }
    // ListFontsWithInfo has no metrics: what follows the properties stays as it was.
    Bytes info = SwapReply(50, reply);
    EXPECT_TRUE(std::equal(info.begin() + 76, info.end(), reply.begin() + 76));
    // Counts beyond the bytes given are not followed.
    Bytes shortReply = reply;
    // 5000 properties would take 40000 bytes, while only 52 follow the head.
    PutCard16(shortReply.data(), 46, 5000);
    EXPECT_EQ(SwapReply(47, shortReply).size(), shortReply.size());
}

TEST_F(SwapTest, ShortReplyIsNotReadPastItsEnd) {
    Bytes reply = Random(32, 3);
    Bytes out = SwapReply(3, reply); // GetWindowAttributes holds 44 bytes
    ASSERT_EQ(out.size(), 32u);
    // The last field that fits, bytes 28 to 31, is still swapped; only those beyond byte 32 are
    // left alone.
    EXPECT_TRUE(Reversed(&out[28], &reply[28], 4));
}

TEST_F(SwapTest, ReplyWithoutASwapperClosesTheClientNotTheServer) {
    // Gives the client a current request, opcode 1 and length 1 in the server's order, for the
    // failure path to refer to.
    CARD8 request[4] = {1, 0, 1, 0};
    client->requestData = request;
    Bytes reply(32, 1);
    dixtest::ClearLog();
    EXPECT_NO_THROW(SwapReply(1, reply)); // CreateWindow has no reply
    // A value of -1 marks the client for closing. Nothing may be queued for it, because an
    // unswapped reply would be misread.
    EXPECT_EQ(client->noClientException, -1);
    EXPECT_TRUE(dixtest::Output(client).empty());
    EXPECT_NE(dixtest::Log().find("Not implemented"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Tails.

TEST_F(SwapTest, TailWritersSwapTheirRecordsAndCopiesLeaveTheSource) {
    // 10006 is not a multiple of 4: the writer takes 2501 whole values, 10004 bytes, and drops the
    // last two.
    Bytes list = Random(10006, 3);
    Bytes kept = list;
    dixtest::ClearOutput();
    SwappedReplyCard32sCopy(client, static_cast<int>(list.size()), list.data());
    Bytes out = dixtest::Output(client);
    EXPECT_EQ(list, kept) << "the source is never changed";
    ASSERT_EQ(out.size(), 10004u);
    for (size_t i = 0; i < 10004; i += 4) {
        ASSERT_TRUE(Reversed(&out[i], &list[i], 4)) << i;
    }

    dixtest::ClearOutput();
    // An odd byte count holds 4999 whole values. The pad bytes are not compared below, so only
    // their number is fixed.
    SwappedReplyCard16sCopy(client, 9999, list.data());
    out = dixtest::Output(client);
    EXPECT_EQ(list, kept);
    ASSERT_EQ(out.size(), 10000u) << "9998 bytes, padded";
    for (size_t i = 0; i < 9998; i += 2) {
        ASSERT_TRUE(Reversed(&out[i], &list[i], 2)) << i;
    }

    Bytes inPlace = kept;
    dixtest::ClearOutput();
    // This variant swaps in the caller's buffer. Ten bytes hold two values, so 8 bytes are sent
    // and byte 8 is left as it was.
    SwappedReplyCard32s(client, 10, inPlace.data());
    EXPECT_EQ(dixtest::Output(client).size(), 8u);
    EXPECT_TRUE(Reversed(&inPlace[4], &kept[4], 4));
    EXPECT_EQ(inPlace[8], kept[8]);
}

TEST_F(SwapTest, RecordListsSwappedTwiceAreTheIdentity) {
    using Writer = void (*)(ClientPtr, int, void *);
    // 64 bytes are a whole number of records for all three writers, so no remainder hides a
    // difference.
    for (Writer w : {SwappedReplyCard32s, SwappedReplyTimeCoords, SwappedReplyRgbList}) {
        Bytes list = Random(64, 11), copy = list;
        w(client, 64, copy.data());
        // A writer that did nothing would also pass the identity check, so the first pass must
        // change something.
        EXPECT_NE(copy, list);
        w(client, 64, copy.data());
        EXPECT_EQ(copy, list);
    }
    // A single record shows the field widths, which the identity alone does not: swapping with the
    // wrong widths twice also restores the bytes.
    Bytes t = Random(8, 1), t0 = t;
    SwappedReplyTimeCoords(client, 8, t.data());
    EXPECT_TRUE(Reversed(&t[0], &t0[0], 4));
    EXPECT_TRUE(Reversed(&t[4], &t0[4], 2));
    EXPECT_TRUE(Reversed(&t[6], &t0[6], 2));
    Bytes rgb = Random(8, 2), rgb0 = rgb;
    SwappedReplyRgbList(client, 8, rgb.data());
    for (int k : {0, 2, 4}) {
        EXPECT_TRUE(Reversed(&rgb[k], &rgb0[k], 2));
    }
    // The last two bytes of a colour record are padding and are not swapped.
    EXPECT_EQ(rgb[6], rgb0[6]);
}

TEST_F(SwapTest, HostListStepsByTheUnswappedAddressLength) {
    // Family, pad, length 4 (an internet address), then length 5 padded to 8.
    Bytes hosts = {0, 0, 4, 0, 10, 0, 0, 1, 0, 0, 5, 0, 'a', 'b', 'c', 'd', 'e', 0, 0, 0};
    Bytes h = hosts;
    // The first entry takes 4 + 4 bytes and the second 4 + 8, together 20. Stepping by the swapped
    // length, 0x0400 or 1024, would leave the list after the first entry and miss the second.
    SwappedReplyHostList(client, static_cast<int>(h.size()), h.data());
    EXPECT_EQ(GetCard16(h.data(), 2), 0x0400);
    EXPECT_EQ(GetCard16(h.data(), 10), 0x0500);
    EXPECT_EQ(h[4], 10);
    EXPECT_EQ(h[12], 'a');
    // A length running past the end stops the walk.
    Bytes bad = {0, 0, 0xFF, 0xFF, 1, 2, 3, 4};
    SwappedReplyHostList(client, 8, bad.data());
    // 0xFFFF reads the same in both orders, so the header cannot show whether it was swapped; the
    // address byte is checked instead.
    EXPECT_EQ(bad[4], 1);
}

TEST_F(SwapTest, ArraySwappersHandleEveryRemainder) {
    // Counts 0 to 39 include the empty array and give a block-wise loop of up to 40 elements each
    // possible leftover.
    for (unsigned n = 0; n < 40; n++) {
        // The 4 spare bytes reveal a write past the count, and they keep the buffer from being
        // empty when n is 0.
        Bytes a = Random(4 * n + 4, n), b = a;
        SwapCard32Array(b.data(), n);
        for (unsigned i = 0; i < n; i++) {
            ASSERT_TRUE(Reversed(&b[4 * i], &a[4 * i], 4));
        }
        EXPECT_TRUE(std::equal(b.begin() + 4 * n, b.end(), a.begin() + 4 * n))
            << "nothing past the count";
        Bytes c = a;
        SwapCard16Array(c.data(), n);
        for (unsigned i = 0; i < n; i++) {
            ASSERT_TRUE(Reversed(&c[2 * i], &a[2 * i], 2));
        }
        EXPECT_TRUE(std::equal(c.begin() + 2 * n, c.end(), a.begin() + 2 * n));
    }
}

// ---------------------------------------------------------------------------------------------
// Events.

EventRec Event(const Bytes &b) {
    // Copies exactly 32 bytes, so b must hold at least that many.
    EventRec e;
    std::memcpy(e.bytes, b.data(), 32);
    return e;
}

TEST_F(SwapTest, EveryEventSwappedTwiceIsTheIdentity) {
    for (int type = 0; type < 35; type++) {
        if (type == 1) continue;
        SCOPED_TRACE(type);
        for (unsigned seed = 0; seed < 4; seed++) {
            Bytes b = Random(32, 100 * type + seed);
            // Random bytes fill the rest, but the type has to match the table slot being called.
            b[0] = static_cast<uint8_t>(type);
            // ClientMessage converts its data by the format in byte 1, so the four seeds try the
            // three valid formats and the invalid 7.
            if (type == 33) b[1] = std::array<uint8_t, 4>{8, 16, 32, 7}[seed];
            EventRec e0 = Event(b), e1, e2, e3;
            // The first swap clears bytes that belong to no field, so e2 need not equal e0. What
            // must hold is that a third swap gives the result of the first, and that the bytes not
            // zero in e2 equal the original.
            EventSwapTable[type](&e0, &e1);
            EventSwapTable[type](&e1, &e2);
            EventSwapTable[type](&e2, &e3);
            EXPECT_EQ(0, std::memcmp(&e1, &e3, 32));
            // What survives the first swap comes back unchanged.
            for (int i = 0; i < 32; i++)
                if (e2.bytes[i] != 0) {
                    EXPECT_EQ(e2.bytes[i], e0.bytes[i]) << i;
                }
            EXPECT_EQ(0, std::memcmp(b.data(), &e0, 32)) << "the event itself is not changed";
        }
    }
}

TEST_F(SwapTest, SwappedEventsHoldOnlyTheirFieldsAndBytes) {
    for (const EventSwapEntry &entry : EventSwapEntries()) {
        // One type stands for the whole range of an entry, since all its types share the procedure
        // and the tables.
        Bytes b = Random(32, entry.firstType);
        b[0] = entry.firstType;
        EventRec in = Event(b), out;
        // The filler makes a byte the swapper never writes visible as 0xAA, where a zeroed buffer
        // would hide it.
        std::memset(&out, 0xAA, 32);
        entry.proc(&in, &out);
        // Marks the bytes explained by the tables. Any byte left unmarked must come out as 0, so
        // that nothing stale reaches the client.
        std::vector<bool> covered(32, false);
        for (CARD8 c : entry.copied) {
            EXPECT_EQ(out.bytes[c], in.bytes[c]);
            covered[c] = true;
        }
        for (const SwapField &f : entry.fields) {
            EXPECT_TRUE(Reversed(out.bytes + f.offset, in.bytes + f.offset, f.size))
                << int(entry.firstType);
            for (int i = 0; i < f.size; i++) covered[f.offset + i] = true;
        }
        if (entry.firstType == 33) continue; // data by format, below
        for (int i = 0; i < 32; i++)
            if (!covered[i]) {
                EXPECT_EQ(out.bytes[i], 0) << "type " << int(entry.firstType) << " byte " << i;
            }
    }
}

TEST_F(SwapTest, ClientMessageDataFollowsTheFormat) {
    Bytes b = Random(32, 33);
    b[0] = ClientMessage;
    // 7 and 0 are not valid formats. For them the header is still converted, and the 20 data bytes
    // become zero.
    for (int format : {8, 16, 32, 7, 0}) {
        SCOPED_TRACE(format);
        b[1] = static_cast<uint8_t>(format);
        EventRec in = Event(b), out;
        EventSwapTable[ClientMessage](&in, &out);
        EXPECT_EQ(out.bytes[1], format);
        EXPECT_TRUE(Reversed(out.bytes + 4, in.bytes + 4, 4)) << "window";
        EXPECT_TRUE(Reversed(out.bytes + 8, in.bytes + 8, 4)) << "message type";
        for (int i = 0; i < 20; i++) {
            int unit = format == 16 ? 2 : format == 32 ? 4 : 1;
            int at = 12 + i;
            uint8_t expect = 0;
            if (format == 8 || format == 16 || format == 32) {
                // Finds the unit that holds byte i and mirrors the position inside it. With format
                // 16 and i = 3, the unit starts at 14 and byte 15 must equal input byte 14; with
                // format 32 and i = 5, byte 17 must equal input byte 18.
                int base = 12 + (i / unit) * unit;
                expect = in.bytes[base + unit - 1 - (at - base)];
            }
            EXPECT_EQ(out.bytes[at], expect) << at;
        }
    }
}

TEST_F(SwapTest, KeymapNotifyPassesByteForByte) {
    Bytes b = Random(32, 11);
    b[0] = KeymapNotify;
    EventRec in = Event(b), out;
    EventSwapTable[KeymapNotify](&in, &out);
    // The comparison covers byte 2 onwards too: this event has no sequence number, so the swap
    // common to other events would damage its key bits.
    EXPECT_EQ(0, std::memcmp(&in, &out, 32));
}

TEST_F(SwapTest, ErrorsKeepTheMajorOpcodeAndZeroTheRest) {
    Bytes b = Random(32, 5);
    b[0] = 0xFF; // byte 0 is written as 0 whatever it held
    // The random input has content after byte 10 as well, so the zeros checked below must have
    // been written by the swapper.
    EventRec in = Event(b), out;
    EventSwapTable[0](&in, &out);
    EXPECT_EQ(out.bytes[0], 0);
    EXPECT_EQ(out.bytes[1], in.bytes[1]);
    EXPECT_TRUE(Reversed(out.bytes + 2, in.bytes + 2, 2));
    EXPECT_TRUE(Reversed(out.bytes + 4, in.bytes + 4, 4));
    EXPECT_TRUE(Reversed(out.bytes + 8, in.bytes + 8, 2));
    EXPECT_EQ(out.bytes[10], in.bytes[10]);
    for (int i = 11; i < 32; i++) {
        EXPECT_EQ(out.bytes[i], 0) << i;
    }
}

TEST_F(SwapTest, DefaultSlotsAndEventTypesWithoutASwapper) {
    EXPECT_EQ(EventSwapTable[1], static_cast<EventSwapPtr>(NotImplemented));
    // 35 to 127 lie above the core events. Their slots hold a real function, not null.
    for (int t = 35; t < 128; t++) {
        EXPECT_EQ(EventSwapTable[t], static_cast<EventSwapPtr>(NotImplemented)) << t;
    }
    // A slot is chosen by a byte taken from a request, so all 256 must be callable.
    for (int op = 0; op < 256; op++) {
        EXPECT_NE(RequestVector[op], nullptr);
        EXPECT_NE(SwappedRequestVector[op], nullptr);
        EXPECT_NE(ReplySwapTable[op], nullptr);
    }
    EventRec in{}, out;
    in.bytes[0] = 40;
    std::memset(&out, 0xAA, 32);
    EXPECT_NO_THROW(EventSwapTable[40](&in, &out));
    // The fallback replaces the filler with zero, so the output does not keep its previous
    // content. One byte is sampled.
    EXPECT_EQ(out.bytes[5], 0);
}

// ---------------------------------------------------------------------------------------------
// Set-up exchange.

TEST_F(SwapTest, ClientPrefixAndSetupPrefix) {
    // Byte 0 names the client's byte order and is left alone. The version and the two lengths
    // arrive high byte first and must read as 11, 18 and 16 afterwards.
    Bytes prefix = {'B', 0, 0, 11, 0, 0, 0, 18, 0, 16, 0, 0};
    SwapClientSetupPrefix(prefix.data());
    EXPECT_EQ(GetCard16(prefix.data(), 2), 11);
    EXPECT_EQ(GetCard16(prefix.data(), 6), 18);
    EXPECT_EQ(GetCard16(prefix.data(), 8), 16);
    EXPECT_EQ(prefix[0], 'B');
    Bytes ok = {1, 0, 11, 0, 0, 0, 0x34, 0x12};
    dixtest::ClearOutput();
    SwappedWriteSetupPrefix(client, ok.data());
    // The stored version 11, 0 leaves as 0, 11, and the length bytes 0x34, 0x12 as 0x12, 0x34. The
    // leading success byte stays in place.
    EXPECT_EQ(dixtest::Output(client), (Bytes{1, 0, 0, 11, 0, 0, 0x12, 0x34}));
    EXPECT_EQ(ok[2], 11) << "the stored prefix stays";
}

// A block of two formats and two screens, the second with two depths.
struct Block {
    // The positions are recorded while the block is built, so the checks do not have to find
    // screens, depths and visuals by walking counts that may already be swapped.
    Bytes bytes;
    std::vector<size_t> screens, depths, visuals;
};

Block MakeBlock() {
    Block b;
    // The parts add up to 240 bytes. Random content makes a field left unswapped or a pad left
    // uncleared show up.
    b.bytes = Random(32 + 16 + 2 * 8 + 2 * 40 + 3 * 8 + 3 * 24, 77);
    Bytes &d = b.bytes;
    // The vendor string has 15 bytes and one pad byte at 47, so the formats start at 48 and the
    // first screen at 64.
    PutCard16(d.data(), 16, 15);
    d[20] = 2; // screens
    d[21] = 2; // formats
    std::memcpy(&d[32], "ORV Corporation", 15);
    d[47] = 0;
    size_t pos = 48 + 16;
    // The first screen has one depth with one visual. The second has a depth without visuals
    // followed by one with two, so a walk must cope with an empty list in the middle.
    const int visualsPerDepth[2][2] = {{1, 0}, {0, 2}};
    const int depthCount[2] = {1, 2};
    for (int s = 0; s < 2; s++) {
        b.screens.push_back(pos);
        // The number of depths sits in the last byte of the 40-byte screen record and tells the
        // reader how many depth records follow.
        d[pos + 39] = static_cast<uint8_t>(depthCount[s]);
        pos += 40;
        for (int k = 0; k < depthCount[s]; k++) {
            b.depths.push_back(pos);
            // Overwrites the random count, since the walk depends on it. The screens end up at 64
            // and 136, the depths at 104, 176 and 184, and the visuals at 112, 192 and 216.
            PutCard16(d.data(), pos + 2, static_cast<CARD16>(visualsPerDepth[s][k]));
            pos += 8;
            for (int v = 0; v < visualsPerDepth[s][k]; v++) {
                b.visuals.push_back(pos);
                pos += 24;
            }
        }
    }
    d.resize(pos);
    return b;
}

TEST_F(SwapTest, SetupBlockSwapsEveryMultiByteFieldAndZeroesPads) {
    Block b = MakeBlock();
    const Bytes stored = b.bytes;
    dixtest::ClearOutput();
    SwappedWriteSetupBlock(client, static_cast<int>(stored.size()), b.bytes.data());
    Bytes out = dixtest::Output(client);
    ASSERT_EQ(out.size(), stored.size());
    EXPECT_EQ(b.bytes, stored) << "the stored block is unchanged";
    // The three helpers name what may happen to a byte range: reversed, copied, or cleared. All
    // compare the output with the stored copy, whose counts are still in the server's order.
    auto swapped = [&](size_t at, size_t size) { return Reversed(&out[at], &stored[at], size); };
    auto same = [&](size_t from, size_t to) {
        return std::equal(&out[from], &out[to], &stored[from]);
    };
    auto zero = [&](size_t from, size_t to) {
        return std::all_of(&out[from], &out[to], [](uint8_t x) { return !x; });
    };
    for (size_t f : {offsetof(xConnSetup, release), offsetof(xConnSetup, ridBase),
                     offsetof(xConnSetup, ridMask), offsetof(xConnSetup, motionBufferSize)})
        EXPECT_TRUE(swapped(f, 4)) << f;
    EXPECT_TRUE(swapped(offsetof(xConnSetup, nbytesVendor), 2));
    EXPECT_TRUE(swapped(offsetof(xConnSetup, maxRequestSize), 2));
    // The bytes between the two 16-bit lengths and the pad are single values, among them the
    // counts of screens and formats.
    EXPECT_TRUE(same(offsetof(xConnSetup, numRoots), offsetof(xConnSetup, pad2)));
    EXPECT_TRUE(zero(offsetof(xConnSetup, pad2), sizeof(xConnSetup)));
    EXPECT_TRUE(same(32, 48 + 16)) << "vendor and formats";
    for (size_t s : b.screens) {
        for (size_t f :
             {offsetof(xWindowRoot, windowId), offsetof(xWindowRoot, defaultColormap),
              offsetof(xWindowRoot, whitePixel), offsetof(xWindowRoot, blackPixel),
              offsetof(xWindowRoot, currentInputMask), offsetof(xWindowRoot, rootVisualID)})
            EXPECT_TRUE(swapped(s + f, 4)) << f;
        for (size_t f :
             {offsetof(xWindowRoot, pixWidth), offsetof(xWindowRoot, pixHeight),
              offsetof(xWindowRoot, mmWidth), offsetof(xWindowRoot, mmHeight),
              offsetof(xWindowRoot, minInstalledMaps), offsetof(xWindowRoot, maxInstalledMaps)})
            EXPECT_TRUE(swapped(s + f, 2)) << f;
        // Covers the single bytes at the end of the record, including the number of depths.
        EXPECT_TRUE(same(s + offsetof(xWindowRoot, backingStore), s + sizeof(xWindowRoot)));
    }
    for (size_t d : b.depths) {
        EXPECT_EQ(out[d], stored[d]);
        EXPECT_EQ(out[d + 1], 0);
        EXPECT_TRUE(swapped(d + offsetof(xDepth, nVisuals), 2));
        EXPECT_TRUE(zero(d + offsetof(xDepth, pad2), d + sizeof(xDepth)));
    }
    for (size_t v : b.visuals) {
        EXPECT_TRUE(swapped(v + offsetof(xVisualType, visualID), 4));
        // The class and the bits per colour are single bytes that lie between two swapped fields.
        EXPECT_TRUE(
            same(v + offsetof(xVisualType, c_class), v + offsetof(xVisualType, colormapEntries)));
        EXPECT_TRUE(swapped(v + offsetof(xVisualType, colormapEntries), 2));
        for (size_t f : {offsetof(xVisualType, redMask), offsetof(xVisualType, greenMask),
                         offsetof(xVisualType, blueMask)})
            EXPECT_TRUE(swapped(v + f, 4));
        EXPECT_TRUE(zero(v + offsetof(xVisualType, pad), v + sizeof(xVisualType)));
    }
}

TEST_F(SwapTest, SetupBlockSwappedTwiceIsTheIdentity) {
    Block b = MakeBlock();
    // Pads as the server builds them.
    for (size_t i = 28; i < 32; i++) b.bytes[i] = 0;
    // The swapper writes zero into pads, so the random ones have to be cleared first or the block
    // could not come back unchanged.
    for (size_t d : b.depths)
        for (size_t i : {d + 1, d + 4, d + 5, d + 6, d + 7}) b.bytes[i] = 0;
    for (size_t v : b.visuals)
        for (size_t i = 20; i < 24; i++) b.bytes[v + i] = 0;
    // The counts are read once, from the block in the server's order. The second swap reuses this
    // shape, because the visual counts in the swapped block no longer read correctly.
    SetupShape shape;
    ASSERT_TRUE(ReadSetupShape(b.bytes.data(), static_cast<int>(b.bytes.size()), &shape));
    EXPECT_EQ(shape.numScreens, 2);
    EXPECT_EQ(shape.numDepths[1], 2);
    EXPECT_EQ(shape.numVisuals[1][1], 2);
    Bytes once(b.bytes.size()), twice(b.bytes.size());
    ASSERT_TRUE(
        SwapSetupBlock(b.bytes.data(), static_cast<int>(b.bytes.size()), once.data(), shape));
    ASSERT_TRUE(SwapSetupBlock(once.data(), static_cast<int>(once.size()), twice.data(), shape));
    EXPECT_EQ(twice, b.bytes);
}

TEST_F(SwapTest, ShortSetupBlockIsNeverSentHalfSwapped) {
    Block b = MakeBlock();
    dixtest::ClearOutput();
    // 24 bytes are exactly one visual, so the counts promise a record that the given size no
    // longer holds. The client is closed instead of being sent part of a block.
    SwappedWriteSetupBlock(client, static_cast<int>(b.bytes.size()) - 24, b.bytes.data());
    EXPECT_TRUE(dixtest::Output(client).empty());
    EXPECT_EQ(client->noClientException, -1);
}

// ---------------------------------------------------------------------------------------------
// Requests through the swapped vector, with recording stand-ins for the plain handlers.

Bytes seen;
// Tells a request that was turned away from one that was passed on, even when the recorded bytes
// are empty.
int seenCalls = 0;
// Copies the request as a plain handler would see it. It trusts the length at offset 2 to be in
// the server's order already, and 42 is neither Success nor a core error code, so getting it back
// proves that this handler ran.
int Recorder(ClientPtr client) {
    seen.assign(client->requestData, client->requestData + 4 * GetCard16(client->requestData, 2));
    seenCalls++;
    return 42;
}

// Repeats the base SetUp with a recorder in every slot instead of calling it, because the defaults
// must be filled in after the recorders. The base TearDown still applies.
class RequestSwapTest : public SwapTest {
protected:
    void SetUp() override {
        dixtest::ResetDix();
        for (int op = 0; op < 256; op++) RequestVector[op] = Recorder;
        FillRequestVectorDefaults();
        client = dixtest::MakeClient(1);
        client->byteSwapped = TRUE;
        seen.clear();
        seenCalls = 0;
    }

    // Runs a request of the client's byte order (length big-endian) through the vector.
    int Run(Bytes &req) {
        // The handler works on the caller's own buffer and swaps it in place, so a test that needs
        // the original bytes has to copy them first.
        client->requestData = req.data();
        // Only the bytes are cleared for each run; seenCalls keeps counting through the whole
        // test.
        seen.clear();
        return SwappedRequestVector[req[0]](client);
    }
    // Units are 4 bytes each, and the length is written high byte first: 300 units become the
    // bytes 1 and 44. Everything else is random.
    static Bytes Request(int op, unsigned units, unsigned seed) {
        Bytes r = Random(4 * units, seed);
        r[0] = static_cast<uint8_t>(op);
        r[2] = static_cast<uint8_t>(units >> 8);
        r[3] = static_cast<uint8_t>(units);
        return r;
    }
};

TEST_F(RequestSwapTest, EveryRequestSwappedTwiceIsTheIdentity) {
    for (const RequestSwapEntry &entry : RequestSwapEntries()) {
        for (CARD8 op : entry.opcodes) {
            if (op == 25 || op == 127) continue; // SendEvent and NoOperation below
            SCOPED_TRACE(int(op));
            // A request without a length rule gets an arbitrary 3 units; the others get the length
            // their rule asks for.
            unsigned units = entry.rule == LengthRule::None ? 3 : entry.length;
            if (entry.list != ListKind::None) units += 5; // a list part of 20 bytes
            // Only a property list depends on the format, held in byte 16. The other requests run
            // once, with the pass for format 8.
            for (int format : {8, 16, 32}) {
                Bytes req = Request(op, units, op * 7 + format);
                if (entry.list == ListKind::Property)
                    req[16] = static_cast<uint8_t>(format);
                else if (format != 8)
                    continue;
                Bytes original = req;
                ASSERT_EQ(Run(req), 42);
                ASSERT_EQ(seen.size(), 4u * units);
                EXPECT_EQ(GetCard16(seen.data(), 2), units);
                for (const SwapField &f : entry.fields) {
                    EXPECT_TRUE(Reversed(&seen[f.offset], &original[f.offset], f.size))
                        << int(f.offset);
                }
                // Back into the client's order: swap the length back and run again.
                Bytes again = seen;
                // The recorded request is in the server's order, but the swapped handler expects
                // the length in the client's. The other fields are already the reverse of the
                // original, so the second run turns them back.
                SwapShortAt(again.data(), 2);
                ASSERT_EQ(Run(again), 42);
                // The second run again leaves the length in the server's order, so it is reversed
                // once more before the comparison.
                SwapShortAt(seen.data(), 2);
                EXPECT_EQ(seen, original);
            }
        }
    }
}

TEST_F(RequestSwapTest, ListPartsFollowTheirElementSize) {
    // PolyLine of length 5: two points after the 12-byte head.
    Bytes line = Request(X_PolyLine, 5, 1), line0 = line;
    ASSERT_EQ(Run(line), 42);
    // The four coordinates are swapped as separate 16-bit values, not as 4-byte points.
    for (int k = 12; k < 20; k += 2) {
        EXPECT_TRUE(Reversed(&seen[k], &line0[k], 2)) << k;
    }
    // ChangeProperty of format 16 with five values: six units swapped, the pad included.
    Bytes prop = Request(X_ChangeProperty, 9, 2), prop0;
    prop[16] = 16;
    prop0 = prop;
    ASSERT_EQ(Run(prop), 42);
    // 9 units are 36 bytes, which leaves 12 after the 24-byte head, or six values.
    for (int k = 24; k < 36; k += 2) {
        EXPECT_TRUE(Reversed(&seen[k], &prop0[k], 2)) << k;
    }
    // Format 8 data is never swapped, whatever the item count says.
    Bytes bytes8 = Request(X_ChangeProperty, 9, 3), bytes80;
    bytes8[16] = 8;
    bytes80 = bytes8;
    ASSERT_EQ(Run(bytes8), 42);
    EXPECT_TRUE(std::equal(seen.begin() + 24, seen.end(), bytes80.begin() + 24));
    // StoreColors with one item and 4 bytes over: the item is swapped, the rest left.
    Bytes colors = Request(X_StoreColors, 6, 4), colors0 = colors;
    // 6 units are 24 bytes: an 8-byte head, one 12-byte item from 8 to 19, and 4 bytes that do not
    // make a whole item.
    ASSERT_EQ(Run(colors), 42);
    EXPECT_TRUE(Reversed(&seen[8], &colors0[8], 4));
    for (int k : {12, 14, 16}) {
        EXPECT_TRUE(Reversed(&seen[k], &colors0[k], 2));
    }
    EXPECT_EQ(seen[18], colors0[18]) << "flags";
    EXPECT_TRUE(std::equal(seen.begin() + 20, seen.end(), colors0.begin() + 20));
}

TEST_F(RequestSwapTest, LengthRulesAreJudgedBeforeAnythingElseIsSwapped) {
    struct Case {
        int op;
        unsigned units;
    } bad[] = {
        {X_GetProperty, 5},         {X_GetProperty, 7}, {X_CreateWindow, 7}, {X_ChangeProperty, 5},
        {X_GetWindowAttributes, 1}, {X_SendEvent, 10},  {X_CopyArea, 0},     {X_QueryExtension, 1},
    };
    // GetProperty must be exactly 6 units, so 5 and 7 both fail. CreateWindow, ChangeProperty and
    // QueryExtension have a minimum of 8, 6 and 2, and are tried one unit below it.
    for (const Case &c : bad) {
        SCOPED_TRACE(c.op);
        // The buffer keeps at least 8 bytes even when the claimed length is 0 or 1, so there is
        // content behind the header to compare. The claimed length is then written over the real
        // one.
        Bytes req = Request(c.op, c.units < 2 ? 2 : c.units, c.op);
        req[2] = static_cast<uint8_t>(c.units >> 8);
        req[3] = static_cast<uint8_t>(c.units);
        Bytes original = req;
        EXPECT_EQ(Run(req), BadLength);
        EXPECT_EQ(seenCalls, 0);
        EXPECT_EQ(GetCard16(req.data(), 2), c.units) << "the length is swapped";
        EXPECT_TRUE(std::equal(req.begin() + 4, req.end(), original.begin() + 4))
            << "nothing else is";
    }
}

TEST_F(RequestSwapTest, LengthOnlyRequestsAreNotJudged) {
    // These have no length rule in the swap table, so the length is swapped and the plain handler
    // is called.
    for (int op : {X_GrabServer, X_ListExtensions, X_GetModifierMapping}) {
        Bytes req = Request(op, 1, op);
        EXPECT_EQ(Run(req), 42);
        EXPECT_EQ(GetCard16(req.data(), 2), 1);
    }
}

TEST_F(RequestSwapTest, SendEventConvertsTheEmbeddedEvent) {
    Bytes req = Request(X_SendEvent, 11, 9);
    // The top bit marks an event sent by a client and is not part of the type. 11 | 0x80 is 139,
    // and the swapper must still be looked up as 11 while the byte itself is kept.
    req[12] = KeymapNotify | 0x80;
    Bytes original = req;
    ASSERT_EQ(Run(req), 42);
    EXPECT_TRUE(Reversed(&seen[4], &original[4], 4));
    EXPECT_TRUE(Reversed(&seen[8], &original[8], 4));
    EXPECT_TRUE(std::equal(seen.begin() + 12, seen.end(), original.begin() + 12))
        << "KeymapNotify as it is";

    Bytes msg = Request(X_SendEvent, 11, 10);
    msg[12] = ClientMessage;
    msg[13] = 7; // no such format: header converted, data zero
    Bytes msg0 = msg;
    ASSERT_EQ(Run(msg), 42);
    // The event starts at byte 12 of the request, so its window at 4 is found at 16 and its data
    // at 12 is found at 24.
    EXPECT_TRUE(Reversed(&seen[16], &msg0[16], 4));
    EXPECT_TRUE(std::all_of(seen.begin() + 24, seen.end(), [](uint8_t x) { return x == 0; }));
}

TEST_F(RequestSwapTest, SendEventOfATypeWithoutASwapperIsBadValue) {
    // 64 | 0x80 is 192: it is looked up as type 64, but the error reports the byte as it was sent.
    for (int type : {1, 35, 63, 64 | 0x80, 127}) {
        Bytes req = Request(X_SendEvent, 11, type);
        req[12] = static_cast<uint8_t>(type);
        EXPECT_EQ(Run(req), BadValue) << type;
        EXPECT_EQ(client->badValue, static_cast<XID>(type));
        EXPECT_EQ(seenCalls, 0);
    }
}

TEST_F(RequestSwapTest, NoOperationAgreesWithTheServersOwnOrder) {
    // 300 needs both bytes of the length, so a handler that looked at only one of them would be
    // noticed.
    for (unsigned units : {1u, 2u, 300u}) {
        Bytes req = Request(X_NoOperation, units, units);
        EXPECT_EQ(Run(req), Success) << units;
    }
    Bytes empty = Request(X_NoOperation, 1, 0);
    // A request is at least one unit long, as the length counts its own header, so 0 is refused.
    empty[2] = empty[3] = 0;
    EXPECT_EQ(Run(empty), BadLength);
    EXPECT_EQ(seenCalls, 0) << "the plain handler is not needed";
}

TEST_F(RequestSwapTest, EmptyCoreSlotsAndExtensionSlotsAnswerBadRequest) {
    // Removes the recorders, so the defaults are filled into an empty vector. The client is made
    // anew because the earlier one belongs to the state before the reset.
    dixtest::ResetDix();
    FillRequestVectorDefaults();
    client = dixtest::MakeClient(1);
    // Covers opcode 0, a core request whose handler is absent, unused core numbers, and both ends
    // of the extension range from 128 to 255.
    for (int op : {0, 1, 120, 126, 128, 255}) {
        Bytes req = Request(op, 2, op);
        EXPECT_EQ(Run(req), BadRequest) << op;
    }
}

} // namespace
