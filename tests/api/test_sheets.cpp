// Sheet commands through the public class: names, the current sheet, column
// widths, row heights, grid lines and zoom, read back by xlrd; the error
// numbers of refused arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include "Ledrix.h"
#include "common/TestPaths.h"
#include "common/TestUtil.h"

using namespace LedrixR;

namespace {

// Prints one "key value" line per fact xlrd reads of the sheets' layout.
const char* const kLayoutScript = R"PY(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
print("nsheets", b.nsheets)
for i in range(b.nsheets):
    s = b.sheet_by_index(i)
    print("sheet.%d.name %s" % (i, s.name.encode("utf-8").hex()))
    print("sheet.%d.grid %d" % (i, s.show_grid_lines))
    print("sheet.%d.zoom %d" % (i, s.scl_mag_factor or 0))
    for c in range(0, 8):
        ci = s.colinfo_map.get(c)
        print("sheet.%d.col.%d %d" % (i, c, ci.width if ci else -1))
    for r in range(0, 8):
        ri = s.rowinfo_map.get(r)
        print("sheet.%d.row.%d %d" % (i, r, ri.height if ri else -1))
)PY";

using Facts = std::map<std::string, std::string>;

// Runs the script on the book and turns its output into a map. The exit code is not checked here;
// a script that failed leaves facts out, which callers notice by a missing key such as nsheets.
Facts ReadLayout(const ledrix_test::TempDir& dir, const std::string& book) {
    const std::string script = dir.file("layout.py");
    std::ofstream(script) << kLayoutScript;
    const auto r = ledrix_test::RunCommand(ledrix_test::SystemPython() + " " + ledrix_test::ShellQuote(script) + " " +
                                           ledrix_test::ShellQuote(book));
    Facts f;
    std::istringstream in(r.out);
    // Keys and values are split at white space. That is why the script prints sheet names in hex:
    // the blank in "売上 Summary" would otherwise shift every later pair.
    for (std::string k, v; in >> k >> v;) f[k] = v;
    return f;
}

// Gives two lower-case digits per byte, as Python's hex() does, so the two can be compared as
// text. The loop variable is unsigned because UTF-8 bytes above 0x7F could otherwise be negative
// and index before the digits; 0xE5 becomes "e5".
std::string Hex(const std::string& utf8) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : utf8) out += {kDigits[c >> 4], kDigits[c & 15]};
    return out;
}

class SheetLayout : public ::testing::TestWithParam<std::int32_t> {};

// Every setter lands on the sheet SheetNo chose, in the units the file keeps.
TEST_P(SheetLayout, ReadBackByXlrd) {
    const std::int32_t version = GetParam();
    ledrix_test::TempDir dir;
    const std::string out = dir.file("layout.xls");
    Ledrix xl;
    ASSERT_EQ(xl.CreateBook(U16(out), 3, version), 0);
    EXPECT_EQ(xl.SheetCount(), 3);
    // Sheets count from zero, so this is the second one. The commands that follow act on it until
    // SheetNo is called again.
    xl.SheetNo(1);
    ASSERT_EQ(xl.ErrorNo(), errNone);
    xl.SheetName(u"売上 Summary");
    EXPECT_EQ(xl.SheetName(), u"売上 Summary");
    // Widths and heights go to the columns and rows the cursor covers, so the cursor call has to
    // come first in each chain.
    xl.Cell(u"B1:C1").ColWidthEx(12.5);
    xl.Cell(u"E1").ColWidthEx(-3000);  // a raw width, 1/256 of a character
    xl.Cell(u"B1");
    // The getter returns the width in its raw, negative form. Feeding that value to the setter
    // avoids a detour through characters and so must give exactly the same width.
    const std::int32_t raw = xl.ColWidth2();
    EXPECT_LT(raw, 0);
    xl.Cell(u"D1").ColWidth2(raw);     // written back: the same width as B
    xl.Cell(u"A3:A4,A6").RowHeight(20);
    xl.Cell(u"A6");
    // RowHeight2 answers in points, the unit RowHeight took, not in the twips of the file.
    EXPECT_EQ(xl.RowHeight2(), 20.0);
    xl.Zoom(75);
    xl.ModeGrid(false);
    ASSERT_EQ(xl.ErrorNo(), errNone) << xl.ErrorNo();
    // The third sheet gets a cell but no layout command, so a width found there would have leaked
    // from the second.
    xl.SheetNo(2);
    xl.Cell(u"A1").Str(u"third");
    ASSERT_EQ(xl.CloseBook(true), 0);

    const Facts f = ReadLayout(dir, out);
    // Fatal on purpose: the at() calls below would throw if xlrd had printed nothing.
    ASSERT_EQ(f.count("nsheets"), 1u) << "xlrd did not read the book";
    // The width of B depends on the measured font, so it is not written down as a number. The
    // other columns are compared with it, and it is held between two bounds at the end.
    const std::string b = f.at("sheet.1.col.1");
    // Indexes in the keys count from zero: sheet.1.row.2 is row 3 of the second sheet. Heights are
    // twentieths of a point, so 20 points give 400, and -1 stands for a column or row without a
    // record of its own.
    const struct {
        const char* key;
        std::string want;
        const char* why;
    } kWant[] = {
        {"sheet.1.name", Hex("売上 Summary"), "name of the second sheet"},
        {"sheet.0.name", Hex("Sheet1"), "other sheets keep their names"},
        {"sheet.1.col.2", b, "a range of columns gets one width"},
        {"sheet.1.col.3", b, "ColWidth2 read back and written again keeps the width"},
        {"sheet.1.col.4", "3000", "a negative width is the raw width"},
        {"sheet.1.col.0", "-1", "columns outside the cursor keep the default"},
        {"sheet.1.row.2", "400", "20 points in twips"},
        {"sheet.1.row.3", "400", "every row of the range"},
        {"sheet.1.row.5", "400", "every item of a list"},
        {"sheet.1.row.4", "-1", "rows between items keep the default"},
        {"sheet.1.zoom", "75", "zoom 75 percent (stored as 3/4)"},
        {"sheet.1.grid", "0", "grid lines hidden"},
        {"sheet.0.grid", "1", "only on the current sheet"},
        {"sheet.2.col.1", "-1", "widths stay on their sheet"},
    };
    // A missing key compares as "?" and fails with its reason, instead of throwing and hiding the
    // checks after it.
    for (const auto& w : kWant) EXPECT_EQ(f.count(w.key) ? f.at(w.key) : "?", w.want) << version << " " << w.why;
    // 12.5 characters of the default font: between 12 and 13 characters'
    // worth of 1/256 units, whatever the font measures.
    EXPECT_GT(std::stoi(b), 12 * 256) << version;
    // With the line above, B has to lie strictly between 3072 and 3584 units; 12.5 * 256 = 3200 is
    // inside.
    EXPECT_LT(std::stoi(b), 14 * 256) << version;
}

