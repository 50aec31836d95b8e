// W3 random access through the public class: open the W1 workbook and read
// 10 000 cells at random positions with Pos and Double / Str.
//
//   bench_w3_api_random FILE
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Ledrix.h"

// Times the opening of a workbook, 10 000 reads by position and the closing as one figure.
// ReadBook must return 0 before a cell is read. The sequence of positions is fixed, so the two
// sums can be compared between runs over the same workbook.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.xls\n", argv[0]);
        return 2;
    }
    auto t0 = std::chrono::steady_clock::now();
    LedrixR::Ledrix xl;
    if (xl.ReadBook(LedrixR::U16(argv[1])) != 0) {
        std::fprintf(stderr, "%s: ReadBook failed (error %d)\n", argv[1], static_cast<int>(xl.ErrorNo()));
        return 1;
    }
    double numsum = 0;
    long long strlen = 0;
    std::uint32_t h = 12345;
    for (int i = 0; i < 10000; ++i) {
        // One step serves both coordinates: the first h is 3554416254, which gives row 56342 and
        // column 5, so a string is read.
        h = h * 1103515245u + 12345u;
        const std::int32_t row = static_cast<std::int32_t>((h >> 8) % 65536);
        const std::int32_t col = static_cast<std::int32_t>((h >> 4) % 10);
        if (col < 5)
            numsum += xl.Pos(col, row).Double();
        else
            strlen += static_cast<long long>(xl.Pos(col, row).Str().size());
    }
    xl.CloseBook(false);
    double work = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("WORK %.6f\n", work);
    std::printf("CHECK numsum=%.6f strlen=%lld cells=10000\n", numsum, strlen);
    return 0;
}
