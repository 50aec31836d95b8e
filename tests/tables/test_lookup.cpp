// Font and number-format lookup-or-append.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/model/BookTable.h"
#include "engine/text/Unicnv.h"
#include "tables/MiniBook.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

// The FONT record of a font index, decoded.
struct FontFields {
    // The braces in kFontCases fill these members in declaration order, so moving one changes
    // which expected number is compared with which field.
    int height, options, colour, weight, escapement, underline, family, charset, reserved;
    std::u16string name;
};

// Reads the fields in the order in which they lie in the record. The index must name an existing
// font: FontIndexToPos gives -1 for 4, and the cast would turn that into a huge position.
FontFields FontOf(const CFCB& b, int index) {
    const ListRec& r = b.m_lstFnt.At(static_cast<std::size_t>(FontIndexToPos(index)));
    TLeReader rd(r.Data());
    FontFields f{};
    f.height = rd.u16();
    f.options = rd.u16();
    f.colour = rd.u16();
    f.weight = rd.u16();
    f.escapement = rd.u16();
    f.underline = rd.u8();
    f.family = rd.u8();
    f.charset = rd.u8();
    f.reserved = rd.u8();
    // Counts characters in a BIFF8 record but bytes in a BIFF5 one, which is why the two branches
    // read the name differently.
    const int cch = rd.u8();
    if (b.Is97()) {
        // Bit 0 of this byte selects two-byte characters; when it is clear, each character is
        // stored as one byte and widened here.
        const int opt = rd.u8();
        for (int i = 0; i < cch; ++i) f.name.push_back(opt & 1 ? rd.u16() : rd.u8());
    } else {
        // The bytes are gathered first and converted together, because a Shift-JIS character may
        // take two of them: 明朝 is four bytes and two UTF-16 units.
        std::string s;
        for (int i = 0; i < cch; ++i) s.push_back(static_cast<char>(rd.u8()));
        f.name = Cp932ToUtf16(s);
    }
    EXPECT_TRUE(rd.ok());
    return f;
}

TEST(FontLookup, SameFontSameIndexAndNumberingSkipsFour) {
    auto b = NewBook(true);
    const int a = XM_FontNo(*b, u"Arial", 12, 10, kFontBold, 0);
    // Five default fonts take indexes 0-3 and 5: the first added font is at
    // list position 5 and has index 6.
    EXPECT_EQ(a, 6);
    // The same request must give the same index, both directly after the first call and once
    // another font has been added behind it. The italic request differs in its style alone and
    // still gets a record of its own, index 7.
    EXPECT_EQ(XM_FontNo(*b, u"Arial", 12, 10, kFontBold, 0), 6);
    EXPECT_EQ(XM_FontNo(*b, u"Arial", 12, 10, kFontItalic, 0), 7);
    EXPECT_EQ(XM_FontNo(*b, u"Arial", 12, 10, kFontBold, 0), 6);
    // Above the gap an index is one more than its list position, so 6 maps to 5. Index 4 has no
    // record and maps to -1.
    EXPECT_EQ(FontIndexToPos(6), 5);
    EXPECT_EQ(FontIndexToPos(4), -1);
    // A request never matches a default font: its reserved byte is 0xA2.
    EXPECT_EQ(XM_FontNo(*b, u"ＭＳ Ｐゴシック", 11, 0, 0, 0), 8);
    EXPECT_EQ(FontOf(*b, 8).reserved, 0xA2);
}

// When rc is negative the call must fail with that code, and want is left empty because it is not
// looked at.
struct FontCase {
    const char* why;
    bool is97;
    const char16_t* name;
    double point;
    int col, styl, underline;
    int rc;   // 0: a font index expected
    FontFields want;
};

