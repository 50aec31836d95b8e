#include "engine/read/TemplateFormula.h"

#include "engine/io/ByteIO.h"

namespace LedrixR {

namespace {

// Base code of an operand token: the class bits (0x20 value, 0x40 array)
// removed.  Codes below 0x20 have no class.
std::uint8_t BaseCode(std::uint8_t code) {
    if (code >= 0x60) return static_cast<std::uint8_t>(code - 0x40);
    if (code >= 0x40) return static_cast<std::uint8_t>(code - 0x20);
    return code;
}

// A relative row of RefN / AreaN: the cell's row plus the stored offset,
// modulo the sheet's rows.  BIFF5 keeps the flags in the row word.
void FixRow8(std::uint8_t* p, std::uint32_t row) {
    PutU16(p, static_cast<std::uint16_t>((GetU16(p) + row) & 0xFFFF));
}
// BIFF8 column word: only the low byte is a column (256 columns); bits 8-13
// are cleared so that a 14-bit negative offset cannot leave a column above
// 255, flags stay.
void FixCol8(std::uint8_t* p, std::uint32_t col) {
    const std::uint16_t w = GetU16(p);
    std::uint16_t c = static_cast<std::uint16_t>(w & 0x00FF);
    if (w & 0x4000) c = static_cast<std::uint16_t>((c + col) & 0xFF);
    PutU16(p, static_cast<std::uint16_t>((w & 0xC000) | c));
}
void FixRef8(std::uint8_t* rowp, std::uint8_t* colp, std::uint32_t col, std::uint32_t row) {
    if (GetU16(colp) & 0x8000) FixRow8(rowp, row);
    FixCol8(colp, col);
}
void FixRef5(std::uint8_t* roww, std::uint8_t* colb, std::uint32_t col, std::uint32_t row) {
    const std::uint16_t w = GetU16(roww);
    if (w & 0x4000) *colb = static_cast<std::uint8_t>((*colb + col) & 0xFF);
    if (w & 0x8000) PutU16(roww, static_cast<std::uint16_t>((w & 0xC000) | (((w & 0x3FFF) + row) & 0x3FFF)));
}

}  // namespace

int FormulaOperandSize(std::uint8_t code, const std::uint8_t* p, std::size_t avail, bool biff8) {
    const std::uint8_t base = BaseCode(code);
    int n = -1;
    switch (base) {
        case 0x01:   // ptgExp
        case 0x02:   // ptgTbl
            n = 4;
            break;
        case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0A:
        case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F: case 0x10: case 0x11: case 0x12:
        case 0x13: case 0x14: case 0x15: case 0x16:   // operators, parentheses, missing argument
            n = 0;
            break;
        case 0x17: {   // ptgStr: count (u8), BIFF8 an option byte, characters
            if (avail < 1) return -1;
            const std::size_t cch = p[0];
            if (biff8) {
                if (avail < 2) return -1;
                n = static_cast<int>(2 + ((p[1] & 1) ? 2 * cch : cch));
            } else {
                n = static_cast<int>(1 + cch);
            }
            break;
        }
        case 0x19: {   // ptgAttr: option byte, data word; CHOOSE adds (data + 1) offsets
            if (avail < 3) return -1;
            n = 3;
            if (p[0] & 0x04) n += 2 * (GetU16(p + 1) + 1);
            break;
        }
        case 0x1C: case 0x1D:   // ptgErr, ptgBool
            n = 1;
            break;
        case 0x1E:   // ptgInt
            n = 2;
            break;
        case 0x1F:   // ptgNum
            n = 8;
            break;
        case 0x20:   // ptgArray: 7 unused bytes (the values follow the tokens)
            n = 7;
            break;
        case 0x21:   // ptgFunc
            n = 2;
            break;
        case 0x22:   // ptgFuncVar
            n = 3;
            break;
        case 0x23:   // ptgName: BIFF8 index (u32); BIFF5 index (u16) + 12 unused
            n = biff8 ? 4 : 14;
            break;
        case 0x24: case 0x2A: case 0x2C:   // ptgRef, ptgRefErr, ptgRefN
            n = biff8 ? 4 : 3;
            break;
        case 0x25: case 0x2B: case 0x2D:   // ptgArea, ptgAreaErr, ptgAreaN
            n = biff8 ? 8 : 6;
            break;
        case 0x26: case 0x27: case 0x28:   // ptgMemArea, ptgMemErr, ptgMemNoMem: 4 unused, cce
            n = 6;
            break;
        case 0x29: case 0x2E: case 0x2F:   // ptgMemFunc, ptgMemAreaN, ptgMemNoMemN: cce
            n = 2;
            break;
        case 0x39:   // ptgNameX: BIFF8 XTI, index (u32); BIFF5 24 bytes
            n = biff8 ? 6 : 24;
            break;
        case 0x3A: case 0x3C:   // ptgRef3d, ptgRefErr3d
            n = biff8 ? 6 : 17;
            break;
        case 0x3B: case 0x3D:   // ptgArea3d, ptgAreaErr3d
            n = biff8 ? 10 : 20;
            break;
        default:
            return -1;
    }
    return static_cast<std::size_t>(n) <= avail ? n : -1;
}

int ExpandSharedTokens(std::span<std::uint8_t> tokens, std::uint32_t col, std::uint32_t row, bool biff8) {
    // Walk once to validate, then again to change: a stream with an unknown
    // token is left untouched.
    for (std::size_t i = 0; i < tokens.size();) {
        const int n = FormulaOperandSize(tokens[i], tokens.data() + i + 1, tokens.size() - i - 1, biff8);
        if (n < 0) return -1;
        i += 1 + static_cast<std::size_t>(n);
    }
    for (std::size_t i = 0; i < tokens.size();) {
        std::uint8_t* t = tokens.data() + i;
        const int n = FormulaOperandSize(t[0], t + 1, tokens.size() - i - 1, biff8);
        const std::uint8_t base = BaseCode(t[0]);
        if (base == 0x2C || base == 0x2D) {
            t[0] = static_cast<std::uint8_t>(t[0] & ~0x08);   // RefN -> Ref, AreaN -> Area, same class
            std::uint8_t* o = t + 1;
            if (biff8) {
                if (base == 0x2D) {
                    FixRef8(o, o + 4, col, row);       // first row, first column
                    FixRef8(o + 2, o + 6, col, row);   // last row, last column
                } else {
                    FixRef8(o, o + 2, col, row);
                }
            } else {
                if (base == 0x2D) {
                    FixRef5(o, o + 4, col, row);
                    FixRef5(o + 2, o + 5, col, row);
                } else {
                    FixRef5(o, o + 2, col, row);
                }
            }
        }
        i += 1 + static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace LedrixR
