// Attribute requests on cells and ranges, border lines; the results read by
// xlrd and LibreOffice.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/model/BookTable.h"
#include "tables/MiniBook.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

// Arguments go row first, then column, the reverse of XfAt and the Set calls. ASSERT_EQ needs a
// void function and leaves only this helper, so a failed insert is reported but the calling test
// runs on.
void Num(CFCB& b, std::uint16_t r, std::uint16_t c, std::uint16_t xf, double v) {
    std::vector<std::uint8_t> d;
    TLeWriter w(d);
    w.u16(r);
    w.u16(c);
    w.u16(xf);
    w.f64(v);
    ASSERT_EQ(b.Sheet(0)->m_cells.Insert(kRecNUMBER, d), 0);
}

// The records of a row as "id:first-last" words.
std::string RowShape(const CFCB& b, std::uint32_t r) {
    // A row that holds no records yields an empty string, so a test can't tell a missing row from
    // an empty one by the shape.
    const CellRow* row = b.Sheet(0)->m_cells.Row(r);
    std::string s;
    if (!row) return s;
    for (const CellSlot& sl : row->slots) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04X:%u-%u ", sl.id, sl.first, sl.last);
        s += buf;
    }
    // Each slot adds a trailing space; the last one goes so that the result compares equal to
    // plain literals. The check matters because pop_back on an empty string is undefined.
    if (!s.empty()) s.pop_back();
    return s;
}

// Column comes before row here. The result is -1 where no cell record covers the position, which
// the box test uses to prove that a cell was never written.
int XfAt(const CFCB& b, std::uint32_t c, std::uint32_t r) {
    CellHit h;
    return b.Sheet(0)->m_cells.Find(c, r, h) ? h.xf : -1;
}

// Builds a request from member pointers and values. Fields not in the list keep what CELLATTR_t's
// default constructor gives them; the merging calls below rely on that to leave a cell's other
// attributes alone.
CELLATTR_t Req(std::initializer_list<std::pair<std::int16_t CELLATTR_t::*, int>> f) {
    CELLATTR_t a;
    for (auto& [m, v] : f) a.*m = static_cast<std::int16_t>(v);
    return a;
}

TEST(SetXfExt, ExistingCellKeepsItsPlaceGapsBecomeBlanks) {
    auto b = NewBook(true);
    Num(*b, 0, 3, 15, 2.5);
    const CELLATTR_t top = Req({{&CELLATTR_t::sTop, 1}});
    ASSERT_EQ(SetXfExt(*b, 0, 0, 0, 6, 1, top, true), 0);
    EXPECT_EQ(RowShape(*b, 0), "00BE:0-2 0203:3-3 00BE:4-6");
    EXPECT_EQ(RowShape(*b, 1), "00BE:0-6");
    const int xf = XfAt(*b, 0, 0);
    // A new book starts with 21 XFs, numbers 0 to 20, so the first attribute set added becomes 21.
    EXPECT_EQ(xf, 21);
    // The number cell had XF 15 and the others had no record, yet all seven start from the same
    // attributes and so share one new XF.
    for (std::uint32_t c = 0; c <= 6; ++c) EXPECT_EQ(XfAt(*b, c, 0), xf) << c;
    // The number is still there.
    std::int32_t iv;
    double dv = 0;
    const std::uint8_t* t;
    std::size_t ta;
    std::uint16_t x;
    EXPECT_EQ(b->Sheet(0)->m_cells.CellDataGetEx(3, 0, iv, dv, t, ta, x), kCellFloat);
    EXPECT_EQ(dv, 2.5);
    // A one-column range writes BLANK records.
    ASSERT_EQ(SetXfExt(*b, 0, 9, 5, 9, 5, top, true), 0);
    EXPECT_EQ(RowShape(*b, 5), "0201:9-9");
    // Keys are row * 256 + column. The first call reached row 0, column 0, giving 0; the one-cell
    // call at column 9, row 5 raises the last key to 5 * 256 + 9 = 1289.
    EXPECT_EQ(b->Sheet(0)->m_dwFirstKey, 0u);
    EXPECT_EQ(b->Sheet(0)->m_nLastKey, 5 * 256 + 9);
}

