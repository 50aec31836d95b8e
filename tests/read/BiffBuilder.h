// Hand-made workbook streams for reader tests: records are appended one by
// one with their bytes spelled out, so a test shows exactly what the file
// holds (and can hold what no writer would write).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/io/ByteIO.h"

namespace ledrix_test {

class BiffBuilder {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Appends a record; returns its stream offset.
    std::size_t Rec(std::uint16_t id, const Bytes& data) {
        std::size_t at = m_b.size();
        LedrixR::TLeWriter w(m_b);
        w.u16(id);
        w.u16(static_cast<std::uint16_t>(data.size()));
        w.bytes(data.data(), data.size());
        return at;
    }
    // A record header announcing len bytes, followed by data as given.
    std::size_t RawHeader(std::uint16_t id, std::uint16_t len) {
        std::size_t at = m_b.size();
        LedrixR::TLeWriter w(m_b);
        w.u16(id);
        w.u16(len);
        return at;
    }
    std::size_t Bof(bool biff8, bool globals) {
        Bytes d;
        LedrixR::TLeWriter w(d);
        w.u16(biff8 ? 0x0600 : 0x0500);
        w.u16(globals ? 0x0005 : 0x0010);
        w.zeros(biff8 ? 12 : 4);
        return Rec(0x0809, d);
    }
    std::size_t Eof() { return Rec(0x000A, {}); }
    // BOUNDSHEET with a placeholder position (patch with SetBofPos).
    std::size_t BoundSheet8(const std::u16string& name, std::uint16_t options = 0, bool compressed = true) {
        Bytes d;
        LedrixR::TLeWriter w(d);
        w.u32(0);
        w.u16(options);
        w.u8(static_cast<std::uint8_t>(name.size()));
        w.u8(compressed ? 0 : 1);
        for (char16_t c : name) compressed ? w.u8(static_cast<std::uint8_t>(c)) : w.u16(c);
        return Rec(0x0085, d);
    }
    std::size_t BoundSheet5(const std::string& cp932Name, std::uint16_t options = 0) {
        Bytes d;
        LedrixR::TLeWriter w(d);
        w.u32(0);
        w.u16(options);
        w.u8(static_cast<std::uint8_t>(cp932Name.size()));
        w.bytes(cp932Name.data(), cp932Name.size());
        return Rec(0x0085, d);
    }
    void SetBofPos(std::size_t boundSheetRec, std::size_t bofPos) {
        LedrixR::PutU32(&m_b[boundSheetRec + 4], static_cast<std::uint32_t>(bofPos));
    }
    void PatchU32(std::size_t at, std::uint32_t v) { LedrixR::PutU32(&m_b[at], v); }
    void PatchU16(std::size_t at, std::uint16_t v) { LedrixR::PutU16(&m_b[at], v); }

