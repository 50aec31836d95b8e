// Formula cells through the engine entry points: the FORMULA record (and
// STRING record) in the cell list, the result codes, and the reference-sheet
// declarations (BIFF5 EXTERNCOUNT / EXTERNSHEET, BIFF8 SUPBOOK and XTI).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "engine/io/ByteIO.h"
#include "engine/model/BookTable.h"
#include "engine/text/Unicnv.h"
#include "engine/write/Engine.h"
#include "engine/write/FormulaWrite.h"

using namespace LedrixR;

namespace {

// Upper-case pairs with one space between them, so byte k of the input starts at character 3 * k
// of the result. The tests rely on this when they skip 24 bytes with substr(24 * 3). Zero bytes
// give "".
std::string Hex(const std::uint8_t* p, std::size_t n) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        if (i) s += ' ';
        s += b;
    }
    return s;
}

// A new book for one test, cancelled (never written) at the end.
class Book {
public:
    // A constructor cannot use the ASSERT macros because they return, so a failed creation is only
    // recorded here and the test body still runs. 95 selects the BIFF5 format and 97 selects
    // BIFF8.
    explicit Book(bool biff5, int sheets = 3) {
        const std::u16string p = Utf8ToUtf16(m_dir.file("t.xls"));
        EXPECT_EQ(XP_CreateVW(p.c_str(), sheets, biff5 ? 95 : 97, &m_id), 0);
    }
    // The body runs before the members are destroyed, so the book is cancelled while its temporary
    // directory still exists. An id of 0 means no book was opened.
    ~Book() {
        if (m_id) XP_Cancel(m_id);
    }
    std::uint32_t id() const { return m_id; }
    // Opens the engine's own book structure behind the handle, so tests can read lists that the
    // entry points do not return and can plant records in them. It must only be called on a book
    // that was created.
    CFCB& cfcb() const { return *XM_Book(m_id); }
    // The cell's record(s) in file form, or "" when the cell is empty.
    std::string Cell(int sheet, int x, int y) const {
        // Find fills the hit with a pointer and a size that cover the headers too, and for a text
        // answer the STRING record that follows. The bytes are turned into text at once, so no
        // pointer into the cell list outlives the call.
        CellHit h;
        if (!cfcb().Sheet(sheet)->m_cells.Find(x, y, h)) return "";
        return Hex(h.rec, h.size);
    }
    // Lists the sheet's kept records in order as "id:data", joined by " | ". The id is a
    // four-digit number and not in file byte order, and the length is left out: a count record of
    // 2 reads "0016:02 00".
    std::string Kept(int sheet) const {
        std::string s;
        for (const ListRec& r : cfcb().Sheet(sheet)->m_lstKept.Recs()) {
            char b[8];
            std::snprintf(b, sizeof b, "%04X:", r.id);
            s += (s.empty() ? "" : " | ") + std::string(b) + Hex(r.bytes.data(), r.len);
        }
        return s;
    }

private:
    ledrix_test::TempDir m_dir;
    std::uint32_t m_id = 0;
};

// The fields are value, type, text length and text. The types are 0 number, 1 boolean, 2 error and
// 3 text, and the value is unused for text.
FUNCANSERW_t Num(double v) { return {v, 0, 0, nullptr}; }
FUNCANSERW_t Bool(double v) { return {v, 1, 0, nullptr}; }
FUNCANSERW_t Err(double v) { return {v, 2, 0, nullptr}; }
// The length counts UTF-16 units without the terminator. Only the pointer is stored here, so the
// text must outlive the answer; the literals in the tables do.
FUNCANSERW_t Text(const char16_t* t) {
    return {0, 3, static_cast<std::int16_t>(std::u16string_view(t).size()), t};
}

// One formula with its cached answer and the exact bytes it must give. The answer is ignored
// unless hasAnswer is set: no answer at all differs from an answer of zero, as the flag bytes 03
// 00 against 00 00 in the first two rows show.
struct RecordCase {
    const char16_t* text;
    bool biff5;
    bool hasAnswer;
    FUNCANSERW_t answer;
    const char* record;   // header and data of FORMULA (and STRING)
    const char* why;
};

