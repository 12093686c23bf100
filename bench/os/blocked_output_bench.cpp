// Queueing 16 MB of image rows (7680-byte pieces) to a client that reads nothing, as a client
// that asks for GetImage over and over makes the server do. Reports the time per piece.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "os_env.h"
#include "osint.h"
#include "raw_client.h"
#include "test_dispatcher.h"

static void BM_OutputToAClientThatNeverReads(benchmark::State &state) {
    OsSandbox sandbox;
    TestDispatcher &d = TestDispatcher::Get();
    d.Begin();
    maxClientOutputBytes = 64u << 20;
    constexpr int Piece = 7680;
    constexpr int Pieces = (16 << 20) / Piece;
    std::vector<uint8_t> rows(Piece, 0x5A);
    for (auto _ : state) {
        state.PauseTiming();
        auto raw = std::make_unique<RawClient>(d.port(), nullptr, 4096);
        int before = d.liveCount;
        d.PumpUntil([&] { return d.liveCount == before + 1; });
        ClientPtr client = nullptr;
        for (ClientPtr c : d.LiveClients())
            if (!client || d.LogOf(c) > d.LogOf(client)) client = c;
        state.ResumeTiming();
        for (int i = 0; i < Pieces; i++) QueueClientOutput(client, Piece, rows.data());
        state.PauseTiming();
        TestDispatcher::CloseDownClient(client);
        raw.reset();
        state.ResumeTiming();
    }
    state.counters["us_per_piece"] = benchmark::Counter(
        static_cast<double>(Pieces) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    d.End();
    maxClientOutputBytes = 16u << 20;
}
BENCHMARK(BM_OutputToAClientThatNeverReads)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
