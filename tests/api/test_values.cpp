// Value dispatch, formula answers, invariant numbers and serial dates.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "Ledrix.h"
#include "api/detail/ValueDispatch.h"

using namespace LedrixR;
using namespace std::chrono;

namespace {

// Builds a time from a calendar day plus hours and minutes, with no time zone involved.
DateTime At(int y, unsigned m, unsigned d, int h = 0, int min = 0) {
    return DateTime{sys_days(year{y} / month{m} / day{d}) + hours(h) + minutes(min)};
}

// One value and the plan expected for it, once with formulas allowed and once without. The payload
// that does not belong to the expected kind is left at 0 or empty and is not compared.
struct ValueCase {
    const char* why;
    Variant value;
    ValuePlan::Kind kind;       // with Value
    ValuePlan::Kind kind2;      // with Value2
    double number;              // Integer / Number payload
    std::u16string text;        // Text / Formula payload
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The type decides, not the size of the value: int64 5 becomes a Number although it would fit an
// Integer, and so does uint32, whose 4000000000 exceeds the int32 limit of 2147483647. A Decimal
// is its digits divided by a power of ten, so {-125, 2} is -1.25; six in the morning adds a
// quarter of a day to the date's 45292.
const ValueCase kValueCases[] = {
    {"empty writes nothing", Variant{}, ValuePlan::Nothing, ValuePlan::Nothing, 0, u""},
    {"int8 as integer", Variant{std::int8_t(-5)}, ValuePlan::Integer, ValuePlan::Integer, -5, u""},
    {"int16 as integer", Variant{std::int16_t(300)}, ValuePlan::Integer, ValuePlan::Integer, 300, u""},
    {"int32 as integer", Variant{std::int32_t(536870912)}, ValuePlan::Integer, ValuePlan::Integer, 536870912, u""},
    {"uint8 as integer", Variant{std::uint8_t(200)}, ValuePlan::Integer, ValuePlan::Integer, 200, u""},
    {"uint16 as integer", Variant{std::uint16_t(5)}, ValuePlan::Integer, ValuePlan::Integer, 5, u""},
    {"uint32 as float", Variant{std::uint32_t(4000000000u)}, ValuePlan::Number, ValuePlan::Number, 4e9, u""},
    {"int64 as float", Variant{std::int64_t(5)}, ValuePlan::Number, ValuePlan::Number, 5, u""},
    {"uint64 as float", Variant{std::uint64_t(1) << 40}, ValuePlan::Number, ValuePlan::Number, 1099511627776.0, u""},
    {"float widens", Variant{0.5f}, ValuePlan::Number, ValuePlan::Number, 0.5, u""},
    {"double", Variant{2.25}, ValuePlan::Number, ValuePlan::Number, 2.25, u""},
    {"NaN is refused", Variant{kNaN}, ValuePlan::BadValue, ValuePlan::BadValue, 0, u""},
    {"infinite float is refused", Variant{float(kInf)}, ValuePlan::BadValue, ValuePlan::BadValue, 0, u""},
    {"decimal", Variant{Decimal{-125, 2}}, ValuePlan::Number, ValuePlan::Number, -1.25, u""},
    {"decimal with an impossible scale", Variant{Decimal{1, 40}}, ValuePlan::BadValue, ValuePlan::BadValue, 0, u""},
    {"date-time as serial", Variant{At(2024, 1, 1, 6)}, ValuePlan::Number, ValuePlan::Number, 45292.25, u""},
    {"bool true as text", Variant{true}, ValuePlan::Text, ValuePlan::Text, 0, u"True"},
    {"bool false as text", Variant{false}, ValuePlan::Text, ValuePlan::Text, 0, u"False"},
    {"character as text", Variant{u'x'}, ValuePlan::Text, ValuePlan::Text, 0, u"x"},
    {"text", Variant{std::u16string(u"abc")}, ValuePlan::Text, ValuePlan::Text, 0, u"abc"},
    {"= starts a formula only for Value", Variant{std::u16string(u"=1+2")}, ValuePlan::Formula, ValuePlan::Text, 0,
     u"=1+2"},
    {"other objects by their text", Variant{OtherObject{u"=obj"}}, ValuePlan::Formula, ValuePlan::Text, 0, u"=obj"},
    {"database null as its empty text", Variant{DBNull{}}, ValuePlan::Text, ValuePlan::Text, 0, u""},
};

class ValueDispatch : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueDispatch, ChoosesTheWriter) {
    const ValueCase& c = GetParam();
    // Both modes run on the same value, so only a text starting with "=" may give two different
    // plans.
    for (bool allowFormula : {true, false}) {
        ValuePlan p = PlanValue(c.value, allowFormula);
        EXPECT_EQ(p.kind, allowFormula ? c.kind : c.kind2) << c.why;
        // The payload is read only for the kind that uses it, so the table makes no promise about
        // the others.
        if (p.kind == ValuePlan::Integer) {
            EXPECT_EQ(p.integer, c.number) << c.why;
        }
        if (p.kind == ValuePlan::Number) {
            EXPECT_EQ(p.number, c.number) << c.why;
        }
        if (p.kind == ValuePlan::Text || p.kind == ValuePlan::Formula) {
            EXPECT_EQ(p.text, c.text) << c.why;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ValueDispatch, ::testing::ValuesIn(kValueCases));

TEST(FormulaAnswer, Table) {
    // Answers follow other rules than cell values: a database null or an empty text is no answer
    // at all, while PlanValue makes an empty text of the null. Texts fit up to 8192 units, and one
    // more gives TooLong.
    struct A {
        const char* why;
        Variant v;
        AnswerPlan::Kind kind;
        double number;
        std::u16string text;
    } as[] = {
        {"none", Variant{}, AnswerPlan::None, 0, u""},
        {"database null", Variant{DBNull{}}, AnswerPlan::None, 0, u""},
        {"integer", Variant{std::int32_t(2)}, AnswerPlan::Number, 2, u""},
        {"int64", Variant{std::int64_t(-7)}, AnswerPlan::Number, -7, u""},
        {"float -0 becomes 0", Variant{-0.0f}, AnswerPlan::Number, 0, u""},
        {"float NaN", Variant{std::numeric_limits<float>::quiet_NaN()}, AnswerPlan::BadValue, 0, u""},
        {"double infinity", Variant{kInf}, AnswerPlan::BadValue, 0, u""},
        {"date-time", Variant{At(1899, 12, 29, 6)}, AnswerPlan::Number, -1.25, u""},
        {"text", Variant{std::u16string(u"ok")}, AnswerPlan::Text, 0, u"ok"},
        {"empty text is no answer", Variant{std::u16string()}, AnswerPlan::None, 0, u""},
        {"bool as its text", Variant{true}, AnswerPlan::Text, 0, u"True"},
        {"8192 units fit", Variant{std::u16string(8192, u'a')}, AnswerPlan::Text, 0, std::u16string(8192, u'a')},
        {"8193 units are too long", Variant{std::u16string(8193, u'a')}, AnswerPlan::TooLong, 0, u""},
    };
    for (const A& a : as) {
        AnswerPlan p = PlanAnswer(a.v);
        EXPECT_EQ(p.kind, a.kind) << a.why;
        if (p.kind == AnswerPlan::Number) {
            EXPECT_EQ(p.number, a.number) << a.why;
            // Needed beside the comparison above, since -0.0 == 0 is true and a negative zero
            // would slip through it.
            EXPECT_FALSE(std::signbit(p.number) && a.number == 0) << a.why;
        }
        if (p.kind == AnswerPlan::Text) {
            EXPECT_EQ(p.text, a.text) << a.why;
        }
    }
}

TEST(SerialDates, OleAutomationCount) {
    // Before the epoch the whole days are negative but the time of day still adds to the size:
    // 1899-12-29 06:00 is -1 - 0.25 = -1.25, where a plain count would give -0.75. After it,
    // 1900-01-01 is day 2, and 31 + 28 days later 1900-03-01 is 61.
    struct D {
        DateTime t;
        double serial;
        const char* why;
    } ds[] = {
        {At(1899, 12, 30), 0, "the epoch day"},
        {At(1899, 12, 30, 12), 0.5, "noon of the epoch day"},
        {At(1899, 12, 29, 6), -1.25, "before the epoch the fraction is subtracted"},
        {At(1899, 12, 29), -1, "midnight before the epoch"},
        {At(1900, 3, 1), 61, "first day after the missing 1900-02-29"},
        {At(2024, 1, 1, 6), 45292.25, "a recent date"},
    };
    for (const D& d : ds) EXPECT_DOUBLE_EQ(ToOADate(d.t), d.serial) << d.why;
}

TEST(InvariantNumbers, FormatAndParseIgnoreTheLocale) {
    // A locale with a decimal comma, when the machine has one, must not
    // change anything.
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because the text that setlocale points to may be overwritten by the next
    // call.
    std::string saved = old ? old : "C";
    // When this locale is not installed the call changes nothing, and the checks then simply run
    // under the current one.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    // Texts carry up to 15 significant digits, so 1/3 stops after fifteen threes. Very large and
    // very small values switch to an exponent with a sign and at least two digits, as in 1E-05,
    // and negative zero loses its sign.
    struct F {
        double v;
        const char16_t* text;
    } fs[] = {
        {0.1, u"0.1"},
        {1.0 / 3, u"0.333333333333333"},
        {1e20, u"1E+20"},
        {-2.5, u"-2.5"},
        {123456789012345678.0, u"1.23456789012346E+17"},
        {-0.0, u"0"},
        {1e-5, u"1E-05"},
    };
    for (const F& f : fs) EXPECT_EQ(Ledrix::NumberToText(f.v), std::u16string(f.text)) << f.v;

    // Commas are dropped wherever they stand, without checking groups of three, so "1,5" reads as
    // 15 and not as one and a half. An exponent without digits and a value too large for a double
    // are both refused.
    struct P {
        const char16_t* text;
        bool ok;
        double v;
    } ps[] = {
        {u" 12.5 ", true, 12.5}, {u"-1,234.5", true, -1234.5}, {u"1e3", true, 1000}, {u"+.5", true, 0.5},
        {u"12ab", false, 0},     {u"", false, 0},               {u"1,5", true, 15},  {u"1e", false, 0},
        {u"1e999", false, 0},
    };
    for (const P& p : ps) {
        // A mark that no case expects, so a success that left v unset would be noticed. After a
        // refusal v is not looked at.
        double v = -99;
        EXPECT_EQ(Ledrix::TextToNumber(p.text, v), p.ok) << U8(p.text);
        if (p.ok) {
            EXPECT_EQ(v, p.v) << U8(p.text);
        }
    }
    // The text must be a whole number within 32 bits. One past the upper limit is refused rather
    // than wrapped, and "1.5" is refused rather than rounded.
    struct I {
        const char16_t* text;
        bool ok;
        std::int32_t v;
    } is[] = {
        {u" 42 ", true, 42},        {u"-2147483648", true, INT32_MIN}, {u"2147483648", false, 0},
        {u"12ab", false, 0},        {u"1.5", false, 0},                {u"+7", true, 7},
        {u"-", false, 0},
    };
    for (const I& i : is) {
        std::int32_t v = -99;
        EXPECT_EQ(Ledrix::TextToInteger(i.text, v), i.ok) << U8(i.text);
        if (i.ok) {
            EXPECT_EQ(v, i.v) << U8(i.text);
        }
    }
    // Puts the locale back for the tests that follow in the same process. The checks above are
    // non-fatal, so a failing one does not skip this line.
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace

namespace {

TEST(FormatCellData, RendersThroughTheNumberFormat) {
    // No book is opened: the rendering works from its arguments alone.
    Ledrix xl;
    // Types 2 and 3 are rendered from dbl and type 4 from the text in data. In the second row -5
    // picks the section after the semicolon, which supplies both the minus sign and the colour.
    struct F {
        std::int32_t type;
        const char16_t* data;
        double dbl;
        const char16_t* format;
        const char16_t* shown;
        std::int32_t colour;  // -7: left as it was
    } fs[] = {
        {2, u"", 1234.5, u"#,##0.00", u"1,234.50", -7},
        {2, u"", -5, u"0;[Red]-0", u"-5", 10},
        {3, u"", 45292.25, u"yyyy/m/d h:mm", u"2024/1/1 6:00", -7},
        {4, u"abc", 0, u"@\" units\"", u"abc units", -7},
    };
    for (const F& f : fs) {
        // Set to -7 anew for each row, so that the colour changes only where the format names one:
        // [Red] gives 10, the other formats leave the mark alone.
        std::int32_t colour = -7;
        EXPECT_EQ(xl.FormatCellData(f.type, f.data, f.dbl, f.format, 1, colour), std::u16string(f.shown))
            << U8(f.format);
        EXPECT_EQ(colour, f.colour) << U8(f.format);
    }
    // Once disposed, the same object answers with an empty text instead of a rendered number.
    xl.Dispose();
    std::int32_t colour = 0;
    EXPECT_EQ(xl.FormatCellData(2, u"", 1, u"0", 1, colour), u"");
}

}  // namespace

namespace {

// What plain C++ arguments become: a character literal text is text (not a
// bool through the pointer), an int literal a 32-bit integer.
TEST(ValueDispatch, LiteralsPickTheNaturalKind) {
    EXPECT_TRUE(std::holds_alternative<std::u16string>(Variant(u"abc")));
    EXPECT_TRUE(std::holds_alternative<std::int32_t>(Variant(5)));
    // The suffix matters further on: 5u is planned as a Number, while a plain 5 is planned as an
    // Integer.
    EXPECT_TRUE(std::holds_alternative<std::uint32_t>(Variant(5u)));
    EXPECT_TRUE(std::holds_alternative<double>(Variant(1.5)));
    EXPECT_TRUE(std::holds_alternative<bool>(Variant(true)));
    // A literal goes all the way through: it is held as text and then recognised as a formula by
    // its leading "=".
    EXPECT_EQ(PlanValue(Variant(u"=SUM(A1)"), true).kind, ValuePlan::Formula);
}

}  // namespace
