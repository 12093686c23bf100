// Lookup cost must not grow with the table: resource lookups by id and atom interning at
// 1,000 and at 100,000 entries (aim: per-lookup time at 100,000 within twice that at 1,000).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "atom.h"
#include "dix_double.h"
#include "resource.h"

namespace {

int NoDelete(pointer, XID) {
    return 0;
}

void BM_LookupResourceById(benchmark::State &state) {
    dixtest::ResetDix();
    dixtest::MakeClient(0);
    ClientPtr c = dixtest::MakeClient(1);
    RESTYPE type = RegisterResourceType(NoDelete);
    const XID n = static_cast<XID>(state.range(0));
    for (XID k = 1; k <= n; k++)
        AddResource(c->idBase | k, type, reinterpret_cast<pointer>(static_cast<uintptr_t>(k)));
    XID k = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LookupResourceByType(c->idBase | k, type));
        k = k % n + 1;
    }
    state.SetItemsProcessed(state.iterations());
    dixtest::ResetDix();
}
BENCHMARK(BM_LookupResourceById)->Arg(1000)->Arg(100000);

void BM_InternExistingAtom(benchmark::State &state) {
    dixtest::ResetDix();
    InitAtomTable();
    const int n = static_cast<int>(state.range(0));
    std::vector<std::string> names;
    for (int i = 0; i < n; i++) names.push_back("_TIV_BENCH_ATOM_" + std::to_string(i * 7919));
    for (const std::string &s : names)
        FindOrMakeAtom(s.data(), static_cast<unsigned>(s.size()), TRUE);
    size_t i = 0;
    for (auto _ : state) {
        const std::string &s = names[i];
        benchmark::DoNotOptimize(FindOrMakeAtom(s.data(), static_cast<unsigned>(s.size()), FALSE));
        if (++i == names.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    dixtest::ResetDix();
}
BENCHMARK(BM_InternExistingAtom)->Arg(1000)->Arg(100000);

} // namespace

BENCHMARK_MAIN();
