// Region operations on operands of 1,000 to 100,000 boxes. After the table the program fits
// time = a + b n over the sizes and prints the per-box slope b with the time per box at
// 100,000 over that at 1,000: linear work keeps that near 1, n log n shows as about 1.7.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "mi.h"

namespace {

// A grid of n boxes, 200 to a band, shifted by (dx, dy): 100,000 boxes stay well inside the
// 16-bit coordinates.
constexpr int kPerBand = 200;
RegionPtr grid(int n, int dx, int dy) {
    std::vector<RectangleRec> v;
    for (int i = 0; i < n; i++) {
        int col = i % kPerBand, row = i / kPerBand;
        v.push_back(
            {static_cast<int16_t>(col * 10 + dx), static_cast<int16_t>(row * 10 + dy), 6, 6});
    }
    return miRegionFromRects(n, v.data(), 0);
}

template <class Op> void run(benchmark::State &state, Op op) {
    int n = static_cast<int>(state.range(0));
    RegionPtr a = grid(n, 0, 0), b = grid(n, 3, 3);
    RegionPtr res = miCreateRegion(nullptr, 0);
    for (auto _ : state) {
        op(res, a, b);
        benchmark::DoNotOptimize(res->data);
    }
    state.counters["boxes"] = REGION_NUM_RECTS(res);
    miDestroyRegion(a);
    miDestroyRegion(b);
    miDestroyRegion(res);
}

void BM_Union(benchmark::State &s) {
    run(s, [](RegionPtr r, RegionPtr a, RegionPtr b) { miUnionRegion(r, a, b); });
}
void BM_Intersect(benchmark::State &s) {
    run(s, [](RegionPtr r, RegionPtr a, RegionPtr b) { miIntersectRegion(r, a, b); });
}
void BM_Subtract(benchmark::State &s) {
    run(s, [](RegionPtr r, RegionPtr a, RegionPtr b) { miSubtractRegion(r, a, b); });
}
void BM_Inverse(benchmark::State &s) {
    run(s, [](RegionPtr r, RegionPtr a, RegionPtr) {
        Box16Rec box = {-5, -5, 2100, 6000};
        miInvertRegion(r, a, &box);
    });
}
void BM_Translate(benchmark::State &s) {
    run(s, [](RegionPtr r, RegionPtr a, RegionPtr) {
        miCopyRegion(r, a);
        miOffsetRegion(r, 7, -3);
    });
}
void BM_AppendBelow(benchmark::State &s) {
    // Bands arrive in order, as when a bitmap is turned into a region row by row: the
    // appended boxes keep the region valid and validation has nothing to sort.
    int n = static_cast<int>(s.range(0));
    RegionPtr a = grid(n, 0, 0), b = grid(n, 0, static_cast<int>(n / kPerBand * 10 + 20));
    RegionPtr r = miCreateRegion(nullptr, 0);
    for (auto _ : s) {
        miCopyRegion(r, a);
        miAppendRegion(r, b);
        Bool overlap;
        miValidateRegion(r, &overlap);
        benchmark::DoNotOptimize(r->data);
    }
    miDestroyRegion(a);
    miDestroyRegion(b);
    miDestroyRegion(r);
}
void BM_ValidateUnsorted(benchmark::State &s) {
    // Overlapping appended boxes: validation merges the two sorted runs and rebuilds the
    // bands.
    run(s, [](RegionPtr r, RegionPtr a, RegionPtr b) {
        miCopyRegion(r, a);
        miAppendRegion(r, b);
        Bool overlap;
        miValidateRegion(r, &overlap);
    });
}

#define SIZES Arg(1000)->Arg(3000)->Arg(10000)->Arg(30000)->Arg(100000)
BENCHMARK(BM_Union)->SIZES;
BENCHMARK(BM_Intersect)->SIZES;
BENCHMARK(BM_Subtract)->SIZES;
BENCHMARK(BM_Inverse)->SIZES;
BENCHMARK(BM_Translate)->SIZES;
BENCHMARK(BM_AppendBelow)->SIZES;
BENCHMARK(BM_ValidateUnsorted)->SIZES;

// Keeps each run's time to fit the series at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::map<long, double>> times;
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            std::string name = r.benchmark_name();
            size_t slash = name.find('/');
            if (slash == std::string::npos) continue;
            times[name.substr(0, slash)][std::stol(name.substr(slash + 1))] =
                r.GetAdjustedRealTime();
        }
    }
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nLeast-squares slope over 1k-100k boxes (ns per box) and time per box at 100k "
                "over 1k (linear: about 1)\n");
    for (const auto &op : reporter.times) {
        const auto &t = op.second;
        double sn = 0, st = 0, snn = 0, snt = 0, k = 0;
        for (const auto &p : t) {
            sn += p.first;
            st += p.second;
            snn += double(p.first) * p.first;
            snt += p.first * p.second;
            k++;
        }
        auto lo = t.find(1000), hi = t.find(100000);
        if (k < 2 || lo == t.end() || hi == t.end() || lo->second <= 0) continue;
        double slope = (k * snt - sn * st) / (k * snn - sn * sn);
        double growth = (hi->second / 100000) / (lo->second / 1000);
        std::printf("  %-20s %8.2f ns/box   x%.2f\n", op.first.c_str(), slope, growth);
    }
    benchmark::Shutdown();
    return 0;
}
