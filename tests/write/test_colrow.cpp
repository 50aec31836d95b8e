// Column widths, row heights, COLINFO splitting, default font planning and
// the width unit from text measurement.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "engine/model/CFCB.h"
#include "engine/model/XlCodes.h"
#include "engine/text/Unicnv.h"
#include "engine/write/ColRow.h"
#include "engine/write/Engine.h"
#include "engine/write/FontMetrics.h"

using namespace LedrixR;

namespace LedrixR {
// Failure messages show records as {first-last width xf options reserved}.
void PrintTo(const XLRec_007D& r, std::ostream* os) {
    *os << "{" << r.m_wColFirst << "-" << r.m_wColLast << " w" << r.m_wWidth << " xf" << r.m_wXf << " o"
        << r.m_wOptions << " r" << r.m_wReserved << "}";
}
}  // namespace LedrixR

namespace {

// The defaults are what a newly made record carries: XF 15, options 2, reserved 4. In the expected
// lists Col(3, 5, 2335) is therefore a new record, while XF 20 or 21 shows that an existing one
// was reused. Bit 0 of the options hides the columns, so 3 is a hidden 2.
XLRec_007D Col(int first, int last, int width, int xf = 15, int opts = 2, int res = 4) {
    XLRec_007D r;
    r.m_wColFirst = static_cast<std::uint16_t>(first);
    r.m_wColLast = static_cast<std::uint16_t>(last);
    r.m_wWidth = static_cast<std::uint16_t>(width);
    r.m_wXf = static_cast<std::uint16_t>(xf);
    r.m_wOptions = static_cast<std::uint16_t>(opts);
    r.m_wReserved = static_cast<std::uint16_t>(res);
    return r;
}

}  // namespace

// A width is first rounded to a displayable one, then turned into 1/256 character units, plus 255,
// minus a term that depends on the font size. For 8.50 at 11 points, 850 x 256 / 100 = 2176, and
// 2176 + 255 - 96 = 2335. At 10 points the term is 512 / 7, cut to 73. A width of 0 gets no
// padding and stays 0.
TEST(ColRow, WidthRoundingAndConversion) {
    struct {
        const char* why;
        int wid;       // hundredths requested
        int rounded;   // hundredths after rounding
        double size;   // default font points
        int units;     // COLINFO width
    } cases[] = {
        {"8.50 is displayable: 2176 + 255 - 96", 850, 850, 11, 2335},
        {"8.99 rounds up to 9.00", 899, 900, 11, 2463},
        {"8.06 rounds down to 8.00", 806, 800, 11, 2207},
        {"8.07 rounds to 8.13: 8.13 x 256 truncated", 807, 813, 11, 2081 + 255 - 96},
        {"below one character: 0.05 to 0.08", 5, 8, 11, 20 + 255 - 96},
        {"below one character: 0.97 to 1.00", 97, 100, 11, 256 + 255 - 96},
        {"tiny request rounds to 0", 3, 0, 11, 0},
        {"the largest width", 25500, 25500, 11, 65280 + 255 - 96},
        {"12 points: same padding as 11", 850, 850, 12, 2335},
        {"10 points: a = 512, d = 7", 850, 850, 10, 2176 + 255 - 73},
        {"6 points: the table's first entry", 850, 850, 6, 2176 + 255 - 64},
        {"below 6 points is taken as 6 (no read before the table)", 850, 850, 1.5, 2176 + 255 - 64},
        {"409 points: a = 34304, d = 273", 850, 850, 409, 2176 + 255 - 125},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ColReVal(c.wid), c.rounded) << c.why;
        EXPECT_EQ(GetColVal(c.size, c.rounded), c.units) << c.why;
    }
    EXPECT_EQ(GetColVal(11, -300), 300) << "negative widths are units";
    // NaN fails every ordered comparison, so a plain "less than 6" test would let it through to
    // the table. The expected term 64 is the one for 6 points, as for the sizes below 6.
    EXPECT_EQ(GetColVal(std::numeric_limits<double>::quiet_NaN(), 850), 2176 + 255 - 64);
}

