// Attribute, font and sheet-state queries.
//
// Every function here answers a question about a book without changing it,
// for both kinds of book:
//  - a book being edited (new, or loaded from a template) answers from its
//    control blocks: the font, format and XF lists, the attribute list, the
//    sheet's column list, row attributes, merge list, validation list;
//  - a book opened for reading answers from the records of its workbook
//    stream.  The first question about the globals indexes the FONT,
//    FORMAT, XF and PALETTE records in one pass; the first question about a
//    sheet reads that sheet's substream once (BOF to its EOF, embedded chart
//    substreams skipped) and keeps its column records, row records,
//    DEFAULTROWHEIGHT, WINDOW2 options, PROTECT state and merged ranges.
//    Answers therefore never depend on the order of the questions, and what
//    is kept is bounded by the stream's size.
//
// Texts are UTF-16.  Every function that fills a caller's buffer takes its
// capacity and writes at most capacity - 1 units and a NUL.  Nothing is
// thrown out of these functions; no memory gives QY_E_NOMEM where a code can
// say so.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/tables/Tables.h"

namespace LedrixR {

// Result codes of the queries besides 0.
enum : int {
    QY_E_NOTFOUND = -1,    // no such XF, font or format text (or a sheet number below 0)
    QY_E_HANDLE = -3,      // unknown, closed or forged book handle
    QY_E_SHEET = -4,       // sheet number outside 0 .. count - 1 (validation queries)
    QY_E_MODE = -6,        // the query needs another kind of book (see its line)
    QY_E_FORMULA = -7,     // a validation formula this reader does not take apart
    QY_E_ARG = -34,        // a null output, or a sheet out of range (protection query)
    QY_E_INDEX = -35,      // no validation with that index
    QY_E_NOMEM = -40,      // memory ran out
    QY_PROTECTED = -304,   // XP_CheckProtectedSheet: a worksheet of the book is protected
};

// A merged range as a rectangle: columns left..right, rows top..bottom.
struct MCELLRECT_t {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const MCELLRECT_t&) const = default;
};

// A range of a data validation, as the DV record stores it.
struct DVRANGE_t {
    std::uint16_t rwFirst = 0;
    std::uint16_t rwLast = 0;
    std::uint16_t colFirst = 0;
    std::uint16_t colLast = 0;
    bool operator==(const DVRANGE_t&) const = default;
};

// One data validation (DV record 0x01BE) taken apart.  Texts are cut to
// their fields (field size - 1 units and a NUL).
struct tagDATAVALIDATION {
    std::int16_t type = 0;              // 0 any, 1 whole number, 2 decimal, 3 list, 4 date, 5 time,
                                        // 6 text length, 7 custom
    std::int16_t errorStyle = 0;        // 0 stop, 1 warning, 2 information
    std::int16_t stringLookup = 0;      // the list is given as text in the formula
    std::int16_t allowBlank = 0;
    std::int16_t suppressDropDown = 0;
    std::int16_t imeMode = 0;
    std::int16_t showInputMessage = 0;
    std::int16_t showErrorMessage = 0;
    std::int16_t op = 0;                // 0 between, 1 not between, 2 equal, 3 not equal, 4 greater,
                                        // 5 less, 6 greater or equal, 7 less or equal
    char16_t promptTitle[33] = {};
    char16_t prompt[256] = {};
    char16_t errorTitle[33] = {};
    char16_t errorText[226] = {};
    double minimum = 0.0;               // the constant of the first formula
    double maximum = 0.0;               // the constant of the second formula, else the minimum
    char16_t listData[256] = {};        // list validations: the items separated by ","
    std::int32_t rangeCount = 0;
    std::vector<DVRANGE_t> ranges;      // the cells the validation applies to
};

// ---- Attributes ------------------------------------------------------------

