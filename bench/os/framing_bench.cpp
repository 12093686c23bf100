// Framing a buffer of many small requests with ReadRequestFromClient, against a loop that only
// walks the same bytes by their length fields. Reports the ratio of the two.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "os_env.h"
#include "osint.h"
#include "raw_client.h"
#include "test_dispatcher.h"

// Each iteration times two loops over the same bytes, first the server's framing and then the
// plain walk, and adds up their times separately. No request travels through the socket: the
// connection only supplies a live client to frame for.
static void BM_FramingAgainstAWalk(benchmark::State &state) {
    OsSandbox sandbox;
    TestDispatcher &d = TestDispatcher::Get();
    d.Begin();
    auto raw = std::make_unique<RawClient>(d.port());
    d.PumpUntil([&] { return d.liveCount == 1; });
    ClientPtr client = d.LiveClients()[0];
    std::vector<uint8_t> buffer;
    int requests = 0;
    // Payloads cycle through 0, 4, 8, 12 and 16 bytes, so request lengths vary; the buffer ends on
    // a whole request, at the first size of 60000 or more.
    while (buffer.size() < 60000) {
        std::vector<uint8_t> r =
            MakeRequest(OpSilent, 0, std::vector<uint8_t>(4 * (requests % 5), 1));
        buffer.insert(buffer.end(), r.begin(), r.end());
        requests++;
    }
    double osNs = 0, walkNs = 0;
    long total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        PushBackRequestBytes(client, buffer.data(), static_cast<int>(buffer.size()));
        int n = 0;
        while (ReadRequestFromClient(client) > 0) {
            benchmark::DoNotOptimize(client->requestData);
            n++;
        }
        auto t1 = std::chrono::steady_clock::now();
        size_t pos = 0;
        int m = 0;
        while (pos + 4 <= buffer.size()) {
            // The length field counts 4-byte words, low byte first: bytes 3 and 0 give 3 words, 12
            // bytes. A zero counts as 4 bytes, so the walk moves on.
            size_t words = buffer[pos + 2] | (buffer[pos + 3] << 8);
            size_t length = words ? words * 4 : 4;
            if (pos + length > buffer.size()) break;
            benchmark::DoNotOptimize(buffer.data() + pos);
            pos += length;
            m++;
        }
        auto t2 = std::chrono::steady_clock::now();
        // Both loops must find every request built above, or the times would compare different
        // work.
        if (n != requests || m != requests) state.SkipWithError("framing disagrees");
        osNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        walkNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        total += requests;
    }
    state.counters["os_ns_per_request"] = osNs / static_cast<double>(total);
    state.counters["walk_ns_per_request"] = walkNs / static_cast<double>(total);
    state.counters["ratio"] = osNs / walkNs;
    raw.reset();
    d.End();
}
BENCHMARK(BM_FramingAgainstAWalk)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
