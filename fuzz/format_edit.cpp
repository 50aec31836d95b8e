// libFuzzer target for the number-format renderer.  Input: 8 bytes of value
// (a double, little-endian), 1 byte of flags (bit 0: render as text, bit 1:
// 15-digit mode), then the format code as UTF-16LE (at most 255 units read;
// longer codes are also tried, for the refusal path).  Checks: no crash, a
// result code, output within the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/format/NumberFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    double value;
    std::memcpy(&value, data, 8);
    const uint8_t flags = data[8];
    std::u16string code;
    for (size_t i = 9; i + 1 < size && code.size() < 300; i += 2)
        code.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    std::u16string text;
    char16_t marker = 0;
    int colour = -1;
    int rc;
    if (flags & 1) {
        rc = LedrixR::FormatText(u"fuzz text", code, text, marker, &colour);
    } else {
        rc = LedrixR::FormatNumber(value, code, (flags & 2) ? 1 : 0, text, marker, &colour);
    }
    if (rc >= 0 && text.size() > LedrixR::kFormatMaxText) std::abort();
    if (code.size() > LedrixR::kFormatMaxCode && rc != LedrixR::kFmtErrCodeTooLong) std::abort();
    if (colour != -1 && (colour < 8 || colour > 63)) std::abort();
    (void)LedrixR::IsDateFormat(code);
    return 0;
}
