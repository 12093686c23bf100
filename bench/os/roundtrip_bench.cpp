// A request/reply round trip through the socket layer, both server threads and the test
// dispatcher, against a bare TCP echo on loopback. Reports the ratio of the two.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "echo_server.h"
#include "os_env.h"
#include "raw_client.h"
#include "test_dispatcher.h"

// Keeps one request in flight: the next is sent only after as many bytes as were sent have come
// back. Returns the mean microseconds per trip, or -1 as soon as a reply is short.
static double TimeRoundTrips(RawClient &c, int count) {
    std::vector<uint8_t> r = MakeRequest(OpEcho, 1, std::vector<uint8_t>(28, 7));
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < count; i++) {
        c.Send(r);
        if (c.Receive(r.size()).size() != r.size()) return -1;
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
               .count() /
           count;
}

static void BM_RoundTripAgainstBareEcho(benchmark::State &state) {
    OsSandbox sandbox;
    TestDispatcher &d = TestDispatcher::Get();
    d.Begin(true);
    d.Start();
    RawClient server(d.port());
    d.WaitFor([&] { return d.liveCount == 1; });
    // Declared before bare, so it is destroyed after it: the echo thread leaves its loop only when
    // its connection ends, and this destructor waits for that thread.
    EchoServer echo;
    RawClient bare(echo.port());
    double serverUs = 0, bareUs = 0;
    int rounds = 0;
    for (auto _ : state) {
        // Both sides are timed in each iteration, so a change in machine load falls on both; ten
        // iterations make 2000 trips a side.
        double s = TimeRoundTrips(server, 200);
        double b = TimeRoundTrips(bare, 200);
        if (s < 0 || b < 0) state.SkipWithError("lost a reply");
        serverUs += s;
        bareUs += b;
        rounds++;
    }
    state.counters["server_us"] = serverUs / rounds;
    state.counters["bare_echo_us"] = bareUs / rounds;
    state.counters["ratio"] = serverUs / bareUs;
    d.End();
}
BENCHMARK(BM_RoundTripAgainstBareEcho)->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
