// Attribute and sheet-state queries on a read book: open FILE, then ask
// the height of every row of sheet 0, the width and XF of its 256 columns
// from the last to the first, and the data type and format of the first
// 20 000 cells (rows of 10 columns), each through the engine's entry points.
//
//   bench_query_attrs FILE
//
// Prints "WORK <seconds>" (open and all questions) and
// "CHECK heights=... widths=... dates=... numbers=... formats=...".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/read/Query.h"
#include "engine/read/ReadEngine.h"
#include "engine/text/Unicnv.h"

int main(int argc, char** argv) {
    using namespace LedrixR;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.xls\n", argv[0]);
        return 2;
    }
    const std::u16string name = Utf8ToUtf16(argv[1]);
    const auto t0 = std::chrono::steady_clock::now();
    std::uint32_t id = 0;
    if (XP_Open2W(name.c_str(), &id) != 0) {
        std::fprintf(stderr, "%s: open failed\n", argv[1]);
        return 1;
    }
    double heights = 0;
    long long widths = 0, dates = 0, numbers = 0, formats = 0;
    for (int y = 0; y < 65536; ++y) heights += XP_GetRowHeight(id, 0, y);
    for (int x = 255; x >= 0; --x) widths += XP_GetColWidth(id, 0, x) + XP_GetColXfNo(id, 0, x);
    char16_t fmt[64];
    for (int i = 0; i < 20000; ++i) {
        const int y = i / 10, x = i % 10;
        const int t = XM_GetDataType(id, 0, x, y);
        dates += t == 3;
        numbers += t == 1 || t == 2;
        std::int32_t f = 0;
        XP_GetAttrDetails(id, 15 + (i % 8), 0, &f);
        if (XP_GetFmtW(id, f, fmt, 64) == 0) formats += fmt[0] != 0;
    }
    XP_ReadClose(id);
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("WORK %.6f\n", std::chrono::duration<double>(t1 - t0).count());
    std::printf("CHECK heights=%.2f widths=%lld dates=%lld numbers=%lld formats=%lld\n", heights, widths, dates,
                numbers, formats);
    return 0;
}
