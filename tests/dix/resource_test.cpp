// The resource-id database: ids, fake ids, growth, lookups and the delete procedures.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "client.h"
#include "dix_double.h"
#include "dixpriv.h"
#include "drawable.h"
#include "resource.h"
#include "os.h"
#include "window.h"

namespace {

// One run of a delete procedure, kept in call order, so tests can check how often, with which
// value and in which sequence entries were destroyed.
struct DeleteCall {
    pointer value;
    XID id;
};
std::vector<DeleteCall> deletes;

// Takes the place of the real delete procedures and leaves the value alone, so an entry can hold a
// made-up number or the address of a local variable.
int RecordDelete(pointer value, XID id) {
    deletes.push_back({value, id});
    return 0;
}

// The tests compare these values and do not dereference them. A lookup answers null for a missing
// entry, so a value meant to be found again needs a nonzero number.
pointer V(uintptr_t n) {
    return reinterpret_cast<pointer>(n);
}

class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dixtest::ResetDix();
        deletes.clear();
        server = dixtest::MakeClient(0);
        ASSERT_NE(server, nullptr);
        // Every predefined type records its deletions.
        for (RESTYPE t = 0; t <= RT_LASTPREDEF; t++) ResourceTypeTable[t] = RecordDelete;
        type = RegisterResourceType(RecordDelete);
        // The predefined types end at 9, so the first registration after a reset gives 10.
        ASSERT_EQ(type, 10u);
    }
    void TearDown() override { dixtest::ResetDix(); }

    int DeletesOf(XID id) const {
        int n = 0;
        for (const auto &d : deletes) n += d.id == id;
        return n;
    }

    ClientPtr server = nullptr;
    RESTYPE type = 0;
};

TEST_F(ResourceTest, ClientChosenIdsMustCarryTheClientBase) {
    // Client 3's base is 3 << 22, or 0x00C00000. The refused ids differ from it above the low 22
    // bits: 0x20000000 is the bit that fake ids carry, 0x01000001 is (4 << 22) + 1, and 0x80C00001
    // has the top bit set.
    ClientPtr c3 = dixtest::MakeClient(3);
    ASSERT_EQ(c3->idBase, 0x00C00000u);
    EXPECT_TRUE(IsNewIdLegal(0x00C00001, c3));
    EXPECT_FALSE(IsNewIdLegal(0x20C00001, c3)) << "server-made bit";
    EXPECT_FALSE(IsNewIdLegal(0x01000001, c3)) << "client 4's id";
    EXPECT_FALSE(IsNewIdLegal(0x80C00001, c3));
}

TEST_F(ResourceTest, IdBelowExpectedIsLegalOnceNoEntryCarriesIt) {
    ClientPtr c = dixtest::MakeClient(2);
    XID id = c->idBase | 0x10;
    // The add moves expectID to base + 0x11, and freeing does not move it back. From then on base
    // + 0x10 is judged by whether an entry still has it, while base + 0x20 passes because it lies
    // above.
    ASSERT_TRUE(AddResource(id, type, V(1)));
    EXPECT_EQ(clientResources[2].expectID, id + 1);
    EXPECT_FALSE(IsNewIdLegal(id, c)) << "in use";
    FreeResourceById(id, RT_NONE);
    EXPECT_TRUE(IsNewIdLegal(id, c)) << "freed, below the expected id";
    EXPECT_TRUE(IsNewIdLegal(c->idBase | 0x20, c)) << "above the expected id";
    // Server-made ids do not move the expected id.
    ASSERT_TRUE(AddResource(FakeClientID(2), type, V(2)));
    EXPECT_EQ(clientResources[2].expectID, id + 1);
}

TEST_F(ResourceTest, FakeClientIdsCountUpFromTheRangeStart) {
    EXPECT_EQ(FakeClientID(0), 32u);
    EXPECT_EQ(FakeClientID(0), 33u);
    EXPECT_EQ(FakeClientID(0), 34u);
    // A client's fake ids start at its slot number << 22 with the 0x20000000 bit set; the server's
    // start at 32 without it. A slot with no client, or one past slot 63, answers 0, so 0 means
    // that no id was given.
    dixtest::MakeClient(5);
    EXPECT_EQ(FakeClientID(5), (5u << 22) | 0x20000000u);
    EXPECT_EQ(FakeClientID(5), ((5u << 22) | 0x20000000u) + 1);
    EXPECT_EQ(FakeClientID(7), 0u) << "no row for slot 7";
    EXPECT_EQ(FakeClientID(64), 0u);
}

