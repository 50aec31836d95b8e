// Formatted books rendered by LibreOffice: the demo's sample workbook and a
// report formatted through the attribute properties convert to PDF without
// complaint, and the PDF shows the texts and the numbers as their formats
// say.  Skipped where LibreOffice is not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "Ledrix.h"
#include "common/TestPaths.h"
#include "common/TestUtil.h"

using namespace LedrixR;
using ledrix_test::RunCommand;
using ledrix_test::ShellQuote;
using ledrix_test::TempDir;

namespace {

// ok turns true only in the last step of RenderPdf. On an early return text stays empty, but log
// is already filled, so a failing test can print it.
struct Rendered {
    bool ok = false;
    std::string log;    // what LibreOffice printed
    std::string text;   // pdftotext of the result
};

// Converts the book to PDF with a profile of its own (tests may run side by
// side) and extracts the PDF's text.
Rendered RenderPdf(const TempDir& dir, const std::string& book) {
    Rendered r;
    const std::string profile = "file://" + (dir.path() / "lo-profile").string();
    const std::string outDir = (dir.path() / "pdf").string();
    // 2>&1 puts the error output into the captured text as well, so Complaints gets to see it.
    auto conv = RunCommand("soffice -env:UserInstallation=" + ShellQuote(profile) +
                           " --headless --convert-to pdf --outdir " + ShellQuote(outDir) + " " + ShellQuote(book) +
                           " 2>&1");
    r.log = conv.out;
    // soffice names the result after the stem of the input: demo.xls becomes pdf/demo.pdf.
    const std::string pdf = outDir + "/" + std::filesystem::path(book).stem().string() + ".pdf";
    // The exit code alone does not prove that a PDF was written, so the file itself is looked for
    // too.
    if (conv.exitCode != 0 || !std::filesystem::exists(pdf)) return r;
    const auto bytes = ledrix_test::ReadFile(pdf);
    // The size test comes first because it also guarantees the five bytes that the signature
    // comparison reads.
    if (bytes.size() < 1000 || std::string(bytes.begin(), bytes.begin() + 5) != "%PDF-") return r;
    // -layout keeps the cells of a row side by side, and the lone dash prints to standard output.
    // Error output is dropped, so text holds page text and no warnings.
    auto txt = RunCommand("pdftotext -layout " + ShellQuote(pdf) + " - 2>/dev/null");
    r.text = txt.out;
    r.ok = txt.exitCode == 0;
    return r;
}

// LibreOffice's own complaints; the launcher's note about Java is not one.
std::string Complaints(const std::string& log) {
    std::istringstream in(log);
    std::string bad;
    for (std::string l; std::getline(in, l);) {
        // rfind with position 0 matches only at the start of a line. The progress line "convert
        // demo.xls ..." is skipped, while a complaint that has the word further on is kept.
        if (l.find("javaldx") != std::string::npos || l.rfind("convert ", 0) == 0 || l.empty()) continue;
        bad += l + "\n";
    }
    return bad;
}

bool HaveRenderer() { return ledrix_test::HaveProgram("soffice") && ledrix_test::HaveProgram("pdftotext"); }

TEST(AttrInterop, DemoBookRendersToPdf) {
    if (!HaveRenderer()) GTEST_SKIP() << "LibreOffice or pdftotext not installed";
    // The leading space is needed, as args is appended straight after the quoted file name.
    for (const char* args : {"", " --biff5"}) {
        // A new directory per round keeps a PDF of the previous round from passing for this one.
        TempDir dir;
        const std::string book = dir.file("demo.xls");
        auto r = RunCommand(ShellQuote(ledrix_test::CliPath()) + " demo " + ShellQuote(book) + args);
        ASSERT_EQ(r.exitCode, 0) << args;
        const Rendered pdf = RenderPdf(dir, book);
        ASSERT_TRUE(pdf.ok) << args << "\n" << pdf.log;
        EXPECT_EQ(Complaints(pdf.log), "") << args;
        EXPECT_NE(pdf.text.find("Quarterly sales"), std::string::npos) << args;
        EXPECT_NE(pdf.text.find("12,500.50"), std::string::npos) << args << ": money format";
        EXPECT_NE(pdf.text.find("2023/12/31"), std::string::npos) << args << ": date format";
    }
}

TEST(AttrInterop, AttributeReportRendersToPdf) {
    if (!HaveRenderer()) GTEST_SKIP() << "LibreOffice or pdftotext not installed";
    for (std::int32_t version : {ver2003, ver95}) {
        TempDir dir;
        const std::string book = dir.file("report.xls");
        Ledrix xl;
        ASSERT_EQ(xl.CreateBook(U16(book), 1, version), 0);
        xl.Cell(u"A1").Str(u"Stock report");
        xl.Cell(u"A1:D1").Joint(true);
        // This puts the cursor back on A1 alone. The font and alignment calls below have no cell
        // of their own and act on the cursor, so they format the title.
        xl.Cell(u"A1").FontPoint(16);
        xl.FontStyle(fsBold | fsItalic);
        xl.FontColor(clBlue);
        xl.PosHorz(phCenter);
        const char16_t* head[4] = {u"Item", u"Count", u"Price", u"Share"};
        // Pos counts columns and rows from 0, so row 2 is the third row of the sheet.
        for (int c = 0; c < 4; ++c) xl.Pos(c, 2).Str(head[c]);
        xl.Pos(0, 2, 3, 2).BackColor(clBlack);
        xl.FontColor(clWhite);
        xl.FontStyle(fsBold);
        xl.PosHorz(phCenter);
        // The numbers grow with r + 1: r = 0 gives 1007, 1234.5 and 0.125, and r = 3 gives 4007,
        // 4938 and 0.5. The numbers searched for at the end are these two rows as their formats
        // show them.
        for (int r = 0; r < 4; ++r) {
            xl.Pos(0, 3 + r).Str(r % 2 ? u"Pears" : u"Apples");
            xl.Pos(1, 3 + r).Long(1000 * (r + 1) + 7);
            xl.Pos(2, 3 + r).Double(1234.5 * (r + 1));
            xl.Pos(3, 3 + r).Double(0.125 * (r + 1));
        }
        xl.Pos(1, 3, 1, 6).Format(u"#,##0");
        xl.Pos(2, 3, 2, 6).Format(u"[赤]#,##0.00");
        xl.Pos(3, 3, 3, 6).Format(u"0.0%");
        xl.Pos(0, 3, 3, 6).Pattern(ptn4 + clYellow);
        xl.Pos(0, 2, 3, 6).Box(lsMedium + clRed, btBox);
        xl.Pos(0, 3, 3, 6).Box(lsHair, btUnder);
        xl.Pos(0, 7).Str(u"Long notes wrap inside their cell");
        xl.OverReturn(true);
        xl.Pos(1, 7).Str(u"turned");
        xl.PosTurn(trUp);
        xl.Pos(2, 7).Str(u"shrunk to fit its column");
        xl.Fit(true);
        xl.Pos(3, 7).Str(u"x");
        xl.LineRightUp(lsThin);
        xl.LineLeftUp(lsThin);
        ASSERT_EQ(xl.ErrorNo(), 0);
        // The book must be closed with saving before LibreOffice can convert it.
        ASSERT_EQ(xl.CloseBook(true), 0);
        const Rendered pdf = RenderPdf(dir, book);
        ASSERT_TRUE(pdf.ok) << version << "\n" << pdf.log;
        EXPECT_EQ(Complaints(pdf.log), "") << version;
        for (const char* want : {"Stock report", "1,007", "4,007", "1,234.50", "4,938.00", "12.5%", "50.0%"})
            EXPECT_NE(pdf.text.find(want), std::string::npos) << version << ": " << want << "\n" << pdf.text;
    }
}

}  // namespace