// After the 4-byte header come row, column and format (02 00 01 00 0F 00), 8 result bytes, 2 flag
// bytes, 4 zero bytes and the token length, which makes 22 bytes before the tokens. For =1+2 the
// tokens take 7 bytes, so the record length is 29, or 1D. A result that is not a number ends in FF
// FF, and its first byte gives the kind: 0 text, 1 boolean, 2 error. In the last row the literal
// keeps its sign in the tokens (the 80 byte); only the cached result loses it.
const RecordCase kRecords[] = {
    {u"=1+2", false, false, {},
     "06 00 1D 00 02 00 01 00 0F 00 00 00 00 00 00 00 00 00 03 00 00 00 00 00 07 00 1E 01 00 1E 02 00 03",
     "no answer: zero result, recalculate always and on load"},
    {u"=1+2", false, true, Num(3),
     "06 00 1D 00 02 00 01 00 0F 00 00 00 00 00 00 00 08 40 00 00 00 00 00 00 07 00 1E 01 00 1E 02 00 03",
     "number answer"},
    {u"=1<2", false, true, Bool(1),
     "06 00 1D 00 02 00 01 00 0F 00 01 00 01 00 00 00 FF FF 00 00 00 00 00 00 07 00 1E 01 00 1E 02 00 09",
     "boolean answer"},
    {u"=1/0", false, true, Err(7),
     "06 00 1D 00 02 00 01 00 0F 00 02 00 07 00 00 00 FF FF 00 00 00 00 00 00 07 00 1E 01 00 1E 00 00 06",
     "error answer"},
    {u"=\"ab\"", false, true, Text(u"ab"),
     "06 00 1B 00 02 00 01 00 0F 00 00 00 00 00 00 00 FF FF 00 00 00 00 00 00 05 00 17 02 00 61 62 "
     "07 02 05 00 02 00 00 61 62",
     "text answer: STRING record after the FORMULA"},
    {u"=\"\u65E5\"", false, true, Text(u"\u65E5"),
     "06 00 1B 00 02 00 01 00 0F 00 00 00 00 00 00 00 FF FF 00 00 00 00 00 00 05 00 17 01 01 E5 65 "
     "07 02 05 00 01 00 01 E5 65",
     "text answer in UTF-16"},
    {u"=\"ab\"", true, true, Text(u"ab"),
     "06 00 1A 00 02 00 01 00 0F 00 00 00 00 00 00 00 FF FF 00 00 00 00 00 00 04 00 17 02 61 62 "
     "07 02 04 00 02 00 61 62",
     "BIFF5 text answer: byte count and Shift-JIS bytes"},
    {u"=\"\u65E5\"", true, true, Text(u"\u65E5"),
     "06 00 1A 00 02 00 01 00 0F 00 00 00 00 00 00 00 FF FF 00 00 00 00 00 00 04 00 17 02 93 FA "
     "07 02 04 00 02 00 93 FA",
     "BIFF5 Shift-JIS"},
    {u"=SUM({1})", false, false, {},
     "06 00 2E 00 02 00 01 00 0F 00 00 00 00 00 00 00 00 00 03 00 00 00 00 00 0C 00 "
     "60 00 00 00 00 00 00 00 42 01 04 00 00 00 00 01 00 00 00 00 00 00 F0 3F",
     "token length excludes the array data that follows the tokens"},
    {u"=-0.0+0", false, true, Num(-0.0),
     "06 00 23 00 02 00 01 00 0F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0D 00 1F 00 00 00 00 00 00 "
     "00 80 1E 00 00 03",
     "a cached minus zero is stored as zero"},
};

TEST(FormulaRecord, Layout) {
    for (const RecordCase& c : kRecords) {
        // Each case gets its own book because the format is fixed at creation and the rows mix
        // both.
        Book b(c.biff5);
        // Column 1, row 2 and format 15 differ from each other, so swapped fields would show up in
        // the bytes. A null answer pointer selects the form without a cached result.
        ASSERT_EQ(XP_WriteFunc3W(b.id(), 0, 1, 2, c.text, 15, c.hasAnswer ? &c.answer : nullptr), 0) << c.why;
        EXPECT_EQ(b.Cell(0, 1, 2), c.record) << c.why;
    }
}