TEST_F(ResourceTest, UsedUpFakeRangeContinuesInAFreeGap) {
    dixtest::MakeClient(5);
    const XID low = (5u << 22) | 0x20000000u;
    // With 64 buckets, offset 0x200001 hashes to the low six bits of 0x200001 ^ 0x8000 ^ 0x200,
    // which is 1, and 0x100001 gives 1 as well. The search meets the higher id first and has to
    // lower the end of the gap again at the second.
    const XID e1 = low + 0x200001, e2 = low + 0x100001;
    // The entry at the range start is met first; e1 and e2 share a bucket, e1 in front.
    ASSERT_TRUE(AddResource(low, type, V(1)));
    ASSERT_TRUE(AddResource(e2, type, V(2)));
    ASSERT_TRUE(AddResource(e1, type, V(3)));
    clientResources[5].fakeID = clientResources[5].endFakeID; // range used up
    XID id = FakeClientID(5);
    // low is taken, so the gap starts at low + 1 and ends before e2, the nearest entry above. The
    // next id comes from counting on inside it.
    EXPECT_EQ(id, low + 1);
    EXPECT_EQ(clientResources[5].endFakeID, e2) << "the counter runs to the end of the gap";
    EXPECT_EQ(FakeClientID(5), low + 2);
    EXPECT_EQ(clientTable[5]->noClientException, 0);
}

TEST_F(ResourceTest, FakeIdsNeverCollideAfterTheRangeIsUsedUp) {
    dixtest::MakeClient(6);
    const XID low = (6u << 22) | 0x20000000u;
    // A crowded start with holes; every new fake id must be free.
    for (XID k = 0; k < 300; k++) {
        // Ids with k % 7 == 3 stay free, which makes 43 holes, the last at 297. The 100 ids drawn
        // below outnumber them, so at least 57 must come from outside this block of 300.
        if (k % 7 != 3) {
            ASSERT_TRUE(AddResource(low + k, type, V(k)));
        }
    }
    clientResources[6].fakeID = clientResources[6].endFakeID;
    for (int n = 0; n < 100; n++) {
        XID id = FakeClientID(6);
        ASSERT_EQ(LookupResourceByClass(id, RC_ANY), nullptr) << std::hex << id;
        // Adding the id exposes a repeat: if it were handed out again, the lookup above would find
        // this entry.
        ASSERT_TRUE(AddResource(id, type, V(1000 + n)));
    }
}

TEST_F(ResourceTest, TableDoublesAtFourPerBucketUpTo2048) {
    ClientPtr c = dixtest::MakeClient(1);
    for (XID k = 1; k <= 256; k++) {
        ASSERT_TRUE(AddResource(c->idBase | k, type, V(k)));
    }
    EXPECT_EQ(clientResources[1].bucketCount, 64);
    ASSERT_TRUE(AddResource(c->idBase | 257, type, V(257)));
    EXPECT_EQ(clientResources[1].bucketCount, 128);
    EXPECT_EQ(clientResources[1].hashBits, 7);
    // The first doubling came at entry 257, past 64 * 4. Others follow at 513, 1025, 2049 and
    // 4097, which makes 2048 buckets. Entry 8193 would be next by the same rule, but the size
    // stays at 2^11 and the chains grow longer.
    for (XID k = 258; k <= 10000; k++) {
        ASSERT_TRUE(AddResource(c->idBase | k, type, V(k)));
    }
    EXPECT_EQ(clientResources[1].bucketCount, 2048);
    EXPECT_EQ(clientResources[1].hashBits, 11);
    EXPECT_EQ(clientResources[1].elements, 10000);
    for (XID k = 1; k <= 10000; k++) {
        ASSERT_EQ(LookupResourceByType(c->idBase | k, type), V(k)) << k;
    }
}

TEST_F(ResourceTest, NewestEntryOfAnIdStaysInFrontAcrossGrowth) {
    ClientPtr c = dixtest::MakeClient(1);
    XID shared = c->idBase | 5;
    ASSERT_TRUE(AddResource(shared, type, V(1)));
    ASSERT_TRUE(AddResource(shared, RT_OTHERCLIENT, V(2)));
    EXPECT_EQ(LookupResourceByClass(shared, RC_ANY), V(2));
    // The table ends with 1102 entries after three doublings. That number is odd, so a rehash that
    // reversed each chain would leave V(1) in front and the class lookup would change its answer.
    for (XID k = 100; k < 1200; k++) {
        ASSERT_TRUE(AddResource(c->idBase | k, type, V(k)));
    }
    ASSERT_GT(clientResources[1].bucketCount, 64);
    EXPECT_EQ(LookupResourceByClass(shared, RC_ANY), V(2));
    EXPECT_EQ(LookupResourceByType(shared, type), V(1));
    EXPECT_EQ(LookupResourceByType(shared, RT_OTHERCLIENT), V(2));
}

