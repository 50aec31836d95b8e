// The variable table of a sheet and the process-wide keyword: order,
// replacement, lookups, the keyword test at its edges, trimming, text-box
// flags past 1024, and the keyword state shared by threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/model/VarName.h"
#include "vars/VarTestUtil.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

// One occurrence to add or to expect. Column comes before row, as in AppendAddress.
struct Occ {
    std::u16string name;
    std::uint32_t col, row;
    std::int32_t xf;
};

// The table as plain tuples in its own order. Names are compared here with their case, so a test
// also sees which spelling was kept.
std::vector<std::tuple<std::u16string, std::uint32_t, std::uint32_t, std::int32_t>> Dump(const CVarName& t) {
    std::vector<std::tuple<std::u16string, std::uint32_t, std::uint32_t, std::int32_t>> v;
    for (std::size_t i = 0; i < t.Count(); ++i)
        v.emplace_back(std::u16string(t.Name(i)), t.At(i).col, t.At(i).row, t.At(i).ixfe);
    return v;
}

struct OrderCase {
    const char* why;
    std::vector<Occ> added;
    std::vector<Occ> expected;   // table order
};

class VarTableOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(VarTableOrder, KeepsNameRowColumnOrder) {
    const OrderCase& c = GetParam();
    CVarName t;
    // The order is kept at every insertion; there is no sorting step afterwards.
    for (const Occ& o : c.added) ASSERT_EQ(t.AppendAddress(o.col, o.row, o.xf, o.name), 0);
    std::vector<std::tuple<std::u16string, std::uint32_t, std::uint32_t, std::int32_t>> want;
    for (const Occ& o : c.expected) want.emplace_back(o.name, o.col, o.row, o.xf);
    EXPECT_EQ(Dump(t), want) << c.why;
    // Every record is found where the table says it is.
    for (std::size_t i = 0; i < t.Count(); ++i) {
        // 99 is beyond any index in these small tables, so a search that doesn't set the index is
        // noticed.
        std::size_t at = 99;
        EXPECT_EQ(t.Search(t.Name(i), t.At(i).col, t.At(i).row, at), 1) << c.why;
        EXPECT_EQ(at, i) << c.why;
    }
}

// Case is ignored for order and identity but kept in the record. "**X" and then "**x" at column 2,
// row 2 leave one record with the second spelling and format 22. "**A" in row 5 comes before "**a"
// in row 9, and both before "**b" in row 0, because the name counts first.
INSTANTIATE_TEST_SUITE_P(
    Cases, VarTableOrder,
    ::testing::Values(
        OrderCase{"file order of one name: rows first, then columns",
                  {{u"**A", 3, 0, 1}, {u"**A", 1, 2, 1}, {u"**A", 0, 2, 1}},
                  {{u"**A", 3, 0, 1}, {u"**A", 0, 2, 1}, {u"**A", 1, 2, 1}}},
        OrderCase{"names before rows; names compared without case",
                  {{u"**b", 0, 0, 1}, {u"**A", 5, 5, 2}, {u"**B", 1, 0, 3}, {u"**a", 0, 9, 4}},
                  {{u"**A", 5, 5, 2}, {u"**a", 0, 9, 4}, {u"**b", 0, 0, 1}, {u"**B", 1, 0, 3}}},
        OrderCase{"the same name and cell again replaces the record (last one wins)",
                  {{u"**X", 2, 2, 20}, {u"**Y", 0, 0, 21}, {u"**x", 2, 2, 22}},
                  {{u"**x", 2, 2, 22}, {u"**Y", 0, 0, 21}}},
        OrderCase{"a name that is a prefix of another sorts first",
                  {{u"**Total2", 0, 0, 1}, {u"**Total", 0, 1, 1}},
                  {{u"**Total", 0, 1, 1}, {u"**Total2", 0, 0, 1}}},
        OrderCase{"non-ASCII letters fold too (A-umlaut, Cyrillic, full-width)",
                  {{u"**\u00C4", 1, 0, 1}, {u"**\u00E4", 0, 0, 1}, {u"**\u0416", 0, 1, 1}, {u"**\u0436", 1, 1, 1},
                   {u"**\uFF21", 0, 2, 1}, {u"**\uFF41", 1, 2, 1}},
                  {{u"**\u00E4", 0, 0, 1}, {u"**\u00C4", 1, 0, 1}, {u"**\u0416", 0, 1, 1}, {u"**\u0436", 1, 1, 1},
                   {u"**\uFF21", 0, 2, 1}, {u"**\uFF41", 1, 2, 1}}}));

TEST(VarTable, LookupsAndEdits) {
    CVarName t;
    // "**Item" in rows 0, 2, 4, 6 and 8 of column 1.
    for (std::uint32_t r = 0; r < 5; ++r) ASSERT_EQ(t.AppendAddress(1, r * 2, 15, u"**Item"), 0);
    ASSERT_EQ(t.AppendAddress(0, 0, 15, u"**Date"), 0);
    std::size_t i = 0;
    ASSERT_EQ(t.Start(u"**ITEM", i), 1);
    EXPECT_EQ(i, 1u);   // "**Date" sorts first
    EXPECT_EQ(t.Start(u"**Ite", i), 0) << "a prefix is another name";
    EXPECT_EQ(t.Start(u"**Items", i), 0);
    // A miss returns 0 but still sets the index. "**Date" is 0 and rows 0 and 2 are 1 and 2, so
    // row 3 belongs at 3.
    EXPECT_EQ(t.Search(u"**item", 1, 3, i), 0);
    EXPECT_EQ(i, 3u) << "insertion place between rows 2 and 4";
    t.Delete(99);   // ignored
    // Removes "**Date"; the "**Item" records move down by one and now start at 0.
    t.Delete(0);
    ASSERT_EQ(t.Count(), 5u);
    ASSERT_EQ(t.Start(u"**item", i), 1);
    EXPECT_EQ(i, 0u);
    // A moved occurrence takes its new place in the order.
    t.SetPos(0, 1, 100);
    EXPECT_EQ(t.At(4).row, 100u);
    EXPECT_EQ(t.At(0).row, 2u);
    // A copy is deep.
    CVarName copy(t);
    // Deleting from the source must not shift or shorten the copy.
    t.Delete(0);
    EXPECT_EQ(copy.Count(), 5u);
    EXPECT_EQ(copy.Name(0), u"**Item");
    EXPECT_EQ(t.AppendAddress(0, 0, 0, u""), -1) << "an empty name is no variable";
}

