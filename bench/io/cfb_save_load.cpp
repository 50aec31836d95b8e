// Saving and loading a 10 MB compound document (one large workbook stream
// and a few small ones), in memory and through a file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/io/Cfb.h"
#include "engine/io/FileIO.h"

namespace {

using namespace LedrixR;

void Build(cfb::Document& d) {
    auto& wb = d.Root().CreateStream(u"Workbook")->Data();
    wb.resize(10u << 20);
    // The shifted term grows by one every 2048 bytes, so neighbouring blocks differ: byte 0 is 0
    // and byte 2048 is 1, though the low byte of i * 131 is 0 at both.
    for (std::size_t i = 0; i < wb.size(); ++i) wb[i] = static_cast<std::uint8_t>(i * 131 + (i >> 11));
    d.Root().CreateStream(u"\x05SummaryInformation")->Data().assign(200, 1);
    // The literal is split because D is a hexadecimal digit and would otherwise be read as part of
    // the escape.
    d.Root().CreateStream(u"\x05" u"DocumentSummaryInformation")->Data().assign(300, 2);
}

void BM_SaveBytes(benchmark::State& state) {
    cfb::Document d;
    Build(d);
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        // SkipWithError does not leave the loop body, so the rest of this pass still runs before
        // the loop ends.
        if (d.SaveBytes(out) < 0) state.SkipWithError("save failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(out.size()));
}
BENCHMARK(BM_SaveBytes)->Unit(benchmark::kMillisecond);

// The document is built and saved once before the loop. Each pass loads those bytes into a fresh
// document, whose construction and destruction are timed too.
void BM_LoadBytes(benchmark::State& state) {
    cfb::Document d;
    Build(d);
    std::vector<std::uint8_t> bytes;
    d.SaveBytes(bytes);
    for (auto _ : state) {
        cfb::Document back;
        if (back.LoadBytes(bytes) < 0) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(&back);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadBytes)->Unit(benchmark::kMillisecond);

// mkstemp writes the chosen name into tmpl, which must therefore be a writable array. The file it
// creates stays on disk until the caller unlinks it.
std::string TempPath() {
    char tmpl[] = "/tmp/ledrix-bench-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    return tmpl;
}

void BM_SaveLoadFile(benchmark::State& state) {
    cfb::Document d;
    Build(d);
    std::string path = TempPath();
    for (auto _ : state) {
        if (d.Save(path) < 0) state.SkipWithError("save failed");
        cfb::Document back;
        if (back.Load(path) < 0) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(&back);
    }
    unlink(path.c_str());
}
BENCHMARK(BM_SaveLoadFile)->Unit(benchmark::kMillisecond);

// The workbook writer's pattern: many small records through the cache.
void BM_CacheSmallWrites(benchmark::State& state) {
    std::uint8_t rec[24] = {};
    for (auto _ : state) {
        // A new document per pass makes the stream start empty, so each pass writes 400000 * 24 =
        // 9600000 bytes.
        cfb::Document d;
        CFileIO io(d.Root().CreateStream(u"Workbook"));
        for (int i = 0; i < 400000; ++i) io.Write(rec, sizeof rec);
        io.Close();
        benchmark::DoNotOptimize(d.Root().Streams().front()->Data().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 400000 * 24);
}
BENCHMARK(BM_CacheSmallWrites)->Unit(benchmark::kMillisecond);

}  // namespace
