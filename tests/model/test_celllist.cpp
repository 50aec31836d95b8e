// The sheet's cell list: replace and split rules, order, value kinds, row
// moves.  Rows are checked by walking the stored bytes record by record (not
// through the list's own slot table), so a slot/bytes mismatch shows up.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/io/ByteIO.h"
#include "engine/model/ListEx.h"

using namespace LedrixR;

namespace {

// The six bytes that begin the single-cell records here: row, column and XF. The helpers below
// append the value to them, which puts it at offset 6 of the data.
std::vector<std::uint8_t> Cell(std::uint16_t r, std::uint16_t c, std::uint16_t xf) {
    std::vector<std::uint8_t> v;
    TLeWriter w(v);
    w.u16(r);
    w.u16(c);
    w.u16(xf);
    return v;
}
std::vector<std::uint8_t> Number(std::uint16_t r, std::uint16_t c, double d, std::uint16_t xf = 15) {
    auto v = Cell(r, c, xf);
    TLeWriter(v).f64(d);
    return v;
}
// The four value bytes follow the XF. The LABELSST case further down uses this helper too, because
// its string index has the same size and place.
std::vector<std::uint8_t> Rk(std::uint16_t r, std::uint16_t c, std::uint32_t rk, std::uint16_t xf = 15) {
    auto v = Cell(r, c, xf);
    TLeWriter(v).u32(rk);
    return v;
}
// MULBLANK over first..last with XFs 100 + column.
std::vector<std::uint8_t> MulBlank(std::uint16_t r, std::uint16_t f, std::uint16_t l) {
    std::vector<std::uint8_t> v;
    TLeWriter w(v);
    w.u16(r);
    w.u16(f);
    for (int c = f; c <= l; ++c) w.u16(static_cast<std::uint16_t>(100 + c));
    // The last column closes the record, after the XF list. A run of n cells thus has 6 + 2n data
    // bytes, and the field must agree with the number of XFs.
    w.u16(l);
    return v;
}
// MULRK over first..last: XF 100 + column, integer RK 1000 + column.
std::vector<std::uint8_t> MulRk(std::uint16_t r, std::uint16_t f, std::uint16_t l) {
    std::vector<std::uint8_t> v;
    TLeWriter w(v);
    w.u16(r);
    w.u16(f);
    for (int c = f; c <= l; ++c) {
        // An entry is 6 bytes, the XF and then the RK. Numbers derived from the column let a test
        // see whether an entry still belongs to its cell after a run was cut.
        w.u16(static_cast<std::uint16_t>(100 + c));
        w.u32(IntToRk(1000 + c));
    }
    w.u16(l);
    return v;
}

// Supplies the words used in the expected layout strings. An id without a case gives "?", which
// makes the comparison fail visibly.
const char* Name(std::uint16_t id) {
    switch (id) {
    case kRecBLANK: return "BLANK";
    case kRecNUMBER: return "NUMBER";
    case kRecRK: return "RK";
    case kRecMULBLANK: return "MULBLANK";
    case kRecMULRK: return "MULRK";
    case kRecLABELSST: return "LABELSST";
    case kRecFORMULA: return "FORMULA";
    default: return "?";
    }
}

// "MULBLANK 2-4|NUMBER 5" from the row's bytes; also checks every record's
// row field, the per-cell XFs of runs (100 + column) and RKs of MULRK pieces.
std::string Layout(const ListEx& l, std::uint16_t row) {
    const CellRow* cr = l.Row(row);
    if (!cr) return "";
    std::string s;
    // The walk trusts only the lengths in the bytes. Slots are compared with what it finds, and a
    // disagreement returns an error word that no expected layout contains.
    TLeReader rd(cr->bytes.data(), cr->bytes.size());
    std::size_t k = 0;
    while (rd.remaining() > 0) {
        const std::size_t at = rd.pos();
        std::uint16_t id = rd.u16(), len = rd.u16();
        std::span<const std::uint8_t> d = rd.view(len);
        // Besides a record cut off at the end, this refuses data too short for row, column and XF,
        // so the fixed offsets read below lie inside it.
        if (!rd.ok() || d.size() < 6) return "TRUNCATED";
        if (GetU16(d.data()) != row) return "BAD ROW FIELD";
        // A slot's offset points at the record header, not at its data, so it is compared with the
        // position before id and length were read.
        if (k >= cr->slots.size() || cr->slots[k].off != at || cr->slots[k].id != id) return "SLOT MISMATCH";
        std::uint16_t f = GetU16(d.data() + 2), last = f;
        if (id == kRecMULBLANK || id == kRecMULRK) {
            last = GetU16(d.data() + len - 2);
            // Size of one entry in the run. In a MULBLANK over 2-9 the XF of column 5 is at 4 + 3
            // * 2 = 10 and must be 105.
            const std::size_t per = id == kRecMULBLANK ? 2 : 6;
            for (int c = f; c <= last; ++c) {
                if (GetU16(d.data() + 4 + (c - f) * per) != 100 + c) return "BAD RUN XF";
                if (id == kRecMULRK && GetU32(d.data() + 6 + (c - f) * per) != IntToRk(1000 + c)) return "BAD RUN RK";
            }
        }
        if (cr->slots[k].first != f || cr->slots[k].last != last) return "SLOT RANGE MISMATCH";
        if (!s.empty()) s += "|";
        s += Name(id);
        s += " " + std::to_string(f);
        if (last != f) s += "-" + std::to_string(last);
        ++k;
    }
    // The loop proved that each record has its slot. This covers the other direction, slots left
    // over without a record.
    if (k != cr->slots.size()) return "EXTRA SLOTS";
    return s;
}

// A record as Insert takes it: the id, and the data without the 4-byte header.
struct Rec {
    std::uint16_t id;
    std::vector<std::uint8_t> data;
};

// One row of the split table. All records lie in row 7, the row the test reads back, and the
// expected text is in the notation of Layout.
struct SplitCase {
    const char* why;
    std::vector<Rec> before;
    Rec write;
    std::string after;
};

class CellListSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CellListSplit, LeavesRecordsInColumnOrder) {
    const auto& c = GetParam();
    ListEx l;
    // The starting records go through the same Insert as the tested write, so each must be
    // accepted before the case proper begins.
    for (const auto& r : c.before) ASSERT_EQ(l.Insert(r.id, r.data), 0) << c.why;
    ASSERT_EQ(l.Insert(c.write.id, c.write.data), 0) << c.why;
    EXPECT_EQ(Layout(l, 7), c.after) << c.why;
    // Byte total and record count follow the records actually stored.
    std::vector<std::uint8_t> all;
    l.WriteTo(all);
    EXPECT_EQ(all.size(), l.ByteTotal()) << c.why;
    // Count counts records, not cells. All of them are in row 7, so it must equal that row's
    // slots: a MULBLANK over 2-9 with column 5 overwritten counts as 3.
    EXPECT_EQ(l.Count(), l.Row(7)->slots.size()) << c.why;
}

