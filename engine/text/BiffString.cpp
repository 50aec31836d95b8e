/*
 * Converts text between UTF-16 or code page 932 and the string layouts of BIFF records. BIFF8
 * strings carry a character count and an option byte whose bit 0 selects 16-bit over 8-bit
 * characters, while BIFF5 strings are code page 932 bytes behind a byte count. The Put functions
 * append to a TLeWriter, and the SetUNI functions fill a caller's buffer and return the body size
 * in bytes. Reading goes through DecodeBiffBody, and CBiffString keeps the whole decoded text in a
 * member before copying what fits into the caller's buffer.
 */
#include "engine/text/BiffString.h"

#include <algorithm>
#include <cstring>

#include "engine/text/Unicnv.h"

namespace LedrixR {

// Packing drops the high byte of each unit, so a single unit from 0x100 up forces the whole string
// to 16 bits: U+00E9 packs, U+3042 does not. Null or empty text counts as packable.
int CanUnicodePack(const char16_t* s, int count) {
    if (!s || count <= 0) return 1;
    for (int i = 0; i < count; ++i)
        if (s[i] >= 0x100) return 0;
    return 1;
}

bool CanUnicodePack(std::u16string_view s) {
    for (char16_t c : s)
        if (c >= 0x100) return false;
    return true;
}

std::size_t Biff8BodySize(std::u16string_view s) {
    return CanUnicodePack(s) ? s.size() : 2 * s.size();
}

// Returns the option value matching the body just written. PutBiff8String can't use it, because
// there the option byte precedes the body.
std::uint8_t PutBiff8Body(TLeWriter& w, std::u16string_view s) {
    if (CanUnicodePack(s)) {
        for (char16_t c : s) w.u8(static_cast<std::uint8_t>(c));
        return 0;
    }
    w.utf16(s);
    return 1;
}

void PutBiff8String(TLeWriter& w, std::u16string_view s) {
    // The cut comes before the width test, so count, option byte and body all describe the same
    // text.
    if (s.size() > 0xFFFF) s = s.substr(0, 0xFFFF);
    w.u16(static_cast<std::uint16_t>(s.size()));
    w.u8(CanUnicodePack(s) ? 0 : 1);
    PutBiff8Body(w, s);
}

void PutBiff8ShortString(TLeWriter& w, std::u16string_view s) {
    if (s.size() > 255) s = s.substr(0, 255);
    w.u8(static_cast<std::uint8_t>(s.size()));
    w.u8(CanUnicodePack(s) ? 0 : 1);
    PutBiff8Body(w, s);
}

void PutBiff5ShortText(TLeWriter& w, std::u16string_view s, std::size_t maxBytes) {
    std::string b = Utf16ToCp932(s);
    // The limit applies to converted bytes, not characters, and is capped at 255 because the
    // length prefix is one byte.
    std::size_t n = Cp932CutLength(b, std::min<std::size_t>(maxBytes, 255));
    w.u8(static_cast<std::uint8_t>(n));
    w.bytes(b.data(), n);
}

void PutBiff5LongText(TLeWriter& w, std::u16string_view s, std::size_t maxBytes) {
    std::string b = Utf16ToCp932(s);
    std::size_t n = Cp932CutLength(b, std::min<std::size_t>(maxBytes, 65535));
    w.u16(static_cast<std::uint16_t>(n));
    w.bytes(b.data(), n);
}

// dst needs room for two bytes per character unless the text is known to pack. A negative count
// means s is zero-terminated.
int SetUNI_STRINGW(UNI_STRING_HEADER& hdr, std::uint8_t* dst, const char16_t* s, int count) {
    if (count < 0) count = static_cast<int>(U16Len(s));
    if (!s) count = 0;
    count = std::min(count, 0xFFFF);
    hdr.cch = static_cast<std::uint16_t>(count);
    if (CanUnicodePack(s, count)) {
        hdr.option = 0;
        for (int i = 0; i < count; ++i) dst[i] = static_cast<std::uint8_t>(s[i]);
        return count;
    }
    hdr.option = 1;
    for (int i = 0; i < count; ++i) PutU16(dst + 2 * i, static_cast<std::uint16_t>(s[i]));
    return 2 * count;
}

int SetUNI_STRING(UNI_STRING_HEADER& hdr, std::uint8_t* dst, const char* s, int len) {
    if (!s) len = 0;
    if (len < 0) len = static_cast<int>(std::strlen(s));
    std::string_view v(s ? s : "", static_cast<std::size_t>(len));
    bool ascii = std::all_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        len = std::min(len, 0xFFFF);
        hdr.cch = static_cast<std::uint16_t>(len);
        hdr.option = 0;
        std::memcpy(dst, v.data(), static_cast<std::size_t>(len));
        return len;
    }
    // Text with any byte from 0x80 up is stored as 16-bit units without trying to pack it; cch
    // then counts UTF-16 units, not source bytes.
    std::u16string u = Cp932ToUtf16(v);
    if (u.size() > 0xFFFF) u.resize(0xFFFF);
    hdr.cch = static_cast<std::uint16_t>(u.size());
    hdr.option = 1;
    for (std::size_t i = 0; i < u.size(); ++i) PutU16(dst + 2 * i, static_cast<std::uint16_t>(u[i]));
    return static_cast<int>(2 * u.size());
}

