// Lookup cost must not grow with the table: resource lookups by id and atom look-ups by name
// in random order at 1,000, 16,000, 100,000 and 300,000 entries (aim: within twice the
// 1,000 figure at 300,000). "ns" is the median time of one lookup; "vs_1k" the median of
// the per-pair ratios against a 1,000-entry table timed in turns with it (resources), or
// the ratio to the 1,000 run of the same benchmark (atoms: there is one table).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "atom.h"
#include "dix_double.h"
#include "resource.h"

namespace {

using Clock = std::chrono::steady_clock;

int NoDelete(pointer, XID) {
    return 0;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// `n` ids of one client in random order, entered in another random order.
std::vector<XID> FillClient(ClientPtr c, RESTYPE type, XID n, std::mt19937 &rng) {
    std::vector<XID> ids;
    for (XID k = 1; k <= n; k++) ids.push_back(c->idBase | (k * 3));
    std::shuffle(ids.begin(), ids.end(), rng);
    for (XID id : ids) AddResource(id, type, reinterpret_cast<pointer>(uintptr_t(id)));
    std::shuffle(ids.begin(), ids.end(), rng);
    return ids;
}

void BM_LookupResourceRandom(benchmark::State &state) {
    dixtest::ResetDix();
    dixtest::MakeClient(0);
    ClientPtr small = dixtest::MakeClient(1), big = dixtest::MakeClient(2);
    RESTYPE type = RegisterResourceType(NoDelete);
    std::mt19937 rng(42);
    std::vector<XID> a = FillClient(small, type, 1000, rng);
    std::vector<XID> b = FillClient(big, type, XID(state.range(0)), rng);
    constexpr size_t kBatch = 512;
    size_t ia = 0, ib = 0;
    auto batch = [&](const std::vector<XID> &ids, size_t &i) {
        auto t0 = Clock::now();
        for (size_t k = 0; k < kBatch; k++) {
            benchmark::DoNotOptimize(LookupResourceByType(ids[i], type));
            if (++i == ids.size()) i = 0;
        }
        return std::chrono::duration<double>(Clock::now() - t0).count() / kBatch;
    };
    std::vector<double> ratios, times;
    for (auto _ : state) {
        double tb = batch(b, ib), ta = batch(a, ia);
        state.SetIterationTime(tb * kBatch);
        times.push_back(tb);
        if (ta > 0) ratios.push_back(tb / ta);
    }
    state.counters["ns"] = Median(times) * 1e9;
    state.counters["vs_1k"] = Median(ratios);
    state.SetItemsProcessed(int64_t(state.iterations() * kBatch));
    dixtest::ResetDix();
}
BENCHMARK(BM_LookupResourceRandom)->Arg(1000)->Arg(16000)->Arg(100000)->Arg(300000)->UseManualTime();

// Names whose fingerprints rise in the order they are made (bytes b, c, d below 27: the
// fingerprint of a four-byte name is 19683a + 729d + 27b + c), the order that turns a
// search tree ordered by fingerprint into a list; or plain distinct names.
std::vector<std::string> AtomNames(size_t n, bool rising) {
    std::vector<std::string> names;
    for (int a = 1; a < 256 && names.size() < n; a++)
        for (int d = 0; d < 27 && names.size() < n; d++)
            for (int b = 0; b < 27 && names.size() < n; b++)
                for (int c = 0; c < 27 && names.size() < n; c++) {
                    if (rising)
                        names.push_back(std::string{char(a), char(b), char(c), char(d)});
                    else
                        names.push_back("_BENCH_" + std::to_string(names.size() * 7919));
                }
    return names;
}

void AtomLookups(benchmark::State &state, bool rising) {
    static std::map<bool, double> at1k;
    dixtest::ResetDix();
    InitAtomTable();
    const size_t n = size_t(state.range(0));
    std::vector<std::string> names = AtomNames(n, rising);
    for (const std::string &s : names) FindOrMakeAtom(s.data(), unsigned(s.size()), TRUE);
    std::mt19937 rng(9);
    std::shuffle(names.begin(), names.end(), rng);
    constexpr size_t kBatch = 512;
    size_t i = 0;
    std::vector<double> times;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (size_t k = 0; k < kBatch; k++) {
            const std::string &s = names[i];
            benchmark::DoNotOptimize(FindOrMakeAtom(s.data(), unsigned(s.size()), FALSE));
            if (++i == names.size()) i = 0;
        }
        double t = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(t);
        times.push_back(t / kBatch);
    }
    double ns = Median(times) * 1e9;
    if (n == 1000) at1k[rising] = ns;
    state.counters["ns"] = ns;
    if (at1k.count(rising) && at1k[rising] > 0) state.counters["vs_1k"] = ns / at1k[rising];
    state.SetItemsProcessed(int64_t(state.iterations() * kBatch));
    dixtest::ResetDix();
}

void BM_AtomLookupRandom(benchmark::State &state) {
    AtomLookups(state, false);
}
void BM_AtomLookupRisingFingerprints(benchmark::State &state) {
    AtomLookups(state, true);
}
BENCHMARK(BM_AtomLookupRandom)->Arg(1000)->Arg(16000)->Arg(100000)->Arg(300000)->UseManualTime();
BENCHMARK(BM_AtomLookupRisingFingerprints)
    ->Arg(1000)
    ->Arg(16000)
    ->Arg(100000)
    ->Arg(300000)
    ->UseManualTime();

} // namespace

BENCHMARK_MAIN();
