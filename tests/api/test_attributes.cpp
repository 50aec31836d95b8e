// Cell attributes through the public class, proved with xlrd's formatting
// information: fonts, number formats, borders and boxes, fills, alignment,
// merged ranges, protection, XF reuse over a large range, template
// variables, the getters and the error numbers.
#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Ledrix.h"
#include "common/TestPaths.h"
#include "common/TestUtil.h"

using namespace LedrixR;
using ledrix_test::TempDir;

namespace {

// Drives the public class, saves the book and checks the file through a second reader, xlrd, run
// as a separate process. The script named here prints cell formats as lines of text, which Xlrd
// parses into an XlrdView that the tests query with At. Book bundles a temporary file with an open
// Ledrix, and its Save closes the book before reading it, so it comes last in a test. The getter
// and error tests mostly ask the Ledrix object itself. Pos takes column then row, while At takes
// row then column, both from zero.
std::string Tool() { return ledrix_test::SourceDir() + "/tests/api/tools/attrs_xlrd.py"; }

// What xlrd reads of a file's cell formats (tests/api/tools/attrs_xlrd.py).
struct XlrdView {
    // The row comes before the column in the key, the reverse of Pos: what Pos(2, 0) formats is
    // found under {0, 0, 2}.
    std::map<std::tuple<int, int, int>, std::map<std::string, std::string>> cells;   // (sheet, row, col)
    // The end row and end column are exclusive, so A1:C1 on the first sheet is "0 0 1 0 3".
    std::vector<std::string> merged;                                                  // "sheet r0 r1 c0 c1"
    // Both stay at -1 when the script prints no "xfs" line.
    int xfs = -1, fonts = -1;

    // One field of a cell; "" when the cell has no record.
    std::string At(int row, int col, const std::string& key, int sheet = 0) const {
        // The two failure results differ on purpose of diagnosis: "" means the cell has no record,
        // "?" means it has one but the script gave no such field. An EXPECT_NE on the result also
        // passes for both of them.
        auto it = cells.find({sheet, row, col});
        if (it == cells.end()) return "";
        auto f = it->second.find(key);
        return f == it->second.end() ? "?" : f->second;
    }
};

XlrdView Xlrd(const std::string& path) {
    XlrdView v;
    auto r = ledrix_test::RunCommand(ledrix_test::SystemPython() + " " + ledrix_test::ShellQuote(Tool()) + " " +
                                     ledrix_test::ShellQuote(path));
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one. After a failed run the parsing still goes on with whatever was
    // printed.
    EXPECT_EQ(r.exitCode, 0) << "xlrd could not read " << path;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream ls(line);
        std::string kind;
        ls >> kind;
        if (kind == "xfs") {
            std::string w;
            // The string w swallows the word that stands between the two numbers.
            ls >> v.xfs >> w >> v.fonts;
        } else if (kind == "cell") {
            int s, row, col;
            ls >> s >> row >> col;
            auto& m = v.cells[{s, row, col}];
            // Fields are split at white space, so a value cannot hold a blank; the expected font
            // name is therefore "Times_New_Roman". The cut is at the first '=', which leaves any
            // later one in the value.
            for (std::string kv; ls >> kv;) {
                const auto eq = kv.find('=');
                m[kv.substr(0, eq)] = kv.substr(eq + 1);
            }
        } else if (kind == "merged") {
            std::string rest;
            std::getline(ls, rest);
            // getline leaves the blank that followed the word "merged" at the front of rest, and
            // substr(1) drops it so that the text compares equal to the expected strings.
            v.merged.push_back(rest.substr(1));
        }
    }
    return v;
}

// A new book on a temporary file, its values written, closed by Save().
struct Book {
    // Members are destroyed in reverse order, so with dir declared first, xl goes away while the
    // directory object still exists. Keep this order.
    TempDir dir;
    std::string path;
    Ledrix xl;
    explicit Book(std::int32_t version = ver2003, std::int32_t sheets = 1) {
        path = dir.file("attrs.xls");
        // A constructor cannot use the ASSERT macros, so a failed creation is only recorded here
        // and the test body still runs.
        EXPECT_EQ(xl.CreateBook(U16(path), sheets, version), 0) << xl.ErrorNo();
    }
    // Text in every cell of the area, so that each cell shows in xlrd.
    void Fill(int sx, int sy, int ex, int ey) {
        // The area is first column, first row, last column, last row, all inclusive: Fill(0, 0, 7,
        // 1) writes 8 columns by 2 rows.
        xl.Pos(sx, sy, ex, ey).Str(u"x");
        EXPECT_EQ(xl.ErrorNo(), 0);
    }
    XlrdView Save() {
        // The book has to be closed before the script opens the path, and a test can make no
        // further attribute calls on it afterwards.
        EXPECT_EQ(xl.CloseBook(true), 0) << xl.ErrorNo();
        return Xlrd(path);
    }
};

// ---------------------------------------------------------------------------
// Files read back by xlrd
// ---------------------------------------------------------------------------