// The calls sit in the initialiser lists, so they have all run, in order, before the loop compares
// the codes.
TEST(FormulaRecord, ResultCodes) {
    Book b(false);
    const std::uint32_t id = b.id();
    struct {
        std::int32_t rc;
        std::int32_t want;
        const char* why;
    } cases[] = {
        {XP_WriteFuncW(0, 0, 0, 0, u"=1"), XE_HANDLE, "no book"},
        {XP_WriteFuncW(id, 3, 0, 0, u"=1"), XE_SHEETNO, "sheet beyond the book"},
        {XP_WriteFuncW(id, 0, 256, 0, u"=1"), XE_ADDRESS, "column 256"},
        {XP_WriteFuncW(id, 0, 0, 65536, u"=1"), XE_ADDRESS, "row 65536"},
        {XP_WriteFuncW(id, 0, 0, 0, u"=1+"), FE_FORMULA, "text that does not compile"},
        {XP_WriteFuncW(id, 0, 0, 0, nullptr), FE_FORMULA, "null text is empty text"},
        {XP_WriteFuncW(id, 0, 0, 0, u"=Sheet2!A1"), FE_FORMULA, "sheet not declared"},
    };
    // The valid addresses all aim at cell (0, 0), so the one look at that cell afterwards covers
    // each of these failures. The limits are tested one step past the end: 256 columns are
    // numbered 0 to 255 and 65536 rows 0 to 65535.
    for (const auto& c : cases) EXPECT_EQ(c.rc, c.want) << c.why;
    EXPECT_EQ(b.Cell(0, 0, 0), "") << "a failed write leaves the cell alone";

    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // A BIFF8 record holds at most 8224 bytes of data, and STRING spends 3 of them on the count
    // and option byte. 8192 single-byte characters need 8195 and fit, while 4200 UTF-16 units need
    // 8403 and do not. 8193 characters would need only 8196 bytes, so that case tests the separate
    // limit on units. The strings are named variables because the answers point into them until
    // the loop ends.
    std::u16string big8192(8192, u'x'), big8193(8193, u'x'), wide(4200, u'\u65E5');
    struct {
        FUNCANSERW_t ans;
        std::int32_t want;
        const char* why;
    } answers[] = {
        {{0, 4, 0, nullptr}, XE_VALUE, "unknown answer type"},
        {{0, -1, 0, nullptr}, XE_VALUE, "negative answer type"},
        {Num(nan), XE_VALUE, "NaN would read back as another kind of result"},
        {Num(inf), XE_VALUE, "infinity"},
        {Bool(2), XE_VALUE, "boolean other than 0 or 1"},
        {Err(3), XE_VALUE, "unknown error code"},
        {Err(1e300), XE_VALUE, "error code out of range"},
        {{0, 3, -1, u""}, XE_TEXTLEN, "negative text length"},
        {{0, 3, 5, nullptr}, XE_VALUE, "text length without text"},
        {{0, 3, 8193, big8193.c_str()}, XE_TEXTLEN, "text longer than 8192 units"},
        {{0, 3, 4200, wide.c_str()}, XE_TEXTLEN, "UTF-16 text beyond one STRING record"},
        {{0, 3, 8192, big8192.c_str()}, 0, "8192 single-byte characters fit one STRING record"},
        {Err(42), 0, "#N/A"},
        {Bool(0), 0, "FALSE"},
    };
    // The formula is the same valid "=1" each time, so a code other than 0 can come only from the
    // answer.
    for (const auto& a : answers) EXPECT_EQ(XP_WriteFunc3W(id, 0, 1, 1, u"=1", 15, &a.ans), a.want) << a.why;
}

TEST(FormulaRecord, Biff5RecordLimit) {
    // BIFF5 records hold at most 2080 bytes of data: 22 bytes of FORMULA
    // head leave 2058 for the tokens.
    Book b(true);
    // 1.5 is not whole, so it needs a 9-byte tNum instead of the 3-byte tInt. 205 * 9 + 204 + 9 is
    // 2058, and with the 22 bytes of head the record is exactly 2080 bytes long.
    std::u16string exact;   // 2058 bytes: 205 tNum + 204 tAdd + 9 tPercent
    for (int i = 0; i < 204; ++i) exact += u"1.5+";
    exact += u"1.5%%%%%%%%%";
    EXPECT_EQ(XP_WriteFuncW(b.id(), 0, 0, 0, exact.c_str()), 0);
    // One more percent sign adds a single token byte, which is the smallest possible step over the
    // limit. The excess is reported as a formula error, not as a text length error.
    EXPECT_EQ(XP_WriteFuncW(b.id(), 0, 0, 1, (exact + u"%").c_str()), FE_FORMULA);
    const std::u16string text(2079, u'x');
    // Both answers share one buffer and differ only in the stated length, which decides how much
    // is used. BIFF5 STRING data has a 2-byte count and no option byte, so 2078 characters make
    // 2080 bytes and 2079 make one too many.
    FUNCANSERW_t ok{0, 3, 2078, text.c_str()}, over{0, 3, 2079, text.c_str()};
    EXPECT_EQ(XP_WriteFunc3W(b.id(), 0, 1, 0, u"=1", 15, &ok), 0) << "STRING data of 2080 bytes";
    EXPECT_EQ(XP_WriteFunc3W(b.id(), 0, 1, 1, u"=1", 15, &over), XE_TEXTLEN);
}

