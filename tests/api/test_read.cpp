// Books opened with ReadBook: the setters leave them alone, the getters
// read the cursor's first cell in their four forms, the last position, the
// shared strings and the sequential reader.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "Ledrix.h"
#include "common/TestPaths.h"
#include "common/TestUtil.h"

using namespace LedrixR;
using ledrix_test::TempDir;

namespace {

// A book made by xlwt with the cell kinds our writer does not produce.
std::string XlwtBook(const TempDir& dir) {
    // Fills row 1 from A to H with a boolean, an error, texts, numbers, another boolean and
    // another error. The table of the getter test below depends on this order.
    const std::string file = dir.file("xlwt.xls");
    auto r = ledrix_test::RunCommand(ledrix_test::SystemPython() + " -c " + ledrix_test::ShellQuote(R"(
import sys, xlwt
wb = xlwt.Workbook()
ws = wb.add_sheet("S")
ws.write(0, 0, True)
ws.row(0).set_cell_error(1, 0x2A)
ws.write(0, 2, "12ab")
ws.write(0, 3, -2.75)
ws.write(0, 4, 42)
ws.write(0, 5, " 1,234.5 ")
ws.write(0, 6, False)
ws.row(0).set_cell_error(7, 0x07)
wb.save(sys.argv[1])
)") + " " + ledrix_test::ShellQuote(file));
    EXPECT_EQ(r.exitCode, 0);
    return file;
}

// Resets the error number between getters.
class Probe : public Ledrix {
public:
    using Ledrix::SetError;
};

TEST(ReadBooks, GettersInFourForms) {
    TempDir dir;
    Probe xl;
    ASSERT_EQ(xl.ReadBook(U16(XlwtBook(dir))), 0) << xl.ErrorNo();
    EXPECT_EQ(xl.GetOpenMode(), omRead);
    // What one cell must give through each getter. For a text that is no number, Long yields 0 and
    // reports errDataCat; the empty cell Z9 also yields 0 but without an error.
    struct G {
        const char16_t* cell;
        const char16_t* str;
        std::int32_t lng;
        double dbl;
        Variant value;
        std::int32_t longError;  // ErrorNo after Long()
    } gs[] = {
        {u"A1", u"TRUE", -1, -1.0, Variant(std::u16string(u"TRUE")), 0},
        {u"B1", u"#N/A", 7, 7.0, Variant(std::u16string(u"#N/A")), 0},
        {u"C1", u"12ab", 0, 0.0, Variant(std::u16string(u"12ab")), errDataCat},
        {u"D1", u"-2.75", -2, -2.75, Variant(-2.75), 0},
        {u"E1", u"42", 42, 42.0, Variant(42.0), 0},
        {u"G1", u"FALSE", 0, 0.0, Variant(std::u16string(u"FALSE")), 0},
        {u"H1", u"#DIV/0!", 2, 2.0, Variant(std::u16string(u"#DIV/0!")), 0},
        {u"Z9", u"", 0, 0.0, Variant(std::u16string()), 0},
    };
    // As numbers, TRUE counts as -1, and the error cells give 7 for #N/A and 2 for #DIV/0!, not
    // the codes 0x2A and 0x07 they were written with. Long cuts the fraction off towards zero:
    // -2.75 becomes -2, not -3.
    for (const G& g : gs) {
        xl.Cell(g.cell);
        EXPECT_EQ(xl.Str(), std::u16string(g.str)) << U8(g.cell);
        // Cleared here so that the number checked after Long stems from Long alone and not from
        // the cell before.
        xl.SetError(0);
        EXPECT_EQ(xl.Long(), g.lng) << U8(g.cell);
        EXPECT_EQ(xl.ErrorNo(), g.longError) << U8(g.cell);
        EXPECT_EQ(xl.Double(), g.dbl) << U8(g.cell);
        Variant v = xl.Value();
        // Two variants are equal only when they hold the same type. A whole number such as 42 may
        // arrive as a 32-bit integer, so it is widened before being compared with Variant(42.0).
        if (std::holds_alternative<std::int32_t>(v)) v = static_cast<double>(std::get<std::int32_t>(v));
        EXPECT_EQ(v, g.value) << U8(g.cell);
    }
    // A text with blanks and group separators parses as a number.
    xl.Cell(u"F1");
    EXPECT_EQ(xl.Double(), 1234.5);
    EXPECT_EQ(xl.CloseBook(false), 0);
}

TEST(ReadBooks, SettersLeaveAReadBookAlone) {
    TempDir dir;
    const std::string file = dir.file("own.xls");
    {
        // The inner block ends the writer's life before the file's bytes are recorded and the file
        // is opened again.
        Ledrix w;
        ASSERT_EQ(w.CreateBook(U16(file), 1, ver97), 0);
        w.Cell(u"B2").Str(u"keep");
        w.Cell(u"D1").Long(4);
        ASSERT_EQ(w.CloseBook(true), 0);
    }
    const auto before = ledrix_test::ReadFile(file);
    Ledrix xl;
    ASSERT_EQ(xl.ReadBook(U16(file)), 0);
    // An error is planted on purpose: a setter that did its usual work on a read book would give
    // itself away by clearing it.
    xl.Cell(u"");  // leaves 34
    ASSERT_EQ(xl.ErrorNo(), errParam);
    xl.Cell(u"B2");
    xl.Str(u"changed");
    xl.Long(1);
    xl.Double(std::nan(""));
    xl.Value(std::u16string(u"=1"));
    xl.Func(u"=1");
    EXPECT_EQ(xl.ErrorNo(), errParam) << "setters on a read book do nothing, not even clear the error";
    // The cell still answers with its old text after five different setters, so nothing was
    // changed in memory either.
    EXPECT_EQ(xl.Str(), u"keep");
    // The last used cell: B2 is the last row; its row holds column 1 only,
    // the whole sheet reaches column 3.
    EXPECT_EQ(xl.MaxData(ptLastRow), (Size{1, 1}));
    // Both parts count from zero: {3, 1} is column D and row 2. The column comes from D1 and the
    // row from B2, so the corner need not be a cell in use.
    EXPECT_EQ(xl.MaxData(ptAll), (Size{3, 1}));
    // Even a close that asks for saving must leave the file as it was, byte for byte.
    EXPECT_EQ(xl.CloseBook(true), 0);
    EXPECT_EQ(ledrix_test::ReadFile(file), before);
}

TEST(ReadBooks, SharedStringsAndSequentialCells) {
    TempDir dir;
    const std::string file = dir.file("seq.xls");
    {
        Ledrix w;
        ASSERT_EQ(w.CreateBook(U16(file), 1, ver97), 0);
        w.Cell(u"A1").Str(u"alpha");
        w.Cell(u"B1").Double(1.5);
        w.Cell(u"A2").Str(u"beta");
        w.Cell(u"B2").Str(u"alpha");
        ASSERT_EQ(w.CloseBook(true), 0);
    }
    Ledrix xl;
    ASSERT_EQ(xl.ReadBook(U16(file)), 0);
    // Three text cells share two strings: "alpha" is stored once and the strings are numbered in
    // order of first use.
    EXPECT_EQ(xl.SharedStringCount(), 2);
    EXPECT_EQ(xl.SharedStringData(0), u"alpha");
    EXPECT_EQ(xl.SharedStringData(1), u"beta");
    // An index equal to the count and a negative one both give an empty text; the error number is
    // looked at after the second.
    EXPECT_EQ(xl.SharedStringData(2), u"");
    EXPECT_EQ(xl.SharedStringData(-1), u"");
    EXPECT_EQ(xl.ErrorNo(), errParam);

    std::vector<std::string> seen;
    std::int32_t offset = 0;
    // The reader is driven by offsets: start at 0, pass back the returned value each time, and
    // stop at zero or below. The guard ends the loop after 100 rounds should the offset fail to
    // advance.
    for (int guard = 0; guard < 100; ++guard) {
        // The starting values differ from what a cell delivers, so an output that was not set
        // would show. A fresh set is made for each round.
        std::int32_t cx = -1, cy = -1, xf = -1, type = -1, l = 0, next = -2;
        double d = 0;
        std::u16string text;
        std::int32_t r = xl.GetReadBin(cx, cy, xf, text, type, d, l, offset, next);
        EXPECT_EQ(r, next);
        if (r <= 0) break;
        // Type 1 takes the text and type 2 the double. The double is printed with six decimals,
        // hence 1.500000 for B1, and the cells must come row by row.
        seen.push_back(std::to_string(cx) + "," + std::to_string(cy) + ":" + std::to_string(type) + ":" +
                       (type == 1 ? U8(text) : std::to_string(d)));
        offset = r;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"0,0:1:alpha", "1,0:2:1.500000", "0,1:1:beta", "1,1:1:alpha"}));
    EXPECT_EQ(xl.CloseBook(false), 0);
    // With no book open the call returns -1. The text given beforehand must come back unchanged,
    // so a caller cannot rely on it being emptied.
    std::int32_t cx = 5, cy = 5, xf = 5, type = 5, l = 5, next = 5;
    double d = 5;
    std::u16string text = u"untouched";
    EXPECT_EQ(xl.GetReadBin(cx, cy, xf, text, type, d, l, 0, next), -1);
    EXPECT_EQ(text, u"untouched");
    EXPECT_EQ(xl.ErrorNo(), errDontOpen);
}

TEST(ReadBooks, OpenFailures) {
    Ledrix xl;
    // A compound document with both a BIFF5 and a BIFF8 workbook stream.
    EXPECT_EQ(xl.ReadBook(U16(ledrix_test::PeersDir() + "/gnm-dual-a.xls")), -9);
    EXPECT_EQ(xl.ErrorNo(), errComboFile);
    EXPECT_EQ(xl.GetOpenMode(), omNone);
    EXPECT_LT(xl.ReadBook(u"/nonexistent/file.xls"), 0);
    EXPECT_NE(xl.ErrorNo(), errNone);
    xl.Cell(u"A1");
    EXPECT_EQ(xl.ErrorNo(), errDontOpen) << "a failed open leaves no book";
}

}  // namespace
