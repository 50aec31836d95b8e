/*
 * Turns day numbers into calendar fields, finds the Japanese era of a date, spells formatted
 * numbers in kanji numerals and approximates values by fractions. CEraDateTime::SetDate rounds a
 * spreadsheet serial, treats the serials that differ from OLE days, and gets the calendar date
 * from CivilFromOleDay, going through TmFromOleDate for negative serials. Era, GetNengo and
 * GetWareki read the date and year it stored, so a successful SetDate has to come first. The
 * numeral and fraction functions keep no state between calls.
 */
#include "engine/format/EraDate.h"

#include <charconv>
#include <cmath>

namespace LedrixR {

// Newest era first.  Day numbers are OLE days (1899-12-30 = 0):
// 2019-05-01 = 43586, 1989-01-08 = 32516, 1926-12-25 = 9856,
// 1912-07-30 = 4595, 1868-01-01 = -11686.
const tagNENGO kNengo[5] = {
    {43586.0, 2019, u"R", u"令", u"令和"},
    {32516.0, 1989, u"H", u"平", u"平成"},
    {9856.0, 1926, u"S", u"昭", u"昭和"},
    {4595.0, 1912, u"T", u"大", u"大正"},
    {-11686.0, 1868, u"M", u"明", u"明治"},
};

namespace {

// Indexed by a number of digits, 0 to 3 for parts of a second and 1 to 9 for denominators; callers
// clamp before indexing.
constexpr int64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000,
                              100000000, 1000000000};

// The % operator takes the sign of the dividend: -1 % 7 is -1, which becomes 6 here.
int64_t FloorMod(int64_t a, int64_t m) {
    int64_t r = a % m;
    return r < 0 ? r + m : r;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DayOfYear(int y, int m, int d) {
    static constexpr int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // The month must be 1 to 12. 1 March 2020 gives 59 + 1 + 1 = 61.
    return kBefore[m - 1] + d + (m > 2 && IsLeap(y) ? 1 : 0);
}

// Splits a fraction of a day into units of 10^-k seconds.
int64_t TimeUnits(double tod, int k) {
    const int64_t perDay = 86400 * kPow10[k];
    // Truncation is enough because the callers have already added half a unit; the clamp below
    // keeps a product that reaches a full day inside the same day.
    int64_t t = static_cast<int64_t>(tod * static_cast<double>(perDay));
    if (t < 0) t = 0;
    if (t >= perDay) t = perDay - 1;
    return t;
}

void SplitTime(int64_t t, int k, int& hour, int& minute, int& second, int& frac) {
    frac = static_cast<int>(t % kPow10[k]);
    const int64_t s = t / kPow10[k];
    hour = static_cast<int>(s / 3600);
    minute = static_cast<int>((s / 60) % 60);
    second = static_cast<int>(s % 60);
}

}  // namespace

void CivilFromOleDay(int64_t day, int& year, int& month, int& mday) {
    // Days since 1970-01-01, then the era/day-of-era method (H. Hinnant's
    // civil_from_days).
    int64_t z = day - 25569 + 719468;
    // An era is 400 years or 146097 days. Subtracting 146096 first makes the division round down
    // for negative z.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    // Traced for day 0: z is 693899, era 4, doe 109511, yoe 299, doy 304 and mp 9, which gives
    // 1899-12-30.
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // The years above start in March, which puts the leap day last, so January and February belong
    // to the next calendar year.
    if (m <= 2) ++y;
    year = static_cast<int>(y);
    month = static_cast<int>(m);
    mday = static_cast<int>(d);
}

int TmFromOleDate(double dayNumber, TOleTm& tm, int fracDigits) {
    // Any time of the first and the last day converts.
    if (!(dayNumber > kOleDayMin - 1.0 && dayNumber < kOleDayMax + 1.0)) return 0;
    const int k = fracDigits < 0 ? 0 : (fracDigits > 3 ? 3 : fracDigits);
    const double half = 0.5 / (86400.0 * static_cast<double>(kPow10[k]));
    // In a negative day number the size of the fraction is the time of day: -1.25 is 1899-12-29
    // 06:00. Moving away from zero is therefore later in the day on both sides.
    const double n = dayNumber > 0 ? dayNumber + half : dayNumber - half;
    const double whole = std::trunc(n);
    // Rounding can carry the last moments of the last day into the next one, so the range is
    // tested again.
    if (whole < kOleDayMin || whole > kOleDayMax) return 0;
    const double an = std::fabs(n);
    const int64_t t = TimeUnits(an - std::floor(an), k);
    TOleTm r;
    SplitTime(t, k, r.hour, r.min, r.sec, r.frac);
    const auto day = static_cast<int64_t>(whole);
    CivilFromOleDay(day, r.year, r.mon, r.mday);
    // wday runs from 1 for Sunday to 7: day 2, 1900-01-01, gives 1 + 1 = 2, a Monday.
    r.wday = static_cast<int>(FloorMod(day - 1, 7)) + 1;  // day 0 (1899-12-30) was a Saturday
    r.yday = DayOfYear(r.year, r.mon, r.mday);
    tm = r;
    return 1;
}

int CEraDateTime::SetDate(double serial, int fracDigits) {
    // The lower limit is one day below that of TmFromOleDate because negative serials are raised
    // by 1 before they are converted. Every failing return comes before the members are written,
    // so they keep their old values.
    if (!(serial > kOleDayMin - 2.0 && serial < kOleDayMax + 1.0)) return 0;
    const int k = fracDigits < 0 ? 0 : (fracDigits > 3 ? 3 : fracDigits);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, f = 0;
    if (serial >= 0) {
        // Round first, then place the day: 59.9999999 is 1900-02-29 00:00:00,
        // not 1900-03-01.
        const double half = 0.5 / (86400.0 * static_cast<double>(kPow10[k]));
        const double r = serial + half;
        const double fl = std::floor(r);
        const auto dayS = static_cast<int64_t>(fl);
        const int64_t t = TimeUnits(r - fl, k);
        SplitTime(t, k, h, mi, s, f);
        if (dayS == 0) {
            y = 1900, mo = 1, d = 0;
            date = 1.0 + (r - fl);
        } else if (dayS == 60) {
            // OLE day 60 is 1900-02-28, so CivilFromOleDay cannot produce this date and the fields
            // are set directly.
            y = 1900, mo = 2, d = 29;
            date = 60.0 + (r - fl);
        } else {
            // Serials before 60 run one behind the OLE count: serial 1 is OLE day 2, 1900-01-01,
            // while serial 61 is day 61, 1900-03-01.
            const int64_t dn = dayS < 60 ? dayS + 1 : dayS;
            if (dn > static_cast<int64_t>(kOleDayMax)) return 0;
            CivilFromOleDay(dn, y, mo, d);
            date = static_cast<double>(dn) + (r - fl);
        }
        wholeDays = dayS;
        // The spreadsheet's weekday follows the serial (serial 1 is a
        // Sunday, as it would be had 1900 been a leap year).
        weekday = static_cast<int>(FloorMod(dayS, 7));
    } else {
        TOleTm tm;
        // The same shift of one applies below zero: serial -1 becomes OLE day 0, 1899-12-30.
        const double x = serial + 1.0;
        if (!TmFromOleDate(x, tm, k)) return 0;
        y = tm.year, mo = tm.mon, d = tm.mday, h = tm.hour, mi = tm.min, s = tm.sec, f = tm.frac;
        date = x;
        wholeDays = static_cast<int64_t>(std::trunc(serial));
        weekday = tm.wday % 7;  // 7 (Saturday) -> 0
    }
    year = static_cast<uint16_t>(y);
    month = static_cast<uint16_t>(mo);
    day = static_cast<uint16_t>(d);
    hour = static_cast<uint16_t>(h);
    minute = static_cast<uint16_t>(mi);
    second = static_cast<uint16_t>(s);
    fraction = static_cast<uint16_t>(f);
    return 1;
}

const tagNENGO& CEraDateTime::Era() const {
    // Compare whole days: a negative day number's fraction counts forwards
    // within the same day.
    const double whole = std::trunc(date);
    // The table runs newest first, so the first start not after the day wins: 43585.9 is cut to
    // 43585, misses 43586 and takes the 1989 entry.
    for (const tagNENGO& e : kNengo) {
        if (e.dStart <= whole) return e;
    }
    // Dates before the oldest start also use the last entry; for years before 1868 GetWareki then
    // returns 0 or less.
    return kNengo[4];
}

std::u16string_view CEraDateTime::GetNengo(int length) const {
    const tagNENGO& e = Era();
    if (length == 1) return e.initial;
    if (length == 2) return e.shortName;
    return e.longName;
}

int CEraDateTime::GetWareki() const {
    const tagNENGO& e = Era();
    // The starting year counts as 1, so a date in April 2019 gives 2019 - 1989 + 1 = 31.
    return static_cast<int>(year) - e.nStartYear + 1;
}

// ---------------------------------------------------------------------------
// Numerals
// ---------------------------------------------------------------------------

namespace {

constexpr char16_t kNum1[10] = {u'〇', u'一', u'二', u'三', u'四', u'五', u'六', u'七', u'八', u'九'};
constexpr char16_t kNum2[10] = {u'〇', u'壱', u'弐', u'参', u'四', u'伍', u'六', u'七', u'八', u'九'};
// Indexed by how many integer digits stand to the right. Places 4, 8 and 12 name a group of four
// digits, the places between repeat in each group, and place 0 has no character.
constexpr char16_t kPlace1[16] = {0, u'十', u'百', u'千', u'万', u'十', u'百', u'千',
                                  u'億', u'十', u'百', u'千', u'兆', u'十', u'百', u'千'};
constexpr char16_t kPlace2[16] = {0, u'拾', u'百', u'阡', u'萬', u'拾', u'百', u'阡',
                                  u'億', u'拾', u'百', u'阡', u'兆', u'拾', u'百', u'阡'};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

char16_t DigitChar(int d, int mode) {
    if (mode == 1) return kNum1[d];
    if (mode == 2) return kNum2[d];
    return static_cast<char16_t>(0xFF10 + d);
}

}  // namespace

// Replaces digit by digit without place characters; modes other than 1 and 2 give full-width
// digits.
void SetDBNum3(TU16Out& out, std::u16string_view text, int mode) {
    for (char16_t c : text) {
        if (IsDigit(c)) out.Put(DigitChar(c - u'0', mode == 1 || mode == 2 ? mode : 0));
        else out.Put(c);
    }
}

void SetDBNum(TU16Out& out, std::u16string_view text, double value, int mode) {
    // The characters come from text, while value only tells how many integer digits there are. In
    // mode 1, 10203 becomes 一万二百三. Mode 3 combines full-width digits with the place characters of
    // mode 1.
    const int digitMode = mode == 3 ? 0 : mode;
    const double av = std::fabs(value);
    bool comma = false;
    for (char16_t c : text) comma = comma || c == u',';
    if (value == 0 || comma || av < 1 || !(av < 1e15)) {
        SetDBNum3(out, text, digitMode);
        return;
    }
    // G: the value with at most 15 significant digits, plain (|v| < 10^15
    // keeps %g out of exponent form); L counts its characters before ".".
    char g[40];
    auto res = std::to_chars(g, g + sizeof g, value, std::chars_format::general, 15);
    const int glen = static_cast<int>(res.ptr - g);
    int L = glen;
    bool hasDot = false;
    for (int i = 0; i < glen; ++i) {
        if (g[i] == '.') {
            L = i;
            hasDot = true;
            break;
        }
    }
    const int gTotal = hasDot ? glen : glen + 1;  // a whole number carries a trailing "."
    const char16_t* places = mode == 2 ? kPlace2 : kPlace1;

    size_t i = 0;
    bool groupNonZero = false;
    while (L > 0 && i < text.size()) {
        const char16_t c = text[i++];
        if (!IsDigit(c)) {
            out.Put(c);
            // L also counted the minus sign of G, so it is used up here to keep the digits on
            // their places.
            if (c == u'-') --L;
            continue;
        }
        --L;
        const int p = L;
        const int d = c - u'0';
        if (p % 4 == 3) groupNonZero = false;
        if (d == 0) {
            // A zero that ends a group still writes the group's character if the group had another
            // digit: 200000 gives 二十万, but 100000000 gives 一億 without 万.
            if (p > 0 && p % 4 == 0 && p < 16 && groupNonZero) out.Put(places[p]);
        } else if (d == 1 && p % 4 != 0 && mode != 2) {
            // A one inside a group is left unwritten except in mode 2: 110 is 百十 in mode 1 and
            // 壱百壱拾 in mode 2.
            if (p < 16) out.Put(places[p]);
        } else {
            out.Put(DigitChar(d, digitMode));
            if (p > 0 && p < 16) out.Put(places[p]);
        }
        if (d != 0) groupNonZero = true;
        if (p % 4 == 0) groupNonZero = false;
    }
    // Bounds the digits still to be written. For 12.5 shown as "12.500", G has 4 characters and 2
    // are consumed, so two more digits appear and the third ends the output.
    int K = gTotal - static_cast<int>(i);
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (IsDigit(c)) {
            if (K <= 0) break;
            --K;
            out.Put(DigitChar(c - u'0', digitMode));
        } else {
            out.Put(c);
        }
    }
}