// NaN compares false with any limit, so a plain range check would let it through to the integer
// conversion, whose result is undefined for NaN.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Heights are points times 20, cut to whole numbers: 12 gives 240, 409 gives 8180, and 10.52 gives
// 210.4 and so 210. Options 0x0A are italic (0x02) plus strike (0x08); bold shows in the weight
// 700 and not in the options. Colour 0x7FFF is automatic. The name limit works out at 32 bytes of
// text: 32 Latin or 16 wide characters fit in BIFF8, and 16 kanji fill the same 32 bytes in
// Shift-JIS.
const FontCase kFontCases[] = {
    {"bold italic strike, coloured, single underline", true, u"Arial", 12, 10, kFontBold | kFontItalic | kFontStrike, 1,
     0, {240, 0x0A, 10, 700, 0, 1, 0, 128, 0xA2, u"Arial"}},
    {"subscript wins over superscript", true, u"Arial", 12, 0, kFontSuper | kFontSub, 0, 0,
     {240, 0, 0x7FFF, 400, 2, 0, 0, 128, 0xA2, u"Arial"}},
    {"superscript alone", true, u"Arial", 12, 0, kFontSuper, 0, 0, {240, 0, 0x7FFF, 400, 1, 0, 0, 128, 0xA2, u"Arial"}},
    {"negative colour and underline mean automatic / none", true, u"Arial", 12, -5, 0, -3, 0,
     {240, 0, 0x7FFF, 400, 0, 0, 0, 128, 0xA2, u"Arial"}},
    {"double accounting underline stored as is", true, u"Arial", 12, 0, 0, 0x22, 0,
     {240, 0, 0x7FFF, 400, 0, 0x22, 0, 128, 0xA2, u"Arial"}},
    {"empty name and size -1: the book's default font name and size", true, u"", -1.0, 0, 0, 0, 0,
     {220, 0, 0x7FFF, 400, 0, 0, 0, 128, 0xA2, u"ＭＳ Ｐゴシック"}},
    {"size 0 means 11 points", true, u"Arial", 0, 0, 0, 0, 0, {220, 0, 0x7FFF, 400, 0, 0, 0, 128, 0xA2, u"Arial"}},
    {"a size below 1 point is raised to 1", true, u"Arial", 0.4, 0, 0, 0, 0,
     {20, 0, 0x7FFF, 400, 0, 0, 0, 128, 0xA2, u"Arial"}},
    {"a size above 409 points is cut to 409", true, u"Arial", 1000, 0, 0, 0, 0,
     {8180, 0, 0x7FFF, 400, 0, 0, 0, 128, 0xA2, u"Arial"}},
    {"NaN size is taken as no size (11 points), never cast", true, u"Arial", kNaN, 0, 0, 0, 0,
     {220, 0, 0x7FFF, 400, 0, 0, 0, 128, 0xA2, u"Arial"}},
    {"fractional twips truncate: 10.52 pt is 210 twips", true, u"Arial", 10.52, 0, 0, 0, 0,
     {210, 0, 0x7FFF, 400, 0, 0, 0, 128, 0xA2, u"Arial"}},
    {"32 Latin characters fit", true, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef", 11, 0, 0, 0, 0,
     {220, 0, 0x7FFF, 400, 0, 0, 0, 128, 0xA2, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef"}},
    {"33 Latin characters do not", true, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefg", 11, 0, 0, 0, XE_TEXTLEN, {}},
    {"16 wide characters fit", true, u"ああああああああああああああああ", 11, 0, 0, 0, 0,
     {220, 0, 0x7FFF, 400, 0, 0, 0, 128, 0xA2, u"ああああああああああああああああ"}},
    {"17 wide characters do not", true, u"あああああああああああああああああ", 11, 0, 0, 0, XE_TEXTLEN, {}},
    {"BIFF5: 16 kanji are 32 Shift-JIS bytes", false, u"ああああああああああああああああ", 11, 0, 0, 0, 0,
     {220, 0, 0x7FFF, 400, 0, 0, 0, 128, 0xA2, u"ああああああああああああああああ"}},
    {"BIFF5: 33 bytes are too many", false, u"ああああああああああああああああa", 11, 0, 0, 0, XE_TEXTLEN, {}},
    {"BIFF5: empty name is the book's 明朝", false, u"", 11, 0, kFontBold, 0, 0,
     {220, 0, 0x7FFF, 700, 0, 0, 0, 128, 0xA2, u"明朝"}},
};

class FontRecords : public ::testing::TestWithParam<FontCase> {};

TEST_P(FontRecords, Built) {
    const FontCase& c = GetParam();
    auto b = NewBook(c.is97);
    const std::size_t before = b->m_lstFnt.Count();
    const int idx = XM_FontNo(*b, c.name, c.point, c.col, c.styl, c.underline);
    // A refused request must leave the font list as it was, so the count is compared with the one
    // taken before the call.
    if (c.rc < 0) {
        EXPECT_EQ(idx, c.rc) << c.why;
        EXPECT_EQ(b->m_lstFnt.Count(), before) << c.why;
        return;
    }
    // The book is new for each case, so the first added font has index 6. A smaller index would
    // mean that the request had matched a default font.
    ASSERT_EQ(idx, 6) << c.why;
    FontFields f = FontOf(*b, idx);
    const FontFields& w = c.want;
    EXPECT_EQ(f.height, w.height) << c.why;
    EXPECT_EQ(f.options, w.options) << c.why;
    EXPECT_EQ(f.colour, w.colour) << c.why;
    EXPECT_EQ(f.weight, w.weight) << c.why;
    EXPECT_EQ(f.escapement, w.escapement) << c.why;
    EXPECT_EQ(f.underline, w.underline) << c.why;
    EXPECT_EQ(f.family, w.family) << c.why;
    EXPECT_EQ(f.charset, w.charset) << c.why;
    EXPECT_EQ(f.reserved, w.reserved) << c.why;
    EXPECT_TRUE(f.name == w.name) << c.why;
}

INSTANTIATE_TEST_SUITE_P(Tables, FontRecords, ::testing::ValuesIn(kFontCases));

TEST(FormatLookup, ColourNamesAndNumbering) {
    for (bool is97 : {true, false}) {
        auto b = NewBook(is97);
        // The Japanese colour name is translated before the lookup, so both spellings lead to the
        // one stored text and share number 176.
        EXPECT_EQ(XM_FmtNo(*b, u"[赤]0.0"), 176);
        std::u16string t;
        ASSERT_TRUE(FindFmtText(*b, 176, t));
        EXPECT_TRUE(t == u"[Red]0.0");
        EXPECT_EQ(XM_FmtNo(*b, u"[Red]0.0"), 176);
        EXPECT_EQ(XM_FmtNo(*b, u"[赤]0.0"), 176);
        EXPECT_EQ(XM_FmtNo(*b, u"0.000"), 177);
        // A default format's text finds the default record.
        EXPECT_EQ(XM_FmtNo(*b, u"\\$#,##0_);\\(\\$#,##0\\)"), 23);
        // Two texts were new here, taking 176 and 177. The repeated ones and the default format 23
        // were found in the list and used up no number.
        EXPECT_EQ(b->m_nNextFmtNo, 178);
    }
}

// A null text means that the stored text must equal the input. The error cases leave it null as
// well, since their text is not compared.
struct FmtCase {
    const char* why;
    bool is97;
    std::u16string in;
    int rc;                 // 176 or an error
    const char16_t* text;   // stored text
};

// The input limit is 128 units in BIFF8 and 127 in BIFF5, and it counts UTF-16 units, not bytes:
// 127 kanji pass in BIFF5 although they take 254 bytes. Colour names are replaced directly after
// an opening bracket and outside double quotes.
const FmtCase kFmtCases[] = {
    {"[色3] becomes [Color3]", true, u"[色3]0", 176, u"[Color3]0"},
    {"every colour name", true, u"[青];[緑];[黄];[白];[黒];[水];[紫]", 176,
     u"[Blue];[Green];[Yellow];[White];[Black];[Cyan];[Magenta]"},
    {"inside double quotes nothing changes", true, u"\"[赤]\"0", 176, u"\"[赤]\"0"},
    {"after a closing quote translation resumes", true, u"\"a\"[赤]0", 176, u"\"a\"[Red]0"},
    {"only right after [", true, u"赤[ 赤]0", 176, u"赤[ 赤]0"},
    {"BIFF5 text is stored in Shift-JIS and reads back", false, u"yyyy\"年\"m\"月\"", 176, u"yyyy\"年\"m\"月\""},
    {"empty text", true, u"", XE_TEXTLEN, nullptr},
    {"128 units fit in BIFF8", true, std::u16string(128, u'0'), 176, nullptr},
    {"129 units do not", true, std::u16string(129, u'0'), XE_TEXTLEN, nullptr},
    {"127 units fit in BIFF5", false, std::u16string(127, u'0'), 176, nullptr},
    {"128 units do not in BIFF5", false, std::u16string(128, u'0'), XE_TEXTLEN, nullptr},
    {"translation past 255 units", true,
     [] {
         std::u16string s;
         // Gives 40 times 3 = 120 units, which is within the input limit. Translated, each part
         // becomes [Magenta] with 9 units, 360 in all, so the text is refused for its length after
         // translation.
         for (int i = 0; i < 40; ++i) s += u"[紫]";
         return s;
     }(),
     XE_TEXTLEN, nullptr},
    {"BIFF5: 127 kanji are 254 bytes", false, std::u16string(127, u'年'), 176, nullptr},
};

class FormatRecords : public ::testing::TestWithParam<FmtCase> {};

TEST_P(FormatRecords, Stored) {
    const FmtCase& c = GetParam();
    auto b = NewBook(c.is97);
    const std::size_t before = b->m_lstFmt.Count();
    // The first new format of a book has number 176, which is what the successful cases hold in
    // rc; the text is then looked up under that number.
    EXPECT_EQ(XM_FmtNo(*b, c.in), c.rc) << c.why;
    if (c.rc < 0) {
        EXPECT_EQ(b->m_lstFmt.Count(), before) << c.why;
        return;
    }
    std::u16string t;
    ASSERT_TRUE(FindFmtText(*b, c.rc, t)) << c.why;
    EXPECT_TRUE(t == (c.text ? std::u16string(c.text) : c.in)) << c.why;
}

INSTANTIATE_TEST_SUITE_P(Tables, FormatRecords, ::testing::ValuesIn(kFmtCases));

// A loaded book whose counter was left behind its own FORMAT numbers never
// hands out a number twice.
TEST(FormatLookup, NumbersAfterTheHighestRecord) {
    // The record is appended straight to the list, so the book's own counter learns nothing of
    // number 200. The text is then found under 200, and the next new text gets 201, one above the
    // highest record, instead of the 176 that a new book starts with.
    auto b = NewBook(true);
    std::vector<std::uint8_t> d;
    TLeWriter w(d);
    w.u16(200);
    PutBiff8String(w, u"0.0000");
    b->m_lstFmt.apd(kRecFORMAT, d);
    EXPECT_EQ(XM_FmtNo(*b, u"0.0000"), 200);
    EXPECT_EQ(XM_FmtNo(*b, u"0.00000"), 201);
}

// The entry points find the book by its id. Ids 0 and 12345 belong to no registered book, and an
// id stops working once the book is unregistered.
TEST(TablesEntry, HandlesAndReadBooks) {
    EXPECT_EQ(XP_FontNoW(0, u"Arial", 11, 0, 0, 0), XE_HANDLE);
    EXPECT_EQ(XP_FmtNoW(12345, u"0.0"), XE_HANDLE);
    std::uint32_t id = RegisterBook(NewBook(true));
    ASSERT_NE(id, 0u);
    // A null name and size -1 stand for the book's default font. The result is still a new record
    // with index 6, because a request does not match the default records. A null format text has
    // no such fallback and is an error.
    EXPECT_EQ(XP_FontNoW(id, nullptr, -1.0, 0, 0, 0), 6);
    EXPECT_EQ(XP_FmtNoW(id, u"[赤]0.0"), 176);
    EXPECT_EQ(XP_FmtNoW(id, nullptr), XE_TEXTLEN);
    // In read mode both lookups are refused, even for an Arial request that would be valid
    // otherwise.
    LookupBook(id)->m_bReadMode = 1;
    EXPECT_EQ(XP_FmtNoW(id, u"0.0"), XE_READBOOK);
    EXPECT_EQ(XP_FontNoW(id, u"Arial", 11, 0, 0, 0), XE_READBOOK);
    UnregisterBook(id);
    EXPECT_EQ(XP_FmtNoW(id, u"0.0"), XE_HANDLE);
}

// xlrd reads the added fonts and formats of both versions as stored.
TEST(FontLookup, XlrdReadsAddedFontsAndFormats) {
    TempDir dir;
    for (bool is97 : {true, false}) {
        auto b = NewBook(is97);
        const int f = XM_FontNo(*b, u"Courier New", 14, 10, kFontBold | kFontItalic, 2);
        const int m = XM_FmtNo(*b, u"[赤]0.0");
        // Fields that are not set here hold the empty request, so the merge in SetXf takes just
        // the font and the format from it.
        CELLATTR_t req;
        req.FntNo = static_cast<std::int16_t>(f);
        req.FmtNo = static_cast<std::int16_t>(m);
        ASSERT_EQ(SetXf(*b, 0, 1, 1, req, true), 0);
        const std::string path = dir.file(is97 ? "f8.xls" : "f5.xls");
        ASSERT_TRUE(SaveMiniBook(*b, path));
        XlrdView v = ReadWithXlrd(path);
        ASSERT_TRUE(v.ok);
        // The XF number is taken from the cell and not assumed, so the checks below follow the
        // whole chain from cell to XF to font and format.
        const int xf = v.cellXf[std::make_pair(1, 1)];
        auto& x = v.xfs[xf];
        EXPECT_EQ(x["font"], "6");
        EXPECT_EQ(x["font_name"], "Courier_New");
        // 14 points times 20.
        EXPECT_EQ(x["height"], "280");
        // xlrd's "bold" is option bit 0, which Excel, LibreOffice and POI
        // leave clear in BIFF8 (the weight says bold); compare the weight.
        EXPECT_EQ(x["weight"], "700");
        EXPECT_EQ(x["italic"], "1");
        EXPECT_EQ(x["underline"], "2");
        EXPECT_EQ(x["colour"], "10");
        EXPECT_EQ(x["format"], "176");
        EXPECT_EQ(x["format_str"], "[Red]0.0");
    }
}

}  // namespace