TEST(AttrFile, FontsEachPropertyAlone) {
    // Row 0 gives each cell a single property, so the other fields of that cell must still show
    // the defaults. Cell A2 collects all of them in separate calls, which shows that a later call
    // builds on the font left by the earlier one.
    Book b;
    b.Fill(0, 0, 7, 1);
    Ledrix& xl = b.xl;
    xl.Pos(0, 0).FontName(u"Times New Roman");
    xl.Pos(1, 0).FontPoint(14);
    xl.Pos(2, 0).FontStyle(fsBold);
    xl.Pos(3, 0).FontStyle(fsItalic | fsStrike);
    xl.Pos(4, 0).FontULine(ulDouble);
    xl.Pos(5, 0).FontColor(clRed);
    xl.Pos(6, 0).FontStyle(fsSuper);
    // Both flags are set in one call; the file can hold only one escapement, and the table below
    // expects 2, the subscript.
    xl.Pos(7, 0).FontStyle(fsSub | fsSuper);
    // All properties on one cell, one after the other: each keeps the rest.
    xl.Pos(0, 1).FontName(u"Courier New");
    xl.Pos(0, 1).FontPoint(9.5);
    xl.Pos(0, 1).FontColor(clBlue);
    xl.Pos(0, 1).FontStyle(fsBold | fsItalic);
    xl.Pos(0, 1).FontULine(ulSingle);
    ASSERT_EQ(xl.ErrorNo(), 0);
    const XlrdView v = b.Save();

    struct Want {
        const char* why;
        int row, col;
        const char* key;
        const char* value;
    };
    // Heights are in twips, 20 to the point: 14 points give 280, 9.5 give 190, and the default of
    // 220 is 11 points. Colours are palette indexes, so clRed is expected as 10 and clBlue as 12.
    const Want want[] = {
        {"name", 0, 0, "font_name", "Times_New_Roman"},
        {"name change keeps the default size", 0, 0, "height", "220"},
        {"size in twips", 0, 1, "height", "280"},
        {"size change keeps the default name", 0, 1, "font_name", "Arial"},
        // The engine writes bold as weight 700 with option bit 0 clear, as
        // LibreOffice and POI do; xlrd's `bold` reads only that bit.
        {"bold", 0, 2, "weight", "700"},
        {"not bold elsewhere", 0, 3, "weight", "400"},
        {"italic", 0, 3, "italic", "1"},
        {"strike-out", 0, 3, "struck_out", "1"},
        {"double underline", 0, 4, "underline", "2"},
        {"colour", 0, 5, "colour", "10"},
        {"colour alone keeps name", 0, 5, "font_name", "Arial"},
        {"colour alone keeps size", 0, 5, "height", "220"},
        {"colour alone adds no style", 0, 5, "weight", "400"},
        {"colour alone adds no italic", 0, 5, "italic", "0"},
        {"colour alone adds no underline", 0, 5, "underline", "0"},
        {"superscript", 0, 6, "escapement", "1"},
        {"subscript wins", 0, 7, "escapement", "2"},
        {"unformatted cell has the default font", 1, 1, "font_name", "Arial"},
        {"combined: name", 1, 0, "font_name", "Courier_New"},
        {"combined: size", 1, 0, "height", "190"},
        {"combined: colour", 1, 0, "colour", "12"},
        {"combined: bold", 1, 0, "weight", "700"},
        {"combined: italic", 1, 0, "italic", "1"},
        {"combined: underline", 1, 0, "underline", "1"},
    };
    for (const Want& w : want) EXPECT_EQ(v.At(w.row, w.col, w.key), w.value) << w.why;
}

TEST(AttrFile, FontColourOnARangeKeepsEachCellsOtherProperties) {
    // One colour call covers A1:E2, where neighbouring cells have different fonts. Each cell must
    // get the colour and keep its own weight and height, so the call cannot put one font on the
    // whole range.
    Book b;
    b.Fill(0, 0, 2, 1);
    Ledrix& xl = b.xl;
    // Row 1: bold, 16 pt, plain, an empty cell, bold again.  Row 2 the same
    // formats shifted, so that each row holds several runs of formats.
    xl.Cell(u"A1,E1,B2").FontStyle(fsBold);
    xl.Cell(u"B1,C2").FontPoint(16);
    // E1 was made bold while still empty; the weight table expects 700 there, so writing the text
    // must keep the format. D1, D2 and E2 never get a value.
    xl.Pos(4, 0).Str(u"x");
    xl.Pos(0, 0, 4, 1).FontColor(clGreen);
    ASSERT_EQ(xl.ErrorNo(), 0);
    const XlrdView v = b.Save();
    // Column D and cell E2 are empty, yet a colour is expected there too: formatting has to create
    // a record for a cell without a value, or At would return "".
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 5; ++c) EXPECT_EQ(v.At(r, c, "colour"), "11") << r << "," << c;
    const char* weight[2][5] = {{"700", "400", "400", "400", "700"}, {"400", "700", "400", "400", "400"}};
    const char* height[2][5] = {{"220", "320", "220", "220", "220"}, {"220", "220", "320", "220", "220"}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 5; ++c) {
            EXPECT_EQ(v.At(r, c, "weight"), weight[r][c]) << r << "," << c;
            EXPECT_EQ(v.At(r, c, "height"), height[r][c]) << r << "," << c;
        }
    // Cells that had one font share the new one.
    EXPECT_EQ(v.At(0, 0, "xf"), v.At(0, 4, "xf"));
    EXPECT_EQ(v.At(0, 0, "xf"), v.At(1, 1, "xf"));
    EXPECT_EQ(v.At(0, 2, "xf"), v.At(0, 3, "xf"));
}

TEST(AttrFile, NumberFormats) {
    Book b;
    b.Fill(0, 0, 2, 0);
    Ledrix& xl = b.xl;
    // The Japanese colour names and the Japanese word for the general format are accepted as
    // input, and the file must hold the English forms: [赤] becomes [Red], [青] becomes [Blue], and
    // G/標準 becomes General.
    xl.Pos(0, 0).Format(u"[赤]0.0");
    xl.Pos(1, 0).Format(u"G/標準");
    xl.Pos(2, 0).Format(u"#,##0.00;[青]-#,##0.00");
    ASSERT_EQ(xl.ErrorNo(), 0);
    const XlrdView v = b.Save();
    EXPECT_EQ(v.At(0, 0, "format_str"), "[Red]0.0");
    EXPECT_EQ(v.At(0, 0, "format"), "176");   // the first format of a new book
    EXPECT_EQ(v.At(0, 1, "format_str"), "General");
    EXPECT_EQ(v.At(0, 2, "format_str"), "#,##0.00;[Blue]-#,##0.00");
}

