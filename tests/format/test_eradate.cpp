// Calendar fields, eras, numerals and fractions, checked against known
// answers and against independent calculations (std::chrono's civil
// calendar, a kanji-number parser written here).
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "engine/format/EraDate.h"
#include "engine/text/Unicnv.h"

namespace LedrixR {
namespace {

// The number goes in twice, as the digits to convert and as the value, and the two must agree:
// u"12345" with 12345. The result is returned as UTF-8 to compare with plain literals.
std::string DBNum(std::u16string_view text, double v, int mode) {
    char16_t b[64];
    TU16Out o(b, 64);
    SetDBNum(o, text, v, mode);
    return Utf16ToUtf8(o.View());
}

std::string DBNum3(std::u16string_view text, int mode) {
    char16_t b[64];
    TU16Out o(b, 64);
    SetDBNum3(o, text, mode);
    return Utf16ToUtf8(o.View());
}

// The rows sit on both sides of each limit: day 0, the leap day at 60, the first and last
// convertible day, and the half second where rounding turns. Half a second is about 0.00000579 of
// a day, so 45000.0000057 stays at 0 seconds and 45000.0000058 shows 1.
TEST(EraDate, SerialEdges) {
    struct C {
        double serial;
        int y, m, d, h, mi, s;
        int ok;
        const char* why;
    } const kCases[] = {
        {1, 1900, 1, 1, 0, 0, 0, 1, "serial 1"},
        {59, 1900, 2, 28, 0, 0, 0, 1, "last real day before the leap day"},
        {60, 1900, 2, 29, 0, 0, 0, 1, "the spreadsheet's 1900-02-29"},
        {60.5, 1900, 2, 29, 12, 0, 0, 1, "noon of the leap day"},
        {61, 1900, 3, 1, 0, 0, 0, 1, "serials equal OLE days from here"},
        {0, 1900, 1, 0, 0, 0, 0, 1, "serial 0 is 1900-01-00"},
        {0.5, 1900, 1, 0, 12, 0, 0, 1, "noon of day 0"},
        {0.9999999, 1900, 1, 1, 0, 0, 0, 1, "within half a second of midnight rounds up"},
        {2958465, 9999, 12, 31, 0, 0, 0, 1, "last day"},
        {2958465.9999999, 0, 0, 0, 0, 0, 0, 0, "rounds past the last day"},
        {2958466, 0, 0, 0, 0, 0, 0, 0, "beyond the last day"},
        {2958465.75, 9999, 12, 31, 18, 0, 0, 1, "any time of the last day converts"},
        {-657435.5, 100, 1, 1, 12, 0, 0, 1, "any time of the first day converts"},
        {-657435, 100, 1, 1, 0, 0, 0, 1, "first day (day number -657434)"},
        {-657436, 0, 0, 0, 0, 0, 0, 0, "before the first day"},
        {-2.25, 1899, 12, 29, 6, 0, 0, 1, "negative: whole days back, the fraction forwards"},
        {45000.75, 2023, 3, 15, 18, 0, 0, 1, "a current date"},
        {45000.0000057, 2023, 3, 15, 0, 0, 0, 1, "just under half a second rounds down"},
        {45000.0000058, 2023, 3, 15, 0, 0, 1, 1, "just over half a second rounds up"},
    };
    for (const C& c : kCases) {
        CEraDateTime dt;
        ASSERT_EQ(dt.SetDate(c.serial), c.ok) << c.why;
        // For a refused serial only the return value is checked; the zeros in those rows are
        // fillers.
        if (!c.ok) continue;
        EXPECT_EQ(dt.year, c.y) << c.why;
        EXPECT_EQ(dt.month, c.m) << c.why;
        EXPECT_EQ(dt.day, c.d) << c.why;
        EXPECT_EQ(dt.hour, c.h) << c.why;
        EXPECT_EQ(dt.minute, c.mi) << c.why;
        EXPECT_EQ(dt.second, c.s) << c.why;
    }
    // NaN fails every ordered comparison, so a check that only asks whether a value lies outside
    // the range would let it through.
    double nan = std::numeric_limits<double>::quiet_NaN();
    CEraDateTime dt;
    EXPECT_EQ(dt.SetDate(nan), 0);
}

// Random serials against std::chrono's proleptic Gregorian calendar, with
// times placed away from rounding ties.
TEST(EraDate, AgreesWithChrono) {
    using namespace std::chrono;
    // The fixed seed gives the same serials on each run, so a failure can be repeated.
    std::mt19937_64 rng(20240501);
    // Starts at 1 because serial 0 is shown as 1900-01-00, a day chrono's calendar does not have.
    std::uniform_int_distribution<long> dayDist(1, 2958465);
    std::uniform_int_distribution<int> secDist(0, 86399);
    // Day 0 of the OLE count.
    const sys_days epoch = sys_days{year{1899} / December / 30};
    for (int i = 0; i < 200000; ++i) {
        const long serial = dayDist(rng);
        const int sec = secDist(rng);
        // The quarter second keeps the value clear of the rounding tie. Near the last day a double
        // still resolves about 40 microseconds of a day's time, so the expected second is exactly
        // sec.
        const double v = static_cast<double>(serial) + (sec + 0.25) / 86400.0;
        CEraDateTime dt;
        ASSERT_EQ(dt.SetDate(v), 1) << v;
        // chrono has no 1900-02-29, so this serial is checked by hand: 2 * 100 + 29 = 229.
        if (serial == 60) {
            EXPECT_EQ(dt.month * 100 + dt.day, 229);
            continue;
        }
        // Below the invented leap day serials run one behind the OLE count: serial 1 is epoch + 2
        // days, 1900-01-01. From 61 on the two agree: epoch + 61 days is 1900-03-01.
        const year_month_day ymd{epoch + days{serial < 60 ? serial + 1 : serial}};
        ASSERT_EQ(dt.year, static_cast<int>(ymd.year())) << serial;
        ASSERT_EQ(dt.month, static_cast<unsigned>(ymd.month())) << serial;
        ASSERT_EQ(dt.day, static_cast<unsigned>(ymd.day())) << serial;
        ASSERT_EQ(dt.hour * 3600 + dt.minute * 60 + dt.second, sec) << v;
        // Earlier serials are left out because the spreadsheet's weekdays are one off there: it
        // counts serial 1 as a Sunday, while 1900-01-01 was a Monday.
        if (serial >= 61) {
            // Weekday index: 0 = Saturday.
            const weekday wd{sys_days{ymd}};
            // c_encoding counts from Sunday as 0, so Saturday gives (6 + 1) % 7 = 0 and Sunday 1.
            ASSERT_EQ(static_cast<unsigned>(dt.weekday), (wd.c_encoding() + 1) % 7) << serial;
        }
    }
    // OLE day numbers through TmFromOleDate, including negative ones.
    std::uniform_int_distribution<long> oleDist(-657434, 2958465);
    for (int i = 0; i < 100000; ++i) {
        const long day = oleDist(rng);
        TOleTm tm;
        ASSERT_EQ(TmFromOleDate(static_cast<double>(day), tm), 1);
        const year_month_day ymd{epoch + days{day}};
        ASSERT_EQ(tm.year, static_cast<int>(ymd.year())) << day;
        ASSERT_EQ(tm.mon, static_cast<int>(static_cast<unsigned>(ymd.month()))) << day;
        ASSERT_EQ(tm.mday, static_cast<int>(static_cast<unsigned>(ymd.day()))) << day;
        const weekday wd{sys_days{ymd}};
        // Here Sunday is 1, unlike the weekday of CEraDateTime, where Sunday is 1 only because
        // Saturday is 0; Saturday is 7 in this count.
        ASSERT_EQ(tm.wday, static_cast<int>(wd.c_encoding()) + 1) << day;
        const auto jan1 = sys_days{ymd.year() / January / 1};
        // The day of the year starts at 1, so 1 January gives 0 + 1.
        ASSERT_EQ(tm.yday, (sys_days{ymd} - jan1).count() + 1) << day;
    }
}

// Most rows come in pairs, the last day of one era and the first day of the next. The year counts
// from the first year of the era as 1: 1900 is 1900 - 1868 + 1 = 33 of Meiji, and by the same sum
// 1867 gives 0, still under the Meiji name.
TEST(EraDate, Eras) {
    struct C {
        int y, m, d;
        const char* initial;
        const char* shortName;
        const char* longName;
        int year;
    } const kCases[] = {
        {1989, 1, 7, "S", "昭", "昭和", 64},  {1989, 1, 8, "H", "平", "平成", 1},
        {1926, 12, 24, "T", "大", "大正", 15}, {1926, 12, 25, "S", "昭", "昭和", 1},
        {1912, 7, 29, "M", "明", "明治", 45},  {1912, 7, 30, "T", "大", "大正", 1},
        {2019, 4, 30, "H", "平", "平成", 31},  {2019, 5, 1, "R", "令", "令和", 1},
        {2024, 1, 1, "R", "令", "令和", 6},    {1868, 1, 1, "M", "明", "明治", 1},
        {1867, 12, 31, "M", "明", "明治", 0},  {1900, 1, 1, "M", "明", "明治", 33},
    };
    using namespace std::chrono;
    const sys_days epoch = sys_days{year{1899} / December / 30};
    for (const C& c : kCases) {
        const long day = (sys_days{year{c.y} / c.m / c.d} - epoch).count();
        // Turns the OLE day into a serial. 1900-01-01 is day 2 and serial 1, and the shift by one
        // also holds for negative days: 1899-12-29 is day -1 and serial -2.
        const double serial = day < 61 ? day - 1 : day;
        CEraDateTime dt;
        // Uses 23:58:33 or so, to show that an era holds to the end of its day. The fraction of a
        // negative serial also counts forwards, so it has to be subtracted there: -2.999 is late
        // on the day of -2.
        ASSERT_EQ(dt.SetDate(serial + (serial >= 0 ? 0.999 : -0.999)), 1);
        // Stops when the serial worked out above hits the wrong day, since the era results would
        // then mean nothing.
        ASSERT_EQ(dt.day, c.d);
        // The argument picks the form: 1 the Latin initial, 2 one kanji, and both 3 and 4 the full
        // name.
        EXPECT_EQ(Utf16ToUtf8(dt.GetNengo(1)), c.initial) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(Utf16ToUtf8(dt.GetNengo(2)), c.shortName);
        EXPECT_EQ(Utf16ToUtf8(dt.GetNengo(3)), c.longName);
        EXPECT_EQ(Utf16ToUtf8(dt.GetNengo(4)), c.longName);
        EXPECT_EQ(dt.GetWareki(), c.year) << c.y << "-" << c.m << "-" << c.d;
    }
}

// Mode 1 writes plain kanji, mode 2 the formal ones and mode 3 full-width digits between place
// characters. Modes 1 and 3 drop a 1 before 十 and 千 but keep it before 万, so 11000 is １万千; mode 2
// writes it out, as in 壱阡. Digits after the decimal point get no places, and 10^15 is written
// digit by digit.
TEST(EraDate, Numerals) {
    struct C {
        const char16_t* text;
        double v;
        int mode;
        const char* expect;
    } const kPlace[] = {
        {u"12345", 12345, 1, "一万二千三百四十五"},
        {u"12345", 12345, 2, "壱萬弐阡参百四拾伍"},
        {u"12345", 12345, 3, "１万２千３百４十５"},
        {u"10", 10, 1, "十"},
        {u"10", 10, 2, "壱拾"},
        {u"10", 10, 3, "十"},
        {u"-15", -15, 1, "-十五"},
        {u"20.5", 20.5, 2, "弐拾.伍"},
        {u"12.05", 12.05, 1, "十二.〇五"},
        {u"100010", 100010, 1, "十万十"},
        {u"110000", 110000, 3, "十１万"},
        {u"100000000", 100000000, 1, "一億"},
        {u"11000", 11000, 3, "１万千"},
        {u"1000", 1000, 2, "壱阡"},
        {u"1001", 1001, 1, "千一"},
        {u"0.5", 0.5, 1, "〇.五"},
        {u"1,234", 1234, 1, "一,二三四"},
        {u"0", 0, 3, "０"},
        {u"05", 5, 1, "五"},
        {u"1000000000000", 1e12, 1, "一兆"},
        {u"1000000000000000", 1e15, 1, "一〇〇〇〇〇〇〇〇〇〇〇〇〇〇〇"},
    };
    for (const C& c : kPlace) EXPECT_EQ(DBNum(c.text, c.v, c.mode), c.expect) << c.v << " mode " << c.mode;
    // SetDBNum3 replaces digit by digit without places and leaves "-" and "." alone. Its modes
    // start at 0, for full-width digits.
    EXPECT_EQ(DBNum3(u"2024", 0), "２０２４");
    EXPECT_EQ(DBNum3(u"2024", 1), "二〇二四");
    EXPECT_EQ(DBNum3(u"2024", 2), "弐〇弐四");
    EXPECT_EQ(DBNum3(u"-1.5", 1), "-一.五");
}

// An independent reader of place-value kanji numbers.
long long ParseKanji(std::u16string_view s) {
    long long total = 0, section = 0, cur = -1;
    for (char16_t c : s) {
        int d = -1;
        // The position in each string is the value of the digit, so the order of the characters
        // matters.
        static constexpr std::u16string_view k1 = u"〇一二三四五六七八九";
        static constexpr std::u16string_view k2 = u"〇壱弐参四伍六七八九";
        if (auto p = k1.find(c); p != std::u16string_view::npos) d = static_cast<int>(p);
        else if (auto q = k2.find(c); q != std::u16string_view::npos) d = static_cast<int>(q);
        else if (c >= 0xFF10 && c <= 0xFF19) d = c - 0xFF10;
        if (d >= 0) {
            // A second digit in a row replaces the first, so text written digit by digit is not
            // read correctly. The test below therefore stays below 10^15.
            cur = d;
            continue;
        }
        long long small = 0, big = 0;
        switch (c) {
            case u'十': case u'拾': small = 10; break;
            case u'百': small = 100; break;
            case u'千': case u'阡': small = 1000; break;
            case u'万': case u'萬': big = 10000; break;
            case u'億': big = 100000000; break;
            case u'兆': big = 1000000000000; break;
            default: return -1;
        }
        if (small) {
            // A unit with no digit before it counts once: 千一 is 1 * 1000 + 1 = 1001.
            section += (cur < 0 ? 1 : cur) * small;
        } else {
            // Here a missing digit adds nothing, because the section already holds the count: 十万
            // is 10 * 10000.
            section += cur < 0 ? 0 : cur;
            total += section * big;
            section = 0;
        }
        cur = -1;
    }
    return total + section + (cur < 0 ? 0 : cur);
}

TEST(EraDate, NumeralsRoundTrip) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 30000; ++i) {
        // Spread over every magnitude below 10^15, with zero runs.
        const int digits = 1 + static_cast<int>(rng() % 15);
        long long n = 0;
        // About four digits in ten come out as 0, so skipped places and empty groups of four turn
        // up often. Leading zeros are possible, so n may be shorter than digits.
        for (int k = 0; k < digits; ++k) n = n * 10 + static_cast<long long>(rng() % 3 == 0 ? 0 : rng() % 10);
        if (n == 0) continue;
        const std::u16string text = Utf8ToUtf16(std::to_string(n));
        for (int mode = 1; mode <= 3; ++mode) {
            char16_t b[80];
            TU16Out o(b, 80);
            // Whole numbers below 10^15 fit a double exactly, so text and value agree.
            SetDBNum(o, text, static_cast<double>(n), mode);
            ASSERT_EQ(ParseKanji(o.View()), n) << n << " mode " << mode << " " << Utf16ToUtf8(o.View());
        }
    }
}

