// Column widths, row heights and the default font's companion settings.
//
// A COLINFO width is in 1/256 of the width of a digit of font 0, a ROW
// height in twips.  The spreadsheet shows only widths and heights that are
// whole pixels at 96 dpi, so a requested value is first rounded to the
// nearest one it would show (ColReVal, RowReVal), then converted.
//
// Everything here works on plain records (XLRec_007D, RowAttr) held by the
// caller, so the sheet control block can keep them in its lists and the
// engine entry points (XP_SetColWidthEx, XP_SetRowHeight) stay thin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/ByteIO.h"

namespace LedrixR {

class CFCB;
class IFontMetrics;

enum : int {
    CR_OK = 0,
    CR_E_POS = -32,    // a column above 255 (or negative), a row outside the sheet
    CR_E_ARG = -34,    // a width above 255 characters, a height outside 0..409 points
    CR_E_NOMEM = -40,  // a record could not be added (allocation failed); nothing changed
};

// COLINFO 0x007D, BIFF5 and BIFF8: width and format of a range of columns.
//  off size
//    0    2  first column
//    2    2  last column (inclusive)
//    4    2  width, 1/256 of the digit width of font 0
//    6    2  XF of the columns' empty cells
//    8    2  options: bit 0 hidden, bit 1 width set by the user,
//              bits 8-10 outline level, bit 12 collapsed
//   10    2  reserved; new records get 4, records read from a file keep
//              what they had
struct XLRec_007D {
    static constexpr std::uint16_t kId = 0x007D;
    static constexpr std::size_t kSize = 12;
    static constexpr std::uint16_t kHidden = 0x0001;
    static constexpr std::uint16_t kUserSet = 0x0002;

    std::uint16_t m_wColFirst = 0;
    std::uint16_t m_wColLast = 0;
    std::uint16_t m_wWidth = 0;  // 1/256 digit
    std::uint16_t m_wXf = 15;
    std::uint16_t m_wOptions = kUserSet;
    std::uint16_t m_wReserved = 4;

    void Write(TLeWriter& w) const;
    bool Read(TLeReader& r);  // false: short record
    bool operator==(const XLRec_007D&) const = default;
};

// ROW 0x0208, BIFF5 and BIFF8 (16 bytes), as kept for a row with attributes.
//  off size
//    0    2  row
//    2    2  first column with a cell
//    4    2  last column with a cell + 1
//    6    2  height in twips (bit 15: default height, not set by us)
//    8    2  0 (BIFF5/8: used by old writers for an index; always 0 here)
//   10    2  0
//   12    2  options: bits 0-2 outline level, bit 4 collapsed, bit 5 hidden,
//              bit 6 height set by the user, bit 7 XF valid, bit 8 always 1
//   14    2  XF (bits 0-11) and flags
struct RowAttr {
    static constexpr std::uint16_t kId = 0x0208;
    static constexpr std::size_t kSize = 16;
    static constexpr std::uint16_t kHidden = 0x0020;
    static constexpr std::uint16_t kCustomHeight = 0x0040;
    static constexpr std::uint16_t kAlways = 0x0100;

    std::uint16_t m_wRow = 0;
    std::uint16_t m_wColFirst = 0;
    std::uint16_t m_wColLast1 = 0;
    std::uint16_t m_wHeight = 0;  // twips
    std::uint16_t m_wReserved1 = 0;
    std::uint16_t m_wReserved2 = 0;
    std::uint16_t m_wOptions = kAlways | kCustomHeight;
    std::uint16_t m_wXf = 0;