TEST(AttrFile, BorderLinesWithStylesAndColours) {
    Book b;
    b.Fill(0, 0, 5, 3);
    Ledrix& xl = b.xl;
    // A line argument is a style in the top byte plus a colour, so lsThin + 10 means style 1 with
    // palette colour 10. On a range, LineTop applies to each cell and not just to the outer edge,
    // which is why A2 and B2 are expected to have a top line too.
    xl.Pos(0, 0, 1, 1).LineTop(lsThin + 10);
    xl.Pos(2, 0).LineBottom(lsDouble + clBlue);
    // With no colour added, the file must show 64, the automatic colour.
    xl.Pos(3, 0).LineLeft(lsDashed);
    xl.Pos(4, 0).LineRight(lsMedium + clGreen);
    xl.Pos(5, 0).LineTop(lsSlantDashDot + clMagenta);
    // LineRightUp is the diagonal that the file calls up, LineLeftUp the one it calls down. A cell
    // has a single diagonal style and colour for both.
    xl.Pos(0, 2).LineRightUp(lsThin + clRed);
    xl.Pos(1, 2).LineLeftUp(lsHair + clBlue);
    xl.Pos(2, 2).LineRightUp(lsThin);
    // The second diagonal must add to the first; the table expects both flags on this cell.
    xl.Pos(2, 2).LineLeftUp(lsThin);
    // Removing: lsNone takes an existing line away.
    xl.Pos(3, 2).LineTop(lsThick);
    xl.Pos(3, 2).LineTop(lsNone);
    xl.Pos(4, 2).LineRightUp(lsThin);
    xl.Pos(4, 2).LineRightUp(lsNone);
    ASSERT_EQ(xl.ErrorNo(), 0);
    const XlrdView v = b.Save();

    struct Want {
        const char* why;
        int row, col;
        const char* key;
        const char* value;
    };
    const Want want[] = {
        {"A1 top", 0, 0, "top", "1"},           {"A1 top colour", 0, 0, "top_colour", "10"},
        {"B1 top", 0, 1, "top", "1"},           {"A2 top", 1, 0, "top", "1"},
        {"B2 top colour", 1, 1, "top_colour", "10"},
        {"B2 has no bottom", 1, 1, "bottom", "0"},
        {"double bottom", 0, 2, "bottom", "6"}, {"its colour", 0, 2, "bottom_colour", "12"},
        {"dashed left", 0, 3, "left", "3"},     {"automatic colour", 0, 3, "left_colour", "64"},
        {"medium right", 0, 4, "right", "2"},   {"its colour", 0, 4, "right_colour", "11"},
        {"slanted dash-dot", 0, 5, "top", "13"}, {"its colour", 0, 5, "top_colour", "14"},
        {"diagonal up", 2, 0, "diag_up", "1"},  {"not down", 2, 0, "diag_down", "0"},
        {"diagonal colour", 2, 0, "diag_colour", "10"},
        {"diagonal style", 2, 0, "diag_style", "1"},
        {"diagonal down", 2, 1, "diag_down", "1"}, {"not up", 2, 1, "diag_up", "0"},
        {"hair", 2, 1, "diag_style", "7"},      {"both diagonals", 2, 2, "diag_up", "1"},
        {"both diagonals", 2, 2, "diag_down", "1"},
        {"line removed", 2, 3, "top", "0"},     {"diagonal removed", 2, 4, "diag_up", "0"},
        {"untouched cell", 3, 0, "top", "0"},
    };
    for (const Want& w : want) EXPECT_EQ(v.At(w.row, w.col, w.key), w.value) << w.why;
}

TEST(AttrFile, BoxKinds) {
    Book b;
    struct Kind {
        std::int32_t box;
        // Expected sides of B2:D4 per cell (rows 1-3, columns 1-3): "tblr" flags.
        const char* sides[3][3];
    };
    // Each string gives the four sides in the order top, bottom, left, right, with a dot for no
    // line. For btBox the top left cell is "t.l." and the middle cell "....", while btLattice
    // draws all four sides of each cell.
    const Kind kinds[] = {
        {btBox, {{"t.l.", "t...", "t..r"}, {"..l.", "....", "...r"}, {".bl.", ".b..", ".b.r"}}},
        {btLattice, {{"tblr", "tblr", "tblr"}, {"tblr", "tblr", "tblr"}, {"tblr", "tblr", "tblr"}}},
        {btOver, {{"t...", "t...", "t..."}, {"t...", "t...", "t..."}, {"t...", "t...", "t..."}}},
        {btUnder, {{".b..", ".b..", ".b.."}, {".b..", ".b..", ".b.."}, {".b..", ".b..", ".b.."}}},
        {btLeft, {{"..l.", "..l.", "..l."}, {"..l.", "..l.", "..l."}, {"..l.", "..l.", "..l."}}},
        {btRight, {{"...r", "...r", "...r"}, {"...r", "...r", "...r"}, {"...r", "...r", "...r"}}},
    };
    Ledrix& xl = b.xl;
    // Each kind on its own copy of the area, side by side: kind k uses
    // columns 1 + 4k .. 3 + 4k.
    for (std::size_t k = 0; k < std::size(kinds); ++k) {
        // Kind 0 takes columns 1 to 3, kind 1 columns 5 to 7, and so on up to 21 to 23 for kind 5.
        // Columns 0, 4, 8 and so on stay free of boxes as separators.
        const int c0 = 1 + 4 * static_cast<int>(k);
        // The filled area is one cell larger than the box on each side, so that the cells around
        // it have records. Without them the checks for "0" outside the area would get "".
        // Neighbouring kinds share the column between them.
        b.Fill(c0 - 1, 0, c0 + 3, 4);
        xl.Pos(c0, 1, c0 + 2, 3).Box(lsThin + clRed, kinds[k].box);
        ASSERT_EQ(xl.ErrorNo(), 0) << k;
    }
    const XlrdView v = b.Save();
    for (std::size_t k = 0; k < std::size(kinds); ++k) {
        const int c0 = 1 + 4 * static_cast<int>(k);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                const std::string s = kinds[k].sides[r][c];
                const char* keys[4] = {"top", "bottom", "left", "right"};
                for (int i = 0; i < 4; ++i) {
                    const bool on = s[i] != '.';
                    // A style of "1" is the lsThin passed to Box. Row and column are shifted by 1
                    // and c0 because the table counts from the corner of the box.
                    EXPECT_EQ(v.At(1 + r, c0 + c, keys[i]), on ? "1" : "0")
                        << "kind " << kinds[k].box << " cell " << r << "," << c << " " << keys[i];
                    if (on) {
                        EXPECT_EQ(v.At(1 + r, c0 + c, std::string(keys[i]) + "_colour"), "10");
                    }
                }
            }
        // Nothing outside the area.
        EXPECT_EQ(v.At(0, c0, "bottom"), "0") << k;
        EXPECT_EQ(v.At(4, c0, "top"), "0") << k;
    }
}

TEST(AttrFile, BoxTakesEveryStyleWithAColour) {
    Book b;
    b.Fill(0, 0, 13, 0);
    Ledrix& xl = b.xl;
    // The style goes into the top byte, so s = 3 gives 0x03000000 plus the colour. The loop takes
    // in 0, no line, and ends at 13, the highest style; 14 is refused in the argument tests.
    for (std::uint32_t s = 0; s <= 13; ++s) {
        xl.Pos(static_cast<std::int32_t>(s), 0).Box((s << 24) + clBlue, btLattice);
        ASSERT_EQ(xl.ErrorNo(), 0) << "style " << s;
    }
    const XlrdView v = b.Save();
    for (int s = 0; s <= 13; ++s) {
        EXPECT_EQ(v.At(0, s, "left"), std::to_string(s)) << "style " << s;
        // Style 0 draws nothing, so its colour is left unchecked.
        if (s) {
            EXPECT_EQ(v.At(0, s, "left_colour"), "12") << "style " << s;
        }
    }
}

