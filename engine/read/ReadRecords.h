// Records the reader takes apart, with their layouts.
//
// The reader holds the whole workbook stream in memory; a record is a view
// of its data bytes there.  Every field below is read through TLeReader, so
// a record shorter than its layout fails its Read() instead of reading past
// its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/io/ByteIO.h"

namespace LedrixR {

namespace rec {
constexpr std::uint16_t kFormula = 0x0006;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kFilePass = 0x002F;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kObj = 0x005D;
constexpr std::uint16_t kImData = 0x007F;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kMulRk = 0x00BD;
constexpr std::uint16_t kMulBlank = 0x00BE;
constexpr std::uint16_t kRString = 0x00D6;
constexpr std::uint16_t kDbCell = 0x00D7;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kMsoDrawing = 0x00EC;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kExtSst = 0x00FF;
constexpr std::uint16_t kRecalcId = 0x01C1;
constexpr std::uint16_t kBlank = 0x0201;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kBoolErr = 0x0205;
constexpr std::uint16_t kString = 0x0207;
constexpr std::uint16_t kRow = 0x0208;
constexpr std::uint16_t kIndex = 0x020B;
constexpr std::uint16_t kArray = 0x0221;
constexpr std::uint16_t kTable = 0x0236;
constexpr std::uint16_t kRk = 0x027E;
constexpr std::uint16_t kShrFmla = 0x04BC;
constexpr std::uint16_t kBof = 0x0809;
}  // namespace rec

// Largest data length of one record; a longer one is damage.
constexpr std::size_t kMaxRecordData = 8224;

// One record header and a view of its data inside the stream.
struct BiffRecord {
    std::uint16_t id = 0;
    std::uint16_t len = 0;
    std::uint32_t pos = 0;       // stream offset of the 4-byte header
    const std::uint8_t* data = nullptr;

