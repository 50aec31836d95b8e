// The reader on hand-made workbook streams: RK values, the shared string
// table's CONTINUE rules, cell records and their edge cases, the sequential
// reader, last positions, and damaged input.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/io/Cfb.h"
#include "engine/read/BookReader.h"
#include "engine/read/SstReader.h"
#include "read/BiffBuilder.h"

using namespace LedrixR;
using namespace ledrix_test;
using Bytes = std::vector<std::uint8_t>;

namespace {

// ---------------------------------------------------------------------------
// RK values

struct RkCase {
    // Bit 0 means "divide by 100" and bit 1 means "the upper 30 bits are a signed integer";
    // without bit 1 they are the top bits of a double. For 0x25B, which is 603, both bits are set:
    // 603 >> 2 is 150, and 150 / 100 gives 1.5.
    std::uint32_t rk;
    double value;
    // Depends on the resulting value, not on how it was encoded: true when the value is whole and
    // fits a signed 32-bit integer.
    bool integer;
    const char* why;
};

// The rows cover the four combinations of the two flag bits and the limits on both sides. At 2^31
// the ranges differ by one, so the negative power still counts as an integer and the positive one
// does not.
const RkCase kRk[] = {
    {0x00000002, 0.0, true, "integer 0"},
    {0xFFFFFFFE, -1.0, true, "integer -1: the shift is arithmetic"},
    {0x3FF00000, 1.0, true, "the double 1.0, integral, so it reads as an integer"},
    {0x3FF00001, 0.01, false, "1.0 / 100"},
    {0x0000025B, 1.5, false, "integer 150 / 100"},
    {0x00000323, 2.0, true, "integer 200 / 100 = 2: whole, so an integer"},
    {0x80000002, -536870912.0, true, "the smallest 30-bit integer"},
    {0x7FFFFFFE, 536870911.0, true, "the largest 30-bit integer"},
    {0x41E00000, 2147483648.0, false, "2^31 does not fit 32 bits: a float"},
    {0xC1E00000, -2147483648.0, true, "-2^31 fits 32 bits"},
    {0x3FE00000, 0.5, false, "a fraction"},
};

TEST(RkValue, DecodesAsTheFormatDefines) {
    for (const auto& c : kRk) {
        bool isInt = false;
        // No integer case in the table has the value 7, so an output that was never written fails
        // the check below.
        std::int32_t n = 7;
        double v = RkToDouble(c.rk, isInt, n);
        EXPECT_EQ(v, c.value) << c.why;
        EXPECT_EQ(isInt, c.integer) << c.why;
        // For a fraction or an oversized value the integer output is not checked, so nothing may
        // be assumed about it.
        if (c.integer) {
            EXPECT_EQ(n, static_cast<std::int32_t>(c.value)) << c.why;
        }
    }
}

// ---------------------------------------------------------------------------
// Shared string table

Bytes Cat(std::initializer_list<Bytes> parts) {
    // Joins pieces into the data of one record. In the cases below, what is inside one Cat shares
    // a block, and a comma outside it is a CONTINUE boundary.
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The table's fixed start: two little-endian 32-bit counts, so SstHeader(2, 2) is 02 00 00 00 02
// 00 00 00 and the first string begins at byte 8.
Bytes SstHeader(std::uint32_t total, std::uint32_t unique) {
    Bytes d;
    TLeWriter w(d);
    w.u32(total);
    w.u32(unique);
    return d;
}

// One table to decode. The wanted strings are compared even when the result is an error, since
// whatever was decoded before the damage must stay readable.
struct SstCase {
    const char* why;
    std::vector<Bytes> blocks;  // SST data, then CONTINUE data
    std::vector<std::u16string> want;
    int result;
};

// The hand-written strings follow one layout: a 16-bit character count, an option byte, then a
// 16-bit run count if bit 0x08 is set, a 32-bit extension size if bit 0x04 is set, the characters,
// 4 bytes per run, and the extension bytes. Bit 0x01 selects two bytes per character.
std::vector<SstCase> SstCases() {
    std::vector<SstCase> v;
    v.push_back({"compressed and UTF-16 strings in one record",
                 {Cat({SstHeader(2, 2), SstString(u"abc"), SstString(u"日本")})},
                 {u"abc", u"日本"},
                 0});
    // The boundary falls between strings here, so the CONTINUE opens with the first string's count
    // and not with an extra option byte. A decoder that skipped a byte after every boundary would
    // lose its place.
    v.push_back({"the 8-byte header alone; the strings in CONTINUE",
                 {SstHeader(2, 2), Cat({SstString(u"abc"), SstString(u"日本")})},
                 {u"abc", u"日本"},
                 0});
    // "abcde" split after "ab": the CONTINUE starts with a fresh option
    // byte (1: UTF-16) and the rest, "cdé" plus a Japanese character.
    v.push_back({"characters continue after a fresh option byte, 8-bit to UTF-16",
                 {Cat({SstHeader(1, 1), Bytes{5, 0, 0, 'a', 'b'}}), Bytes{1, 'c', 0, 'd', 0, 0x2C, 0x67}},
                 {u"abcd\u672C"},
                 0});
    // Of three characters, one (2C 67, which is U+672C) lies in the first block. The option byte 0
    // switches the remaining two to one byte each.
    v.push_back({"characters continue after a fresh option byte, UTF-16 to 8-bit",
                 {Cat({SstHeader(1, 1), Bytes{3, 0, 1, 0x2C, 0x67}}), Bytes{0, 'x', 'y'}},
                 {u"\u672Cxy"},
                 0});
    // Rich text: option 0x08, 2 runs (8 bytes) split across the boundary.
    v.push_back({"rich-text runs split across CONTINUE; the next string still decodes",
                 {Cat({SstHeader(2, 2), Bytes{2, 0, 0x08, 2, 0, 'h', 'i', 0, 0, 1, 0}}),
                  Cat({Bytes{2, 0, 5, 0}, SstString(u"next")})},
                 {u"hi", u"next"},
                 0});
    // Phonetic data: option 0x04, 6 bytes of extension after the characters.
    v.push_back({"phonetic block split across CONTINUE; the next string still decodes",
                 {Cat({SstHeader(2, 2), Bytes{1, 0, 0x04, 6, 0, 0, 0, 'k', 0xAA, 0xBB}}),
                  Cat({Bytes{0xCC, 0xDD, 0xEE, 0xFF}, SstString(u"after")})},
                 {u"k", u"after"},
                 0});
    // Option 0x0C sets both bits. The run count (1) comes before the extension size (2), and after
    // the "z" come four run bytes and then two extension bytes. Miscounting either would make the
    // next string start in the wrong place.
    v.push_back({"runs and phonetic data together",
                 {Cat({SstHeader(2, 2), Bytes{1, 0, 0x0C, 1, 0, 2, 0, 0, 0, 'z', 1, 2, 3, 4, 9, 9}, SstString(u"ok")})},
                 {u"z", u"ok"},
                 0});
    // The loop has to end when the data does. The two real strings are kept, and the code tells
    // that the promised count was not reached.
    v.push_back({"a unique count far beyond the data allocates nothing for it",
                 {Cat({SstHeader(0xFFFFFFFF, 0xFFFFFFFF), SstString(u"one"), SstString(u"two")})},
                 {u"one", u"two"},
                 SST_E_NOBLOCK});
    // FF FF is read as a signed 16-bit -1. With no usable length there is no way to find where the
    // next string starts, so the sound one after it is given up as well.
    v.push_back({"a negative character count stops decoding; earlier strings stay",
                 {Cat({SstHeader(3, 3), SstString(u"good"), Bytes{0xFF, 0xFF, 0}, SstString(u"lost")})},
                 {u"good"},
                 SST_E_NEGCCH});
    // Ten characters are announced and three are present; the partial text still counts as a
    // decoded string.
    v.push_back({"characters past the last block: the string is cut",
                 {Cat({SstHeader(1, 1), Bytes{10, 0, 0, 'a', 'b', 'c'}})},
                 {u"abc"},
                 SST_E_NOCHARS});
    // Four runs need 16 bytes and two are left. The characters came first and are complete, so the
    // string itself is kept and only the result reports the shortage.
    v.push_back({"runs past the last block",
                 {Cat({SstHeader(2, 2), Bytes{1, 0, 0x08, 4, 0, 'r', 0, 0}})},
                 {u"r"},
                 SST_E_NOEXTRA});
    v.push_back({"one byte left for a count",
                 {Cat({SstHeader(2, 2), SstString(u"a"), Bytes{1}})},
                 {u"a"},
                 SST_E_SHORTCCH});
    // With a unique count of 0 there is nothing left to fetch after the header, so the missing
    // further data is not an error.
    v.push_back({"an empty table", {SstHeader(0, 0)}, {}, 0});
    // The empty block has no option byte to take. The decoder must move on and take the 0 at the
    // start of the third block as the option byte for "cd".
    v.push_back({"an empty CONTINUE between the pieces of a string",
                 {Cat({SstHeader(1, 1), Bytes{4, 0, 0, 'a', 'b'}}), Bytes{}, Bytes{0, 'c', 'd'}},
                 {u"abcd"},
                 0});
    return v;
}

TEST(SharedStrings, DecodeTable) {
    for (const auto& c : SstCases()) {
        CSstReader sst;
        // Blocks go in by record order, all before Decode, because a string may run from one into
        // the next.
        for (const auto& b : c.blocks) sst.AddBlock(b);
        EXPECT_EQ(sst.Decode(), c.result) << c.why;
        // Stops the test on a mismatch, since the loop below asks for one string per wanted entry.
        ASSERT_EQ(sst.DecodedCount(), c.want.size()) << c.why;
        std::u16string scratch;
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            std::u16string_view got;
            ASSERT_TRUE(sst.GetString(static_cast<std::uint32_t>(i), scratch, got)) << c.why;
            EXPECT_EQ(std::u16string(got), c.want[i]) << c.why << " string " << i;
        }
        std::u16string_view none;
        // The decoded count is the first index that is out of range, whatever unique count the
        // header claimed.
        EXPECT_FALSE(sst.GetString(static_cast<std::uint32_t>(c.want.size()), scratch, none)) << c.why;
    }
}

// The result is 1 when the bucket size is usable and 0 when it is not; the bucket count is checked
// separately, as a usable table may still have none.
struct ExtSstCase {
    const char* why;
    Bytes data;
    int result;
    std::size_t buckets;
};

TEST(SharedStrings, ExtSstLayout) {
    // Builds one 8-byte entry: a 32-bit stream position, a 16-bit offset within the record, and
    // two zero bytes.
    auto entry = [](std::uint32_t pos, std::uint16_t inRec) {
        Bytes d;
        TLeWriter w(d);
        w.u32(pos);
        w.u16(inRec);
        w.u16(0);
        return d;
    };
    // The table is a 16-bit strings-per-bucket value followed by the entries; F8 FF is -8 when
    // read as signed. With 5 unique strings and 8 to a bucket one bucket is enough, so of three
    // entries only the first is taken.
    const ExtSstCase cases[] = {
        {"bucket size 0 is unusable", Bytes{0, 0}, 0, 0},
        {"a negative bucket size is unusable", Bytes{0xF8, 0xFF}, 0, 0},
        {"shorter than the size word", Bytes{8}, 0, 0},
        {"no bucket entries", Bytes{8, 0}, 1, 0},
        {"a single bucket (fewer than two entries to compare)", Cat({Bytes{8, 0}, entry(1000, 12)}), 1, 1},
        {"entries beyond the unique count are not taken",
         Cat({Bytes{8, 0}, entry(1000, 12), entry(1100, 112), entry(1200, 212)}), 1, 1},
    };
    for (const auto& c : cases) {
        CSstReader sst;
        // The SST goes in first because its unique count, 5 here, limits how many entries are
        // accepted.
        sst.AddBlock(Cat({SstHeader(5, 5)}));
        EXPECT_EQ(sst.SetExtSst(c.data), c.result) << c.why;
        EXPECT_EQ(sst.Buckets().size(), c.buckets) << c.why;
    }
    CSstReader sst;
    sst.AddBlock(SstHeader(5, 5));
    ASSERT_EQ(sst.SetExtSst(Cat({Bytes{8, 0}, entry(1000, 12)})), 1);
    // The bucket's string starts 8 bytes into the SST data (record header + 12).
    EXPECT_EQ(sst.Buckets()[0].m_dwRecordOffset, 0u);
    // The entry's 12 counts from the start of the record, whose header takes 4 bytes, while the
    // stored value counts from the data: 12 - 4 = 8, just past the two counts.
    EXPECT_EQ(sst.Buckets()[0].m_wInRecord, 8);
}

// ---------------------------------------------------------------------------
// Workbooks

// A BIFF8 book: globals with one sheet and an SST, then the sheet's records
// from body().
struct Book8 {
    // Open to the tests, which append the sheet's cell records to it after construction and before
    // Done.
    BiffBuilder b;
    std::size_t bs = 0;
    // Writes everything up to and including the sheet's BOF, so that the next record added by a
    // test already belongs to the sheet.
    explicit Book8(std::vector<std::u16string> strings = {}, const std::u16string& name = u"S") {
        b.Bof(true, true);
        bs = b.BoundSheet8(name);
        // Total and unique counts are both the number of strings given, so duplicates in the list
        // would be stored as separate entries.
        Bytes sst = SstHeader(static_cast<std::uint32_t>(strings.size()), static_cast<std::uint32_t>(strings.size()));
        for (const auto& s : strings) {
            Bytes e = SstString(s);
            sst.insert(sst.end(), e.begin(), e.end());
        }
        b.Rec(0x00FC, sst);
        b.Eof();
        // The BOUNDSHEET was written before the sheet's place was known. Patching must happen
        // right here, when the builder's size equals the offset of the sheet's BOF; one record
        // later it would point past it.
        b.SetBofPos(bs, b.size());
        b.Bof(true, false);
    }
    // Call once, after the last cell record: each call appends another EOF.
    Bytes Done() {
        b.Eof();
        return b.bytes();
    }
};

// Reads from sheet 0 and takes the column first, the reverse of the builder's row-first calls. A
// caller that omits rc cannot tell a missing cell from a default value.
CellValue Cell(CBookReader& rd, int col, int row, int* rc = nullptr) {
    CellValue v;
    int r = rd.GetCell(0, col, row, v);
    if (rc) *rc = r;
    return v;
}

// Puts each kind of cell record into one sheet and looks the cells up individually. A STRING has
// to come directly after the FORMULA it belongs to, so the order of the records below matters.
TEST(ReadCells, RecordKinds) {
    Book8 bk({u"shared", u"\u3042"});
    auto& b = bk.b;
    b.Row(0);
    b.Number(0, 0, 3.25);
    b.Rk(0, 1, 0x3FF00000);
    b.LabelSst(0, 2, 1);
    b.Label8(0, 3, u"\u65E5\u672C", false);      // a BIFF8 LABEL holds a BIFF8 string
    b.Label8(0, 4, u"caf\u00E9", true);          // compressed: é is the byte E9, not code page text
    b.BoolErr(0, 5, 1, false);
    b.BoolErr(0, 6, 0x07, true);                 // #DIV/0!
    b.BoolErr(0, 7, 0x99, true);                 // unknown error code
    b.Blank(0, 8);
    b.Formula(1, 0, BiffBuilder::NumResult(42.5));
    b.Formula(1, 1, BiffBuilder::SpecialResult(1, 1));     // TRUE
    b.Formula(1, 2, BiffBuilder::SpecialResult(2, 0x2A));  // #N/A
    b.Formula(1, 3, BiffBuilder::SpecialResult(3));        // empty string
    b.Formula(1, 4, BiffBuilder::SpecialResult(0));        // string in STRING
    b.String8(u"from STRING", true);
    // The next record is a MULRK, so the reader must settle for an empty text instead of searching
    // further for a STRING.
    b.Formula(1, 5, BiffBuilder::SpecialResult(0));        // string, but no STRING record follows
    // One record fills columns 6 and 7: 0x00000006 has the integer bit set and 6 >> 2 is 1, while
    // 0x3FF00001 is the double 1.0 divided by 100.
    b.MulRk(1, 6, {0x00000006, 0x3FF00001});               // 1 (integer), 0.01
    b.MulBlank(1, 8, 2);
    b.LabelSst(1, 10, 99);                                 // no such shared string
    // A long text result: STRING holds "abc" of 6 characters, a CONTINUE the
    // rest after a fresh option byte (UTF-16 from there).
    b.Formula(2, 0, BiffBuilder::SpecialResult(0));
    b.Rec(0x0207, Bytes{6, 0, 0, 'a', 'b', 'c'});
    b.Rec(0x003C, Bytes{1, 'd', 0, 0x2C, 0x67, 'f', 0});
    CBookReader rd;
    ASSERT_EQ(rd.OpenStream(bk.Done(), true), RD_OK);

    struct Want {
        int col, row, type;
        double dbl;
        std::u16string text;
        const char* why;
    };
    // Positions are column first, so {3, 1} is the cell written by Formula(1, 3). Errors carry a
    // number besides their text: code 07 gives 2, code 2A gives 7, and a code outside the known
    // set gives 8 with no text.
    const Want want[] = {
        {0, 0, CELL_DOUBLE, 3.25, u"", "NUMBER"},
        {1, 0, CELL_INT, 1.0, u"", "RK holding an integral double"},
        {2, 0, CELL_TEXT, 0, u"\u3042", "LABELSST"},
        {3, 0, CELL_TEXT, 0, u"\u65E5\u672C", "BIFF8 LABEL, UTF-16"},
        {4, 0, CELL_TEXT, 0, u"caf\u00E9", "BIFF8 LABEL, compressed"},
        {5, 0, CELL_BOOLERR, -1.0, u"", "BOOLERR TRUE"},
        {6, 0, CELL_BOOLERR, 2.0, u"#DIV/0!", "BOOLERR error"},
        {7, 0, CELL_BOOLERR, 8.0, u"", "unknown error code: number 8, no text"},
        {8, 0, CELL_BLANK, 0, u"", "BLANK"},
        {0, 1, CELL_DOUBLE, 42.5, u"", "FORMULA number"},
        {1, 1, CELL_BOOLERR, -1.0, u"", "FORMULA boolean"},
        {2, 1, CELL_BOOLERR, 7.0, u"#N/A", "FORMULA error"},
        {3, 1, CELL_TEXT, 0, u"", "FORMULA empty string"},
        {4, 1, CELL_TEXT, 0, u"from STRING", "FORMULA string from STRING"},
        {5, 1, CELL_TEXT, 0, u"", "FORMULA string without STRING: empty text"},
        {6, 1, CELL_INT, 1.0, u"", "MULRK integer"},
        {7, 1, CELL_DOUBLE, 0.01, u"", "MULRK float"},
        {8, 1, CELL_BLANK, 0, u"", "MULBLANK first"},
        {9, 1, CELL_BLANK, 0, u"", "MULBLANK last"},
        {10, 1, CELL_TEXT, 0, u"", "LABELSST index past the table: empty text"},
        {0, 2, CELL_TEXT, 0, u"abcd\u672Cf", "STRING continued in CONTINUE, 8-bit to UTF-16"},
    };
    for (const auto& w : want) {
        int rc;
        CellValue v = Cell(rd, w.col, w.row, &rc);
        ASSERT_EQ(rc, RD_OK) << w.why;
        EXPECT_EQ(v.m_nType, w.type) << w.why;
        // For text and blank cells the numeric field is not compared, so its content is left open.
        if (w.type != CELL_TEXT && w.type != CELL_BLANK) {
            EXPECT_EQ(v.m_dbl, w.dbl) << w.why;
        }
        EXPECT_EQ(std::u16string(v.m_text), w.text) << w.why;
    }
    int rc;
    // Column 10 holds the last record of row 1, so this asks for the column right after it.
    Cell(rd, 11, 1, &rc);
    EXPECT_EQ(rc, RD_E_NOTFOUND) << "no record at that cell";
    Cell(rd, 0, 5, &rc);
    EXPECT_EQ(rc, RD_E_NOTFOUND) << "no such row";
    Cell(rd, 300, 0, &rc);
    EXPECT_EQ(rc, RD_E_NOTFOUND) << "column past 255";
    CellValue v;
    EXPECT_EQ(rd.GetCell(1, 0, 0, v), RD_E_ARG) << "no sheet 1";
}

// A MULRK or MULBLANK of one row never answers for another row, even when
// both lie in the block that is read.
TEST(ReadCells, MultiCellRecordsAnswerOnlyForTheirRow) {
    Book8 bk;
    auto& b = bk.b;
    // The 20 bytes are 16 of fixed fields and one 32-bit DBCELL position. They start as zeros and
    // are patched once the positions are known.
    std::size_t index = b.Rec(0x020B, Bytes(20, 0));  // INDEX with one DBCELL slot
    std::size_t row0 = b.Row(0);
    b.Row(1);
    b.MulRk(0, 0, {0x00000006, 0x0000000A, 0x0000000E});  // row 0, columns 0-2
    b.MulBlank(0, 3, 2);                                    // row 0, columns 3-4
    b.Number(1, 5, 9.0);                                    // row 1, column 5
    // Taken before the DBCELL is written, so it is the offset of that record itself. The first
    // field stores the distance back from there to the first ROW.
    std::size_t dbcell = b.size();
    Bytes db;
    TLeWriter w(db);
    w.u32(static_cast<std::uint32_t>(dbcell - row0));
    w.u16(0);  // offsets left zero, as some writers do
    w.u16(0);
    b.Rec(0x00D7, db);
    // Each patch skips the 4-byte record header: the first row is at data offset 4, the row after
    // the last at 8, and the DBCELL position at 16.
    b.PatchU32(index + 4 + 4, 0);   // first row
    b.PatchU32(index + 4 + 8, 2);   // last row + 1
    b.PatchU32(index + 4 + 16, static_cast<std::uint32_t>(dbcell));
    CBookReader rd;
    ASSERT_EQ(rd.OpenStream(bk.Done(), true), RD_OK);
    int rc;
    Cell(rd, 1, 1, &rc);
    EXPECT_EQ(rc, RD_E_NOTFOUND) << "row 1 column 1 lies in row 0's MULRK span";
    Cell(rd, 3, 1, &rc);
    EXPECT_EQ(rc, RD_E_NOTFOUND) << "row 1 column 3 lies in row 0's MULBLANK span";
    // Entry 0x0000000A has the integer bit set, and 10 >> 2 gives 2.
    EXPECT_EQ(Cell(rd, 1, 0, &rc).m_nInt, 2);
    EXPECT_EQ(rc, RD_OK);
    EXPECT_EQ(Cell(rd, 5, 1, &rc).m_dbl, 9.0);
    EXPECT_EQ(rc, RD_OK);
}

// Sheets without INDEX (xlwt writes none): the rows are located by one pass,
// and reading every cell afterwards reads each row's records only.
TEST(ReadCells, SheetWithoutIndexIsScannedOnce) {
    Book8 bk;
    auto& b = bk.b;
    // With three columns, r * 10 + c differs for every cell, so a value taken from a neighbouring
    // cell or row is noticed.
    const int kRows = 3000, kCols = 3;
    for (int r = 0; r < kRows; ++r) {
        b.Row(r);
        for (int c = 0; c < kCols; ++c) b.Number(r, c, r * 10.0 + c);
    }
    CBookReader rd;
    ASSERT_EQ(rd.OpenStream(bk.Done(), true), RD_OK);
    // Each row has a ROW and three NUMBER records, and the EOF adds one: 3000 * 4 + 1 = 12001.
    const std::uint64_t records = kRows * (kCols + 1) + 1;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            int rc;
            CellValue v = Cell(rd, c, r, &rc);
            ASSERT_EQ(rc, RD_OK);
            ASSERT_EQ(v.m_dbl, r * 10.0 + c);
        }
    // One pass to locate the rows plus each row's cells once per query: a
    // reader that rescans from the sheet's start reads millions of records.
    EXPECT_LE(rd.RecordsRead(), records + std::uint64_t{kRows} * kCols * kCols);
}

