// T1: open the W1 workbook (65 536 rows x 10 columns) as a template, change
// 1000 cells (numbers over strings and strings over numbers, spread over
// the sheet), write the result as a new workbook.
//
//   bench_template_edit TEMPLATE OUT
//
// Prints "WORK <seconds>" (open, the 1000 writes, close) and, from the
// written file read back afterwards, "CHECK numsum=... strlen=... cells=..."
// over the changed cells.  TemplateEditPoi.java does the same with Apache
// POI's HSSF and prints the same CHECK.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/read/BookReader.h"
#include "engine/read/Loader.h"
#include "engine/text/Unicnv.h"
#include "engine/write/Engine.h"

namespace {
// Cell i of the 1000: rows spread over the whole sheet (4099 is odd, so the
// rows are distinct), columns in turn; even cells a number, odd ones a text.
int Row(int i) { return static_cast<int>((static_cast<long>(i) * 4099) % 65536); }
int Col(int i) { return i % 10; }
}  // namespace

int main(int argc, char** argv) {
    using namespace LedrixR;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TEMPLATE.xls OUT.xls\n", argv[0]);
        return 2;
    }
    const std::u16string tpl = Utf8ToUtf16(argv[1]), out = Utf8ToUtf16(argv[2]);
    auto t0 = std::chrono::steady_clock::now();
    std::uint32_t id = 0;
    if (int rc = XP_OpenW(tpl.c_str(), out.c_str(), &id, nullptr, nullptr); rc != 0) {
        std::fprintf(stderr, "%s: open failed (%d)\n", argv[1], rc);
        return 1;
    }
    auto t1 = std::chrono::steady_clock::now();
    char16_t text[32];
    for (int i = 0; i < 1000; ++i) {
        int rc;
        if (i % 2 == 0) {
            rc = XP_WriteDouble(id, 0, Col(i), Row(i), i + 0.25);
        } else {
            const std::string s = "edit " + std::to_string(i);
            for (std::size_t k = 0; k <= s.size(); ++k) text[k] = static_cast<char16_t>(s.c_str()[k]);
            rc = XP_WriteStrW(id, 0, Col(i), Row(i), text);
        }
        if (rc != 0) {
            std::fprintf(stderr, "write %d failed (%d)\n", i, rc);
            return 1;
        }
    }
    auto t2 = std::chrono::steady_clock::now();
    if (int rc = XP_OpenClose(id, 1); rc != 0) {
        std::fprintf(stderr, "close failed (%d)\n", rc);
        return 1;
    }
    auto t3 = std::chrono::steady_clock::now();
    std::printf("WORK %.6f\n", std::chrono::duration<double>(t3 - t0).count());
    std::fprintf(stderr, "open %.6f s, 1000 writes %.6f s, close %.6f s\n",
                 std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count(),
                 std::chrono::duration<double>(t3 - t2).count());

    CBookReader rd;
    if (rd.Open(argv[2]) != RD_OK) {
        std::fprintf(stderr, "%s: cannot be read back\n", argv[2]);
        return 1;
    }
    double numsum = 0;
    long long strlen = 0, cells = 0;
    CellValue v;
    for (int i = 0; i < 1000; ++i) {
        if (rd.GetCell(0, Col(i), Row(i), v) != RD_OK) continue;
        if (v.m_nType == CELL_INT || v.m_nType == CELL_DOUBLE) {
            numsum += v.m_dbl;
            ++cells;
        } else if (v.m_nType == CELL_TEXT) {
            strlen += static_cast<long long>(v.m_text.size());
            ++cells;
        }
    }
    std::printf("CHECK numsum=%.6f strlen=%lld cells=%lld\n", numsum, strlen, cells);
    return 0;
}
