// What the queries of Query.h take from a read book's records, and the
// decoders they share with edited books.  Internal to engine/read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/read/BookReader.h"

namespace LedrixR {

class CFCB;

namespace query {

// Record identifiers the queries read (besides those of ReadRecords.h).
constexpr std::uint16_t kProtect = 0x0012;
constexpr std::uint16_t kFont = 0x0031;
constexpr std::uint16_t kColInfo = 0x007D;
constexpr std::uint16_t kPalette = 0x0092;
constexpr std::uint16_t kStandardWidth = 0x0099;
constexpr std::uint16_t kDval = 0x01B2;
constexpr std::uint16_t kDv = 0x01BE;
constexpr std::uint16_t kMergedCells = 0x00E5;
constexpr std::uint16_t kDefaultRowHeight = 0x0225;
constexpr std::uint16_t kWindow2 = 0x023E;
constexpr std::uint16_t kFormat = 0x041E;

// COLINFO 0x007D (12 bytes; some writers omit the last word):
//    0  2  first column      4  2  width (1/256 character)
//    2  2  last column       6  2  XF
//    8  2  options: bit 0 hidden
struct ColInfo {
    std::uint16_t first = 0, last = 0, width = 0, xf = 0, options = 0;
};
// ROW 0x0208 as far as the queries need it:
//    0  2  row      6  2  height in twips, bit 15: the row has the default height
//   12  2  options: bit 5 hidden
struct RowInfo {
    std::uint16_t row = 0, height = 0, options = 0;
};

// The facts of one sheet substream (BOF to its EOF at the same depth).
struct SheetFacts {
    static constexpr std::array<std::int32_t, 256> NoColumns() {
        std::array<std::int32_t, 256> a{};
        for (auto& v : a) v = -1;
        return a;
    }

    std::vector<ColInfo> cols;        // in file order
    std::vector<RowInfo> rows;        // ordered by row; for a row stored twice the first one first
    std::optional<std::uint16_t> defRowTwips;   // DEFAULTROWHEIGHT word 2
    std::optional<std::uint16_t> window2;       // options of the first WINDOW2
    bool protectOn = false;           // a PROTECT record with a value other than 0
    std::vector<std::array<std::uint16_t, 4>> merges;   // first row, last row, first col, last col
    std::int32_t stdWidth = 0;        // STANDARDWIDTH found by GetStandWidth (0 none)
    std::array<std::int32_t, 256> colAt = NoColumns();   // index in cols of the first COLINFO covering column x, or -1

    // The first COLINFO (in file order) covering column x, or null.
    const ColInfo* Column(std::int32_t x) const;
};

// A font as the queries report it.
struct FontDesc {
    std::u16string name;
    double point = 0.0;
    std::int32_t colour = 0;      // 0x7FFF (automatic) reported as 0
    std::int32_t style = 0;       // 1 bold, 2 italic, 4 strike-out, 8 superscript, 16 subscript
    std::int32_t underline = 0;
};

// FONT 0x0031 data -> description.  BIFF8 names are a short BIFF string
// (count at 14, option byte, body); BIFF5 names count at 14, then bytes in
// codePage (DecodeCodePage).  False when the record is shorter than its
// fixed part and the name's count and option bytes.
bool DecodeFont(std::span<const std::uint8_t> data, bool is97, std::uint16_t codePage, FontDesc& out);
// FORMAT 0x041E data -> number and text (BIFF8: 16-bit count at 2, option
// byte, body; BIFF5: count byte at 2, bytes in codePage).
bool DecodeFormat(std::span<const std::uint8_t> data, bool is97, std::uint16_t codePage, std::uint16_t& number,
                  std::u16string& text);

// Copies text into a buffer of `size` units: at most size - 1 units and a
// NUL.  Returns the units copied (0 without a usable buffer).
std::int32_t PutText(std::u16string_view text, char16_t* buf, std::int32_t size);

// Per-book cache of a read book, kept in the reader.
class CReadQueryCache final : public IReaderCache {
public:
    explicit CReadQueryCache(const CBookReader& rd);

    // Stream offsets of the globals' records (one pass up to the first EOF).
    const std::vector<std::uint32_t>& Fonts() { Globals(); return m_fonts; }
    const std::vector<std::uint32_t>& Formats() { Globals(); return m_formats; }
    const std::vector<std::uint32_t>& Xfs() { Globals(); return m_xfs; }
    std::optional<std::uint32_t> Palette() { Globals(); return m_palette; }
    // The first FORMAT record of a number, or none.
    std::optional<std::uint32_t> FormatOf(std::uint16_t number);

    // Data of the record at a stream offset the cache handed out.
    std::span<const std::uint8_t> DataAt(std::uint32_t pos) const;

    // The sheet's facts (read on first use); null for a sheet out of range
    // or without a BOF at its directory offset.
    const SheetFacts* Facts(int sheet);

    // Column width unit from font 0 of the globals (measured once).
    std::uint32_t ColWidthUnit();

private:
    void Globals();
    void ReadSheet(std::uint32_t bof, SheetFacts& f) const;
    std::int32_t StandWidth(std::uint32_t bof) const;

    const CBookReader& m_rd;
    bool m_bGlobals = false;
    std::vector<std::uint32_t> m_fonts, m_formats, m_xfs;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> m_formatIndex;   // (number, offset), by number then file order
    std::optional<std::uint32_t> m_palette;
    std::vector<std::optional<SheetFacts>> m_sheets;
    std::optional<std::uint32_t> m_unit;
};

// The cache of a read book (made on first use).
CReadQueryCache& CacheOf(CBookReader& rd);

// GetStandWidth's walk from a sheet's BOF: the value of the first
// STANDARDWIDTH, or 0.  INDEX lets the walk jump over the cell table to the
// last DBCELL it lists, but only forward and only when it lists one and a
// DBCELL is there.
std::int32_t StandWidthAt(std::span<const std::uint8_t> stream, std::uint32_t bof, bool is97);

}  // namespace query
}  // namespace LedrixR
