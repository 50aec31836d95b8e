/*
 * Turns the in-memory book into the bytes of its workbook stream in two phases: first it completes
 * the record lists and settles their sizes, then it copies them out. SetIndex lays out the rows of
 * a sheet and notes the DBCELL positions relative to the cell area, and BuildSheetEnd completes
 * the end list. Serialize runs both for each sheet, sums the list sizes, patches the absolute
 * offsets into records already built, and appends the lists in the order it summed them. A list
 * that changes size after the summing makes the offsets wrong, so the write pass compares its
 * position with the computed one. Failures inside come as negative codes or as exceptions, and
 * SerializeBook turns the exceptions into -5.
 */
#include "engine/write/Serializer.h"

#include <algorithm>
#include <new>

#include "engine/io/ByteIO.h"
#include "engine/text/BiffString.h"
#include "engine/write/BookFcb.h"
#include "engine/write/StrBlock.h"

namespace LedrixR {

namespace {

constexpr std::uint16_t kBOUNDSHEET = 0x0085;
constexpr std::uint16_t kCONTINUE = 0x003C;
constexpr std::uint16_t kDBCELL = 0x00D7;
constexpr std::uint16_t kEOF = 0x000A;
constexpr std::uint16_t kEXTERNSHEET = 0x0017;
constexpr std::uint16_t kFNGROUPCOUNT = 0x009C;
constexpr std::uint16_t kMERGECELLS = 0x00E5;
constexpr std::uint16_t kTXO = 0x01B6;
constexpr std::uint16_t kWINDOW1 = 0x003D;

constexpr std::size_t kRowsPerBlock = 32;
// A range takes 8 bytes, so a full record holds 2 + 1024 x 8 = 8194 bytes, below the BIFF8 limit
// of 8224 data bytes.
constexpr std::size_t kMergesPerRecord = 1024;
// An entry takes 6 bytes, so the first record, which also carries the count, holds 2 + 1368 x 6 =
// 8210 bytes and stays below the same limit.
constexpr std::size_t kXtiPerRecord = 1368;

// ROW 0x0208 (16 bytes): row, first column, last column + 1, height
// (twips), 0, 0, option word, XF word.
struct RowOut {
    std::uint16_t row, first, last1, height, opt, xf;
};

// The data is a fixed 16 bytes, 20 with the record header; SetIndex relies on that 20 when it
// computes the DBCELL distances. Failure is thrown, not returned.
void PutRow(List& l, const RowOut& r) {
    std::uint8_t d[16];
    PutU16(d, r.row);
    PutU16(d + 2, r.first);
    PutU16(d + 4, r.last1);
    PutU16(d + 6, r.height);
    PutU16(d + 8, 0);
    PutU16(d + 10, 0);
    PutU16(d + 12, r.opt);
    PutU16(d + 14, r.xf);
    if (l.apd(0x0208, d, 16) < 0) throw std::bad_alloc();
}

// Attribute records may be shorter than a full ROW: with 8 data bytes the height at offset 6 is
// read, while the option word at 12 and the XF at 14 fall back to dflt.
std::uint16_t Field(const ListEs::Rec& a, std::size_t off, std::uint16_t dflt) {
    return a.data.size() >= off + 2 ? GetU16(a.data.data() + off) : dflt;
}

bool TxoStripping(const CSCB& s) {
    for (std::size_t i = 0; i < s.m_txoFlags.Size(); ++i)
        if (s.m_txoFlags.GetBit(i)) return true;
    return false;
}

// The drawing list as written: the TXO of a text box whose text is a
// variable keyword loses its text (lengths at data offsets 10 and 12 set to
// 0) and the two CONTINUE records after it (text and formatting runs).
// Appends to out when given; returns the byte size.
std::uint32_t DrawingBytes(const CSCB& s, std::vector<std::uint8_t>* out) {
    // With no flag set the list goes out unchanged, so the record-by-record copy below is needed
    // only for books with keyword text boxes.
    if (!TxoStripping(s)) {
        if (out) s.m_lstDraw.WriteTo(*out);
        return s.m_lstDraw.ByteTotal();
    }
    std::uint32_t size = 0;
    std::size_t txo = 0;
    int skip = 0;
    for (const ListRec& r : s.m_lstDraw.Recs()) {
        // Only CONTINUE records directly behind a stripped TXO are dropped. Another record type
        // resets the counter, so a TXO followed by fewer than two CONTINUE records cannot swallow
        // later ones.
        if (skip > 0 && r.id == kCONTINUE) {
            --skip;
            continue;
        }
        skip = 0;
        // The lengths are cleared in a copy: the model stays as it is, and the sizing call and the
        // writing call see the same input.
        std::vector<std::uint8_t> bytes = r.bytes;
        if (r.id == kTXO) {
            // Bit i belongs to the i-th TXO of the list, so txo also advances over unflagged ones.
            // Both length words end at byte 14, hence the length test before patching.
            if (s.m_txoFlags.GetBit(txo) && r.len >= 14) {
                PutU16(bytes.data() + 10, 0);
                PutU16(bytes.data() + 12, 0);
                skip = 2;
            }
            ++txo;
        }
        // Each record costs its data plus a 4-byte header. The patch does not change the data
        // length, so r.len still holds when the record is written.
        size += 4 + static_cast<std::uint32_t>(bytes.size());
        if (out) {
            TLeWriter w(*out);
            w.u16(r.id);
            w.u16(r.len);
            w.bytes(bytes.data(), bytes.size());
        }
    }
    return size;
}

// For the steps whose list calls report failure by a negative code; throwing here saves the
// callers from passing the code up.
void Check(int rc) {
    if (rc < 0) throw std::bad_alloc();
}

}  // namespace

// Rebuilds the row lists from the cells and the stored row attributes, then the INDEX data. The
// DBCELL offsets stay relative because the sheet's position is not known until Serialize has
// summed what precedes it. Besides returning -1, this can throw when memory runs out.
int SetIndex(CFCB& book, CSCB& s) {
    const bool b8 = book.Is97();
    const std::uint16_t defOpt = (!b8 || (s.m_wDefRowFlags & 1)) ? 0x0140 : 0x0100;
    const std::uint16_t defH = s.m_wDefRowHeight;
    const ListEx& cells = s.m_cells;
    const bool hasCells = !cells.Empty();

    // Emptied first, so that a repeated call does not append a second set of rows and offsets.
    s.m_lstRow.Release();
    s.m_lstDbCell.Release();
    s.m_dbcellOffsets.clear();

    // Merge the cell rows and the attribute rows in row order.
    std::vector<RowOut> rows;
    // Runs parallel to rows, one entry per row, with 0 for a row that has attributes but no cells.
    std::vector<std::uint32_t> rowCellBytes;
    // Starts as an empty range that the first row with cells replaces. Rows without cells leave it
    // alone, so they do not widen the DIMENSIONS values.
    std::uint16_t minCol = 0xFFFF, maxCol1 = 0;
    auto ait = s.m_rows.Records().begin();
    const auto aend = s.m_rows.Records().end();
    std::uint32_t r = cells.NextRow(0);
    // A merge of two ascending sequences in which kRows stands for an exhausted side. Cells in
    // rows 2 and 5 with attributes for rows 5 and 9 give row 2 from the cells, row 5 from both,
    // and row 9 from the attributes.
    while (r < ListEx::kRows || ait != aend) {
        const std::uint32_t ar = ait != aend ? ait->first : ListEx::kRows;
        if (r < ar) {
            // No stored attributes: the row gets the sheet's default height and options and XF 15.
            // The slots are in column order, so the first and last of them bound the row.
            const CellRow* cr = cells.Row(r);
            RowOut o{static_cast<std::uint16_t>(r), cr->slots.front().first,
                     static_cast<std::uint16_t>(cr->slots.back().last + 1u), defH, defOpt, 15};
            rows.push_back(o);
            rowCellBytes.push_back(static_cast<std::uint32_t>(cr->bytes.size()));
            minCol = std::min(minCol, o.first);
            maxCol1 = std::max(maxCol1, o.last1);
            r = cells.NextRow(r + 1);
        } else if (r == ar) {
            const CellRow* cr = cells.Row(r);
            const ListEs::Rec& a = ait->second;
            // The ROW record covers the union of the stored span and the cells. With cells in
            // columns 2 to 4 and a stored span of 0 to 10, it gets 0 and 10.
            std::uint16_t cf = cr->slots.front().first, cl1 = static_cast<std::uint16_t>(cr->slots.back().last + 1u);
            RowOut o{static_cast<std::uint16_t>(r),
                     std::min<std::uint16_t>(cf, Field(a, 2, cf)),
                     std::max<std::uint16_t>(cl1, Field(a, 4, cl1)),
                     Field(a, 6, defH),
                     Field(a, 12, defOpt),
                     Field(a, 14, 15)};
            rows.push_back(o);
            rowCellBytes.push_back(static_cast<std::uint32_t>(cr->bytes.size()));
            // The sheet's column range follows the cells alone, so a wider stored span does not
            // count here: the example above contributes 2 and 5.
            minCol = std::min(minCol, cf);
            maxCol1 = std::max(maxCol1, cl1);
            r = cells.NextRow(r + 1);
            ++ait;
        } else {
            const ListEs::Rec& a = ait->second;
            RowOut o{static_cast<std::uint16_t>(ar), 0, 0, Field(a, 6, defH), Field(a, 12, defOpt), Field(a, 14, 15)};
            if (!hasCells) {
                // A sheet without cells keeps its attribute rows as stored.
                o.first = Field(a, 2, 0);
                o.last1 = Field(a, 4, 0);
                rows.push_back(o);
                rowCellBytes.push_back(0);
            } else if (!(o.height == defH && o.opt == defOpt)) {
                rows.push_back(o);
                rowCellBytes.push_back(0);
            }
            ++ait;
        }
    }

    // Blocks of 32 ROW records, each closed by a DBCELL.
    std::uint32_t rel = 0;   // bytes from the start of the cell area
    // Blocks are cut by the number of rows written, not by row number: 70 rows give blocks of 32,
    // 32 and 6, however far apart their numbers are. The loop condition keeps n at 1 or more, so n
    // - 1 below cannot wrap.
    for (std::size_t b = 0; b < rows.size(); b += kRowsPerBlock) {
        const std::size_t n = std::min(kRowsPerBlock, rows.size() - b);
        std::uint32_t cellBytes = 0;
        for (std::size_t k = 0; k < n; ++k) {
            PutRow(s.m_lstRow, rows[b + k]);
            cellBytes += rowCellBytes[b + k];
        }
        std::vector<std::uint8_t> d;
        TLeWriter w(d);
        // For two rows with 30 and 14 bytes of cells this is 40 + 44 = 84, the distance from the
        // DBCELL back to the first ROW.
        w.u32(static_cast<std::uint32_t>(20 * n) + cellBytes);   // back to the block's first ROW
        // The distance from the second ROW to the first cell of the block, 20 in the two-row
        // example. The sizes that follow lead from one row's cells to the next row's, so the last
        // row's size is not needed.
        w.u16(static_cast<std::uint16_t>(20 * (n - 1)));
        for (std::size_t p = 0; p + 1 < n; ++p) {
            const std::uint32_t sz = rowCellBytes[b + p];
            // The field has 16 bits; a row with more than 65535 bytes of cells gets 0 instead of a
            // truncated distance.
            w.u16(sz > 0xFFFF ? 0 : static_cast<std::uint16_t>(sz));
        }
        // rel now points at the DBCELL itself and is recorded before the record's own size is
        // added. In the two-row example that is 84; the DBCELL has 8 data bytes, so the next block
        // starts at 84 + 4 + 8 = 96.
        rel += static_cast<std::uint32_t>(20 * n) + cellBytes;
        s.m_dbcellOffsets.push_back(rel);
        Check(s.m_lstDbCell.apd(kDBCELL, d));
        rel += 4 + static_cast<std::uint32_t>(d.size());
    }
    s.m_nRowCount = static_cast<std::uint32_t>(rows.size());
    s.m_nBlockCount = static_cast<std::uint32_t>(s.m_dbcellOffsets.size());

    // The row range also comes from the cells when there are any, so attribute rows above or below
    // them do not extend it.
    if (hasCells) {
        s.m_dwFirstRow = cells.FirstRow();
        s.m_dwLastRow1 = cells.LastRow() + 1;
        s.m_wFirstCol = minCol;
        s.m_wLastCol1 = maxCol1;
    } else {
        s.m_dwFirstRow = 0;
        s.m_dwLastRow1 = s.m_nRowCount;
        s.m_wFirstCol = 0;
        s.m_wLastCol1 = s.m_nRowCount ? 1 : 0;
    }

    std::vector<std::uint8_t> idx;
    TLeWriter w(idx);
    // The fields before the offsets take 16 bytes in BIFF8 and 12 in BIFF5, where the row numbers
    // are 16-bit. Serialize patches the offsets at these positions, so a change here must be made
    // there too.
    w.u32(0);
    if (b8) {
        w.u32(s.m_dwFirstRow);
        w.u32(s.m_dwLastRow1);
    } else {
        w.u16(static_cast<std::uint16_t>(s.m_dwFirstRow));
        w.u16(static_cast<std::uint16_t>(s.m_dwLastRow1));
    }
    w.u32(0);
    for (std::uint32_t off : s.m_dbcellOffsets) w.u32(off);
    return InitSheetStart(book, s, idx) < 0 ? -1 : 0;
}

// Records already in the end list count as template records and are put back behind the new ones.
// A second call on the same sheet would therefore keep the first call's WINDOW2 and EOF among
// them.
int BuildSheetEnd(CFCB& book, CSCB& s, bool bActive) {
    const bool b8 = book.Is97();
    List& l = s.m_lstEnd;
    // The return codes are combined with OR: a negative one sets the sign bit, so rc stays
    // negative whatever the later calls return.
    int rc = 0;
    // Records kept from a template (CONDFMT, CF, HLINK, SHEETPROTECTION,
    // ...) go after the window and merge records: readers such as POI take
    // every record before WINDOW2 for part of the cell table and refuse
    // these there.
    List kept;
    rc |= kept.Copy(l, false);
    l.Release();
    {
        // The gridline bit comes from m_wGridLines, not from the stored flags. Stored flags 0x06B6
        // with gridlines off become 0x06B4 for the active sheet, and 0x00B4 for another sheet
        // whose tab is not selected.
        std::uint16_t f = static_cast<std::uint16_t>((s.m_wWin2Flags & ~0x0002u) | (s.m_wGridLines ? 0x0002u : 0));
        if (bActive) {
            f |= 0x0600;
        } else {
            f = static_cast<std::uint16_t>(f & ~0x0600u);
            if (s.m_bTabSelected) f |= 0x0200;
            f &= 0x0FFF;
        }
        std::vector<std::uint8_t> d;
        TLeWriter w(d);
        w.u16(f);
        w.u16(s.m_wTopRow);
        w.u16(s.m_wLeftCol);
        // The record has 18 data bytes in BIFF8 and 10 in BIFF5.
        if (b8) {
            w.u16(64);   // gridline colour: automatic
            w.u16(0);
            w.u16(s.m_wZoomPageBreak);
            w.u16(s.m_wZoomNormal);
            w.u32(0);
        } else {
            w.u32(0);
        }
        rc |= l.apd(0x023E, d);   // WINDOW2
    }
    // The first two words are the split positions; with both 0 the window is not split and no PANE
    // is written.
    if (GetU16(s.m_pane.data()) || GetU16(s.m_pane.data() + 2)) rc |= l.apd(0x0041, s.m_pane.data(), s.m_pane.size());
    if (!s.m_selection.empty()) {
        rc |= l.apd(0x001D, s.m_selection);
    } else {
        static const std::uint8_t kSel[15] = {3, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
        rc |= l.apd(0x001D, kSel, sizeof kSel);   // SELECTION: pane 3, A1, one range A1
    }
    if (b8 && !s.m_merges.empty()) {
        // 2500 ranges give records of 1024, 1024 and 452, each with its own count in front.
        for (std::size_t i = 0; i < s.m_merges.size(); i += kMergesPerRecord) {
            const std::size_t n = std::min(kMergesPerRecord, s.m_merges.size() - i);
            std::vector<std::uint8_t> d;
            TLeWriter w(d);
            w.u16(static_cast<std::uint16_t>(n));
            for (std::size_t k = 0; k < n; ++k)
                for (std::uint16_t v : s.m_merges[i + k]) w.u16(v);
            rc |= l.apd(kMERGECELLS, d);
        }
    }
    if (b8) {
        static const std::uint8_t kPhon[6] = {0x05, 0x00, 0x35, 0x00, 0x00, 0x00};
        rc |= l.apd(0x00EF, kPhon, sizeof kPhon);   // PHONETIC
    }
    rc |= l.Copy(kept, true);
    rc |= l.Copy(s.m_lstValid, true);
    if (!s.m_codeName.empty()) rc |= l.apd(0x01BA, s.m_codeName);
    // The first word is read as signed: 0 or a value from 0x8000 up means there is no GCW to
    // write.
    if (static_cast<std::int16_t>(GetU16(s.m_gcw.data())) > 0) rc |= l.apd(0x00AB, s.m_gcw.data(), s.m_gcw.size());
    if (s.m_wStdWidth) rc |= l.apd(0x0099, s.m_wStdWidth);
    if (s.m_wSclNum || s.m_wSclDen) {
        std::uint8_t d[4];
        PutU16(d, s.m_wSclNum);
        PutU16(d + 2, s.m_wSclDen);
        rc |= l.apd(0x00A0, d, 4);   // SCL
    }
    // EOF closes the substream, so whatever is added to the end list has to go in before this.
    rc |= l.apd(kEOF);
    return rc < 0 ? -1 : 0;
}

namespace {

int Serialize(CFCB& book) {
    TBookFcb* f = book.Writer();
    if (!f || !f->IsOpen()) return -5;
    std::vector<std::uint8_t>* pOut = f->StreamData();
    if (!pOut) return -5;
    const bool b8 = book.Is97();
    const std::size_t n = book.SheetCount();

    // The active sheet must be visible: a hidden one hands over to the next
    // visible sheet, searching forward and then from the first sheet.
    std::size_t active = book.m_wActiveSheet < n ? book.m_wActiveSheet : 0;
    // The visibility is the low two bits of the state word: 1 hidden, 2
    // "very hidden" (templates with macros use it); both cannot be shown.
    auto visible = [&](std::size_t i) { return !(book.Sheet(static_cast<std::int64_t>(i))->m_wSheetState & 3); };
    // Tested before the first use of visible, which reads a sheet's state and needs that sheet to
    // exist.
    if (n == 0) return -1;
    if (!visible(active)) {
        // With four sheets and a hidden sheet 2 active, the order of search is 3, 0, 1.
        std::size_t found = n;
        for (std::size_t i = active + 1; i < n && found == n; ++i)
            if (visible(i)) found = i;
        for (std::size_t i = 0; i < active && found == n; ++i)
            if (visible(i)) found = i;
        if (found == n) return -1;
        active = found;
    }
    book.m_wActiveSheet = static_cast<std::uint16_t>(active);

    StrBlock* sst = nullptr;
    if (b8) {
        // Close finishes the open record and fills in the string counts, so the table's size and
        // bucket positions are final before they are used below. It also drops the lookup data, so
        // strings must all be in by now.
        sst = f->Sst();
        if (!sst) return -5;
        sst->Close();
    }

    // Both steps change list sizes, so they run for all sheets before anything is summed. The
    // active sheet is settled by then because BuildSheetEnd needs it for WINDOW2.
    for (std::size_t i = 0; i < n; ++i) {
        CSCB& s = *book.Sheet(static_cast<std::int64_t>(i));
        if (SetIndex(book, s) < 0) return -5;
        if (BuildSheetEnd(book, s, i == active) < 0) return -5;
    }

    // WINDOW1: the active sheet (data offset 10).
    for (std::size_t i = 0; i < book.m_lstGlobStart.Count(); ++i) {
        const ListRec& r = book.m_lstGlobStart.At(i);
        // The length test makes sure that the two bytes at offset 10 exist.
        if (r.id == kWINDOW1 && r.len >= 12) {
            std::uint8_t v[2];
            PutU16(v, static_cast<std::uint16_t>(active));
            book.m_lstGlobStart.Patch(i, 10, v);
        }
    }

    // Globals built at close.
    book.m_lstBoundSheet.Release();
    // One record per sheet, in sheet order, so record i can later be patched for sheet i.
    for (std::size_t i = 0; i < n; ++i) {
        const CSCB& s = *book.Sheet(static_cast<std::int64_t>(i));
        std::vector<std::uint8_t> d;
        TLeWriter w(d);
        w.u32(0);   // BOF offset, set below
        w.u16(s.m_wSheetState);
        if (b8)
            PutBiff8ShortString(w, s.Name());
        else
            PutBiff5ShortText(w, s.Name(), 255);
        Check(book.m_lstBoundSheet.apd(kBOUNDSHEET, d));
    }
    book.m_lstUseSelfs.Release();
    book.m_lstCountry.Release();
    book.m_lstExternSheet.Release();
    if (b8) {
        Check(book.m_lstUseSelfs.apd(0x0160, 1));
        static const std::uint8_t kCountry[4] = {1, 0, 0, 0};
        Check(book.m_lstCountry.apd(0x008C, kCountry, 4));
        // A RECALCID taken from a template wins over the book's version. Without one, a version
        // other than the three below gets no such record.
        const std::vector<std::uint8_t>& tpl = book.m_pFcb->m_recalcId;
        static const std::uint8_t k2000[8] = {0xC1, 0x01, 0, 0, 0x60, 0x69, 0x01, 0x00};
        static const std::uint8_t k2002[8] = {0xC1, 0x01, 0, 0, 0x54, 0x8D, 0x01, 0x00};
        static const std::uint8_t k2003[8] = {0xC1, 0x01, 0, 0, 0x22, 0xBE, 0x01, 0x00};
        if (!tpl.empty())
            Check(book.m_lstCountry.apd(0x01C1, tpl));
        else if (book.Version() == 2000)
            Check(book.m_lstCountry.apd(0x01C1, k2000, 8));
        else if (book.Version() == 2002)
            Check(book.m_lstCountry.apd(0x01C1, k2002, 8));
        else if (book.Version() == 2003)
            Check(book.m_lstCountry.apd(0x01C1, k2003, 8));
        if (!book.m_lstXti.empty()) {
            const auto& x = book.m_lstXti;
            for (std::size_t i = 0; i < x.size(); i += kXtiPerRecord) {
                const std::size_t k = std::min(kXtiPerRecord, x.size() - i);
                std::vector<std::uint8_t> d;
                TLeWriter w(d);
                // The count covers the whole list and stands only in the first record. 3000
                // entries are split into 1368, 1368 and 264, and the two CONTINUE records hold
                // bare entries.
                if (i == 0) w.u16(static_cast<std::uint16_t>(x.size()));
                for (std::size_t j = 0; j < k; ++j) {
                    w.u16(x[i + j].iSupBook);
                    w.u16(x[i + j].itabFirst);
                    w.u16(x[i + j].itabLast);
                }
                Check(book.m_lstExternSheet.apd(i == 0 ? kEXTERNSHEET : kCONTINUE, d));
            }
        }
    }

    // Globals size and the SST position.
    std::uint64_t G = 0;
    std::vector<std::uint8_t> extsst;
    if (b8) {
        // These are the lists written before the SST, so their sum is the SST's stream offset,
        // from which the EXTSST positions are computed. A list added to the output must be added
        // here on the same side of the SST.
        G = std::uint64_t{book.m_lstGlobStart.ByteTotal()} + book.m_lstFnt.ByteTotal() + book.m_lstFmt.ByteTotal() +
            book.m_lstXF.ByteTotal() + book.m_lstStl.ByteTotal() + book.m_lstPalette.ByteTotal() +
            book.m_lstUseSelfs.ByteTotal() + book.m_lstBoundSheet.ByteTotal() + book.m_lstCountry.ByteTotal() +
            book.m_lstSupBook.ByteTotal() + book.m_lstExternSheet.ByteTotal() + book.m_lstNames.ByteTotal() +
            book.m_lstDrawGroup.ByteTotal();
        const std::uint64_t sstOff = G;
        G += sst->ByteTotal();
        if (sst->AppendExtSstRecord(sstOff, extsst) != SB_OK) return -5;
        G += extsst.size() + book.m_lstFuture.ByteTotal() + book.m_lstGlobEnd.ByteTotal();
    } else {
        G = std::uint64_t{book.m_lstGlobStart.ByteTotal()} + book.m_lstNames.ByteTotal() + book.m_lstFnt.ByteTotal() +
            book.m_lstFmt.ByteTotal() + book.m_lstXF.ByteTotal() + book.m_lstStl.ByteTotal() +
            book.m_lstPalette.ByteTotal() + book.m_lstBoundSheet.ByteTotal() + book.m_lstCountry.ByteTotal() +
            book.m_lstGlobEnd.ByteTotal();
    }

    // Sheet offsets: BOUNDSHEET -> BOF, INDEX -> DBCELL.
    std::vector<std::uint64_t> bof(n);
    std::vector<std::uint32_t> drawSize(n);
    for (std::size_t i = 0; i < n; ++i) {
        CSCB& s = *book.Sheet(static_cast<std::int64_t>(i));
        bof[i] = G;
        // The file stores positions in 32 bits, so a stream that grows past them is refused
        // instead of wrapping.
        if (G > 0xFFFFFFFFull) return -5;
        std::uint8_t v[4];
        PutU32(v, static_cast<std::uint32_t>(G));
        book.m_lstBoundSheet.Patch(i, 0, v);
        // The cell area starts behind the start and kept lists. With the sheet at 1000, 300 bytes
        // in those lists and a DBCELL at 84, the INDEX entry becomes 1384. INDEX is record 1 of
        // the start list, right after BOF.
        const std::uint64_t area = G + s.m_lstStart.ByteTotal() + s.m_lstKept.ByteTotal();
        const std::size_t idxFirst = b8 ? 16 : 12;
        for (std::size_t k = 0; k < s.m_dbcellOffsets.size(); ++k) {
            const std::uint64_t abs = area + s.m_dbcellOffsets[k];
            if (abs > 0xFFFFFFFFull) return -5;
            PutU32(v, static_cast<std::uint32_t>(abs));
            if (s.m_lstStart.Patch(1, idxFirst + 4 * k, v) < 0) return -5;
        }
        drawSize[i] = DrawingBytes(s, nullptr);
        G += std::uint64_t{s.m_lstStart.ByteTotal()} + s.m_lstKept.ByteTotal() + s.m_lstRow.ByteTotal() +
             s.m_cells.ByteTotal() + s.m_lstDbCell.ByteTotal() + drawSize[i] + s.m_lstNote.ByteTotal() +
             s.m_lstEnd.ByteTotal();
        // Leaves out the ROW and DBCELL lists, so it is not the sheet's length in the stream; the
        // offsets use G.
        s.m_dwSheetSize = s.m_lstStart.ByteTotal() + s.m_lstKept.ByteTotal() + s.m_cells.ByteTotal() +
                          s.m_lstEnd.ByteTotal() + drawSize[i] + s.m_lstNote.ByteTotal();
    }
    if (G > 0xFFFFFFFFull) return -5;

    // One pass, front to back.
    std::vector<std::uint8_t>& out = *pOut;
    out.clear();
    // The final size is known, so the buffer is allocated once and does not grow by copying during
    // the pass.
    out.reserve(static_cast<std::size_t>(G));
    if (b8) {
        book.m_lstGlobStart.WriteTo(out);
    } else {
        // The names list goes right after FNGROUPCOUNT.
        TLeWriter w(out);
        bool done = false;
        for (const ListRec& r : book.m_lstGlobStart.Recs()) {
            w.u16(r.id);
            w.u16(r.len);
            w.bytes(r.bytes.data(), r.bytes.size());
            if (r.id == kFNGROUPCOUNT && !done) {
                book.m_lstNames.WriteTo(out);
                done = true;
            }
        }
        // A start list without FNGROUPCOUNT still gets its names, at its end.
        if (!done) book.m_lstNames.WriteTo(out);
    }
    book.m_lstFnt.WriteTo(out);
    book.m_lstFmt.WriteTo(out);
    book.m_lstXF.WriteTo(out);
    book.m_lstStl.WriteTo(out);
    book.m_lstPalette.WriteTo(out);
    if (b8) book.m_lstUseSelfs.WriteTo(out);
    book.m_lstBoundSheet.WriteTo(out);
    book.m_lstCountry.WriteTo(out);
    if (b8) {
        book.m_lstSupBook.WriteTo(out);
        book.m_lstExternSheet.WriteTo(out);
        book.m_lstNames.WriteTo(out);
        book.m_lstDrawGroup.WriteTo(out);
        // The span points into the table's own buffer, so the copy has to be done before ResetSst
        // frees the table.
        std::span<const std::uint8_t> recs = sst->Records();
        out.insert(out.end(), recs.begin(), recs.end());
        out.insert(out.end(), extsst.begin(), extsst.end());
        // The table is in the stream now: its buffers (records, string
        // arena, lookup) go before the cell area is copied, which keeps the
        // peak memory of a close near the model plus the stream.
        f->ResetSst(nullptr);
        sst = nullptr;
        book.m_lstFuture.WriteTo(out);
    }
    book.m_lstGlobEnd.WriteTo(out);

    for (std::size_t i = 0; i < n; ++i) {
        CSCB& s = *book.Sheet(static_cast<std::int64_t>(i));
        // A mismatch means that the offsets already patched into BOUNDSHEET point to the wrong
        // place, so the write is given up.
        if (out.size() != bof[i]) return -5;
        s.m_lstStart.WriteTo(out);
        s.m_lstKept.WriteTo(out);
        // Cell area: per block the ROW records, their cells, the DBCELL.
        std::size_t rowIdx = 0;
        for (std::size_t b = 0; b < s.m_lstDbCell.Count(); ++b) {
            // Takes up to 32 ROW records, the same cut as in SetIndex; the DBCELL distances hold
            // only while both agree.
            const std::size_t cnt = std::min(kRowsPerBlock, s.m_lstRow.Count() - rowIdx);
            TLeWriter w(out);
            for (std::size_t k = 0; k < cnt; ++k) {
                const ListRec& r = s.m_lstRow.At(rowIdx + k);
                w.u16(r.id);
                w.u16(r.len);
                w.bytes(r.bytes.data(), r.bytes.size());
            }
            for (std::size_t k = 0; k < cnt; ++k) {
                // The row number is read back from the ROW data. A row kept for its attributes
                // alone has no cells here and adds nothing.
                const CellRow* cr = s.m_cells.Row(GetU16(s.m_lstRow.At(rowIdx + k).bytes.data()));
                if (cr) out.insert(out.end(), cr->bytes.begin(), cr->bytes.end());
            }
            const ListRec& db = s.m_lstDbCell.At(b);
            w.u16(db.id);
            w.u16(db.len);
            w.bytes(db.bytes.data(), db.bytes.size());
            rowIdx += cnt;
        }
        // The cells are in the stream now; their memory is not needed any
        // more (the book is freed after close).
        s.m_cells.Release();
        // The second call has to produce as many bytes as the sizing call reported, since the
        // following sheets' offsets were built on that number.
        if (DrawingBytes(s, &out) != drawSize[i]) return -5;
        s.m_lstNote.WriteTo(out);
        s.m_lstEnd.WriteTo(out);
    }
    if (out.size() != G) return -5;
    f->Lseek(static_cast<std::uint32_t>(out.size()));
    return 0;
}

}  // namespace

// Uses the book up: cells and string table are released during the write, so call it once, after
// the last change. A failure can leave the stream partly written.
int SerializeBook(CFCB& book) {
    try {
        return Serialize(book);
    } catch (...) {
        return -5;
    }
}

}  // namespace LedrixR
