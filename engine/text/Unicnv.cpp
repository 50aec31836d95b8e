/*
 * Converts text between UTF-16 and code page 932, decodes 8-bit text of other code pages, and
 * translates UTF-8 to UTF-16 and back. The code page 932 functions share a per-thread pair of
 * iconv descriptors and feed them one character at a time, so a bad character costs one '?' and
 * not the rest of the text. DecodeCodePage opens a descriptor of its own for each call that needs
 * another table and otherwise falls back on Cp932ToUtf16. The UTF-8 functions use plain bit
 * arithmetic without iconv. UNICODEtoASCII chains the UTF-16 conversion with Cp932CutLength to
 * fill a caller's buffer.
 */
#include "engine/text/Unicnv.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace LedrixR {
namespace {

// One iconv descriptor per direction and thread; opened on first use.
class IconvPair {
public:
    // A failed iconv_open is kept as the value -1 instead of being reported here; the callers test
    // for it before converting and write '?' instead. Naming the byte order fixes the layout as
    // low byte first, which the hand-written packing and unpacking rely on.
    IconvPair() {
        m_toSjis = iconv_open("CP932", "UTF-16LE");
        m_fromSjis = iconv_open("UTF-16LE", "CP932");
    }
    ~IconvPair() {
        if (m_toSjis != reinterpret_cast<iconv_t>(-1)) iconv_close(m_toSjis);
        if (m_fromSjis != reinterpret_cast<iconv_t>(-1)) iconv_close(m_fromSjis);
    }
    // A copy would close the same descriptors a second time.
    IconvPair(const IconvPair&) = delete;
    IconvPair& operator=(const IconvPair&) = delete;

    iconv_t toSjis() const { return m_toSjis; }
    iconv_t fromSjis() const { return m_fromSjis; }

private:
    iconv_t m_toSjis;
    iconv_t m_fromSjis;
};

IconvPair& Converters() {
    // A descriptor carries conversion state between calls, so two threads must not use one at the
    // same time.
    thread_local IconvPair pair;
    return pair;
}

bool IsAscii(std::u16string_view s) {
    for (char16_t c : s)
        if (c >= 0x80) return false;
    return true;
}

bool IsAscii(std::string_view s) {
    // The cast matters where char is signed: 0x82 would compare as -126 and pass for ASCII.
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Converts one UTF-16 unit (or surrogate pair) to CP932; false if unmappable.
bool OneToSjis(iconv_t cd, const char16_t* p, std::size_t units, std::string& out) {
    // Room for two units, so units must be 1 or 2.
    char in[4];
    for (std::size_t i = 0; i < units; ++i) {
        in[2 * i] = static_cast<char>(p[i] & 0xFF);
        in[2 * i + 1] = static_cast<char>(p[i] >> 8);
    }
    char buf[16];
    char* ip = in;
    std::size_t il = units * 2;
    char* op = buf;
    std::size_t ol = sizeof buf;
    // Returns the descriptor to its initial state, so nothing left by an earlier failed character
    // affects this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Nothing is appended on failure, which leaves the caller free to add its '?'.
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) return false;
    out.append(buf, static_cast<std::size_t>(op - buf));
    return true;
}

}  // namespace

std::string Utf16ToCp932(std::u16string_view s) {
    std::string out;
    out.reserve(s.size() * 2);
    if (IsAscii(s)) {
        for (char16_t c : s) out.push_back(static_cast<char>(c));
        return out;
    }
    iconv_t cd = Converters().toSjis();
    for (std::size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        std::size_t units = 1;
        // Only a complete pair is taken as two units; an unpaired half goes to the converter
        // alone.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
            units = 2;
        // The descriptor test comes first so that iconv is never called with -1. A pair that fails
        // gives one '?', not two.
        if (cd == reinterpret_cast<iconv_t>(-1) || !OneToSjis(cd, s.data() + i, units, out))
            out.push_back('?');
        i += units - 1;
    }
    return out;
}

std::u16string Cp932ToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    if (IsAscii(bytes)) {
        for (char c : bytes) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
        return out;
    }
    iconv_t cd = Converters().fromSjis();
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto b = static_cast<std::uint8_t>(bytes[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // A lead byte that ends the text has no partner and is passed alone, which the converter
        // rejects as incomplete.
        std::size_t n = (IsCp932Lead(b) && i + 1 < bytes.size()) ? 2 : 1;
        char in[2] = {bytes[i], n == 2 ? bytes[i + 1] : '\0'};
        char* ip = in;
        std::size_t il = n;
        char buf[8];
        char* op = buf;
        std::size_t ol = sizeof buf;
        bool ok = cd != reinterpret_cast<iconv_t>(-1);
        if (ok) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1) && il == 0;
        }
        if (ok) {
            // Joins low and high byte: 42 30 gives U+3042. Without the unsigned casts a byte from
            // 0x80 up could sign-extend and spoil the unit.
            for (char* q = buf; q + 1 < op; q += 2)
                out.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(q[0]) |
                                                    (static_cast<std::uint8_t>(q[1]) << 8)));
            i += n;
        } else {
            out.push_back(u'?');
            // Skips only the first byte, so a valid byte after a stray lead survives: 81 20 gives
            // '?' and a space.
            i += 1;
        }
    }
    return out;
}

