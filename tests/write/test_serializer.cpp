// Layout of the written workbook stream: record order, offsets (walked in
// the stream, not recomputed), ROW blocks and DBCELL, MERGECELLS and
// EXTERNSHEET splits, EXTSST, attribute rows.
#include <gtest/gtest.h>

#include <string>

#include "engine/io/ByteIO.h"
#include "engine/text/Unicnv.h"
#include "engine/write/Engine.h"
#include "write/BookStream.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

// Creates one workbook in its own temporary folder. Tests write through id or straight into the
// objects behind book(), then call Close() once for the records. The destructor cancels only while
// XM_Book still finds the id, so a test that an ASSERT ends early leaves no open book, and a
// closed one is not cancelled. dir is the first member and so is destroyed last, after the cancel.
struct Book {
    TempDir dir;
    std::string path;
    std::uint32_t id = 0;
    Book(int version = 97, int sheets = 1) {
        path = dir.file("b.xls");
        // EXPECT and not ASSERT: a fatal assertion returns from the function, which a constructor
        // does not allow. Close() has the same limit because it returns a value.
        EXPECT_EQ(XP_CreateVW(Utf8ToUtf16(path).c_str(), sheets, version, &id), 0);
    }
    ~Book() {
        if (XM_Book(id)) XP_Cancel(id);
    }
    CFCB* book() { return XM_Book(id); }
    // The stream is read back from the file after XP_Close has finished, so the tests see what is
    // on disk and not the writer's buffers.
    std::vector<StreamRec> Close() {
        EXPECT_EQ(XP_Close(id), 0);
        return WalkRecords(WorkbookStream(path));
    }
};

std::vector<std::uint16_t> Ids(const std::vector<StreamRec>& v) {
    std::vector<std::uint16_t> ids;
    for (const auto& r : v) ids.push_back(r.id);
    return ids;
}

std::vector<std::uint16_t> Repeat(std::uint16_t id, int n) { return std::vector<std::uint16_t>(n, id); }