// The limits have to be tested before any arithmetic: rounding INT_MAX up would overflow, and
// INT_MIN has no positive int to be negated to. For widths in units the 16-bit field ends at
// 65535, which makes -65536 the first value refused.
TEST(ColRow, WidthChecks) {
    struct {
        const char* why;
        int wid;
        int rc;
        int stored;
    } cases[] = {
        {"255 characters", 25500, CR_OK, 25500},
        {"255.50 is above the limit", 25550, CR_E_ARG, 0},
        {"256 characters", 25600, CR_E_ARG, 0},
        {"huge request must not overflow the rounding", std::numeric_limits<int>::max(), CR_E_ARG, 0},
        {"units given directly", -300, CR_OK, -300},
        {"units must fit the 16-bit field", -65536, CR_E_ARG, 0},
        {"INT_MIN", std::numeric_limits<int>::min(), CR_E_ARG, 0},
    };
    for (const auto& c : cases) {
        int stored = 0;
        EXPECT_EQ(CheckColWidth(c.wid, stored), c.rc) << c.why;
        if (c.rc == CR_OK) {
            EXPECT_EQ(stored, c.stored) << c.why;
        }
    }
}

// Both lists are complete column lists, compared record by record and in order. The bounds sx and
// ex are inclusive; wid is in hundredths of a character, with a negative number for units and 0
// for hiding.
struct ColCase {
    const char* why;
    std::vector<XLRec_007D> before;
    int sx, ex, wid;
    std::vector<XLRec_007D> after;
};
// gtest finds PrintTo by argument-dependent lookup, so it must stand in the same namespace as
// ColCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const ColCase& c, std::ostream* os) { *os << c.why; }

class ColInfoSplit : public ::testing::TestWithParam<ColCase> {};

// The list must stay sorted and free of overlaps, and an old record's XF must outlive the cut. In
// the partial overlap case 0-4 is cut to 0-2, columns 3-4 take the new width but keep XF 20, and
// 5-8, which had no record, get a new one with XF 15. Width 0 on an existing record just sets the
// hidden bit, so its 1000 units stay stored.
TEST_P(ColInfoSplit, Records) {
    const auto& c = GetParam();
    auto cols = c.before;
    ASSERT_EQ(SetColWidthRange(cols, c.sx, c.ex, c.wid, 11.0, 15), CR_OK);
    EXPECT_EQ(cols, c.after);
}

// New width 850 at 11 points is 2335 units; "old" records have 1000 units
// and XF 20.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColInfoSplit,
    ::testing::Values(
        ColCase{"exact cover: the record gets the width", {Col(0, 10, 1000, 20)}, 0, 10, 850, {Col(0, 10, 2335, 20)}},
        ColCase{"starts at the range start: cut, copy after",
                {Col(3, 10, 1000, 20)}, 3, 5, 850, {Col(3, 5, 2335, 20), Col(6, 10, 1000, 20)}},
        ColCase{"ends at the range end: cut, copy for the range",
                {Col(0, 5, 1000, 20)}, 3, 5, 850, {Col(0, 2, 1000, 20), Col(3, 5, 2335, 20)}},
        ColCase{"strictly inside: three records",
                {Col(0, 10, 1000, 20)}, 3, 5, 850,
                {Col(0, 2, 1000, 20), Col(3, 5, 2335, 20), Col(6, 10, 1000, 20)}},
        ColCase{"no cover: a new record with the default XF, options 2, reserved 4",
                {Col(0, 1, 1000, 20)}, 3, 5, 850, {Col(0, 1, 1000, 20), Col(3, 5, 2335, 15, 2, 4)}},
        ColCase{"reversed bounds are exchanged", {}, 5, 3, 850, {Col(3, 5, 2335)}},
        ColCase{"partial overlap is cut, never overlapped",
                {Col(0, 4, 1000, 20)}, 3, 8, 850, {Col(0, 2, 1000, 20), Col(3, 4, 2335, 20), Col(5, 8, 2335)}},
        ColCase{"records inside keep their XF, gaps get new records",
                {Col(2, 3, 1000, 20), Col(5, 6, 1000, 21)}, 0, 10, 850,
                {Col(0, 1, 2335), Col(2, 3, 2335, 20), Col(4, 4, 2335), Col(5, 6, 2335, 21), Col(7, 10, 2335)}},
        ColCase{"width 0 hides and keeps the stored width",
                {Col(0, 10, 1000, 20)}, 3, 5, 0,
                {Col(0, 2, 1000, 20), Col(3, 5, 1000, 20, 3), Col(6, 10, 1000, 20)}},
        ColCase{"width 0 on a new record: hidden, width 0", {}, 4, 4, 0, {Col(4, 4, 0, 15, 3)}},
        ColCase{"a width unhides", {Col(4, 4, 1000, 15, 3)}, 4, 4, 850, {Col(4, 4, 2335, 15, 2)}},
        ColCase{"outline level and collapsed bits survive", {Col(7, 7, 1000, 15, 0x1302)}, 7, 7, 850,
                {Col(7, 7, 2335, 15, 0x1302)}},
        ColCase{"units given directly", {}, 0, 0, -300, {Col(0, 0, 300)}},
        ColCase{"the whole sheet", {Col(10, 20, 1000, 20)}, 0, 255, 850,
                {Col(0, 9, 2335), Col(10, 20, 2335, 20), Col(21, 255, 2335)}}));

