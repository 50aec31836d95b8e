// The default FONT, FORMAT, XF and STYLE records of a new book: bytes, and
// what xlrd reads of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tables/MiniBook.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

// Turns the hex text of a case into bytes. The leading space in the format skips any blanks, and
// %2x takes at most two digits, so "DC 00" gives the two bytes 0xDC and 0x00.
std::vector<std::uint8_t> Hex(const char* s) {
    std::vector<std::uint8_t> v;
    unsigned b;
    int n;
    // %n stores how many characters were consumed and does not count in the return value, so a
    // result of 1 means one byte was read. At the end of the text sscanf returns EOF and the loop
    // ends; a non-hex character ends it too, and the bytes read so far are returned.
    while (std::sscanf(s, " %2x%n", &b, &n) == 1) {
        v.push_back(static_cast<std::uint8_t>(b));
        // Without this step the same pair would be read again and the loop would not end.
        s += n;
    }
    return v;
}

// Writes two digits and a space for each byte, which with the terminator fills the four characters
// of buf. The trailing space does no harm because both sides of the comparison in Bytes pass
// through here.
std::string HexOf(std::span<const std::uint8_t> d) {
    std::string s;
    char buf[4];
    for (std::uint8_t b : d) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        s += buf;
    }
    return s;
}

// One expected record. pos is the place in the list, not a font index: as index 4 is skipped, the
// font with index 5 sits at pos 4.
struct RecCase {
    const char* why;
    bool is97;
    std::int32_t version;
    std::int32_t culture;
    char list;   // F font, M format, X XF, S style
    std::size_t pos;
    const char* hex;   // record data
};

