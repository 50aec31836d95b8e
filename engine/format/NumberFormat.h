// Number-format rendering: a value or a text shown through a spreadsheet
// number-format code, with the colour the code selects.
//
// The format language: up to four sections split at ";" (positive, negative,
// zero, text), conditions ([>=100]), colours ([Red], [Color12]), digit
// placeholders 0 # ?, grouping and scaling commas, %, exponents E+00,
// fractions # ?/? and # ?/16, quoted text, \x, _x, *x, @, General, dates and
// times (y m d h m s, AM/PM, [h] [mm] [ss], fractional seconds ss.00),
// Japanese eras (g gg ggg e ee), Japanese weekdays (aaa aaaa), currency
// brackets ([$€-407]), the two system formats [$-F800] / [$-F400], and the
// numeral codes [DBNum1] (一二三), [DBNum2] (壱弐参), [DBNum3] (full width).
//
// Every function is reentrant: no state is kept between calls.  Outputs are
// bounded by kFormatMaxText UTF-16 units; numbers print the same under any
// C locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace LedrixR {

// Longest format code accepted, in UTF-16 units (the BIFF FORMAT record's
// limit).
constexpr size_t kFormatMaxCode = 255;
// Longest rendered text, in UTF-16 units (without the marker).
constexpr size_t kFormatMaxText = 32767;

// Result codes (>= 0 success).
enum : int {
    kFmtOk = 0,
    // The format code is longer than kFormatMaxCode units; nothing rendered.
    kFmtErrCodeTooLong = -1101,
    // The value is NaN or infinite; nothing rendered.
    kFmtErrBadValue = -1102,
    // Out of memory while building the result.
    kFmtErrNoMemory = -1103,
};

// Marker of a rendered text (first unit of the value buffer).
enum : char16_t {
    kFmtMarkEmpty = 0,    // nothing is displayed
    kFmtMarkNumber = 1,   // a number shown in a section without "@"
    kFmtMarkText = 2,     // a text, or a number shown in a section with "@"
};

// Fill marker written before the character of "*x"; the caller repeats x
// to fill the cell.
constexpr char16_t kFmtFillMark = 0x0004;

// Renders a number.  mode 0 prints 12 significant digits, mode 1 15.
// `text` receives the displayed text (without marker); `marker` one of the
// kFmtMark values; `colour` the palette index (8..63) named by the chosen
// section, or is left unchanged when the section names none.  Returns a
// kFmt code; on failure text is empty and marker kFmtMarkEmpty.
int FormatNumber(double value, std::u16string_view code, int mode, std::u16string& text,
                 char16_t& marker, int* colour);

// Renders a text value through the text section of the code.
int FormatText(std::u16string_view value, std::u16string_view code, std::u16string& text,
               char16_t& marker, int* colour);

// The value-buffer form: on input `buffer` is the marker 1 followed by any
// text for a number (the number itself is `value`), or the text to show; on
// output it is the marker followed by the displayed text, or empty when
// nothing is displayed.  An empty buffer is left as it is.  `colour` is
// written only when the chosen section names a colour.
int FormatEdit(std::u16string& buffer, double value, std::u16string_view code, int* colour,
               int mode);

// What the workbook object's FormatCellData returns: typedata 2 (floating
// point) or 3 (date) renders `dbl`, anything else renders the text `data`.
// `result` is the displayed text without marker; *pColor is set only when
// the chosen section names a colour.
int FormatCellData(int typedata, std::u16string_view data, double dbl, std::u16string_view code,
                   int mode, int* pColor, std::u16string& result);

// True when the code shows a number as a date or a time: a G, Y, M, D, H or
// S outside brackets, quotes, escapes (\x, _x, *x) and the words "General"
// (any case) / "G/標準", or an elapsed-time bracket [h] [mm] [ss].
bool IsDateFormat(std::u16string_view code);

}  // namespace LedrixR