TEST_F(ResourceTest, LookupsByTypeAndByClass) {
    ClientPtr c = dixtest::MakeClient(1);
    XID w = c->idBase | 1, p = c->idBase | 2, g = c->idBase | 3;
    ASSERT_TRUE(AddResource(w, RT_WINDOW, V(10)));
    ASSERT_TRUE(AddResource(p, RT_PIXMAP, V(20)));
    ASSERT_TRUE(AddResource(g, RT_GC, V(30)));
    // A type lookup compares the whole type. A class lookup needs a shared class bit: the pixmap
    // has the drawable bit, while the GC has the cached bit and not the drawable one.
    EXPECT_EQ(LookupResourceByType(w, RT_WINDOW), V(10));
    EXPECT_EQ(LookupResourceByType(w, RT_PIXMAP), nullptr);
    EXPECT_EQ(LookupResourceByClass(p, RC_DRAWABLE), V(20));
    EXPECT_EQ(LookupResourceByClass(g, RC_DRAWABLE), nullptr);
    EXPECT_EQ(LookupResourceByClass(g, RC_CACHED), V(30));
    EXPECT_EQ(LookupResourceByClass(c->idBase | 99, RC_ANY), nullptr);
}

// Far more entries than the buckets' growth allows, several entries under one id, frees in
// random order: every lookup answers what a plain list of entries per id answers (the
// newest entry of an id first), and the frees come in bucket order as before.
TEST_F(ResourceTest, LookupsAgreeWithAModelWhateverTheTableHolds) {
    ClientPtr c = dixtest::MakeClient(1);
    std::mt19937 rng(7);
    std::map<XID, std::vector<RESTYPE>> model; // newest first
    const RESTYPE types[] = {type, RT_WINDOW, RT_PIXMAP, RT_GC};
    std::vector<XID> ids;
    // 12000 * 37 is 444000, below 0x3FFFFF, so the remainder changes nothing and the ids are
    // distinct, spaced 37 apart.
    for (XID k = 1; k <= 12000; k++) ids.push_back(c->idBase | (k * 37 % 0x3FFFFF));
    // The value follows from id and type, so the model need not store it. Two entries with equal
    // id and type have equal values, and it does not matter which one a lookup returns.
    auto value = [](XID id, RESTYPE t) { return V((uintptr_t(id) << 4) | t); };
    for (int round = 0; round < 30000; round++) {
        XID id = ids[rng() % ids.size()];
        int op = int(rng() % 8);
        // About half of the rounds add and one in eight tries to free. A free drawn for an id
        // without entries becomes a lookup instead.
        if (op < 4) {
            RESTYPE t = types[rng() % 4];
            ASSERT_TRUE(AddResource(id, t, value(id, t)));
            model[id].insert(model[id].begin(), t);
        } else if (op == 4 && model.count(id)) {
            deletes.clear();
            FreeResourceById(id, RT_NONE);
            ASSERT_EQ(deletes.size(), model[id].size());
            model.erase(id);
        } else {
            RESTYPE t = types[rng() % 4];
            auto it = model.find(id);
            pointer byType = nullptr, byClass = nullptr;
            if (it != model.end()) {
                auto f = std::find(it->second.begin(), it->second.end(), t);
                if (f != it->second.end()) byType = value(id, t);
                for (RESTYPE m : it->second)
                    if (m & RC_DRAWABLE) {
                        byClass = value(id, m);
                        break;
                    }
            }
            ASSERT_EQ(LookupResourceByType(id, t), byType) << round;
            ASSERT_EQ(LookupResourceByClass(id, RC_DRAWABLE), byClass) << round;
            ASSERT_EQ(IsNewIdLegal(id, c), it == model.end() || id >= clientResources[1].expectID);
        }
    }
    EXPECT_EQ(clientResources[1].bucketCount, 2048);
    // A client's close frees bucket by bucket, each bucket front to back.
    std::vector<XID> order;
    // The order is read before the close, because closing retires the row and its buckets.
    for (int b = 0; b < clientResources[1].bucketCount; b++)
        for (const ResourceRec *r = clientResources[1].buckets[b]; r; r = r->next)
            order.push_back(r->id);
    deletes.clear();
    FreeResourcesOfClient(c);
    ASSERT_EQ(deletes.size(), order.size());
    for (size_t i = 0; i < order.size(); i++) ASSERT_EQ(deletes[i].id, order[i]);
}