// Words are little-endian. In the first case DC 00 is 220 twentieths of a point, so 11 pt, and 90
// 01 is weight 400; a bold font has BC 02, which is 700. The BIFF8 name starts with its character
// count 08 and the flag 01 for two-byte characters, so 16 bytes follow. With flag 00, as for
// Arial, there is one byte per character.
const RecCase kRecCases[] = {
    // FONT: height, options, colour, weight, escapement, underline, family, charset, reserved, name.
    {"BIFF8 font 0, Japanese culture: 11 pt, family 3, charset 128, wide name", true, 97, 0, 'F', 0,
     "DC 00 00 00 FF 7F 90 01 00 00 00 03 80 00 08 01 "
     "2D FF 33 FF 20 00 30 FF B4 30 B7 30 C3 30 AF 30"},
    {"BIFF8 font 4 (index 5) is the 6 pt companion font", true, 97, 0, 'F', 4,
     "78 00 00 00 FF 7F 90 01 00 00 00 03 80 00 08 01 "
     "2D FF 33 FF 20 00 30 FF B4 30 B7 30 C3 30 AF 30"},
    {"BIFF8 font 0, other culture: Arial stored compressed", true, 97, 1, 'F', 0,
     "DC 00 00 00 FF 7F 90 01 00 00 00 03 80 00 05 00 41 72 69 61 6C"},
    {"BIFF5 font 1 is bold: option bit 0 and weight 700, name in Shift-JIS", false, 95, 0, 'F', 1,
     "DC 00 01 00 FF 7F BC 02 00 00 00 00 80 00 04 96 BE 92 A9"},
    {"BIFF5 font 3 is bold italic", false, 95, 0, 'F', 3,
     "DC 00 03 00 FF 7F BC 02 00 00 00 00 80 00 04 96 BE 92 A9"},
    // FORMAT: number, text (BIFF8 string / BIFF5 length byte).  0x5C is the yen sign of CP932.
    {"BIFF8 format 5 is 19 characters with 0x5C currency signs", true, 97, 0, 'M', 0,
     "05 00 13 00 00 22 5C 22 23 2C 23 23 30 3B 22 5C 22 5C 2D 23 2C 23 23 30"},
    {"BIFF8 fifth FORMAT record is number 42, before 41", true, 97, 0, 'M', 4,
     "2A 00 32 00 00 5F 20 22 5C 22 2A 20 23 2C 23 23 30 5F 20 3B 5F 20 22 5C 22 2A 20 5C 2D 23 2C 23 23 30 "
     "5F 20 3B 5F 20 22 5C 22 2A 20 22 2D 22 5F 20 3B 5F 20 40 5F 20"},
    {"BIFF8 last FORMAT record is number 26", true, 97, 0, 'M', 11,
     "1A 00 20 00 00 5C 24 23 2C 23 23 30 2E 30 30 5F 29 3B 5B 52 65 64 5D 5C 28 5C 24 23 2C 23 23 30 2E 30 30 5C 29"},
    {"BIFF5 format 5: length byte and bytes", false, 95, 0, 'M', 0,
     "05 00 13 22 5C 22 23 2C 23 23 30 3B 22 5C 22 5C 2D 23 2C 23 23 30"},
    // XF: font, format, protection, alignment, rotation, indent, used flags, borders, colours.
    {"BIFF8 XF 0: style XF, bottom aligned before 2002", true, 97, 0, 'X', 0,
     "00 00 00 00 F5 FF 20 00 00 00 00 00 00 00 00 00 00 00 C0 20"},
    {"BIFF8 XF 0 of a 2002 book is centred vertically", true, 2002, 0, 'X', 0,
     "00 00 00 00 F5 FF 10 00 00 00 00 00 00 00 00 00 00 00 C0 20"},
    {"BIFF8 XF 1: font 1, used byte 0xF4", true, 97, 0, 'X', 1,
     "01 00 00 00 F5 FF 20 00 00 F4 00 00 00 00 00 00 00 00 C0 20"},
    {"BIFF8 XF 3: font 2", true, 97, 0, 'X', 3,
     "02 00 00 00 F5 FF 20 00 00 F4 00 00 00 00 00 00 00 00 C0 20"},
    {"BIFF8 XF 15: the default cell XF, locked, parent 0", true, 97, 0, 'X', 15,
     "00 00 00 00 01 00 20 00 00 00 00 00 00 00 00 00 00 00 C0 20"},
    {"BIFF8 XF 16: percent style, font 1, format 9, used byte 0xF8", true, 97, 0, 'X', 16,
     "01 00 09 00 F5 FF 20 00 00 F8 00 00 00 00 00 00 00 00 C0 20"},
    {"BIFF8 XF 20: currency style, format 8", true, 97, 0, 'X', 20,
     "01 00 08 00 F5 FF 20 00 00 F8 00 00 00 00 00 00 00 00 C0 20"},
    {"BIFF5 XF 0: 16 bytes", false, 95, 0, 'X', 0, "00 00 00 00 F5 FF 20 00 C0 20 00 00 00 00 00 00"},
    {"BIFF5 XF 5", false, 95, 0, 'X', 5, "00 00 00 00 F5 FF 20 F4 C0 20 00 00 00 00 00 00"},
    {"BIFF5 XF 15", false, 95, 0, 'X', 15, "00 00 00 00 01 00 20 00 C0 20 00 00 00 00 00 00"},
    {"BIFF5 XF 17: comma [0] style uses font index 5", false, 95, 0, 'X', 17,
     "05 00 26 00 F5 FF 20 F8 C0 20 00 00 00 00 00 00"},
    // STYLE: XF | 0x8000, built-in style number, level 0xFF.
    {"first STYLE: XF 16 Percent", true, 97, 0, 'S', 0, "10 80 05 FF"},
    {"third STYLE: XF 18 Comma", true, 97, 0, 'S', 2, "12 80 03 FF"},
    {"last STYLE: XF 0 Normal", false, 95, 0, 'S', 5, "00 80 00 FF"},
};

class DefaultRecords : public ::testing::TestWithParam<RecCase> {};

// Builds a new book for the case, picks the list by its letter and compares one record as hex
// text, so a failure prints readable bytes. A letter other than F, M or X selects the styles.
TEST_P(DefaultRecords, Bytes) {
    const RecCase& c = GetParam();
    auto book = NewBook(c.is97, c.version, 1, c.culture);
    const List& l = c.list == 'F' ? book->m_lstFnt
                    : c.list == 'M' ? book->m_lstFmt
                    : c.list == 'X' ? book->m_lstXF
                                    : book->m_lstStl;
    // Leaves the test before At is called with a position past the end of the list.
    ASSERT_LT(c.pos, l.Count()) << c.why;
    EXPECT_EQ(HexOf(l.At(c.pos).Data()), HexOf(Hex(c.hex))) << c.why;
}

INSTANTIATE_TEST_SUITE_P(Tables, DefaultRecords, ::testing::ValuesIn(kRecCases));