TEST(AttrFile, SolidAndHatchFills) {
    Book b;
    b.Fill(0, 0, 3, 0);
    Ledrix& xl = b.xl;
    xl.Pos(0, 0).BackColor(clYellow);                 // a background alone is a solid fill
    // Pattern takes a hatch style plus the colour of the hatch. The BackColor call after it must
    // keep the hatch and set only the colour behind it: pattern 3, pattern colour 10, background
    // 9.
    xl.Pos(1, 0).Pattern(ptn3 + clRed);
    xl.Pos(1, 0).BackColor(clWhite);
    xl.Pos(2, 0).Pattern(ptn18 + clBlue);
    xl.Pos(3, 0).BackColor(clGreen);
    xl.Pos(3, 0).BackColor(0);                        // 0 removes the fill
    ASSERT_EQ(xl.ErrorNo(), 0);
    const XlrdView v = b.Save();
    EXPECT_EQ(v.At(0, 0, "pattern"), "1");
    // In a solid fill the visible colour is the pattern colour and not the background, so clYellow
    // is expected here as 13.
    EXPECT_EQ(v.At(0, 0, "pattern_colour"), "13");   // what a solid fill shows
    EXPECT_EQ(v.At(0, 1, "pattern"), "3");
    EXPECT_EQ(v.At(0, 1, "pattern_colour"), "10");
    EXPECT_EQ(v.At(0, 1, "background"), "9");
    EXPECT_EQ(v.At(0, 2, "pattern"), "18");
    EXPECT_EQ(v.At(0, 2, "pattern_colour"), "12");
    EXPECT_EQ(v.At(0, 3, "pattern"), "0");
}

TEST(AttrFile, AlignmentRotationWrapShrink) {
    Book b;
    b.Fill(0, 0, 11, 0);
    Ledrix& xl = b.xl;
    xl.Pos(0, 0).PosHorz(phCenter);
    // A plain number is an indent: 3 is expected as left alignment, "hor" 1, with "indent" 3.
    xl.Pos(1, 0).PosHorz(3);
    xl.Pos(2, 0).PosHorz(phRight);
    xl.Pos(3, 0).PosVert(pvTop);
    xl.Pos(4, 0).PosVert(pvCenter);
    xl.Pos(5, 0).PosTurn(45);
    // The file stores downward angles as 90 plus the angle, so -45 is expected as 135 and trDown
    // as 180. The value 255 stands for stacked text.
    xl.Pos(6, 0).PosTurn(-45);
    xl.Pos(7, 0).PosTurn(trStacked);
    xl.Pos(8, 0).PosTurn(trDown);
    xl.Pos(9, 0).OverReturn(true);
    xl.Pos(10, 0).Fit(true);
    xl.Pos(11, 0).PosTurn(45);
    xl.Pos(11, 0).PosTurn(91);   // no angle: back to horizontal
    ASSERT_EQ(xl.ErrorNo(), 0);
    const XlrdView v = b.Save();
    struct Want {
        int col;
        const char* key;
        const char* value;
    };
    // The two last entries look at the centred cell again, to show that wrap and indent stay off
    // when only the horizontal position is set.
    const Want want[] = {
        {0, "hor", "2"},       {1, "hor", "1"},      {1, "indent", "3"},   {2, "hor", "3"},
        {3, "vert", "0"},      {4, "vert", "1"},     {5, "rotation", "45"}, {6, "rotation", "135"},
        {7, "rotation", "255"}, {8, "rotation", "180"}, {9, "wrap", "1"},   {10, "shrink", "1"},
        {11, "rotation", "0"}, {0, "wrap", "0"},     {0, "indent", "0"},
    };
    for (const Want& w : want) EXPECT_EQ(v.At(0, w.col, w.key), w.value) << "col " << w.col << " " << w.key;
}

TEST(AttrFile, MergedRangesAndSingleCellsRefused) {
    Book b;
    b.Fill(0, 0, 3, 5);
    Ledrix& xl = b.xl;
    xl.Cell(u"A1:C1").Joint(true);
    EXPECT_EQ(xl.ErrorNo(), 0);
    // One call can merge several areas; each becomes its own entry, in the order of the list.
    xl.Cell(u"A3:B5,D1:D2").Joint(true);
    EXPECT_EQ(xl.ErrorNo(), 0);
    xl.Cell(u"D4").Joint(true);
    EXPECT_EQ(xl.ErrorNo(), errParam);
    // Written as a range, but still a single cell, so it is refused like D4.
    xl.Cell(u"D5:D5").Joint(true);
    EXPECT_EQ(xl.ErrorNo(), errParam);
    const XlrdView v = b.Save();
    // Exclusive ends again: A3:B5 is rows 2 to 5 and columns 0 to 2. The exact comparison also
    // shows that the two refused calls left no entry behind.
    EXPECT_EQ(v.merged, (std::vector<std::string>{"0 0 1 0 3", "0 2 5 0 2", "0 0 2 3 4"}));
}

TEST(AttrFile, LockedAndHidden) {
    Book b;
    b.Fill(0, 0, 2, 0);
    Ledrix& xl = b.xl;
    xl.Pos(0, 0).Locked(false);
    // Cells are locked by default. Hiding the second cell must not clear its lock, and unlocking
    // the first must not hide it.
    xl.Pos(1, 0).Hidden(true);
    ASSERT_EQ(xl.ErrorNo(), 0);
    const XlrdView v = b.Save();
    EXPECT_EQ(v.At(0, 0, "locked"), "0");
    EXPECT_EQ(v.At(0, 0, "hidden"), "0");
    EXPECT_EQ(v.At(0, 1, "locked"), "1");
    EXPECT_EQ(v.At(0, 1, "hidden"), "1");
    EXPECT_EQ(v.At(0, 2, "locked"), "1");
}

