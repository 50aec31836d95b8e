// BIFF string forms.
//
//   BIFF8 string        cch (u16), option byte, body
//   BIFF8 short string  cch (u8),  option byte, body
//   BIFF5 short text    length (u8),  CP932 bytes
//   BIFF5 long text     length (u16), CP932 bytes
//
// Option byte bit 0: the body holds UTF-16 units (2 bytes each); clear, one
// byte per character, the low byte of a unit below U+0100 ("compressed").
// Bits 2 (phonetic block follows) and 3 (rich-text runs follow) occur only in
// files written elsewhere; this library never sets them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/io/ByteIO.h"

namespace LedrixR {

// In-memory copy of a BIFF8 string header.
struct UNI_STRING_HEADER {
    std::uint16_t cch = 0;
    std::uint8_t option = 0;
};

// 1 when every unit is below U+0100 (the string can be stored compressed).
int CanUnicodePack(const char16_t* s, int count);
bool CanUnicodePack(std::u16string_view s);

// Body bytes of s in the BIFF8 form (count when compressed, 2 x count else).
std::size_t Biff8BodySize(std::u16string_view s);

// Appends a BIFF8 string (16-bit count) / short string (8-bit count; the
// text is cut to 255 units).
void PutBiff8String(TLeWriter& w, std::u16string_view s);
void PutBiff8ShortString(TLeWriter& w, std::u16string_view s);
// Appends only the body of s (no count, no option byte), compressed or not
// as CanUnicodePack says; returns the option byte used (0 or 1).
std::uint8_t PutBiff8Body(TLeWriter& w, std::u16string_view s);

// Appends a BIFF5 text: the CP932 form cut to maxBytes on a character
// boundary, with an 8-bit or 16-bit length.
void PutBiff5ShortText(TLeWriter& w, std::u16string_view s, std::size_t maxBytes = 255);
void PutBiff5LongText(TLeWriter& w, std::u16string_view s, std::size_t maxBytes = 65535);

// Buffer forms.  SetUNI_STRINGW fills the header and writes the body into dst
// (room for 2 x count bytes); returns the body bytes written.
int SetUNI_STRINGW(UNI_STRING_HEADER& hdr, std::uint8_t* dst, const char16_t* s, int count = -1);
// 8-bit source: stored as it is when every byte is below 0x80, else
// converted from CP932 and stored as UTF-16.
int SetUNI_STRING(UNI_STRING_HEADER& hdr, std::uint8_t* dst, const char* s, int len = -1);
// dst receives count byte, option byte (bit 0 only) and body; returns the
// body bytes written.
int SetSHORT_UNI_STRINGW(std::uint8_t* dst, const char16_t* s, int count = -1);

// Decodes a stored string body.
//
// bOption: an option byte precedes the body (BIFF8 forms); otherwise the body
// is CP932 (BIFF5).  avail bounds the bytes that may be read from body: a
// body shorter than its count yields the characters that are there.
//
// Compressed BIFF8 bytes are the low bytes of UTF-16 units and are widened
// one by one; they are never taken for CP932.
std::u16string DecodeBiffBody(const std::uint8_t* body, std::size_t avail, std::size_t cch, bool bOption);

class CBiffString {
public:
    // Returns the character count; dst (may be null) receives at most
    // nDstSize - 1 characters and a NUL.
    int GetUniString(const std::uint8_t* body, std::size_t avail, int cch, bool bOption, char16_t* dst,
                     int nDstSize);
    // The 8-bit (CP932) form; returns its byte count; dst (may be null)
    // receives at most nDstSize - 1 bytes and a NUL, never half a character.
    int GetSJSString(const std::uint8_t* body, std::size_t avail, int cch, bool bOption, char* dst,
                     int nDstSize);

    const std::u16string& Last() const { return m_strLast; }

private:
    std::u16string m_strLast;
    std::string m_strLast8;
};

}  // namespace LedrixR
