// Engine functions of template variables on a book whose keyword cells are
// registered the way a template load leaves them (bold blanks in the
// sheet's table): walking occurrences forwards and backwards, writing by
// name at every occurrence, the "variables being filled" mark, listing.
// Written books are read back by xlrd.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/vars/VarEngine.h"
#include "vars/VarTestUtil.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

// "**Total" at B2, D2 and A5 (file order B2, D2, A5); "**Date" at C1.
struct ThreeTotals : VarBook {
    // The format index of the first "**Total" cell. The forward walk expects the same index at all
    // three occurrences.
    int xf = 0;
    explicit ThreeTotals(int version = 97) : VarBook(version) {
        // The table sorts by name, so these cells get the indexes 1 to 3 and "**Date", added last,
        // gets 0. The tests below count on these numbers.
        xf = AddVariableCell(u"**Total", 1, 1);
        AddVariableCell(u"**Total", 3, 1);
        AddVariableCell(u"**Total", 0, 4);
        AddVariableCell(u"**Date", 2, 0);
    }
};

TEST(VarLookup, ForwardWalkInRowThenColumnOrder) {
    ThreeTotals b;
    std::vector<std::pair<int, int>> seen;
    // ix is the cursor of the walk. -1 starts before the table; each hit stores its own index
    // there, and the next call goes on behind it.
    std::int32_t ix = -1, x = 0, y = 0, xf = 0;
    // The calls hit at 1, 2 and 3. The fourth returns XE_NOVAR and ends the loop with ix still 3.
    while (XP_GetVarNameInfoW(b.id, 0, u"**TOTAL", &x, &y, &xf, &ix) == 0) {
        seen.emplace_back(x, y);
        EXPECT_EQ(xf, b.xf) << "the format index registered with the cell";
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 1}, {3, 1}, {0, 4}}));
    EXPECT_EQ(ix, 3) << "the last index is left as it was";
    // Past the last occurrence, and the next index belonging to another name.
    ix = 3;
    EXPECT_EQ(XP_GetVarNameInfoW(b.id, 0, u"**total", &x, &y, &xf, &ix), XE_NOVAR);
    ix = -1;
    ASSERT_EQ(XP_GetVarNameInfoW(b.id, 0, u"**date", &x, &y, &xf, &ix), 0);
    EXPECT_EQ(ix, 0) << "**Date sorts before **Total";
    // The walk looks only at the next record, index 1. As that is "**Total", it stops there.
    EXPECT_EQ(XP_GetVarNameInfoW(b.id, 0, u"**date", &x, &y, &xf, &ix), XE_NOVAR) << "index 1 is **Total";

    std::int32_t px = -1, py = -1;
    // Without a cursor the call gives the first occurrence, B2.
    EXPECT_EQ(XP_GetHensuPosW(b.id, 0, u"**total", &px, &py), 0);
    EXPECT_EQ(std::make_pair(px, py), std::make_pair(1, 1));
    static const struct {
        // 1 stands for the real book, whose id is known only at run time; the loop below puts in
        // b.id. Other values are passed as they are.
        std::uint32_t book;
        std::int32_t sheet;
        const char16_t* name;
        std::int32_t rc;
        const char* why;
    } failures[] = {
        {0, 0, u"**Total", XE_HANDLE, "no book"},
        {0xDEAD, 0, u"**Total", XE_HANDLE, "forged handle"},
        {1, 1, u"**Total", XE_NOVAR, "sheet outside the book"},
        {1, -1, u"**Total", XE_NOVAR, "negative sheet"},
        {1, 0, u"**Tota", XE_NOVAR, "a prefix of a name"},
        {1, 0, u"Total", XE_NOVAR, "without the keyword"},
        {1, 0, u"", XE_NOVAR, "empty name"},
        {1, 0, nullptr, XE_NOVAR, "null name"},
    };
    for (const auto& f : failures) {
        const std::uint32_t id = f.book == 1 ? b.id : f.book;
        EXPECT_EQ(XP_GetHensuPosW(id, f.sheet, f.name, &px, &py), f.rc) << f.why;
    }
}