    void Write(TLeWriter& w) const;
    bool Read(TLeReader& r);
    bool operator==(const RowAttr&) const = default;
};

// Width rounding: wid in hundredths of a character (>= 0) to the nearest
// width the spreadsheet displays, in hundredths (850 stays 850, 899 gives
// 900, 5 gives 8).
int ColReVal(int wid);

// Height rounding: points to the nearest displayable height in points
// (multiples of 0.25; 13.6 gives 13.75).  The hundredths are taken as
// llround(points * 100), so 12.28 is 28 hundredths, not 27.  A negative or
// non-finite input is returned unchanged (the caller's range check refuses it).
double RowReVal(double points);

// Width conversion: wid in hundredths of a character to COLINFO units for
// a default font of fontSize points.  wid < 0 gives -wid (units given
// directly), 0 gives 0.  Sizes below 6 points are taken as 6 (the
// conversion table starts there), sizes above 409 as 409.
std::uint16_t GetColVal(double fontSize, int wid);

// Checks a width request and gives the value stored for it: the rounded
// hundredths for wid >= 0 (CR_E_ARG above 25500) or the COLINFO units for
// wid < 0 (CR_E_ARG above 65535).
int CheckColWidth(int wid, int& rounded);

// Gives columns sx..ex (reversed bounds are exchanged) the width wid.
//
// cols: the sheet's COLINFO records, ordered by first column and not
// overlapping (as every writer and this function keep them).  Each record
// meeting the range is cut at the range's edges: the parts outside keep the
// old width, XF and options, the part inside gets the new width.  Columns
// of the range that no record covers get a new record with XF defXf,
// options 2 and reserved word 4.  A width of 0 hides (options bits 0 and 1
// set, stored width kept; a new record keeps width 0); any other width is
// stored as GetColVal(fontSize, rounded) with bit 0 cleared and bit 1 set.
// Outline level and collapsed bits of existing records are kept.
//
// gcwBits: the 32 bytes of the sheet's GCW bit field (empty when the sheet
// has none): a width of 0 clears the columns' bits, any other width sets
// them.
//
// CR_OK, CR_E_POS (a column outside 0..255), CR_E_ARG (width), CR_E_NOMEM.
// Every check runs before anything changes; on failure cols is unchanged.
int SetColWidthRange(std::vector<XLRec_007D>& cols, int sx, int ex, int wid, double fontSize,
                     std::uint16_t defXf, std::span<std::uint8_t> gcwBits = {});

// Builds the ROW attribute record for a height request on row `row` of a
// sheet with maxRows rows.  existing: the row's stored attribute record or
// null.  New record: columns 0 and 0, height = rounded points x 20, options
// 0x0140 (0x0120, height 0, for a height of 0), XF 0.  Existing record:
// height 0 keeps the stored height and XF and adds 0x0120 to the options;
// another height replaces the height, adds 0x0040, clears 0x0020 and keeps
// the XF.  CR_OK, CR_E_POS (row), CR_E_ARG (rounded height outside 0..409).
int MakeRowHeight(int row, int maxRows, double points, const RowAttr* existing, RowAttr& out);

// Binary search helpers for a row list kept ordered by row number.
std::size_t FindRowAttr(std::span<const RowAttr> rows, std::uint16_t row);  // index or rows.size()
// Replaces the row's record or inserts it in order; CR_OK or CR_E_NOMEM.
int PutRowAttr(std::vector<RowAttr>& rows, const RowAttr& rec) noexcept;

// 1 when the font name ends with "明朝" (a Mincho face), else 0.
int GetMinchoFlg(std::u16string_view fontName);

// What a default font change does to FONT 0 and to the small companion
// font (font index 5, the fifth FONT record) of a BIFF8 book.
struct DefaultFontPlan {
    std::u16string m_strFont0;     // new name of font 0 (cut to fit the record)
    std::uint16_t m_wFont0Twips = 220;
    int m_nFont0Family = -1;       // new family byte of font 0 (1 for a Mincho face); -1 keeps it
    std::u16string m_strFont5;     // font index 5 (BIFF8 only)
    std::uint16_t m_wFont5Twips = 120;
    int m_nFont5Family = -1;       // 1 for the Mincho companion; -1 keeps the record's
    double m_dSize = 11.0;         // the book's new default font size, points
};

// Plans a default font change.  curName/curSize: the book's current
// default; newName empty keeps the name; newSize -1.0 keeps the size, <= 0
// gives 11, below 1 gives 1, above 409 gives 409.  culture: 0 Japanese,
// 1 other.  Names are cut to 63 UTF-16 units (the room in a FONT record and
// in the book's default-name buffer), never inside a surrogate pair.
DefaultFontPlan PlanDefaultFont(std::u16string_view curName, double curSize, std::u16string_view newName,
                                double newSize, int culture);

// ---- Engine entries ----------------------------------------------------------
// Column width of columns sx..ex in hundredths of a character (0 hides,
// -n gives n COLINFO units).  0; -3; -4; -32 column outside 0..255; -6 read
// book; -34 rounded width above 25500; -40 no memory (records unchanged).
std::int32_t XP_SetColWidthEx(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t sx, std::int32_t ex,
                              std::int32_t wid);
// Row height in points (0 hides).  0; -3; -4; -32 row outside the sheet; -6;
// -34 rounded height outside 0..409; -40.
std::int32_t XP_SetRowHeight(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t y, double PointHigt);
// Default font: font 0 (and in BIFF8 the companion font 5) get the new
// name and size (see PlanDefaultFont), the book's default font follows and
// the column width unit is measured again.  An empty or null name keeps
// the name, -1.0 the size.  0; -3; -6; -40.
std::int32_t XP_SetDefFontW(std::uint32_t dwID, const char16_t* szNewFontName, double dNewPoint);

// The same on a book, with the measuring service and culture given (tests
// inject fixed metrics).  Names are cut to the FONT record's room: BIFF8 63
// compressed characters or 31 UTF-16 units, BIFF5 64 CP932 bytes (never
// inside a character).
std::int32_t SetDefFont(CFCB& book, std::u16string_view name, double size, std::int32_t culture,
                        const IFontMetrics& metrics);

}  // namespace LedrixR