int SetSHORT_UNI_STRINGW(std::uint8_t* dst, const char16_t* s, int count) {
    if (count < 0) count = static_cast<int>(U16Len(s));
    if (!s) count = 0;
    // Clamped first so that cch fits the single count byte at dst[0]. The result leaves out the
    // two header bytes: "AB" returns 2 but fills 4.
    count = std::min(count, 255);
    UNI_STRING_HEADER hdr;
    int n = SetUNI_STRINGW(hdr, dst + 2, s, count);
    dst[0] = static_cast<std::uint8_t>(hdr.cch);
    dst[1] = hdr.option & 1;
    return n;
}

std::u16string DecodeBiffBody(const std::uint8_t* body, std::size_t avail, std::size_t cch, bool bOption) {
    std::u16string out;
    if (!body) return out;
    if (bOption) {
        if (avail == 0) return out;
        std::uint8_t opt = body[0];
        const std::uint8_t* p = body + 1;
        std::size_t n = avail - 1;
        if (opt & 1) {
            // A truncated record yields fewer characters instead of reading past its end: avail 6
            // and cch 5 leave 5 bytes after the option byte, so 2 units.
            std::size_t units = std::min(cch, n / 2);
            out.resize(units);
            for (std::size_t i = 0; i < units; ++i) out[i] = static_cast<char16_t>(GetU16(p + 2 * i));
        } else {
            std::size_t units = std::min(cch, n);
            out.resize(units);
            for (std::size_t i = 0; i < units; ++i) out[i] = p[i];
        }
        return out;
    }
    // Without an option byte, cch counts code page 932 bytes, so the result can have fewer
    // characters than cch.
    std::size_t n = std::min(cch, avail);
    return Cp932ToUtf16(std::string_view(reinterpret_cast<const char*>(body), n));
}

int CBiffString::GetUniString(const std::uint8_t* body, std::size_t avail, int cch, bool bOption, char16_t* dst,
                              int nDstSize) {
    if (cch < 0) cch = 0;
    m_strLast = DecodeBiffBody(body, avail, static_cast<std::size_t>(cch), bOption);
    // Without a destination the full length is returned; otherwise it is the number of units
    // copied, excluding the terminator. With nDstSize 4, at most 3 units are copied.
    if (!dst || nDstSize <= 0) return static_cast<int>(m_strLast.size());
    std::size_t n = std::min(m_strLast.size(), static_cast<std::size_t>(nDstSize - 1));
    std::copy_n(m_strLast.data(), n, dst);
    dst[n] = 0;
    return static_cast<int>(n);
}

int CBiffString::GetSJSString(const std::uint8_t* body, std::size_t avail, int cch, bool bOption, char* dst,
                              int nDstSize) {
    if (cch < 0) cch = 0;
    if (bOption) {
        m_strLast8 = Utf16ToCp932(DecodeBiffBody(body, avail, static_cast<std::size_t>(cch), true));
    } else {
        std::size_t n = body ? std::min(static_cast<std::size_t>(cch), avail) : 0;
        m_strLast8.assign(reinterpret_cast<const char*>(body), n);
    }
    if (!dst || nDstSize <= 0) return static_cast<int>(m_strLast8.size());
    std::size_t n = Cp932CutLength(m_strLast8, static_cast<std::size_t>(nDstSize - 1));
    std::memcpy(dst, m_strLast8.data(), n);
    dst[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace LedrixR
