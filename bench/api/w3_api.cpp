// W3 through the public class: read the W1 workbook cell by cell with
// GetReadBin and sum its numbers and string lengths (CHECK as in the shared
// bench README).
//
//   bench_w3_api FILE
#include <chrono>
#include <cstdio>
#include <string>

#include "Ledrix.h"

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
    long long strlen = 0, cells = 0;
    std::int32_t x = 0, y = 0, xf = 0, type = 0, l = 0, next = 0;
    double d = 0;
    std::u16string text;
    std::int32_t offset = 0;
    for (;;) {
        std::int32_t r = xl.GetReadBin(x, y, xf, text, type, d, l, offset, next);
        if (r <= 0) break;
        if (type == 2) {
            numsum += d;
            ++cells;
        } else if (type == 1) {
            strlen += static_cast<long long>(text.size());
            ++cells;
        }
        offset = next;
    }
    xl.CloseBook(false);
    double work = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("WORK %.6f\n", work);
    std::printf("CHECK numsum=%.6f strlen=%lld cells=%lld\n", numsum, strlen, cells);
    return 0;
}
