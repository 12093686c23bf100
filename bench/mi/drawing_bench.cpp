// Wide lines and wide arcs against the output they make: an XOR polyline of growing point
// counts (time per point should stay flat) and wide arcs of growing size (time per span
// handed to FillSpans should stay flat). After the table the program prints each series'
// per-unit times and the largest over the smallest (flat: about 1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "arc_canvas.h"
#include "miarc.h"
#include "miline.h"
#include "mi/recording_gc.h"

namespace {

long g_spans = 0;

void CountSpans(DrawablePtr, GCPtr, int n, SpanPoint *, int *, int) {
    g_spans += n;
}
void CountRects(DrawablePtr, GCPtr, int n, RectangleRec *) {
    g_spans += n;
}
// A pushed bitmap counts as one span per row.
void CountPushes(GCPtr, PixmapPtr, DrawablePtr, int, int h, int, int) {
    g_spans += h;
}

struct Target : mitest::TestTarget {
    Target() {
        ops.FillSpans = CountSpans;
        ops.PolyFillRect = CountRects;
        rec.countHits = false;
    }
};

// A zigzag of n points over a 4096 x 4096 drawable, each segment 20 to 60 pixels long,
// crossing earlier ones often: every fold of the XOR span groups has work to do.
void BM_WideXorPolyline(benchmark::State &state) {
    const int n = int(state.range(0));
    Target t;
    t.gc.lineWidth = 6;
    t.gc.function = 6; // XOR: every pixel painted once
    t.gc.joinStyle = 0;
    std::mt19937 rng(3);
    std::vector<SpanPoint> pts;
    int x = 2048, y = 2048;
    for (int i = 0; i < n; i++) {
        x = std::clamp(x + int(rng() % 81) - 40, 10, 4085);
        y = std::clamp(y + int(rng() % 81) - 40, 10, 4085);
        pts.push_back({int16_t(x), int16_t(y)});
    }
    g_spans = 0;
    for (auto _ : state) {
        std::vector<SpanPoint> p = pts;
        miWidePolylines(t.drawable, &t.gc, 0, n, p.data());
    }
    state.counters["spans"] = double(g_spans) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_WideXorPolyline)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000);

// Eight wide arcs of one size on a 1024 x 1024 drawable, a quarter to most of a turn each,
// copy (spans straight to the drawable) or XOR (through a bitmap pushed row by row).
void WideArcs(benchmark::State &state, int alu) {
    const int size = int(state.range(0));
    arctest::Canvas c(1024, 1024);
    c.countPixels = false;
    c.ops.FillSpans = CountSpans;
    c.ops.PolyFillRect = CountRects;
    c.ops.PushPixels = CountPushes;
    c.gc.lineWidth = 9;
    c.gc.function = uint8_t(alu);
    std::vector<ArcRec> arcs;
    for (int i = 0; i < 8; i++)
        arcs.push_back({int16_t(10 + 3 * i), int16_t(10 + 2 * i), uint16_t(size), uint16_t(size),
                        int16_t(i * 2000), int16_t(5760 + i * 1500)});
    g_spans = 0;
    for (auto _ : state) {
        std::vector<ArcRec> a = arcs;
        miPolyArc(c.drawable(), &c.gc, int(a.size()), a.data());
    }
    const double spans = double(g_spans) / double(state.iterations());
    state.counters["spans"] = spans;
    state.SetItemsProcessed(int64_t(double(state.iterations()) * spans));
}
void BM_WideArcsCopy(benchmark::State &state) {
    WideArcs(state, 3);
}
void BM_WideArcsXor(benchmark::State &state) {
    WideArcs(state, 6);
}
BENCHMARK(BM_WideArcsCopy)->Arg(60)->Arg(250)->Arg(1000);
BENCHMARK(BM_WideArcsXor)->Arg(60)->Arg(250)->Arg(1000);

// Keeps each run's time per item (per point, per span) to print the series at the end.
class SeriesReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::map<long, double>> perItem;
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            std::string name = r.benchmark_name();
            size_t slash = name.find('/');
            auto it = r.counters.find("items_per_second");
            if (slash == std::string::npos || it == r.counters.end() || it->second.value <= 0)
                continue;
            perItem[name.substr(0, slash)][std::stol(name.substr(slash + 1))] =
                1e9 / it->second.value;
        }
    }
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    SeriesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nTime per point (polylines) or per output span (arcs), ns; last: largest / "
                "smallest size\n");
    for (const auto &s : reporter.perItem) {
        std::printf("  %-22s", s.first.c_str());
        for (const auto &p : s.second) std::printf(" %ld: %.1f", p.first, p.second);
        if (s.second.size() > 1 && s.second.begin()->second > 0)
            std::printf("   x%.2f", s.second.rbegin()->second / s.second.begin()->second);
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