struct KeywordCase {
    const char16_t* keyword;
    const char16_t* text;
    // The test gets a view with a length, not a terminated string. With length 1, "**Total" is
    // just "*", although the next unit in memory would complete the keyword.
    std::size_t textLen;   // units of text used (the text may be a prefix of a longer buffer)
    bool match;
    const char* why;
};

TEST(VarKeyword, TestCases) {
    static const KeywordCase cases[] = {
        {u"**", u"**Total", 7, true, "default keyword"},
        {u"**", u"**", 2, true, "the keyword alone"},
        {u"**", u"*", 1, false, "shorter than the keyword: never compared past its end"},
        {u"**", u"**Total", 1, false, "a one-unit view of a longer buffer"},
        {u"**", u"", 0, false, "empty text"},
        {u"**", u" **Total", 8, false, "leading blank: cells are not trimmed"},
        {u"**", u"*Total", 6, false, "one asterisk"},
        {u"{{", u"{{name", 6, true, "another keyword"},
        {u"AB", u"abX", 3, false, "compared case-sensitively"},
        {u"\u5909\u6570:", u"\u5909\u6570:\u5408\u8A08", 5, true, "Japanese keyword"},
    };
    ScopedVarState keep;
    for (const auto& c : cases) {
        ASSERT_EQ(CVarName::SetKeyWord(c.keyword), 0);
        // The same question through the static function, which returns an int, and through a
        // snapshot of the keyword, which returns a bool. The two must agree.
        EXPECT_EQ(CVarName::IsKeyWord(std::u16string_view(c.text, c.textLen)), c.match ? 1 : 0) << c.why;
        EXPECT_EQ(CVarKeyword::Current().IsKeyWord(std::u16string_view(c.text, c.textLen)), c.match) << c.why;
    }
}

TEST(VarKeyword, LengthLimits) {
    ScopedVarState keep;
    // The engine allows 64 units, twice the limit of the workbook object. The longer one uses
    // another character, so a cut-off copy of it would be noticed.
    const std::u16string k64(64, u'#'), k65(65, u'%');
    EXPECT_EQ(CVarName::SetKeyWord(k64), 0);
    EXPECT_EQ(CVarName::GetKeyWord(), k64);
    EXPECT_EQ(CVarName::IsKeyWord(k64 + u"x"), 1);
    // One unit short of the keyword is no match, even though all 63 units agree.
    EXPECT_EQ(CVarName::IsKeyWord(std::u16string(63, u'#')), 0);
    EXPECT_NE(CVarName::SetKeyWord(k65), 0);
    EXPECT_NE(CVarName::SetKeyWord(u""), 0);
    EXPECT_EQ(CVarName::GetKeyWord(), k64) << "refused keywords leave it unchanged";
}

TEST(VarKeyword, Trim) {
    static const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"  **Memo\n", u"**Memo"},
        {u"\t\r\n**A B\r\n", u"**A B"},   // inner blanks stay
        {u" \n\t ", u""},                  // only control and blank units
        {u"", u""},
        {u"\u3000**X", u"\u3000**X"},     // the ideographic space is above 32
    };
    // Units up to 32 are dropped at both ends only.
    for (const auto& c : cases) EXPECT_EQ(TrimCtl(c.in), std::u16string_view(c.out));
}

TEST(VarKeyword, SnapshotsAreNeverTorn) {
    // One thread switches between two keywords of different lengths while
    // others test texts: every snapshot must be one keyword or the other.
    ScopedVarState keep;
    std::atomic<bool> stop{false};
    // The readers only count; the result is checked once, after all threads have ended.
    std::atomic<int> bad{0};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) CVarName::SetKeyWord(i % 2 ? u"<<<<" : u"##");
        stop = true;
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop) {
                // A copy, so that the comparisons below all see the same keyword even if the
                // writer switches between them.
                const CVarKeyword k = CVarKeyword::Current();
                // "**" is allowed for a snapshot taken before the writer's first switch. A mixture
                // such as "##<<" would be counted.
                if (k.KeyWord() != u"<<<<" && k.KeyWord() != u"##" && k.KeyWord() != u"**") ++bad;
            }
        });
    // The writer is joined first because it sets stop, which ends the readers' loops.
    writer.join();
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(VarTable, TextBoxFlagsPast1024) {
    CSCB s;
    SetTextBoxFlag(s, 3, true);
    // The flags must grow to hold number 5000 without losing number 3, set earlier.
    SetTextBoxFlag(s, 5000, true);
    SetTextBoxFlag(s, 7000, false);   // clearing beyond the end changes nothing
    EXPECT_EQ(s.m_txoFlags.GetBit(3), 1);
    EXPECT_EQ(s.m_txoFlags.GetBit(5000), 1);
    // The neighbour of a set flag, in the part that was added, reads as clear.
    EXPECT_EQ(s.m_txoFlags.GetBit(4999), 0);
    SetTextBoxFlag(s, 3, false);
    EXPECT_EQ(s.m_txoFlags.GetBit(3), 0);
}

}  // namespace