TEST(RefSheets, ResultCodes) {
    Book b(false);
    struct {
        std::int32_t rc;
        std::int32_t want;
        const char* why;
    } cases[] = {
        {XP_SetRefSheetW(0, 0, u"Sheet2"), XE_HANDLE, "no book"},
        {XP_SetRefSheetW(b.id(), 3, u"Sheet2"), XE_SHEETNO, "sheet beyond the book"},
        {XP_SetRefSheetW(b.id(), -1, u"Sheet2"), XE_SHEETNO, "negative sheet"},
        {XP_SetRefSheetW(b.id(), 0, u""), XE_VALUE, "no name"},
        {XP_SetRefSheetW(b.id(), 0, nullptr), XE_VALUE, "null list"},
        {XP_SetRefSheetW(b.id(), 0, u"Sheet2//Sheet3"), XE_VALUE, "empty name"},
        {XP_SetRefSheetW(b.id(), 0, u"Sheet2/"), XE_VALUE, "trailing separator"},
        {XP_SetRefSheetW(b.id(), 0, u"12345678901234567890123456789012"), XE_VALUE, "32 units"},
        {XP_SetRefSheetW(b.id(), 0, u"1234567890123456789012345678901"), 0, "31 units"},
        {XP_SetRefSheetW(b.id(), 0, u"Sheet2/Sheet3/Sheet1/x//"), 0, "names beyond the sheet count are not read"},
    };
    // A name may have at most 31 units. The last row shows where reading stops: the book has three
    // sheets, so three names are taken and the empty ones after "x" raise no error.
    for (const auto& c : cases) EXPECT_EQ(c.rc, c.want) << c.why;
}

TEST(RefSheets, Biff5ExternSheetRecords) {
    Book b(true);
    ASSERT_EQ(XP_SetRefSheetW(b.id(), 0, u"Sheet3/Sheet2"), 0);
    // The count record comes first, then one record per name in the order declared, not in sheet
    // order. Each holds the name length, a byte 03 and the name.
    EXPECT_EQ(b.Kept(0), "0016:02 00 | 0017:06 03 53 68 65 65 74 33 | 0017:06 03 53 68 65 65 74 32");
    // Numbered by the records: Sheet2 is the second, Sheet3 the first.
    ASSERT_EQ(XP_WriteFuncW(b.id(), 0, 0, 0, u"=Sheet2!A1+Sheet3!B2"), 0);
    // Skipping 24 bytes lands on the token length: 25 is 37, two references of 18 bytes and one
    // add. A reference holds its record number negated, so FE FF (-2) is the second record and FF
    // FF (-1) the first. The sheet index follows twice, as first and last sheet: 1 for Sheet2 and
    // 2 for Sheet3.
    EXPECT_EQ(b.Cell(0, 0, 0).substr(24 * 3),
              "25 00 5A FE FF 00 00 00 00 00 00 00 00 01 00 01 00 00 C0 00 "
              "5A FF FF 00 00 00 00 00 00 00 00 02 00 02 00 01 C0 01 03");
    // A second declaration replaces the list; its records follow the old ones.
    ASSERT_EQ(XP_SetRefSheetW(b.id(), 0, u"Sheet2"), 0);
    // The earlier records must keep their places, because the formula already written refers to
    // them by number. Only the count rises, from 2 to 3.
    EXPECT_EQ(b.Kept(0),
              "0016:03 00 | 0017:06 03 53 68 65 65 74 33 | 0017:06 03 53 68 65 65 74 32 | "
              "0017:06 03 53 68 65 65 74 32");
    // Names are looked up in the latest declaration, so a record that is still in the sheet does
    // not make its name usable.
    EXPECT_EQ(XP_WriteFuncW(b.id(), 0, 0, 1, u"=Sheet3!A1"), FE_FORMULA) << "Sheet3 is no longer listed";
    ASSERT_EQ(XP_WriteFuncW(b.id(), 0, 0, 1, u"=Sheet2!A1"), 0);
    // Sheet2 now has two records, the second and the third. The number is still -2, so the earlier
    // one is used.
    EXPECT_NE(b.Cell(0, 0, 1).find("5A FE FF"), std::string::npos) << "the first record naming Sheet2";
    EXPECT_TRUE(b.cfcb().m_lstSupBook.Empty()) << "no SUPBOOK in a BIFF5 book";
    EXPECT_EQ(b.Kept(1), "") << "other sheets are not touched";
}