TEST(ReadCells, RowsOutOfOrderAndSplit) {
    Book8 bk;
    auto& b = bk.b;
    // Row 5 appears in two separate places, so locating it must gather both pieces; remembering
    // only its first or its last place would lose one of the two cells.
    b.Number(5, 0, 50);
    b.Number(2, 0, 20);
    b.Number(5, 1, 51);  // row 5 again, after row 2
    CBookReader rd;
    ASSERT_EQ(rd.OpenStream(bk.Done(), true), RD_OK);
    int rc;
    EXPECT_EQ(Cell(rd, 1, 5, &rc).m_dbl, 51);
    EXPECT_EQ(Cell(rd, 0, 5, &rc).m_dbl, 50);
    EXPECT_EQ(Cell(rd, 0, 2, &rc).m_dbl, 20);
    int col = -1, row = -1;
    ASSERT_EQ(rd.GetLastPos(0, false, false, col, row), 0);
    EXPECT_EQ(row, 5) << "the largest row, not the last record's";
    EXPECT_EQ(col, 1);
}

TEST(ReadCells, SequentialReaderExpandsMultiCellRecords) {
    Book8 bk({u"s"});
    auto& b = bk.b;
    b.LabelSst(0, 0, 0);
    b.MulRk(0, 1, {0x00000006, 0x3FF00001});
    b.MulBlank(0, 3, 2);
    b.BoolErr(1, 0, 0, false);
    b.BoolErr(1, 1, 0x99, true);
    b.Formula(1, 2, BiffBuilder::SpecialResult(0));
    b.String8(u"str", true);
    b.Number(1, 3, 2.5);
    // The NUMBER after this record lies within the sheet but outside its cell table, and the
    // sequential reader must not return it.
    std::size_t afterCells = b.Rec(0x00EC, Bytes(8, 0));  // MSODRAWING: the cell table is over
    b.Number(9, 9, 1);
    CBookReader rd;
    ASSERT_EQ(rd.OpenStream(bk.Done(), true), RD_OK);
    // Row comes first here, unlike the column-first table in RecordKinds.
    struct Step {
        int row, col, type;
        std::u16string text;
        double dbl;
    };
    // The sequential reader reports in its own types: booleans and errors arrive as text. The
    // unknown error code 0x99 reads as #NULL! here, whereas GetCell gives it no text.
    const Step steps[] = {
        {0, 0, READBIN_TEXT, u"s", 0},     {0, 1, READBIN_NUMBER, u"", 1},
        {0, 2, READBIN_NUMBER, u"", 0.01}, {0, 3, READBIN_BLANK, u"", 0},
        {0, 4, READBIN_BLANK, u"", 0},     {1, 0, READBIN_TEXT, u"FALSE", 0},
        {1, 1, READBIN_TEXT, u"#NULL!", 0}, {1, 2, READBIN_TEXT, u"str", 0},
        {1, 3, READBIN_NUMBER, u"", 2.5},
    };
    std::int64_t off = 0;
    std::int64_t mulRkAt = -1;
    for (const auto& s : steps) {
        CellValue v;
        std::int64_t next = rd.GetReadBin(0, off, v);
        ASSERT_GT(next, 0) << "R" << s.row << "C" << s.col;
        EXPECT_EQ(v.m_wRow, s.row);
        EXPECT_EQ(v.m_wCol, s.col);
        EXPECT_EQ(v.m_nType, s.type) << "R" << s.row << "C" << s.col;
        EXPECT_EQ(std::u16string(v.m_text), s.text);
        if (s.type == READBIN_NUMBER) {
            EXPECT_EQ(v.m_dbl, s.dbl);
        }
        // Keeps the offset returned after the first MULRK cell. The one returned after the last
        // cell must be larger, or the walk would never leave the record.
        if (s.row == 0 && s.col == 1) mulRkAt = next;
        if (s.row == 0 && s.col == 2) {
            EXPECT_GT(next, mulRkAt) << "past the MULRK after its last cell";
        }
        off = next;
    }
    CellValue v;
    // Ending at a drawing record gives -1, while ending at the sheet's EOF gives 0, as the next
    // test shows. Both stop a walk.
    EXPECT_EQ(rd.GetReadBin(0, off, v), -1) << "a drawing record ends the cell table";
    EXPECT_LT(static_cast<std::size_t>(off), afterCells + 1);
    EXPECT_EQ(rd.GetReadBin(1, 0, v), 1) << "no such sheet";

    // Restart from the sheet's start; a negative offset resets a record in progress.
    ASSERT_GT(rd.GetReadBin(0, 0, v), 0);
    EXPECT_EQ(v.m_wCol, 0);
    // The inner call reads column 0 and returns the offset of the MULRK; the outer one then reads
    // its first cell, column 1. The offset it returns still leads to the same record, so the place
    // within the record is kept in the reader and not in the offset.
    std::int64_t inMul = rd.GetReadBin(0, rd.GetReadBin(0, 0, v), v);
    EXPECT_EQ(v.m_wCol, 1);
    // Without this call the next read would go on to column 2, because the reader is part way
    // through the MULRK.
    rd.GetReadBin(0, -1, v);
    rd.GetReadBin(0, inMul, v);
    EXPECT_EQ(v.m_wCol, 1) << "after a reset the MULRK starts again at its first cell";
}

