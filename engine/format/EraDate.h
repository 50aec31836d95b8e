// Calendar, era and numeral conversions used by the number-format renderer.
//
// Serial numbers: day 1 is 1900-01-01 and day 60 is the 1900-02-29 that the
// spreadsheet keeps for compatibility with Lotus; serial 0 shows as
// 1900-01-00.  From serial 61 (1900-03-01) on, serials equal OLE day numbers
// (day 0 = 1899-12-30).  Negative serials count whole days backwards while
// their fraction still counts forwards from the start of that day, as OLE
// dates do.
//
// Everything here is pure; the era table is a constant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/format/U16Out.h"

namespace LedrixR {

// Calendar fields as a C struct tm would hold them.
struct TOleTm {
    int sec = 0;    // 0-59
    int min = 0;    // 0-59
    int hour = 0;   // 0-23
    int mday = 0;   // 1-31
    int mon = 0;    // 1-12
    int year = 0;   // full year, 100-9999
    int wday = 0;   // 1 = Sunday .. 7 = Saturday
    int yday = 0;   // 1-366
    int frac = 0;   // sub-second units, 0 .. 10^digits - 1
};

// Day-number range the conversions accept: 0100-01-01 .. 9999-12-31.
constexpr double kOleDayMin = -657434.0;
constexpr double kOleDayMax = 2958465.0;

// OLE day number (day 0 = 1899-12-30, fraction = time of day) to calendar
// fields, rounded to the nearest unit of 10^-fracDigits seconds (fracDigits
// 0..3).  Returns 1 on success, 0 when the day is outside the range above
// (tm is then not written).
int TmFromOleDate(double dayNumber, TOleTm& tm, int fracDigits = 0);

// Proleptic Gregorian date of an OLE day number (no range check).
void CivilFromOleDay(int64_t day, int& year, int& month, int& mday);

// One record of the era table, newest era first.
struct tagNENGO {
    double dStart;               // OLE day number of the era's first day
    int nStartYear;              // Gregorian year of that day
    std::u16string_view initial; // "R"
    std::u16string_view shortName;  // "令"
    std::u16string_view longName;   // "令和"
};

// The era table: Reiwa, Heisei, Showa, Taisho, Meiji.
extern const tagNENGO kNengo[5];

// A date as the renderer shows it: a serial number split into fields.
class CEraDateTime {
public:
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t fraction = 0;  // sub-second units (see SetDate)
    double date = 0;        // the OLE day number the fields were set from
    int64_t wholeDays = 0;  // whole serial days after rounding (elapsed time)
    int weekday = 0;        // 0 = Saturday .. 6 = Friday

    // Sets the fields from a spreadsheet serial number, rounded to the
    // nearest 10^-fracDigits second (fracDigits is clamped to 0..3).
    // Returns 1 when the fields were set, 0 when the serial lies outside
    // the convertible range (the fields are then not meaningful).
    int SetDate(double serial, int fracDigits = 0);

    // Era name of the date: length 1 the Latin initial, 2 the one-kanji
    // short name, anything else the two-kanji long name.
    std::u16string_view GetNengo(int length) const;

    // Year within the era.  Dates before Meiji (1868-01-01) count from the
    // Meiji era, so 1867 is 0 and earlier years are negative.
    int GetWareki() const;

private:
    const tagNENGO& Era() const;
};

// Digit by digit numerals: every ASCII digit of text becomes, in mode 0, a
// full-width digit (U+FF10..), in mode 1 一二三 ("〇" for zero), in mode 2
// 壱弐参 ("〇" for zero).  Other characters are copied.
void SetDBNum3(TU16Out& out, std::u16string_view text, int mode);

// Place-value numerals for the digit text of a value: mode 1 一万二千三百,
// mode 2 壱萬弐阡参百, mode 3 full-width digits with 十百千万億兆 places.
// Falls back to SetDBNum3 for 0, for text with ",", for 0 < |v| < 1 and for
// |v| >= 10^15 (beyond the place table).
void SetDBNum(TU16Out& out, std::u16string_view text, double value, int mode);

// The fraction num/den closest to f (0 <= f, above or below it) whose
// denominator has at most `digits` digits (clamped to 1..9).  A result of 0
// gives 0/0.  A result of 1 (f rounds up to a whole) gives 1/1; above 1 the
// numerator may exceed the denominator.  Always returns 0.
int GetFraction(double f, int digits, int64_t* den, int64_t* num);

// Greatest common divisor (Euclid); 0 when either argument is 0.
uint32_t GetGCD(uint32_t a, uint32_t b);
uint64_t GetGCD64(uint64_t a, uint64_t b);

// x to the integer power n by square and multiply.
double _Pow_int(double x, int n);

}  // namespace LedrixR
