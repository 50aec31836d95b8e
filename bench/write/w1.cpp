// W1: write 65536 rows x 10 columns into one BIFF8 sheet with the default
// cell format (the peer workload of the shared bench harness).
//
//   k = r * 10 + c,  h = (k * 2654435761) mod 2^32
//   c0 = h mod 1000000          c1 = (h mod 100000) / 100
//   c2 = h / 2^32               c3 = r
//   c4 = (h mod 2000001) - 1000000 + 0.5
//   c5..c9: h mod 10 < 3 ? "Pool item %03d" ((h div 10) mod 1000)
//                        : "R%05dC%d %08x" (r, c, h)
//
// Usage: bench_w1 OUT.xls.  Prints WORK <seconds> (create to close) and
// CHECK numsum=... strlen=... (the sums every peer prints).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/text/Unicnv.h"
#include "engine/write/Engine.h"

using namespace LedrixR;

namespace {

// The two string forms of the generator, formatted by hand (printf would
// cost more than the writing being measured).
int PoolItem(char16_t* out, std::uint32_t n) {  // "Pool item %03u"
    static constexpr char16_t kPrefix[] = u"Pool item ";
    int k = 0;
    for (; kPrefix[k]; ++k) out[k] = kPrefix[k];
    out[k++] = static_cast<char16_t>(u'0' + n / 100);
    out[k++] = static_cast<char16_t>(u'0' + n / 10 % 10);
    out[k++] = static_cast<char16_t>(u'0' + n % 10);
    return k;
}

int Unique(char16_t* out, int r, int c, std::uint32_t h) {  // "R%05dC%d %08x"
    int k = 0;
    out[k++] = u'R';
    char16_t digits[10];
    int nd = 0;
    for (int v = r; v > 0 || nd == 0; v /= 10) digits[nd++] = static_cast<char16_t>(u'0' + v % 10);
    for (int i = nd; i < 5; ++i) out[k++] = u'0';
    while (nd > 0) out[k++] = digits[--nd];
    out[k++] = u'C';
    out[k++] = static_cast<char16_t>(u'0' + c);
    out[k++] = u' ';
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    for (int sh = 28; sh >= 0; sh -= 4) out[k++] = kHex[(h >> sh) & 15];
    return k;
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
    double numsum = 0;
    long long strlenSum = 0;
    char16_t wbuf[64];
    for (int r = 0; r < 65536; ++r) {
        for (int c = 0; c < 10; ++c) {
            const std::uint32_t h = static_cast<std::uint32_t>(static_cast<std::uint64_t>(r * 10 + c) * 2654435761u);
            int rc = 0;
            switch (c) {
                case 0: {
                    const std::int32_t v = static_cast<std::int32_t>(h % 1000000u);
                    numsum += v;
                    rc = XP_WriteInt(id, 0, c, r, v);
                    break;
                }
                case 1: {
                    const double v = static_cast<double>(h % 100000u) / 100.0;
                    numsum += v;
                    rc = XP_WriteDouble(id, 0, c, r, v);
                    break;
                }
                case 2: {
                    const double v = static_cast<double>(h) / 4294967296.0;
                    numsum += v;
                    rc = XP_WriteDouble(id, 0, c, r, v);
                    break;
                }
                case 3:
                    numsum += r;
                    rc = XP_WriteInt(id, 0, c, r, r);
                    break;
                case 4: {
                    const double v = static_cast<double>(static_cast<std::int64_t>(h % 2000001u) - 1000000) + 0.5;
                    numsum += v;
                    rc = XP_WriteDouble(id, 0, c, r, v);
                    break;
                }
                default: {
                    const int n = (h % 10u < 3u) ? PoolItem(wbuf, (h / 10u) % 1000u) : Unique(wbuf, r, c, h);
                    wbuf[n] = 0;
                    strlenSum += n;
                    rc = XP_WriteStrW(id, 0, c, r, wbuf);
                    break;
                }
            }
            if (rc < 0) {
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
    std::printf("CHECK numsum=%.6f strlen=%lld\n", numsum, strlenSum);
    return 0;
}
