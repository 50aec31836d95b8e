// The worksheet functions the formula compiler accepts.
//
// One row per built-in function: the upper-case name as typed, the BIFF
// function number written into tFuncV / tFuncVarV, the argument counts
// accepted, and the operand class a single-cell reference argument takes.
// The table is the same for BIFF5 and BIFF8 books.  Names follow Japanese
// builds of the spreadsheet where they differ: 13 is YEN, 204 DOLLAR and 215
// JIS (English builds call them DOLLAR, USDOLLAR and DBCS).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace LedrixR {

// Operand classes as the offset they add to a reference token's base code.
enum : std::uint8_t {
    kClassR = 0x00,   // reference
    kClassV = 0x20,   // value
    kClassA = 0x40,   // array
};

// Function numbers the compiler's class rules single out.
enum : std::uint16_t {
    kFnCount = 0,
    kFnRow = 8,
    kFnColumn = 9,
    kFnIndex = 29,
    kFnColumns = 77,
    kFnOffset = 78,
    kFnIndirect = 148,
    kFnSumProduct = 228,
    kFnSubtotal = 344,
    kFnSumIf = 345,
    kFnCountIf = 346,
};

struct FUNCTBL_t {
    const char16_t* name;      // upper case
    std::uint16_t wNumber;     // BIFF function number
    std::uint8_t byMinArgs;    // missing arguments count
    std::uint8_t byMaxArgs;    // at most 30
    std::uint8_t byArgClass;   // kClassR / kClassV / kClassA
};

// All rows, in ascending function-number order.
std::span<const FUNCTBL_t> FunctionTable();

// The row of an upper-cased name (exact match), or null.
const FUNCTBL_t* FindFunction(std::u16string_view upperName);
// The row of a function number, or null.
const FUNCTBL_t* FindFunction(std::uint16_t wNumber);

// tFuncV (fixed argument count, no count byte) is used for functions taking
// exactly one argument, except ROW, COLUMN and COLUMNS; everything else is
// written as tFuncVarV with its argument count.
bool IsFixedFuncToken(const FUNCTBL_t& f);

// Class step for a reference or range that forms argument `argIndex`
// (0-based) of function wNumber on its own: 0x20 for the criteria of SUMIF
// and COUNTIF and the offsets and sizes of OFFSET, else 0.
std::uint8_t ArgClassStep(std::uint16_t wNumber, int argIndex, bool bRange);

// Class of a call that is itself an argument of another call: reference for
// OFFSET, INDEX and INDIRECT, array for SUBTOTAL, COUNTIF, ROW and COLUMN,
// value for every other function.
std::uint8_t NestedCallClass(std::uint16_t wNumber);

}  // namespace LedrixR
