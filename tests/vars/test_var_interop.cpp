// A template written by LibreOffice ("**Name" in three cells in three
// formats, "**Total", a formula whose result is "**X", a text box
// "  **Memo\n"), loaded and filled through the engine; xlrd reads the
// cells, LibreOffice's PDF of the result shows what the text boxes say.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/read/Loader.h"
#include "engine/vars/VarEngine.h"
#include "vars/VarTestUtil.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

// The tests share one template, made once for the suite. Two states tell what happened: a null
// s_dir means a program is missing and the tests are skipped, an empty s_template means the script
// failed and they fail.
class VarInterop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Leaves s_dir null, which SetUp turns into a skip.
        if (!HaveProgram("soffice") || !HaveProgram("pdftotext")) return;
        s_dir = new TempDir();
        s_template = s_dir->file("lo-vars.xlt");
        const std::string tool = SourceDir() + "/tests/vars/tools/lo_template.py";
        if (RunCommand(SystemPython() + " " + ShellQuote(tool) + " " + ShellQuote(s_template)).exitCode != 0)
            s_template.clear();
    }
    static void TearDownTestSuite() {
        // Also runs when nothing was made; deleting a null pointer does nothing.
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        if (!s_dir) GTEST_SKIP() << "LibreOffice or pdftotext not installed";
        // A fatal failure in SetUp keeps the test body from running.
        ASSERT_FALSE(s_template.empty()) << "LibreOffice did not write the template";
    }

    std::uint32_t Open(const std::string& out) {
        std::uint32_t id = 0;
        // EXPECT and not ASSERT, because ASSERT can be used only in functions that return void.
        EXPECT_EQ(XP_OpenW(Utf8ToUtf16(s_template).c_str(), Utf8ToUtf16(out).c_str(), &id, nullptr, nullptr), 0);
        return id;
    }

    // The text of LibreOffice's PDF of a workbook.
    static std::string PdfText(const std::string& xls) {
        // Each call has its own directory for the copy, the LibreOffice profile and the PDF.
        TempDir d;
        const std::string copy = d.file("book.xls");
        std::filesystem::copy_file(xls, copy);
        // A separate profile keeps this run apart from a LibreOffice already open for the user.
        // The steps are joined by &&, so a failed conversion gives an empty text. That would pass
        // a test for absent markers, which is why the tests also look for text that must be there.
        const std::string cmd = "cd " + ShellQuote(d.path().string()) +
                                " && timeout 180 soffice --headless -env:UserInstallation=file://" +
                                d.path().string() + "/profile --convert-to pdf book.xls >/dev/null 2>&1" +
                                " && pdftotext book.pdf -";
        return RunCommand(cmd).out;
    }

    static TempDir* s_dir;
    static std::string s_template;
};

TempDir* VarInterop::s_dir = nullptr;
std::string VarInterop::s_template;

const std::vector<std::pair<int, int>> kNameCells = {{1, 1}, {3, 1}, {0, 4}};   // (col, row): B2, D2, A5

TEST_F(VarInterop, LoadedWithoutWritingLeavesBlanksWithTheirFormats) {
    const XlrdSheet before = ReadWithXlrd(s_template);
    ASSERT_TRUE(before.ok) << before.raw;
    const std::string out = s_dir->file("plain.xls");
    const std::uint32_t id = Open(out);
    // The formula is counted by its stored result: it starts with the keyword, so its cell is
    // registered like a text cell.
    EXPECT_EQ(XP_GetVarNameCount(id, 0), 5) << "three **Name, **Total, the formula's **X";
    // The box holds "  **Memo" and a line break. It is found because blanks and control units at
    // the ends are trimmed and case is ignored.
    EXPECT_EQ(XP_CheckHensuTextBoxW(id, 0, u"**memo"), 0);
    ASSERT_EQ(XP_OpenClose(id, 1), 0);

    const XlrdSheet s = ReadWithXlrd(out);
    ASSERT_TRUE(s.ok) << s.raw;
    for (auto [col, row] : std::vector<std::pair<int, int>>{{1, 1}, {3, 1}, {0, 4}, {2, 2}}) {
        const XlrdCell* c = s.at(row, col);
        ASSERT_TRUE(c) << col << "," << row << "\n" << s.raw;
        EXPECT_EQ(c->ctype, 6) << col << "," << row;
        // The blank must point to the same format record as the template's cell, not merely look
        // alike.
        EXPECT_EQ(c->xf, before.at(row, col)->xf) << col << "," << row;
    }
    EXPECT_TRUE(s.at(1, 1)->bold);
    EXPECT_EQ(s.at(0, 5)->value, "*Single");
    ASSERT_TRUE(s.at(0, 4));
    EXPECT_EQ(s.at(0, 4)->value, "0.0") << "the formula keeps a cached 0";
    // Row 0, column 4 is E1. The formula itself outlives the loss of its text result.
    EXPECT_EQ(s.formulas, (std::vector<std::pair<int, int>>{{0, 4}}));

    const std::string pdf = PdfText(out);
    EXPECT_NE(pdf.find("Plain box"), std::string::npos) << pdf;
    EXPECT_NE(pdf.find("Header"), std::string::npos) << pdf;
    // LibreOffice recalculates the formula, which shows "**X" again; the
    // registered cells and the text box show no marker.
    for (const char* marker : {"**Name", "**name", "**Total", "**Memo"})
        EXPECT_EQ(pdf.find(marker), std::string::npos) << marker << "\n" << pdf;
}