TEST(RefSheets, Biff8OneOwnSupBookAndSharedXti) {
    Book b(false);
    ASSERT_EQ(XP_SetRefSheetW(b.id(), 0, u"Sheet2"), 0);
    ASSERT_EQ(XP_SetRefSheetW(b.id(), 0, u"Sheet2/Sheet3"), 0);
    ASSERT_EQ(XP_SetRefSheetW(b.id(), 1, u"Sheet1"), 0);
    // This is a reference to the live book, so the checks further down see what the formulas add.
    const CFCB& book = b.cfcb();
    ASSERT_EQ(book.m_lstSupBook.Count(), 1u) << "one own-book SUPBOOK however often sheets are declared";
    // The sheet count, 3, followed by the mark 01 04 that stands for the book itself in place of a
    // file name.
    EXPECT_EQ(Hex(book.m_lstSupBook.At(0).bytes.data(), 4), "03 00 01 04");
    EXPECT_TRUE(book.m_lstXti.empty()) << "EXTERNSHEET entries come with the formulas";

    ASSERT_EQ(XP_WriteFuncW(b.id(), 0, 0, 0, u"=Sheet2!A1"), 0);
    ASSERT_EQ(XP_WriteFuncW(b.id(), 0, 0, 1, u"=SUM(Sheet2:Sheet3!A1)+sheet2!B1"), 0);
    ASSERT_EQ(XP_WriteFuncW(b.id(), 1, 0, 0, u"=Sheet1!C3"), 0);
    // Four sheet references give three entries. The range Sheet2:Sheet3 needs its own, while
    // sheet2!B1 reuses the entry of the first formula although its case differs. The list belongs
    // to the book, so the formula on the second sheet continues it.
    ASSERT_EQ(book.m_lstXti.size(), 3u);
    auto xti = [&](int i) {
        const XTI_t& x = book.m_lstXti[i];
        return std::to_string(x.iSupBook) + "," + std::to_string(x.itabFirst) + "," + std::to_string(x.itabLast);
    };
    EXPECT_EQ(xti(0), "0,1,1");
    EXPECT_EQ(xti(1), "0,1,2");
    EXPECT_EQ(xti(2), "0,0,0");
    // The token holds entry 2, then row 2 and column 2 for C3. In BIFF8 the two relative-reference
    // bits (C0) sit in the column word, whereas BIFF5 keeps them in the row word.
    EXPECT_NE(b.Cell(1, 0, 0).find("5A 02 00 02 00 02 C0"), std::string::npos);
}

TEST(RefSheets, Biff8OwnSupBookAfterExternalOnes) {
    // A book whose SUPBOOK list already names an external workbook with an
    // EXTERNSHEET entry for its sheet 1: the own-book SUPBOOK is added after
    // it and the entries of the two books are kept apart.
    Book b(false);
    CFCB& book = b.cfcb();
    // One sheet, then a 5-character file name and a 2-character sheet name, each with its length
    // and an option byte of 0.
    const std::uint8_t ext[] = {0x01, 0x00, 0x05, 0x00, 0x00, 'a', '.', 'x', 'l', 's', 0x02, 0x00, 0x00, 'S', '1'};
    ASSERT_EQ(book.m_lstSupBook.apd(0x01AE, ext, sizeof ext), 0);
    // The same sheet numbers that Sheet2 of this book needs, under another SUPBOOK. A search that
    // compared only the sheets would wrongly reuse this entry.
    book.m_lstXti.push_back(XTI_t{0, 1, 1});
    ASSERT_EQ(XP_SetRefSheetW(b.id(), 0, u"Sheet2"), 0);
    ASSERT_EQ(book.m_lstSupBook.Count(), 2u);
    ASSERT_EQ(XP_WriteFuncW(b.id(), 0, 0, 0, u"=Sheet2!A1"), 0);
    ASSERT_EQ(book.m_lstXti.size(), 2u) << "(0, 1, 1) belongs to the external book";
    EXPECT_EQ(book.m_lstXti[1].iSupBook, 1);
    // Entry 1 and not 0, so the reference leads to this book's own SUPBOOK.
    EXPECT_NE(b.Cell(0, 0, 0).find("5A 01 00 00 00 00 C0"), std::string::npos);
}

