// W3, random access: open the W1 workbook and read 10 000 cells chosen at
// random (a fixed sequence) by position, summing numbers and string lengths.
//
//   bench_w3_random FILE
//
// Prints "WORK <seconds>" (open and the 10 000 reads) and
// "CHECK numsum=... strlen=... cells=...".
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "engine/read/BookReader.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.xls\n", argv[0]);
        return 2;
    }
    auto t0 = std::chrono::steady_clock::now();
    LedrixR::CBookReader rd;
    int rc = rd.Open(argv[1]);
    if (rc != LedrixR::RD_OK) {
        std::fprintf(stderr, "%s: open failed (%d)\n", argv[1], rc);
        return 1;
    }
    auto t1 = std::chrono::steady_clock::now();
    double numsum = 0;
    long long strlen = 0, cells = 0;
    std::uint32_t x = 12345;  // the same cells in every run and every build
    LedrixR::CellValue v;
    for (int i = 0; i < 10000; ++i) {
        x = x * 1103515245u + 12345u;
        int row = static_cast<int>((x >> 8) % 65536);
        x = x * 1103515245u + 12345u;
        int col = static_cast<int>((x >> 8) % 10);
        if (rd.GetCell(0, col, row, v) != LedrixR::RD_OK) continue;
        if (v.m_nType == LedrixR::CELL_INT || v.m_nType == LedrixR::CELL_DOUBLE) {
            numsum += v.m_dbl;
            ++cells;
        } else if (v.m_nType == LedrixR::CELL_TEXT) {
            strlen += static_cast<long long>(v.m_text.size());
            ++cells;
        }
    }
    auto t2 = std::chrono::steady_clock::now();
    std::printf("WORK %.6f\n", std::chrono::duration<double>(t2 - t0).count());
    std::fprintf(stderr, "open %.6f s, 10000 cells %.6f s\n", std::chrono::duration<double>(t1 - t0).count(),
                 std::chrono::duration<double>(t2 - t1).count());
    std::printf("CHECK numsum=%.6f strlen=%lld cells=%lld\n", numsum, strlen, cells);
    return 0;
}