    // Cell records.
    static Bytes Head(int row, int col, int xf = 15) {
        Bytes d;
        LedrixR::TLeWriter w(d);
        w.u16(static_cast<std::uint16_t>(row));
        w.u16(static_cast<std::uint16_t>(col));
        w.u16(static_cast<std::uint16_t>(xf));
        return d;
    }
    std::size_t Number(int row, int col, double v) {
        Bytes d = Head(row, col);
        LedrixR::TLeWriter(d).f64(v);
        return Rec(0x0203, d);
    }
    std::size_t Rk(int row, int col, std::uint32_t rk) {
        Bytes d = Head(row, col);
        LedrixR::TLeWriter(d).u32(rk);
        return Rec(0x027E, d);
    }
    std::size_t LabelSst(int row, int col, std::uint32_t n) {
        Bytes d = Head(row, col);
        LedrixR::TLeWriter(d).u32(n);
        return Rec(0x00FD, d);
    }
    std::size_t Blank(int row, int col) { return Rec(0x0201, Head(row, col)); }
    std::size_t BoolErr(int row, int col, std::uint8_t v, bool error) {
        Bytes d = Head(row, col);
        d.push_back(v);
        d.push_back(error ? 1 : 0);
        return Rec(0x0205, d);
    }
    // MULRK: (xf 15, rk) per column from col.
    std::size_t MulRk(int row, int col, std::initializer_list<std::uint32_t> rks) {
        Bytes d;
        LedrixR::TLeWriter w(d);
        w.u16(static_cast<std::uint16_t>(row));
        w.u16(static_cast<std::uint16_t>(col));
        for (auto rk : rks) {
            w.u16(15);
            w.u32(rk);
        }
        w.u16(static_cast<std::uint16_t>(col + static_cast<int>(rks.size()) - 1));
        return Rec(0x00BD, d);
    }
    std::size_t MulBlank(int row, int col, int n) {
        Bytes d;
        LedrixR::TLeWriter w(d);
        w.u16(static_cast<std::uint16_t>(row));
        w.u16(static_cast<std::uint16_t>(col));
        for (int i = 0; i < n; ++i) w.u16(static_cast<std::uint16_t>(16 + i));
        w.u16(static_cast<std::uint16_t>(col + n - 1));
        return Rec(0x00BE, d);
    }
    // FORMULA with a cached result: 8 result bytes as given, then options,
    // reserved and a token length of 0.
    std::size_t Formula(int row, int col, const Bytes& result8) {
        Bytes d = Head(row, col);
        d.insert(d.end(), result8.begin(), result8.end());
        LedrixR::TLeWriter w(d);
        w.u16(0);
        w.u32(0);
        w.u16(0);
        return Rec(0x0006, d);
    }
    static Bytes NumResult(double v) {
        Bytes d;
        LedrixR::TLeWriter(d).f64(v);
        return d;
    }
    // Non-numeric result: byte 0 kind (0 string, 1 bool, 2 error, 3 empty), byte 2 value.
    static Bytes SpecialResult(std::uint8_t kind, std::uint8_t value = 0) {
        return Bytes{kind, 0, value, 0, 0, 0, 0xFF, 0xFF};
    }
    // STRING (BIFF8): count, option byte, characters.
    std::size_t String8(const std::u16string& s, bool compressed) {
        Bytes d;
        LedrixR::TLeWriter w(d);
        w.u16(static_cast<std::uint16_t>(s.size()));
        w.u8(compressed ? 0 : 1);
        for (char16_t c : s) compressed ? w.u8(static_cast<std::uint8_t>(c)) : w.u16(c);
        return Rec(0x0207, d);
    }
    // LABEL in a BIFF8 file: a BIFF8 string.
    std::size_t Label8(int row, int col, const std::u16string& s, bool compressed) {
        Bytes d = Head(row, col);
        LedrixR::TLeWriter w(d);
        w.u16(static_cast<std::uint16_t>(s.size()));
        w.u8(compressed ? 0 : 1);
        for (char16_t c : s) compressed ? w.u8(static_cast<std::uint8_t>(c)) : w.u16(c);
        return Rec(0x0204, d);
    }
    // LABEL in a BIFF5 file: code-page bytes.
    std::size_t Label5(int row, int col, const std::string& bytes, std::uint16_t id = 0x0204) {
        Bytes d = Head(row, col);
        LedrixR::TLeWriter w(d);
        w.u16(static_cast<std::uint16_t>(bytes.size()));
        w.bytes(bytes.data(), bytes.size());
        return Rec(id, d);
    }
    std::size_t Row(int row) {
        Bytes d;
        LedrixR::TLeWriter w(d);
        w.u16(static_cast<std::uint16_t>(row));
        w.zeros(14);
        return Rec(0x0208, d);
    }

    Bytes& bytes() { return m_b; }
    std::size_t size() const { return m_b.size(); }

private:
    Bytes m_b;
};

// An SST string: count, option byte, characters (compressed when every unit
// is below 0x100).
inline std::vector<std::uint8_t> SstString(const std::u16string& s) {
    std::vector<std::uint8_t> d;
    LedrixR::TLeWriter w(d);
    bool narrow = true;
    for (char16_t c : s) narrow = narrow && c < 0x100;
    w.u16(static_cast<std::uint16_t>(s.size()));
    w.u8(narrow ? 0 : 1);
    for (char16_t c : s) narrow ? w.u8(static_cast<std::uint8_t>(c)) : w.u16(c);
    return d;
}

}  // namespace ledrix_test
