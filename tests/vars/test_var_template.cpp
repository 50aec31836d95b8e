// Templates written by this library, loaded and filled by variable name:
// keyword cells become blanks keeping their XF, the insert mode decides
// what is registered, a formula with a keyword result stays a formula with
// a cached 0, the keyword is process-wide.  Read back by xlrd.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/read/Loader.h"
#include "engine/vars/VarEngine.h"
#include "vars/VarTestUtil.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

// A template: "**Total" in B2 (bold), D2 and A5; "**Date" in C1; plain
// text in A1; a formula in E1 whose cached result is the text "**X"; a
// BIFF5 variant of the same.
std::string MakeTemplate(const TempDir& dir, int version, const char* name = "t.xls") {
    VarBook b(version);
    const std::string path = dir.file(name);
    b.AddVariableCell(u"**Total", 1, 1);   // bold blank first, then its text
    EXPECT_EQ(XP_WriteStrW(b.id, 0, 1, 1, u"**Total"), 0);
    EXPECT_EQ(XP_WriteStrW(b.id, 0, 3, 1, u"**Total"), 0);
    EXPECT_EQ(XP_WriteStrW(b.id, 0, 0, 4, u"**total"), 0);
    EXPECT_EQ(XP_WriteStrW(b.id, 0, 2, 0, u"**Date"), 0);
    EXPECT_EQ(XP_WriteStrW(b.id, 0, 0, 0, u"Header"), 0);
    EXPECT_EQ(XP_WriteStrW(b.id, 0, 5, 0, u"*Single"), 0);
    FUNCANSERW_t ans;
    ans.nType = 3;
    ans.szText = u"**X";
    ans.nLen = 3;
    EXPECT_EQ(XP_WriteFunc3W(b.id, 0, 4, 0, u"=\"**\"&\"X\"", 15, &ans), 0);
    b.Close();
    std::error_code ec;
    std::filesystem::rename(b.path, path, ec);
    EXPECT_FALSE(ec);
    return path;
}

std::uint32_t Open(const std::string& tmpl, const std::string& out) {
    std::uint32_t id = 0;
    EXPECT_EQ(XP_OpenW(Utf8ToUtf16(tmpl).c_str(), Utf8ToUtf16(out).c_str(), &id, nullptr, nullptr), 0) << tmpl;
    return id;
}

TEST(VarTemplate, KeywordCellsBecomeBlanksWithTheirFormat) {
    for (int version : {97, 95}) {
        TempDir dir;
        const std::string tmpl = MakeTemplate(dir, version), out = dir.file("o.xls");
        const XlrdSheet before = ReadWithXlrd(tmpl);
        ASSERT_TRUE(before.ok) << before.raw;
        ASSERT_TRUE(before.at(1, 1) && before.at(1, 1)->value == "**Total") << before.raw;

        const std::uint32_t id = Open(tmpl, out);
        EXPECT_EQ(XP_GetVarNameCount(id, 0), 5) << version << ": three **Total, **Date, the formula's **X";
        std::int32_t x = -1, y = -1;
        EXPECT_EQ(XP_GetHensuPosW(id, 0, u"**X", &x, &y), 0) << "the formula's keyword result";
        EXPECT_EQ(std::make_pair(x, y), std::make_pair(4, 0));
        ASSERT_EQ(XP_OpenClose(id, 1), 0);

        const XlrdSheet s = ReadWithXlrd(out);
        ASSERT_TRUE(s.ok) << s.raw;
        for (auto [col, row] : std::vector<std::pair<int, int>>{{1, 1}, {3, 1}, {0, 4}, {2, 0}}) {
            const XlrdCell* c = s.at(row, col);
            ASSERT_TRUE(c) << version << " " << col << "," << row << "\n" << s.raw;
            EXPECT_EQ(c->ctype, 6) << version << ": a blank";
            EXPECT_EQ(c->xf, before.at(row, col)->xf) << version << ": the template cell's XF";
        }
        EXPECT_TRUE(s.at(1, 1)->bold);
        ASSERT_TRUE(s.at(0, 0));
        EXPECT_EQ(s.at(0, 0)->value, "Header");
        EXPECT_EQ(s.at(0, 5)->value, "*Single");
        // The formula stays, its cached result is the number 0.
        ASSERT_TRUE(s.at(0, 4));
        EXPECT_EQ(s.at(0, 4)->ctype, 2) << version;
        EXPECT_EQ(s.at(0, 4)->value, "0.0") << version;
        EXPECT_EQ(s.formulas, (std::vector<std::pair<int, int>>{{0, 4}})) << version;
    }
}