std::vector<std::uint16_t> Cat(std::initializer_list<std::vector<std::uint16_t>> parts) {
    std::vector<std::uint16_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// Matches only the exact start of a record header. An offset that falls inside a record gives
// nullptr, so a hit proves that a stored offset lands on a record boundary.
const StreamRec* At(const std::vector<StreamRec>& all, std::uint32_t off) {
    for (const auto& r : all)
        if (r.off == off) return &r;
    return nullptr;
}

TEST(Serializer, EmptyThreeSheetBiff8Book) {
    Book b(2003, 3);
    auto all = b.Close();
    ASSERT_FALSE(all.empty());
    ASSERT_NE(all.back().id, 0xFFFF) << "stream ends inside a record";
    // Three 0x0085 records, one for each sheet asked for. The other counts do not depend on the
    // number of sheets: the BIFF5 test expects the same 5, 12, 21 and 6 repeats with two sheets.
    std::vector<std::uint16_t> globals = Cat({
        {0x0809, 0x00E1, 0x00C1, 0x00E2, 0x005C, 0x0042, 0x0161, 0x01C0, 0x013D, 0x009C, 0x0019, 0x0012, 0x0013,
         0x01AF, 0x01BC, 0x003D, 0x0040, 0x008D, 0x0022, 0x000E, 0x01B7, 0x00DA},
        Repeat(0x0031, 5), Repeat(0x041E, 12), Repeat(0x00E0, 21), Repeat(0x0293, 6),
        {0x0160, 0x0085, 0x0085, 0x0085, 0x008C, 0x01C1, 0x00FC, 0x00FF, 0x000A}});
    std::vector<std::uint16_t> sheet = {0x0809, 0x020B, 0x000D, 0x000C, 0x000F, 0x0011, 0x0010, 0x005F, 0x002A,
                                        0x002B, 0x0082, 0x0080, 0x0225, 0x0081, 0x0014, 0x0015, 0x0083, 0x0084,
                                        0x00A1, 0x0055, 0x0200, 0x023E, 0x001D, 0x00EF, 0x000A};
    // Compares the whole stream as one sequence, so a missing, extra or moved record in the
    // globals or in a single sheet fails here.
    EXPECT_EQ(Ids(all), Cat({globals, sheet, sheet, sheet}));

    // Records with fixed contents.
    const std::vector<std::uint8_t> kSel = {3, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    for (const auto& r : all) {
        switch (r.id) {
        case 0x008C: EXPECT_EQ(r.data, (std::vector<std::uint8_t>{1, 0, 0, 0})); break;
        case 0x00FC: EXPECT_EQ(r.data, std::vector<std::uint8_t>(8, 0)) << "empty SST"; break;
        case 0x00FF:
            // The size is fixed even with no strings: 2 bytes of bucket size and 40 entries of 8
            // bytes, 2 + 40 * 8 = 322.
            EXPECT_EQ(r.data.size(), 322u);
            EXPECT_EQ(GetU16(r.data.data()), 8);
            break;
        case 0x020B: EXPECT_EQ(r.data, std::vector<std::uint8_t>(16, 0)) << "INDEX without DBCELL"; break;
        case 0x0200: EXPECT_EQ(r.data, std::vector<std::uint8_t>(14, 0)) << "DIMENSIONS all 0"; break;
        case 0x001D: EXPECT_EQ(r.data, kSel); break;
        case 0x00EF: EXPECT_EQ(r.data, (std::vector<std::uint8_t>{5, 0, 0x35, 0, 0, 0})); break;
        default: break;
        }
    }
    // Each BOUNDSHEET names its sheet and points at a sheet BOF.
    int k = 0;
    for (const auto& r : all) {
        if (r.id != 0x0085) continue;
        // The first four bytes of a BOUNDSHEET are the absolute stream offset of the sheet's BOF,
        // stored in the globals before the sheets themselves.
        const StreamRec* bof = At(all, GetU32(r.data.data()));
        ASSERT_NE(bof, nullptr);
        EXPECT_EQ(bof->id, 0x0809);
        // The second word of a BOF is the substream type; 0x0010 means a worksheet, as opposed to
        // the globals.
        EXPECT_EQ(GetU16(bof->data.data() + 2), 0x0010);
        std::string name = "Sheet" + std::to_string(++k);
        // In BIFF8 byte 6 is the character count, byte 7 the width flag, and the characters start
        // at byte 8. "Sheet1" is stored with one byte per character, so count and byte length are
        // both 6.
        EXPECT_EQ(std::string(r.data.begin() + 8, r.data.end()), name);
        EXPECT_EQ(r.data[6], name.size());
    }
    // Without this count the loop would also pass on a stream that has no BOUNDSHEET.
    EXPECT_EQ(k, 3);
}

TEST(Serializer, EmptyBiff5BookOrder) {
    Book b(95, 2);
    auto all = b.Close();
    std::vector<std::uint16_t> globals = Cat({
        {0x0809, 0x00C1, 0x00BF, 0x00A4, 0x00C0, 0x00E2, 0x005C, 0x0042, 0x013D, 0x00EA, 0x009C, 0x0019, 0x0012,
         0x0013, 0x003D, 0x0040, 0x008D, 0x0022, 0x000E, 0x00DA},
        Repeat(0x0031, 5), Repeat(0x041E, 12), Repeat(0x00E0, 21), Repeat(0x0293, 6), {0x0085, 0x0085, 0x000A}});
    // Against the BIFF8 sheet, 0x008C moves here from the globals and the closing 0x00EF is
    // absent; the rest keeps its order. The globals have neither 0x00FC nor 0x00FF, as BIFF5 has
    // no shared string table.
    std::vector<std::uint16_t> sheet = {0x0809, 0x020B, 0x000D, 0x000C, 0x000F, 0x0011, 0x0010, 0x005F, 0x002A,
                                        0x002B, 0x0082, 0x0080, 0x0225, 0x008C, 0x0081, 0x0014, 0x0015, 0x0083,
                                        0x0084, 0x00A1, 0x0055, 0x0200, 0x023E, 0x001D, 0x000A};
    EXPECT_EQ(Ids(all), Cat({globals, sheet, sheet}));
    for (const auto& r : all) {
        if (r.id == 0x0085) {
            const StreamRec* bof = At(all, GetU32(r.data.data()));
            ASSERT_NE(bof, nullptr);
            // Little-endian words: 0x0500 is the BIFF5 version and 0x0010 a worksheet. A BIFF5 BOF
            // has 8 bytes of data.
            EXPECT_EQ(bof->data, (std::vector<std::uint8_t>{0x00, 0x05, 0x10, 0x00, 0x31, 0x0C, 0xCA, 0x07}));
        }
        if (r.id == 0x020B) {
            // BIFF5 stores the row bounds of INDEX in 16 bits, so the part before the DBCELL
            // offsets is 12 bytes and not the 16 of BIFF8.
            EXPECT_EQ(r.data.size(), 12u);
        }
        if (r.id == 0x023E) {
            EXPECT_EQ(r.data.size(), 10u);
        }
    }
    EXPECT_EQ(Xlrd(b.path, "print(book.nsheets, [s.name for s in book.sheets()])"), "2 ['Sheet1', 'Sheet2']\n");
}

// Checks the cell index of a sheet by walking the stream: INDEX entries
// point at DBCELLs; each DBCELL's first field leads back to its block's
// first ROW; its entries step from the second ROW's end to each row's cells.
struct BlockInfo {
    // Counted by walking the ROW records, not taken from the length of the DBCELL, so that the two
    // can be compared.
    std::size_t rows;
    // Data bytes of the DBCELL: 4 for the way back to the first ROW and 2 for each row.
    std::size_t dbcellLen;
};
// Failures are recorded without stopping, and a block that cannot be followed is left out of the
// result. A caller that knows how many blocks to expect should therefore compare the size as well.
std::vector<BlockInfo> CheckCellIndex(const std::vector<StreamRec>& all, int sheetNo) {
    auto sheet = SheetRecords(all, sheetNo);
    std::vector<BlockInfo> blocks;
    const StreamRec* index = nullptr;
    for (const auto& r : sheet)
        if (r.id == 0x020B) index = &r;
    if (!index) {
        ADD_FAILURE() << "no INDEX";
        return blocks;
    }
    // The offsets follow the 16-byte fixed part of a BIFF8 INDEX, 4 bytes each: 32 bytes of data
    // give (32 - 16) / 4 = 4 blocks.
    const std::size_t n = (index->data.size() - 16) / 4;
    for (std::size_t k = 0; k < n; ++k) {
        const StreamRec* db = At(all, GetU32(index->data.data() + 16 + 4 * k));
        if (!db || db->id != 0x00D7) {
            ADD_FAILURE() << "INDEX entry " << k << " does not point at a DBCELL";
            continue;
        }
        // The field is a distance, counted backwards from the DBCELL's own header, while the INDEX
        // entry used above is an absolute offset.
        const StreamRec* firstRow = At(all, db->off - GetU32(db->data.data()));
        if (!firstRow || firstRow->id != 0x0208) {
            ADD_FAILURE() << "DBCELL " << k << " does not lead back to a ROW";
            continue;
        }
        std::size_t rows = 0;
        // Steps over the 4-byte header and the data to the next record. The ROWs of a block lie
        // together in front of its cells, so the first other record ends the count.
        for (const StreamRec* p = firstRow; p->id == 0x0208; p = At(all, p->off + 4 + p->data.size())) ++rows;
        // First cell of the block = after the last ROW; entry 0 is counted
        // from the end of the first ROW.
        std::uint32_t cellPos = firstRow->off + 20 + GetU16(db->data.data() + 4);
        EXPECT_EQ(cellPos, firstRow->off + 20 * rows);
        // Each further entry is relative to the position reached by the one before it, so one
        // wrong entry shifts all that follow. Any record but a ROW is accepted, because a row
        // without cells has no cell of its own to point at.
        for (std::size_t e = 1; e < rows; ++e) {
            cellPos += GetU16(db->data.data() + 4 + 2 * e);
            const StreamRec* c = At(all, cellPos);
            EXPECT_TRUE(c && c->id != 0x0208) << "DBCELL " << k << " entry " << e;
        }
        blocks.push_back({rows, db->data.size()});
    }
    return blocks;
}

TEST(Serializer, RowBlocksOf32WithDbCells) {
    Book b(97, 2);
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(XP_WriteInt(b.id, 1, c, r, r * 10 + c), 0);
    auto all = b.Close();
    auto blocks = CheckCellIndex(all, 1);
    ASSERT_EQ(blocks.size(), 4u);
    // 100 rows make three full blocks and a rest of 4. The DBCELL lengths follow from 4 + 2 *
    // rows: 68 for 32 rows and 12 for 4.
    const std::size_t rows[] = {32, 32, 32, 4}, lens[] = {68, 68, 68, 12};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(blocks[i].rows, rows[i]);
        EXPECT_EQ(blocks[i].dbcellLen, lens[i]);
    }
    auto sheet = SheetRecords(all, 1);
    for (const auto& r : sheet) {
        if (r.id == 0x020B) {
            EXPECT_EQ(GetU32(r.data.data() + 4), 0u);
            // The upper bounds in INDEX and DIMENSIONS are one past the last one used: rows 0 to
            // 99 give 100, columns 0 to 2 give 3.
            EXPECT_EQ(GetU32(r.data.data() + 8), 100u);
        }
        if (r.id == 0x0200) {
            EXPECT_EQ(GetU32(r.data.data() + 4), 100u);
            EXPECT_EQ(GetU16(r.data.data() + 10), 3);
        }
    }
    EXPECT_EQ(Xlrd(b.path, "s = book.sheet_by_index(1)\nprint(s.nrows, s.ncols, s.cell_value(99, 2), s.cell_value(31, 1))"),
              "100 3 992.0 311.0\n");
}

TEST(Serializer, CellIndexOffsetsHoldWithTextsAndManyRowsInBiff5) {
    Book b(95, 3);
    // Every third row from 0 to 999 is 334 rows. The modulo keeps the column below 256, the width
    // of the sheet.
    for (int r = 0; r < 1000; r += 3) ASSERT_EQ(XP_WriteStrW(b.id, 2, r % 256, r, u"文字"), 0);
    auto all = b.Close();
    auto sheet = SheetRecords(all, 2);
    const StreamRec* index = nullptr;
    for (const auto& r : sheet)
        if (r.id == 0x020B) index = &r;
    ASSERT_NE(index, nullptr);
    const std::size_t n = (index->data.size() - 12) / 4;
    // Blocks count the rows present, not row numbers: 10 * 32 + 14 = 334 gives 11, while spans of
    // 32 row numbers up to 999 would give 32.
    EXPECT_EQ(n, 11u);   // 334 rows in blocks of 32
    for (std::size_t k = 0; k < n; ++k) {
        const StreamRec* db = At(all, GetU32(index->data.data() + 12 + 4 * k));
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(db->id, 0x00D7);
    }
    EXPECT_EQ(Xlrd(b.path, "s = book.sheet_by_index(2)\nprint(s.nrows, s.cell_value(999, 999 % 256))"), "1000 文字\n");
}

TEST(Serializer, AttributeRowsWithoutCells) {
    Book b(97, 2);
    CSCB* s0 = b.book()->Sheet(0);
    CSCB* s1 = b.book()->Sheet(1);
    // Builds the 16 data bytes of a ROW record: row number at 0, height at 6 and option word at
    // 12. The column bounds at 2 and 4 stay 0, as for a row without cells.
    auto row = [](std::uint16_t r, std::uint16_t h, std::uint16_t opt) {
        std::vector<std::uint8_t> d(16, 0);
        PutU16(d.data(), r);
        PutU16(d.data() + 6, h);
        PutU16(d.data() + 12, opt);
        PutU16(d.data() + 14, 15);
        return d;
    };
    // Sheet 0 has a cell: the custom-height row is written, a row equal to
    // the defaults is not.
    ASSERT_EQ(s0->m_rows.srtapd(0x0208, row(5, 400, 0x0140), 5), 0);
    ASSERT_EQ(s0->m_rows.srtapd(0x0208, row(6, 270, 0x0100), 6), 0);
    // The column comes before the row in the XP_Write calls: this is column 2 of row 1.
    ASSERT_EQ(XP_WriteInt(b.id, 0, 2, 1, 1), 0);
    // Sheet 1 has no cells: every attribute row is written as stored.
    ASSERT_EQ(s1->m_rows.srtapd(0x0208, row(6, 270, 0x0100), 6), 0);
    auto all = b.Close();
    std::vector<std::vector<std::uint8_t>> rows0, rows1;
    for (const auto& r : SheetRecords(all, 0))
        if (r.id == 0x0208) rows0.push_back(r.data);
    for (const auto& r : SheetRecords(all, 1))
        if (r.id == 0x0208) rows1.push_back(r.data);
    // Rows 1, 5 and 6 are known to sheet 0, but row 6 has the default height and options and is
    // dropped. Row 1 was never stored as an attribute row; its ROW record comes from the cell.
    ASSERT_EQ(rows0.size(), 2u);
    EXPECT_EQ(GetU16(rows0[0].data()), 1);
    // The column bounds are half-open: a single cell in column 2 gives 2 and 3.
    EXPECT_EQ(GetU16(rows0[0].data() + 2), 2);
    EXPECT_EQ(GetU16(rows0[0].data() + 4), 3);
    EXPECT_EQ(GetU16(rows0[0].data() + 12), 0x0100) << "default option word";
    EXPECT_EQ(GetU16(rows0[1].data()), 5);
    EXPECT_EQ(GetU16(rows0[1].data() + 2), 0);
    EXPECT_EQ(GetU16(rows0[1].data() + 4), 0);
    EXPECT_EQ(GetU16(rows0[1].data() + 6), 400);
    // The same row 6 that sheet 0 drops must survive here, since this sheet has no cells.
    ASSERT_EQ(rows1.size(), 1u);
    EXPECT_EQ(GetU16(rows1[0].data()), 6);
    CheckCellIndex(all, 0);
    EXPECT_EQ(Xlrd(b.path, "s = book.sheet_by_index(0)\nprint(s.rowinfo_map[5].height)"), "400\n");
}

TEST(Serializer, MergedRangesSplitIntoRecordsOf1024) {
    Book b;
    CSCB* s = b.book()->Sheet(0);
    // Each range covers two rows and two columns and none overlap; the last one is rows 2998 to
    // 2999. xlrd reports exclusive ends, hence (2998, 3000, 0, 2).
    for (int i = 0; i < 1500; ++i)
        s->m_merges.push_back({static_cast<std::uint16_t>(2 * i), static_cast<std::uint16_t>(2 * i + 1), 0, 1});
    auto all = b.Close();
    std::vector<std::uint16_t> counts;
    for (const auto& r : SheetRecords(all, 0)) {
        if (r.id != 0x00E5) continue;
        counts.push_back(GetU16(r.data.data()));
        // A 2-byte count and 8 bytes per range: 1024 ranges take 8194 bytes, within the 8224 that
        // a BIFF8 record may hold. The count is that of its own record, so 1500 splits into 1024
        // and 476.
        EXPECT_EQ(r.data.size(), 2u + 8u * counts.back());
    }
    EXPECT_EQ(counts, (std::vector<std::uint16_t>{1024, 476}));
    EXPECT_EQ(Xlrd(b.path, "s = book.sheet_by_index(0)\nm = s.merged_cells\nprint(len(m), m[1499])"),
              "1500 (2998, 3000, 0, 2)\n");
}

TEST(Serializer, ExternSheetContinuesAfter1368Entries) {
    Book b;
    for (int i = 0; i < 2000; ++i) b.book()->m_lstXti.push_back({0, 0, 0});
    auto all = b.Close();
    std::vector<std::pair<std::uint16_t, std::size_t>> recs;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].id == 0x0017) {
            // Unlike MERGECELLS, the count here covers the whole list, including the entries that
            // go into the CONTINUE.
            EXPECT_EQ(GetU16(all[i].data.data()), 2000);
            recs.push_back({0x0017, all[i].data.size()});
            ASSERT_LT(i + 1, all.size());
            recs.push_back({all[i + 1].id, all[i + 1].data.size()});
        }
    }
    // One pair was collected, so the list has a single EXTERNSHEET record, followed directly by
    // its rest. 1368 entries and the count take 8210 bytes, the other 632 take 3792 with no count.
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].second, 2u + 1368u * 6u);
    EXPECT_EQ(recs[1].first, 0x003C);
    EXPECT_EQ(recs[1].second, 632u * 6u);
}