TEST(SetXfExt, RunsAreChangedCellByCell) {
    auto b = NewBook(true);
    // GetXfor merges the request over the given attributes and returns the XF number for the
    // result, adding a record when none matches.
    const int fill = GetXfor(*b, DefaultAttr(*b), Req({{&CELLATTR_t::fPatBG, 13}}), true);
    std::vector<std::uint8_t> d;
    TLeWriter w(d);
    w.u16(0);
    w.u16(0);
    // One MULBLANK covers columns 0 to 9 with two formats: XF 15 in columns 0 to 4 and the filled
    // XF in 5 to 9. The range below starts at column 3, so it cuts into the first half and crosses
    // into the second.
    for (int c = 0; c < 10; ++c) w.u16(c < 5 ? 15 : static_cast<std::uint16_t>(fill));
    w.u16(9);
    ASSERT_EQ(b->Sheet(0)->m_cells.Insert(kRecMULBLANK, d), 0);
    // Bounds are given reversed on purpose.
    ASSERT_EQ(SetXfExt(*b, 0, 12, 0, 3, 0, Req({{&CELLATTR_t::sBtm, 2}}), true), 0);
    // The existing run stays one record, with XFs replaced in place from column 3 on; only columns
    // 10 to 12, which had no cells, get a new record.
    EXPECT_EQ(RowShape(*b, 0), "00BE:0-9 00BE:10-12");
    EXPECT_EQ(XfAt(*b, 2, 0), 15);
    const CELLATTR_t plain = GetXfPtr(*b, XfAt(*b, 3, 0));
    const CELLATTR_t filled = GetXfPtr(*b, XfAt(*b, 7, 0));
    EXPECT_EQ(plain.sBtm, 2);
    EXPECT_EQ(plain.fPat, 0);
    EXPECT_EQ(filled.sBtm, 2);
    // The fill was requested by background colour alone, and a pattern of 1 (solid) came with it.
    // The border request must keep both.
    EXPECT_EQ(filled.fPat, 1);
    EXPECT_EQ(filled.fPatBG, 13);
    // Column 3 had a record with XF 15 and column 11 had none; the same request brings both to the
    // same XF.
    EXPECT_EQ(XfAt(*b, 3, 0), XfAt(*b, 11, 0));
}

TEST(SetXfExt, MergedRanges) {
    const CELLATTR_t m = Req({{&CELLATTR_t::fMCell, 1}});
    auto b = NewBook(true);
    ASSERT_EQ(SetXfExt(*b, 0, 0, 0, 2, 0, m, true), 0);
    ASSERT_EQ(SetXfExt(*b, 0, 0, 0, 2, 0, m, true), 0);   // the same range again
    ASSERT_EQ(SetXfExt(*b, 0, 4, 4, 4, 4, m, true), 0);   // one cell: no range
    ASSERT_EQ(b->Sheet(0)->m_merges.size(), 1u);
    // The order is first row, last row, first column, last column: row 0 to 0, columns 0 to 2.
    EXPECT_EQ(b->Sheet(0)->m_merges[0], (std::array<std::uint16_t, 4>{0, 0, 0, 2}));
    // Besides the sheet's list of ranges, the merge flag is kept in the XF of a covered cell that
    // is not the range's first.
    EXPECT_EQ(GetXfPtr(*b, XfAt(*b, 1, 0)).fMCell, 1);
    auto b5 = NewBook(false);
    ASSERT_EQ(SetXfExt(*b5, 0, 0, 0, 2, 0, m, true), 0);
    EXPECT_TRUE(b5->Sheet(0)->m_merges.empty());   // BIFF5 has no merged ranges
}