TEST(AttrFile, Biff5BookTakesTheProperties) {
    // The same calls on a BIFF5 book, whose format records are laid out differently, must read
    // back with the same values as in the newer format.
    Book b(ver95);
    b.Fill(0, 0, 3, 0);
    Ledrix& xl = b.xl;
    xl.Pos(0, 0).FontStyle(fsBold);
    xl.Pos(1, 0).LineBottom(lsDouble + clRed);
    xl.Pos(2, 0).BackColor(clYellow);
    xl.Pos(3, 0).PosTurn(trUp);
    ASSERT_EQ(xl.ErrorNo(), 0);
    const XlrdView v = b.Save();
    EXPECT_EQ(v.At(0, 0, "weight"), "700");
    EXPECT_EQ(v.At(0, 1, "bottom"), "6");
    EXPECT_EQ(v.At(0, 1, "bottom_colour"), "10");
    EXPECT_EQ(v.At(0, 2, "pattern_colour"), "13");
    EXPECT_EQ(v.At(0, 3, "rotation"), "90");
}

// A 1000 x 50 range formatted in four steps gives one XF per distinct set,
// not one per cell.
TEST(AttrFile, LargeRangeReusesFormats) {
    Book b;
    Ledrix& xl = b.xl;
    xl.Pos(0, 0, 49, 999).Long(7);
    ASSERT_EQ(xl.ErrorNo(), 0);
    xl.Pos(0, 0, 49, 999).BackColor(clYellow);                    // S1
    // Rows 9, 19 and so on up to 999 get the line. Row 0 is not among them, so bold and line never
    // meet in one cell; that would add further distinct formats.
    for (int r = 9; r < 1000; r += 10) xl.Pos(0, r, 49, r).LineBottom(lsThin);  // S2 = S1 + line
    xl.Pos(0, 0, 49, 0).FontStyle(fsBold);                        // S3 = S1 + bold
    xl.Pos(0, 0, 0, 999).Format(u"0.00");                          // S4..S6 = S1..S3 + format
    ASSERT_EQ(xl.ErrorNo(), 0);
    std::int32_t nXf = 0, nFmt = 0, nFont = 0;
    ASSERT_EQ(xl.GetAttrCnt(nXf, nFmt, nFont), 0);
    // A new book has 21 XF records before any formatting. S1, S2 and S3 stay in use in columns 1
    // to 49 after column 0 gets its number format, so the six added records are all needed and
    // none is a leftover step.
    EXPECT_EQ(nXf, 21 + 6);
    EXPECT_EQ(xl.CloseBook(true), 0);
    // With --summary the script prints one line of totals, in place of the cell lines that Xlrd
    // parses. The text must match exactly, line end included.
    auto r = ledrix_test::RunCommand(ledrix_test::SystemPython() + " " + ledrix_test::ShellQuote(Tool()) +
                                     " --summary " + ledrix_test::ShellQuote(b.path));
    ASSERT_EQ(r.exitCode, 0);
    // Six formats used by the cells, each XF record a distinct set.
    EXPECT_EQ(r.out, "xfs 27 used 6 distinct 6\n");
}

// ---------------------------------------------------------------------------
// Template variables: every place of the variable, from the last one
// ---------------------------------------------------------------------------

TEST(AttrFile, VariableItemsFormatEveryPlace) {
    TempDir dir;
    const std::string tpl = dir.file("tpl.xls"), out = dir.file("out.xls");
    {
        // The template is written and closed in its own scope, so the file is complete before
        // OpenBook reads it as the template for out.
        Ledrix xl;
        ASSERT_EQ(xl.CreateBook(U16(tpl), 1, ver2003), 0);
        xl.Cell(u"B2").Str(u"**Total");
        xl.Cell(u"D5").Str(u"**Total");
        xl.Cell(u"A1").Str(u"**Other");
        ASSERT_EQ(xl.CloseBook(true), 0);
    }
    Ledrix xl;
    ASSERT_EQ(xl.OpenBook(U16(out), U16(tpl)), 0) << xl.ErrorNo();
    xl.Cell(u"**Total").FontColor(clRed);
    EXPECT_EQ(xl.ErrorNo(), 0);
    // The two numbers are a column and a row offset from each place of the variable: B2 leads to
    // C2 and D5 to E5.
    xl.Cell(u"**Total", 1, 0).LineTop(lsThin);   // the cells right of each place
    EXPECT_EQ(xl.ErrorNo(), 0);
    // A variable with no place in the book sets errVarPoint, whereas a merge on a variable that
    // does exist is refused as a bad parameter.
    xl.Cell(u"**Missing").FontColor(clRed);
    EXPECT_EQ(xl.ErrorNo(), errVarPoint);
    xl.Cell(u"**Total").Joint(true);
    EXPECT_EQ(xl.ErrorNo(), errParam);
    ASSERT_EQ(xl.CloseBook(true), 0);
    const XlrdView v = Xlrd(out);
    EXPECT_EQ(v.At(1, 1, "colour"), "10");
    EXPECT_EQ(v.At(4, 3, "colour"), "10");
    // The other variable in the template must keep its colour.
    EXPECT_NE(v.At(0, 0, "colour"), "10");
    EXPECT_EQ(v.At(1, 2, "top"), "1");
    EXPECT_EQ(v.At(4, 4, "top"), "1");
}

// The places are visited from the last one (in row order) to the first: a
// failure at the last place leaves the earlier ones unchanged.
TEST(AttrFile, VariablePlacesFromTheLastOne) {
    TempDir dir;
    const std::string tpl = dir.file("tpl.xls"), out = dir.file("out.xls");
    {
        Ledrix xl;
        ASSERT_EQ(xl.CreateBook(U16(tpl), 1, ver2003), 0);
        xl.Cell(u"B2").Str(u"**Edge");
        // IV is the last of the 256 columns, index 255, so an offset of one column fails here but
        // not at B2.
        xl.Cell(u"IV5").Str(u"**Edge");
        ASSERT_EQ(xl.CloseBook(true), 0);
    }
    Ledrix xl;
    ASSERT_EQ(xl.OpenBook(U16(out), U16(tpl)), 0) << xl.ErrorNo();
    xl.Cell(u"**Edge", 1, 0).LineTop(lsThin);   // IV5 + 1 column is off the sheet
    EXPECT_EQ(xl.ErrorNo(), errLocate);
    xl.Cell(u"**Edge", 0, 1).LineTop(lsDouble);  // below each place: both on the sheet
    EXPECT_EQ(xl.ErrorNo(), 0);
    ASSERT_EQ(xl.CloseBook(true), 0);
    const XlrdView v = Xlrd(out);
    // C2 holds no value, so At may also return "" here. The check only rules out a thin line,
    // which C2 would have if the walk had begun at B2.
    EXPECT_NE(v.At(1, 2, "top"), "1");   // C2 untouched: the walk stopped at IV5 first
    EXPECT_EQ(v.At(2, 1, "top"), "6");
    EXPECT_EQ(v.At(5, 255, "top"), "6");
}

