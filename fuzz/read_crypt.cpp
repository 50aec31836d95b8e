// Fuzzes FILEPASS parsing and stream decryption: the input is a workbook
// stream (first byte picks BIFF5/BIFF8 and the password).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/read/BookCrypt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const char16_t* const kPasswords[] = {u"", u"a", u"lo-Pass-7", u"capi-Pass3", u"xor-Pass1",
                                                 u"abcdefghijklmnopqrstuvwxyz"};
    bool biff8 = (data[0] & 0x80) == 0;
    const char16_t* pw = kPasswords[(data[0] & 0x7F) % 6];
    std::vector<std::uint8_t> stream(data + 1, data + size);
    LedrixR::DecryptWorkbookStream(stream, biff8, pw);
    return 0;
}