// The attribute set of XF nXfNo (negative: 15).  0; QY_E_NOTFOUND no such
// XF; QY_E_MODE an edited BIFF5 book; QY_E_ARG null output; QY_E_HANDLE.
std::int32_t XP_GetAttr(std::uint32_t dwID, std::int32_t nXfNo, CELLATTR_t* pAttr);
// Numbers of XF, FORMAT and FONT records of the book (outputs may be null).
std::int32_t XP_GetAttrCnt(std::uint32_t dwID, std::int32_t* pXfCnt, std::int32_t* pFmtCnt, std::int32_t* pFntCnt);
// One field of XF nXfNo's attribute set by item: 0 format, 1 font, 2 right,
// 3 left, 4 top, 5 bottom border style, 6 diagonal lines, 7 diagonal style,
// 8 right, 9 left, 10 top, 11 bottom border colour, 12 and 13 diagonal
// colour, 14 fill pattern, 15 pattern colour, 16 background colour.  Other
// items leave *pValue as it is.  An XF the book does not have gives the
// default attribute set.  0; QY_E_ARG null output; QY_E_HANDLE.
std::int32_t XP_GetAttrDetails(std::uint32_t dwID, std::int32_t nXfNo, std::int32_t nItem, std::int32_t* pValue);
// XF of the cell (x, y) of the current sheet of an edited book.  0 when a
// cell record is there; QY_E_NOTFOUND none (or a bad position); QY_E_MODE a
// read book; QY_E_ARG null output; QY_E_HANDLE.
std::int32_t XP_GetCellAttr(std::uint32_t dwID, std::int32_t x, std::int32_t y, std::int32_t* pXfNo);
// Font number of XF nXfNo (default attribute set for an XF the book lacks);
// QY_E_HANDLE.
std::int32_t XM_GetCellFntNo(std::uint32_t dwID, std::int32_t nXfNo);

// ---- Fonts and number formats ---------------------------------------------

// Font nFontNo: name (nNameBytes is the buffer's size in bytes), size in
// points, colour index (0 for automatic), style bits (1 bold, 2 italic, 4
// strike-out, 8 superscript, 16 subscript) and underline code.  Fonts are
// numbered 0-3 and 5 on, as in the file format.
//  - edited book: the outputs start as the book's default font; the font
//    found replaces them (number 4 gives the fifth FONT record, like 5).
//    Always 0.
//  - read book: number 4 and numbers past the table give QY_E_NOTFOUND
//    (the name buffer is emptied); 0 when found.
std::int32_t XP_GetFontW(std::uint32_t dwID, std::int32_t nFontNo, char16_t* szName, std::int32_t nNameBytes,
                         double* pPoint, std::int32_t* pColor, std::int32_t* pStyle, std::int32_t* pULine);
// The font of the cell (x, y) of a sheet.  The outputs start empty / -1 and
// stay so (result 0) when the cell has no record or its XF is 15; otherwise
// they describe the font of the cell's XF and *pFontNo gets its number.
// QY_E_NOTFOUND a bad sheet, a font the book lacks or a name longer than
// the buffer; QY_E_HANDLE.
std::int32_t XP_GetFontItemW(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y,
                             char16_t* szName, std::int32_t nNameBytes, double* pPoint, std::int32_t* pColor,
                             std::int32_t* pStyle, std::int32_t* pULine, std::int32_t* pFontNo);
// Text of number format nFmtNo into a buffer of nBufSize units: the
// built-in text of the culture's table, replaced by the book's FORMAT
// record of that number.  Edited books: 0.  Read books: 0 when a text was
// found, QY_E_NOTFOUND otherwise.
std::int32_t XP_GetFmtW(std::uint32_t dwID, std::int32_t nFmtNo, char16_t* szBuf, std::int32_t nBufSize);
// The built-in text of a format number for a culture (0 Japanese, 1
// other), or null.
const char16_t* BuiltinFormatText(std::int32_t nCulture, std::int32_t nFmtNo);

// ---- Columns and rows --------------------------------------------------------

// Width of column x in 1/256 of a character: the COLINFO covering it (0
// when hidden), else the sheet's standard width, else the book's column
// width unit.  A negative sheet gives the unit; a sheet of the count or
// above 1; a negative column of a read book 0; QY_E_HANDLE.
std::int32_t XP_GetColWidth(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x);
// The sheet's STANDARDWIDTH value, or the book's column width unit when it
// has none (or 0); 0 for a sheet out of range; QY_E_HANDLE.
std::int32_t GetStandWidth(std::uint32_t dwID, std::int32_t SheetNo);
// XF of column x from the COLINFO covering it; -1 none (or a negative
// sheet); 1 for a sheet of the count or above; QY_E_HANDLE.
std::int32_t XP_GetColXfNo(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x);
// Height of row y in points: 0.0 hidden; the sheet's default height for a
// row without ROW record or whose ROW record carries the default-height
// flag (height bit 15).  13.5 for a negative sheet, 1.0 for a sheet of the
// count or above, 0.0 for a negative row of a read book, -3.0 no book.
double XP_GetRowHeight(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t y);

// ---- Sheets --------------------------------------------------------------------