TEST(ReadCells, SequentialReaderEndsAtEof) {
    // One cell followed by EOF: the first call returns a positive offset, and the call at that
    // offset returns 0 without a cell.
    Book8 bk;
    bk.b.Number(0, 0, 1);
    CBookReader rd;
    ASSERT_EQ(rd.OpenStream(bk.Done(), true), RD_OK);
    CellValue v;
    std::int64_t off = rd.GetReadBin(0, 0, v);
    ASSERT_GT(off, 0);
    EXPECT_EQ(rd.GetReadBin(0, off, v), 0);
}

TEST(ReadCells, LastPosition) {
    Book8 bk;
    auto& b = bk.b;
    b.Number(0, 0, 1);
    b.MulBlank(0, 1, 4);   // columns 1-4, blanks
    b.BoolErr(2, 1, 1, false);
    b.Label8(3, 2, u"r", true);
    // The data after the cell head is a character count of 1, option byte 0, the character and a
    // run count of 0.
    b.Rec(0x00D6, [] {     // RSTRING at row 4, column 0 (BIFF8 string, then runs)
        Bytes d = BiffBuilder::Head(4, 0);
        d.insert(d.end(), {1, 0, 0, 'x', 0, 0});
        return d;
    }());
    b.Blank(6, 7);
    CBookReader rd;
    ASSERT_EQ(rd.OpenStream(bk.Done(), true), RD_OK);
    // With largest set, the column is the greatest over all counted cells and the row is still the
    // last one, so the pair may name no real cell: (2, 4) joins the LABEL's column with the
    // RSTRING's row.
    struct Case {
        bool dataOnly, largest;
        int col, row;
        const char* why;
    } cases[] = {
        {false, false, 7, 6, "a blank counts when blanks are asked for"},
        {true, false, 0, 4, "data only: RSTRING counts, the later BLANK does not"},
        {false, true, 7, 6, "largest column"},
        {true, true, 2, 4, "data only, largest column: the LABEL at column 2 (MULBLANK skipped)"},
    };
    for (const auto& c : cases) {
        int col = -1, row = -1;
        ASSERT_EQ(rd.GetLastPos(0, c.dataOnly, c.largest, col, row), 0) << c.why;
        EXPECT_EQ(col, c.col) << c.why;
        EXPECT_EQ(row, c.row) << c.why;
    }
    Book8 empty;
    CBookReader rd2;
    ASSERT_EQ(rd2.OpenStream(empty.Done(), true), RD_OK);
    int col, row;
    // With no cells the result is -1, and the outputs, which were never initialised, must not be
    // used.
    EXPECT_EQ(rd2.GetLastPos(0, false, false, col, row), -1);
}