// NAME data: option flags, key, name length, formula length, 0, sheet
// (0 global, else sheet index + 1), four zero lengths, the name (BIFF8:
// option byte and characters; BIFF5: Shift-JIS bytes), the formula.
std::vector<std::uint8_t> NameData(bool biff5, std::u16string_view name, std::uint16_t itab,
                                   std::uint16_t flags = 0) {
    std::vector<std::uint8_t> d;
    TLeWriter w(d);
    const std::string sj = Utf16ToCp932(name);
    w.u16(flags);
    w.u8(0);
    // BIFF5 counts bytes and BIFF8 counts UTF-16 units: a name of two kanji gives 4 in the first
    // and 2 in the second.
    w.u8(static_cast<std::uint8_t>(biff5 ? sj.size() : name.size()));
    // The length of the formula at the end: one tInt token with its 2-byte value.
    w.u16(3);
    w.u16(0);
    w.u16(itab);
    w.u32(0);
    if (biff5) {
        w.bytes(sj.data(), sj.size());
    } else {
        // Option 1 marks UTF-16 characters, and it is used for plain ASCII names too.
        w.u8(1);
        w.utf16(name);
    }
    w.u8(0x1E);   // tInt 1
    w.u16(1);
    return d;
}

TEST(FormulaNames, LocalBeforeGlobal) {
    for (bool biff5 : {false, true}) {
        Book b(biff5);
        List& names = b.cfcb().m_lstNames;
        if (biff5) {
            // If this record were counted, each index expected below would be one too high in the
            // BIFF5 run.
            ASSERT_EQ(names.apd(0x0016, std::uint16_t{0}), 0) << "other records do not count";
        }
        ASSERT_EQ(names.apd(0x0018, NameData(biff5, u"\u5358\u4FA1", 0)), 0);   // 1: global
        ASSERT_EQ(names.apd(0x0018, NameData(biff5, u"Rate", 2)), 0);              // 2: Sheet2's
        ASSERT_EQ(names.apd(0x0018, NameData(biff5, u"Rate", 0)), 0);              // 3: global
        ASSERT_EQ(names.apd(0x0018, NameData(biff5, u"Hidden", 0, 0x0020)), 0);    // 4: built-in
        // The two bytes after 43 are the position of the name among the NAME records, counted from
        // 1. The sheet's own Rate is number 2 and the global one number 3, so the index tells
        // which was chosen. The formulas use a different case from the stored name.
        struct {
            int sheet;
            const char16_t* text;
            const char* tokens;   // from the token length on
            const char* why;
        } cases[] = {
            {0, u"=rate", "05 00 43 03 00 00 00", "the global name on a sheet without its own"},
            {1, u"=RATE", "05 00 43 02 00 00 00", "the sheet's own name wins"},
            {2, u"=\u5358\u4FA1*2", "09 00 43 01 00 00 00 1E 02 00 05", "non-ASCII name"},
            {0, u"=Hidden", nullptr, "built-in names are not matched by text"},
        };
        for (const auto& c : cases) {
            const std::int32_t rc = XP_WriteFuncW(b.id(), c.sheet, 0, 0, c.text);
            if (!c.tokens) {
                EXPECT_EQ(rc, FE_FORMULA) << c.why;
                continue;
            }
            ASSERT_EQ(rc, 0) << c.why;
            std::string cell = b.Cell(c.sheet, 0, 0).substr(24 * 3);
            if (biff5) {   // BIFF5 tName: index and 12 unused bytes
                std::string want = c.tokens;
                // A BIFF5 name token is 15 bytes long, against 5 in BIFF8, so the token length
                // grows by 10: 05 becomes 0F and 09 becomes 13.
                want.replace(0, 2, want.substr(0, 2) == "05" ? "0F" : "13");
                // 9 characters after "43" come the two bytes that follow the index. They are
                // replaced by the 12 unused bytes, and whatever follows the name token stays as it
                // is.
                want.replace(want.find("43") + 9, 5, "00 00 00 00 00 00 00 00 00 00 00 00");
                EXPECT_EQ(cell, want) << c.why << " (BIFF5)";
            } else {
                EXPECT_EQ(cell, c.tokens) << c.why;
            }
        }
    }
}

}  // namespace
