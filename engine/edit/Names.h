// Defined names: finding the cells a name stands for.
//
// A defined name lives in a NAME record (0x0018) of the globals:
//
//  off size  BIFF8                          BIFF5
//    0    2  option flags (0x0020 built-in) option flags
//    2    1  keyboard shortcut              keyboard shortcut
//    3    1  name length (characters)       name length (bytes)
//    4    2  formula length (cce)           formula length
//    6    2  reserved                       EXTERNSHEET index
//    8    2  sheet: 0 global, n local to sheet n - 1
//   10    4  menu, description, help, status text lengths
//   14    1  option byte of the name        name bytes (code page)
//   15    n  name characters, then the formula's tokens
//
// A built-in name is one character, its code: 6 is shown as "Print_Area",
// 7 as "Print_Titles".
#pragma once

#include <cstdint>

namespace LedrixR {

// A cell area: a single cell has right and bottom -1.
struct XlNameRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = -1;
    std::int32_t bottom = -1;
};

// The first area of the name Name (case-insensitive; "Print_Area" and
// "Print_Titles" stand for the built-in names) among the global names and
// the names local to sheet SheetNo, in record order.  A global name counts
// only when its reference is on that sheet.  Works for books being written,
// loaded templates and books opened read-only.  0 and the area; -32 when no
// name of that text has a usable first area; -3 without a book; -34 for a
// null name or an argument out of range.
std::int32_t XP_GetCellNameW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* Name, XlNameRect* pRect);

}  // namespace LedrixR