// The same expectations hold for both file versions, so a difference between the two writers shows
// as a failure of one instance.
INSTANTIATE_TEST_SUITE_P(Versions, SheetLayout, ::testing::Values(ver2003, ver95));

// A template variable item sizes the column and row of its first place,
// shifted by the cursor's offset.
TEST(SheetLayoutVariables, FirstPlaceWithOffset) {
    ledrix_test::TempDir dir;
    const std::string tpl = dir.file("tpl.xls");
    const std::string out = dir.file("out.xls");
    {
        Ledrix xl;
        ASSERT_EQ(xl.CreateBook(U16(tpl), 1, ver2003), 0);
        // Both places share column C but lie in rows 5 and 7. Rows can therefore show whether only
        // the first place was used.
        xl.Cell(u"C5").Str(u"**Width");
        xl.Cell(u"C7").Str(u"**Width");
        ASSERT_EQ(xl.CloseBook(true), 0);
    }
    Ledrix xl;
    ASSERT_EQ(xl.OpenBook(U16(out), U16(tpl)), 0);
    // The arguments after the name are the column and row offset: one to the right of C is D,
    // index 3 in the facts. A negative width is taken raw, so the file holds 4000.
    xl.Cell(u"**Width", 1, 0).ColWidthEx(-4000);
    EXPECT_EQ(xl.ErrorNo(), errNone);
    // This call gives no offset, so the earlier one must not carry over. 30 points become 600
    // twips on row 5, index 4.
    xl.Cell(u"**Width").RowHeight(30);
    EXPECT_EQ(xl.ErrorNo(), errNone);
    xl.Cell(u"**Missing").ColWidthEx(5);
    EXPECT_EQ(xl.ErrorNo(), errVarPoint);
    ASSERT_EQ(xl.CloseBook(true), 0);
    const Facts f = ReadLayout(dir, out);
    EXPECT_EQ(f.at("sheet.0.col.3"), "4000") << "column D: one right of the first place";
    EXPECT_EQ(f.at("sheet.0.col.2"), "-1");
    EXPECT_EQ(f.at("sheet.0.row.4"), "600") << "row 5: the first place only";
    // Checked as "not 600" rather than as an exact value, because this row may or may not have a
    // height record.
    EXPECT_NE(f.at("sheet.0.row.6"), "600") << "the second place keeps its height";
}

// One action on a prepared book and the error number it must leave; errNone marks actions that
// have to succeed.
struct ErrorCase {
    const char* why;
    std::function<void(Ledrix&)> act;
    std::int32_t error;
};