TEST(SetXf, OneCell) {
    auto b = NewBook(true);
    CSCB& s = *b->Sheet(0);
    ASSERT_EQ(SetXf(*b, 0, 2, 3, Req({{&CELLATTR_t::fPatBG, 10}}), true), 0);
    EXPECT_EQ(RowShape(*b, 3), "0201:2-2");
    // In merge mode the second request adds the top line while the fill from the first call
    // survives.
    ASSERT_EQ(SetXf(*b, 0, 2, 3, Req({{&CELLATTR_t::sTop, 1}, {&CELLATTR_t::pTop, 12}}), true), 0);
    const CELLATTR_t a = GetXfPtr(*b, XfAt(*b, 2, 3));
    EXPECT_EQ(a.fPat, 1);
    EXPECT_EQ(a.fPatBG, 10);
    EXPECT_EQ(a.sTop, 1);
    EXPECT_EQ(a.pTop, 12);
    // With a single cell written, both ends of the key range are 3 * 256 + 2 = 770.
    EXPECT_EQ(s.m_dwFirstKey, 3u * 256 + 2);
    EXPECT_EQ(s.m_nLastKey, 3 * 256 + 2);
    // Replace mode starts from XF 15: the fill is gone.
    ASSERT_EQ(SetXf(*b, 0, 2, 3, Req({{&CELLATTR_t::sLft, 1}}), false), 0);
    const CELLATTR_t r = GetXfPtr(*b, XfAt(*b, 2, 3));
    EXPECT_EQ(r.fPat, 0);
    EXPECT_EQ(r.sTop, 0);
    EXPECT_EQ(r.sLft, 1);
}

// An empty cell starts from its column's (or row's) format.
TEST(SetXf, EmptyCellStartsFromTheColumnFormat) {
    auto b = NewBook(true);
    const int fill = GetXfor(*b, DefaultAttr(*b), Req({{&CELLATTR_t::fPatBG, 13}}), true);
    std::vector<std::uint8_t> col;
    TLeWriter w(col);
    // The COLINFO record spans columns 2 to 2, and its fourth word is the XF that empty cells of
    // that column start from.
    for (int v : {2, 2, 2335, fill, 2, 4}) w.u16(static_cast<std::uint16_t>(v));
    b->Sheet(0)->m_lstCol.srtapd(0x007D, col, 0, 2, 2, false);
    ASSERT_EQ(SetXf(*b, 0, 2, 7, Req({{&CELLATTR_t::sTop, 1}}), true), 0);
    ASSERT_EQ(SetXfExt(*b, 0, 1, 9, 3, 9, Req({{&CELLATTR_t::sTop, 1}}), true), 0);
    // Column 2 is checked once as written by SetXf (row 7) and once by SetXfExt (row 9), so both
    // paths must look up the column format.
    for (auto [c, r] : {std::pair{2u, 7u}, std::pair{2u, 9u}}) {
        const CELLATTR_t a = GetXfPtr(*b, XfAt(*b, c, r));
        EXPECT_EQ(a.fPatBG, 13);
        EXPECT_EQ(a.sTop, 1);
    }
    // Column 1 lies outside the COLINFO span, so the same range call leaves it without a fill.
    EXPECT_EQ(GetXfPtr(*b, XfAt(*b, 1, 9)).fPat, 0);
}

// An XF's attribute set names every field, so merging it over a cell gives
// the XF's own set; a negative number starts from XF 15.
TEST(SetXfExtXf, AppliesTheSetOfAnXf) {
    auto b = NewBook(true);
    const int fill = GetXfor(*b, DefaultAttr(*b), Req({{&CELLATTR_t::fPatBG, 13}}), true);
    const int line = GetXfor(*b, DefaultAttr(*b), Req({{&CELLATTR_t::sTop, 2}, {&CELLATTR_t::alcK, 1}}), true);
    ASSERT_EQ(SetXfExtXf(*b, 0, 0, 0, 2, 0, fill), 0);
    for (std::uint32_t c = 0; c <= 2; ++c) EXPECT_EQ(XfAt(*b, c, 0), fill);
    ASSERT_EQ(SetXfExtXf(*b, 0, 0, 0, 0, 0, line), 0);
    ASSERT_EQ(SetXfExtXf(*b, 0, 1, 0, 1, 0, -line), 0);
    EXPECT_EQ(XfAt(*b, 0, 0), line);
    EXPECT_EQ(XfAt(*b, 1, 0), line);
    EXPECT_EQ(XfAt(*b, 2, 0), fill);
    // INT32_MIN has no positive counterpart in 32 bits, so it can't be turned into an XF number
    // and is refused.
    EXPECT_EQ(SetXfExtXf(*b, 0, 0, 0, 0, 0, INT32_MIN), XE_VALUE);
    EXPECT_EQ(SetXfExtXf(*b, 0, 0, 0, 300, 0, 15), XE_ADDRESS);
}