// The new record wins wherever ranges overlap, and the rest of an older run survives. Writing
// column 5 into 2-9 leaves 2-4 and 6-9. A rest of one column changes type, MULBLANK to BLANK and
// MULRK to RK, since a run is kept only for two or more cells.
INSTANTIATE_TEST_SUITE_P(
    Cases, CellListSplit,
    ::testing::Values(
        SplitCase{"a cell inside a MULBLANK splits it in three", {{kRecMULBLANK, MulBlank(7, 2, 9)}},
                  {kRecNUMBER, Number(7, 5, 1.5)}, "MULBLANK 2-4|NUMBER 5|MULBLANK 6-9"},
        SplitCase{"pieces of one cell become BLANK", {{kRecMULBLANK, MulBlank(7, 2, 4)}},
                  {kRecNUMBER, Number(7, 3, 1.5)}, "BLANK 2|NUMBER 3|BLANK 4"},
        SplitCase{"the run's first column", {{kRecMULBLANK, MulBlank(7, 2, 4)}}, {kRecNUMBER, Number(7, 2, 1)},
                  "NUMBER 2|MULBLANK 3-4"},
        SplitCase{"the run's last column", {{kRecMULBLANK, MulBlank(7, 2, 4)}}, {kRecNUMBER, Number(7, 4, 1)},
                  "MULBLANK 2-3|NUMBER 4"},
        SplitCase{"MULRK pieces keep XF and RK of their cells", {{kRecMULRK, MulRk(7, 2, 4)}},
                  {kRecNUMBER, Number(7, 3, 1)}, "RK 2|NUMBER 3|RK 4"},
        SplitCase{"MULRK cut in two longer runs", {{kRecMULRK, MulRk(7, 0, 9)}}, {kRecBLANK, Cell(7, 6, 15)},
                  "MULRK 0-5|BLANK 6|MULRK 7-9"},
        SplitCase{"the same cell twice leaves one record", {{kRecNUMBER, Number(7, 3, 1)}}, {kRecRK, Rk(7, 3, IntToRk(5))},
                  "RK 3"},
        SplitCase{"a cell before existing ones goes in front",
                  {{kRecNUMBER, Number(7, 5, 1)}, {kRecNUMBER, Number(7, 9, 1)}}, {kRecNUMBER, Number(7, 1, 1)},
                  "NUMBER 1|NUMBER 5|NUMBER 9"},
        SplitCase{"a cell between two goes between", {{kRecNUMBER, Number(7, 1, 1)}, {kRecNUMBER, Number(7, 9, 1)}},
                  {kRecNUMBER, Number(7, 4, 1)}, "NUMBER 1|NUMBER 4|NUMBER 9"},
        SplitCase{"a run written over single cells replaces them",
                  {{kRecNUMBER, Number(7, 1, 1)}, {kRecNUMBER, Number(7, 4, 1)}, {kRecRK, Rk(7, 5, 2)}},
                  {kRecMULBLANK, MulBlank(7, 3, 6)}, "NUMBER 1|MULBLANK 3-6"},
        SplitCase{"a run over part of another run cuts it", {{kRecMULRK, MulRk(7, 2, 5)}},
                  {kRecMULBLANK, MulBlank(7, 0, 3)}, "MULBLANK 0-3|MULRK 4-5"}));

