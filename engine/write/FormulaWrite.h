// Formula cells: FORMULA records (with a cached result and, for a text
// result, the STRING record after it) and the reference sheets a sheet's
// formulas may name.
//
// FORMULA 0x0006, BIFF5 and BIFF8:
//  off size
//    0    2  row
//    2    2  column
//    4    2  XF index
//    6    8  cached result: a float64, or bytes (type, 0, value, 0, 0, 0,
//            FF, FF) with type 0 text (a STRING record follows), 1 boolean,
//            2 error
//   14    2  option flags: 0x0003 (recalculate always and on load) when no
//            result is cached, else 0
//   16    4  reserved, 0
//   20    2  token length n
//   22    n  tokens, then the data of array constants
//
// STRING 0x0207: BIFF8 character count u16, option byte, characters (one
// byte each when all are below U+0100, else UTF-16LE); BIFF5 byte count u16
// and the Shift-JIS bytes.
#pragma once

#include <cstdint>

#include "engine/formula/FormulaCodes.h"
#include "engine/model/CFCB.h"

namespace LedrixR {

// Cached result of a formula.
struct FUNCANSERW_t {
    double dValue = 0;              // the number; for a boolean 0 or 1, for an error its code
    std::int16_t nType = 0;         // 0 number, 1 boolean, 2 error, 3 text
    std::int16_t nLen = 0;          // text: length in UTF-16 units, at most 8192
    const char16_t* szText = nullptr;   // text: nLen units (no terminator needed)
};

// Longest cached text, in UTF-16 units.
constexpr std::int32_t kMaxAnswerText = 8192;

// Compiles str (null counts as empty) and writes it as a FORMULA cell.
// xfno as for the other cell writers (15: no format of its own; >= 0 merged
// with the cell's format; -n: XF n as it is); pWAns may be null.
// 0; -3; -4; -6; -32; -31 text answer too long for its record; -34 unknown
// answer type, a non-finite number, a boolean other than 0/1 or an unknown
// error code; -100 the text does not compile; -101 no memory for the
// compiler; the cell writer's codes.
std::int32_t XP_WriteFunc3W(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y,
                            const char16_t* str, std::int32_t xfno, const FUNCANSERW_t* pWAns);
// XP_WriteFunc3W with XF 15 and no cached result.
std::int32_t XP_WriteFuncW(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y,
                           const char16_t* str);
// The same without the handle lookup, for the writers by variable name.
std::int32_t WriteFuncCell(CFCB* book, std::int32_t SheetNo, std::int32_t x, std::int32_t y, const char16_t* str,
                           std::int32_t xfno, const FUNCANSERW_t* pWAns);

// Declares the sheets ("/"-separated names, at most one per sheet of the
// book) that formulas of sheet SheetNo may refer to, replacing the previous
// list.  BIFF5: the names are added to the sheet's EXTERNCOUNT and appended
// as EXTERNSHEET records; BIFF8: the book gets its own-book SUPBOOK once.
// 0; -3; -4; -6; -34 empty list, an empty name or one longer than 31 units;
// -1 a record could not be stored.
std::int32_t XP_SetRefSheetW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szSheets);

}  // namespace LedrixR