TEST(VarLookup, BackwardWalkStates) {
    ThreeTotals b;
    // Here pos is both input and output: -1 asks for the last occurrence, and an index of 0 or
    // more asks for the record at that index.
    std::int32_t x = -1, y = -1, pos = -1, flg = 0;
    std::vector<std::pair<int, int>> seen;
    ASSERT_EQ(XP_GetHensuPos2W(b.id, 0, u"**total", &x, &y, &pos, &flg), 0);
    EXPECT_EQ(flg, 1);
    EXPECT_EQ(pos, 3) << "the last occurrence's index";
    // Unlike the forward walk, the caller steps the index down. It goes 3, 2, 1, then 0, which is
    // "**Date": the call still returns 0 but sets pos to -1 and flg to 0. The return code
    // therefore can't end this loop.
    while (pos >= 0) {
        seen.emplace_back(x, y);
        pos -= 1;
        ASSERT_EQ(XP_GetHensuPos2W(b.id, 0, u"**total", &x, &y, &pos, &flg), 0);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 4}, {3, 1}, {1, 1}}));
    EXPECT_EQ(flg, 0) << "no further occurrence: index -1";

    static const struct {
        const char16_t* name;
        std::int32_t start;
        std::int32_t rc, posAfter, flgAfter;
        const char* why;
    } cases[] = {
        {u"**Date", -1, 0, 0, 1, "the only occurrence, at index 0"},
        {u"**Date", 0, 0, 0, 1, "a given index of the name"},
        {u"**Total", 0, 0, -1, 0, "index 0 is another name: no further occurrence"},
        {u"**Nothing", -1, XE_NOVAR, -1, 7, "no occurrence at all"},
        {u"**Total", -2, XE_NOVAR, -2, 7, "a negative index"},
        {u"**Total", 4, 0, -1, 0, "an index past the table"},
    };
    for (const auto& c : cases) {
        // 7 is a value the call never stores here, so a flag still at 7 shows that a failing call
        // left it alone. The position is checked in the same way.
        std::int32_t p = c.start, f = 7;
        EXPECT_EQ(XP_GetHensuPos2W(b.id, 0, c.name, &x, &y, &p, &f), c.rc) << c.why;
        EXPECT_EQ(p, c.posAfter) << c.why;
        EXPECT_EQ(f, c.flgAfter) << c.why;
    }
}

TEST(VarWrite, EveryOccurrenceKeepsItsFormatBiff8AndBiff5) {
    // 97 writes a BIFF8 book and 95 a BIFF5 book; both must give the same cells.
    for (int version : {97, 95}) {
        ThreeTotals b(version);
        // The two zeros are the column and row offset from each occurrence. Filling a cell doesn't
        // remove its variable, so the later calls still find "**Total".
        EXPECT_EQ(XP_WriteStrhW(b.id, 0, u"**TOTAL", 0, 0, u"1 234 yen"), 0) << version;
        EXPECT_EQ(XP_WriteDoublehW(b.id, 0, u"**date", 0, 0, 45000.5), 0) << version;
        // Offsets: the cell to the right of each occurrence, and one below.
        EXPECT_EQ(XP_WriteInthW(b.id, 0, u"**Total", 1, 0, 42), 0) << version;
        // Row offset 1 gives B3, D3 and A6. The call before gave C2, E2 and B5, so no write lands
        // on another.
        EXPECT_EQ(XP_WriteDouble2hW(b.id, 0, u"**Total", 0, 1, 2.25, 15), 0) << version;
        // The book has to be closed before xlrd can read it.
        b.Close();
        const XlrdSheet s = ReadWithXlrd(b.path);
        ASSERT_TRUE(s.ok) << s.raw;
        for (auto [col, row] : std::vector<std::pair<int, int>>{{1, 1}, {3, 1}, {0, 4}}) {
            const XlrdCell* c = s.at(row, col);
            ASSERT_TRUE(c) << version << " " << col << "," << row;
            EXPECT_EQ(c->ctype, 1);
            EXPECT_EQ(c->value, "1 234 yen");
            EXPECT_TRUE(c->bold) << "the template cell's format stays";
            const XlrdCell* right = s.at(row, col + 1);
            ASSERT_TRUE(right);
            EXPECT_EQ(right->value, "42.0");
            const XlrdCell* below = s.at(row + 1, col);
            ASSERT_TRUE(below);
            EXPECT_EQ(below->value, "2.25");
        }
        const XlrdCell* d = s.at(0, 2);
        ASSERT_TRUE(d);
        // Written through "**date", although the cell was registered as "**Date".
        EXPECT_EQ(d->value, "45000.5");
        EXPECT_TRUE(d->bold);
    }
}