TEST(DefaultTables, RecordShapeAndNumbers) {
    for (bool is97 : {true, false}) {
        auto book = NewBook(is97);
        EXPECT_EQ(book->m_lstFnt.Count(), 5u);
        EXPECT_EQ(book->m_lstXF.Count(), 21u);
        EXPECT_EQ(book->m_lstStl.Count(), 6u);
        EXPECT_TRUE(book->m_lstAttr.empty());
        // Collected in list order, so the comparison below fixes the order of the records as well
        // as their numbers: 42 comes before 41 and 44 before 43.
        std::vector<int> numbers;
        for (const ListRec& r : book->m_lstFmt.Recs()) {
            EXPECT_EQ(r.id, kRecFORMAT);
            // The number is the first word of the record, for example 2A 00 for 42.
            numbers.push_back(GetU16(r.bytes.data()));
        }
        EXPECT_EQ(numbers, (std::vector<int>{5, 6, 7, 8, 42, 41, 44, 43, 23, 24, 25, 26}));
        for (const ListRec& r : book->m_lstFnt.Recs()) {
            EXPECT_EQ(r.id, kRecFONT);
            // Room for a longer name when the default font is rewritten in place.
            EXPECT_GE(r.bytes.capacity(), 79u);
        }
        for (const ListRec& r : book->m_lstXF.Recs()) EXPECT_EQ(r.len, is97 ? 20 : 16);
    }
}

// xlrd numbers the fonts 0, 1, 2, 3, 5 and reads the texts, the style XFs
// and the default cell XF as written.
TEST(DefaultTables, XlrdReadsThem) {
    TempDir dir;
    for (bool is97 : {true, false}) {
        auto book = NewBook(is97, 97, 1, 0);
        // One cell on XF 15 and one on XF 16 so the sheet is not empty.
        std::vector<std::uint8_t> blank = {0, 0, 0, 0, 15, 0};
        // The six bytes are three little-endian words: row 0, column 0, XF 15. The last check of
        // this test reads that XF back at (0, 0).
        book->Sheet(0)->m_cells.Insert(kRecBLANK, blank);
        const std::string path = dir.file(is97 ? "def8.xls" : "def5.xls");
        ASSERT_TRUE(SaveMiniBook(*book, path));
        XlrdView v = ReadWithXlrd(path);
        ASSERT_TRUE(v.ok);
        // Guards the indexing below, which goes up to XF 19.
        ASSERT_EQ(v.xfs.size(), 21u);
        // The third character of the BIFF8 name is a space in the record, but the view returns it
        // as an underscore, so the expected text has one as well.
        const std::string name = is97 ? "ＭＳ_Ｐゴシック" : "明朝";
        EXPECT_EQ(v.xfs[15]["font_name"], name);
        EXPECT_EQ(v.xfs[15]["height"], "220");
        // The protection word tells cell and style XFs apart by bit 0x0004. XF 15 has 0x0001,
        // locked and no style; XF 0 has 0xFFF5, where that bit is set.
        EXPECT_EQ(v.xfs[15]["is_style"], "0");
        EXPECT_EQ(v.xfs[15]["locked"], "1");
        EXPECT_EQ(v.xfs[15]["vert"], "2");
        // Both colours come from the word C0 20, which is 0x20C0: the low seven bits are 64 and
        // the next seven are 65.
        EXPECT_EQ(v.xfs[15]["pattern_colour"], "64");
        EXPECT_EQ(v.xfs[15]["background"], "65");
        EXPECT_EQ(v.xfs[0]["is_style"], "1");
        EXPECT_EQ(v.xfs[16]["font"], is97 ? "1" : "5");
        EXPECT_EQ(v.xfs[16]["format"], "9");
        EXPECT_EQ(v.xfs[17]["format"], "38");
        // In this raw literal the backslashes belong to the format text; they are the 0x5C bytes
        // of the FORMAT cases above.
        EXPECT_EQ(v.xfs[19]["format_str"], R"("\"#,##0;[Red]"\"\-#,##0)");
        if (is97) {
            EXPECT_EQ(v.xfs[3]["font"], "2");
        } else {
            EXPECT_EQ(v.xfs[1]["bold"], "1");
            EXPECT_EQ(v.xfs[3]["italic"], "1");
        }
        EXPECT_EQ(v.cellXf[std::make_pair(0, 0)], 15);
    }
}

}  // namespace