std::int32_t XP_GetSheetCount(std::uint32_t dwID);   // QY_E_HANDLE
// 0; QY_E_NOTFOUND negative sheet; 1 sheet of the count or above; QY_E_ARG
// null buffer or nBufSize below 1; QY_E_HANDLE.
std::int32_t XP_GetSheetNameW(std::uint32_t dwID, std::int32_t SheetNo, char16_t* szBuf, std::int32_t nBufSize);
// The sheet shown on opening (0 for a read book); QY_E_HANDLE.
std::int32_t XP_GetActiveSheet(std::uint32_t dwID);
// Tab-selected flag of the current sheet (read books: WINDOW2 bit 9).  0;
// QY_E_ARG null output; QY_E_HANDLE.
std::int32_t XP_GetTabSelected(std::uint32_t dwID, std::int32_t* pFlag);
// BOUNDSHEET option word of the sheet: bits 0-1 0 visible, 1 hidden, 2
// very hidden; high byte the sheet type.  0 for a sheet out of range.
std::int32_t XP_GetSheetState(std::uint32_t dwID, std::int32_t SheetNo);
// QY_PROTECTED when a worksheet (not a chart or module sheet) of the book
// is protected, else 0; QY_E_HANDLE.
std::int32_t XP_CheckProtectedSheet(std::uint32_t dwID);
// *pFlag = 1 when the sheet is protected: it holds a PROTECT record whose
// value is not 0.  0; QY_E_ARG sheet out of range or null output.
std::int32_t XP_IsProtectedSheet(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t* pFlag);
// 1 zero values are shown (WINDOW2 bit 4, and sheets without WINDOW2), 0
// hidden; QY_E_ARG sheet out of range; QY_E_HANDLE.
std::int32_t XP_GetDspZeros(std::uint32_t dwID, std::int32_t SheetNo);

// ---- Palette ---------------------------------------------------------------------

// The colours of the book's PALETTE record as 0x00BBGGRR into pColors:
// at most nCapacity, at most 56 and no more than the record holds.  The
// number delivered; 0 without PALETTE; QY_E_ARG null output with a
// positive capacity; QY_E_HANDLE.
std::int32_t XP_GetPalette(std::uint32_t dwID, std::uint32_t* pColors, std::int32_t nCapacity);
// A drawing colour value as an RGB colour (0x00BBGGRR) or, with 0x01000000
// added, a palette index: 0x10000011 the window background, 0x10000001 the
// window text colour; other values with bit 28 a shading percentage; bit
// 27 a palette index in the low 16 bits; anything else its low 24 bits.
std::uint32_t GetPaletteRGB(std::uint32_t value);
// The fixed system colours of GetPaletteRGB.
inline constexpr std::uint32_t kWindowBackground = 0x00FFFFFF;
inline constexpr std::uint32_t kWindowText = 0x00000000;

// ---- Data validations (edited BIFF8 books) ------------------------------------

// Number of validations of the sheet: the count of its DVAL record, but no
// more than the DV records that follow it; 0 without DVAL.  QY_E_SHEET;
// QY_E_MODE a read book or a BIFF5 book; QY_E_HANDLE.
std::int32_t XP_GetDataValidationCount(std::uint32_t dwID, std::int32_t SheetNo);
// Validation nIndex (0-based, DV records only) of the sheet.  0;
// QY_E_ARG null output; QY_E_SHEET; QY_E_MODE; QY_E_INDEX no such
// validation; QY_E_FORMULA a formula other than a constant (or, for lists,
// a string); QY_E_HANDLE.  On failure *pOut is reset.
std::int32_t XP_GetDataValidation(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t nIndex,
                                  tagDATAVALIDATION* pOut);

// ---- Merged cells -------------------------------------------------------------------

// Number of merged ranges of the sheet (0 for a sheet out of range).
std::int32_t XP_GetfMCellCnt(std::uint32_t dwID, std::int32_t SheetNo);
// The first nCount merged ranges into pRects (the array is cleared first).
// 0; QY_E_ARG null output with a positive count; QY_E_HANDLE.
std::int32_t XP_GetfMCellScope(std::uint32_t dwID, std::int32_t SheetNo, MCELLRECT_t* pRects,
                               std::int32_t nCount);

// ---- Data type of a cell --------------------------------------------------------------

// What the number in cell (x, y) of a sheet is: 1 an integer, 2 a floating
// point number, 3 a number whose format shows a date or time (see
// IsDateFormat: letters in quotes, after a backslash and in "General" /
// "G/標準" do not count), 0 anything else (no cell, text, boolean).
// QY_E_HANDLE.
std::int32_t XM_GetDataType(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y);

}  // namespace LedrixR
