// Cost of the public cell path: resolving cursor texts, walking a large
// range, and writing cells one by one through Pos + Long / Str.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "Ledrix.h"
#include "api/detail/ExcelCtrl.h"

using namespace LedrixR;

namespace {

void BM_ResolveList(benchmark::State& state) {
    const std::u16string text = u"A1,C3:D4,$B$2,AB10:AC11,IV65536_[0:0]";
    for (auto _ : state) {
        std::size_t from = 0;
        std::int64_t sum = 0;
        while (from != CursorItem::npos && from < text.size()) {
            CursorItem item = CExcelCtrl::StrToPos(nullptr, text, from, u"**", true);
            sum += item.area.sx + item.area.sy;
            from = item.next;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ResolveList);

// A1:IV4096: one million cells visited by the walk every setter uses.
void BM_WalkRange(benchmark::State& state) {
    for (auto _ : state) {
        std::int64_t n = 0;
        WalkCursor(
            nullptr, u"A1:IV4096", u"**", -32, [](std::u16string_view, CursorOffset) { return 0; },
            [&](std::int32_t x, std::int32_t y) {
                n += x + y;
                return 0;
            });
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * 256 * 4096);
}
BENCHMARK(BM_WalkRange)->Unit(benchmark::kMillisecond);

// 50,000 cells written through the public class, one call pair per cell,
// then the book discarded.
void BM_WriteCellsThroughPos(benchmark::State& state) {
    const std::string file = (std::filesystem::temp_directory_path() / "bench_api_cells.xls").string();
    for (auto _ : state) {
        Ledrix xl;
        if (xl.CreateBook(U16(file), 1, ver97) != 0) {
            state.SkipWithError("CreateBook failed");
            return;
        }
        for (std::int32_t y = 0; y < 5000; ++y)
            for (std::int32_t x = 0; x < 10; ++x) {
                if (x & 1)
                    xl.Pos(x, y).Long(y * 10 + x);
                else
                    xl.Pos(x, y).Str(u"text");
            }
        xl.CloseBook(false);
    }
    state.SetItemsProcessed(state.iterations() * 50000);
}
BENCHMARK(BM_WriteCellsThroughPos)->Unit(benchmark::kMillisecond);

}  // namespace
