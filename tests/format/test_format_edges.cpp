// Known-answer table for the number-format renderer: the cases that define
// the display rules, each with the reason it is here.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "engine/format/NumberFormat.h"
#include "engine/text/Unicnv.h"

namespace LedrixR {
namespace {

// Expected texts are written as UTF-8, so the UTF-16 results are converted before they are
// compared.
std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

// One row of the table. isText decides whether FormatText gets text or FormatNumber gets value;
// the field that is not used holds 0 or "".
struct EdgeCase {
    // Some codes write \? for a plain question mark. Two question marks and a slash in a row would
    // form a trigraph, which older C++ standards read as a backslash.
    const char* code;    // UTF-8 format code
    bool isText;         // render `text` instead of `value`
    // Some values are picked to tell two rounding rules apart. The double nearest to 1.005 lies
    // just below it, so rounding the binary value would give 1.00. Taken to 12 significant digits
    // first it is 1.00500000000, and the half then rounds up to 1.01.
    double value;
    const char* text;
    const char* expect;  // UTF-8 displayed text; \x04 is the fill marker
    // A palette index and not an RGB value: the rows expect 10 for [Red], 12 for [Blue] and 63 for
    // [Color56].
    int colour;          // expected colour, -1 for none
    // Tells what kind of result was shown. It follows the section used and not the input: a number
    // shown through "@" is marked as text.
    int marker;          // expected marker
    const char* why;
};

// Short names that keep the rows below on one line: number, text, and nothing displayed.
constexpr int N = kFmtMarkNumber, T = kFmtMarkText, E = kFmtMarkEmpty;

// Some rows worked out: "#,##0," divides 1234567 by 1000 and shows 1234.567 as 1,235. "##0.0E+0"
// has three integer places, so 12345 is taken as 12.345 times 10^3. "# ?/?" turns 0.99 into 1/1,
// which carries into the whole part and leaves the three places of the fraction blank. "mm:ss.0"
// gets 0.5001 of a day, 43208.64 seconds, which is 12:00:08.64 and shows 00:08.6. "[ss].00" gets
// 0.864 seconds from 0.00001 and cuts or rounds it to 00.86.
const EdgeCase kEdges[] = {
    // Placeholders, grouping, scaling, percent.
    {"#,##0.00", false, 1234.5, "", "1,234.50", -1, N, "grouping and padded decimals"},
    {"#,##0.00", false, -1234.5, "", "-1,234.50", -1, N, "minus left of the leftmost placeholder"},
    {"#.##", false, 0.5, "", ".5", -1, N, "# shows nothing for the units of a value below 1"},
    {"#,##0,", false, 1234567, "", "1,235", -1, N, "a trailing comma scales by 1000"},
    {"0,", false, 1234567, "", "1235", -1, N, "a scaling comma alone does not group"},
    {"0.0%", false, 0.125, "", "12.5%", -1, N, "percent multiplies by 100"},
    {"0000", false, -5, "", "-0005", -1, N, "zero padding keeps the sign outside"},
    {"0", false, -0.3, "", "0", -1, N, "minus zero becomes 0"},
    {"0_)", false, -0.3, "", "0 ", -1, N, "minus zero keeps the _ space"},
    {"0", false, 2.5, "", "3", -1, N, "halves round away from zero"},
    {"0.00", false, 1.005, "", "1.01", -1, N, "rounding on 12 significant digits, not the binary value"},
    {"000,000", false, 5, "", "000,005", -1, N, "padding zeros are grouped"},
    {"0\\;0", false, 5, "", "0;5", -1, N, "an escaped ; does not split sections"},
    {"\"$\"#,##0", false, 1234, "", "$1,234", -1, N, "quoted text"},
    {"0%%", false, 0.5, "", "5000%%", -1, N, "each % multiplies"},
    {"?.??", false, 0, "", " .  ", -1, N, "? pads with spaces"},
    {"0 \"kg\"", false, 12, "", "12 kg", -1, N, "literal after the number"},
    {"*-0", false, 5, "", "\x04-5", -1, N, "fill marker before the fill character"},
    {"_(0_)", false, 5, "", " 5 ", -1, N, "_x is one space"},
    // Exponents.
    {"0.00E+00", false, 12345, "", "1.23E+04", -1, N, "scientific"},
    {"##0.0E+0", false, 12345, "", "12.3E+3", -1, N, "engineering: exponent a multiple of 3"},
    {"0.00E+00", false, 0.00012345, "", "1.23E-04", -1, N, "negative exponent"},
    {"0.00E-00", false, 12345, "", "1.23E04", -1, N, "E- shows no plus sign"},
    {"0.0E+0", false, 1e200, "", "1.0E+200", -1, N, "three-digit exponents are read"},
    {"0.00E+00", false, 1e-250, "", "1.00E-250", -1, N, "three-digit negative exponent"},
    {".00E+00", false, 12345, "", ".12E+05", -1, N, "no integer placeholder: no divide by zero"},
    {"0.00E+00", false, 9.999, "", "1.00E+01", -1, N, "rounding carries into the exponent"},
    {"0.00E+00", false, 0, "", "0.00E+00", -1, N, "zero in scientific form"},
    // Fractions.
    {"# ?/?", false, 0.75, "", " 3/4", -1, N, "integer placeholder shows nothing below 1"},
    {"# ?/4", false, 1.25, "", "1 1/4", -1, N, "fixed denominator"},
    {"# ?/??", false, 0.3333, "", " 1/3 ", -1, N, "closest fraction, not the one below"},
    {"# ?/?", false, 0.99, "", "1    ", -1, N, "a fraction rounding to a whole carries"},
    {"# ?/4", false, 0.99, "", "1    ", -1, N, "fixed denominator carries too"},
    {"# ?/?", false, 2, "", "2    ", -1, N, "a whole number blanks the fraction"},
    {"# ?/?", false, 0.01, "", "0    ", -1, N, "nothing to show: 0 and blanks"},
    {"# ?/?", false, 0.1, "", " 1/9", -1, N, "closest with one digit"},
    {"?/?", false, 1.25, "", "5/4", -1, N, "no integer placeholder: improper fraction"},
    {"# ?\?/??", false, 0.75, "", "  3/4 ", -1, N, "? denominator is left-aligned"},
    {"# ?/?", false, -0.5, "", "- 1/2", -1, N, "sign of a negative proper fraction"},
    {"# ??\?/???", false, 3.14159265, "", "3  16/113", -1, N, "three-digit best fraction"},
    {"# ???\?/????", false, 3.14159265, "", "3   16/113 ", -1, N, "four digits use the same search"},
    {"0 ?/16", false, 0.5, "", "0 8/16", -1, N, "fixed denominators are not reduced"},
    // Sections, conditions, colours, text.
    {"0;[Red]-0", false, -3, "", "-3", 10, N, "negative section gets |value| and its colour"},
    {"[>=100][Blue]0;0", false, 50, "", "50", -1, N, "no condition holds: last section"},
    {"[>=100][Blue]0;0", false, 150, "", "150", 12, N, "condition holds"},
    {"[<=-1]\"neg\";[>=1]\"pos\";\"mid\"", false, 0.5, "", "mid", -1, N, "third section when neither holds"},
    {"[Color56]0", false, 1, "", "1", 63, N, "Color56 is palette index 63"},
    {"[Color57]0", false, 1, "", "1", -1, N, "out-of-range colour numbers name nothing"},
    {"0;0;\"zero\"", false, 0, "", "zero", -1, N, "zero section"},
    {"0;0;", false, 0, "", "", -1, E, "empty zero section shows nothing"},
    {"0;", false, -5, "", "", -1, E, "empty negative section shows nothing"},
    {"0;-0;0;[Blue]@", true, 0, "abc", "abc", 12, T, "text section and its colour"},
    {"0;-0", true, 0, "abc", "abc", -1, T, "a text without text section shows itself"},
    {"\"<\"@\">\"", true, 0, "abc", "<abc>", -1, T, "@ inside literal text"},
    {"@", false, 12.5, "", "12.5", -1, T, "a number in an @ section"},
    {"0;0;0;\"x\"", true, 0, "abc", "x", -1, T, "fourth section without @"},
    // General and the empty code.
    {"General", false, 1234, "", "1234", -1, N, "General whole number"},
    {"General", false, -1.5, "", "-1.5", -1, N, "General with decimals"},
    {"general", false, 0.25, "", "0.25", -1, N, "General in any case"},
    {"GENERAL", false, 7, "", "7", -1, N, "General in upper case"},
    {"G/標準", false, 3.5, "", "3.5", -1, N, "the Japanese name of General"},
    {"General", false, 1.0 / 3, "", "0.333333333333", -1, N, "12 significant digits"},
    {"", false, 1e12, "", "1.00000E+12", -1, N, "empty code: large values in E form"},
    {"", false, 1.5e-7, "", "1.500E-07", -1, N, "empty code: small values in E form"},
    {"", false, 1e200, "", "1.00000E+200", -1, N, "empty code: three-digit exponent"},
    {"", false, 42.5, "", "42.5", -1, N, "empty code: plain digits"},
    {"", true, 0, "abc", "", -1, E, "empty code shows no text"},
    // Dates and times.
    {"yyyy-mm-dd", false, 60, "", "1900-02-29", -1, N, "serial 60 is the leap day 1900 never had"},
    {"yyyy-mm-dd", false, 0, "", "1900-01-00", -1, N, "serial 0 is day 0 of January 1900"},
    {"yyyy-mm-dd", false, 59, "", "1900-02-28", -1, N, "before the leap day"},
    {"yyyy-mm-dd", false, 61, "", "1900-03-01", -1, N, "after the leap day serials are OLE days"},
    {"yyyy-mm-dd hh:mm:ss", false, 59.99999999, "", "1900-02-29 00:00:00", -1, N, "rounding before placing the day"},
    {"yyyy-mm-dd", false, 2958465, "", "9999-12-31", -1, N, "last convertible day"},
    {"yyyy-mm-dd", false, 2958466, "", "", -1, E, "beyond the range shows nothing"},
    {"[h]:mm", false, 1.5, "", "36:00", -1, N, "elapsed hours"},
    {"[mm]:ss", false, 0.5, "", "720:00", -1, N, "elapsed minutes"},
    {"[ss]", false, 1, "", "86400", -1, N, "elapsed seconds"},
    {"h:mm AM/PM", false, 0.75, "", "6:00 PM", -1, N, "12-hour clock"},
    {"h:mm am/pm", false, 0.25, "", "6:00 am", -1, N, "AM/PM keeps the case written"},
    {"h A/P", false, 0, "", "12 A", -1, N, "midnight is 12 A"},
    {"mm:ss.0", false, 0.5001, "", "00:08.6", -1, N, "tenths of a second"},
    {"[ss].00", false, 0.00001, "", "00.86", -1, N, "hundredths with elapsed seconds"},
    {"h:mm:ss.000", false, 0.99999998, "", "23:59:59.998", -1, N, "milliseconds without rolling over"},
    {"h:mm dd/mm/yyyy", false, 45000.5, "", "12:00 15/03/2023", -1, N, "mm after an hour is minutes"},
    {"dddd d mmmm yyyy", false, 45000, "", "Wednesday 15 March 2023", -1, N, "long names"},
    {"ddd mmm mmmmm yy", false, 45000, "", "Wed Mar M 23", -1, N, "short names and the initial"},
    {"dddd", false, 1, "", "Sunday", -1, N, "serial 1 is a Sunday as the spreadsheet counts"},
    {"dddd yyyy-mm-dd", false, -1, "", "Saturday 1899-12-30", -1, N, "negative serials keep indexes in range"},
    {"yyyy-mm-dd hh:mm", false, -1.25, "", "1899-12-30 06:00", -1, N, "negative serial: time counts forwards"},
    {"aaa aaaa", false, 45000, "", "水 水曜日", -1, N, "Japanese weekdays"},
    {"aa", false, 45000, "", "aa", -1, N, "two a letters are text"},
    // Eras.
    {"ggge\"年\"m\"月\"d\"日\"", false, 32516.5, "", "平成1年1月8日", -1, N, "first day of Heisei"},
    {"ge.m.d", false, 32515, "", "S64.1.7", -1, N, "last day of Showa"},
    {"ggge\"年\"", false, 43586, "", "令和1年", -1, N, "Reiwa starts 2019-05-01"},
    {"ggge\"年\"", false, 43585, "", "平成31年", -1, N, "Heisei ends 2019-04-30"},
    {"gge", false, 9856, "", "昭1", -1, N, "1926-12-25 is Showa 1"},
    {"gge", false, 9855, "", "大15", -1, N, "1926-12-24 is Taisho 15"},
    {"[$-411]ggge\"年\"m\"月\"d\"日\"", false, 45000, "", "令和5年3月15日", -1, N, "locale prefix removed"},
    {"[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy", false, 45000, "", "2023年3月15日", -1, N, "system long date"},
    {"[$-F400]h:mm:ss\\ AM/PM", false, 0.75, "", "18:00:00", -1, N, "system time"},
    {"ggyy", false, 45000, "", "令05", -1, N, "g followed by y shows the era year"},
    // Numerals.
    {"[DBNum1]General", false, 1234, "", "千二百三十四", -1, N, "kanji with places"},
    {"[DBNum2]General", false, 1234, "", "壱阡弐百参拾四", -1, N, "formal kanji"},
    {"[DBNum3]0", false, 1234, "", "１２３４", -1, N, "full-width digits"},
    {"[DBNum1]0", false, 1234, "", "一二三四", -1, N, "digit by digit outside General"},
    {"0[DBNum1]", false, 12, "", "一二", -1, N, "the numeral token counts wherever it stands"},
    {"[DBNum1][$-411]General", false, 100010, "", "十万十", -1, N, "both prefixes removed"},
    {"[DBNum1][$-FFFF]General", false, 12, "", "12", -1, N, "[$-FFFF] switches numerals off"},
    {"[DBNum1]", false, 5, "", "五", -1, N, "a short code is never read past its end"},
    {"[DBNum1]ggge\"年\"m\"月\"d\"日\"", false, 45000, "", "令和五年三月十五日", -1, N, "kanji date fields"},
    {"[DBNum3]yyyy/m/d", false, 45000, "", "２０２３/３/１５", -1, N, "full-width date fields"},
    {"[DBNum1]yyyy", false, 45000, "", "二〇二三", -1, N, "the year is digit by digit"},
    {"[$€-407]#,##0.00", false, 5, "", "€5.00", -1, N, "currency bracket shows its symbol"},
    {"[DBNum1]General", true, 0, "abc", "abc", -1, T, "numerals apply to numbers only"},
};

// Sends each row through the renderer and checks its four results: return code, text, colour and
// marker. The checks are EXPECT, so one failing row does not hide the rows after it.
TEST(FormatEdges, Table) {
    for (const EdgeCase& e : kEdges) {
        std::u16string text;
        char16_t marker = 0;
        // Set anew for each row, so a colour named by one row cannot show up in the next; -1
        // remains when the code names none.
        int colour = -1;
        const std::u16string code = Utf8ToUtf16(e.code);
        // The 0 passed to FormatNumber is the mode, so the numbers in the table are shown with 12
        // significant digits.
        const int rc = e.isText ? FormatText(Utf8ToUtf16(e.text), code, text, marker, &colour)
                                : FormatNumber(e.value, code, 0, text, marker, &colour);
        EXPECT_EQ(rc, kFmtOk) << e.code;
        EXPECT_EQ(U8(text), e.expect) << "code " << e.code << " value " << e.value << ": " << e.why;
        EXPECT_EQ(colour, e.colour) << e.code << ": " << e.why;
        EXPECT_EQ(static_cast<int>(marker), e.marker) << e.code << ": " << e.why;
    }
}

// Mode 1 shows 15 significant digits where mode 0 shows 12.
TEST(FormatEdges, Modes) {
    std::u16string t;
    char16_t m;
    // The colour pointer may be null when the caller does not want a colour.
    FormatNumber(1.0 / 3, u"General", 0, t, m, nullptr);
    EXPECT_EQ(U8(t), "0.333333333333");
    FormatNumber(1.0 / 3, u"General", 1, t, m, nullptr);
    EXPECT_EQ(U8(t), "0.333333333333333");
    FormatNumber(123456789012345.0, u"0", 1, t, m, nullptr);
    EXPECT_EQ(U8(t), "123456789012345");
    // Twelve digits keep 123456789012, the remaining 345 is less than half of 1000, and zeros fill
    // the lost places.
    FormatNumber(123456789012345.0, u"0", 0, t, m, nullptr);
    EXPECT_EQ(U8(t), "123456789012000");
}

// Malformed codes: each renders something bounded and returns a code.
TEST(FormatEdges, Malformed) {
    struct M {
        const char16_t* code;
        double v;
        const char* expect;
        const char* why;
    } const kCases[] = {
        {u"\"abc", 1, "abc", "unterminated quote runs to the end"},
        {u"[Red", 1, "", "unterminated bracket runs to the end"},
        {u"0\\", 1, "1", "escape at the very end"},
        {u"0_", 1, "1 ", "skip at the very end"},
        {u"[>=abc]0;0", 5, "5", "a condition number that does not parse"},
        {u"0;0;0;0;0;0", -2, "2", "any number of sections"},
        {u"E+0", 5, "33+0", "E in a date section is the era year (1900 is Meiji 33)"},
        {u"0E0", 5, "0E5", "E not followed by a sign is text between two placeholders"},
    };
    for (const M& c : kCases) {
        std::u16string t;
        char16_t m;
        int colour = -1;
        EXPECT_EQ(FormatNumber(c.v, c.code, 0, t, m, &colour), kFmtOk) << c.why;
        EXPECT_EQ(U8(t), c.expect) << c.why;
    }
    // 256 characters are over the limit for a code and are refused outright, while the code of 200
    // characters further down is accepted.
    std::u16string longCode(256, u'0');
    std::u16string t;
    char16_t m;
    EXPECT_EQ(FormatNumber(1, longCode, 0, t, m, nullptr), kFmtErrCodeTooLong);
    // A value that is not a number gets an error code of its own and not a displayed text.
    EXPECT_EQ(FormatNumber(std::numeric_limits<double>::quiet_NaN(), u"0", 0, t, m, nullptr), kFmtErrBadValue);
    // Many "@" over a long text stay within the output limit.
    std::u16string text(30000, u'x');
    // Each of the 200 "@" stands for the whole text, which would make 200 * 30000 = 6,000,000
    // characters.
    std::u16string code(200, u'@');
    EXPECT_EQ(FormatText(text, code, t, m, nullptr), kFmtOk);
    // The result is cut at exactly the limit and the call still reports success, so a caller
    // cannot tell from the return code that text was lost.
    EXPECT_EQ(t.size(), kFormatMaxText);
    // 1e308 through 250 zeros and grouping stays bounded and exact in length.
    EXPECT_EQ(FormatNumber(1e308, u"#,##0", 0, t, m, nullptr), kFmtOk);
    // 1e308 has 309 digits before the decimal point, and groups of three need 308 / 3 = 102
    // separators, rounded down.
    EXPECT_EQ(t.size(), 309u + 102u);
}

// The value-buffer form and the workbook object's entry point.
TEST(FormatEdges, BufferAndCellData) {
    // The literal is split after \x01 because a hex escape takes in all hex digits that follow it,
    // so "1234" would become part of the character.
    std::u16string buf = u"\x01" u"1234.500000";
    int colour = -1;
    EXPECT_EQ(FormatEdit(buf, 1234.5, u"#,##0.00;[Red]-#,##0.00", &colour, 0), kFmtOk);
    EXPECT_EQ(U8(buf), "\x01" "1,234.50");
    // The section for positive numbers names no colour, so the -1 set above is still there.
    EXPECT_EQ(colour, -1);
    buf = u"\x01" u"-1.000000";
    // The second section gets the value without its sign; the minus shown is the one written in
    // the format code.
    EXPECT_EQ(FormatEdit(buf, -1, u"0;[Red]-0", &colour, 0), kFmtOk);
    EXPECT_EQ(U8(buf), "\x01" "-1");
    EXPECT_EQ(colour, 10);
    // A buffer without a marker is taken as text, and the result comes back with the text marker
    // in front.
    buf = u"abc";
    EXPECT_EQ(FormatEdit(buf, 0, u"[Blue]@", &colour, 0), kFmtOk);
    EXPECT_EQ(U8(buf), "\x02" "abc");
    // An empty buffer is an empty cell: it stays empty although a value and a code that would show
    // it are passed.
    buf.clear();
    EXPECT_EQ(FormatEdit(buf, 5, u"0", &colour, 0), kFmtOk);
    EXPECT_TRUE(buf.empty());
    buf = u"\x01" u"0.000000";
    EXPECT_EQ(FormatEdit(buf, 0, u"0;0;", &colour, 0), kFmtOk);
    EXPECT_TRUE(buf.empty()) << "nothing displayed: empty buffer";

    std::u16string r;
    // A value none of the codes here stands for, so an untouched colour can be told from one that
    // was set.
    int pc = 77;
    // With 2 or 3 as the first argument these calls format the number and leave the empty text
    // aside.
    EXPECT_EQ(FormatCellData(2, u"", 0.125, u"0.0%", 0, &pc, r), kFmtOk);
    EXPECT_EQ(U8(r), "12.5%");
    EXPECT_EQ(pc, 77) << "no colour named: left as it was";
    // Serial 45000 is 2023-03-15, and [Green] replaces the 77 with palette index 11.
    EXPECT_EQ(FormatCellData(3, u"", 45000, u"[Green]yyyy/m/d", 0, &pc, r), kFmtOk);
    EXPECT_EQ(U8(r), "2023/3/15");
    EXPECT_EQ(pc, 11);
    // With 0 as the first argument the text is formatted and the 5 is ignored, so the fourth
    // section applies and puts its quoted brackets around the text.
    EXPECT_EQ(FormatCellData(0, u"text", 5, u"0;0;0;[Cyan]\"[\"@\"]\"", 0, &pc, r), kFmtOk);
    EXPECT_EQ(U8(r), "[text]");
    EXPECT_EQ(pc, 15);
}

// A code is a date format when a date or time letter stands outside quotes, escapes, _ skips and
// brackets. The brackets for elapsed time, [h] and [ss], are the exception and count by
// themselves. Skipping the others matters because a colour such as [Red] contains a d. An
// unterminated quote or bracket swallows the rest of the code, so its letters do not count either.
TEST(FormatEdges, IsDateFormat) {
    struct D {
        const char16_t* code;
        bool date;
        const char* why;
    } const kCases[] = {
        {u"yyyy/m/d", true, "plain date"},
        {u"0.00", false, "number"},
        {u"#,##0;[Red]-#,##0", false, "the colour bracket is skipped"},
        {u"h:mm", true, "time"},
        {u"[h]:mm", true, "elapsed time"},
        {u"[ss]", true, "elapsed seconds alone"},
        {u"General", false, "General's letters do not count"},
        {u"general", false, "General in any case"},
        {u"G/標準", false, "Japanese General"},
        {u"\"days\" 0", false, "letters in quotes do not count"},
        {u"0\\d", false, "an escaped letter does not count"},
        {u"0_D", false, "the _ width character does not count"},
        {u"[$-411]ggge\"年\"", true, "era"},
        {u"[Red][<0]0", false, "nested and several brackets"},
        {u"[[y]]0", false, "nested brackets skip their content"},
        {u"0.00E+00", false, "E is not a date letter here"},
        {u"", false, "empty"},
        {u"\"unterminated", false, "unterminated quote"},
        {u"[unterminated y", false, "unterminated bracket"},
    };
    for (const D& d : kCases) EXPECT_EQ(IsDateFormat(d.code), d.date) << d.why;
}

}  // namespace
}  // namespace LedrixR