// A namespace-scope constant can be used in the lambdas below without being captured.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each action meets a book of three sheets with Sheet2 current, as the test sets it up; several
// rows rely on that. Limits are tried from both sides where possible: 31 and 32 units for a name,
// 400 and 401 for the zoom. Sheet names are compared without regard to case, but a sheet may be
// given its own name again.
const ErrorCase kErrorCases[] = {
    {"sheet number = count", [](Ledrix& x) { x.SheetNo(3); }, errParam},
    {"negative sheet number", [](Ledrix& x) { x.SheetNo(-1); }, errParam},
    {"last sheet is fine", [](Ledrix& x) { x.SheetNo(2); }, errNone},
    {"empty sheet name", [](Ledrix& x) { x.SheetName(u""); }, errParam},
    {"sheet name of 32 units", [](Ledrix& x) { x.SheetName(std::u16string(32, u'x')); }, errParam},
    {"sheet name of 31 units", [](Ledrix& x) { x.SheetName(std::u16string(31, u'x')); }, errNone},
    {"slash in a sheet name", [](Ledrix& x) { x.SheetName(u"a/b"); }, errParam},
    {"another sheet's name, other case", [](Ledrix& x) { x.SheetName(u"SHEET1"); }, errParam},
    {"its own name again", [](Ledrix& x) { x.SheetName(u"Sheet2"); }, errNone},
    {"zoom below 10", [](Ledrix& x) { x.Zoom(5); }, errParam},
    {"zoom above 400", [](Ledrix& x) { x.Zoom(401); }, errParam},
    {"zoom 400", [](Ledrix& x) { x.Zoom(400); }, errNone},
    {"negative row height", [](Ledrix& x) { x.Cell(u"A1").RowHeight2(-1); }, errParam},
    {"NaN row height", [](Ledrix& x) { x.Cell(u"A1").RowHeight(kNaN); }, errParam},
    {"row height above 409 points", [](Ledrix& x) { x.Cell(u"A1").RowHeight(410); }, errParam},
    {"row beyond the sheet", [](Ledrix& x) { x.Pos(0, 65535, 0, 65536).RowHeight(12); }, errLocate},
    {"width above 255 characters", [](Ledrix& x) { x.Cell(u"A1").ColWidthEx(256); }, errParam},
    {"NaN width", [](Ledrix& x) { x.Cell(u"A1").ColWidthEx(kNaN); }, errParam},
    {"infinite width", [](Ledrix& x) { x.Cell(u"A1").ColWidthEx(std::numeric_limits<double>::infinity()); }, errParam},
    {"column beyond IV", [](Ledrix& x) { x.Cell(u"IW1").ColWidth(5); }, errLocate},
    {"name that does not resolve", [](Ledrix& x) { x.Cell(u"NoSuchName").ColWidthEx(5); }, errLocate},
    {"variable without a place", [](Ledrix& x) { x.Cell(u"**Nothing").RowHeight(5); }, errVarPoint},
};

// GoogleTest finds this through the argument's namespace and prints the reason as the parameter,
// instead of a dump of the struct's bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.why; }

class SheetErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SheetErrors, Table) {
    const ErrorCase& c = GetParam();
    Ledrix xl;
    // Created without a file name and with 0 for the number of sheets, which yields the three the
    // table counts on.
    ASSERT_EQ(xl.CreateBook(0, ver2003), 0);
    xl.SheetNo(1);
    c.act(xl);
    EXPECT_EQ(xl.ErrorNo(), c.error) << c.why;
    // Only refused actions are held to this: one that succeeds may rightly change the name, as
    // SheetNo(2) does by moving to the third sheet.
    if (c.error != errNone) {
        // A refused sheet number keeps the current sheet, a refused name the
        // sheet's name.
        EXPECT_EQ(xl.SheetName(), u"Sheet2") << c.why;
    }
    xl.CloseBook(false);
}

INSTANTIATE_TEST_SUITE_P(Cases, SheetErrors, ::testing::ValuesIn(kErrorCases));

TEST(SheetErrors, WithoutBookOrEngine) {
    Ledrix xl;
    // There is an engine but no book: commands report errDontOpen, and the getters fall back to
    // -1, an empty text or 0.
    xl.SheetNo(0);
    EXPECT_EQ(xl.ErrorNo(), errDontOpen);
    EXPECT_EQ(xl.SheetCount(), -1);
    EXPECT_EQ(xl.SheetName(), u"");
    EXPECT_EQ(xl.ColWidth2(), 0);
    // After Dispose the error differs: errOther instead of errDontOpen, so the two states can be
    // told apart. Getters still return a neutral value.
    xl.Dispose();
    xl.Zoom(100);
    EXPECT_EQ(xl.ErrorNo(), errOther);
    EXPECT_EQ(xl.RowHeight2(), 0.0);
}

}  // namespace