// ---------------------------------------------------------------------------
// The globals

TEST(ReadGlobals, SheetDirectory) {
    BiffBuilder b;
    b.Bof(true, true);
    // The last argument selects one byte per character. Each returned offset is kept, because the
    // sheet positions are filled in later.
    std::size_t s0 = b.BoundSheet8(u"caf\u00E9", 0x0000, true);       // compressed: byte E9 is é
    std::size_t s1 = b.BoundSheet8(u"\u8868\u8A08", 0x0001, false);  // UTF-16, hidden
    std::size_t s2 = b.BoundSheet8(u"vh", 0x0002, true);             // very hidden
    b.Eof();
    // Each sheet is only a BOF and an EOF. Its position is patched just before its BOF is written,
    // when the size is still that offset.
    for (std::size_t s : {s0, s1, s2}) {
        b.SetBofPos(s, b.size());
        b.Bof(true, false);
        b.Eof();
    }
    CBookReader rd;
    ASSERT_EQ(rd.OpenStream(b.bytes(), true), RD_OK);
    ASSERT_EQ(rd.SheetCount(), 3);
    EXPECT_EQ(rd.GetSheet(0).m_strName, u"caf\u00E9");
    EXPECT_EQ(rd.GetSheet(1).m_strName, u"\u8868\u8A08");
    EXPECT_EQ(rd.GetSheet(1).Visibility(), 1);
    EXPECT_EQ(rd.GetSheet(2).Visibility(), 2);
    for (int i = 0; i < 3; ++i) {
        // The sheet's position must lead to the BOF record itself and not to the first record
        // after it.
        std::int64_t at = rd.SeekSheetTop(i);
        ASSERT_GE(at, 0);
        BiffRecord r;
        ASSERT_TRUE(rd.ReadRecord(static_cast<std::size_t>(at), r));
        EXPECT_EQ(r.id, 0x0809) << "sheet " << i << " starts at a BOF";
    }
    EXPECT_EQ(rd.SeekSheetTop(3), -1);
    EXPECT_EQ(rd.MaxRows(), 65536);
    EXPECT_EQ(rd.Version(), -1);
}

