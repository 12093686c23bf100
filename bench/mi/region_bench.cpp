// Region operations on operands of 500 to 4000 boxes.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "mi.h"

namespace {

// A grid of n boxes, 20 to a band, shifted by (dx, dy).
RegionPtr grid(int n, int dx, int dy) {
    std::vector<RectangleRec> v;
    for (int i = 0; i < n; i++) {
        int col = i % 20, row = i / 20;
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
        Box16Rec box = {-5, -5, 300, 2000};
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
    RegionPtr a = grid(n, 0, 0), b = grid(n, 0, static_cast<int>(n / 20 * 10 + 20));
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

#define SIZES Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)
BENCHMARK(BM_Union)->SIZES;
BENCHMARK(BM_Intersect)->SIZES;
BENCHMARK(BM_Subtract)->SIZES;
BENCHMARK(BM_Inverse)->SIZES;
BENCHMARK(BM_Translate)->SIZES;
BENCHMARK(BM_AppendBelow)->SIZES;
BENCHMARK(BM_ValidateUnsorted)->SIZES;

// Prints, after the usual table, how each operation scales from 1000 to 2000 boxes.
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
    std::printf("\nTime for 2000-box operands over 1000-box operands (linear: 2.0, aim <= 2.2)\n");
    for (const auto &op : reporter.times) {
        auto t1 = op.second.find(1000), t2 = op.second.find(2000);
        if (t1 == op.second.end() || t2 == op.second.end() || t1->second <= 0) continue;
        std::printf("  %-20s %.2f%s\n", op.first.c_str(), t2->second / t1->second, "");
    }
    benchmark::Shutdown();
    return 0;
}