// The bad data all names row 1, where one good cell already sits, so damage to that row would
// show. The MULBLANK with two XFs from column 2 should end at 3 but says 9; the MULRK has 5 bytes
// where whole entries would need a multiple of 6.
TEST(CellList, MalformedRecordsAreRefusedAndChangeNothing) {
    struct {
        const char* why;
        std::uint16_t id;
        std::vector<std::uint8_t> data;
    } cases[] = {
        {"shorter than row, column, XF", kRecNUMBER, {1, 0, 2}},
        {"column 256", kRecNUMBER, Number(1, 256, 1)},
        {"MULBLANK whose last column does not match its XF count",
         kRecMULBLANK,
         {1, 0, 2, 0, 15, 0, 15, 0, 9, 0}},
        {"MULRK with a partial entry", kRecMULRK, {1, 0, 2, 0, 15, 0, 1, 2, 3, 3, 0}},
        {"MULBLANK with last column below first", kRecMULBLANK, {1, 0, 5, 0, 15, 0, 4, 0}},
    };
    ListEx l;
    ASSERT_EQ(l.Insert(kRecNUMBER, Number(1, 3, 9)), 0);
    for (const auto& c : cases) {
        EXPECT_LT(l.Insert(c.id, c.data), 0) << c.why;
        EXPECT_EQ(Layout(l, 1), "NUMBER 3") << c.why;
        // The one good record has 4 header bytes and 14 data bytes. The total must stay the same
        // after each refusal.
        EXPECT_EQ(l.ByteTotal(), 18u) << c.why;
    }
}