TEST(ReadGlobals, Biff5NamesAndLabelsAreCodePage932) {
    BiffBuilder b;
    b.Bof(false, true);
    // Two bytes form one character here, so the stored length counts bytes and the decoded name
    // has a single character.
    std::size_t s0 = b.BoundSheet5("\x95\x5C");  // 表 in code page 932
    b.Eof();
    b.SetBofPos(s0, b.size());
    b.Bof(false, false);
    b.Label5(0, 0, "\x93\xFA\x96\x7B");           // 日本
    b.Label5(0, 1, "abc", 0x00D6);                 // RSTRING
    b.Eof();
    CBookReader rd;
    // The second argument is false for BIFF5, which here means code page text and a limit of 16384
    // rows instead of 65536.
    ASSERT_EQ(rd.OpenStream(b.bytes(), false), RD_OK);
    EXPECT_EQ(rd.GetSheet(0).m_strName, u"\u8868");
    EXPECT_EQ(rd.MaxRows(), 16384);
    int rc;
    EXPECT_EQ(std::u16string(Cell(rd, 0, 0, &rc).m_text), u"\u65E5\u672C");
    EXPECT_EQ(std::u16string(Cell(rd, 1, 0, &rc).m_text), u"abc");
}

TEST(ReadGlobals, SamplesOfTheGlobals) {
    BiffBuilder b;
    b.Bof(true, true);
    // Little-endian: B0 04 is 0x04B0, which is 1200.
    b.Rec(0x0042, Bytes{0xB0, 0x04});                        // CODEPAGE 1200
    b.Rec(0x00E0, Bytes(20, 0));                              // XF with type word 0: not the sample
    Bytes xf(22, 0);
    // Byte 0 marks this XF as the one expected in the sample, and byte 4 makes its type word
    // nonzero, which the all-zero XF before it lacks.
    xf[0] = 7;
    xf[4] = 0xF5;
    xf[21] = 0xEE;                                            // beyond the 20 sampled bytes
    b.Rec(0x00E0, xf);
    Bytes xf2(20, 0x11);
    b.Rec(0x00E0, xf2);                                       // later XFs do not replace the sample
    b.Rec(0x01C1, Bytes{0xC1, 0x01, 0, 0, 1, 2, 3, 4, 9});    // RECALCID
    b.Rec(0x01C1, Bytes{9, 9, 9, 9, 9, 9, 9, 9});             // a second one is ignored
    std::size_t s0 = b.BoundSheet8(u"S");
    b.Eof();
    b.SetBofPos(s0, b.size());
    b.Bof(true, false);
    b.Eof();
    CBookReader rd;
    ASSERT_EQ(rd.OpenStream(b.bytes(), true), RD_OK);
    EXPECT_EQ(rd.CodePage(), 1200);
    EXPECT_EQ(rd.XfSample()[0], 7);
    EXPECT_EQ(rd.XfSample()[4], 0xF5);
    ASSERT_TRUE(rd.RecalcId().has_value());
    // Byte 7 is 4 in the first RECALCID and 9 in the second, so this shows which was kept. The
    // first one's ninth byte lies beyond the eight looked at.
    EXPECT_EQ((*rd.RecalcId())[7], 4);
}

