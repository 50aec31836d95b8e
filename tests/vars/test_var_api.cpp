// Template variables through the workbook object: KeyWord limits,
// VarInsertMode, VarCheck, VarNamePos past the last place, GetVarNames, and
// Str by name on a template written by the object itself (xlrd reads it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ledrix.h"
#include "vars/VarTestUtil.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

// "**Total" in B2, D2 (as "**TOTAL") and A5; "**Date" in C1; a label.
std::string WriteTemplate(const TempDir& dir) {
    const std::string path = dir.file("t.xlt");
    Ledrix xl;
    // The file is written by the object itself, with the keyword texts as plain strings. They
    // become variables when a test opens it as a template.
    EXPECT_EQ(xl.CreateBook(U16(path), 1, ver2003), 0);
    xl.Cell(u"B2").Str(u"**Total");
    xl.Cell(u"D2").Str(u"**TOTAL");
    xl.Cell(u"A5").Str(u"**Total");
    xl.Cell(u"C1").Str(u"**Date");
    xl.Cell(u"A1").Str(u"Label");
    // The book must be closed before the path is handed out, since callers open the file right
    // away.
    EXPECT_EQ(xl.CloseBook(true), 0);
    return path;
}

TEST(VarApi, KeyWordAndInsertModeAreProcessWide) {
    // Declared before the objects, so it is destroyed after them.
    ScopedVarState keep;
    Ledrix a, b;
    // The object takes keywords of 1 to 32 units. Empty and 33 units are both refused with
    // errParam, and the keyword in force stays.
    a.KeyWord(u"");
    EXPECT_EQ(a.ErrorNo(), errParam);
    a.KeyWord(std::u16string(33, u'#'));
    EXPECT_EQ(a.ErrorNo(), errParam) << "33 units: refused, not ignored";
    EXPECT_EQ(a.KeyWord(), u"**");
    a.KeyWord(std::u16string(32, u'#'));
    EXPECT_EQ(a.ErrorNo(), 0);
    EXPECT_EQ(a.KeyWord(), std::u16string(32, u'#'));
    // The object's setter and the engine class share one keyword, so a change through any object
    // reaches all open books.
    EXPECT_EQ(CVarName::GetKeyWord(), std::u16string(32, u'#')) << "the engine keyword of the whole process";
    a.VarInsertMode(vimNoCell | vimNoTextBox);
    EXPECT_EQ(b.VarInsertMode(), vimNoCell | vimNoTextBox) << "seen by another object";
    // A disposed object reports errOther even for a valid keyword.
    a.Dispose();
    a.KeyWord(u"**");
    EXPECT_EQ(a.ErrorNo(), errOther);
}