TEST(Serializer, ExtSstOffsetsPointIntoTheStringTable) {
    Book b(97, 2);
    // No text repeats, so the string index equals i in writing order even though the cells
    // alternate between the sheets. The long text added below gets index 2000.
    for (int i = 0; i < 2000; ++i) {
        std::u16string t = Utf8ToUtf16("文字列" + std::to_string(i));
        ASSERT_EQ(XP_WriteStrW(b.id, i % 2, i % 200, i / 2, t.c_str()), 0);
    }
    // 10000 bytes of characters do not fit into one record, so this string must run on into a
    // CONTINUE.
    std::u16string big(5000, u'語');
    ASSERT_EQ(XP_WriteStrW(b.id, 0, 255, 65535, big.c_str()), 0);
    b.book()->m_lstXti.push_back({0, 0, 1});   // a list before the SST moves its offset
    auto all = b.Close();
    const StreamRec* ext = nullptr;
    for (const auto& r : all)
        if (r.id == 0x00FF) ext = &r;
    ASSERT_NE(ext, nullptr);
    const std::uint16_t bucket = GetU16(ext->data.data());
    EXPECT_EQ(bucket, 16);
    std::vector<std::uint8_t> stream = WorkbookStream(b.path);
    // Stops at the end of the record or after the last string, whichever comes first, as the
    // record may have spare entries. With buckets of 16 the last k is 125, and 125 * 16 = 2000 is
    // the long text.
    for (std::size_t k = 0; 2 + 8 * k + 8 <= ext->data.size() && k * bucket < 2001; ++k) {
        const std::uint32_t pos = GetU32(ext->data.data() + 2 + 8 * k);
        const std::uint16_t inRec = GetU16(ext->data.data() + 6 + 8 * k);
        // pos is absolute and inRec counts from the header of the record holding the string, so
        // the difference must be the start of an SST or CONTINUE record.
        const StreamRec* holder = At(all, pos - inRec);
        ASSERT_NE(holder, nullptr) << "bucket " << k;
        EXPECT_TRUE(holder->id == 0x00FC || holder->id == 0x003C) << "bucket " << k;
        // The string there is string k * bucket: its character count
        // matches the text written for it.
        ASSERT_LT(pos + 2u, stream.size());
        const std::size_t idx = k * bucket;
        const std::size_t want = idx == 2000 ? 5000 : Utf8ToUtf16("文字列" + std::to_string(idx)).size();
        EXPECT_EQ(GetU16(stream.data() + pos), want) << "bucket " << k;
    }
    EXPECT_EQ(Xlrd(b.path, "s = book.sheet_by_index(0)\nt = book.sheet_by_index(1)\n"
                           "print(s.cell_value(0, 0), t.cell_value(999, 199), len(s.cell_value(65535, 255)))"),
              "文字列0 文字列1999 5000\n");
}