TEST(Lines, BoxAndLattice) {
    auto b = NewBook(true);
    // A line value packs the style in the low byte and the colour in the next one: style 1 with
    // colour 10 is 1 + 10 * 256 = 2561.
    const int thinRed = 1 | (10 << 8);
    ASSERT_EQ(BoxLineExt(*b, 0, 3, 3, 1, 1, thinRed), 0);   // B2:D4 given reversed
    struct Want {
        std::uint32_t c, r;
        int top, btm, lft, rit;
    } box[] = {
        {1, 1, 1, 0, 1, 0}, {2, 1, 1, 0, 0, 0}, {3, 1, 1, 0, 0, 1}, {1, 2, 0, 0, 1, 0}, {2, 2, 0, 0, 0, 0},
        {3, 2, 0, 0, 0, 1}, {1, 3, 0, 1, 1, 0}, {2, 3, 0, 1, 0, 0}, {3, 3, 0, 1, 0, 1},
    };
    for (const Want& w : box) {
        // The middle cell of the 3 by 3 box wants no side at all, so it must not even get a blank
        // record.
        if (!(w.top | w.btm | w.lft | w.rit)) {
            EXPECT_EQ(XfAt(*b, w.c, w.r), -1) << "a box leaves its inside alone";
            continue;
        }
        const CELLATTR_t a = GetXfPtr(*b, XfAt(*b, w.c, w.r));
        EXPECT_EQ(a.sTop, w.top) << w.c << "," << w.r;
        EXPECT_EQ(a.sBtm, w.btm) << w.c << "," << w.r;
        EXPECT_EQ(a.sLft, w.lft) << w.c << "," << w.r;
        EXPECT_EQ(a.sRit, w.rit) << w.c << "," << w.r;
        if (w.top) {
            EXPECT_EQ(a.pTop, 10);
        }
    }
    ASSERT_EQ(BoxLineExt(*b, 0, 6, 6, 6, 6, 2), 0);   // one cell: all four sides
    const CELLATTR_t one = GetXfPtr(*b, XfAt(*b, 6, 6));
    EXPECT_TRUE(one.sTop == 2 && one.sBtm == 2 && one.sLft == 2 && one.sRit == 2);
    // The line value 2 has nothing in its colour byte, and the side then comes out with colour 64.
    EXPECT_EQ(one.pTop, 64);
    ASSERT_EQ(SetLineExt(*b, 0, 8, 0, 9, 1, 3, kLineAll), 0);
    for (std::uint32_t c : {8u, 9u})
        for (std::uint32_t r : {0u, 1u}) {
            // Unlike the box, kLineAll gives each cell of the range all four sides, inner edges
            // included.
            const CELLATTR_t a = GetXfPtr(*b, XfAt(*b, c, r));
            EXPECT_TRUE(a.sTop == 3 && a.sBtm == 3 && a.sLft == 3 && a.sRit == 3);
        }
    EXPECT_EQ(BoxLineExt(*b, 0, 0, 0, 256, 0, 1), XE_ADDRESS);
}

struct ErrCase {
    const char* why;
    bool is97;
    int sheet, sx, sy, ex, ey;
    int rc;
};

