// W2: write 10000 rows x 10 columns of numbers into one BIFF8 sheet, each
// cell in one of 50 cell formats made once and reused (the peer workload
// of the shared bench harness).
//
//   k = r * 10 + c,  h = (k * 2654435761) mod 2^32
//   value = (h mod 100000) / 100, style s = h mod 50
//   style s: number format NUMFMTS[s mod 10]; solid fill in palette colour
//   [none, 22, 43, 44, 47][(s div 10) mod 5]; font Arial 10 pt, bold if s
//   odd, italic if (s div 2) odd, colour [8, 10, 17, 12, 13][(s div 4) mod 5];
//   all four borders in style [thin, medium, thick, dashed][s mod 4].
//
// Usage: bench_w2 OUT.xls.  Prints WORK <seconds> (create to close) and
// CHECK numsum=... (the sum every peer prints).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/tables/Tables.h"
#include "engine/text/Unicnv.h"
#include "engine/write/Engine.h"

using namespace LedrixR;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.xls\n", argv[0]);
        return 2;
    }
    const std::u16string path = Utf8ToUtf16(argv[1]);
    const auto t0 = std::chrono::steady_clock::now();

    std::uint32_t id = 0;
    if (int rc = XP_CreateVW(path.c_str(), 1, 97, &id); rc < 0) {
        std::fprintf(stderr, "XP_CreateVW: %d\n", rc);
        return 1;
    }
    static const char16_t* const kFmts[10] = {u"General", u"0",        u"0.00",       u"#,##0",      u"#,##0.00",
                                              u"0%",      u"0.00%",    u"0.00E+00",   u"yyyy-mm-dd", u"h:mm:ss"};
    static const int kFills[5] = {-1, 22, 43, 44, 47};
    static const int kColours[5] = {8, 10, 17, 12, 13};
    static const int kBorders[4] = {1, 2, 5, 3};  // thin, medium, thick, dashed

    CFCB* book = XM_Book(id);
    if (!book) return 1;
    const CELLATTR_t base = GetXfPtr(*book, 15);
    std::int32_t xfs[50];
    for (int s = 0; s < 50; ++s) {
        CELLATTR_t a;
        XM_InitAttr(a);
        const std::int32_t fmt = XP_FmtNoW(id, kFmts[s % 10]);
        const std::int32_t font = XP_FontNoW(id, u"Arial", 10.0, kColours[(s / 4) % 5],
                                             (s % 2 ? kFontBold : 0) | ((s / 2) % 2 ? kFontItalic : 0), 0);
        if (fmt < 0 || font < 0) {
            std::fprintf(stderr, "style %d: format %d font %d\n", s, fmt, font);
            return 1;
        }
        a.FmtNo = static_cast<std::int16_t>(fmt);
        a.FntNo = static_cast<std::int16_t>(font);
        if (kFills[(s / 10) % 5] >= 0) {
            // A solid fill's colour is named as the cell background; the
            // XF stores it as the pattern colour.
            a.fPat = 1;
            a.fPatBG = static_cast<std::int16_t>(kFills[(s / 10) % 5]);
        }
        a.sTop = a.sBtm = a.sLft = a.sRit = static_cast<std::int16_t>(kBorders[s % 4]);
        xfs[s] = GetXfor(*book, base, a, true);
        if (xfs[s] < 0) {
            std::fprintf(stderr, "style %d: XF %d\n", s, xfs[s]);
            return 1;
        }
    }

    double numsum = 0;
    for (int r = 0; r < 10000; ++r) {
        for (int c = 0; c < 10; ++c) {
            const std::uint32_t h = static_cast<std::uint32_t>(static_cast<std::uint64_t>(r * 10 + c) * 2654435761u);
            const double v = static_cast<double>(h % 100000u) / 100.0;
            numsum += v;
            // A negative XF is used as it is (no merge with the cell's).
            if (int rc = XP_WriteDouble2(id, 0, c, r, v, -xfs[h % 50u]); rc < 0) {
                std::fprintf(stderr, "write r%d c%d: %d\n", r, c, rc);
                XP_Cancel(id);
                return 1;
            }
        }
    }
    const auto t1 = std::chrono::steady_clock::now();
    if (int rc = XP_Close(id); rc < 0) {
        std::fprintf(stderr, "XP_Close: %d\n", rc);
        return 1;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("phase cells %.3f close %.3f\n", std::chrono::duration<double>(t1 - t0).count(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count());
    std::printf("WORK %.3f\n", secs);
    std::printf("CHECK numsum=%.6f\n", numsum);
    return 0;
}
