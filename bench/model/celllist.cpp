// The sheet's cell list: 65536 rows x 10 cells written in row order and in
// random order.  Random order costs at most the bytes of the cell's own row
// per write (rows are found by index, not by walking), so both stay linear
// in the number of cells.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "engine/io/ByteIO.h"
#include "engine/model/ListEx.h"

using namespace LedrixR;

namespace {

constexpr std::uint32_t kRows = 65536, kCols = 10;

void Put(ListEx& l, std::uint32_t key) {
    std::uint8_t d[10];
    const std::uint32_t r = key / kCols, c = key % kCols;
    PutU16(d, static_cast<std::uint16_t>(r));
    PutU16(d + 2, static_cast<std::uint16_t>(c * 20));
    PutU16(d + 4, 15);
    PutU32(d + 6, IntToRk(static_cast<std::int32_t>(key)));
    if (l.Insert(kRecRK, {d, 10}) != 0) std::abort();
}

void BM_RowOrder(benchmark::State& st) {
    for (auto _ : st) {
        ListEx l;
        for (std::uint32_t k = 0; k < kRows * kCols; ++k) Put(l, k);
        benchmark::DoNotOptimize(l.ByteTotal());
    }
    st.SetItemsProcessed(st.iterations() * kRows * kCols);
}

void BM_RandomOrder(benchmark::State& st) {
    std::vector<std::uint32_t> keys(kRows * kCols);
    std::iota(keys.begin(), keys.end(), 0u);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
    for (auto _ : st) {
        ListEx l;
        for (std::uint32_t k : keys) Put(l, k);
        if (l.Count() != keys.size()) std::abort();
        benchmark::DoNotOptimize(l.ByteTotal());
    }
    st.SetItemsProcessed(st.iterations() * kRows * kCols);
}

// Rewriting every cell once more in random order (replace path).
void BM_RandomOverwrite(benchmark::State& st) {
    std::vector<std::uint32_t> keys(kRows * kCols);
    std::iota(keys.begin(), keys.end(), 0u);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(9));
    ListEx l;
    for (std::uint32_t k = 0; k < kRows * kCols; ++k) Put(l, k);
    for (auto _ : st) {
        for (std::uint32_t k : keys) Put(l, k);
        benchmark::DoNotOptimize(l.ByteTotal());
    }
    st.SetItemsProcessed(st.iterations() * kRows * kCols);
}

}  // namespace

BENCHMARK(BM_RowOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomOverwrite)->Unit(benchmark::kMillisecond);