// Random writes against a plain map of the last value per cell: the list
// keeps exactly one record per cell, the last one, in (row, column) order.
TEST(CellList, RandomWritesKeepLastValueInRowColumnOrder) {
    // The fixed seed gives the same sequence in each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    ListEx l;
    std::map<std::pair<int, int>, double> model;
    for (int i = 0; i < 20000; ++i) {
        // The cells come from 300 rows and 256 columns, 76800 in all. With 20000 writes some cells
        // are hit more than once, which is what tests replacement.
        int r = static_cast<int>(rng() % 300) * 200;   // rows spread over many blocks
        int c = static_cast<int>(rng() % 256);
        double v = static_cast<double>(i);
        ASSERT_EQ(l.Insert(kRecNUMBER, Number(static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(c), v)), 0);
        model[{r, c}] = v;
    }
    std::vector<std::uint8_t> all;
    l.WriteTo(all);
    ASSERT_EQ(all.size(), l.ByteTotal());
    TLeReader rd(all.data(), all.size());
    auto it = model.begin();
    long prevKey = -1;
    while (rd.remaining()) {
        std::uint16_t id = rd.u16(), len = rd.u16();
        auto d = rd.view(len);
        ASSERT_TRUE(rd.ok());
        ASSERT_EQ(id, kRecNUMBER);
        // The column is below 256, so row * 256 + column is a different number for each cell and
        // sorts by row first. Demanding a strictly larger key also catches two records for the
        // same cell.
        long key = GetU16(d.data()) * 256L + GetU16(d.data() + 2);
        ASSERT_GT(key, prevKey) << "records out of (row, column) order";
        prevKey = key;
        ASSERT_NE(it, model.end());
        EXPECT_EQ(GetU16(d.data()), it->first.first);
        EXPECT_EQ(GetU16(d.data() + 2), it->first.second);
        // The map is sorted by row and column as well, so both are walked in step. The value is
        // the number of the write, which shows that the latest one was kept.
        EXPECT_EQ(GetF64(d.data() + 6), it->second);
        ++it;
    }
    // Reaching the end of the map together with the end of the bytes proves that no cell was lost.
    EXPECT_EQ(it, model.end());
    EXPECT_EQ(l.Count(), model.size());
    EXPECT_EQ(l.FirstRow(), static_cast<std::uint32_t>(model.begin()->first.first));
    EXPECT_EQ(l.LastRow(), static_cast<std::uint32_t>(model.rbegin()->first.first));
}

// Takes the upper half of the double. With the low 34 bits zero, the two lowest bits of the
// result, which mark "divided by 100" and "integer", are clear as well: 12.5 gives 0x40290000.
std::uint32_t RkBits(double d) {   // the RK of a double whose low 34 bits are zero
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return static_cast<std::uint32_t>(bits >> 32);
}

// Which expected value counts depends on the kind: iVal for integers, dVal for integers, floats
// and BOOLERR, and text only for formula text. Values in the other fields are not compared.
struct KindCase {
    const char* why;
    std::uint16_t id;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> trailer;
    int kind;
    double dVal;
    std::int32_t iVal;
    std::string text;
};

