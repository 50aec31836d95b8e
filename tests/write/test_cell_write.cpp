// Cell writing: the records written for each value, address checks, XF
// handling, texts in BIFF8 and BIFF5, and what xlrd reads back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/tables/Tables.h"
#include "engine/text/Unicnv.h"
#include "engine/write/BookFcb.h"
#include "engine/write/Engine.h"
#include "engine/write/StrBlock.h"
#include "write/BookStream.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

std::u16string U16(const std::string& s) { return Utf8ToUtf16(s); }

// Owns one book in a folder of its own. The destructor body runs before the members are destroyed,
// so a book that is still open is cancelled while its folder object still exists.
struct Book {
    TempDir dir;
    std::string path;
    std::uint32_t id = 0;
    explicit Book(int version = 97, int sheets = 1) {
        path = dir.file("b.xls");
        EXPECT_EQ(XP_CreateVW(U16(path).c_str(), sheets, version, &id), 0);
    }
    ~Book() {
        if (XM_Book(id)) XP_Cancel(id);
    }
    // Closing comes first because the records are read back from the file on disk, not from the
    // model in memory. Call it after the last write, since the writers need an open book.
    std::vector<StreamRec> CloseAndSheet(int n = 0) {
        EXPECT_EQ(XP_Close(id), 0);
        return SheetRecords(WalkRecords(WorkbookStream(path)), n);
    }
};

// An RK integer is a signed 30-bit value shifted left by two, with bit 1 set to mark an integer:
// 536870911 becomes 0x7FFFFFFC, then 0x7FFFFFFE, and zero becomes 2. Values outside -2^29 to 2^29
// - 1 go into an 8-byte NUMBER, where a double holds any 32-bit integer exactly.
TEST(CellWrite, IntegersUseRkOnlyWithin30Bits) {
    Book b;
    struct {
        std::int32_t v;
        std::uint16_t id;
        std::uint32_t rk;
    } cases[] = {
        {536870911, 0x027E, 0x7FFFFFFE},    // largest RK integer
        {-536870912, 0x027E, 0x80000002},   // smallest
        {0, 0x027E, 2},
        {536870912, 0x0203, 0},             // one past: NUMBER
        {-536870913, 0x0203, 0},
        {2147483647, 0x0203, 0},
    };
    int row = 0;
    for (const auto& c : cases) ASSERT_EQ(XP_WriteInt(b.id, 0, 0, row++, c.v), 0);
    auto sheet = b.CloseAndSheet();
    row = 0;
    for (const auto& c : cases) {
        // CellAt takes the column and then the row, like the writers, while xlrd's cell_value
        // takes the row first. Rows follow the order of the cases, so the counter had to restart
        // at 0.
        const StreamRec* r = CellAt(sheet, 0, row++);
        ASSERT_NE(r, nullptr) << c.v;
        EXPECT_EQ(r->id, c.id) << c.v;
        if (c.id == 0x027E) {
            // Row, column and XF index take two bytes each, so the value starts at byte 6 of the
            // record data.
            EXPECT_EQ(GetU32(r->data.data() + 6), c.rk) << c.v;
        } else {
            EXPECT_EQ(GetF64(r->data.data() + 6), static_cast<double>(c.v)) << c.v;
        }
    }
    EXPECT_EQ(Xlrd(b.path, "s = book.sheet_by_index(0)\nprint([int(s.cell_value(r, 0)) for r in range(6)])"),
              "[536870911, -536870912, 0, 536870912, -536870913, 2147483647]\n");
}

TEST(CellWrite, NegativeZeroIsStoredAsPositiveZero) {
    Book b;
    ASSERT_EQ(XP_WriteDouble(b.id, 0, 1, 1, -0.0), 0);
    auto sheet = b.CloseAndSheet();
    const StreamRec* r = CellAt(sheet, 1, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->id, 0x0203);
    // The bytes are compared because -0.0 == 0.0 holds for doubles and would hide a surviving sign
    // bit, the 0x80 in the last byte.
    EXPECT_EQ(std::vector<std::uint8_t>(r->data.begin() + 6, r->data.end()), std::vector<std::uint8_t>(8, 0));
}

TEST(CellWrite, AddressChecks) {
    struct {
        const char* why;
        int version, sheet, x, y, rc;
    } cases[] = {
        {"BIFF5 last row", 95, 0, 0, 16383, 0},
        {"BIFF5 row 16384", 95, 0, 0, 16384, XE_ADDRESS},
        {"BIFF8 last row", 97, 0, 0, 65535, 0},
        {"BIFF8 row 65536", 97, 0, 0, 65536, XE_ADDRESS},
        {"column 256", 97, 0, 256, 0, XE_ADDRESS},
        {"negative column", 97, 0, -1, 0, XE_ADDRESS},
        {"negative row", 97, 0, 0, -1, XE_ADDRESS},
        {"sheet = count", 97, 1, 0, 0, XE_SHEETNO},
        {"huge sheet number", 97, 0x7FFFFFFF, 0, 0, XE_SHEETNO},
    };
    for (const auto& c : cases) {
        // A new book for each case keeps an accepted write out of the next one. The three writers
        // must agree on the return code.
        Book b(c.version);
        EXPECT_EQ(XP_WriteInt(b.id, c.sheet, c.x, c.y, 1), c.rc) << c.why;
        EXPECT_EQ(XP_WriteStrW(b.id, c.sheet, c.x, c.y, u"t"), c.rc) << c.why;
        EXPECT_EQ(XP_WriteDouble(b.id, c.sheet, c.x, c.y, 1.5), c.rc) << c.why;
        EXPECT_EQ(XM_Book(b.id)->SheetCount(), 1u) << c.why << ": no sheet is created by a lookup";
    }
}