TEST(ReadGlobals, BothWorkbookStreamsAreRefused) {
    Book8 bk;
    Bytes stream = bk.Done();
    cfb::Document doc;
    doc.Root().CreateStream(u"Workbook")->Data() = stream;
    doc.Root().CreateStream(u"Book")->Data() = stream;
    Bytes file;
    ASSERT_EQ(doc.SaveBytes(file), 0);
    CBookReader rd;
    EXPECT_EQ(rd.OpenBytes(file), RD_E_DUAL);
    EXPECT_FALSE(rd.IsOpen());

    cfb::Document one;
    one.Root().CreateStream(u"Book")->Data() = stream;
    ASSERT_EQ(one.SaveBytes(file), 0);
    // The same reader object is used again after a refused open, so a failure must leave it able
    // to open another file.
    EXPECT_EQ(rd.OpenBytes(file), RD_OK);
    // The stream's content begins with a BIFF8 BOF, yet under the name "Book" it is treated as the
    // older version.
    EXPECT_FALSE(rd.IsBiff8()) << "the stream name alone decides the version";

    cfb::Document none;
    none.Root().CreateStream(u"Other")->Data() = stream;
    ASSERT_EQ(none.SaveBytes(file), 0);
    EXPECT_EQ(rd.OpenBytes(file), RD_E_NOBOOK);
    // Three bytes are no compound file at all, which has its own code, separate from a sound
    // container without a workbook stream.
    EXPECT_EQ(rd.OpenBytes(Bytes{1, 2, 3}), RD_E_OPEN);
}