// ---------------------------------------------------------------------------
// Getters on a book being written
// ---------------------------------------------------------------------------

TEST(AttrGetters, FormatIndexFieldsAndFonts) {
    Book b;
    Ledrix& xl = b.xl;
    xl.Cell(u"A1");
    EXPECT_EQ(xl.AttrNo(), 15);                // empty cell
    EXPECT_TRUE(xl.Locked());                  // the default format is locked
    xl.Cell(u"B2").Str(u"v");
    EXPECT_EQ(xl.AttrNo(), 15);                // a value brings no format of its own
    // No new Cell call is needed: the cursor stays on B2, and each setter adds to the format that
    // the one before it left.
    xl.LineRightUp(lsDashed + clBlue);
    xl.LineTop(lsThick + clRed);
    xl.BackColor(clCyan);
    xl.FontName(u"Verdana");
    xl.Locked(false);
    ASSERT_EQ(xl.ErrorNo(), 0);
    const std::int32_t xf = xl.AttrNo();
    // Indexes 0 to 20 belong to the formats of a new book, so a cell with its own format must be
    // at 21 or above.
    EXPECT_GE(xf, 21);
    EXPECT_FALSE(xl.Locked());
    struct Want {
        std::int32_t sel;
        std::int32_t value;
    };
    // Only the right-up diagonal was drawn, which gives 2 for atDiagonal; both diagonal colour
    // selectors answer with the same colour. BackColor alone shows as pattern 1, a solid fill. A
    // selector out of range gives 0 and not an error value.
    const Want want[] = {
        {atLineTop, 5},         {atColorTop, 10},       {atLineBottom, 0},  {atDiagonal, 2},
        {atLineDiagonal, 3},    {atColorDiagonal, 12},  {atColorDiagonal2, 12},
        {atPattern, 1},         {atBackColor, clCyan},  {atFormat, 0},
        {-1, 0},                {17, 0},   // outside the selectors
    };
    for (const Want& w : want) EXPECT_EQ(xl.GetAttrDetails(w.sel), w.value) << "selector " << w.sel;

    CellAttr a;
    ASSERT_EQ(xl.GetAttr(xf, a), 0);
    EXPECT_EQ(a.sTop, 5);
    EXPECT_EQ(a.pTop, 10);
    EXPECT_EQ(a.sgDiag, 2);
    EXPECT_EQ(a.Locked, 0);
    EXPECT_EQ(a.FntNo, xl.GetAttrDetails(atFont));
    // An index beyond the table fails and also resets the output, so nothing of the earlier format
    // stays in a.
    EXPECT_EQ(xl.GetAttr(5000, a), -1);
    EXPECT_EQ(a, CellAttr{});
    EXPECT_EQ(xl.GetAttr(-7, a), 0);           // negative: the default cell format
    EXPECT_EQ(a.Locked, 1);

    std::u16string name;
    double point = 0;
    // The start values of -9 are not valid results, so the zeros expected below can only come from
    // the call.
    std::int32_t colour = -9, style = -9, uline = -9;
    // At this point a holds the default cell format from the call with -7, hence Arial. The next
    // lines load xf again to reach the Verdana font.
    ASSERT_EQ(xl.GetFontInfo(a.FntNo, name, point, colour, style, uline), 0);
    EXPECT_EQ(name, u"Arial");
    ASSERT_EQ(xl.GetAttr(xf, a), 0);
    ASSERT_EQ(xl.GetFontInfo(a.FntNo, name, point, colour, style, uline), 0);
    EXPECT_EQ(name, u"Verdana");
    EXPECT_EQ(point, 11.0);
    EXPECT_EQ(colour, 0);                      // automatic
    EXPECT_EQ(style, 0);
    EXPECT_EQ(uline, 0);
}

TEST(AttrGetters, FontNumbersSkipFour) {
    Book b;
    Ledrix& xl = b.xl;
    xl.Cell(u"A1").FontStyle(fsBold | fsItalic);
    xl.FontULine(ulSingle);
    xl.FontColor(clRed);
    xl.FontPoint(20);
    ASSERT_EQ(xl.ErrorNo(), 0);
    // The cell's font after the last of the four setters, so it must carry all four properties at
    // once.
    const std::int32_t font = xl.GetAttrDetails(atFont);
    EXPECT_GT(font, 5);   // new fonts follow the five default ones (indexes 0-3 and 5)
    std::u16string name;
    double point = 0;
    std::int32_t colour = 0, style = 0, uline = 0;
    ASSERT_EQ(xl.GetFont(font, name, point, colour, style, uline), 0);
    EXPECT_EQ(name, u"Arial");
    EXPECT_EQ(point, 20.0);
    EXPECT_EQ(colour, 10);
    EXPECT_EQ(style, fsBold | fsItalic);
    EXPECT_EQ(uline, 1);

    // Index 4 does not exist in the file format: the fifth record answers
    // for 4 and for 5 (the small default font).
    double p4 = 0, p5 = 0;
    ASSERT_EQ(xl.GetFont(4, name, p4, colour, style, uline), 0);
    ASSERT_EQ(xl.GetFont(5, name, p5, colour, style, uline), 0);
    EXPECT_EQ(p4, 6.0);
    EXPECT_EQ(p5, 6.0);
    // A number the book does not have gives the default font.
    ASSERT_EQ(xl.GetFont(999, name, point, colour, style, uline), 0);
    EXPECT_EQ(name, u"Arial");
    EXPECT_EQ(point, 11.0);

    std::int32_t nXf = 0, nFmt = 0, nFont = 0;
    ASSERT_EQ(xl.GetAttrCnt(nXf, nFmt, nFont), 0);
    EXPECT_EQ(nFont, 5 + 4);   // one new font per property: each changed the last one
    // No number format was set in this test, so 12 is the count of a book without added ones.
    EXPECT_EQ(nFmt, 12);
}