TEST(CellWrite, TextsInBiff8) {
    Book b;
    ASSERT_EQ(XP_WriteStrW(b.id, 0, 0, 0, u"A"), 0);
    ASSERT_EQ(XP_WriteStrW(b.id, 0, 0, 1, u"B"), 0);
    ASSERT_EQ(XP_WriteStrW(b.id, 0, 0, 2, u"A"), 0);
    // The leading apostrophe is dropped and the rest stays text: xlrd reads back the string 123,
    // not a number. The line feed in the next text turns on wrapping in that cell's XF, while the
    // plain cell at 0, 0 stays unwrapped.
    ASSERT_EQ(XP_WriteStrW(b.id, 0, 1, 0, u"'123"), 0);
    ASSERT_EQ(XP_WriteStrW(b.id, 0, 1, 1, u"line1\nline2"), 0);
    ASSERT_EQ(XP_WriteStrW(b.id, 0, 1, 2, u"日本語テキスト"), 0);
    ASSERT_EQ(XP_WriteStrW(b.id, 0, 1, 3, nullptr), 0);
    auto sheet = b.CloseAndSheet();
    std::uint32_t idx[3];
    for (int r = 0; r < 3; ++r) {
        const StreamRec* rec = CellAt(sheet, 0, r);
        ASSERT_NE(rec, nullptr);
        ASSERT_EQ(rec->id, 0x00FD);
        idx[r] = GetU32(rec->data.data() + 6);
    }
    EXPECT_EQ(idx[0], 0u);
    EXPECT_EQ(idx[1], 1u);
    EXPECT_EQ(idx[2], 0u) << "the same text shares its string";
    ASSERT_NE(CellAt(sheet, 1, 3), nullptr);
    EXPECT_EQ(CellAt(sheet, 1, 3)->id, 0x0201) << "a null text writes a BLANK";
    EXPECT_EQ(Xlrd(b.path, "s = book.sheet_by_index(0)\n"
                           "print([s.cell_value(r, 0) for r in range(3)], [s.cell_value(r, 1) for r in range(3)])\n"
                           "print(book.xf_list[s.cell_xf_index(1, 1)].alignment.text_wrapped,"
                           " book.xf_list[s.cell_xf_index(0, 0)].alignment.text_wrapped)"),
              "['A', 'B', 'A'] ['123', 'line1\\nline2', '日本語テキスト']\n1 0\n");
}

// A LABEL counts its length in bytes, here up to 255. 200 hiragana of two bytes each are cut to
// 127 characters, 254 bytes. With a one-byte letter in front, 1 + 127 x 2 = 255 fits exactly and
// xlrd sees 128 characters.
TEST(CellWrite, TextsInBiff5AreCodePageLabelsCutOnAWholeCharacter) {
    Book b(95);
    std::u16string longText(200, u'あ');   // 400 bytes in code page 932
    std::u16string mixed = u"a" + std::u16string(200, u'漢');   // 1 + 400 bytes: cut after 127 kanji
    ASSERT_EQ(XP_WriteStrW(b.id, 0, 0, 0, u"日本語"), 0);
    ASSERT_EQ(XP_WriteStrW(b.id, 0, 0, 1, longText.c_str()), 0);
    ASSERT_EQ(XP_WriteStrW(b.id, 0, 0, 2, mixed.c_str()), 0);
    auto sheet = b.CloseAndSheet();
    const StreamRec* r0 = CellAt(sheet, 0, 0);
    ASSERT_NE(r0, nullptr);
    EXPECT_EQ(r0->id, 0x0204);
    EXPECT_EQ(r0->data.size(), 8u + 6u);
    EXPECT_EQ(GetU16(r0->data.data() + 6), 6);
    EXPECT_EQ(GetU16(CellAt(sheet, 0, 1)->data.data() + 6), 254) << "255 would split a character";
    EXPECT_EQ(GetU16(CellAt(sheet, 0, 2)->data.data() + 6), 255);
    EXPECT_EQ(Xlrd(b.path, "s = book.sheet_by_index(0)\nv = [s.cell_value(r, 0) for r in range(3)]\n"
                           "print(v[0], len(v[1]), set(v[1]) == {'あ'}, len(v[2]), v[2][:2])"),
              "日本語 127 True 128 a漢\n");
}

