/*
 * Holds the built-in worksheet functions as a constant table and tells the formula compiler which
 * row a typed name or a function number has, which token form a call takes, and which operand
 * classes its arguments and the call itself get. The rows stand in number order, so a number is
 * found by binary search in the table itself, while an array of row indexes, sorted at compile
 * time, serves the search by name. Static assertions check both orders, so a misplaced row stops
 * the build. Nothing changes at run time, and the row pointers handed out stay valid throughout
 * the program.
 */
#include "engine/formula/FuncTable.h"

#include <algorithm>
#include <array>

namespace LedrixR {
namespace {

// Short aliases that keep each table row on one line. They carry the same offsets as the class
// constants, so byArgClass can be compared with kClassR directly.
constexpr std::uint8_t kR = kClassR, kV = kClassV, kA = kClassA;

// name, number, fewest arguments, most arguments, class of a single-cell
// reference argument.  SUMPRODUCT's array class also applies to ranges.
constexpr FUNCTBL_t kFunctions[] = {
    {u"COUNT", 0, 1, 30, kR},
    {u"IF", 1, 2, 3, kV},
    {u"ISNA", 2, 1, 1, kV},
    {u"ISERROR", 3, 1, 1, kV},
    {u"SUM", 4, 1, 30, kR},
    {u"AVERAGE", 5, 1, 30, kR},
    {u"MIN", 6, 1, 30, kR},
    {u"MAX", 7, 1, 30, kR},
    {u"ROW", 8, 0, 1, kR},
    {u"COLUMN", 9, 0, 1, kR},
    {u"NA", 10, 0, 0, kR},
    {u"NPV", 11, 2, 30, kV},
    {u"STDEV", 12, 1, 30, kR},
    {u"YEN", 13, 1, 2, kV},
    {u"FIXED", 14, 1, 3, kV},
    {u"SIN", 15, 1, 1, kV},
    {u"COS", 16, 1, 1, kV},
    {u"TAN", 17, 1, 1, kV},
    {u"ATAN", 18, 1, 1, kV},
    {u"PI", 19, 0, 0, kR},
    {u"SQRT", 20, 1, 1, kV},
    {u"EXP", 21, 1, 1, kV},
    {u"LN", 22, 1, 1, kV},
    {u"LOG10", 23, 1, 1, kV},
    {u"ABS", 24, 1, 1, kV},
    {u"INT", 25, 1, 1, kV},
    {u"SIGN", 26, 1, 1, kV},
    {u"ROUND", 27, 2, 2, kV},
    {u"LOOKUP", 28, 2, 3, kR},
    {u"INDEX", 29, 2, 4, kR},
    {u"REPT", 30, 2, 2, kV},
    {u"MID", 31, 3, 3, kV},
    {u"LEN", 32, 1, 1, kV},
    {u"VALUE", 33, 1, 1, kV},
    {u"TRUE", 34, 0, 0, kV},
    {u"FALSE", 35, 0, 0, kR},
    {u"AND", 36, 1, 30, kV},
    {u"OR", 37, 1, 30, kR},
    {u"NOT", 38, 1, 1, kV},
    {u"MOD", 39, 2, 2, kV},
    {u"DCOUNT", 40, 3, 3, kR},
    {u"DSUM", 41, 3, 3, kR},
    {u"DAVERAGE", 42, 3, 3, kR},
    {u"DMIN", 43, 3, 3, kR},
    {u"DMAX", 44, 3, 3, kR},
    {u"DSTDEV", 45, 3, 3, kR},
    {u"VAR", 46, 1, 30, kR},
    {u"DVAR", 47, 3, 3, kR},
    {u"TEXT", 48, 2, 2, kV},
    {u"LINEST", 49, 1, 4, kR},
    {u"TREND", 50, 1, 4, kR},
    {u"LOGEST", 51, 1, 4, kR},
    {u"GROWTH", 52, 1, 4, kR},
    {u"PV", 56, 3, 5, kV},
    {u"FV", 57, 3, 5, kV},
    {u"NPER", 58, 3, 5, kV},
    {u"PMT", 59, 3, 5, kV},
    {u"RATE", 60, 3, 6, kV},
    {u"MIRR", 61, 3, 3, kR},
    {u"IRR", 62, 1, 2, kR},
    {u"RAND", 63, 0, 0, kR},
    {u"MATCH", 64, 2, 3, kV},
    {u"DATE", 65, 3, 3, kV},
    {u"TIME", 66, 3, 3, kV},
    {u"DAY", 67, 1, 1, kV},
    {u"MONTH", 68, 1, 1, kV},
    {u"YEAR", 69, 1, 1, kV},
    {u"WEEKDAY", 70, 1, 2, kV},
    {u"HOUR", 71, 1, 1, kV},
    {u"MINUTE", 72, 1, 1, kV},
    {u"SECOND", 73, 1, 1, kV},
    {u"NOW", 74, 0, 0, kV},
    {u"AREAS", 75, 1, 1, kR},
    {u"ROWS", 76, 1, 1, kR},
    {u"COLUMNS", 77, 1, 1, kR},
    {u"OFFSET", 78, 3, 5, kR},
    {u"SEARCH", 82, 2, 3, kV},
    {u"TRANSPOSE", 83, 1, 1, kV},
    {u"TYPE", 86, 1, 1, kV},
    {u"ATAN2", 97, 2, 2, kV},
    {u"ASIN", 98, 1, 1, kV},
    {u"ACOS", 99, 1, 1, kV},
    {u"CHOOSE", 100, 2, 30, kV},
    {u"HLOOKUP", 101, 3, 4, kV},
    {u"VLOOKUP", 102, 3, 4, kV},
    {u"ISREF", 105, 1, 1, kR},
    {u"LOG", 109, 1, 2, kV},
    {u"CHAR", 111, 1, 1, kV},
    {u"LOWER", 112, 1, 1, kV},
    {u"UPPER", 113, 1, 1, kV},
    {u"PROPER", 114, 1, 1, kV},
    {u"LEFT", 115, 1, 2, kV},
    {u"RIGHT", 116, 1, 2, kV},
    {u"EXACT", 117, 2, 2, kV},
    {u"TRIM", 118, 1, 1, kV},
    {u"REPLACE", 119, 4, 4, kV},
    {u"SUBSTITUTE", 120, 3, 4, kV},
    {u"CODE", 121, 1, 1, kV},
    {u"FIND", 124, 2, 3, kV},
    {u"CELL", 125, 1, 2, kR},
    {u"ISERR", 126, 1, 1, kV},
    {u"ISTEXT", 127, 1, 1, kV},
    {u"ISNUMBER", 128, 1, 1, kV},
    {u"ISBLANK", 129, 1, 1, kV},
    {u"T", 130, 1, 1, kR},
    {u"N", 131, 1, 1, kR},
    {u"DATEVALUE", 140, 1, 1, kV},
    {u"TIMEVALUE", 141, 1, 1, kV},
    {u"SLN", 142, 3, 3, kV},
    {u"SYD", 143, 4, 4, kV},
    {u"DDB", 144, 4, 5, kV},
    {u"INDIRECT", 148, 1, 2, kV},
    {u"CLEAN", 162, 1, 1, kV},
    {u"MDETERM", 163, 1, 1, kA},
    {u"MINVERSE", 164, 1, 1, kA},
    {u"MMULT", 165, 2, 2, kA},
    {u"IPMT", 167, 4, 6, kV},
    {u"PPMT", 168, 4, 6, kV},
    {u"COUNTA", 169, 1, 30, kR},
    {u"PRODUCT", 183, 1, 30, kR},
    {u"FACT", 184, 1, 1, kV},
    {u"DPRODUCT", 189, 3, 3, kR},
    {u"ISNONTEXT", 190, 1, 1, kV},
    {u"STDEVP", 193, 1, 30, kR},
    {u"VARP", 194, 1, 30, kR},
    {u"DSTDEVP", 195, 3, 3, kR},
    {u"DVARP", 196, 3, 3, kR},
    {u"TRUNC", 197, 1, 2, kV},
    {u"ISLOGICAL", 198, 1, 1, kV},
    {u"DCOUNTA", 199, 3, 3, kR},
    {u"DOLLAR", 204, 1, 2, kV},
    {u"FINDB", 205, 2, 3, kV},
    {u"SEARCHB", 206, 2, 3, kV},
    {u"REPLACEB", 207, 4, 4, kV},
    {u"LEFTB", 208, 1, 2, kV},
    {u"RIGHTB", 209, 1, 2, kV},
    {u"MIDB", 210, 3, 3, kV},
    {u"LENB", 211, 1, 1, kV},
    {u"ROUNDUP", 212, 2, 2, kV},
    {u"ROUNDDOWN", 213, 2, 2, kV},
    {u"ASC", 214, 1, 1, kV},
    {u"JIS", 215, 1, 1, kV},
    {u"RANK", 216, 2, 3, kV},
    {u"ADDRESS", 219, 2, 5, kV},
    {u"DAYS360", 220, 2, 3, kV},
    {u"TODAY", 221, 0, 0, kV},
    {u"VDB", 222, 5, 7, kV},
    {u"MEDIAN", 227, 1, 30, kR},
    {u"SUMPRODUCT", 228, 1, 30, kA},
    {u"SINH", 229, 1, 1, kV},
    {u"COSH", 230, 1, 1, kV},
    {u"TANH", 231, 1, 1, kV},
    {u"ASINH", 232, 1, 1, kV},
    {u"ACOSH", 233, 1, 1, kV},
    {u"ATANH", 234, 1, 1, kV},
    {u"DGET", 235, 3, 3, kR},
    {u"INFO", 244, 1, 1, kV},
    {u"DB", 247, 4, 5, kV},
    {u"FREQUENCY", 252, 2, 2, kR},
    {u"ERROR.TYPE", 261, 1, 1, kV},
    {u"AVEDEV", 269, 1, 30, kR},
    {u"BETADIST", 270, 3, 5, kV},
    {u"GAMMALN", 271, 1, 1, kV},
    {u"BETAINV", 272, 3, 5, kV},
    {u"BINOMDIST", 273, 4, 4, kV},
    {u"CHIDIST", 274, 2, 2, kV},
    {u"CHIINV", 275, 2, 2, kV},
    {u"COMBIN", 276, 2, 2, kV},
    {u"CONFIDENCE", 277, 3, 3, kV},
    {u"CRITBINOM", 278, 3, 3, kV},
    {u"EVEN", 279, 1, 1, kV},
    {u"EXPONDIST", 280, 3, 3, kV},
    {u"FDIST", 281, 3, 3, kV},
    {u"FINV", 282, 3, 3, kV},
    {u"FISHER", 283, 1, 1, kV},
    {u"FISHERINV", 284, 1, 1, kV},
    {u"FLOOR", 285, 2, 2, kV},
    {u"GAMMADIST", 286, 4, 4, kV},
    {u"GAMMAINV", 287, 3, 3, kV},
    {u"CEILING", 288, 2, 2, kV},
    {u"HYPGEOMDIST", 289, 4, 4, kV},
    {u"LOGNORMDIST", 290, 3, 3, kV},
    {u"LOGINV", 291, 3, 3, kV},
    {u"NEGBINOMDIST", 292, 3, 3, kV},
    {u"NORMDIST", 293, 4, 4, kV},
    {u"NORMSDIST", 294, 1, 1, kV},
    {u"NORMINV", 295, 3, 3, kV},
    {u"NORMSINV", 296, 1, 1, kV},
    {u"STANDARDIZE", 297, 3, 3, kV},
    {u"ODD", 298, 1, 1, kV},
    {u"PERMUT", 299, 2, 2, kV},
    {u"POISSON", 300, 3, 3, kV},
    {u"TDIST", 301, 3, 3, kV},
    {u"WEIBULL", 302, 4, 4, kV},
    {u"SUMXMY2", 303, 2, 2, kA},
    {u"SUMX2MY2", 304, 2, 2, kA},
    {u"SUMX2PY2", 305, 2, 2, kA},
    {u"CHITEST", 306, 2, 2, kA},
    {u"CORREL", 307, 2, 2, kA},
    {u"COVAR", 308, 2, 2, kA},
    {u"FORECAST", 309, 3, 3, kV},
    {u"FTEST", 310, 2, 2, kA},
    {u"INTERCEPT", 311, 2, 2, kA},
    {u"PEARSON", 312, 2, 2, kA},
    {u"RSQ", 313, 2, 2, kA},
    {u"STEYX", 314, 2, 2, kA},
    {u"SLOPE", 315, 2, 2, kA},
    {u"TTEST", 316, 4, 4, kA},
    {u"PROB", 317, 3, 4, kA},
    {u"DEVSQ", 318, 1, 30, kR},
    {u"GEOMEAN", 319, 1, 30, kR},
    {u"HARMEAN", 320, 1, 30, kR},
    {u"SUMSQ", 321, 1, 30, kR},
    {u"KURT", 322, 1, 30, kR},
    {u"SKEW", 323, 1, 30, kR},
    {u"ZTEST", 324, 2, 3, kR},
    {u"LARGE", 325, 2, 2, kR},
    {u"SMALL", 326, 2, 2, kR},
    {u"QUARTILE", 327, 2, 2, kR},
    {u"PERCENTILE", 328, 2, 2, kR},
    {u"PERCENTRANK", 329, 2, 3, kR},
    {u"MODE", 330, 1, 30, kA},
    {u"TRIMMEAN", 331, 2, 2, kR},
    {u"TINV", 332, 2, 2, kV},
    {u"CONCATENATE", 336, 1, 30, kV},
    {u"POWER", 337, 2, 2, kV},
    {u"RADIANS", 342, 1, 1, kV},
    {u"DEGREES", 343, 1, 1, kV},
    {u"SUBTOTAL", 344, 2, 30, kR},
    {u"SUMIF", 345, 2, 3, kR},
    {u"COUNTIF", 346, 2, 2, kR},
    {u"COUNTBLANK", 347, 1, 1, kR},
    {u"ISPMT", 350, 4, 4, kV},
    {u"DATEDIF", 351, 3, 3, kV},
    {u"DATESTRING", 352, 1, 1, kV},
    {u"NUMBERSTRING", 353, 2, 2, kV},
    {u"ROMAN", 354, 1, 2, kV},
    {u"HYPERLINK", 359, 1, 2, kV},
    {u"PHONETIC", 360, 1, 1, kR},
    {u"AVERAGEA", 361, 1, 30, kR},
    {u"MAXA", 362, 1, 30, kR},
    {u"MINA", 363, 1, 30, kR},
    {u"STDEVPA", 364, 1, 30, kR},
    {u"VARPA", 365, 1, 30, kR},
    {u"STDEVA", 366, 1, 30, kR},
    {u"VARA", 367, 1, 30, kR},
};

// Taken from the table itself, so a new row resizes the name index and extends both order checks
// without further edits.
constexpr std::size_t kCount = std::size(kFunctions);

// Compares the text by UTF-16 code unit, neither by pointer nor by locale. The sort and the search
// in FindFunction must use the same order, or the search would miss rows that exist.
constexpr bool NameLess(const char16_t* a, const char16_t* b) {
    return std::u16string_view(a) < std::u16string_view(b);
}

// Row indexes sorted by name, for a binary search by name.
constexpr std::array<std::uint16_t, kCount> MakeNameIndex() {
    // Starts as 0, 1, 2 and so on and is then reordered by the names the entries refer to. The
    // rows themselves stay put, because the search by number needs them in number order.
    std::array<std::uint16_t, kCount> idx{};
    for (std::size_t i = 0; i < kCount; ++i) idx[i] = static_cast<std::uint16_t>(i);
    std::sort(idx.begin(), idx.end(), [](std::uint16_t a, std::uint16_t b) {
        return NameLess(kFunctions[a].name, kFunctions[b].name);
    });
    return idx;
}
// Evaluated during compilation, so the index needs no start-up code and can be used from other
// static initialisers.
constexpr std::array<std::uint16_t, kCount> kByName = MakeNameIndex();

// In a sorted list equal names stand side by side, so comparing each entry with the one before it
// finds any duplicate. With a repeated name, one of the two rows could never be reached by
// FindFunction.
constexpr bool NamesUnique() {
    for (std::size_t i = 1; i < kCount; ++i)
        if (!NameLess(kFunctions[kByName[i - 1]].name, kFunctions[kByName[i]].name)) return false;
    return true;
}
static_assert(NamesUnique(), "function names must be unique");

// Demands strictly rising numbers, which rules out both a misplaced row and a number used twice;
// the lookup by number depends on it. Gaps are allowed: row 52 is followed by row 56.
constexpr bool NumbersAscending() {
    for (std::size_t i = 1; i < kCount; ++i)
        if (kFunctions[i - 1].wNumber >= kFunctions[i].wNumber) return false;
    return true;
}
static_assert(NumbersAscending(), "rows are kept in function-number order");

// Arguments whose lone reference or range moves one class up.
struct ARGCLASSEX_t {
    std::uint16_t wNumber;
    std::uint8_t byApplies;   // bit 0 single-cell references, bit 1 ranges
    // Class offset that ArgClassStep returns when the rule matches; 0x20 is the distance from
    // reference class to value class.
    std::uint8_t byStep;
    std::uint32_t dwArgMask;  // bit k: argument k (0-based)
};
// Mask bits count arguments from 0: 0x02 is bit 1, the second argument, and 0x1E is bits 1 to 4,
// which leaves out OFFSET's first argument. The value 0x03 makes each rule hold for single cells
// and ranges alike.
constexpr ARGCLASSEX_t kArgClassEx[] = {
    {kFnSumIf, 0x03, 0x20, 0x02},     // the criteria
    {kFnCountIf, 0x03, 0x20, 0x02},   // the criteria
    {kFnOffset, 0x03, 0x20, 0x1E},    // rows, columns, height, width
};

}  // namespace

std::span<const FUNCTBL_t> FunctionTable() { return kFunctions; }

// Binary search over kByName. The match is exact, so the caller must upper-case the name first, as
// FunctionCall does; "sum" is not found.
const FUNCTBL_t* FindFunction(std::u16string_view upperName) {
    auto it = std::lower_bound(kByName.begin(), kByName.end(), upperName,
                               [](std::uint16_t i, std::u16string_view n) {
                                   return std::u16string_view(kFunctions[i].name) < n;
                               });
    // lower_bound yields the first name not less than the key, which need not be the key: "SUMX"
    // lands on SUMX2MY2. The end test must come first, since a key beyond the last name has no
    // entry to read.
    if (it == kByName.end() || std::u16string_view(kFunctions[*it].name) != upperName) return nullptr;
    return &kFunctions[*it];
}

// Searches the rows directly, relying on their number order.
const FUNCTBL_t* FindFunction(std::uint16_t wNumber) {
    auto it = std::lower_bound(std::begin(kFunctions), std::end(kFunctions), wNumber,
                               [](const FUNCTBL_t& f, std::uint16_t n) { return f.wNumber < n; });
    // A number inside a gap lands on the next higher row: 53 stops at PV with 56, and the
    // comparison turns that into null.
    if (it == std::end(kFunctions) || it->wNumber != wNumber) return nullptr;
    return it;
}

// The fixed token stores no argument count, so it suits only calls whose count is known from the
// function number. ROW and COLUMN accept 0 or 1 arguments and need the count byte. Functions
// without arguments, such as PI, have a maximum of 0 and therefore also take the variable form,
// with count 0.
bool IsFixedFuncToken(const FUNCTBL_t& f) {
    return f.byMaxArgs == 1 && f.wNumber != kFnRow && f.wNumber != kFnColumn && f.wNumber != kFnColumns;
}

std::uint8_t ArgClassStep(std::uint16_t wNumber, int argIndex, bool bRange) {
    // Shifting a 32-bit mask by 32 or more, or by a negative amount, is undefined, so such indexes
    // are answered before the shift below.
    if (argIndex < 0 || argIndex >= 32) return 0;
    for (const ARGCLASSEX_t& e : kArgClassEx) {
        if (e.wNumber != wNumber) continue;
        // A function has at most one rule row, so a rule that does not cover this kind of operand
        // ends the search with 0.
        if (!(e.byApplies & (bRange ? 0x02 : 0x01))) return 0;
        // For SUMIF's second argument, index 1, 0x02 >> 1 is 1 and the result is 0x20; for its
        // first, index 0, bit 0 of 0x02 is clear and the result is 0.
        return (e.dwArgMask >> argIndex) & 1u ? e.byStep : 0;
    }
    return 0;
}

// Asked only for a call that stands somewhere inside another call; FinishCall gives an outermost
// call the value class without coming here. The result is added to the base code of the function
// token, so an inner ROW becomes 0x22 + 0x40 = 0x62.
std::uint8_t NestedCallClass(std::uint16_t wNumber) {
    switch (wNumber) {
        case kFnOffset:
        case kFnIndex:
        case kFnIndirect:
            return kClassR;
        case kFnSubtotal:
        case kFnCountIf:
        case kFnRow:
        case kFnColumn:
            return kClassA;
        default:
            return kClassV;
    }
}

}  // namespace LedrixR