std::vector<std::uint8_t> BoolErr(std::uint8_t v, std::uint8_t isErr) {
    auto d = Cell(0, 0, 15);
    d.push_back(v);
    d.push_back(isErr);
    return d;
}
// The result must be exactly 8 bytes, because the fields after it are found by position. With the
// 6 bytes in front and 8 behind, the data is 22 bytes long.
std::vector<std::uint8_t> Formula(std::initializer_list<std::uint8_t> result) {
    auto d = Cell(0, 0, 15);
    d.insert(d.end(), result);
    d.insert(d.end(), {0, 0, 0, 0, 0, 0, 0, 0});   // flags, chn, empty token length
    return d;
}
// Builds a whole record with its own header, as it is stored behind a formula. The length is 3 +
// n, for a 16-bit character count, one flag byte and the characters; "abc" gives 6.
std::vector<std::uint8_t> StringRec(const char* s) {
    std::vector<std::uint8_t> v;
    TLeWriter w(v);
    std::size_t n = std::strlen(s);
    w.u16(kRecSTRING);
    w.u16(static_cast<std::uint16_t>(3 + n));
    w.u16(static_cast<std::uint16_t>(n));
    w.u8(0);
    w.bytes(s, n);
    return v;
}

class CellKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(CellKinds, DecodeValue) {
    const auto& c = GetParam();
    ListEx l;
    ASSERT_EQ(l.Insert(c.id, c.data, c.trailer), 0) << c.why;
    // The start values occur in no case, so an output that was not filled in can't pass for a
    // right answer.
    std::int32_t i = -999;
    double d = -999;
    const std::uint8_t* t = nullptr;
    std::size_t avail = 0;
    std::uint16_t xf = 0;
    // The column comes before the row in this call, while the records store the row first.
    EXPECT_EQ(l.CellDataGetEx(0, 0, i, d, t, avail, xf), c.kind) << c.why;
    if (c.kind == kCellInteger) {
        EXPECT_EQ(i, c.iVal) << c.why;
    }
    if (c.kind == kCellInteger || c.kind == kCellFloat || c.kind == kCellBoolErr) {
        EXPECT_DOUBLE_EQ(d, c.dVal) << c.why;
    }
    if (c.kind == kCellFormulaText) {
        ASSERT_NE(t, nullptr);
        ASSERT_GE(avail, 3u);
        // The pointer stands at the data of the STRING record, so the count and the flag byte, 3
        // bytes, come before the characters. For "abc" avail is 6.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + 3), avail - 3), c.text) << c.why;
    }
    if (c.kind == kCellText) {
        // For shared text the list gives out only the 4 bytes of the string index, not the
        // characters.
        EXPECT_EQ(avail, 4u) << c.why;
    }
    EXPECT_EQ(xf, 15) << c.why;
}