TEST(CellWrite, SameCellTwiceKeepsTheSecondValue) {
    Book b;
    ASSERT_EQ(XP_WriteStrW(b.id, 0, 2, 2, u"first"), 0);
    ASSERT_EQ(XP_WriteInt(b.id, 0, 2, 2, 42), 0);
    ASSERT_EQ(XP_WriteDouble(b.id, 0, 0, 2, 1.25), 0);   // before it in the row
    auto sheet = b.CloseAndSheet();
    // The ids counted below are the forms the three writes take, so a string record left behind
    // under the number would raise the count to 3.
    int cells = 0;
    for (const auto& r : sheet)
        if (r.id == 0x027E || r.id == 0x00FD || r.id == 0x0203) ++cells;
    EXPECT_EQ(cells, 2);
    EXPECT_EQ(Xlrd(b.path, "s = book.sheet_by_index(0)\nprint(s.cell_value(2, 0), s.cell_value(2, 2))"), "1.25 42.0\n");
}

// XF handling of the writers: 15 keeps the cell's formatting, -15 replaces it.
TEST(CellWrite, XfFifteenKeepsAFillAndMinusFifteenDropsIt) {
    Book b;
    CELLATTR_t fill;
    XM_InitAttr(fill);
    fill.fPat = 1;
    fill.fPatFG = 10;   // red
    ASSERT_EQ(XP_SetAttr2(b.id, 0, 0, 0, &fill), 0);
    ASSERT_EQ(XP_SetAttr2(b.id, 0, 0, 1, &fill), 0);
    ASSERT_EQ(XP_WriteInt2(b.id, 0, 0, 0, 7, 15), 0);
    ASSERT_EQ(XP_WriteInt2(b.id, 0, 0, 1, 7, -15), 0);
    auto sheet = b.CloseAndSheet();
    // Bytes 4 and 5 hold the XF index. With 15 the number keeps the filled XF set before it, so
    // the index is not the plain 15; with -15 the cell returns to XF 15 and xlrd sees fill pattern
    // 0.
    EXPECT_GE(GetU16(CellAt(sheet, 0, 0)->data.data() + 4), 21);
    EXPECT_EQ(GetU16(CellAt(sheet, 0, 1)->data.data() + 4), 15);
    EXPECT_EQ(Xlrd(b.path, "s = book.sheet_by_index(0)\n"
                           "f = [book.xf_list[s.cell_xf_index(r, 0)].background.fill_pattern for r in range(2)]\n"
                           "print(s.cell_value(0, 0), f)"),
              "7.0 [1, 0]\n");
}

TEST(CellWrite, StringTableFullFailsWithoutTouchingTheCell) {
    Book b;
    ASSERT_EQ(XP_WriteInt(b.id, 0, 3, 3, 9), 0);
    StrBlock::Limits lim;
    lim.m_dwMaxUnique = 1;
    // The small table goes in before the first text, so no cell holds an index into the one it
    // replaces. It has room for one unique string, which "fits" takes; a later text succeeds if it
    // is that same string.
    XM_Book(b.id)->Writer()->ResetSst(std::make_unique<StrBlock>(lim));
    ASSERT_EQ(XP_WriteStrW(b.id, 0, 0, 0, u"fits"), 0);
    EXPECT_EQ(XP_WriteStrW(b.id, 0, 3, 3, u"does not fit"), XE_ADDREC);
    EXPECT_EQ(XP_WriteStrW(b.id, 0, 4, 4, u"with\nline feed"), XE_ADDREC);
    EXPECT_EQ(XP_WriteStrW(b.id, 0, 0, 1, u"fits"), 0) << "a string already in the table is reused";
    auto sheet = b.CloseAndSheet();
    ASSERT_NE(CellAt(sheet, 3, 3), nullptr);
    EXPECT_EQ(CellAt(sheet, 3, 3)->id, 0x027E) << "the old value stays";
    // The wrapped format for a line feed must not reach the cell before the string table accepts
    // the text, or the failed call would leave a formatted empty cell here.
    EXPECT_EQ(CellAt(sheet, 4, 4), nullptr) << "no wrap BLANK was left behind";
    EXPECT_EQ(Xlrd(b.path, "s = book.sheet_by_index(0)\nprint(s.cell_value(0, 0), s.cell_value(1, 0), s.cell_value(3, 3))"),
              "fits fits 9.0\n");
}

TEST(CellWrite, BoxLineOnOneCellSetsAllFourBorders) {
    Book b;
    // The low byte of the line value is the style and the high byte the colour index, so 0x0A01
    // gives 1 and 10. A range of one cell is its own top, bottom, left and right edge, so a single
    // XF must carry all four lines.
    ASSERT_EQ(XP_BoxLine(b.id, 0, 2, 2, 2, 2, 0x0A01), 0);   // thin, colour 10
    ASSERT_EQ(XP_BoxLine(b.id, 0, 0, 0, 300, 0, 1), XE_ADDRESS);
    ASSERT_EQ(XP_Close(b.id), 0);
    EXPECT_EQ(Xlrd(b.path, "s = book.sheet_by_index(0)\nx = book.xf_list[s.cell_xf_index(2, 2)].border\n"
                           "print(x.top_line_style, x.bottom_line_style, x.left_line_style, x.right_line_style,"
                           " x.top_colour_index, x.left_colour_index)"),
              "1 1 1 1 10 10\n");
}

}  // namespace