// Coordinates are 0-based, so the first bad column is 256 and the first bad row is 65536 in BIFF8
// or 16384 in BIFF5. The last entry is the highest valid BIFF8 row, which guards against a limit
// that is one too strict.
const ErrCase kErrCases[] = {
    {"column 256", true, 0, 0, 0, 256, 0, XE_ADDRESS},
    {"negative column", true, 0, 0, 0, -1, 0, XE_ADDRESS},
    {"BIFF8 row 65536", true, 0, 0, 0, 0, 65536, XE_ADDRESS},
    {"BIFF5 row 16384", false, 0, 0, 16384, 0, 16384, XE_ADDRESS},
    {"negative row", true, 0, 0, 0, 0, -5, XE_ADDRESS},
    {"sheet past the count", true, 1, 0, 0, 0, 0, XE_SHEETNO},
    {"negative sheet", true, -1, 0, 0, 0, 0, XE_SHEETNO},
    {"BIFF8 row 65535 is fine", true, 0, 0, 65535, 0, 65535, XE_OK},
};

class ApplyErrors : public ::testing::TestWithParam<ErrCase> {};

TEST_P(ApplyErrors, Codes) {
    const ErrCase& c = GetParam();
    auto b = NewBook(c.is97);
    const CELLATTR_t top = Req({{&CELLATTR_t::sTop, 1}});
    // The point (ex, ey) is the one under test: as the range's end, as its
    // start and as a single cell.
    EXPECT_EQ(SetXfExt(*b, c.sheet, c.sx, c.sy, c.ex, c.ey, top, true), c.rc) << c.why;
    EXPECT_EQ(SetXfExt(*b, c.sheet, c.ex, c.ey, c.sx, c.sy, top, true), c.rc) << c.why;
    EXPECT_EQ(SetXf(*b, c.sheet, c.ex, c.ey, top, true), c.rc) << c.why;
    // A refused call must leave the book as it was: no cell and no XF beyond the initial 21.
    // Arguments therefore have to be checked before the attribute set is looked up or added.
    if (c.rc < 0) {
        EXPECT_TRUE(b->Sheet(0)->m_cells.Empty()) << c.why;
        EXPECT_EQ(b->m_lstXF.Count(), 21u) << c.why;
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, ApplyErrors, ::testing::ValuesIn(kErrCases));

// The XP_ functions take a book number instead of a CFCB. Neither 0 nor 99 is registered when they
// are tried, so both give the handle error.
TEST(ApplyEntry, HandlesAndArguments) {
    CELLATTR_t top = Req({{&CELLATTR_t::sTop, 1}});
    EXPECT_EQ(XP_SetAttr2(0, 0, 0, 0, &top), XE_HANDLE);
    EXPECT_EQ(XP_SetAttrExt2(99, 0, 0, 0, 1, 1, &top), XE_HANDLE);
    std::uint32_t id = RegisterBook(NewBook(true));
    EXPECT_EQ(XP_SetAttr2(id, 0, 0, 0, nullptr), XE_VALUE);
    EXPECT_EQ(XP_SetAttr2(id, 0, 1, 1, &top), 0);
    EXPECT_EQ(XP_SetAttrExt2(id, 0, 1, 1, 2, 2, &top), 0);
    EXPECT_EQ(XP_SetAttr2(id, 3, 1, 1, &top), XE_SHEETNO);
    // Read mode is switched on last, since from then on the same call that succeeded above is
    // refused.
    LookupBook(id)->m_bReadMode = 1;
    EXPECT_EQ(XP_SetAttr2(id, 0, 1, 1, &top), XE_READBOOK);
    // The registry is not local to this test, so the book has to be taken out again. The checks
    // above are EXPECT, not ASSERT, so a failure still reaches this line.
    UnregisterBook(id);
}

// Many cells, few attribute sets: one XF per distinct set.
TEST(SetXfExt, LargeRangeReusesXfs) {
    auto b = NewBook(true);
    ASSERT_EQ(SetXfExt(*b, 0, 0, 0, 49, 999, Req({{&CELLATTR_t::fPatBG, 13}}), true), 0);
    for (int r = 0; r < 1000; r += 2)
        ASSERT_EQ(SetXfExt(*b, 0, 0, r, 49, r, Req({{&CELLATTR_t::sBtm, 1}}), true), 0);
    // 21 initial XFs, plus the fill, plus the fill with a bottom line, make 23, although 50,000
    // cells were written and half of them changed again.
    EXPECT_EQ(b->m_lstXF.Count(), 23u);
    EXPECT_EQ(GetXfPtr(*b, XfAt(*b, 49, 998)).sBtm, 1);
    EXPECT_EQ(GetXfPtr(*b, XfAt(*b, 49, 999)).sBtm, 0);
    EXPECT_EQ(RowShape(*b, 500), "00BE:0-49");
}

// The XF table stops at 65536 records (16-bit XF indexes); a range that
// needs more fails part way with -5 and keeps the rows already done.
TEST(SetXfExt, XfTableFullFailsPartWay) {
    auto b = NewBook(true);
    const auto rec = EncodeXf97(DefaultAttr(*b));
    // Fills the table up to 65535 records, leaving room for exactly one. Format and font numbers
    // make each set distinct: k = 32767 gives format 32767, font 100, and k = 32768 gives format
    // 0, font 101.
    for (std::uint32_t k = 0; b->m_lstXF.Count() < 0xFFFF; ++k) {
        CELLATTR_t a = DefaultAttr(*b);
        a.FmtNo = static_cast<std::int16_t>(k & 0x7FFF);
        a.FntNo = static_cast<std::int16_t>(100 + (k >> 15));
        b->m_lstXF.apd(kRecXF, rec);
        // m_lstAttr has no entries for the 21 initial XFs, so entry k belongs to XF 21 + k. Both
        // lists must grow together or the numbers drift apart.
        b->m_lstAttr.push_back(a.ToSet());
    }
    Num(*b, 0, 0, 15, 1);
    Num(*b, 1, 0, 22, 1);
    // Row 0 starts from XF 15 and takes the last free number, 0xFFFF. Row 1 starts from XF 22,
    // whose different format and font need another XF, so the call fails there and that cell keeps
    // 22.
    EXPECT_EQ(SetXfExt(*b, 0, 0, 0, 0, 1, Req({{&CELLATTR_t::sTop, 13}}), true), XE_WRITE);
    EXPECT_EQ(XfAt(*b, 0, 0), 0xFFFF);
    EXPECT_EQ(XfAt(*b, 0, 1), 22);
    EXPECT_EQ(b->m_lstXF.Count(), 0x10000u);
    EXPECT_EQ(b->m_lstAttr.size(), 0x10000u - 21);
    // Style 13 over the default set already exists as XF 0xFFFF and would be found. Style 12 needs
    // a new record, so GetXfor reports its own error code, where SetXfExt gave XE_WRITE.
    EXPECT_EQ(GetXfor(*b, DefaultAttr(*b), Req({{&CELLATTR_t::sTop, 12}}), true), XE_ADDREC);
}

// ---- Independent readers ------------------------------------------------------------------

struct ReadCase {
    const char* why;
    std::uint16_t col;
    CELLATTR_t req;
    const char* want;   // xlrd fields "key=value ..."
};

// Each case has its own column in row 0, so requests don't merge with each other. Only the fields
// named in want are compared.
std::vector<ReadCase> ReadCases() {
    using C = CELLATTR_t;
    // Lines requested without a colour are expected to read as 64. A solid fill shows its
    // requested background as the pattern colour, while a hatch keeps both colours in their own
    // places.
    return {
        {"thin red top, dashed bottom", 0, Req({{&C::sTop, 1}, {&C::pTop, 10}, {&C::sBtm, 3}}),
         "top=1 top_colour=10 bottom=3 bottom_colour=64 left=0"},
        {"left and right in BIFF8-only styles", 1, Req({{&C::sLft, 13}, {&C::pLft, 12}, {&C::sRit, 8}}),
         "left=13 left_colour=12 right=8 right_colour=64"},
        {"both diagonals, style 4, colour 53", 2, Req({{&C::sgDiag, 3}, {&C::sDiag, 4}, {&C::pDiag, 53}}),
         "diag_up=1 diag_down=1 diag_style=4 diag_colour=53"},
        {"solid yellow fill", 3, Req({{&C::fPatBG, 13}}), "pattern=1 pattern_colour=13 background=64"},
        {"hatch 5 in red on yellow", 4, Req({{&C::fPat, 5}, {&C::fPatFG, 10}, {&C::fPatBG, 13}}),
         "pattern=5 pattern_colour=10 background=13"},
        {"centre, top, wrapped", 5, Req({{&C::alcH, 2}, {&C::alcV, 0}, {&C::alcK, 1}}), "hor=2 vert=0 wrap=1"},
        {"left with indent 3", 6, Req({{&C::alcH, 1}, {&C::sIdnt, 3}}), "hor=1 indent=3"},
        {"rotation -45 reads as 135", 7, Req({{&C::alcO97, -45}}), "rotation=135"},
        {"stacked text", 8, Req({{&C::alcO97, 255}}), "rotation=255"},
        {"shrink to fit", 9, Req({{&C::fSFit, 1}}), "shrink=1"},
        {"unlocked and formula hidden", 10, Req({{&C::Locked, 0}, {&C::Hidden, 1}}), "locked=0 hidden=1"},
        {"distributed with justified last line reads as distributed", 11, Req({{&C::alcH, 8}}), "hor=7"},
    };
}

TEST(ReadBack, XlrdSeesTheAttributes) {
    TempDir dir;
    auto b = NewBook(true);
    const auto cases = ReadCases();
    for (const ReadCase& c : cases) ASSERT_EQ(SetXf(*b, 0, c.col, 0, c.req, true), 0) << c.why;
    ASSERT_EQ(SetXfExt(*b, 0, 0, 2, 2, 3, Req({{&CELLATTR_t::fMCell, 1}}), true), 0);
    const std::string path = dir.file("attrs.xls");
    ASSERT_TRUE(SaveMiniBook(*b, path));
    XlrdView v = ReadWithXlrd(path);
    ASSERT_TRUE(v.ok);
    for (const ReadCase& c : cases) {
        // A cell missing from xlrd's output gets XF 0 from the map's operator[], which the check
        // for at least 21 then catches.
        const int xf = v.cellXf[std::make_pair(0, static_cast<int>(c.col))];
        EXPECT_GE(xf, 21) << c.why;
        auto& got = v.xfs[xf];
        EXPECT_EQ(got["is_style"], "0") << c.why;
        std::istringstream in(c.want);
        std::string kv;
        while (in >> kv) {
            const auto eq = kv.find('=');
            EXPECT_EQ(got[kv.substr(0, eq)], kv.substr(eq + 1)) << c.why << ": " << kv;
        }
    }
    ASSERT_EQ(v.merged.size(), 1u);
    // xlrd's end values are exclusive: rows 2 to 3 and columns 0 to 2 read as 2 4 0 3.
    EXPECT_EQ(v.merged[0], "2 4 0 3");
}

TEST(ReadBack, XlrdSeesBiff5Attributes) {
    TempDir dir;
    auto b = NewBook(false);
    using C = CELLATTR_t;
    ASSERT_EQ(SetXf(*b, 0, 0, 0, Req({{&C::sTop, 2}, {&C::pTop, 12}, {&C::sRit, 7}, {&C::fPatBG, 10}}), true), 0);
    ASSERT_EQ(SetXf(*b, 0, 1, 0, Req({{&C::alcO, 2}, {&C::alcH, 3}, {&C::alcK, 1}}), true), 0);
    ASSERT_EQ(SetXf(*b, 0, 2, 0, Req({{&C::fPat, 4}, {&C::fPatFG, 11}, {&C::fPatBG, 14}, {&C::sLft, 5}}), true), 0);
    const std::string path = dir.file("attrs5.xls");
    ASSERT_TRUE(SaveMiniBook(*b, path));
    XlrdView v = ReadWithXlrd(path);
    ASSERT_TRUE(v.ok);
    // cellXf is keyed row first, so {0, 1} and {0, 2} are columns 1 and 2 of row 0, the cells
    // SetXf addressed as (1, 0) and (2, 0).
    auto& a = v.xfs[v.cellXf[{0, 0}]];
    EXPECT_EQ(a["top"], "2");
    EXPECT_EQ(a["top_colour"], "12");
    EXPECT_EQ(a["right"], "7");
    EXPECT_EQ(a["pattern"], "1");
    EXPECT_EQ(a["pattern_colour"], "10");
    auto& o = v.xfs[v.cellXf[{0, 1}]];
    EXPECT_EQ(o["rotation"], "90");
    EXPECT_EQ(o["hor"], "3");
    EXPECT_EQ(o["wrap"], "1");
    auto& h = v.xfs[v.cellXf[{0, 2}]];
    EXPECT_EQ(h["pattern"], "4");
    EXPECT_EQ(h["pattern_colour"], "11");
    EXPECT_EQ(h["background"], "14");
    EXPECT_EQ(h["left"], "5");
}

// LibreOffice shows the font, number format, fill and borders our cell XFs
// carry (its HTML export spells them out).
TEST(ReadBackInterop, LibreOfficeShowsFontsFormatsFillsAndBorders) {
    if (!HaveProgram("soffice")) GTEST_SKIP() << "LibreOffice not installed";
    TempDir dir;
    auto b = NewBook(true, 97, 1, 1);
    using C = CELLATTR_t;
    const int font = XM_FontNo(*b, u"Courier New", 14, 10, kFontBold | kFontItalic, 1);
    const int fmt = XM_FmtNo(*b, u"0.000");
    // The same value goes into three rows, and each row then gets one kind of attribute, so a
    // check on one HTML row can't be satisfied by another row's formatting.
    Num(*b, 0, 0, 15, 1.5);
    Num(*b, 1, 0, 15, 1.5);
    Num(*b, 2, 0, 15, 1.5);
    ASSERT_EQ(SetXf(*b, 0, 0, 0, Req({{&C::FntNo, font}}), true), 0);
    ASSERT_EQ(SetXf(*b, 0, 0, 1, Req({{&C::FmtNo, fmt}}), true), 0);
    ASSERT_EQ(SetXf(*b, 0, 0, 2, Req({{&C::fPatBG, 13}, {&C::sTop, 5}, {&C::pTop, 12}}), true), 0);
    const std::string path = dir.file("lo.xls");
    ASSERT_TRUE(SaveMiniBook(*b, path));
    // Running inside the temporary directory makes soffice put lo.html there. The timeout turns a
    // hung conversion into a non-zero exit code, which the next check reports.
    CommandResult r = RunCommand("cd " + ShellQuote(dir.path().string()) +
                                 " && timeout 180 soffice --headless --convert-to html lo.xls >/dev/null 2>&1");
    ASSERT_EQ(r.exitCode, 0);
    std::ifstream in(dir.file("lo.html"));
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string html = ss.str();
    std::vector<std::string> rows;
    // Cuts the HTML into table rows so that each expectation looks at one sheet row only. A row
    // without an end tag would run to the end of the text.
    for (std::size_t p = html.find("<tr>"); p != std::string::npos; p = html.find("<tr>", p + 1))
        rows.push_back(html.substr(p, html.find("</tr>", p) - p));
    ASSERT_GE(rows.size(), 3u) << html;
    EXPECT_NE(rows[0].find("<b><i><u><font face=\"Courier New\""), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find("color=\"#FF0000\""), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find(">1.500<"), std::string::npos) << rows[1];
    // The bold font was set on row 0 only and must not show up in the row that just got a number
    // format.
    EXPECT_EQ(rows[1].find("<b>"), std::string::npos) << rows[1];
    EXPECT_NE(rows[2].find("bgcolor=\"#FFFF00\""), std::string::npos) << rows[2];
    EXPECT_NE(rows[2].find("border-top"), std::string::npos) << rows[2];
    // The search is case-sensitive, and the border colour is matched in lower case while the font
    // and fill colours above are in upper case.
    EXPECT_NE(rows[2].find("#0000ff"), std::string::npos) << rows[2];
}

}  // namespace
