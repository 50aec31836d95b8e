// A bounded UTF-16 writer over a caller's array: writes past the end are
// dropped and remembered, never performed.
#pragma once

#include <cstddef>
#include <string_view>

namespace LedrixR {

class TU16Out {
public:
    TU16Out(char16_t* buf, size_t cap) : m_buf(buf), m_cap(cap) {}

    void Put(char16_t c) {
        if (m_len < m_cap) m_buf[m_len++] = c;
        else m_bFull = true;
    }
    void Put(std::u16string_view s) {
        for (char16_t c : s) Put(c);
    }
    void PutAscii(std::string_view s) {
        for (char c : s) Put(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    void Repeat(char16_t c, size_t n) {
        for (size_t i = 0; i < n; ++i) Put(c);
    }
    size_t Size() const { return m_len; }
    bool Full() const { return m_bFull; }
    void Truncate(size_t n) {
        if (n < m_len) m_len = n;
    }
    std::u16string_view View() const { return {m_buf, m_len}; }
    char16_t* Data() { return m_buf; }

private:
    char16_t* m_buf;
    size_t m_cap;
    size_t m_len = 0;
    bool m_bFull = false;
};

}  // namespace LedrixR