// The range and the width are checked before the first record or bit is touched. In the first case
// column 0 is valid and 256 is not, so an edit made too early would show up as a changed 0-10
// record or a nonzero gcw byte.
TEST(ColRow, ColumnRangeErrorsChangeNothing) {
    struct {
        const char* why;
        int sx, ex, wid;
        int rc;
    } cases[] = {
        {"column 256", 0, 256, 850, CR_E_POS},
        {"negative column", -1, 3, 850, CR_E_POS},
        {"width above 255 characters", 0, 3, 25600, CR_E_ARG},
    };
    for (const auto& c : cases) {
        std::vector<XLRec_007D> cols{Col(0, 10, 1000, 20)};
        std::uint8_t gcw[32] = {};
        EXPECT_EQ(SetColWidthRange(cols, c.sx, c.ex, c.wid, 11, 15, gcw), c.rc) << c.why;
        EXPECT_EQ(cols, std::vector<XLRec_007D>{Col(0, 10, 1000, 20)}) << c.why;
        for (auto b : gcw) EXPECT_EQ(b, 0) << c.why;
    }
}

// The array has one bit per column, 32 x 8 = 256, at byte column / 8 and bit column % 8. Columns 6
// to 17 set bits 6 and 7 of byte 0 (0xC0), all of byte 1 and bits 0 and 1 of byte 2 (0x03). Hiding
// columns 8 and 9 clears the two low bits of byte 1, leaving 0xFC.
TEST(ColRow, GcwBitsFollowTheWidth) {
    std::vector<XLRec_007D> cols;
    std::uint8_t gcw[32] = {};
    ASSERT_EQ(SetColWidthRange(cols, 6, 17, 850, 11, 15, gcw), CR_OK);
    EXPECT_EQ(gcw[0], 0xC0);
    EXPECT_EQ(gcw[1], 0xFF);
    EXPECT_EQ(gcw[2], 0x03);
    ASSERT_EQ(SetColWidthRange(cols, 8, 9, 0, 11, 15, gcw), CR_OK);
    EXPECT_EQ(gcw[1], 0xFC);
}