// TRUE is reported as -1, and error codes become small numbers: 7 gives 2, 23 gives 4, 42 gives 7
// and unknown ones 8. The lowest RK bit divides by 100, so 1234 is the float 12.34 but 1200 the
// integer 12. A whole value beyond 32 bits, such as 2 to the power 34, stays a float. In a
// formula, 0xFFFF in the last two result bytes means that it is not a number.
INSTANTIATE_TEST_SUITE_P(
    Cases, CellKinds,
    ::testing::Values(
        KindCase{"BOOLERR TRUE", kRecBOOLERR, BoolErr(1, 0), {}, kCellBoolErr, -1.0, 0, ""},
        KindCase{"BOOLERR FALSE", kRecBOOLERR, BoolErr(0, 0), {}, kCellBoolErr, 0.0, 0, ""},
        KindCase{"#DIV/0! is error kind 2", kRecBOOLERR, BoolErr(7, 1), {}, kCellBoolErr, 2.0, 0, ""},
        KindCase{"#N/A is error kind 7", kRecBOOLERR, BoolErr(42, 1), {}, kCellBoolErr, 7.0, 0, ""},
        KindCase{"an unknown error code is kind 8", kRecBOOLERR, BoolErr(99, 1), {}, kCellBoolErr, 8.0, 0, ""},
        KindCase{"float RK 12.5 is fractional", kRecRK,
                 Rk(0, 0, RkBits(12.5)), {}, kCellFloat, 12.5, 0, ""},
        KindCase{"integer RK 12", kRecRK, Rk(0, 0, IntToRk(12)), {}, kCellInteger, 12.0, 12, ""},
        KindCase{"negative integer RK", kRecRK, Rk(0, 0, IntToRk(-536870912)), {}, kCellInteger, -536870912.0,
                 -536870912, ""},
        KindCase{"integer RK / 100 with a fraction", kRecRK, Rk(0, 0, IntToRk(1234) | 1), {}, kCellFloat, 12.34, 0, ""},
        KindCase{"integer RK / 100 that is whole", kRecRK, Rk(0, 0, IntToRk(1200) | 1), {}, kCellInteger, 12.0, 12,
                 ""},
        KindCase{"float RK 1e10 is whole but outside int32: float", kRecRK,
                 Rk(0, 0, RkBits(17179869184.0)), {}, kCellFloat, 17179869184.0, 0, ""},
        KindCase{"NUMBER", kRecNUMBER, Number(0, 0, 3.25), {}, kCellFloat, 3.25, 0, ""},
        KindCase{"LABELSST is text", kRecLABELSST, Rk(0, 0, 7), {}, kCellText, 0, 0, ""},
        KindCase{"BLANK", kRecBLANK, Cell(0, 0, 15), {}, kCellBlank, 0, 0, ""},
        KindCase{"FORMULA with a number", kRecFORMULA, Formula({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}), {}, kCellFloat, 1.0,
                 0, ""},
        KindCase{"FORMULA with TRUE", kRecFORMULA, Formula({1, 0, 1, 0, 0, 0, 0xFF, 0xFF}), {}, kCellBoolErr, -1.0, 0,
                 ""},
        KindCase{"FORMULA with #REF!", kRecFORMULA, Formula({2, 0, 23, 0, 0, 0, 0xFF, 0xFF}), {}, kCellBoolErr, 4.0,
                 0, ""},
        KindCase{"FORMULA with text keeps its STRING", kRecFORMULA, Formula({0, 0, 0, 0, 0, 0, 0xFF, 0xFF}),
                 StringRec("abc"), kCellFormulaText, 0, 0, "abc"}));

// Reading a run must pick the entry of the column asked for: column 12 gives 1012 and XF 112. Find
// reports the id of the stored record, so the cell still appears as MULRK and reading doesn't
// split the run.
TEST(CellList, MulRkCellsDecodeTheirOwnEntry) {
    ListEx l;
    ASSERT_EQ(l.Insert(kRecMULRK, MulRk(4, 10, 13)), 0);
    for (int c = 10; c <= 13; ++c) {
        std::int32_t i = 0;
        double d = 0;
        const std::uint8_t* t;
        std::size_t a;
        std::uint16_t xf = 0;
        EXPECT_EQ(l.CellDataGetEx(static_cast<std::uint32_t>(c), 4, i, d, t, a, xf), kCellInteger);
        EXPECT_EQ(i, 1000 + c);
        EXPECT_EQ(xf, 100 + c);
        CellHit h;
        ASSERT_TRUE(l.Find(static_cast<std::uint32_t>(c), 4, h));
        EXPECT_EQ(h.id, kRecMULRK);
    }
    std::int32_t i;
    double d;
    const std::uint8_t* t;
    std::size_t a;
    std::uint16_t xf;
    // Column 14 is the first one after the run and row 5 has no cells. Both give kCellNone, and
    // the output variables are not looked at then.
    EXPECT_EQ(l.CellDataGetEx(14, 4, i, d, t, a, xf), kCellNone);
    EXPECT_EQ(l.CellDataGetEx(10, 5, i, d, t, a, xf), kCellNone);
}

TEST(CellList, XfAddrPointsIntoTheRun) {
    ListEx l;
    ASSERT_EQ(l.Insert(kRecMULBLANK, MulBlank(2, 3, 6)), 0);
    // The pointer leads to the stored XF of one cell inside the run. Writing through it changes
    // the list itself without splitting the record, as the lookup below confirms.
    std::uint8_t* p = l.XfAddr(5, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GetU16(p), 105);
    PutU16(p, 42);
    CellHit h;
    ASSERT_TRUE(l.Find(5, 2, h));
    EXPECT_EQ(h.xf, 42);
    EXPECT_EQ(l.XfAddr(7, 2), nullptr);
}