TEST(Serializer, EveryWrittenSheetParsesInXlrdWithItsValues) {
    for (int version : {95, 97}) {
        Book b(version, 3);
        ASSERT_EQ(XP_SheetNameW(b.id, 0, u"数値"), 0);
        ASSERT_EQ(XP_SheetNameW(b.id, 1, u"Text"), 0);
        for (int r = 0; r < 300; ++r) {
            ASSERT_EQ(XP_WriteDouble(b.id, 0, r % 7, r, r * 0.5), 0);
            // The rows are 50 apart, up to 299 * 50 = 14950, which stays below the 16384 rows of
            // BIFF5. Columns 251 to 255 reach the right edge, hence 256 columns.
            ASSERT_EQ(XP_WriteStrW(b.id, 1, 255 - r % 5, r * 50, u"abc"), 0);
        }
        // The last row each format allows, to test the upper bound of the row numbers.
        ASSERT_EQ(XP_WriteInt(b.id, 2, 0, version == 95 ? 16383 : 65535, -5), 0);
        ASSERT_EQ(XP_SetActiveSheet(b.id, 1), 0);
        auto all = b.Close();
        CheckCellIndex(all, 0);
        EXPECT_EQ(Xlrd(b.path, "a, t, c = book.sheets()\n"
                               "print(a.name, a.nrows, a.ncols, a.cell_value(299, 299 % 7), t.nrows, t.ncols,"
                               " t.cell_value(14950, 255 - 299 % 5), c.nrows, c.cell_value(c.nrows - 1, 0),"
                               " [s.sheet_visible for s in book.sheets()])"),
                  std::string("数値 300 7 149.5 14951 256 abc ") + (version == 95 ? "16384" : "65536") +
                      " -5.0 [0, 1, 0]\n")
            << version;
    }
}