TEST_F(VarInterop, FilledByNameInCellsAndTextBoxes) {
    const std::string out = s_dir->file("filled.xls");
    const std::uint32_t id = Open(out);
    EXPECT_EQ(XP_WriteStrhW(id, 0, u"**NAME", 0, 0, u"Ledrix Ltd."), 0);
    EXPECT_EQ(XP_WriteDoublehW(id, 0, u"**total", 0, 0, 1234.5), 0);
    EXPECT_EQ(XP_HensuToStrW(id, 0, u"**Memo", u"Filled memo text"), 0);
    // "**Name" exists, but in cells only; this call looks at text boxes alone.
    EXPECT_EQ(XP_HensuToStrW(id, 0, u"**Name", u"x"), XE_VALUE) << "no text box shows **Name";
    // Past the last occurrence.
    std::int32_t ix = 2, x, y, xf;
    EXPECT_EQ(XP_GetVarNameInfoW(id, 0, u"**name", &x, &y, &xf, &ix), XE_NOVAR);
    ASSERT_EQ(XP_OpenClose(id, 1), 0);

    const XlrdSheet s = ReadWithXlrd(out);
    ASSERT_TRUE(s.ok) << s.raw;
    for (auto [col, row] : kNameCells) {
        ASSERT_TRUE(s.at(row, col));
        EXPECT_EQ(s.at(row, col)->value, "Ledrix Ltd.") << col << "," << row;
    }
    EXPECT_TRUE(s.at(1, 1)->bold);
    ASSERT_TRUE(s.at(2, 2));
    EXPECT_EQ(s.at(2, 2)->value, "1234.5");
    const std::string pdf = PdfText(out);
    EXPECT_NE(pdf.find("Filled memo text"), std::string::npos) << pdf;
    EXPECT_NE(pdf.find("Ledrix Ltd."), std::string::npos) << pdf;
    // The number was written as 1234.5, so the second decimal can only come from the cell's
    // format.
    EXPECT_NE(pdf.find("1234.50"), std::string::npos) << "the 0.00 format of the template cell\n" << pdf;
    for (const char* marker : {"**Name", "**name", "**Total", "**Memo"})
        EXPECT_EQ(pdf.find(marker), std::string::npos) << marker << "\n" << pdf;
}

TEST_F(VarInterop, LongTextBoxTextAndNoTextBoxMode) {
    ScopedVarState keep;
    {
        // 10000 characters: two text records, read back whole by LibreOffice.
        const std::string out = s_dir->file("long.xls");
        const std::uint32_t id = Open(out);
        std::u16string text;
        // Adding 100000 and dropping the first digit pads to five digits: 7 gives 100007, then
        // "00007". Each word has 4 + 5 + 1 = 10 units, so 1000 of them make 10000.
        for (int i = 0; i < 1000; ++i) text += u"word" + Utf8ToUtf16(std::to_string(100000 + i)).substr(1) + u" ";
        ASSERT_EQ(text.size(), 10000u);
        EXPECT_EQ(XP_HensuToStrW(id, 0, u"**Memo", text.c_str()), 0);
        ASSERT_EQ(XP_OpenClose(id, 1), 0);
        const std::string pdf = PdfText(out);
        EXPECT_NE(pdf.find("word00000"), std::string::npos) << pdf.substr(0, 2000);
        // The last word shows that the text wasn't cut off at the border between the records.
        EXPECT_NE(pdf.find("word00999"), std::string::npos) << "the second text record was read";
    }
    {
        // With text boxes switched off the text box keeps its text.
        CVarName::SetInsertMode(kVimNoTextBox);
        const std::string out = s_dir->file("notb.xls");
        const std::uint32_t id = Open(out);
        // Not an error for the book: it can still be closed and saved.
        EXPECT_EQ(XP_HensuToStrW(id, 0, u"**Memo", u"changed"), XE_VALUE);
        EXPECT_EQ(XP_CheckHensuTextBoxW(id, 0, u"**Memo"), XE_VALUE);
        ASSERT_EQ(XP_OpenClose(id, 1), 0);
        // The mode is shared by the whole process, so it is put back as soon as the book is
        // closed.
        CVarName::SetInsertMode(0);
        EXPECT_NE(PdfText(out).find("**Memo"), std::string::npos);
    }
}

}  // namespace
