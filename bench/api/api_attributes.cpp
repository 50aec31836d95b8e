// Cost of the attribute properties over a 1000 x 50 range (50,000 cells) of
// a book being written: a property merged into every cell's format (filled
// and empty cells), a font property worked out cell by cell, and a lattice
// of borders.  The book is discarded after each round.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "Ledrix.h"

using namespace LedrixR;

namespace {

std::string BenchFile() { return (std::filesystem::temp_directory_path() / "bench_api_attributes.xls").string(); }

template <class F>
void RangeRound(benchmark::State& state, bool filled, F&& apply) {
    const std::u16string file = U16(BenchFile());
    for (auto _ : state) {
        state.PauseTiming();
        Ledrix xl;
        xl.CreateBook(file, 1, ver2003);
        if (filled) xl.Pos(0, 0, 49, 999).Long(7);
        xl.Pos(0, 0, 49, 999);
        state.ResumeTiming();
        apply(xl);
        if (xl.ErrorNo() != 0) state.SkipWithError("attribute property failed");
        state.PauseTiming();
        xl.CloseBook(false);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 50000);
}

void BM_BackColorFilledRange(benchmark::State& state) {
    RangeRound(state, true, [](Ledrix& xl) { xl.BackColor(clYellow); });
}
BENCHMARK(BM_BackColorFilledRange)->Unit(benchmark::kMillisecond);

void BM_BackColorEmptyRange(benchmark::State& state) {
    RangeRound(state, false, [](Ledrix& xl) { xl.BackColor(clYellow); });
}
BENCHMARK(BM_BackColorEmptyRange)->Unit(benchmark::kMillisecond);

void BM_FontColorFilledRange(benchmark::State& state) {
    RangeRound(state, true, [](Ledrix& xl) { xl.FontColor(clRed); });
}
BENCHMARK(BM_FontColorFilledRange)->Unit(benchmark::kMillisecond);

void BM_LatticeFilledRange(benchmark::State& state) {
    RangeRound(state, true, [](Ledrix& xl) { xl.Box(lsThin + clBlue, btLattice); });
}
BENCHMARK(BM_LatticeFilledRange)->Unit(benchmark::kMillisecond);

}  // namespace