TEST(Serializer, VariableTextBoxesLoseTheirTextRecords) {
    Book b(97, 1);
    CSCB* s = b.book()->Sheet(0);
    std::vector<std::uint8_t> txo(18, 0);
    PutU16(txo.data() + 10, 5);   // text length
    PutU16(txo.data() + 12, 16);  // formatting runs length
    // The text block starts with an option byte, 0 for one byte per character, and then holds the
    // 5 characters announced in the TXO.
    const std::vector<std::uint8_t> text = {0, 'h', 'e', 'l', 'l', 'o'}, runs(16, 0), obj(26, 0);
    for (int box = 0; box < 2; ++box) {
        ASSERT_EQ(s->m_lstDraw.apd(0x005D, obj), 0);   // OBJ
        ASSERT_EQ(s->m_lstDraw.apd(0x01B6, txo), 0);
        ASSERT_EQ(s->m_lstDraw.apd(0x003C, text), 0);
        ASSERT_EQ(s->m_lstDraw.apd(0x003C, runs), 0);
    }
    // The bit index counts text boxes from 0, not records: the TXO of the second box is entry 5 of
    // the list.
    s->m_txoFlags.SetBit(1, true);   // the second text box holds a variable keyword
    ASSERT_EQ(XP_WriteInt(b.id, 0, 0, 40, 1), 0);   // cells before the drawing: offsets must hold
    auto all = b.Close();
    auto sheet = SheetRecords(all, 0);
    std::vector<std::uint16_t> draw;
    std::vector<std::uint16_t> txoLens;
    for (const auto& r : sheet) {
        if (r.id == 0x005D || r.id == 0x01B6 || r.id == 0x003C) draw.push_back(r.id);
        if (r.id == 0x01B6) txoLens.push_back(GetU16(r.data.data() + 10));
    }
    // The second box keeps its OBJ and TXO but loses both CONTINUE records. Its text length must
    // become 0 as well, or a reader would look for text in the records that follow.
    EXPECT_EQ(draw, (std::vector<std::uint16_t>{0x005D, 0x01B6, 0x003C, 0x003C, 0x005D, 0x01B6}));
    EXPECT_EQ(txoLens, (std::vector<std::uint16_t>{5, 0}));
    ASSERT_EQ(sheet.back().id, 0x000A);
    CheckCellIndex(all, 0);
    // The next BOUNDSHEET offsets would be off if the sizes disagreed: the
    // stream must end exactly at the last sheet's EOF.
    EXPECT_EQ(all.back().off + 4, WorkbookStream(b.path).size());
}

TEST(Serializer, Biff5NamesFollowFnGroupCount) {
    Book b(95, 1);
    const std::vector<std::uint8_t> count = {1, 0};
    ASSERT_EQ(b.book()->m_lstNames.apd(0x0016, count), 0);   // EXTERNCOUNT
    auto all = b.Close();
    // The bound keeps all[i + 1] valid. The first 0x009C decides the test; a stream without one
    // must reach the failure below and not pass unnoticed.
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        if (all[i].id == 0x009C) {
            EXPECT_EQ(all[i + 1].id, 0x0016);
            return;
        }
    }
    ADD_FAILURE() << "no FNGROUPCOUNT";
}

}  // namespace