std::u16string DecodeCodePage(std::string_view bytes, std::uint16_t codePage) {
    if (codePage == 0 || codePage == 932 || IsAscii(bytes)) return Cp932ToUtf16(bytes);
    // 1200 (UTF-16) and 65001 never describe 8-bit BIFF5 text; 367 is ASCII.
    if (codePage == 1200 || codePage == 367) return Cp932ToUtf16(bytes);
    // The longest names fit: "MACINTOSH" takes 10 bytes with its NUL, "CP65535" takes 8.
    char name[16];
    if (codePage == 10000)
        std::snprintf(name, sizeof name, "MACINTOSH");
    else if (codePage == 65001)
        std::snprintf(name, sizeof name, "UTF-8");
    else
        std::snprintf(name, sizeof name, "CP%u", static_cast<unsigned>(codePage));
    iconv_t cd = iconv_open("UTF-16LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return Cp932ToUtf16(bytes);
    std::u16string out;
    out.reserve(bytes.size());
    std::vector<char> buf(bytes.size() * 4 + 8);
    std::size_t i = 0;
    while (i < bytes.size()) {
        // iconv's signature wants a non-const pointer, though it only reads the input.
        char* ip = const_cast<char*>(bytes.data() + i);
        std::size_t il = bytes.size() - i;
        char* op = buf.data();
        std::size_t ol = buf.size();
        std::size_t r = iconv(cd, &ip, &il, &op, &ol);
        for (char* q = buf.data(); q + 1 < op; q += 2)
            out.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(q[0]) | (static_cast<std::uint8_t>(q[1]) << 8)));
        // il is what iconv left unread, so i lands on the byte that stopped it: 10 bytes with 4
        // unread gives 6. Output produced before the stop has already been copied.
        i = bytes.size() - il;
        if (r == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) continue;
            // An undefined or cut byte: one '?' and on with the next byte.
            out.push_back(u'?');
            ++i;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

std::size_t Cp932CutLength(std::string_view bytes, std::size_t maxBytes) {
    if (bytes.size() <= maxBytes) return bytes.size();
    // The walk starts at the front because a trail byte can have the same value as a lead byte.
    // For 82 A0 82 A2 and a limit of 3 it stops at 2.
    std::size_t i = 0;
    while (i < maxBytes) {
        std::size_t n = IsCp932Lead(static_cast<std::uint8_t>(bytes[i])) ? 2 : 1;
        if (i + n > maxBytes) break;
        i += n;
    }
    return i;
}

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<std::uint8_t>(s[i]);
        std::uint32_t cp;
        std::size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            n = 4;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Keeps the continuation reads inside the text; the cut tail yields a single U+FFFD.
        if (i + n > s.size()) {
            out.push_back(0xFFFD);
            break;
        }
        bool bad = false;
        for (std::size_t k = 1; k < n; ++k) {
            auto d = static_cast<std::uint8_t>(s[i + k]);
            if ((d & 0xC0) != 0x80) {
                bad = true;
                break;
            }
            // Each continuation byte adds six bits: E3 81 82 goes 0x3, 0xC1, 0x3042.
            cp = (cp << 6) | (d & 0x3F);
        }
        if (bad || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            // Moves on one byte only, so leftover continuation bytes are judged by themselves: ED
            // A0 80, an encoded surrogate, gives three U+FFFD.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // Leaves 20 bits, ten for each half: U+1F600 becomes 0xF600, then D83D DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        std::uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A lone surrogate is not a character and has no valid UTF-8 form.
            out.push_back('?');
            continue;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::size_t U16Len(const char16_t* s) {
    if (!s) return 0;
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
}

int UNICODEtoASCII(char* dst, const char16_t* src, int count, bool bTerminate, int nDstSize) {
    if (!dst || count < 0) return 0;
    // Two bytes per unit is the most code page 932 needs, plus the NUL; dst must really have that
    // room.
    if (nDstSize == -1) nDstSize = 2 * count + 1;
    if (nDstSize < 0) return 0;
    // A null src counts as empty text whatever count says.
    std::string s = Utf16ToCp932(std::u16string_view(src ? src : u"", src ? static_cast<std::size_t>(count) : 0));
    std::size_t room = static_cast<std::size_t>(nDstSize);
    if (bTerminate) {
        if (room == 0) return 0;
        room -= 1;
    }
    // With a NUL and nDstSize 4, room is 3: two double-byte characters are cut to one, n is 2, and
    // the NUL goes to dst[2].
    std::size_t n = Cp932CutLength(s, room);
    std::memcpy(dst, s.data(), n);
    if (bTerminate) dst[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace LedrixR
