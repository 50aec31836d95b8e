// Filling a template by variable name against writing the same cells by
// address.  The template has 1000 variables ("**V0000" .. "**V0999"), each
// in 10 cells (10000 keyword cells over rows 0-999, columns 0-9).  Each
// iteration loads the template (not timed), writes one value per variable
// at all its occurrences, or the same 10000 cells by address in the same
// order, and cancels the book (not timed).  Goal: by name under 2x by
// address.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/read/Loader.h"
#include "engine/text/Unicnv.h"
#include "engine/vars/VarEngine.h"
#include "engine/write/Engine.h"

using namespace LedrixR;

namespace {

constexpr int kVars = 1000, kOcc = 10;

struct Cell {
    int col, row;
};

// Occurrence k of variable i.
Cell Where(int i, int k) { return {i % 10, k * 100 + i / 10}; }

std::u16string Name(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "**V%04d", i);
    return Utf8ToUtf16(b);
}

struct Fixture {
    std::filesystem::path dir, tmpl, out;
    std::vector<std::u16string> names;

    Fixture() {
        dir = std::filesystem::temp_directory_path() / ("ledrix-bench-vars-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        tmpl = dir / "t.xls";
        out = dir / "o.xls";
        for (int i = 0; i < kVars; ++i) names.push_back(Name(i));
        std::uint32_t id = 0;
        if (XP_CreateVW(Utf8ToUtf16(tmpl.string()).c_str(), 1, 97, &id) != 0) std::abort();
        for (int i = 0; i < kVars; ++i)
            for (int k = 0; k < kOcc; ++k) {
                const Cell c = Where(i, k);
                if (XP_WriteStrW(id, 0, c.col, c.row, names[i].c_str()) != 0) std::abort();
            }
        if (XP_Close(id) != 0) std::abort();
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::uint32_t Load() const {
        std::uint32_t id = 0;
        if (XP_OpenW(Utf8ToUtf16(tmpl.string()).c_str(), Utf8ToUtf16(out.string()).c_str(), &id, nullptr, nullptr) != 0)
            std::abort();
        return id;
    }
};

const Fixture& F() {
    static Fixture f;
    return f;
}

void BM_FillByName(benchmark::State& state) {
    const Fixture& f = F();
    const bool text = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::uint32_t id = f.Load();
        state.ResumeTiming();
        for (int i = 0; i < kVars; ++i) {
            const std::int32_t rc = text ? XP_WriteStrhW(id, 0, f.names[i].c_str(), 0, 0, u"filled value")
                                         : XP_WriteDoublehW(id, 0, f.names[i].c_str(), 0, 0, i * 1.5);
            if (rc != 0) state.SkipWithError("write by name failed");
        }
        state.PauseTiming();
        XP_Cancel(id);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kVars * kOcc);
}

void BM_WriteByAddress(benchmark::State& state) {
    const Fixture& f = F();
    const bool text = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::uint32_t id = f.Load();
        state.ResumeTiming();
        for (int i = 0; i < kVars; ++i)
            for (int k = 0; k < kOcc; ++k) {
                const Cell c = Where(i, k);
                const std::int32_t rc = text ? XP_WriteStrW(id, 0, c.col, c.row, u"filled value")
                                             : XP_WriteDouble(id, 0, c.col, c.row, i * 1.5);
                if (rc != 0) state.SkipWithError("write by address failed");
            }
        state.PauseTiming();
        XP_Cancel(id);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kVars * kOcc);
}

}  // namespace

BENCHMARK(BM_FillByName)->Arg(0)->Arg(1)->ArgName("text")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteByAddress)->Arg(0)->Arg(1)->ArgName("text")->Unit(benchmark::kMillisecond);