TEST(VarTemplate, FillByNameAtEveryOccurrence) {
    for (int version : {97, 95}) {
        TempDir dir;
        const std::string tmpl = MakeTemplate(dir, version), out = dir.file("o.xls");
        const std::uint32_t id = Open(tmpl, out);
        // Occurrence order: rows first, then columns, whatever the case of the text.
        std::vector<std::pair<int, int>> order;
        std::int32_t ix = -1, x, y, xf;
        while (XP_GetVarNameInfoW(id, 0, u"**TOTAL", &x, &y, &xf, &ix) == 0) order.emplace_back(x, y);
        EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{1, 1}, {3, 1}, {0, 4}}));
        EXPECT_EQ(XP_WriteStrhW(id, 0, u"**tOtAl", 0, 0, u"sum"), 0);
        EXPECT_EQ(XP_WriteDoublehW(id, 0, u"**date", 0, 0, 45291.0), 0);
        EXPECT_EQ(XP_WriteInthW(id, 0, u"**Missing", 0, 0, 1), XE_NOVAR);
        // Opened onto a separate output: keyword texts written later are blanks.
        EXPECT_EQ(XP_WriteStrW(id, 0, 7, 7, u"**Later"), 0);
        ASSERT_EQ(XP_OpenClose(id, 1), 0);
        const XlrdSheet s = ReadWithXlrd(out);
        ASSERT_TRUE(s.ok) << s.raw;
        for (auto [col, row] : order) {
            ASSERT_TRUE(s.at(row, col));
            EXPECT_EQ(s.at(row, col)->value, "sum") << version;
        }
        EXPECT_TRUE(s.at(1, 1)->bold) << "the bold template cell stays bold";
        ASSERT_TRUE(s.at(0, 2));
        EXPECT_EQ(s.at(0, 2)->value, "45291.0");
        ASSERT_TRUE(s.at(7, 7));
        EXPECT_EQ(s.at(7, 7)->ctype, 6);
    }
}

TEST(VarTemplate, InsertModeDecidesWhatIsRegistered) {
    ScopedVarState keep;
    TempDir dir;
    const std::string tmpl = MakeTemplate(dir, 97);
    static const struct {
        std::int32_t mode;
        int count;             // occurrences registered
        bool cellsKeepText;    // the keyword cells still hold their text
        bool formulaKeepsText; // the formula keeps its text result
        const char* why;
    } cases[] = {
        {0, 5, false, false, "everything"},
        {4, 1, true, false, "no cells: only the formula's result"},
        {1, 4, false, true, "no formulas"},
        {5, 0, true, true, "neither"},
        {2, 5, false, false, "text boxes only: cells and formulas as usual"},
    };
    for (const auto& c : cases) {
        CVarName::SetInsertMode(c.mode);
        const std::string out = dir.file("m" + std::to_string(c.mode) + ".xls");
        const std::uint32_t id = Open(tmpl, out);
        EXPECT_EQ(XP_GetVarNameCount(id, 0), c.count) << c.why;
        std::int32_t x, y;
        EXPECT_EQ(XP_GetHensuPosW(id, 0, u"**Total", &x, &y), c.cellsKeepText ? XE_NOVAR : 0) << c.why;
        ASSERT_EQ(XP_OpenClose(id, 1), 0);
        const XlrdSheet s = ReadWithXlrd(out);
        ASSERT_TRUE(s.ok && s.at(1, 1) && s.at(0, 4)) << s.raw;
        EXPECT_EQ(s.at(1, 1)->value, c.cellsKeepText ? "**Total" : "") << c.why;
        EXPECT_EQ(s.at(0, 4)->value, c.formulaKeepsText ? "**X" : "0.0") << c.why;
    }
}

TEST(VarTemplate, KeywordIsProcessWide) {
    ScopedVarState keep;
    TempDir dir;
    VarBook b;
    ASSERT_EQ(XP_WriteStrW(b.id, 0, 0, 0, u"{{total}}"), 0);
    ASSERT_EQ(XP_WriteStrW(b.id, 0, 1, 0, u"**Total"), 0);
    b.Close();
    // Set here, used by a load that another caller starts later.
    ASSERT_EQ(XM_SetKeyWordW(u"{{"), 0);
    const std::uint32_t id = Open(b.path, dir.file("o.xls"));
    std::int32_t x, y;
    EXPECT_EQ(XP_GetHensuPosW(id, 0, u"{{TOTAL}}", &x, &y), 0);
    EXPECT_EQ(XP_GetHensuPosW(id, 0, u"**Total", &x, &y), XE_NOVAR);
    EXPECT_EQ(XP_OpenClose(id, 0), 0);
}

}  // namespace
