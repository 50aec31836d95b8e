// Workload W5 of the peer benchmarks: 1,000,000 values rendered through ten
// number-format codes (100,000 each, grouped by code).  Prints WORK (seconds
// spent rendering), CHECK (total output length in UTF-16 units, the unit of
// the peers' string lengths) and per-code times.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/format/NumberFormat.h"

namespace {

// The index of a code also selects its flag in kDate, so an entry moved here must move there too.
const char16_t* const kCodes[10] = {
    u"#,##0.00", u"0.00%", u"yyyy/mm/dd", u"[$-411]ggge\"年\"m\"月\"d\"日\"", u"# ?/?",
    u"0.00E+00", u"[Red]-#,##0", u"h:mm:ss AM/PM", u"@", u"General",
};
const bool kDate[10] = {false, false, true, true, false, false, false, true, false, false};

// Multiplying by an odd constant modulo 2^32 scatters the indexes, and the result is scaled to
// -25000 up to, but not including, 75000. Codes flagged in kDate get the absolute value: for i = 2
// and j = 2, h is 1013904226 and about -1393.2 becomes 1393.2.
double Value(uint64_t i, int j) {
    const uint64_t h = (i * 2654435761ULL) % 4294967296ULL;
    const double x = static_cast<double>(h) / 4294967296.0 * 100000.0 - 25000.0;
    return kDate[j] ? std::fabs(x) : x;
}

}  // namespace

int main(int argc, char** argv) {
    const bool dump = argc > 1 && std::string(argv[1]) == "dump";
    std::u16string out;
    out.reserve(256);
    uint64_t len = 0, errors = 0;
    double per[10];
    const auto t0 = std::chrono::steady_clock::now();
    for (int j = 0; j < 10; ++j) {
        const auto c0 = std::chrono::steady_clock::now();
        const std::u16string_view code = kCodes[j];
        int cnt = 0;
        // Pass j takes every tenth index from j on: j = 3 runs from 3 to 999993, 100000 values.
        // Together the ten passes use each index below 1000000 once.
        for (uint64_t i = j; i < 1000000; i += 10, ++cnt) {
            const double v = Value(i, j);
            char16_t marker;
            int colour = -1;
            if (LedrixR::FormatNumber(v, code, 0, out, marker, &colour) < 0) ++errors;
            len += out.size();
            // Printing happens between the clock readings, so the times of a dump run include it.
            if (dump && cnt < 12) {
                std::printf("DUMP\t%d\t%.17g\t", j, v);
                // A character beyond U+FFFF shows as two escapes, one for each surrogate.
                for (char16_t ch : out) {
                    if (ch < 0x80) std::putchar(static_cast<char>(ch));
                    else std::printf("\\u%04x", static_cast<unsigned>(ch));
                }
                std::putchar('\n');
            }
        }
        per[j] = std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
    }
    const double work = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("WORK %.6f\n", work);
    std::printf("CHECK outlen=%llu errors=%llu\n", static_cast<unsigned long long>(len),
                static_cast<unsigned long long>(errors));
    std::printf("PERCODE");
    for (int j = 0; j < 10; ++j) std::printf(" c%d=%.3f", j, per[j]);
    std::printf("\n");
    return 0;
}