    std::uint32_t Next() const { return pos + 4u + len; }
    TLeReader Reader() const { return TLeReader(data, len); }
};

// Reads the record at pos.  False at the end of the stream, for a header or
// data that runs past it, and for a length above kMaxRecordData.
inline bool ReadRecordAt(std::span<const std::uint8_t> stream, std::size_t pos, BiffRecord& out) {
    if (pos > stream.size() || stream.size() - pos < 4) return false;
    const std::uint8_t* p = stream.data() + pos;
    std::uint16_t id = GetU16(p), len = GetU16(p + 2);
    if (len > kMaxRecordData || stream.size() - pos - 4 < len) return false;
    out.id = id;
    out.len = len;
    out.pos = static_cast<std::uint32_t>(pos);
    out.data = p + 4;
    return true;
}

// BOUNDSHEET 0x0085: one sheet of the globals' directory.
//  off size
//    0    4  stream offset of the sheet's BOF
//    4    2  options: bits 0-1 visibility (0 visible, 1 hidden, 2 very
//            hidden), high byte sheet type (0 worksheet, 2 chart, 6 module)
//    6    1  name length in characters
//  BIFF8:
//    7    1  option byte: bit 0 set, the name is UTF-16; clear, one byte per
//            character (the low byte of the unit)
//    8  var  characters
//  BIFF5:
//    7  var  code-page bytes
struct BoundSheetRec {
    std::uint32_t m_dwBofPos = 0;
    std::uint16_t m_wOptions = 0;
    std::uint8_t m_byCch = 0;
    std::uint8_t m_byOption = 0;                  // BIFF8 only
    std::span<const std::uint8_t> m_name;         // the stored name bytes (cut to the record)
};

// INDEX 0x020B: the row range and the DBCELL offsets of a sheet.
//  BIFF8:                         BIFF5:
//    0  4  reserved                 0  4  reserved
//    4  4  first row                4  2  first row
//    8  4  last row + 1             6  2  last row + 1
//   12  4  DEFCOLWIDTH offset       8  4  reserved
//   16  4n DBCELL stream offsets   12  4n DBCELL stream offsets
struct IndexRec {
    std::uint32_t m_dwRowMic = 0;
    std::uint32_t m_dwRowMac = 0;
    std::span<const std::uint8_t> m_dbCells;  // 4 bytes per DBCELL offset
};

inline bool ReadIndexRec(const BiffRecord& r, bool bBiff8, IndexRec& out) {
    TLeReader rd = r.Reader();
    rd.skip(4);
    if (bBiff8) {
        out.m_dwRowMic = rd.u32();
        out.m_dwRowMac = rd.u32();
        rd.skip(4);
    } else {
        out.m_dwRowMic = rd.u16();
        out.m_dwRowMac = rd.u16();
        rd.skip(4);
    }
    if (!rd.ok()) return false;
    std::size_t n = rd.remaining() / 4;
    out.m_dbCells = rd.view(n * 4);
    return rd.ok() && out.m_dwRowMic <= out.m_dwRowMac;
}

// DBCELL 0x00D7: closes a block of up to 32 rows.
//    0    4  offset from this record's start back to the block's first ROW
//    4   2n  per row: offset to its first cell (the first from the second
//            ROW record's start, each next from the previous row's first cell)
struct DbCellRec {
    std::uint32_t m_dwRowOffset = 0;
    std::span<const std::uint8_t> m_cellOffsets;
};

inline bool ReadDbCellRec(const BiffRecord& r, DbCellRec& out) {
    if (r.len < 4) return false;
    TLeReader rd = r.Reader();
    out.m_dwRowOffset = rd.u32();
    out.m_cellOffsets = rd.view(rd.remaining() & ~std::size_t{1});
    return rd.ok();
}

// Cell records share their first six bytes:
//    0    2  row
//    2    2  column (MULRK / MULBLANK: the first column)
//    4    2  XF index
// NUMBER 0x0203     6  8  IEEE double
// RK 0x027E         6  4  RK value
// LABELSST 0x00FD   6  4  shared string index
// BOOLERR 0x0205    6  1  value; 7  1  0 boolean, 1 error code
// BLANK 0x0201      -
// LABEL 0x0204, RSTRING 0x00D6
//                   6  2  character count; BIFF8 then an option byte and the
//                         characters, BIFF5 the code-page bytes
// FORMULA 0x0006    6  8  cached result: a double, unless bytes 12-13 are
//                         FF FF; then byte 6 is 0 string (in the next STRING
//                         record), 1 boolean, 2 error, 3 empty string, and
//                         byte 8 the boolean or error code
// MULRK 0x00BD      2  2  first column; 4 6n (XF, RK) pairs; last 2 bytes
//                         the last column
// MULBLANK 0x00BE   2  2  first column; 4 2n XF indexes; last 2 bytes the
//                         last column
constexpr bool IsCellRecord(std::uint16_t id) {
    switch (id) {
        case rec::kNumber: case rec::kRk: case rec::kLabelSst: case rec::kLabel: case rec::kRString:
        case rec::kBoolErr: case rec::kBlank: case rec::kFormula: case rec::kMulRk: case rec::kMulBlank:
            return true;
        default:
            return false;
    }
}

// Decodes an RK value.  Bit 1 set: a signed 30-bit integer in bits 2-31;
// clear: the high 32 bits of a double whose low 32 bits are zero.  Bit 0
// set: the value is divided by 100.  bInteger tells whether the value is a
// whole number that fits a 32-bit integer (then nInt holds it).
double RkToDouble(std::uint32_t rk, bool& bInteger, std::int32_t& nInt);

// Error codes of BOOLERR and cached formula results as 1..7 (#NULL! ..
// #N/A); any other code gives 8.
int ErrorCodeNumber(std::uint8_t code);
// "#NULL!", "#DIV/0!", ... for 1..7; "" for anything else.
const char16_t* ErrorNumberText(int number);

}  // namespace LedrixR