TEST(AttrGetters, Biff5FontsAreReadFromTheirRecords) {
    Book b(ver95);
    Ledrix& xl = b.xl;
    xl.Cell(u"A1").FontStyle(fsItalic);
    xl.FontColor(clBlue);
    ASSERT_EQ(xl.ErrorNo(), 0);
    const std::int32_t font = xl.GetAttrDetails(atFont);
    std::u16string name;
    double point = 0;
    std::int32_t colour = 0, style = 0, uline = 0;
    // A BIFF5 book starts with another default font than the newer format, and the name must
    // survive the style and colour changes. GetFont works on such a book although GetAttr below
    // refuses.
    ASSERT_EQ(xl.GetFont(font, name, point, colour, style, uline), 0);
    EXPECT_EQ(name, u"明朝");
    EXPECT_EQ(colour, 12);
    EXPECT_EQ(style, fsItalic);
    // The XF records of a BIFF5 book are not decoded by GetAttr.
    CellAttr a;
    EXPECT_EQ(xl.GetAttr(15, a), -6);
    EXPECT_EQ(xl.ErrorNo(), errAction);
}

// xlwt-format changes palette entries: PALETTE record, 56 entries.  The
// palette is the same whether the book is a template or read only.
TEST(AttrGetters, PaletteOfAPeerBook) {
    const std::string peer = ledrix_test::PeersDir() + "/xlwt-format-a.xls";
    // The inline script prints index, red, green and blue for palette entries 8 to 63. xlrd's view
    // of the file is the expected result for both ways of opening it.
    auto r = ledrix_test::RunCommand(ledrix_test::SystemPython() + " -c " + ledrix_test::ShellQuote(R"(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
for i in range(8, 64):
    c = b.colour_map[i]
    print('%d %d %d %d' % (i, c[0], c[1], c[2]))
)") + " " + ledrix_test::ShellQuote(peer));
    ASSERT_EQ(r.exitCode, 0);
    std::vector<Color> want(64);
    // Entries 0 to 7 are fixed colours that a PALETTE record does not contain, so they are filled
    // in by hand. The first component is the opaque alpha value, followed by red, green and blue.
    const Color fixed[8] = {{255, 0, 0, 0},   {255, 255, 255, 255}, {255, 255, 0, 0},   {255, 0, 255, 0},
                            {255, 0, 0, 255}, {255, 255, 255, 0},   {255, 255, 0, 255}, {255, 0, 255, 255}};
    for (int i = 0; i < 8; ++i) want[static_cast<std::size_t>(i)] = fixed[i];
    std::istringstream in(r.out);
    int n = 0;
    for (int i, red, green, blue; in >> i >> red >> green >> blue; ++n)
        want[static_cast<std::size_t>(i)] = Color{255, static_cast<std::uint8_t>(red),
                                                  static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(blue)};
    // A script that stopped early would leave entries of want at their defaults; the count of 56
    // catches that before the comparison.
    ASSERT_EQ(n, 56);

    for (bool readOnly : {false, true}) {
        TempDir dir;
        Ledrix xl;
        ASSERT_EQ(readOnly ? xl.ReadBook(U16(peer)) : xl.OpenBook(U16(dir.file("out.xls")), U16(peer)), 0)
            << xl.ErrorNo();
        const auto p = xl.GetPalette();
        // ASSERT and not EXPECT, since the next line dereferences the optional.
        ASSERT_TRUE(p.has_value()) << readOnly;
        EXPECT_EQ(*p, want) << readOnly;
        EXPECT_EQ(xl.ErrorNo(), 0);
        xl.CloseBook(false);
    }
}

TEST(AttrGetters, ReadBookAnswersFromItsRecords) {
    TempDir dir;
    const std::string path = dir.file("w.xls");
    std::int32_t xf = 0, font = 0, nXf = 0, nFmt = 0, nFont = 0;
    // The values collected while writing are kept outside the scope, because the writer must be
    // closed and gone before the file is opened for reading.
    CellAttr written;
    {
        Ledrix w;
        ASSERT_EQ(w.CreateBook(U16(path), 1, ver2003), 0);
        w.Cell(u"B3").Str(u"v");
        w.FontColor(clRed);
        w.FontStyle(fsItalic);
        w.LineTop(lsDouble + clBlue);
        w.Format(u"0.000");
        ASSERT_EQ(w.ErrorNo(), 0);
        xf = w.AttrNo();
        font = w.GetAttrDetails(atFont);
        ASSERT_EQ(w.GetAttr(xf, written), 0);
        ASSERT_EQ(w.GetAttrCnt(nXf, nFmt, nFont), 0);
        ASSERT_EQ(w.CloseBook(true), 0);
    }
    Ledrix r;
    ASSERT_EQ(r.ReadBook(U16(path)), 0);
    std::int32_t a = 0, f = 0, n = 0;
    ASSERT_EQ(r.GetAttrCnt(a, f, n), 0);
    EXPECT_EQ(a, nXf);
    EXPECT_EQ(f, nFmt);
    EXPECT_EQ(n, nFont);
    CellAttr read;
    // The index from the writer must name the same format in the saved file, so the numbering does
    // not change on closing.
    ASSERT_EQ(r.GetAttr(xf, read), 0);
    EXPECT_EQ(read, written);
    // Equality alone would also hold for two empty results; the double line with style 6 shows
    // that real data was read.
    EXPECT_EQ(read.sTop, 6);
    std::u16string name;
    double point = 0;
    std::int32_t colour = 0, style = 0, uline = 0;
    ASSERT_EQ(r.GetFontInfo(font, name, point, colour, style, uline), 0);
    EXPECT_EQ(name, u"Arial");
    EXPECT_EQ(colour, 10);
    EXPECT_EQ(style, fsItalic);
    // A read book has no font 4: GetFontInfo leaves its outputs, GetFont
    // clears them.
    EXPECT_EQ(r.GetFontInfo(4, name, point, colour, style, uline), -1);
    EXPECT_EQ(name, u"Arial");
    EXPECT_EQ(colour, 10);
    EXPECT_EQ(r.GetFont(4, name, point, colour, style, uline), -1);
    EXPECT_EQ(name, u"");
    EXPECT_EQ(colour, 0);
    EXPECT_EQ(point, 0.0);
    // The cell format index of a read book's cell is not looked up.
    r.Cell(u"B3");
    EXPECT_EQ(r.AttrNo(), 15);
    r.CloseBook(false);
}

TEST(AttrGetters, NoPaletteRecordGivesNothingAndKeepsTheError) {
    Book b;
    Ledrix& xl = b.xl;
    // An error is provoked first, because GetPalette must not reset it: an empty result is a
    // normal answer for a book without the record.
    xl.Cell(u"A1").Joint(true);   // leaves 34
    ASSERT_EQ(xl.ErrorNo(), errParam);
    EXPECT_FALSE(xl.GetPalette().has_value());
    EXPECT_EQ(xl.ErrorNo(), errParam);
}

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

TEST(AttrErrors, ArgumentChecks) {
    Book b;
    Ledrix& xl = b.xl;
    xl.Cell(u"A1").Str(u"v");
    struct Case {
        const char* why;
        // A plain function pointer is enough because the lambdas capture nothing; the object is
        // passed in.
        void (*apply)(Ledrix&);
        std::int32_t error;
    };
    // Two levels of checks show here. A name of 33 units or a format of 256 units is refused as
    // errParam, while text that passes this length check but is too long for its table gives
    // errLength. In the box style, 0x0E000000 is 14 in the top byte, one above the highest style.
    const Case cases[] = {
        {"size below 1", [](Ledrix& x) { x.FontPoint(0.5); }, errParam},
        {"size 409 is the largest", [](Ledrix& x) { x.FontPoint(409.0); }, errNone},
        {"size above 409", [](Ledrix& x) { x.FontPoint(409.5); }, errParam},
        {"size NaN", [](Ledrix& x) { x.FontPoint(std::numeric_limits<double>::quiet_NaN()); }, errParam},
        {"empty font name", [](Ledrix& x) { x.FontName(u""); }, errParam},
        {"font name of 32 units", [](Ledrix& x) { x.FontName(std::u16string(32, u'a')); }, errNone},
        {"font name of 33 units", [](Ledrix& x) { x.FontName(std::u16string(33, u'a')); }, errParam},
        // 17 characters beyond Latin-1 need 34 bytes: the font table refuses them.
        {"font name too wide for the record", [](Ledrix& x) { x.FontName(std::u16string(17, u'明')); }, errLength},
        {"empty format", [](Ledrix& x) { x.Format(u""); }, errParam},
        {"format of 256 units", [](Ledrix& x) { x.Format(std::u16string(256, u'0')); }, errParam},
        {"format too long for the table", [](Ledrix& x) { x.Format(std::u16string(129, u'0')); }, errLength},
        {"box kind 6", [](Ledrix& x) { x.Box(lsThin, 6); }, errParam},
        {"box kind -1", [](Ledrix& x) { x.Box(lsThin, -1); }, errParam},
        {"box style 14", [](Ledrix& x) { x.Box(0x0E000000, btBox); }, errParam},
        {"box slanted dash-dot with a colour", [](Ledrix& x) { x.Box(lsSlantDashDot + clRed, btBox); }, errNone},
        {"merge of one cell", [](Ledrix& x) { x.Joint(true); }, errParam},
    };
    for (const Case& c : cases) {
        // The cases share one book. Several that expect errNone come right after a failing one, so
        // a successful call must not leave the old error standing.
        xl.Cell(u"A1");
        c.apply(xl);
        EXPECT_EQ(xl.ErrorNo(), c.error) << c.why;
    }
}

TEST(AttrErrors, CursorFailuresStopTheWalk) {
    Book b;
    Ledrix& xl = b.xl;
    b.Fill(0, 0, 2, 2);
    // The first item is applied, the unresolved name stops the rest.
    xl.Cell(u"A1,NoSuchName,C3").LineTop(lsThin);
    EXPECT_EQ(xl.ErrorNo(), errLocate);
    xl.Cell(u"**Var").Box(lsThin, btBox);   // Box takes no variables
    EXPECT_EQ(xl.ErrorNo(), errLocate);
    xl.Cell(u"IV1:IW1").LineTop(lsThin);    // IW is off the sheet: engine refuses
    EXPECT_EQ(xl.ErrorNo(), errLocate);
    const XlrdView v = b.Save();
    EXPECT_EQ(v.At(0, 0, "top"), "1");
    // C3 was filled with text and has a record, so "0" shows that the walk never reached it.
    EXPECT_EQ(v.At(2, 2, "top"), "0");
}

TEST(AttrErrors, NoBookNoEngineReadBook) {
    Ledrix xl;
    // Without a book, a setter records errDontOpen, and the getters answer with -1, false or
    // nothing and leave that error in place.
    xl.FontColor(clRed);
    EXPECT_EQ(xl.ErrorNo(), errDontOpen);
    EXPECT_EQ(xl.AttrNo(), -1);
    EXPECT_EQ(xl.GetAttrDetails(atFont), -1);
    EXPECT_FALSE(xl.Locked());
    EXPECT_FALSE(xl.GetPalette().has_value());
    EXPECT_EQ(xl.ErrorNo(), errDontOpen);

    Ledrix gone;
    // After Dispose the error is errOther and no longer errDontOpen, so a caller can tell the two
    // states apart. The failing GetFontInfo must leave the caller's name as it was.
    gone.Dispose();
    gone.Box(lsThin, btBox);
    EXPECT_EQ(gone.ErrorNo(), errOther);
    std::u16string name = u"kept";
    double point = 1;
    std::int32_t c = 1, s = 1, u = 1;
    EXPECT_EQ(gone.GetFontInfo(0, name, point, c, s, u), -1);
    EXPECT_EQ(name, u"kept");

    // A book opened for reading takes no attributes.
    TempDir dir;
    const std::string path = dir.file("r.xls");
    {
        Ledrix w;
        ASSERT_EQ(w.CreateBook(U16(path), 1, ver2003), 0);
        w.Cell(u"A1").Str(u"v");
        // A1 gets a format of its own here, so that the 15 expected at the end is not simply its
        // stored index.
        w.LineTop(lsThin);
        ASSERT_EQ(w.CloseBook(true), 0);
    }
    Ledrix r;
    ASSERT_EQ(r.ReadBook(U16(path)), 0);
    // The book is open and the cell exists, so the refusal comes from the read-only mode:
    // errAction, not errDontOpen or errLocate. Line, font and number format setters are each tried
    // once.
    r.Cell(u"A1").LineTop(lsThick);
    EXPECT_EQ(r.ErrorNo(), errAction);
    r.FontColor(clRed);
    EXPECT_EQ(r.ErrorNo(), errAction);
    r.Format(u"0.0");
    EXPECT_EQ(r.ErrorNo(), errAction);
    EXPECT_EQ(r.AttrNo(), 15);
    r.CloseBook(false);
}

}  // namespace