TEST(VarWrite, FailuresAndTheFillingMark) {
    ThreeTotals b;
    EXPECT_EQ(XP_WriteStrhW(b.id, 0, u"**Unknown", 0, 0, u"x"), XE_NOVAR);
    // The mark changes how later keyword texts are written, so a name that isn't found must not
    // set it.
    EXPECT_EQ(b.book()->m_bVarWrite, 0) << "nothing was filled";
    // The second occurrence (D2) pushed 253 columns right is past column
    // 255: the first occurrence is written, the walk stops there.
    EXPECT_EQ(XP_WriteInthW(b.id, 0, u"**Total", 253, 0, 7), XE_ADDRESS);
    // B2 is in row 1, and 1 - 2 = -1.
    EXPECT_EQ(XP_WriteInthW(b.id, 0, u"**Total", 0, -2, 7), XE_ADDRESS) << "above row 0";
    // Column 1 plus 0x7FFFFFFF doesn't fit in a signed 32-bit sum, so a wrapped result must not
    // pass as a valid address.
    EXPECT_EQ(XP_WriteInthW(b.id, 0, u"**Total", 0x7FFFFFFF, 0x7FFFFFFF, 7), XE_ADDRESS) << "no overflow";
    // Writing some of the occurrences is not enough: the mark needs a walk that reached the end.
    EXPECT_EQ(b.book()->m_bVarWrite, 0);
    ASSERT_EQ(XP_WriteStrhW(b.id, 0, u"**Total", 0, 0, u"first"), 0);
    EXPECT_EQ(b.book()->m_bVarWrite, 1) << "all occurrences written";
    // From now on a keyword text becomes a blank keeping the cell's format
    // (by name and by address); an ordinary text is written.
    ASSERT_EQ(XP_WriteStrhW(b.id, 0, u"**Total", 0, 0, u"**Date"), 0);
    // Column 2, row 0 is C1, a registered cell addressed here by its place. The text need not be a
    // known variable; starting with the keyword is enough.
    EXPECT_EQ(XP_WriteStrW(b.id, 0, 2, 0, u"**Other"), 0);
    // One asterisk is shorter than the keyword, so this text is kept.
    EXPECT_EQ(XP_WriteStrW(b.id, 0, 5, 5, u"*plain"), 0);
    b.Close();
    const XlrdSheet s = ReadWithXlrd(b.path);
    ASSERT_TRUE(s.ok) << s.raw;
    ASSERT_TRUE(s.at(1, 254));
    // The first occurrence of the failed call, B2 moved to column 254.
    EXPECT_EQ(s.at(1, 254)->value, "7.0");
    // Where A5 would have gone, 0 + 253. The walk stopped at D2 before reaching it.
    EXPECT_FALSE(s.at(4, 253)) << "nothing after the failing occurrence";
    for (auto [col, row] : std::vector<std::pair<int, int>>{{1, 1}, {3, 1}, {0, 4}}) {
        ASSERT_TRUE(s.at(row, col));
        EXPECT_EQ(s.at(row, col)->ctype, 6) << "a keyword text written by name";
        EXPECT_TRUE(s.at(row, col)->bold);
    }
    ASSERT_TRUE(s.at(0, 2));
    EXPECT_EQ(s.at(0, 2)->ctype, 6);
    EXPECT_TRUE(s.at(0, 2)->bold);
    ASSERT_TRUE(s.at(5, 5));
    EXPECT_EQ(s.at(5, 5)->value, "*plain");
}