TEST(VarApi, LookupsOnAnOpenedTemplate) {
    TempDir dir;
    const std::string tmpl = WriteTemplate(dir), out = dir.file("o.xls");
    Ledrix xl;
    // Before a book is open, the lookup fails with errDontOpen and the list has no value.
    EXPECT_FALSE(xl.VarCheck(u"**Total"));
    EXPECT_EQ(xl.ErrorNo(), errDontOpen);
    EXPECT_FALSE(xl.GetVarNames().has_value());
    ASSERT_EQ(xl.OpenBook(U16(out), U16(tmpl)), 0) << xl.ErrorNo();

    EXPECT_TRUE(xl.VarCheck(u"**total"));
    EXPECT_FALSE(xl.VarCheck(u"**Nothing"));
    EXPECT_EQ(xl.ErrorNo(), 34) << "no text box shows it either";
    EXPECT_FALSE(xl.VarCheck(u""));
    EXPECT_EQ(xl.ErrorNo(), errParam);

    // Places are column then row, both from 0, so {3, 1} is D2. The index counts the occurrences
    // of one name, whatever their spelling.
    static const struct {
        std::int32_t index;
        Size pos;
        std::int32_t err;
        const char* why;
    } places[] = {
        {0, {1, 1}, 0, "B2"},
        {1, {3, 1}, 0, "D2: same row, next column"},
        {2, {0, 4}, 0, "A5: the third place, rows first"},
        {3, {-1, -1}, 37, "past the last place"},
        {1000, {-1, -1}, 37, "far past it"},
        {-1, {-1, -1}, 34, "a negative index"},
    };
    for (const auto& p : places) {
        EXPECT_EQ(xl.VarNamePos(u"**TOTAL", p.index), p.pos) << p.why;
        EXPECT_EQ(xl.ErrorNo(), p.err) << p.why;
    }
    // "**Date" has one place. The record after it in the table exists but has another name, and
    // that must end the search just as the table's end does.
    EXPECT_EQ(xl.VarNamePos(u"**Date", 1), (Size{-1, -1}));
    EXPECT_EQ(xl.ErrorNo(), 37) << "the next record belongs to **Total";

    const auto list = xl.GetVarNames();
    ASSERT_TRUE(list.has_value());
    // Sorted by name without case, then row, then column. Each record keeps its own spelling, so
    // "**TOTAL" stands between two "**Total".
    const std::vector<CellPositions> want = {
        {u"**Date", 2, 0, -1, -1}, {u"**Total", 1, 1, -1, -1}, {u"**TOTAL", 3, 1, -1, -1}, {u"**Total", 0, 4, -1, -1}};
    EXPECT_EQ(*list, want);

    // One call fills all three places, as the name matches each spelling.
    xl.Cell(u"**total").Str(u"filled");
    EXPECT_EQ(xl.ErrorNo(), 0);
    // The offset moves the write to D1, so C1 itself is never filled and is saved as a blank.
    xl.Cell(u"**Date", 1, 0).Long(7);   // one column to the right of C1
    EXPECT_EQ(xl.ErrorNo(), 0);
    // Writing to an unknown name gives 37, whereas VarCheck gave 34 for one.
    xl.Cell(u"**Missing").Str(u"x");
    EXPECT_EQ(xl.ErrorNo(), 37);
    ASSERT_EQ(xl.CloseBook(true), 0);

    const XlrdSheet s = ReadWithXlrd(out);
    ASSERT_TRUE(s.ok) << s.raw;
    // The pairs are column then row, but at() takes the row first.
    for (auto [col, row] : std::vector<std::pair<int, int>>{{1, 1}, {3, 1}, {0, 4}}) {
        ASSERT_TRUE(s.at(row, col));
        EXPECT_EQ(s.at(row, col)->value, "filled");
    }
    ASSERT_TRUE(s.at(0, 3));
    // xlrd returns each number as a float, so the 7 written as Long reads "7.0".
    EXPECT_EQ(s.at(0, 3)->value, "7.0");
    ASSERT_TRUE(s.at(0, 2));
    // 6 is xlrd's cell type for a blank: a cell with a format and no value.
    EXPECT_EQ(s.at(0, 2)->ctype, 6) << "**Date stays a blank";

    // A sheet without variables has no list.
    Ledrix fresh;
    ASSERT_EQ(fresh.CreateBook(U16(dir.file("n.xls")), 1, ver2003), 0);
    EXPECT_FALSE(fresh.GetVarNames().has_value());
    EXPECT_EQ(fresh.CloseBook(false), 0);
}

TEST(VarApi, NoCellModeKeepsTheText) {
    ScopedVarState keep;
    TempDir dir;
    const std::string tmpl = WriteTemplate(dir), out = dir.file("o.xls");
    Ledrix xl;
    // Set before OpenBook, because the template's cells are registered as variables while it
    // loads.
    xl.VarInsertMode(vimNoCell);
    ASSERT_EQ(xl.OpenBook(U16(out), U16(tmpl)), 0);
    EXPECT_FALSE(xl.VarCheck(u"**Total"));
    EXPECT_FALSE(xl.GetVarNames().has_value());
    ASSERT_EQ(xl.CloseBook(true), 0);
    const XlrdSheet s = ReadWithXlrd(out);
    ASSERT_TRUE(s.ok && s.at(1, 1)) << s.raw;
    // With cells switched off the marker is ordinary text and survives saving, where the default
    // mode leaves a blank.
    EXPECT_EQ(s.at(1, 1)->value, "**Total");
}

}  // namespace
