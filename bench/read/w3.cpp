// W3: read the W1 workbook in sequence and sum its numbers and string
// lengths (CHECK as in ../shared/bench/README.md).
//
//   bench_w3 FILE
//
// Prints "WORK <seconds>" (open and read, in process) and
// "CHECK numsum=... strlen=... cells=...".
#include <chrono>
#include <cstdio>
#include <string>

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
    double numsum = 0;
    long long strlen = 0, cells = 0;
    LedrixR::CellValue v;
    std::int64_t off = 0;
    for (;;) {
        std::int64_t next = rd.GetReadBin(0, off, v);
        if (next <= 0) break;
        if (v.m_nType == LedrixR::READBIN_NUMBER) {
            numsum += v.m_dbl;
            ++cells;
        } else if (v.m_nType == LedrixR::READBIN_TEXT) {
            strlen += static_cast<long long>(v.m_text.size());
            ++cells;
        }
        off = next;
    }
    double work = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("WORK %.6f\n", work);
    std::printf("CHECK numsum=%.6f strlen=%lld cells=%lld\n", numsum, strlen, cells);
    return 0;
}