// A denominator of 0 means there is no fraction to show. With one digit 0.1 becomes 1/9, off by
// 0.011 where 0 would be off by 0.1; 0.04 is nearer to 0 than to 1/9 and gives 0 and 0.
TEST(EraDate, Fractions) {
    struct C {
        double f;
        int digits;
        long long num, den;
        const char* why;
    } const kCases[] = {
        {0.5, 1, 1, 2, "exact half"},
        {0.333, 1, 1, 3, "a third"},
        {0.3333, 2, 1, 3, "closest, not the largest below (32/97)"},
        {0.75, 2, 3, 4, "reduced"},
        {0.99, 3, 99, 100, "three digits"},
        {0.99, 1, 1, 1, "closest with one digit is the whole"},
        {0.1, 1, 1, 9, "closer to 1/9 than to 0"},
        {0.04, 1, 0, 0, "closest is 0: no fraction"},
        {0, 2, 0, 0, "zero"},
        {0.14159265358979, 3, 16, 113, "pi's convergent"},
        {0.14159265358979, 5, 14093, 99532, "five digits"},
        {2.5, 1, 5, 2, "improper"},
        {1234.75, 2, 4939, 4, "the whole part is added after the walk"},
        {8.4497e14 + 0.5, 5, 844970000000001, 1, "a whole part too large for any denominator: the nearest whole"},
    };
    for (const C& c : kCases) {
        // Starting at -1 shows that both results are written even when there is no fraction. Note
        // that the denominator is passed before the numerator.
        int64_t num = -1, den = -1;
        EXPECT_EQ(GetFraction(c.f, c.digits, &den, &num), 0);
        EXPECT_EQ(num, c.num) << c.why;
        EXPECT_EQ(den, c.den) << c.why;
    }
    // Against a brute-force search of every denominator.
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 3000; ++i) {
        const double f = u(rng);
        const int digits = 1 + i % 3;
        const long long maxDen = digits == 1 ? 9 : (digits == 2 ? 99 : 999);
        // Larger than any error possible for a value between 0 and 1, so the first denominator
        // replaces it.
        double best = 2;
        for (long long q = 1; q <= maxDen; ++q) {
            // For a given q the closest numerator is f * q rounded, so trying each q once finds
            // the smallest possible error.
            const double p = std::round(f * static_cast<double>(q));
            best = std::min(best, std::fabs(p / static_cast<double>(q) - f));
        }
        int64_t num = 0, den = 0;
        GetFraction(f, digits, &den, &num);
        const double got = den == 0 ? 0.0 : static_cast<double>(num) / static_cast<double>(den);
        // Compares the errors and not the fractions, so either of two equally close fractions
        // passes.
        ASSERT_NEAR(std::fabs(got - f), best, 1e-15) << f << " digits " << digits;
        ASSERT_LE(den, maxDen);
    }
}

TEST(EraDate, GcdAndPow) {
    EXPECT_EQ(GetGCD(12, 18), 6u);
    // A zero on either side gives 0 and not the other number, so a caller that divides by the
    // result has to rule out zero first.
    EXPECT_EQ(GetGCD(0, 5), 0u);
    EXPECT_EQ(GetGCD(5, 0), 0u);
    EXPECT_EQ(GetGCD(7, 7), 7u);
    EXPECT_EQ(GetGCD(4294967295u, 65535u), 65535u);
    EXPECT_EQ(GetGCD(1215752192u, 1000000u), 64u);
    EXPECT_DOUBLE_EQ(_Pow_int(10, 3), 1000.0);
    EXPECT_DOUBLE_EQ(_Pow_int(10, -3), 0.001);
    EXPECT_DOUBLE_EQ(_Pow_int(2, 0), 1.0);
    EXPECT_DOUBLE_EQ(_Pow_int(-2, 5), -32.0);
    // 10^-400 is below the smallest double, so the result has to run down to 0 without a division
    // by an infinite power.
    EXPECT_EQ(_Pow_int(10, -400), 0.0);
}

}  // namespace
}  // namespace LedrixR