TEST_F(ResourceTest, IdsOfNoClientOrOfAnEmptySlotAreNeverFound) {
    // Index 64 to 127 name no slot of the 64-slot table.
    for (XID id : {0x10000001u, 0x1FC00001u, 0x1FFFFFFFu, (9u << 22) | 1u}) {
        // Shifted right by 22, 0x10000001 gives 64 and 0x1FC00001 gives 127, both past the last
        // slot, 63. Slot 9 exists but has no client. The index has to be checked before a row is
        // read.
        EXPECT_EQ(LookupResourceByType(id, type), nullptr) << std::hex << id;
        EXPECT_EQ(LookupResourceByClass(id, RC_ANY), nullptr) << std::hex << id;
        FreeResourceById(id, RT_NONE); // logged, not fatal
    }
    InvalidateClientCaches(0x1FC00001u);
    EXPECT_TRUE(deletes.empty());
}

TEST_F(ResourceTest, AddResourceOnARowNotInUseDestroysTheValueAndFails) {
    dixtest::ClearLog();
    // A failed add still takes over the value: the type's delete procedure runs on it, so a caller
    // must not destroy it again. An unused slot and an index outside the table are treated alike.
    EXPECT_FALSE(AddResource((9u << 22) | 1, type, V(7)));
    EXPECT_FALSE(AddResource(0x10000001u, type, V(8)));
    ASSERT_EQ(deletes.size(), 2u);
    EXPECT_EQ(deletes[0].value, V(7));
    EXPECT_EQ(deletes[1].value, V(8));
    EXPECT_NE(dixtest::Log().find("client not in use"), std::string::npos);
}

TEST_F(ResourceTest, AddResourceOutOfMemoryDestroysTheValue) {
    ClientPtr c = dixtest::MakeClient(1);
    dixtest::FailAllocationsAfter(0);
    // EXPECT instead of ASSERT lets the test reach the next line, which turns allocation failures
    // off again.
    EXPECT_FALSE(AddResource(c->idBase | 1, type, V(5)));
    dixtest::FailAllocationsAfter(-1);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].value, V(5));
    EXPECT_EQ(LookupResourceByType(c->idBase | 1, type), nullptr);
}

TEST_F(ResourceTest, FreeByIdDestroysEveryEntryOfTheIdButTheSkippedType) {
    ClientPtr c = dixtest::MakeClient(1);
    XID id = c->idBase | 8, other = c->idBase | 9;
    ASSERT_TRUE(AddResource(id, RT_WINDOW, V(1)));
    ASSERT_TRUE(AddResource(id, type, V(2)));
    ASSERT_TRUE(AddResource(other, type, V(3)));
    // The skipped type names entries whose delete procedure is not run. They still leave the
    // table, so V(1) is unlinked without a record and its value is left to the caller.
    FreeResourceById(id, RT_WINDOW);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].value, V(2));
    EXPECT_EQ(LookupResourceByClass(id, RC_ANY), nullptr);
    EXPECT_EQ(LookupResourceByType(other, type), V(3));
    EXPECT_EQ(clientResources[1].elements, 1);
}

TEST_F(ResourceTest, FreeingAMissingIdIsLoggedNotFatal) {
    ClientPtr c = dixtest::MakeClient(1);
    dixtest::ClearLog();
    FreeResourceById(c->idBase | 77, RT_NONE);
    EXPECT_NE(dixtest::Log().find("isn't there"), std::string::npos);
    EXPECT_TRUE(deletes.empty());
}

// A delete procedure that frees a second resource of the same client, as a window does
// with its children.
XID cascadeId = 0;
int CascadeDelete(pointer value, XID id) {
    deletes.push_back({value, id});
    if (cascadeId) {
        XID next = cascadeId;
        // Cleared before the nested free, so that a procedure reached from there does not start
        // another one. It also leaves the trigger off for later tests.
        cascadeId = 0;
        FreeResourceById(next, RT_NONE);
    }
    return 0;
}