// ---------------------------------------------------------------------------
// Damaged input: each case changes a sound book; the open gives the code
// shown and reading everything afterwards terminates without fault.

struct DamageCase {
    // Names the damage in the failure message, as the cases share a single loop.
    const char* why;
    std::function<void(Bytes&)> damage;
    int open;
};

// Small, but it contains the records the damage cases search for by id: an SST, a MULRK and a
// STRING after its FORMULA.
Bytes SoundBook() {
    Book8 bk({u"alpha", u"beta"});
    auto& b = bk.b;
    b.Row(0);
    b.LabelSst(0, 0, 0);
    b.MulRk(0, 1, {0x00000006, 0x0000000A});
    b.Formula(1, 0, BiffBuilder::SpecialResult(0));
    b.String8(u"s", true);
    return bk.Done();
}

// Offsets in SoundBook: BOF at 0 (20 bytes), BOUNDSHEET at 20.
const DamageCase kDamage[] = {
    {"empty stream", [](Bytes& s) { s.clear(); }, RD_E_NOBOOK},
    {"cut inside the first BOUNDSHEET", [](Bytes& s) { s.resize(26); }, RD_E_NOBOOK},
    {"cut inside the sheet", [](Bytes& s) { s.resize(s.size() - 12); }, RD_OK},
    {"BOUNDSHEET position past the end", [](Bytes& s) { PutU32(&s[24], 0x7FFFFFF0); }, RD_OK},
    {"BOUNDSHEET position inside a record", [](Bytes& s) { PutU32(&s[24], GetU32(&s[24]) + 3); }, RD_OK},
    {"BOUNDSHEET name longer than the record", [](Bytes& s) { s[30] = 200; }, RD_OK},
    {"BOUNDSHEET shorter than 7 bytes", [](Bytes& s) { PutU16(&s[22], 5); }, RD_E_NOBOOK},
    {"a record longer than 8224 bytes ends the globals", [](Bytes& s) { PutU16(&s[2], 9000); }, RD_E_NOBOOK},
    {"SST unique count 2^32-1", [](Bytes& s) {
         // Walks the stream record by record: the id is at p, the data length at p + 2, the data
         // at p + 4. The unique count is the second field of the SST data, hence p + 8.
         for (std::size_t p = 0; p + 4 <= s.size();) {
             if (GetU16(&s[p]) == 0x00FC) { PutU32(&s[p + 8], 0xFFFFFFFF); break; }
             p += 4 + GetU16(&s[p + 2]);
         }
     }, RD_OK},
    {"SST character count negative", [](Bytes& s) {
         for (std::size_t p = 0; p + 4 <= s.size();) {
             // p + 12 is past the record header and the two counts, at the first string's
             // character count. 0x8001 is negative as a signed 16-bit value.
             if (GetU16(&s[p]) == 0x00FC) { PutU16(&s[p + 12], 0x8001); break; }
             p += 4 + GetU16(&s[p + 2]);
         }
     }, RD_OK},
    {"MULRK last column below its first", [](Bytes& s) {
         for (std::size_t p = 0; p + 4 <= s.size();) {
             // The last column is the final word of a MULRK, so it sits two bytes before the
             // record's end. The first column is 1, so 0 puts the end before the start.
             if (GetU16(&s[p]) == 0x00BD) { PutU16(&s[p + 4 + GetU16(&s[p + 2]) - 2], 0); break; }
             p += 4 + GetU16(&s[p + 2]);
         }
     }, RD_OK},
    {"MULRK last column far past its entries", [](Bytes& s) {
         for (std::size_t p = 0; p + 4 <= s.size();) {
             // Claims columns up to 65535 while the record holds two entries; the reader must be
             // limited by the record's length and not by this field.
             if (GetU16(&s[p]) == 0x00BD) { PutU16(&s[p + 4 + GetU16(&s[p + 2]) - 2], 0xFFFF); break; }
             p += 4 + GetU16(&s[p + 2]);
         }
     }, RD_OK},
    {"STRING count past its record", [](Bytes& s) {
         for (std::size_t p = 0; p + 4 <= s.size();) {
             if (GetU16(&s[p]) == 0x0207) { PutU16(&s[p + 4], 0x7FFF); break; }
             p += 4 + GetU16(&s[p + 2]);
         }
     }, RD_OK},
    {"FILEPASS in the globals", [](Bytes& s) {
         Bytes fp = {0x2F, 0x00, 0x04, 0x00, 1, 2, 3, 4};
         // Offset 20 is directly after the BOF, so the record is met before the BOUNDSHEET is
         // read.
         s.insert(s.begin() + 20, fp.begin(), fp.end());
     }, RD_E_ENCRYPTED},
    {"EXTSST with bucket size 0", [](Bytes& s) {
         Bytes ex = {0xFF, 0x00, 0x02, 0x00, 0, 0};
         // Placed ahead of the SST, and the zero bucket size makes the whole open fail instead of
         // only dropping the bucket list.
         s.insert(s.begin() + 20, ex.begin(), ex.end());
     }, RD_E_EXTSST},
    {"garbage after the BOF", [](Bytes& s) {
         // A fixed formula keeps the run repeatable. Bytes 22 and 23 become 0x49 and 0xCC, a
         // record length of 52297, above the 8224 limit, so the globals end before any sheet is
         // found.
         for (std::size_t i = 20; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(i * 131 + 7);
     }, RD_E_NOBOOK},
};

// An INDEX whose DBCELL offsets point backwards, at garbage, or past the
// end: the sheet is read by a scan instead.
const std::uint32_t kBadDbCell[] = {0, 4, 20, 0xFFFFFFF0};

// Goes through every way of reading and ignores the results: on damaged input the values are open,
// and what counts is that each call returns.
void ReadEverything(CBookReader& rd) {
    for (int s = 0; s < rd.SheetCount(); ++s) {
        rd.ForEachCell(s, [](const CellValue&) {});
        CellValue v;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) rd.GetCell(s, c, r, v);
        std::int64_t off = 0;
        // The bound ends the loop even if the returned offsets went round in a circle.
        for (int guard = 0; guard < 10000; ++guard) {
            std::int64_t next = rd.GetReadBin(s, off, v);
            // Covers 0 and -1 at the end of the cells as well as 1 for a missing sheet.
            if (next <= 1) break;
            off = next;
        }
        int col, row;
        rd.GetLastPos(s, false, false, col, row);
    }
    // Goes two indexes past the decoded strings, so out-of-range requests are made too, even with
    // an empty table.
    for (std::uint32_t i = 0; i < rd.Sst().DecodedCount() + 2; ++i) {
        std::u16string_view t;
        rd.SharedString(i, t);
    }
}

