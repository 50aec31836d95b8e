// The cursor grammar: what each cursor text addresses and in which order
// the setters visit it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Ledrix.h"
#include "api/detail/ExcelCtrl.h"

using namespace LedrixR;

namespace {

// Names and variables a book might define.
class FakeBook : public CursorLookup {
public:
    // Areas are zero-based {sx, sy, ex, ey}, so {1, 1, 2, 2} runs from column B, row 2 to column
    // C, row 3. The -1 end corner of "$A$1" stands for no second corner, and the table expects
    // that name to visit D4 alone.
    std::map<std::u16string, CursorArea> names{
        {u"Print_Area", {1, 1, 2, 2}},  // B2:C3
        {u"$A$1", {3, 3, -1, -1}},      // a name that looks like an address: D4
        {u"My_Cell", {4, 0, 4, 0}},     // E1
    };
    // The key keeps its "**" prefix because the lookup receives the variable text with the keyword
    // still on it. The pair is column, then row, both zero-based.
    std::map<std::u16string, std::pair<int, int>> vars{{u"**Total", {5, 5}}};

    // A miss returns -32 and leaves area untouched; a hit copies the stored area out and returns
    // 0. The key must match exactly, including case.
    std::int32_t GetCellName(std::u16string_view name, CursorArea& area) override {
        auto it = names.find(std::u16string(name));
        if (it == names.end()) return -32;
        area = it->second;
        return 0;
    }
    // The miss code is -37 here, unlike the -32 for names. The walk test hands variables to a
    // callback instead, so this position matters to the GetCurrentPos queries.
    std::int32_t GetHensuPos(std::u16string_view name, std::int32_t& x, std::int32_t& y) override {
        auto it = vars.find(std::u16string(name));
        if (it == vars.end()) return -37;
        x = it->second.first;
        y = it->second.second;
        return 0;
    }
};

// Turns a zero-based cell into its address for the visit log: (0, 0) gives "A1", (27, 9) gives
// "AB10". Passing -1 for the end corner selects the single-cell form.
std::string A1(std::int32_t x, std::int32_t y) { return U8(CExcelCtrl::PosText(x, y, -1, -1)); }

// One row of the walk table. A row gives either text or pos; posText is read only when text is
// null, so it must be set for those rows.
struct CursorCase {
    const char* why;
    const char16_t* text;       // the cursor text; null: built from pos
    std::int32_t pos[4];        // Pos(sx, sy, ex, ey) when text is null (ex -1: the two-number form)
    const char16_t* posText;    // the text Pos must build
    const char* visits;         // cells and variables visited, in order
    std::int32_t result;        // walk result (0, or the failing code)
    const char* failAt;         // a cell whose write fails with -32
};

// Visits lists what the callbacks saw, including a cell whose write fails; an empty list with -32
// means no callback ran. Offsets add to the zero-based position: B2_[1:2] starts at (1, 1) and
// lands on (2, 3), which is C4. The row limit follows the same sum: A65536 is row 65535, so _[0:1]
// gives 65536 and passes, while _[0:2] gives 65537 and is refused.
const CursorCase kCases[] = {
    {"lower-case letters address the cell", u"b3", {}, nullptr, "B3", 0, nullptr},
    {"$ inside an address is skipped", u"A$1", {}, nullptr, "A1", 0, nullptr},
    {"$ before anything valid makes a name", u"$A$1", {}, nullptr, "D4", 0, nullptr},
    {"a leading blank makes a name, unknown here", u" A1", {}, nullptr, "", -32, nullptr},
    {"a range walks rows outer, columns inner", u"A1:C2", {}, nullptr, "A1 B1 C1 A2 B2 C2", 0, nullptr},
    {"a list walks item by item", u"A1,C3:D4", {}, nullptr, "A1 C3 D3 C4 D4", 0, nullptr},
    {"the walk stops at the first failing cell", u"A1:C2", {}, nullptr, "A1 B1", -32, "B1"},
    {"an unresolved item stops the list", u"A1,ZZZ1,B1", {}, nullptr, "A1", -32, nullptr},
    {"a second corner left empty means the cell", u"A1:", {}, nullptr, "A1", 0, nullptr},
    {"the offset suffix shifts the cell", u"B2_[1:2]", {}, nullptr, "C4", 0, nullptr},
    {"one suffix shifts every item of a list", u"A1,B1_[1:1]", {}, nullptr, "B2 C2", 0, nullptr},
    {"a negative offset", u"C3_[-1:-2]", {}, nullptr, "B1", 0, nullptr},
    {"a suffix without ] is no offset", u"B2_[1:2", {}, nullptr, "B2", 0, nullptr},
    {"_ not followed by [ makes a name", u"A1_B", {}, nullptr, "", -32, nullptr},
    {"a defined name walks its area", u"Print_Area", {}, nullptr, "B2 C2 B3 C3", 0, nullptr},
    {"a name with an offset", u"My_Cell_[0:1]", {}, nullptr, "E2", 0, nullptr},
    {"an unknown name does not resolve", u"NoSuchName", {}, nullptr, "", -32, nullptr},
    {"a name after a cell in a list", u"A1,My_Cell", {}, nullptr, "A1 E1", 0, nullptr},
    {"letters alone read as a column without a row", u"Total", {}, nullptr, "", -32, nullptr},
    {"text at or above U+0100 makes a name", u"A\u00C01", {}, nullptr, "A1", 0, nullptr},
    {"a character at U+0100 and above makes a name", u"A\u30421", {}, nullptr, "", -32, nullptr},
    {"a backslash makes a name", u"A1\\", {}, nullptr, "", -32, nullptr},
    {"the keyword marks a variable", u"**Total", {}, nullptr, "var(**Total;0;0)", 0, nullptr},
    {"a variable takes the suffix as its offset", u"**Total_[2:3]", {}, nullptr, "var(**Total;2;3)", 0, nullptr},
    {"a variable in a list", u"**Total,A1", {}, nullptr, "var(**Total;0;0) A1", 0, nullptr},
    {"one asterisk is a name, not a variable", u"*Total", {}, nullptr, "", -32, nullptr},
    {"the last column IV", u"IV1", {}, nullptr, "IV1", 0, nullptr},
    {"the last BIFF8 row reaches the engine", u"A65536", {}, nullptr, "A65536", 0, nullptr},
    {"a row number above 65536 reads as a name", u"A65537", {}, nullptr, "", -32, nullptr},
    {"an offset may reach row 65537 (zero-based 65536)", u"A65536_[0:1]", {}, nullptr, "A65537", 0, nullptr},
    {"a start beyond that is refused before the engine", u"A65536_[0:2]", {}, nullptr, "", -32, nullptr},
    {"a start column above 256 is refused", u"IV1_[2:0]", {}, nullptr, "", -32, nullptr},
    {"huge numbers saturate instead of overflowing", u"A99999999999999999999", {}, nullptr, "", -32, nullptr},
    {"huge columns saturate instead of overflowing", u"ZZZZZZZZZZZZZZZZZZZZ1", {}, nullptr, "", -32, nullptr},
    {"an end before the start holds no cell", u"C3:A1,B1", {}, nullptr, "B1", 0, nullptr},
    {"so does a reversed range with a huge row count", u"C1:A99999999999", {}, nullptr, "", 0, nullptr},
    {"a trailing comma adds no item", u"A1,", {}, nullptr, "A1", 0, nullptr},
    {"Pos(0, 0) is A1", nullptr, {0, 0, -1, -1}, u"A1", "A1", 0, nullptr},
    {"Pos(27, 9, 28, 10) is AB10:AC11", nullptr, {27, 9, 28, 10}, u"AB10:AC11", "AB10 AC10 AB11 AC11", 0, nullptr},
    {"Pos over column 25/26 is Z:AA", nullptr, {25, 0, 26, 0}, u"Z1:AA1", "Z1 AA1", 0, nullptr},
    {"Pos(255, 65535) is IV65536", nullptr, {255, 65535, -1, -1}, u"IV65536", "IV65536", 0, nullptr},
};

// The fixture holds no state; each table row runs as a separate test with its own FakeBook.
class Cursor : public ::testing::TestWithParam<CursorCase> {};

TEST_P(Cursor, ResolvesAndWalks) {
    const CursorCase& c = GetParam();
    std::u16string text;
    if (c.text) {
        text = c.text;
    } else {
        // The built text is checked and then walked as well, so these rows prove that PosText
        // output reads back as the same cells.
        text = CExcelCtrl::PosText(c.pos[0], c.pos[1], c.pos[2], c.pos[3]);
        EXPECT_EQ(text, std::u16string(c.posText)) << c.why;
    }
    FakeBook book;
    std::string visits;
    // Puts a blank between entries but none before the first, so the log can be compared directly
    // with the visits column.
    auto add = [&](const std::string& s) { visits += (visits.empty() ? "" : " ") + s; };
    // Each callback returns 0 to continue. A non-zero code ends the walk and comes back as r: with
    // A1:C2 and a failure at B1, C1 and the second row are never reached.
    std::int32_t r = WalkCursor(
        &book, text, u"**", -32,
        [&](std::u16string_view name, CursorOffset off) {
            // The name arrives with its keyword but without the suffix, and the offset comes
            // separately: "**Total_[2:3]" is logged as var(**Total;2;3).
            add("var(" + U8(name) + ";" + std::to_string(off.x) + ";" + std::to_string(off.y) + ")");
            return 0;
        },
        [&](std::int32_t x, std::int32_t y) {
            // The cell is logged before the failure is decided, which is why the failing cell B1
            // still appears in the expected visits.
            add(A1(x, y));
            return (c.failAt && A1(x, y) == c.failAt) ? -32 : 0;
        });
    EXPECT_EQ(visits, c.visits) << c.why;
    EXPECT_EQ(r, c.result) << c.why;
}

// Without a name generator, gtest numbers the tests by table index, so inserting a row renumbers
// those after it. The why text in each failure message identifies the row regardless.
INSTANTIATE_TEST_SUITE_P(Table, Cursor, ::testing::ValuesIn(kCases));

// The offset parser and the first-position query, which also resolve a
// variable through the book.
TEST(CursorQueries, CurrentPositionResolvesNamesAndVariables) {
    FakeBook book;
    // Expected positions are zero-based, so C5:D6 answers with its first corner (2, 4).
    // "**Total_[1:1]" starts from the stored (5, 5) and ends at (6, 6).
    struct Q {
        const char16_t* text;
        bool ok;
        std::int32_t x, y;
    } qs[] = {
        {u"C5:D6", true, 2, 4},
        {u"**Total_[1:1]", true, 6, 6},   // the variable's cell plus the offset
        {u"**Missing", false, -1, -1},
        {u"Print_Area", true, 1, 1},
        {u"No_Name", false, -1, -1},
        {u"Nope", false, -1, -1},         // a column without a row
    };
    for (const Q& q : qs) {
        // Reset for every query, so a position left by the previous one cannot pass for a new
        // answer.
        std::int32_t x = -1, y = -1;
        EXPECT_EQ(CExcelCtrl::GetCurrentPos(&book, q.text, u"**", x, y), q.ok) << U8(q.text);
        if (q.ok) {
            // Coordinates are compared only for queries that resolve; for the others the false
            // return is the whole expectation.
            EXPECT_EQ(std::make_pair(x, y), std::make_pair(q.x, q.y)) << U8(q.text);
        }
    }
    // Without a book a name does not resolve; a variable without variable
    // support gives (-1, -1).
    CursorItem n = CExcelCtrl::StrToPos(nullptr, u"Print_Area", 0, u"**", false);
    EXPECT_EQ(n.area, (CursorArea{-1, -1, -1, -1}));
    // The book does define "**Total", so the (-1, -1) answer comes from the final false argument
    // and not from a failed lookup.
    CursorItem v = CExcelCtrl::StrToPos(&book, u"**Total", 0, u"**", false);
    EXPECT_FALSE(v.isVariable);
    EXPECT_EQ(v.area.sx, -1);
}

// A single cell is passed as a rectangle whose two corners coincide, which turns the intersection
// test into a containment test. Edges count as inside: (1, 1) and (3, 3) are in, while column 4 or
// row 4 is out.
TEST(CursorQueries, MergedAreaContainment) {
    const CursorArea merged{1, 1, 3, 3};  // B2:D4
    struct P {
        std::int32_t x, y;
        bool inside;
    } ps[] = {{2, 2, true}, {1, 1, true}, {3, 3, true}, {0, 1, false}, {4, 2, false}, {2, 4, false}};
    for (const P& p : ps)
        EXPECT_EQ(CExcelCtrl::IntersectRect(CursorArea{p.x, p.y, p.x, p.y}, merged), p.inside) << p.x << "," << p.y;
}

}  // namespace