TEST_F(ResourceTest, DeleteProcedureThatFreesOthersRunsOncePerEntry) {
    RESTYPE cascade = RegisterResourceType(CascadeDelete);
    ClientPtr c = dixtest::MakeClient(1);
    XID a = c->idBase | 1, b = c->idBase | 2;
    ASSERT_TRUE(AddResource(a, cascade, V(1)));
    ASSERT_TRUE(AddResource(b, type, V(2)));
    ASSERT_TRUE(AddResource(c->idBase | 3, type, V(3)));
    cascadeId = b;
    // The procedure for a frees b while this call is still at work on a, so the walk cannot rely
    // on chain pointers it read before the procedure ran. Three entries less two leaves one.
    FreeResourceById(a, RT_NONE);
    EXPECT_EQ(DeletesOf(a), 1);
    EXPECT_EQ(DeletesOf(b), 1);
    EXPECT_EQ(DeletesOf(c->idBase | 3), 0);
    EXPECT_EQ(clientResources[1].elements, 1);
}

TEST_F(ResourceTest, FreeingAClientDestroysAllItsResourcesOnceAndRetiresTheRow) {
    RESTYPE cascade = RegisterResourceType(CascadeDelete);
    ClientPtr c = dixtest::MakeClient(1);
    ClientPtr d = dixtest::MakeClient(2);
    for (XID k = 1; k <= 600; k++) {
        ASSERT_TRUE(AddResource(c->idBase | k, k == 10 ? cascade : type, V(k)));
    }
    ASSERT_TRUE(AddResource(d->idBase | 1, type, V(1)));
    cascadeId = c->idBase | 500;
    FreeResourcesOfClient(c);
    // Entry 10 frees entry 500 in the middle of the close. The total rules out extra deletions,
    // and the count per id rules out one entry destroyed twice while another is missed.
    ASSERT_EQ(deletes.size(), 600u);
    std::map<XID, int> seen;
    for (const auto &dc : deletes) seen[dc.id]++;
    for (XID k = 1; k <= 600; k++) {
        EXPECT_EQ(seen[c->idBase | k], 1) << k;
    }
    // A bucketCount of 0 marks the row as not in use, which is why the next lookup finds nothing.
    EXPECT_EQ(clientResources[1].bucketCount, 0);
    EXPECT_EQ(LookupResourceByType(c->idBase | 1, type), nullptr);
    EXPECT_EQ(LookupResourceByType(d->idBase | 1, type), V(1));
    FreeResourcesOfClient(nullptr);
}

TEST_F(ResourceTest, FreeingAllClientsCallsEachDeleteOnce) {
    ClientPtr c = dixtest::MakeClient(1);
    ClientPtr d = dixtest::MakeClient(3);
    XID s = FakeClientID(0);
    ASSERT_TRUE(AddResource(s, type, V(1)));
    ASSERT_TRUE(AddResource(c->idBase | 1, type, V(2)));
    ASSERT_TRUE(AddResource(d->idBase | 1, type, V(3)));
    // SetUp replaced the font type's delete procedure too, so V(4) is recorded and no font code
    // sees it.
    ASSERT_TRUE(AddResource(d->idBase | 2, RT_FONT, V(4)));
    FreeResourcesOfAllClients();
    EXPECT_EQ(deletes.size(), 4u);
    for (XID id : {s, c->idBase | 1, d->idBase | 1, d->idBase | 2}) {
        EXPECT_EQ(DeletesOf(id), 1);
    }
    for (int i : {0, 1, 3}) {
        EXPECT_EQ(clientResources[i].bucketCount, 0);
    }
}

TEST_F(ResourceTest, TypeRegistrationStopsBeforeTheClassBits) {
    RESTYPE kept = lastResourceType;
    lastResourceType = 0x3FFFFFFF; // the next number would be the drawable class bit
    // 0x3FFFFFFF + 1 is 0x40000000, a class bit and no longer a plain number. The refused call
    // answers 0 and leaves the counter where it was, so no number is used up.
    EXPECT_EQ(RegisterResourceType(RecordDelete), 0u);
    EXPECT_EQ(lastResourceType, 0x3FFFFFFFu);
    lastResourceType = kept;
    EXPECT_EQ(RegisterResourceType(RecordDelete), kept + 1);
}

TEST_F(ResourceTest, TheServerClientsRowRebuildsTheTypeTable) {
    ASSERT_EQ(RegisterResourceType(RecordDelete), 11u);
    // The row is freed first because a row in use is not rebuilt. Building slot 0 again puts the
    // type counter back to 9 and installs the real delete procedures over the recording ones.
    FreeResourcesOfClient(server);
    ASSERT_TRUE(InitClientResourceTable(server));
    EXPECT_EQ(lastResourceType, RT_LASTPREDEF);
    EXPECT_EQ(ResourceTypeTable[RT_GC & TypeMask], &FreeGC);
    EXPECT_EQ(RegisterResourceType(RecordDelete), 10u);
    EXPECT_EQ(FakeClientID(0), 32u) << "fresh generation";
}

