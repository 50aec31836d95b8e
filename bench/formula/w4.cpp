// W4: write 50,000 formula cells into one BIFF8 sheet (the peer workload of
// the shared bench harness).
//
//   row n = 1..50000:  A..E = n, (n mod 100) * 0.5, n mod 7, 1, 2
//                      F    = =A{n}*B{n}+SUM(C{n}:E{n}), compiled from text,
//                             with the cached result A*B+(C+D+E)
//
// Usage: bench_w4 OUT.xls.  Prints WORK <seconds> (create to close) and
// CHECK fsum=... (the sum of the cached results, as every peer prints it).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/text/Unicnv.h"
#include "engine/write/Engine.h"
#include "engine/write/FormulaWrite.h"

using namespace LedrixR;

namespace {

int PutInt(char16_t* out, int v) {
    char16_t d[12];
    int n = 0;
    do {
        d[n++] = static_cast<char16_t>(u'0' + v % 10);
        v /= 10;
    } while (v > 0);
    for (int i = 0; i < n; ++i) out[i] = d[n - 1 - i];
    return n;
}

// "=A{n}*B{n}+SUM(C{n}:E{n})", formatted by hand.
void FormulaText(char16_t* out, int n) {
    int k = 0;
    auto lit = [&](const char16_t* s) {
        while (*s) out[k++] = *s++;
    };
    lit(u"=A");
    k += PutInt(out + k, n);
    lit(u"*B");
    k += PutInt(out + k, n);
    lit(u"+SUM(C");
    k += PutInt(out + k, n);
    lit(u":E");
    k += PutInt(out + k, n);
    lit(u")");
    out[k] = 0;
}

}  // namespace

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
    double fsum = 0;
    char16_t text[64];
    for (int n = 1; n <= 50000; ++n) {
        const int y = n - 1;
        const double a = n, b = (n % 100) * 0.5, c = n % 7, d = 1, e = 2;
        int rc = XP_WriteInt(id, 0, 0, y, n);
        if (rc >= 0) rc = XP_WriteDouble(id, 0, 1, y, b);
        if (rc >= 0) rc = XP_WriteInt(id, 0, 2, y, n % 7);
        if (rc >= 0) rc = XP_WriteInt(id, 0, 3, y, 1);
        if (rc >= 0) rc = XP_WriteInt(id, 0, 4, y, 2);
        const double f = a * b + (c + d + e);
        fsum += f;
        FormulaText(text, n);
        FUNCANSERW_t ans;
        ans.dValue = f;
        if (rc >= 0) rc = XP_WriteFunc3W(id, 0, 5, y, text, 15, &ans);
        if (rc < 0) {
            std::fprintf(stderr, "write row %d: %d\n", n, rc);
            return 1;
        }
    }
    if (int rc = XP_Close(id); rc < 0) {
        std::fprintf(stderr, "XP_Close: %d\n", rc);
        return 1;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("WORK %.6f\n", secs);
    std::printf("CHECK fsum=%.6f\n", fsum);
    return 0;
}
