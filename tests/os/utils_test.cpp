// Memory wrappers, the server clock and the environment helpers.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "halo/doscalls.h"
#include "os.h"

// Let a huge allocation fail as it would without the sanitizer.
extern "C" const char *__asan_default_options() {
    // The sanitizer's runtime looks this function up by name at start-up, so nothing here calls
    // it. With this option a request too large for it yields null instead of a report and an
    // abort.
    return "allocator_may_return_null=1";
}

TEST(Xalloc, RoundsUpAndRefusesEmptyOrNegativeSizes) {
    void *p = xalloc(1);
    ASSERT_NE(p, nullptr);
    // The usable size may exceed what was asked for, so the checks are lower bounds: 1 byte must
    // give at least 4, and 10 must give at least 12.
    EXPECT_GE(malloc_usable_size(p), 4u);
    xrelease(p);
    // With this flag set, a failed allocation ends the process, as the death test below shows. The
    // nulls that follow must therefore be plain refusals.
    allocationFatal = 1;
    EXPECT_EQ(xalloc(0), nullptr);
    // Converted to size_t, -5 becomes SIZE_MAX - 4, so a negative size arrives as a huge one.
    int negative = -5;
    EXPECT_EQ(xalloc(negative), nullptr); // an int passed in, as old callers do
    // Rounding a size near the top must not wrap round to a tiny block.
    EXPECT_EQ(xalloc(SIZE_MAX - 1), nullptr);
    allocationFatal = 0;
}

TEST(Xalloc, ReallocFreesGrowsAndKeepsTheBlockOnBadSizes) {
    void *p = xrealloc(nullptr, 10);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(malloc_usable_size(p), 12u);
    memset(p, 0xAB, 10);
    int minusOne = -1;
    // A refused size must neither free nor move the block, so p stays the caller's until the call
    // with size 0.
    EXPECT_EQ(xrealloc(p, minusOne), nullptr);
    EXPECT_EQ(static_cast<unsigned char *>(p)[9], 0xAB); // still ours and intact
    EXPECT_EQ(xrealloc(p, 0), nullptr);                  // freed (ASan would report a leak)
    xrelease(nullptr);
}

TEST(XallocDeath, FailureIsFatalOnlyWhileAsked) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer's allocator reports a huge request itself";
#endif
    // The statement runs in a child process, so the flag set there does not leak into later tests.
    // The size is still positive when seen as signed, even after rounding up to a multiple of
    // four, so it is not taken for a negative one.
    EXPECT_EXIT(
        {
            allocationFatal = 1;
            xalloc(static_cast<size_t>(PTRDIFF_MAX) - 8);
        },
        testing::ExitedWithCode(1), "Out of memory");
}

static std::atomic<ULONG> fakeMs{100000};
static ULONG FakeClock() {
    return fakeMs.load();
}

TEST(ServerClock, NeverGoesBackwards) {
    HaloSetClock(FakeClock);
    fakeMs = 100000;
    StartServerClock();
    CARD32 a = ServerMilliseconds();
    CARD32 b = ServerMilliseconds();
    EXPECT_EQ(b, a + 1); // same system millisecond
    fakeMs += 5000;
    CARD32 c = ServerMilliseconds();
    // The clock started at 100000 and now stands at 105000, hence 5000. Stepping back to 104500
    // and then to 102500 gives 5001 and 5002. At 112500 the system clock is ahead again and 12500
    // is returned.
    EXPECT_EQ(c, 5000u);
    fakeMs -= 500; // ran ahead, snapped back
    EXPECT_EQ(ServerMilliseconds(), c + 1);
    fakeMs -= 2000; // a larger step back is not followed either
    EXPECT_EQ(ServerMilliseconds(), c + 2);
    fakeMs += 10000;
    EXPECT_EQ(ServerMilliseconds(), 12500u);
    HaloSetClock(nullptr);
}

TEST(ServerClock, StrictlyIncreasingAcrossThreads) {
    HaloSetClock(FakeClock);
    // The clock stands still for the whole test, so each increase has to come from
    // ServerMilliseconds itself. The first value must already be above 0.
    fakeMs = 1;
    StartServerClock();
    constexpr int perThread = 20000;
    std::vector<std::vector<CARD32>> seen(4);
    std::vector<std::thread> threads;
    for (auto &v : seen)
        threads.emplace_back([&v] {
            CARD32 last = 0;
            for (int i = 0; i < perThread; i++) {
                CARD32 t = ServerMilliseconds();
                EXPECT_GT(t, last);
                last = t;
                // Each thread fills its own vector, and the outer one never grows after the start,
                // so no lock is needed.
                v.push_back(t);
            }
        });
    for (auto &t : threads) t.join();
    std::set<CARD32> all;
    for (auto &v : seen) all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), 4u * perThread); // no value handed out twice
    HaloSetClock(nullptr);
}

TEST(Environment, TrailingBlanksAreCut) {
    struct Case {
        // A value of blanks alone is kept whole, and a blank inside the text stays.
        const char *value, *expected;
    } cases[] = {{"abc  ", "abc"}, {"a b ", "a b"}, {"   ", "   "}, {"x", "x"}, {"", ""}};
    for (const Case &c : cases) {
        setenv("TIV_TRIM_TEST", c.value, 1);
        EXPECT_STREQ(GetEnvTrimmed("TIV_TRIM_TEST"), c.expected) << '"' << c.value << '"';
    }
    unsetenv("TIV_TRIM_TEST");
    EXPECT_EQ(GetEnvTrimmed("TIV_TRIM_TEST"), nullptr);
}

TEST(Environment, IsDirectory) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char dir[] = "/tmp/tivdirXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    EXPECT_TRUE(IsDirectory(dir));
    std::string file = std::string(dir) + "/f";
    FILE *f = fopen(file.c_str(), "w");
    fclose(f);
    EXPECT_FALSE(IsDirectory(file.c_str()));
    EXPECT_FALSE(IsDirectory((std::string(dir) + "/missing").c_str()));
    // rmdir removes only an empty directory, so the file goes first.
    remove(file.c_str());
    rmdir(dir);
}

TEST(ByteRoutines, Ffs) {
    EXPECT_EQ(ffs(0), 0);
    EXPECT_EQ(ffs(1), 1);
    // Bits count from 1 at the low end, leaving 0 for no bit set: 12 is binary 1100, so its lowest
    // set bit is the third.
    EXPECT_EQ(ffs(12), 3);
    EXPECT_EQ(ffs(static_cast<int>(0x80000000u)), 32);
}

TEST(LifeCycle, ResetRequestSetsBothFlags) {
    serverExceptionFlags = 0;
    yieldRequested = 0;
    RequestServerReset();
    EXPECT_EQ(serverExceptionFlags & ServerResetRequested, ServerResetRequested);
    EXPECT_EQ(yieldRequested, 1);
    serverExceptionFlags = 0;
    yieldRequested = 0;
}
