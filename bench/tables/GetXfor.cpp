// XF reuse with many distinct attribute sets: a lookup of an existing set
// must cost the same with 100 or 30000 XFs (hashed, not a walk of the list),
// and appending a new set must not slow down as the table grows.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/model/CFCB.h"
#include "engine/tables/Tables.h"

using namespace LedrixR;

namespace {

std::unique_ptr<CFCB> Book() {
    auto fcb = std::make_unique<TBookFcbBase>();
    auto b = std::make_unique<CFCB>(std::move(fcb), u"bench.xls", 1);
    b->m_sheets.Insert(0, 1);
    InitGlobalTables(*b, 1);
    return b;
}

// Request k: a distinct format and border colour per k.
CELLATTR_t Request(std::int64_t k) {
    CELLATTR_t a;
    a.FmtNo = static_cast<std::int16_t>(176 + k % 20000);
    a.sTop = 1;
    a.pTop = static_cast<std::int16_t>(8 + (k / 20000) % 56);
    return a;
}

void BM_ReuseLookup(benchmark::State& st) {
    auto b = Book();
    const std::int64_t n = st.range(0);
    const CELLATTR_t base = DefaultAttr(*b);
    for (std::int64_t k = 0; k < n; ++k) GetXfor(*b, base, Request(k), true);
    std::int64_t k = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(GetXfor(*b, base, Request(k), true));
        if (++k == n) k = 0;
    }
    st.counters["xfs"] = static_cast<double>(b->m_lstXF.Count());
}
BENCHMARK(BM_ReuseLookup)->Arg(100)->Arg(4000)->Arg(30000);

void BM_AppendDistinct(benchmark::State& st) {
    for (auto _ : st) {
        auto b = Book();
        const CELLATTR_t base = DefaultAttr(*b);
        for (std::int64_t k = 0; k < st.range(0); ++k) benchmark::DoNotOptimize(GetXfor(*b, base, Request(k), true));
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_AppendDistinct)->Arg(4000)->Arg(30000)->Unit(benchmark::kMillisecond);

// A bordered, filled 1000 x 50 block: 50000 cells, a handful of XFs.
void BM_RangeRequest(benchmark::State& st) {
    for (auto _ : st) {
        auto b = Book();
        CELLATTR_t fill;
        fill.fPatBG = 13;
        SetXfExt(*b, 0, 0, 0, 49, 999, fill, true);
        BoxLineExt(*b, 0, 0, 0, 49, 999, 2);
        benchmark::DoNotOptimize(b->m_lstXF.Count());
    }
    st.SetItemsProcessed(st.iterations() * 50000);
}
BENCHMARK(BM_RangeRequest)->Unit(benchmark::kMillisecond);

}  // namespace