TEST(ReadDamage, MalformedStreams) {
    for (const auto& c : kDamage) {
        // Built afresh for each case, because the damage is done in place and must not add up.
        Bytes s = SoundBook();
        c.damage(s);
        CBookReader rd;
        EXPECT_EQ(rd.OpenStream(s, true), c.open) << c.why;
        // Some damage still gives RD_OK, and those books are the ones whose faults surface only
        // while reading cells.
        if (rd.IsOpen()) ReadEverything(rd);
    }
}

TEST(ReadDamage, IndexOffsetsThatCannotBeTrusted) {
    for (std::uint32_t bad : kBadDbCell) {
        Book8 bk;
        auto& b = bk.b;
        std::size_t index = b.Rec(0x020B, Bytes(20, 0));
        // Sets the row after the last to 2, so the INDEX covers rows 0 and 1. The first row stays
        // at the zero it was created with.
        b.PatchU32(index + 4 + 8, 2);
        b.PatchU32(index + 4 + 16, bad);
        b.Row(0);
        b.Number(0, 0, 1.5);
        b.Number(1, 1, 2.5);
        CBookReader rd;
        ASSERT_EQ(rd.OpenStream(bk.Done(), true), RD_OK);
        int rc;
        // The cell is in the second row, so finding it shows that the scan went on beyond the
        // first.
        EXPECT_EQ(Cell(rd, 1, 1, &rc).m_dbl, 2.5) << "DBCELL offset " << bad;
        EXPECT_EQ(rc, RD_OK);
    }
}

// Every prefix of a sound book opens or fails cleanly.
TEST(ReadDamage, EveryTruncation) {
    Bytes s = SoundBook();
    // Runs from the empty stream up to and including the full length, so the undamaged book is
    // covered too.
    for (std::size_t n = 0; n <= s.size(); ++n) {
        CBookReader rd;
        // A separate, shorter copy, so the bytes past the cut are not there to be read by
        // accident.
        Bytes cut(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
        int rc = rd.OpenStream(cut, true);
        EXPECT_TRUE(rc == RD_OK || rc == RD_E_NOBOOK) << n;
        if (rd.IsOpen()) ReadEverything(rd);
    }
}

}  // namespace