TEST_F(ResourceTest, RowsAreNotBuiltWithoutMemoryNorTwice) {
    ClientRec c = {};
    c.index = 4;
    c.idBase = 4u << 22;
    // A failed build has to leave bucketCount at 0, or the retry below would be refused as a row
    // in use.
    dixtest::FailAllocationsAfter(0);
    EXPECT_FALSE(InitClientResourceTable(&c));
    dixtest::FailAllocationsAfter(-1);
    EXPECT_EQ(clientResources[4].bucketCount, 0);
    ASSERT_TRUE(InitClientResourceTable(&c));
    EXPECT_FALSE(InitClientResourceTable(&c)) << "a row in use is not rebuilt over its entries";
    EXPECT_EQ(clientResources[4].bucketCount, 64);
    // This row was built from a record on the stack, so the test releases its buckets by hand.
    // Zeroing the row marks it unused again.
    xrelease(clientResources[4].buckets);
    clientResources[4] = {};
    // The server client's row also rebuilds the type table; without memory that fails too.
    FreeResourcesOfClient(server);
    dixtest::FailAllocationsAfter(0);
    EXPECT_FALSE(InitClientResourceTable(server));
    dixtest::FailAllocationsAfter(-1);
    ASSERT_TRUE(InitClientResourceTable(server));
}

TEST_F(ResourceTest, ResourceHashFoldsTheLow22Bits) {
    ClientPtr c = dixtest::MakeClient(1);
    // With 6 hash bits the low 22 bits are folded as id ^ (id >> 6) ^ (id >> 12). For 0x41 that is
    // 0x40, whose low six bits are 0; for 0x3FFFFF the low six bits of all three parts are ones
    // and the bucket is 63.
    EXPECT_EQ(ResourceHash(1, c->idBase | 1), 1);
    EXPECT_EQ(ResourceHash(1, c->idBase | 0x41), (0x41 ^ 1) & 0x3F);
    EXPECT_EQ(ResourceHash(1, 0x3FFFFF), (0x3FFFFF ^ 0xFFFF ^ 0x3FF) & 0x3F);
}

// Adds a root window to the resource fixture, because a cleared drawable cache falls back to the
// root found through WindowTable.
class CacheTest : public ResourceTest {
protected:
    void SetUp() override {
        ResourceTest::SetUp();
        root = {};
        root.drawable.type = DRAWABLE_WINDOW;
        root.drawable.id = 0x2A;
        roots[0] = &root;
        roots[1] = nullptr;
        WindowTable = roots;
    }
    void TearDown() override {
        // Taken back before the base teardown, since the array belongs to this object.
        WindowTable = nullptr;
        ResourceTest::TearDown();
    }
    WindowRec root;
    WindowRec *roots[2];
};

TEST_F(CacheTest, FreeingACachedResourceClearsEveryClientsCache) {
    ClientPtr a = dixtest::MakeClient(1);
    ClientPtr b = dixtest::MakeClient(2);
    XID win = a->idBase | 1, gc = a->idBase | 2;
    WindowRec w = {};
    ASSERT_TRUE(AddResource(win, RT_WINDOW, &w));
    ASSERT_TRUE(AddResource(gc, RT_GC, V(9)));
    for (ClientPtr c : {a, b}) {
        c->cachedDrawable = &w.drawable;
        c->cachedDrawableId = win;
        c->cachedGC = reinterpret_cast<GCRec *>(V(9));
        c->cachedGCId = gc;
    }
    // Both clients cached the GC although client 1 owns it, so both caches are cleared, and the
    // drawable cache stays. Freeing the window then sets that cache to the root and its id 0x2A,
    // not to null.
    FreeResourceById(gc, RT_NONE);
    for (ClientPtr c : {a, b}) {
        EXPECT_EQ(c->cachedGC, nullptr);
        EXPECT_EQ(c->cachedGCId, 0u);
        EXPECT_EQ(c->cachedDrawableId, win);
    }
    FreeResourceById(win, RT_NONE);
    for (ClientPtr c : {a, b}) {
        EXPECT_EQ(c->cachedDrawable, &root.drawable);
        EXPECT_EQ(c->cachedDrawableId, 0x2Au);
    }
}

} // namespace