// Heights go to quarter points, and the step depends on the hundredths and on the whole points
// modulo 3. The hundredths must be rounded, not truncated: 9.28 x 100 lies just below 928, and a
// cut would look up 27 instead of the 28 that gives 9.5. The result can exceed the limit, as 410
// does, so the range check has to follow the rounding.
TEST(ColRow, HeightRounding) {
    struct {
        const char* why;
        double in;
        double out;
    } cases[] = {
        {"13.5 is displayable", 13.5, 13.5},
        {"13.6 to 13.75 (13 mod 3 = 1)", 13.6, 13.75},
        {"12.1 to 12.25 (12 mod 3 = 0)", 12.1, 12.25},
        {"12.9 to 13.0", 12.9, 13.0},
        {"12.28 is 28 hundredths, not 27 (llround): .50", 12.28, 12.5},
        {"9.28 x 100 is 927.99..: still 28 hundredths", 9.28, 9.5},
        {"2.53 x 100 is 252.99..: 53 hundredths (2 mod 3 = 2) give .75", 2.53, 2.75},
        {"14.77 (14 mod 3 = 2) to 14.75", 14.77, 14.75},
        {"14.93 up to 15", 14.93, 15.0},
        {"0.02 to 0", 0.02, 0.0},
        {"409 stays", 409.0, 409.0},
        {"408.95 up to 409", 408.95, 409.0},
        {"409.9 up to 410 (refused by the check)", 409.9, 410.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(RowReVal(c.in), c.out) << c.why;
}

// Heights are stored in twips, 20 to the point: 13.6 rounds to 13.75 and gives 275. In the options
// 0x0020 hides the row and 0x0040 marks a custom height. Hiding the shown row turns 0x01C0 into
// 0x01E0 and leaves 300 twips in place; giving the hidden one a height turns 0x0160 into 0x0140. A
// new row gets XF 0.
TEST(ColRow, RowHeightRecords) {
    RowAttr shown;  // a stored attribute row with its own XF
    shown.m_wRow = 7;
    shown.m_wHeight = 300;
    shown.m_wOptions = 0x01C0;
    shown.m_wXf = 20;
    RowAttr hidden = shown;
    hidden.m_wOptions = 0x0160;
    struct {
        const char* why;
        int row, maxRows;
        double pt;
        const RowAttr* existing;
        int rc;
        std::uint16_t height, options, xf;
    } cases[] = {
        {"new row 13.6 pt: 275 twips, custom height", 7, 65536, 13.6, nullptr, CR_OK, 275, 0x0140, 0},
        {"new row 0: hidden", 7, 65536, 0.0, nullptr, CR_OK, 0, 0x0120, 0},
        {"hiding keeps height and XF", 7, 65536, 0.0, &shown, CR_OK, 300, 0x01E0, 20},
        {"a height unhides and keeps the XF", 7, 65536, 12.0, &hidden, CR_OK, 240, 0x0140, 20},
        {"the last BIFF8 row", 65535, 65536, 15.0, nullptr, CR_OK, 300, 0x0140, 0},
        {"row 16384 in a BIFF5 sheet", 16384, 16384, 15.0, nullptr, CR_E_POS, 0, 0, 0},
        {"negative row", -1, 65536, 15.0, nullptr, CR_E_POS, 0, 0, 0},
        {"above 409 after rounding", 7, 65536, 409.9, nullptr, CR_E_ARG, 0, 0, 0},
        {"negative height", 7, 65536, -1.0, nullptr, CR_E_ARG, 0, 0, 0},
        {"not a number", 7, 65536, std::numeric_limits<double>::quiet_NaN(), nullptr, CR_E_ARG, 0, 0, 0},
    };
    for (const auto& c : cases) {
        RowAttr out;
        ASSERT_EQ(MakeRowHeight(c.row, c.maxRows, c.pt, c.existing, out), c.rc) << c.why;
        if (c.rc != CR_OK) continue;
        EXPECT_EQ(out.m_wRow, c.row) << c.why;
        EXPECT_EQ(out.m_wHeight, c.height) << c.why;
        EXPECT_EQ(out.m_wOptions, c.options) << c.why;
        EXPECT_EQ(out.m_wXf, c.xf) << c.why;
        EXPECT_EQ(out.m_wColFirst, 0) << c.why;
        EXPECT_EQ(out.m_wColLast1, 0) << c.why;
    }
}

TEST(ColRow, RowListStaysOrdered) {
    std::vector<RowAttr> rows;
    // The rows arrive unsorted and 5 and 9 come twice, so PutRowAttr has to insert in order and
    // replace a row that is already there: six calls leave four entries.
    for (int r : {5, 1, 9, 5, 0, 9}) {
        RowAttr a;
        ASSERT_EQ(MakeRowHeight(r, 65536, r + 10.0, nullptr, a), CR_OK);
        ASSERT_EQ(PutRowAttr(rows, a), CR_OK);
    }
    std::vector<int> got;
    for (const auto& a : rows) got.push_back(a.m_wRow);
    EXPECT_EQ(got, (std::vector<int>{0, 1, 5, 9}));
    EXPECT_EQ(FindRowAttr(rows, 5), 2u);
    // A missing row is reported as the size of the list, so a caller must compare the result with
    // size() before using it as an index.
    EXPECT_EQ(FindRowAttr(rows, 6), rows.size());
    // Record bytes: row, columns, height, two zero words, options, XF.
    std::vector<std::uint8_t> b;
    TLeWriter w(b);
    // Entry 2 is row 5 at 5 + 10 = 15 points, which is 300 twips or 0x012C, written low byte first
    // as 2C 01. The options 0x0140 follow the two zero words as 40 01.
    rows[2].Write(w);
    EXPECT_EQ(b, (std::vector<std::uint8_t>{5, 0, 0, 0, 0, 0, 0x2C, 0x01, 0, 0, 0, 0, 0x40, 0x01, 0, 0}));
    RowAttr back;
    TLeReader r(b);
    ASSERT_TRUE(back.Read(r));
    EXPECT_EQ(back, rows[2]);
}

// A plan covers font 0, the requested face, and font 5, its smaller companion, with sizes in
// twips: 10.5 points become 210. An empty name or a size of -1 keeps the current value, 0 means 11
// points, and other sizes are held between 1 and 409, so 500 gives 409 x 20 = 8180. Culture 0
// picks the Japanese companion for a Japanese face, and a family of -1 leaves the family as it is.
TEST(ColRow, DefaultFontPlans) {
    struct {
        const char* why;
        std::u16string cur;
        double curSize;
        std::u16string name;
        double size;
        int culture;
        std::u16string font0;
        int twips0, family0;
        std::u16string font5;
        int twips5, family5;
    } cases[] = {
        {"Mincho, Japanese: P Mincho 7 pt companion", u"ＭＳ Ｐゴシック", 11, u"ＭＳ 明朝", 12, 0, u"ＭＳ 明朝", 240, 1,
         u"ＭＳ Ｐ明朝", 140, 1},
        {"Mincho, other culture: Arial 7 pt", u"Arial", 10, u"ＭＳ 明朝", 12, 1, u"ＭＳ 明朝", 240, 1, u"Arial", 140, 1},
        {"Gothic, Japanese: P Gothic 6 pt, family kept", u"Arial", 10, u"ＭＳ ゴシック", 9, 0, u"ＭＳ ゴシック", 180, -1,
         u"ＭＳ Ｐゴシック", 120, -1},
        {"Western face, other culture", u"Arial", 10, u"Verdana", 10.5, 1, u"Verdana", 210, -1, u"Arial", 120, -1},
        {"empty name keeps the name, -1 keeps the size", u"Arial", 10, u"", -1.0, 1, u"Arial", 200, -1, u"Arial",
         120, -1},
        {"size 0 becomes 11", u"Arial", 10, u"", 0.0, 1, u"Arial", 220, -1, u"Arial", 120, -1},
        {"size 0.5 becomes 1", u"Arial", 10, u"", 0.5, 1, u"Arial", 20, -1, u"Arial", 120, -1},
        {"size 500 becomes 409", u"Arial", 10, u"", 500, 1, u"Arial", 8180, -1, u"Arial", 120, -1},
    };
    for (const auto& c : cases) {
        const auto p = PlanDefaultFont(c.cur, c.curSize, c.name, c.size, c.culture);
        EXPECT_EQ(p.m_strFont0, c.font0) << c.why;
        EXPECT_EQ(p.m_wFont0Twips, c.twips0) << c.why;
        EXPECT_EQ(p.m_nFont0Family, c.family0) << c.why;
        EXPECT_EQ(p.m_strFont5, c.font5) << c.why;
        EXPECT_EQ(p.m_wFont5Twips, c.twips5) << c.why;
        EXPECT_EQ(p.m_nFont5Family, c.family5) << c.why;
    }
    // A name longer than the record's room is cut, a pair kept whole.
    const std::u16string longName = std::u16string(62, u'x') + u"\U0001F600";
    // The name is 62 units plus a surrogate pair, 64 in all. Both halves of the pair go, since one
    // half alone would not be a valid character.
    EXPECT_EQ(PlanDefaultFont(u"Arial", 10, longName, 10, 1).m_strFont0, std::u16string(62, u'x'));
    EXPECT_EQ(GetMinchoFlg(u"明朝"), 1);
    EXPECT_EQ(GetMinchoFlg(u"明朝体X"), 0);
}

namespace {
// Measures only the faces it knows.
class TTableMetrics final : public IFontMetrics {
public:
    // A result of -1 means the face cannot be measured, which sends ComputeColWidthUnit on to the
    // fallback face. The 9 for that face differs from the fixed width of 8, so the two fallback
    // steps give different units.
    int DigitWidth(std::u16string_view name, double px) const override {
        if (name == u"Known") return static_cast<int>(px / 2);
        if (name == kFallbackFace) return 9;
        return -1;
    }
};
class TNoMetrics final : public IFontMetrics {
public:
    int DigitWidth(std::u16string_view, double) const override { return -1; }
};
}  // namespace

// The unit is 2048 divided by the digit width in pixels, cut to an integer, plus 2048. Eight
// pixels give 256 + 2048 = 2304, or 0x900, and seven give 292 + 2048 = 2340. The face is tried
// first, then the fallback face, then a fixed 8 pixels.
TEST(FontMetrics, WidthUnitFromTheDigitWidth) {
    const TTableMetrics table;
    const TNoMetrics none;
    const TFixedMetrics fixed7(7), fixed8;
    struct {
        const char* why;
        const IFontMetrics* m;
        std::u16string face;
        double pt;
        int unit;
    } cases[] = {
        {"fixed 8 px: the new-book unit 0x900", &fixed8, u"any", 11, 0x900},
        {"fixed 7 px", &fixed7, u"any", 10, 2048 / 7 + 2048},
        {"measured at pt x 96 / 72 px: 24 pt is 32 px, half of it", &table, u"Known", 24, 2048 / 16 + 2048},
        {"unknown face: the fallback face is measured", &table, u"Unknown", 11, 2048 / 9 + 2048},
        {"nothing measurable: fixed 8 px", &none, u"Unknown", 11, 0x900},
    };
    for (const auto& c : cases) EXPECT_EQ(ComputeColWidthUnit(*c.m, c.face, c.pt), c.unit) << c.why;
}

TEST(FontMetrics, FreeTypeMeasuresTheInstalledFaces) {
    // The faces scripts/setup installs: Liberation Sans for Arial, the IPA
    // faces for the Japanese defaults.
    if (!ledrix_test::HaveProgram("fc-match")) GTEST_SKIP() << "fontconfig tools not installed";
    // The pipeline's exit code is that of grep, which is nonzero when no line matches. A missing
    // family therefore skips the test instead of failing it, as the expected pixel widths hold for
    // these particular fonts.
    const auto hasFamily = [](const char* fam) {
        auto r = ledrix_test::RunCommand(std::string("fc-list : family | grep -c '") + fam + "'");
        return r.exitCode == 0 && r.out != "0\n";
    };
    if (!hasFamily("Liberation Sans") || !hasFamily("IPAGothic")) GTEST_SKIP() << "fonts not installed";
    const TFreeTypeMetrics m;
    struct {
        const char* why;
        std::u16string face;
        double pt;
        int px;
    } cases[] = {
        {"Arial 10 pt has 7-pixel digits, as on Windows", u"Arial", 10, 7},
        {"Arial 11 pt", u"Arial", 11, 8},
        {"the Japanese default face at 11 pt: 8 px, unit 0x900", u"ＭＳ Ｐゴシック", 11, 8},
        {"Mincho face", u"ＭＳ 明朝", 11, 8},
        {"a face nobody has", u"No Such Face 42", 11, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(m.DigitWidth(c.face, c.pt * 96 / 72), c.px) << c.why;
    EXPECT_EQ(ComputeColWidthUnit(m, u"ＭＳ Ｐゴシック", 11), 0x900);
    EXPECT_EQ(ComputeColWidthUnit(m, u"No Such Face 42", 11), 0x900) << "falls back to MS UI Gothic";
}

namespace {
// A new book in a temporary folder, cancelled at the end.
struct TBook {
    // Declared before the id and destroyed after the destructor body, so the folder object
    // outlives the cancel. The book has two sheets, which makes 2 the first invalid sheet number.
    ledrix_test::TempDir dir;
    std::uint32_t id = 0;
    explicit TBook(int version) {
        const std::u16string p = Utf8ToUtf16(dir.file("b.xls"));
        EXPECT_GE(XP_CreateVW(p.c_str(), 2, version, &id), 0);
    }
    ~TBook() { XP_Cancel(id); }
};
}  // namespace

TEST(ColRowEngine, EntryCodes) {
    TBook b8(97), b5(95);
    // The engine calls sit in the initialisers, so they all run in the listed order while the
    // table is built, before the first comparison. The accepted ones add up in b8, and the checks
    // after the loop read that combined state; adding or moving a case can change them. Position
    // errors come back as XE_ADDRESS and size errors as XE_VALUE.
    struct {
        const char* why;
        std::int32_t rc;
        std::int32_t want;
    } cases[] = {
        {"width: unknown handle", XP_SetColWidthEx(0x5555, 0, 0, 0, 850), XE_HANDLE},
        {"width: sheet number = count", XP_SetColWidthEx(b8.id, 2, 0, 0, 850), XE_SHEETNO},
        {"width: column 256", XP_SetColWidthEx(b8.id, 0, 250, 256, 850), XE_ADDRESS},
        {"width: reversed bounds are fine", XP_SetColWidthEx(b8.id, 0, 5, 3, 850), XE_OK},
        {"width: 256 characters", XP_SetColWidthEx(b8.id, 0, 0, 0, 25600), XE_VALUE},
        {"width: units directly", XP_SetColWidthEx(b8.id, 0, 9, 9, -300), XE_OK},
        {"height: unknown handle", XP_SetRowHeight(0x5555, 0, 0, 12.0), XE_HANDLE},
        {"height: last BIFF8 row", XP_SetRowHeight(b8.id, 0, 65535, 12.0), XE_OK},
        {"height: BIFF8 row 65536", XP_SetRowHeight(b8.id, 0, 65536, 12.0), XE_ADDRESS},
        {"height: BIFF5 row 16384", XP_SetRowHeight(b5.id, 0, 16384, 12.0), XE_ADDRESS},
        {"height: above 409 points", XP_SetRowHeight(b8.id, 0, 1, 410.0), XE_VALUE},
        {"height: sheet -1", XP_SetRowHeight(b8.id, -1, 1, 12.0), XE_SHEETNO},
        {"font: unknown handle", XP_SetDefFontW(0x5555, u"Arial", 10), XE_HANDLE},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rc, c.want) << c.why;

    // The records stored for the sheet: COLINFO 3-5 and 9, ROW 65535.
    CFCB* book = XM_Book(b8.id);
    ASSERT_NE(book, nullptr);
    const CSCB& s = *book->Sheet(0);
    // Two records for the two accepted width calls: the refused ones, among them 250 to 256 with a
    // valid first column, left nothing behind.
    ASSERT_EQ(s.m_lstCol.Count(), 2u);
    const std::vector<std::uint8_t> c0(s.m_lstCol.At(0).Data().begin(), s.m_lstCol.At(0).Data().end());
    // Six little-endian words: first column, last column, width, XF, options, reserved. 0x1F, 0x09
    // is 0x091F = 2335, and the reversed bounds 5 and 3 are stored in ascending order.
    EXPECT_EQ(c0, (std::vector<std::uint8_t>{3, 0, 5, 0, 0x1F, 0x09, 15, 0, 2, 0, 4, 0})) << "2335 units, XF 15";
    const std::vector<std::uint8_t> c1(s.m_lstCol.At(1).Data().begin(), s.m_lstCol.At(1).Data().end());
    EXPECT_EQ(c1, (std::vector<std::uint8_t>{9, 0, 9, 0, 0x2C, 0x01, 15, 0, 2, 0, 4, 0})) << "300 units";
    const ListEs::Rec* row = s.m_rows.Find(65535);
    ASSERT_NE(row, nullptr);
    // 12 points x 20 = 240 twips, or 0xF0, and row 65535 fills its word with 0xFF, 0xFF. The
    // refused calls for row 65536 and for 410 points did not alter it.
    EXPECT_EQ(row->data, (std::vector<std::uint8_t>{0xFF, 0xFF, 0, 0, 0, 0, 0xF0, 0, 0, 0, 0, 0, 0x40, 0x01, 0, 0}));
}
