// Little-endian byte writer and reader.
//
// Every record the engine builds or takes apart goes through these two
// classes; no other file shifts and masks raw record bytes.  Values are put
// and got by shifts, so the host's byte order never matters.
//
// TLeReader knows where its data ends.  A read past the end sets a sticky
// failure flag and yields zeros, so a parser reads straight through a record
// and checks ok() once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace LedrixR {

class TLeWriter {
public:
    explicit TLeWriter(std::vector<std::uint8_t>& out) : m_pOut(&out) {}
    TLeWriter(const TLeWriter&) = delete;
    TLeWriter& operator=(const TLeWriter&) = delete;

    void u8(std::uint8_t v) { m_pOut->push_back(v); }
    void u16(std::uint16_t v) {
        m_pOut->push_back(static_cast<std::uint8_t>(v));
        m_pOut->push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) m_pOut->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) m_pOut->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void f64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u64(bits);
    }
    void bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        m_pOut->insert(m_pOut->end(), b, b + n);
    }
    void bytes(std::span<const std::uint8_t> s) { bytes(s.data(), s.size()); }
    void zeros(std::size_t n) { m_pOut->insert(m_pOut->end(), n, 0); }
    // UTF-16 units as they are, 2 bytes each.
    void utf16(std::u16string_view s) {
        for (char16_t c : s) u16(static_cast<std::uint16_t>(c));
    }

    std::size_t size() const { return m_pOut->size(); }
    std::vector<std::uint8_t>& buffer() { return *m_pOut; }

    // Overwrites bytes already written (a length or offset known later).
    void patch_u16(std::size_t at, std::uint16_t v) {
        (*m_pOut)[at] = static_cast<std::uint8_t>(v);
        (*m_pOut)[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void patch_u32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) (*m_pOut)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }

private:
    std::vector<std::uint8_t>* m_pOut;
};

class TLeReader {
public:
    TLeReader() = default;
    TLeReader(const std::uint8_t* p, std::size_t n) : m_p(p), m_n(n) {}
    explicit TLeReader(std::span<const std::uint8_t> s) : m_p(s.data()), m_n(s.size()) {}

    std::uint8_t u8() {
        if (!need(1)) return 0;
        return m_p[m_pos++];
    }
    std::uint16_t u16() {
        if (!need(2)) return 0;
        std::uint16_t v = static_cast<std::uint16_t>(m_p[m_pos] | (m_p[m_pos + 1] << 8));
        m_pos += 2;
        return v;
    }
    std::uint32_t u32() {
        if (!need(4)) return 0;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(m_p[m_pos + i]) << (8 * i);
        m_pos += 4;
        return v;
    }
    std::uint64_t u64() {
        if (!need(8)) return 0;
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(m_p[m_pos + i]) << (8 * i);
        m_pos += 8;
        return v;
    }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    double f64() {
        std::uint64_t bits = u64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // Copies n bytes; on a short read copies nothing, fills zeros and fails.
    bool bytes(void* dst, std::size_t n) {
        if (!need(n)) {
            if (dst && n) std::memset(dst, 0, n);
            return false;
        }
        if (n) std::memcpy(dst, m_p + m_pos, n);
        m_pos += n;
        return true;
    }
    // A view of the next n bytes (empty and failed on a short read).
    std::span<const std::uint8_t> view(std::size_t n) {
        if (!need(n)) return {};
        std::span<const std::uint8_t> s(m_p + m_pos, n);
        m_pos += n;
        return s;
    }
    void skip(std::size_t n) {
        if (need(n)) m_pos += n;
    }
    void seek(std::size_t pos) {
        if (pos > m_n) {
            m_bFailed = true;
            m_pos = m_n;
        } else {
            m_pos = pos;
        }
    }

    bool ok() const { return !m_bFailed; }
    void fail() { m_bFailed = true; }
    std::size_t pos() const { return m_pos; }
    std::size_t size() const { return m_n; }
    std::size_t remaining() const { return m_n - m_pos; }
    const std::uint8_t* data() const { return m_p; }

private:
    bool need(std::size_t n) {
        if (m_bFailed || n > m_n - m_pos) {
            m_bFailed = true;
            return false;
        }
        return true;
    }

    const std::uint8_t* m_p = nullptr;
    std::size_t m_n = 0;
    std::size_t m_pos = 0;
    bool m_bFailed = false;
};

// Free helpers for reading fixed offsets of a byte buffer already checked
// for length by the caller's TLeReader or size test.
inline std::uint16_t GetU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void PutU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline double GetF64(const std::uint8_t* p) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
inline void PutF64(std::uint8_t* p, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

}  // namespace LedrixR