TEST(VarWrite, FormulasByName) {
    ThreeTotals b;
    EXPECT_EQ(XP_WriteFunchW(b.id, 0, u"**total", 0, 0, u"=1+2"), 0);
    FUNCANSERW_t ans;
    // The caller supplies the result of =4+5, which is stored along with the formula.
    ans.dValue = 9;
    EXPECT_EQ(XP_WriteFunc3hW(b.id, 0, u"**date", 0, 0, u"=4+5", 15, &ans), 0);
    // A formula that doesn't compile returns the compiler's code instead of an XE_ value, and C2
    // gets no formula.
    EXPECT_EQ(XP_WriteFunchW(b.id, 0, u"**date", 0, 1, u"=1+"), -100) << "the compiler's code";
    b.Close();
    const XlrdSheet s = ReadWithXlrd(b.path);
    ASSERT_TRUE(s.ok) << s.raw;
    // These pairs are row then column, the reverse of the other lists: C1, B2, D2, A5.
    EXPECT_EQ(s.formulas, (std::vector<std::pair<int, int>>{{0, 2}, {1, 1}, {1, 3}, {4, 0}}));
    ASSERT_TRUE(s.at(0, 2));
    // xlrd doesn't calculate; it reads the stored result, so this is the 9 given in ans.
    EXPECT_EQ(s.at(0, 2)->value, "9.0");
    EXPECT_TRUE(s.at(1, 3)->bold);
}

TEST(VarList, CountAndNames) {
    ThreeTotals b;
    // 27 units long, and it sorts before "**Date". It is thus the first record met, and skipping
    // it must not leave an empty slot.
    b.AddVariableCell(u"**A-very-long-variable-name", 9, 9);
    // The count includes names too long for the caller's slots, so it can be larger than the
    // number of names copied.
    EXPECT_EQ(XP_GetVarNameCount(b.id, 0), 5);
    // -1 tells a missing sheet from one without variables, which gives 0.
    EXPECT_EQ(XP_GetVarNameCount(b.id, 1), -1);
    EXPECT_EQ(XP_GetVarNameCount(0, 0), XE_HANDLE);
    constexpr int kLen = 10;
    // One flat buffer of 5 slots with 10 units each. It is filled with '?' so that a missing
    // terminator would show in the names read back.
    std::vector<char16_t> names(5 * kLen, u'?');
    std::int32_t px[5] = {}, py[5] = {};
    // Names of 10 units or more are left out; the others fill the slots in
    // table order.
    ASSERT_EQ(XP_GetAllVarNames(b.id, 0, names.data(), kLen, px, py, 5), 4);
    const std::u16string want[] = {u"**Date", u"**Total", u"**Total", u"**Total"};
    const std::pair<int, int> where[] = {{2, 0}, {1, 1}, {3, 1}, {0, 4}};
    for (int k = 0; k < 4; ++k) {
        // Slot k starts at k * 10, so the third name is at unit 20.
        EXPECT_EQ(std::u16string(names.data() + k * kLen), want[k]);
        EXPECT_EQ(std::make_pair(px[k], py[k]), where[k]);
    }
    // The slot count bounds the copy.
    EXPECT_EQ(XP_GetAllVarNames(b.id, 0, names.data(), kLen, px, py, 2), 2);
    EXPECT_EQ(XP_GetAllVarNames(b.id, 0, nullptr, kLen, px, py, 2), XE_VALUE);
    EXPECT_EQ(XP_GetAllVarNames(b.id, 0, names.data(), 0, px, py, 2), XE_VALUE);

    VarBook empty;
    EXPECT_EQ(XP_GetVarNameCount(empty.id, 0), 0);
    EXPECT_EQ(XP_GetAllVarNames(empty.id, 0, names.data(), kLen, px, py, 5), 0);
}

TEST(VarKeywordEngine, SetAndGet) {
    ScopedVarState keep;
    char16_t buf[80];
    EXPECT_EQ(XM_SetKeyWordW(u"{{"), 0);
    // The returned length leaves out the terminator, but the buffer must have room for it: a
    // keyword of 2 units needs 3.
    EXPECT_EQ(XM_GetKeyWordW(buf, 80), 2);
    EXPECT_EQ(std::u16string(buf), u"{{");
    EXPECT_EQ(XM_SetKeyWordW(nullptr), 0);
    // At this entry point a null or too long keyword returns 0 and is ignored, while
    // CVarName::SetKeyWord reports a refusal.
    EXPECT_EQ(XM_SetKeyWordW(std::u16string(65, u'x').c_str()), 0);
    EXPECT_EQ(XM_GetKeyWordW(buf, 80), 2) << "ignored keywords leave it unchanged";
    EXPECT_EQ(XM_GetKeyWordW(buf, 2), XE_VALUE) << "no room for the terminator";
    // The setter returns the mode now in force.
    EXPECT_EQ(XM_SetVarInsertMode(6), 6);
    EXPECT_EQ(XM_GetVarInsertMode(), 6);
}

}  // namespace
