// Record lists, sheet names and the default records of a new book.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/io/ByteIO.h"
#include "engine/model/BookTable.h"
#include "engine/model/CFCB.h"
#include "engine/model/List.h"

using namespace LedrixR;

namespace {

// Turns text such as "01 0A" into bytes, reading exactly two characters for each byte. The digits
// must therefore come in complete pairs; blanks may stand between pairs but not inside one.
std::vector<std::uint8_t> Hex(const char* s) {
    std::vector<std::uint8_t> v;
    for (const char* p = s; *p;) {
        while (*p == ' ') ++p;
        // Blanks at the end of the text leave p on the terminator, so it has to be tested again
        // before two characters are read from it.
        if (!*p) break;
        v.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return v;
}

// Builds 12 data bytes: first column, last column and width, then three fixed values. The tests
// rely on the offsets, with the first column at 0 and the width at 4, and on the size, since 12
// plus a 4-byte record header gives 16 bytes.
std::vector<std::uint8_t> ColInfo(std::uint16_t f, std::uint16_t l, std::uint16_t w) {
    std::vector<std::uint8_t> v;
    TLeWriter o(v);
    o.u16(f);
    o.u16(l);
    o.u16(w);
    o.u16(15);
    o.u16(2);
    o.u16(4);
    return v;
}

// The arguments after the bytes are a row and the first and last column, and they have to agree
// with the range inside the record. The checks by index depend on the order of the insertions:
// after the first four calls, index 2 holds range 5-6.
TEST(SortedList, InsertionRules) {
    List l;
    // Column 0-256 and column 0-0 share a key (the key keeps the low byte of
    // the last column); both must stay.
    ASSERT_EQ(l.srtapd(0x007D, ColInfo(0, 256, 100), 0, 0, 256, false), 0);
    ASSERT_EQ(l.srtapd(0x007D, ColInfo(0, 0, 200), 0, 0, 0, false), 0);
    EXPECT_EQ(l.Count(), 2u);
    // An equal key with the same range replaces.
    ASSERT_EQ(l.srtapd(0x007D, ColInfo(5, 6, 300), 0, 5, 6, false), 0);
    ASSERT_EQ(l.srtapd(0x007D, ColInfo(5, 6, 400), 0, 5, 6, false), 0);
    ASSERT_EQ(l.Count(), 3u);
    // Offset 4 is the width. Finding 400 there with the count still 3 shows that the second 5-6
    // record took the place of the first and was not added beside it.
    EXPECT_EQ(GetU16(l.At(2).bytes.data() + 4), 400);
    // A smaller key goes in front of a larger one.
    ASSERT_EQ(l.srtapd(0x007D, ColInfo(3, 3, 1), 0, 3, 3, false), 0);
    // Index 2 held range 5-6 until now. Range 3-3 has taken that position, while the two records
    // for column 0 stay in front.
    EXPECT_EQ(GetU16(l.At(2).bytes.data()), 3);
    EXPECT_EQ(l.ByteTotal(), 4u * 16u);
}

// Both records carry row 9 but different column arguments, 0-0 and 3-4. For this record id the row
// alone decides, whereas the column records in the test above are kept side by side when their
// ranges differ.
TEST(SortedList, RowRecordOfTheSameRowIsReplaced) {
    List l;
    std::vector<std::uint8_t> row(16, 0);
    PutU16(row.data(), 9);
    ASSERT_EQ(l.srtapd(0x0208, row, 9, 0, 0, false), 0);
    // Byte 6 lies outside the row field in bytes 0 and 1, so it can mark the second version
    // without changing which row the record belongs to.
    row[6] = 0x55;
    ASSERT_EQ(l.srtapd(0x0208, row, 9, 3, 4, false), 0);
    ASSERT_EQ(l.Count(), 1u);
    EXPECT_EQ(l.At(0).bytes[6], 0x55);
}

// A record counts as its data plus 4 bytes for id and length. The total goes from 7 + 4 to 10 + 4
// when the first record grows from 3 to 6 data bytes, and to 10 when the empty record is erased.
TEST(PlainList, ByteTotalFollowsEdits) {
    List l;
    ASSERT_EQ(l.apd(0x0031, Hex("01 02 03")), 0);
    ASSERT_EQ(l.apd(0x000A), 0);
    EXPECT_EQ(l.ByteTotal(), 7u + 4u);
    ASSERT_EQ(l.SetData(0, Hex("01 02 03 04 05 06")), 0);
    EXPECT_EQ(l.ByteTotal(), 10u + 4u);
    ASSERT_EQ(l.Erase(1), 0);
    EXPECT_EQ(l.ByteTotal(), 10u);
    EXPECT_LT(l.SetData(5, Hex("01")), 0);
    // The record has 6 bytes, and two bytes written at offset 5 would end at 7. A patch never
    // makes a record longer; SetData is the call that changed the length above.
    EXPECT_LT(l.Patch(0, 5, Hex("01 02")), 0) << "a patch past the record end is refused";
    std::vector<std::uint8_t> out;
    l.WriteTo(out);
    // Comparing the whole output also proves that the refused SetData and Patch calls left the
    // record as it was.
    EXPECT_EQ(out, Hex("31 00 06 00 01 02 03 04 05 06"));
}

// The length passed in is 2 although 7 bytes are stored, because the last 5 form a complete record
// of their own. The written header must say 2, or a reader would take the second record for data
// of the first, while the total must count all 4 + 7 = 11 bytes.
TEST(PlainList, StoredBytesWithTrailingRecordCountInTheTotal) {
    List l;
    std::vector<std::uint8_t> stored = Hex("AA BB 07 02 01 00 CC");   // 2 data bytes + STRING record
    ASSERT_EQ(l.apdStored(0x0006, 2, stored), 0);
    std::vector<std::uint8_t> out;
    l.WriteTo(out);
    EXPECT_EQ(out, Hex("06 00 02 00 AA BB 07 02 01 00 CC"));
    EXPECT_EQ(l.ByteTotal(), out.size());
}

// Shift takes the first row to move, the distance and the last row allowed. Row 2 lies before the
// start and stays, 5 becomes 6, and 9 would become 10, beyond the limit of 9.
TEST(RowList, ShiftRekeysAndRewritesTheRowField) {
    ListEs l;
    std::vector<std::uint8_t> row(16, 0);
    for (std::uint16_t r : {2, 5, 9}) {
        PutU16(row.data(), r);
        ASSERT_EQ(l.srtapd(0x0208, row, r), 0);
    }
    l.Shift(5, 1, 9);   // 9 moves past the last row and is dropped
    ASSERT_EQ(l.Count(), 2u);
    ASSERT_NE(l.Find(6), nullptr);
    // The row is kept twice, as the list's key and in the first two bytes of the record. Both have
    // to change together, or the written file would still name row 5.
    EXPECT_EQ(GetU16(l.Find(6)->data.data()), 6);
    EXPECT_EQ(l.Find(5), nullptr);
    // Two rows are left, each with 4 header bytes and 16 data bytes.
    EXPECT_EQ(l.ByteTotal(), 40u);
}

// Writing index 100 into an empty table makes the count 101 but the capacity 128, so the two must
// not be mixed up. The stored 7 then serves as a marker: two entries inserted in front move it to
// 102, and three deleted there bring it back to 99.
TEST(Containers, CtrlBaseGrowthRule) {
    CCtrlBase t;
    ASSERT_EQ(t.SetAddress(100, 7), 0);
    EXPECT_EQ(t.Capacity(), 128u);
    EXPECT_EQ(t.Count(), 101u);
    EXPECT_EQ(t.GetAddress(100), 7u);
    // Reading past the end yields 0 and is not an error, so a caller can't tell a missing entry
    // from a stored 0.
    EXPECT_EQ(t.GetAddress(5000), 0u);
    ASSERT_EQ(t.Insert(0, 2), 0);
    EXPECT_EQ(t.GetAddress(102), 7u);
    ASSERT_EQ(t.Delete(0, 3), 0);
    EXPECT_EQ(t.GetAddress(99), 7u);
    // The table has 101 + 2 - 3 = 100 entries by now. An insertion at 500 would leave a gap and is
    // refused.
    EXPECT_LT(t.Insert(500, 1), 0);
}

// ---- Sheet names ---------------------------------------------------------------

CSCBCtrl SheetsNamed(std::initializer_list<const char16_t*> names) {
    // Creates all sheets first, which gives them default names, and then renames them by position.
    // The index of a sheet is thus its place in the list passed in.
    CSCBCtrl t;
    t.Insert(0, names.size());
    std::size_t i = 0;
    for (const char16_t* n : names) t.Get(static_cast<std::int64_t>(i++))->SetSheetNameW(n);
    return t;
}

TEST(SheetNames, DefaultNamesSkipNamesInUseWithoutRegardToCase) {
    CSCBCtrl t;
    ASSERT_EQ(t.Insert(0, 3), 0);
    EXPECT_EQ(t.Get(0)->Name(), u"Sheet1");
    EXPECT_EQ(t.Get(2)->Name(), u"Sheet3");
    // The lower-case name blocks "Sheet4" for the next default. "Sheet3" is free again after this,
    // yet it isn't handed out: the numbering goes on to "Sheet5".
    t.Get(2)->SetSheetNameW(u"sheet4");
    ASSERT_EQ(t.Insert(3, 1), 0);
    EXPECT_EQ(t.Get(3)->Name(), u"Sheet5");
}

TEST(SheetNames, CallerNamedSheet4MakesNextDefaultSheet5) {
    CSCBCtrl t;
    ASSERT_EQ(t.Insert(0, 3), 0);
    ASSERT_EQ(t.Insert(3, 1), 0);
    t.Get(3)->SetSheetNameW(u"Sheet4");
    // With the counter at 3 the next default name to try is "Sheet4", which the fourth sheet
    // already has. The counter alone can't guarantee a unique name, so the names in use must be
    // looked at too.
    t.m_nDefNameCounter = 3;   // as after creating three sheets
    ASSERT_EQ(t.Insert(4, 1), 0);
    EXPECT_EQ(t.Get(4)->Name(), u"Sheet5");
}

// One row of the table below: the label printed on failure, the names already in the book, the
// name to copy and the name expected for the copy.
struct CopyCase {
    const char* why;
    std::vector<const char16_t*> existing;
    const char16_t* source;
    const char16_t* copy;
};

class CopyNames : public ::testing::TestWithParam<CopyCase> {};

// Each case fills a new table, so no names carry over from one case to the next. Besides the exact
// name, the result must obey the general rules for sheet names, which guards the shortening cases.
TEST_P(CopyNames, FollowTheNumberingRule) {
    const auto& c = GetParam();
    CSCBCtrl t;
    t.Insert(0, c.existing.size());
    for (std::size_t i = 0; i < c.existing.size(); ++i) t.Get(static_cast<std::int64_t>(i))->SetSheetNameW(c.existing[i]);
    std::u16string got = t.GetCopySheetNameW(c.source);
    EXPECT_EQ(got, std::u16string(c.copy)) << c.why;
    EXPECT_LE(got.size(), 31u) << c.why;
    EXPECT_TRUE(CSCB::IsValidSheetNameW(got)) << c.why;
}

// A suffix is counted on only if its brackets hold a number; otherwise " (2)" is added. Shortening
// leaves room for the suffix: 27 units plus the 4 of " (2)" make 31. In the surrogate case a cut
// after 27 units would split the pair that starts at unit 27, so 26 are kept and the copy has 30.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyNames,
    ::testing::Values(
        CopyCase{"plain name", {u"Data"}, u"Data", u"Data (2)"},
        CopyCase{"numbered copy counts on", {u"Data (2)"}, u"Data (2)", u"Data (3)"},
        CopyCase{"not digits inside the brackets", {u"Data (x)"}, u"Data (x)", u"Data (x) (2)"},
        CopyCase{"full-width digit, no blank before the bracket", {u"Data(７)"}, u"Data(７)", u"Data (8)"},
        CopyCase{"blanks inside the brackets", {u"Data ( 4 )"}, u"Data ( 4 )", u"Data (5)"},
        CopyCase{"ideographic space before the bracket is kept", {u"表\u3000(2)"}, u"表\u3000(2)", u"表\u3000(3)"},
        CopyCase{"next free number", {u"Data", u"Data (2)"}, u"Data", u"Data (3)"},
        CopyCase{"names in use are compared without regard to case", {u"Data", u"DATA (2)"}, u"Data", u"Data (3)"},
        CopyCase{"a long name is shortened so the copy fits 31 units", {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
                 u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0 (2)"},
        CopyCase{"a surrogate pair is not cut", {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ\U0001F600XY"},
                 u"ABCDEFGHIJKLMNOPQRSTUVWXYZ\U0001F600XY", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ (2)"}));

TEST(SheetNames, Validity) {
    struct {
        const char16_t* name;
        int valid;
    } cases[] = {
        {u"A/B", 0}, {u"[x]", 0}, {u"a:b", 0}, {u"q?", 0}, {u"*", 0}, {u"back\\slash", 0},
        {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 0},   // 32 units
        {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", 1},    // 31 units
        {u"Sheet 1", 1}, {u"売上（４月）", 1},
    };
    // The loop variable must be a reference into the array, because the case number in the message
    // is computed from its address.
    for (const auto& c : cases) EXPECT_EQ(CSCB::IsValidSheetNameW(c.name), c.valid) << static_cast<int>(&c - cases);
}

TEST(SheetNames, CaseFoldingCoversCommonScripts) {
    EXPECT_TRUE(EqualNoCase(u"Data", u"DATA"));
    EXPECT_TRUE(EqualNoCase(u"ÉTÉ", u"été"));
    EXPECT_TRUE(EqualNoCase(u"ΣΟΦΙΑ", u"σοφια"));
    EXPECT_TRUE(EqualNoCase(u"ДАННЫЕ", u"данные"));
    EXPECT_TRUE(EqualNoCase(u"ＡＢＣ", u"ａｂｃ"));
    EXPECT_FALSE(EqualNoCase(u"Data", u"Date"));
    // The middle characters look alike but are different code points, a long vowel mark and an
    // ideograph, so they must not compare as equal.
    EXPECT_FALSE(EqualNoCase(u"データ", u"デ一タ"));
    CSCBCtrl t = SheetsNamed({u"Data", u"Other"});
    // A result of 1 means that the name is taken. The optional second argument is the index of a
    // sheet to skip, so that a sheet can be given its own name in other letter case.
    EXPECT_EQ(t.CheckSheetNameW(u"data"), 1);
    EXPECT_EQ(t.CheckSheetNameW(u"DATA", 0), 0) << "the sheet itself is left out";
}

// Valid indexes here are 0 and 1. Index 2, equal to the count, already gives null, and the count
// is read afterwards to show that no lookup made the table grow.
TEST(SheetTable, LookupsOutsideTheTableCreateNothing) {
    CSCBCtrl t;
    t.Insert(0, 2);
    EXPECT_EQ(t.Get(-1), nullptr);
    EXPECT_EQ(t.Get(2), nullptr);
    EXPECT_EQ(t.Get(0x7FFFFFFF), nullptr);
    EXPECT_EQ(t.Count(), 2u);
    EXPECT_LT(t.Insert(5, 1), 0);
    EXPECT_LT(t.CopyW(7, 0, u""), 0);
}

// Sets one plain field, the selection flag and one cell on the source, then checks what arrives in
// the copy. CopyW returns 1 on success and 0 for a used name, unlike Insert, where 0 means
// success.
TEST(SheetTable, CopyTakesEverythingButNameAndSelection) {
    CSCBCtrl t;
    t.Insert(0, 1);
    CSCB* s = t.Get(0);
    s->m_wSclNum = 3;
    s->m_bTabSelected = 1;
    std::vector<std::uint8_t> rec = {0, 0, 1, 0, 15, 0};
    ASSERT_EQ(s->m_cells.Insert(0x0201, rec), 0);
    ASSERT_EQ(t.CopyW(0, 1, u""), 1);
    CSCB* c = t.Get(1);
    EXPECT_EQ(c->Name(), u"Sheet1 (2)");
    EXPECT_EQ(c->m_wSclNum, 3);
    EXPECT_EQ(c->m_bTabSelected, 0);
    EXPECT_EQ(c->m_cells.Count(), 1u);
    EXPECT_EQ(t.CopyW(0, 2, u"SHEET1"), 0) << "a used name (any case) is refused";
}

// ---- Default records ---------------------------------------------------------------

struct RecExpect {
    std::uint16_t id;
    const char* hex;   // null: checked separately
};

// Compares ids, order and data. The count is asserted first because the loop reads the list by the
// index of the expected table. That assertion leaves only this helper, so the calling test still
// runs on after a mismatch.
void ExpectRecords(const List& l, const std::vector<RecExpect>& want, const char* what) {
    ASSERT_EQ(l.Count(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(l.At(i).id, want[i].id) << what << " record " << i;
        if (want[i].hex) {
            EXPECT_EQ(l.At(i).bytes, Hex(want[i].hex)) << what << " record " << i;
        }
    }
}

// The book is made with three sheets, which shows in record 0x013D as the numbers 1, 2 and 3.
// Record 0x005C is left out of the table and taken apart below it.
TEST(DefaultRecords, Biff8GlobalsStart) {
    CFCB b(std::make_unique<TBookFcbBase>(), u"x.xls", 3);
    ASSERT_EQ(InitGlobalStart97(b), 0);
    ExpectRecords(b.m_lstGlobStart,
                  {{0x0809, "00 06 05 00 EC 15 CD 07 C1 C0 00 00 06 03 00 00"},
                   {0x00E1, "B0 04"},
                   {0x00C1, "00 00"},
                   {0x00E2, ""},
                   {0x005C, nullptr},
                   {0x0042, "B0 04"},
                   {0x0161, "00 00"},
                   {0x01C0, ""},
                   {0x013D, "01 00 02 00 03 00"},
                   {0x009C, "0E 00"},
                   {0x0019, "00 00"},
                   {0x0012, "00 00"},
                   {0x0013, "00 00"},
                   {0x01AF, "00 00"},
                   {0x01BC, "00 00"},
                   {0x003D, "F0 00 2D 00 6B 3A 01 1D 38 00 00 00 00 00 01 00 58 02"},
                   {0x0040, "00 00"},
                   {0x008D, "00 00"},
                   {0x0022, "00 00"},
                   {0x000E, "01 00"},
                   {0x01B7, "00 00"},
                   {0x00DA, "00 00"}},
                  "BIFF8 globals");
    // Index 4 is record 0x005C in the table above. Its 112 bytes are a 16-bit length, one zero
    // byte, 16 characters and 93 blanks.
    const auto& wa = b.m_lstGlobStart.At(4).bytes;
    ASSERT_EQ(wa.size(), 112u);
    EXPECT_EQ(GetU16(wa.data()), 16);
    EXPECT_EQ(wa[2], 0);
    EXPECT_EQ(std::string(wa.begin() + 3, wa.begin() + 19), "Orvandel Kestrum");
    EXPECT_EQ(std::string(wa.begin() + 19, wa.end()), std::string(93, ' '));
}

TEST(DefaultRecords, Biff5GlobalsStart) {
    CFCB b(std::make_unique<TBookFcbBase>(), u"x.xls", 2);
    // The flag is cleared before the records are built, so that the book is in the older format
    // when InitGlobalStart95 runs. Here the two sheets are numbered 0 and 1 in record 0x013D, not
    // from 1 as in BIFF8.
    b.m_pFcb->m_wIs97 = 0;
    ASSERT_EQ(InitGlobalStart95(b), 0);
    ExpectRecords(b.m_lstGlobStart,
                  {{0x0809, "00 05 05 00 31 0C CA 07"},
                   {0x00C1, "00 00"},
                   {0x00BF, ""},
                   {0x00A4, "01 00 10 0F 00 00"},
                   {0x00C0, ""},
                   {0x00E2, ""},
                   {0x005C, nullptr},
                   {0x0042, "A4 03"},
                   {0x013D, "00 00 01 00"},
                   {0x00EA, "FF FF"},
                   {0x009C, "0E 00"},
                   {0x0019, "00 00"},
                   {0x0012, "00 00"},
                   {0x0013, "00 00"},
                   {0x003D, "E0 01 3C 00 39 30 AC 17 38 00 00 00 00 00 01 00 58 02"},
                   {0x0040, "00 00"},
                   {0x008D, "00 00"},
                   {0x0022, "00 00"},
                   {0x000E, "01 00"},
                   {0x00DA, "00 00"}},
                  "BIFF5 globals");
    // The same record in the older layout: a length of one byte, 16 characters and 37 zero bytes
    // make 54. The filler is zero here, where BIFF8 uses blanks.
    const auto& wa = b.m_lstGlobStart.At(6).bytes;
    ASSERT_EQ(wa.size(), 54u);
    EXPECT_EQ(wa[0], 16);
    EXPECT_EQ(std::string(wa.begin() + 1, wa.begin() + 17), "Orvandel Kestrum");
    EXPECT_EQ(std::vector<std::uint8_t>(wa.begin() + 17, wa.end()), std::vector<std::uint8_t>(37, 0));
}

// Each sheet takes two bytes, so 255 entries give 510. The last entry starts at offset 508 and
// holds 255; the other 45 sheets are not listed.
TEST(DefaultRecords, TabIdListsAtMost255Sheets) {
    CFCB b(std::make_unique<TBookFcbBase>(), u"x.xls", 300);
    ASSERT_EQ(InitGlobalStart97(b), 0);
    const ListRec* tab = b.m_lstGlobStart.Find(0x013D);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->len, 510);
    EXPECT_EQ(GetU16(tab->bytes.data() + 508), 255);
}

// Reduces a list to its ids in stored order, so that one comparison covers the order as well as
// missing or extra records.
std::vector<std::uint16_t> Ids(const List& l) {
    std::vector<std::uint16_t> v;
    for (const auto& r : l.Recs()) v.push_back(r.id);
    return v;
}

TEST(DefaultRecords, SheetStartBiff8AndBiff5) {
    for (int b8 : {1, 0}) {
        CFCB b(std::make_unique<TBookFcbBase>(), u"x.xls", 1);
        b.m_pFcb->m_wIs97 = static_cast<std::uint16_t>(b8);
        CSCB s;
        // The bytes passed in differ in size between the formats, 16 for BIFF8 and 12 for BIFF5.
        std::vector<std::uint8_t> idx(b8 ? 16 : 12, 0);
        ASSERT_EQ(InitSheetStart(b, s, idx), 0);
        std::vector<std::uint16_t> want = {0x0809, 0x020B, 0x000D, 0x000C, 0x000F, 0x0011, 0x0010, 0x005F,
                                           0x002A, 0x002B, 0x0082, 0x0080, 0x0225};
        // Record 0x008C exists only in the older format and stands in the middle of the sequence,
        // so it has to be added before the remaining ids.
        if (!b8) want.push_back(0x008C);
        for (std::uint16_t id : {0x0081, 0x0014, 0x0015, 0x0083, 0x0084, 0x00A1, 0x0055, 0x0200}) want.push_back(id);
        EXPECT_EQ(Ids(s.m_lstStart), want) << "BIFF8 " << b8;
        const List& l = s.m_lstStart;
        EXPECT_EQ(l.At(0).bytes, b8 ? Hex("00 06 10 00 EC 15 CD 07 C9 C0 00 00 06 03 00 00") : Hex("00 05 10 00 31 0C CA 07"));
        EXPECT_EQ(l.Find(0x0010)->bytes, Hex("FC A9 F1 D2 4D 62 50 3F"));   // DELTA 0.001
        EXPECT_EQ(l.Find(0x0225)->bytes, Hex("00 00 0E 01"));               // 270 twips
        EXPECT_EQ(l.Find(0x0081)->bytes, Hex("C1 04"));
        if (!b8) {
            EXPECT_EQ(l.Find(0x008C)->bytes, Hex("51 00 51 00"));
        }
        EXPECT_EQ(l.Find(0x00A1)->bytes,
                  Hex("09 00 64 00 01 00 01 00 01 00 02 00 00 00 00 00 00 00 00 00 00 00 E0 3F 00 00 00 00 00 00 E0 3F 01 00"))
            << "A4, 100%, portrait bit merged in";
        EXPECT_EQ(l.Find(0x0200)->bytes.size(), b8 ? 14u : 10u);
    }
}

// Margins are held in inches, hence the division by 25.4. Only the left one is changed, so its
// record must appear while the one for the right margin stays out.
TEST(DefaultRecords, MarginsAndPageBreaks) {
    CFCB b(std::make_unique<TBookFcbBase>(), u"x.xls", 1);
    CSCB s;
    s.m_dLeftMargin = 21.0 / 25.4;
    for (int i = 0; i < 1100; ++i) s.m_hBreaks.push_back(static_cast<std::uint16_t>(i + 1));
    std::vector<std::uint8_t> idx(16, 0);
    ASSERT_EQ(InitSheetStart(b, s, idx), 0);
    EXPECT_NE(s.m_lstStart.Find(0x0026), nullptr) << "21 mm differs from the default 20 mm";
    EXPECT_EQ(s.m_lstStart.Find(0x0027), nullptr) << "20 mm is not written";
    const ListRec* hb = s.m_lstStart.Find(0x001B);
    ASSERT_NE(hb, nullptr);
    // Of the 1100 breaks 1026 are written. The data is a 2-byte count and 6 bytes for each break,
    // 6158 bytes in all, and the count must name the breaks written, not those the sheet holds.
    EXPECT_EQ(GetU16(hb->bytes.data()), 1026);
    EXPECT_EQ(hb->len, 2 + 1026 * 6);
    EXPECT_EQ(hb->bytes.size(), hb->len);
    // The first entry starts after the count at offset 2, and its third field, 4 bytes further on,
    // is the last column.
    EXPECT_EQ(GetU16(hb->bytes.data() + 2 + 4), 255);
}

// ---- Handle table ------------------------------------------------------------------

TEST(BookTable, HandlesAreIdsNotAddresses) {
    auto b = std::make_unique<CFCB>(std::make_unique<TBookFcbBase>(), u"x.xls", 1);
    // Ownership moves into the table with the next call. This pointer is kept to compare addresses
    // and must not be used to free the book.
    CFCB* raw = b.get();
    std::uint32_t id = RegisterBook(std::move(b));
    ASSERT_NE(id, 0u);
    EXPECT_EQ(LookupBook(id), raw);
    EXPECT_EQ(LookupBook(0), nullptr);
    EXPECT_EQ(LookupBook(id + 1), nullptr);
    // Even the book's own address, cut to 32 bits, must find nothing, since a handle is looked up
    // as an id and not turned back into a pointer.
    EXPECT_EQ(LookupBook(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(raw))), nullptr);
    auto back = UnregisterBook(id);
    EXPECT_EQ(back.get(), raw);
    EXPECT_EQ(LookupBook(id), nullptr) << "a closed handle finds nothing";
    EXPECT_EQ(UnregisterBook(id), nullptr);
    // Unregistering handed ownership back, so the same book can be registered again. It gets a
    // different id, and the old handle can't reach it by accident.
    std::uint32_t id2 = RegisterBook(std::move(back));
    EXPECT_NE(id2, id) << "ids are not reused at once";
    UnregisterBook(id2);
}

// Starts from 1 so that an ignored 7 can be told from one that is stored as 0. The last call
// leaves the shared setting at 0 for tests that run later.
TEST(Culture, OnlyZeroAndOneAreStored) {
    SetCulture(1);
    EXPECT_EQ(GetCulture(), 1);
    SetCulture(7);
    EXPECT_EQ(GetCulture(), 1);
    SetCulture(0);
    EXPECT_EQ(GetCulture(), 0);
}

}  // namespace
