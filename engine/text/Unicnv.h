// Conversions between UTF-16 and code page 932.
//
// 8-bit text inside workbooks (BIFF5 names, LABEL cells, format texts) is
// code page 932, the Microsoft form of Shift-JIS: 0x5C is the backslash,
// 0x8160 is U+FF5E, U+00A5 maps to 0x5C by best fit.  glibc's "CP932"
// converter has exactly that table.  Characters the code page cannot hold
// become '?'; a conversion never fails.
//
// All functions are reentrant: each thread keeps its own converter pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace LedrixR {

// UTF-16 to code page 932.  Unpaired surrogates and unmappable characters
// become '?'.
std::string Utf16ToCp932(std::u16string_view s);

// Code page 932 to UTF-16.  A byte sequence that is not valid CP932 becomes
// '?' for its first byte and decoding goes on with the next byte.
std::u16string Cp932ToUtf16(std::string_view bytes);

// 8-bit text of a file that declares its code page (the CODEPAGE record
// of a BIFF5 book): 932 (or 0, or a code page iconv does not know) as code
// page 932, 1252 and the other single-byte Windows code pages through their
// own tables, so accented Latin text of a Western BIFF5 book reads as it
// was written.
std::u16string DecodeCodePage(std::string_view bytes, std::uint16_t codePage);

// True when b is the lead byte of a double-byte CP932 character.
constexpr bool IsCp932Lead(std::uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The largest length <= maxBytes at which the CP932 text can be cut without
// splitting a double-byte character.
std::size_t Cp932CutLength(std::string_view bytes, std::size_t maxBytes);

// UTF-8 (file names, command line) to UTF-16 and back.  Invalid sequences
// become U+FFFD / '?'.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// Length of a NUL-terminated UTF-16 text (0 for null).
std::size_t U16Len(const char16_t* s);

// The converter object.  Results are returned by value, so the
// lifetime rules of the owned result buffers do not arise.
class TUnicnv {
public:
    std::string UNICODEtoASCII(std::u16string_view s) const { return Utf16ToCp932(s); }
    std::u16string ASCIItoUNICODE(std::string_view s) const { return Cp932ToUtf16(s); }
};

// Writes the CP932 form of count UTF-16 units into dst.  With bTerminate one
// byte of nDstSize is kept for a NUL written after the text.  nDstSize -1
// means 2 x count + 1.  Returns the number of text bytes written (0 for a
// negative size or a null destination).  A cut never splits a double-byte
// character.
int UNICODEtoASCII(char* dst, const char16_t* src, int count, bool bTerminate, int nDstSize = -1);

}  // namespace LedrixR