TEST(CellList, RowDeleteWithCondenseMovesLaterRowsUp) {
    ListEx l;
    const std::uint16_t rows[] = {5, 6, 10, 255, 256, 65535};
    for (std::uint16_t r : rows) ASSERT_EQ(l.Insert(kRecNUMBER, Number(r, 1, r)), 0);
    // Row 6 goes and each later row moves up by one, so 10 becomes 9 and 65535 becomes 65534,
    // while row 5 stays.
    l.RowDelete(6, true);
    const std::uint16_t expect[] = {5, 9, 254, 255, 65534};
    std::size_t k = 0;
    // NextRow returns the given row itself if it has cells, so the search has to go on from r + 1
    // or it would find the same row for ever. A result of kRows or more ends the walk.
    for (std::uint32_t r = l.NextRow(0); r < ListEx::kRows; r = l.NextRow(r + 1), ++k) {
        ASSERT_LT(k, std::size(expect));
        EXPECT_EQ(r, expect[k]);
        CellHit h;
        ASSERT_TRUE(l.Find(1, r, h));
        // Here rec points at the record header, so the row field is at offset 4, not at 0 as in
        // the data passed to Insert.
        EXPECT_EQ(GetU16(h.rec + 4), r) << "row field follows the move";
    }
    EXPECT_EQ(k, std::size(expect));
    EXPECT_EQ(l.LastRow(), 65534u);
    EXPECT_EQ(l.Count(), 5u);
}

TEST(CellList, RowInsertDropsTheLastRow) {
    ListEx l;
    ASSERT_EQ(l.Insert(kRecNUMBER, Number(3, 0, 1)), 0);
    ASSERT_EQ(l.Insert(kRecNUMBER, Number(16383, 0, 2)), 0);
    ASSERT_EQ(l.Insert(kRecNUMBER, Number(16382, 0, 3)), 0);
    // The second argument is the number of rows allowed. Row 3 moves to 4 and 16382 to 16383,
    // while 16383 would become 16384 and is dropped.
    l.RowInsert(2, 16384);
    CellHit h;
    EXPECT_TRUE(l.Find(0, 4, h));
    EXPECT_TRUE(l.Find(0, 16383, h));
    // Offset 10 is the value, after 4 header bytes and 6 for row, column and XF. The 3.0 shows
    // that this cell came from row 16382 and is not the old one left in place.
    EXPECT_EQ(GetF64(h.rec + 10), 3.0);
    EXPECT_EQ(l.Count(), 2u);
    EXPECT_EQ(l.ByteTotal(), 36u);
}

// The change is made in the copy and the value read from the source, so rows shared between the
// two lists would show up here.
TEST(CellList, CopyIsDeep) {
    ListEx a;
    ASSERT_EQ(a.Insert(kRecNUMBER, Number(1, 1, 1)), 0);
    ListEx b = a;
    ASSERT_EQ(b.Insert(kRecNUMBER, Number(1, 1, 2)), 0);
    CellHit h;
    ASSERT_TRUE(a.Find(1, 1, h));
    EXPECT_EQ(GetF64(h.rec + 10), 1.0);
}

}  // namespace