// ---------------------------------------------------------------------------
// Fractions
// ---------------------------------------------------------------------------

int GetFraction(double f, int digits, int64_t* den, int64_t* num) {
    // The clamp keeps the table index valid; 2 digits allow denominators up to 99.
    if (digits < 1) digits = 1;
    if (digits > 9) digits = 9;
    const int64_t maxDen = kPow10[digits] - 1;
    int64_t n = 0, q = 0;
    if (!(f > 0) || !(f < 1e15)) {
        // Nothing to approximate (0, negative, NaN) or too large for the
        // integer arithmetic below: the nearest whole number.
        if (f >= 1e15) {
            n = static_cast<int64_t>(1e15);
            q = 1;
        }
    } else if (std::floor(f) > static_cast<double>(INT64_MAX / (maxDen + 1))) {
        // The whole part times a denominator would not fit 64 bits; at this
        // size a double holds no fraction worth showing.
        n = std::llround(f);
        q = 1;
    } else {
        // Best rational approximation with a bounded denominator: walk the
        // continued fraction of the fractional part; the answer is the last
        // convergent or the largest semiconvergent that fits, whichever is
        // closer.  The whole part is added afterwards, so the numerators of
        // the walk stay below the denominator bound.
        const double whole = std::floor(f);
        const auto ip = static_cast<int64_t>(whole);
        const double fr = f - whole;
        int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
        double x = fr;
        for (int iter = 0; iter < 64; ++iter) {
            const double a = std::floor(x);
            // Tested before the cast, since the reciprocal of a tiny remainder may not fit an
            // integer. The first pass always stores 0/1, so q1 is at least 1 after the loop.
            if (q1 != 0 && a > static_cast<double>(maxDen)) break;
            const auto ai = static_cast<int64_t>(a);
            const int64_t q2 = q0 + ai * q1;
            if (q2 > maxDen) break;
            const int64_t p2 = p0 + ai * p1;
            p0 = p1, q0 = q1, p1 = p2, q1 = q2;
            const double rest = x - a;
            if (rest <= 0) break;
            x = 1.0 / rest;
        }
        // The largest step that keeps the denominator in bounds. For 3.14159265 with 2 digits the
        // walk stops at 1/7, kk is (99 - 1) / 7 = 14 and the candidate 14/99 is closer, giving
        // 311/99; with 1 digit 1/7 wins and gives 22/7.
        const int64_t kk = (maxDen - q0) / q1;
        const int64_t pb = p0 + kk * p1, qb = q0 + kk * q1;
        const double e1 = std::fabs(static_cast<double>(p1) / static_cast<double>(q1) - fr);
        const double e2 = std::fabs(static_cast<double>(pb) / static_cast<double>(qb) - fr);
        if (e1 <= e2) n = p1, q = q1;
        else n = pb, q = qb;
        n += ip * q;
        // A value that rounds to nothing is reported as 0/0, as zero, negative and NaN input are,
        // so callers must expect a zero denominator.
        if (n == 0) q = 0;
    }
    if (n != 0 && q != 0) {
        const uint64_t g = GetGCD64(static_cast<uint64_t>(n), static_cast<uint64_t>(q));
        if (g > 1) {
            n /= static_cast<int64_t>(g);
            q /= static_cast<int64_t>(g);
        }
    }
    *num = n;
    *den = q;
    return 0;
}

uint64_t GetGCD64(uint64_t a, uint64_t b) {
    // A zero argument gives 0 rather than the other number, so a caller must not divide by the
    // result unchecked.
    if (a == 0 || b == 0) return 0;
    while (b != 0) {
        const uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

uint32_t GetGCD(uint32_t a, uint32_t b) { return static_cast<uint32_t>(GetGCD64(a, b)); }

double _Pow_int(double x, int n) {
    // Negating in unsigned 64-bit arithmetic also works for the smallest int. The loop squares x
    // and multiplies in the set bits: 13 is binary 1101, so the result is x * x^4 * x^8. An
    // exponent of 0 gives 1 for any x.
    unsigned long long e = n < 0 ? 0ULL - static_cast<unsigned long long>(static_cast<long long>(n))
                                 : static_cast<unsigned long long>(n);
    double r = 1.0;
    while (e != 0) {
        if (e & 1) r *= x;
        x *= x;
        e >>= 1;
    }
    return n < 0 ? 1.0 / r : r;
}

}  // namespace LedrixR
