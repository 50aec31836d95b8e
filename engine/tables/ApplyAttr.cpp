// Attribute requests applied to cells and ranges; border lines.
#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "engine/io/ByteIO.h"
#include "engine/model/BookTable.h"
#include "engine/tables/Tables.h"

namespace LedrixR {

namespace {

// Turns attribute requests into XF indexes and stores them in a sheet's cell records. The XP_
// entries resolve the book handle and pass the request to SetXf for one cell or SetXfExt for a
// range. Both get the index from GetXfor, patch it into a record that already covers the cell or
// insert blank records where there is none, and then widen the sheet's key range. Border lines are
// ordinary merge requests with only the line fields set, so they take the range path too.
// Addresses are checked here first: columns 0 to 255, rows below the book's MaxRow().
bool BadAddress(const CFCB& book, std::int64_t col, std::int64_t row) {
    return col < 0 || col > 255 || row < 0 || row >= static_cast<std::int64_t>(book.MaxRow());
}

// A key is row * 256 + column, so row 2, column 3 is 515. The range only grows. The last key is
// signed and is compared in 64 bits, so a negative value counts as below every key instead of
// turning into a huge unsigned one.
void WidenKeys(CSCB& s, std::uint32_t firstKey, std::uint32_t lastKey) {
    s.m_dwFirstKey = std::min(s.m_dwFirstKey, firstKey);
    if (static_cast<std::int64_t>(lastKey) > s.m_nLastKey) s.m_nLastKey = static_cast<std::int32_t>(lastKey);
}

// BLANK 0x0201: row, column, XF.  MULBLANK 0x00BE: row, first column,
// one XF per column, last column.
int InsertBlanks(ListEx& cells, std::uint32_t row, std::uint32_t first, const std::vector<std::uint16_t>& xfs) {
    std::vector<std::uint8_t> d;
    TLeWriter w(d);
    w.u16(static_cast<std::uint16_t>(row));
    w.u16(static_cast<std::uint16_t>(first));
    for (std::uint16_t x : xfs) w.u16(x);
    // One XF ends the data here as a BLANK. Otherwise the last column follows: first 2 with three
    // XFs gives 4. The list must not be empty, since the last column would then fall before the
    // first.
    if (xfs.size() == 1) return cells.Insert(kRecBLANK, d);
    w.u16(static_cast<std::uint16_t>(first + xfs.size() - 1));
    return cells.Insert(kRecMULBLANK, d);
}

// The XF a request gives to cells whose current (or default) XF is the
// key: computed once per distinct XF of the range, since the tables only
// grow and GetXfor is a function of the base set and the request.
class CXfMemo {
public:
    // Book and request are held by reference, so both must outlive the memo.
    CXfMemo(CFCB& book, const CELLATTR_t& req, bool merge) : m_book(book), m_req(req), m_bMerge(merge) {}
    // Existing cell with XF xf (replace mode: every cell gets the request
    // made from XF 15).
    std::int32_t Existing(std::uint16_t xf) { return Get(m_bMerge ? xf : 15, m_existing); }
    // Empty cell whose default XF is xf.
    std::int32_t Empty(std::uint16_t xf) { return Get(xf, m_empty); }

private:
    std::int32_t Get(std::uint16_t xf, std::unordered_map<std::uint16_t, std::int32_t>& memo) {
        auto it = memo.find(xf);
        if (it != memo.end()) return it->second;
        std::int32_t r = GetXfor(m_book, GetXfPtr(m_book, xf), m_req, m_bMerge);
        // Only successful results are remembered; a negative code goes straight back to the
        // caller.
        if (r >= 0) memo.emplace(xf, r);
        return r;
    }
    CFCB& m_book;
    const CELLATTR_t& m_req;
    bool m_bMerge;
    std::unordered_map<std::uint16_t, std::int32_t> m_existing, m_empty;
};

}  // namespace

std::int32_t SetXf(CFCB& book, std::int32_t sheet, std::int32_t col, std::int32_t row, const CELLATTR_t& req,
                   bool merge) {
    try {
        if (BadAddress(book, col, row)) return XE_ADDRESS;
        CSCB* s = book.Sheet(sheet);
        if (!s) return XE_SHEETNO;
        // Set only after address and sheet have passed, so a rejected call leaves the current
        // sheet as it was.
        book.m_nCurSheet = sheet;
        const auto c = static_cast<std::uint32_t>(col), r = static_cast<std::uint32_t>(row);
        CellHit hit;
        if (s->m_cells.Find(c, r, hit)) {
            // Replace mode ignores the cell's present XF and starts from XF 15, so none of its old
            // formatting carries over.
            const std::int32_t xf = GetXfor(book, GetXfPtr(book, merge ? hit.xf : 15), req, merge);
            if (xf < 0) return xf;
            std::uint8_t* p = s->m_cells.XfAddr(c, r);
            if (!p) return XE_ADDREC;
            // Overwrites just the two XF bytes inside the existing record; the rest of the record
            // is untouched.
            PutU16(p, static_cast<std::uint16_t>(xf));
        } else {
            const std::uint16_t d = DefaultCellXf(*s, c, r);
            const std::int32_t xf = GetXfor(book, GetXfPtr(book, d), req, merge && d != 15);
            if (xf < 0) return xf;
            if (InsertBlanks(s->m_cells, r, c, {static_cast<std::uint16_t>(xf)}) < 0) return XE_ADDREC;
        }
        WidenKeys(*s, r * 256 + c, r * 256 + c);
        return XE_OK;
    } catch (...) {
        return XE_ADDREC;
    }
}

std::int32_t SetXfExt(CFCB& book, std::int32_t sheet, std::int32_t sx, std::int32_t sy, std::int32_t ex,
                      std::int32_t ey, const CELLATTR_t& req, bool merge) {
    try {
        if (BadAddress(book, sx, sy) || BadAddress(book, ex, ey)) return XE_ADDRESS;
        // Once the corners are ordered, the column count below is at least 1 and the row loop runs
        // at least once.
        if (sx > ex) std::swap(sx, ex);
        if (sy > ey) std::swap(sy, ey);
        CSCB* s = book.Sheet(sheet);
        if (!s) return XE_SHEETNO;
        book.m_nCurSheet = sheet;

        // Merged ranges exist in BIFF8 only (MERGECELLS); the same range
        // asked for twice is kept once.
        if (req.fMCell == 1 && book.Is97() && (sx != ex || sy != ey)) {
            // Stored as first row, last row, first column, last column: columns 1 to 3 of rows 4
            // to 5 become {4, 5, 1, 3}. The entry is added before any cell is formatted, so it
            // stays if a later step fails.
            const std::array<std::uint16_t, 4> m = {static_cast<std::uint16_t>(sy), static_cast<std::uint16_t>(ey),
                                                    static_cast<std::uint16_t>(sx), static_cast<std::uint16_t>(ex)};
            if (std::find(s->m_merges.begin(), s->m_merges.end(), m) == s->m_merges.end()) s->m_merges.push_back(m);
        }

        const auto c0 = static_cast<std::uint32_t>(sx), c1 = static_cast<std::uint32_t>(ex);
        const std::size_t ncols = c1 - c0 + 1;
        // Column defaults do not depend on the row, so they are looked up once for the whole
        // range. The empty row data keeps row formats out; those are handled per row below.
        std::vector<std::uint16_t> colXf(ncols);
        for (std::size_t i = 0; i < ncols; ++i)
            colXf[i] = DefaultCellXf(std::span<const std::uint8_t>{}, s->m_lstCol, c0 + static_cast<std::uint32_t>(i));

        CXfMemo memo(book, req, merge);
        // One flag per column of the range, cleared for each row; a set flag means an existing
        // record already took the new XF.
        std::vector<std::uint8_t> covered(ncols);
        std::vector<std::uint16_t> run;
        for (auto r = static_cast<std::uint32_t>(sy); r <= static_cast<std::uint32_t>(ey); ++r) {
            std::fill(covered.begin(), covered.end(), 0);
            if (CellRow* row = s->m_cells.Row(r)) {
                for (std::size_t i = 0; i < row->slots.size(); ++i) {
                    // Clips the slot to the requested columns: slot 2 to 6 against range 4 to 9
                    // leaves 4 to 6. Without overlap a exceeds b and the loop does not run.
                    const std::uint32_t a = std::max<std::uint32_t>(row->slots[i].first, c0);
                    const std::uint32_t b = std::min<std::uint32_t>(row->slots[i].last, c1);
                    for (std::uint32_t c = a; c <= b && a <= b; ++c) {
                        std::uint8_t* p = s->m_cells.XfAddr(c, r);
                        if (!p) continue;
                        const std::int32_t xf = memo.Existing(GetU16(p));
                        if (xf < 0) return XE_WRITE;
                        PutU16(p, static_cast<std::uint16_t>(xf));
                        covered[c - c0] = 1;
                    }
                }
            }
            // The row's own format, when it has one, is the default of its
            // empty cells; else each column's.
            std::int32_t rowXf = -1;
            if (const ListEs::Rec* rr = s->m_rows.Find(r)) {
                // The empty column list means only the ROW record can supply an XF; 15 therefore
                // says the row has no format of its own.
                const std::uint16_t x = DefaultCellXf(rr->data, List{}, 0);
                if (x != 15) rowXf = x;
            }
            // Gathers neighbouring uncovered columns into one record each. With columns 2 to 7 and
            // only 4 covered, the row gets a MULBLANK for 2 to 3 and another for 5 to 7. The inner
            // loop advances i, and a run holds at least one XF. Inserting waits until the walk
            // over the row's slots is finished.
            for (std::size_t i = 0; i < ncols;) {
                if (covered[i]) {
                    ++i;
                    continue;
                }
                const std::size_t start = i;
                run.clear();
                for (; i < ncols && !covered[i]; ++i) {
                    const std::int32_t xf = memo.Empty(rowXf >= 0 ? static_cast<std::uint16_t>(rowXf) : colXf[i]);
                    if (xf < 0) return XE_WRITE;
                    run.push_back(static_cast<std::uint16_t>(xf));
                }
                if (InsertBlanks(s->m_cells, r, c0 + static_cast<std::uint32_t>(start), run) < 0) return XE_WRITE;
            }
        }
        WidenKeys(*s, static_cast<std::uint32_t>(sy) * 256 + c0, static_cast<std::uint32_t>(ey) * 256 + c1);
        return XE_OK;
    } catch (...) {
        return XE_WRITE;
    }
}

std::int32_t SetXfExtXf(CFCB& book, std::int32_t sheet, std::int32_t sx, std::int32_t sy, std::int32_t ex,
                        std::int32_t ey, std::int32_t xfno) {
    const bool merge = xfno >= 0;
    // Widened to 64 bits first because the lowest 32-bit value has no positive 32-bit counterpart.
    // An xfno of -20 replaces with the set of XF 20; 0 counts as merging, so XF 0 cannot be
    // applied in replace mode.
    const std::int64_t xf = std::llabs(static_cast<std::int64_t>(xfno));
    if (xf > 0xFFFF) return XE_VALUE;
    // A local copy, which stays valid while the range code appends new XFs to the book's tables.
    const CELLATTR_t a = GetXfPtr(book, static_cast<std::int32_t>(xf));
    return SetXfExt(book, sheet, sx, sy, ex, ey, a, merge);
}

CELLATTR_t LineRequest(std::int32_t LStyl, std::uint32_t sides) {
    CELLATTR_t a;
    // An LStyl of 0x0801 gives style 1 and colour 8. Sides not asked for keep -1, "not specified".
    const auto style = static_cast<std::int16_t>(LStyl & 0x0F);
    const auto colour = static_cast<std::int16_t>((LStyl >> 8) & 0xFF);
    if (sides & kLineTop) a.sTop = style, a.pTop = colour;
    if (sides & kLineBottom) a.sBtm = style, a.pBtm = colour;
    if (sides & kLineLeft) a.sLft = style, a.pLft = colour;
    if (sides & kLineRight) a.sRit = style, a.pRit = colour;
    return a;
}

std::int32_t SetLineExt(CFCB& book, std::int32_t sheet, std::int32_t sx, std::int32_t sy, std::int32_t ex,
                        std::int32_t ey, std::int32_t LStyl, std::uint32_t sides) {
    // Merging is essential: the request carries nothing but line fields, and the cells' fonts,
    // fills and other sides have to survive it.
    return SetXfExt(book, sheet, sx, sy, ex, ey, LineRequest(LStyl, sides), true);
}

std::int32_t BoxLineExt(CFCB& book, std::int32_t sheet, std::int32_t sx, std::int32_t sy, std::int32_t ex,
                        std::int32_t ey, std::int32_t LStyl) {
    if (BadAddress(book, sx, sy) || BadAddress(book, ex, ey)) return XE_ADDRESS;
    // The corners must be in order here, because sy is used as the top row and sx as the left
    // column.
    if (sx > ex) std::swap(sx, ex);
    if (sy > ey) std::swap(sy, ey);
    // Each side is a separate merging pass, so a corner cell collects two sides and a one-cell box
    // all four. The first failure stops the sequence, and sides already drawn remain.
    std::int32_t rc = SetLineExt(book, sheet, sx, sy, ex, sy, LStyl, kLineTop);
    if (rc >= 0) rc = SetLineExt(book, sheet, sx, sy, sx, ey, LStyl, kLineLeft);
    if (rc >= 0) rc = SetLineExt(book, sheet, ex, sy, ex, ey, LStyl, kLineRight);
    if (rc >= 0) rc = SetLineExt(book, sheet, sx, ey, ex, ey, LStyl, kLineBottom);
    return rc;
}

std::int32_t XP_SetAttr2(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y,
                         const CELLATTR_t* pCell) {
    try {
        CFCB* book = LookupBook(dwID);
        if (!book) return XE_HANDLE;
        // Books in read mode are refused before the request pointer is looked at, so a null
        // request on such a book reports XE_READBOOK, not XE_VALUE.
        if (book->m_bReadMode) return XE_READBOOK;
        if (!pCell) return XE_VALUE;
        return SetXf(*book, SheetNo, x, y, *pCell, true);
    } catch (...) {
        return XE_ADDREC;
    }
}

std::int32_t XP_SetAttrExt2(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t sx, std::int32_t sy,
                            std::int32_t ex, std::int32_t ey, const CELLATTR_t* pCell) {
    // The catch keeps exceptions from leaving the engine entry and reports them as XE_WRITE, the
    // code SetXfExt uses for a range that failed part way.
    try {
        CFCB* book = LookupBook(dwID);
        if (!book) return XE_HANDLE;
        if (book->m_bReadMode) return XE_READBOOK;
        if (!pCell) return XE_VALUE;
        return SetXfExt(*book, SheetNo, sx, sy, ex, ey, *pCell, true);
    } catch (...) {
        return XE_WRITE;
    }
}

}  // namespace LedrixR