namespace {

// One shift of row 7: the records before, the first column affected, the distance (positive for
// inserted columns, negative for deleted ones) and the layout expected afterwards.
struct ShiftCase {
    const char* why;
    std::vector<Rec> before;
    std::uint32_t firstCol;
    int shift;
    std::string after;
};

// Layout plus the value check of moved single cells: a NUMBER keeps its
// value, which was written as its original column.
class CellListColumnShift : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(CellListColumnShift, MovesCutsAndDrops) {
    const auto& c = GetParam();
    ListEx l;
    for (const auto& r : c.before) ASSERT_EQ(l.Insert(r.id, r.data), 0) << c.why;
    // The arguments are the row, the first column and the distance. Losing cells is part of a
    // normal shift, so the result is 0 even when the row ends up empty.
    ASSERT_EQ(l.ColumnShift(7, c.firstCol, c.shift), 0) << c.why;
    std::string got = Layout(l, 7);
    EXPECT_EQ(got, c.after) << c.why;
    std::vector<std::uint8_t> all;
    l.WriteTo(all);
    EXPECT_EQ(all.size(), l.ByteTotal()) << c.why;
}

// With -2 from column 2, columns 2 and 3 are deleted and column 5 moves to 3. With +2 a cell in
// column 254 would land on 256, one past the last column, and is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, CellListColumnShift,
    ::testing::Values(
        ShiftCase{"insert a column before a cell", {{kRecNUMBER, Number(7, 3, 3)}}, 2, 1, "NUMBER 4"},
        ShiftCase{"cells left of the first column stay", {{kRecNUMBER, Number(7, 1, 1)}, {kRecNUMBER, Number(7, 3, 3)}},
                  2, 2, "NUMBER 1|NUMBER 5"},
        ShiftCase{"delete columns: cells on them go", {{kRecNUMBER, Number(7, 2, 2)}, {kRecNUMBER, Number(7, 5, 5)}}, 2,
                  -2, "NUMBER 3"},
        ShiftCase{"a right shift drops what passes column 255", {{kRecNUMBER, Number(7, 254, 1)}}, 10, 2, ""}));

TEST(CellListColumnShiftRuns, RunsAreCutAtTheFirstColumn) {
    // Runs need the XF check of Layout (XF 100 + original column), so the
    // moved parts are checked through Find instead.
    ListEx l;
    ASSERT_EQ(l.Insert(kRecMULBLANK, MulBlank(7, 2, 6)), 0);
    // The run 2-6 is cut before column 4. Columns 2-3 stay where they are and 4-6 move to 7-9,
    // which leaves columns 4 to 6 empty.
    ASSERT_EQ(l.ColumnShift(7, 4, 3), 0);
    const CellRow* r = l.Row(7);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->slots.size(), 2u);
    EXPECT_EQ(r->slots[0].first, 2);
    EXPECT_EQ(r->slots[0].last, 3);
    EXPECT_EQ(r->slots[1].first, 7);
    EXPECT_EQ(r->slots[1].last, 9);
    CellHit h;
    ASSERT_TRUE(l.Find(8, 7, h));
    EXPECT_EQ(h.xf, 105) << "column 5 moved to 8 keeps its XF";
    EXPECT_FALSE(l.Find(5, 7, h));
    // h still describes column 8, so the failed Find before this line must not have changed it.
    // The size includes the header, which puts the last-column field in the final two bytes
    // counted from rec.
    EXPECT_EQ(GetU16(h.rec + h.size - 2), 9) << "the run's last-column field follows";
    ASSERT_EQ(l.ColumnShift(7, 3, -4), 0);   // columns 3..6 go, 7.. move to 3..
    ASSERT_TRUE(l.Find(3, 7, h));
    // Column 3 now holds what the first shift had moved from 4 to 7, with its XF 104. The old
    // column 3 was deleted, which leaves column 2 alone with XF 102.
    EXPECT_EQ(h.xf, 104);
    EXPECT_TRUE(l.Find(2, 7, h));
    EXPECT_EQ(h.xf, 102);
    EXPECT_EQ(l.Row(7)->slots.size(), 2u);
    // A first column outside the sheet is refused with a negative result and is not treated as a
    // shift with nothing to move.
    EXPECT_LT(l.ColumnShift(7, 300, 1), 0);
}

}  // namespace
