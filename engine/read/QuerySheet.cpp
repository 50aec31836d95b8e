// Column, row, sheet-state and merged-range queries (Query.h).
#include <algorithm>
#include <new>
#include <string>

#include "engine/io/ByteIO.h"
#include "engine/model/BookTable.h"
#include "engine/model/CFCB.h"
#include "engine/read/Query.h"
#include "engine/read/QueryScan.h"
#include "engine/read/ReadEngine.h"

namespace LedrixR {

using namespace query;

namespace {

constexpr double kDefaultRowPoints = 13.5;    // a sheet without DEFAULTROWHEIGHT
constexpr std::uint16_t kRowHidden = 0x0020;  // ROW options
constexpr std::uint16_t kRowDefaultHeight = 0x8000;   // ROW height word
constexpr std::uint16_t kColHidden = 0x0001;  // COLINFO options
constexpr std::uint16_t kWin2ShowZeros = 0x0010;
constexpr std::uint16_t kWin2Selected = 0x0200;
// The sheet type sits in the high byte of the options word. Type 2 (0x0200) and type 6 (0x0600)
// both have bit 0x0200 set, so this one mask catches charts and modules together, while type 0, a
// worksheet, does not match.
constexpr std::uint16_t kSheetNotWorksheet = 0x0200;  // BOUNDSHEET options: chart (2) or module (6)

// A read book's unit is measured by its cache from font 0; an edited book carries its own in the
// control block.
std::uint32_t ColWidthUnit(CFCB& b) {
    if (CBookReader* rd = XM_Reader(&b)) return CacheOf(*rd).ColWidthUnit();
    return b.m_dwColWidthUnit;
}

// The COLINFO of an edited sheet covering column x (its list is sorted and
// its records do not overlap).
bool EditedColumn(const CSCB& s, std::int32_t x, ColInfo& out) {
    if (x < 0) return false;
    for (const ListRec& r : s.m_lstCol.Recs()) {
        const auto d = r.Data();
        // Ten bytes reach through the options word, the last one read here, so a COLINFO written
        // without its closing word still counts.
        if (r.id != kColInfo || d.size() < 10) continue;
        ColInfo c{GetU16(d.data()), GetU16(d.data() + 2), GetU16(d.data() + 4), GetU16(d.data() + 6),
                  GetU16(d.data() + 8)};
        // Both bounds are inclusive: a record with first 2 and last 4 covers columns 2, 3 and 4.
        if (c.first <= x && x <= c.last) {
            out = c;
            return true;
        }
    }
    return false;
}

// An edited sheet is protected by a PROTECT record whose value is not 0;
// without one, by the protected flag of its control block.
bool EditedProtected(const CSCB& s) {
    // The first PROTECT record decides. One shorter than 2 bytes counts as unprotected, and the
    // flag of the control block is then not consulted.
    for (const ListRec& r : s.m_lstKept.Recs())
        if (r.id == kProtect) return r.len >= 2 && GetU16(r.Data().data()) != 0;
    return s.m_bProtected != 0;
}

double RowPoints(std::uint16_t height, std::uint16_t options, double def) {
    // Hidden is tested before the default-height bit, so a hidden row reports 0 even when it keeps
    // the sheet's default height.
    if (options & kRowHidden) return 0.0;
    // Bit 15 says the row keeps the sheet's default height; the other bits
    // are then not a height of its own.
    if (height & kRowDefaultHeight) return def;
    // Heights are stored in twips, 20 to a point: 255 gives 12.75. The division must stay in
    // floating point to keep the fraction.
    return height / 20.0;
}

}  // namespace

// ---- Columns -----------------------------------------------------------------

std::int32_t XP_GetColWidth(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x) {
    try {
        CFCB* b = LookupBook(dwID);
        if (!b) return QY_E_HANDLE;
        // A negative sheet number asks for the book's column width unit instead of a column.
        if (SheetNo < 0) return static_cast<std::int32_t>(ColWidthUnit(*b));
        // The edited branch below dereferences Sheet(SheetNo) without a null test, so the range
        // has to be checked here first.
        if (static_cast<std::size_t>(SheetNo) >= b->SheetCount()) return 1;
        if (CBookReader* rd = XM_Reader(b)) {
            if (x < 0) return 0;
            // The width comes from the first source that has one: the COLINFO covering x (0 if
            // hidden), the sheet's STANDARDWIDTH, then the book's unit. A sheet without facts goes
            // straight to the unit.
            const SheetFacts* f = CacheOf(*rd).Facts(SheetNo);
            if (const ColInfo* c = f ? f->Column(x) : nullptr) return (c->options & kColHidden) ? 0 : c->width;
            return f && f->stdWidth ? f->stdWidth : static_cast<std::int32_t>(ColWidthUnit(*b));
        }
        const CSCB& s = *b->Sheet(SheetNo);
        ColInfo c;
        // EditedColumn finds nothing for a negative x, so an edited sheet answers with its
        // standard width where a read book answers 0.
        if (EditedColumn(s, x, c)) return (c.options & kColHidden) ? 0 : c.width;
        return s.m_wStdWidth ? s.m_wStdWidth : static_cast<std::int32_t>(b->m_dwColWidthUnit);
    } catch (...) {
        // Any exception, whatever its cause, becomes this code, so none leaves the function.
        return QY_E_NOMEM;
    }
}

std::int32_t GetStandWidth(std::uint32_t dwID, std::int32_t SheetNo) {
    try {
        CFCB* b = LookupBook(dwID);
        if (!b) return QY_E_HANDLE;
        const CSCB* s = b->Sheet(SheetNo);
        if (!s) return 0;
        std::int32_t w = s->m_wStdWidth;
        if (CBookReader* rd = XM_Reader(b)) {
            const SheetFacts* f = CacheOf(*rd).Facts(SheetNo);
            // For a read book the facts replace the control block's value altogether. 0 means no
            // STANDARDWIDTH was found and leads to the unit below.
            w = f ? f->stdWidth : 0;
        }
        return w ? w : static_cast<std::int32_t>(ColWidthUnit(*b));
    } catch (...) {
        return QY_E_NOMEM;
    }
}

std::int32_t XP_GetColXfNo(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x) {
    try {
        CFCB* b = LookupBook(dwID);
        if (!b) return QY_E_HANDLE;
        if (SheetNo < 0) return -1;
        if (static_cast<std::size_t>(SheetNo) >= b->SheetCount()) return 1;
        if (CBookReader* rd = XM_Reader(b)) {
            const SheetFacts* f = CacheOf(*rd).Facts(SheetNo);
            const ColInfo* c = f ? f->Column(x) : nullptr;
            // XF 0 is a valid index, so a column without a COLINFO is reported as -1.
            return c ? c->xf : -1;
        }
        ColInfo c;
        return EditedColumn(*b->Sheet(SheetNo), x, c) ? c.xf : -1;
    } catch (...) {
        return QY_E_NOMEM;
    }
}

// ---- Rows ------------------------------------------------------------------------

double XP_GetRowHeight(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t y) {
    try {
        CFCB* b = LookupBook(dwID);
        // Errors share the return value with heights. They are negative here and in the handler
        // below, which no height can be, since RowPoints and the defaults work from unsigned
        // words.
        if (!b) return -3.0;
        if (SheetNo < 0) return kDefaultRowPoints;
        if (static_cast<std::size_t>(SheetNo) >= b->SheetCount()) return 1.0;
        if (CBookReader* rd = XM_Reader(b)) {
            if (y < 0) return 0.0;
            const SheetFacts* f = CacheOf(*rd).Facts(SheetNo);
            if (!f) return kDefaultRowPoints;
            // The optional tells a missing DEFAULTROWHEIGHT from a stored 0: a stored 300 gives
            // 15.0, a stored 0 gives 0.0, and no record gives 13.5.
            const double def = f->defRowTwips ? *f->defRowTwips / 20.0 : kDefaultRowPoints;
            // The search relies on the rows being sorted. For a row stored twice it lands on the
            // first entry, so that record's height counts.
            auto it = std::lower_bound(f->rows.begin(), f->rows.end(), y,
                                       [](const RowInfo& r, std::int32_t row) { return r.row < row; });
            if (it == f->rows.end() || it->row != y) return def;
            return RowPoints(it->height, it->options, def);
        }
        const CSCB& s = *b->Sheet(SheetNo);
        const double def = s.m_wDefRowHeight / 20.0;
        // This test must precede the lookup, whose key is unsigned: -1 would turn into 4294967295.
        if (y < 0) return def;
        const ListEs::Rec* r = s.m_rows.Find(static_cast<std::uint32_t>(y));
        // The options word occupies bytes 12 and 13, so a shorter record cannot be read and counts
        // as a row without settings.
        if (!r || r->data.size() < 14) return def;
        return RowPoints(GetU16(r->data.data() + 6), GetU16(r->data.data() + 12), def);
    } catch (...) {
        return -40.0;
    }
}

// ---- Sheets ------------------------------------------------------------------------

std::int32_t XP_GetSheetCount(std::uint32_t dwID) {
    CFCB* b = LookupBook(dwID);
    if (!b) return QY_E_HANDLE;
    return static_cast<std::int32_t>(std::min<std::size_t>(b->SheetCount(), 0x7FFFFFFF));
}

std::int32_t XP_GetSheetNameW(std::uint32_t dwID, std::int32_t SheetNo, char16_t* szBuf, std::int32_t nBufSize) {
    try {
        // The buffer is emptied before any check, so a caller that ignores the return code finds
        // an empty string after an error.
        if (szBuf && nBufSize > 0) szBuf[0] = 0;
        CFCB* b = LookupBook(dwID);
        if (!b) return QY_E_HANDLE;
        if (!szBuf || nBufSize < 1) return QY_E_ARG;
        if (SheetNo < 0) return QY_E_NOTFOUND;
        const CSCB* s = b->Sheet(SheetNo);
        if (!s) return 1;
        // A name longer than nBufSize - 1 units is cut, and the call still returns 0.
        PutText(s->Name(), szBuf, nBufSize);
        return 0;
    } catch (...) {
        return QY_E_NOMEM;
    }
}

std::int32_t XP_GetActiveSheet(std::uint32_t dwID) {
    CFCB* b = LookupBook(dwID);
    if (!b) return QY_E_HANDLE;
    // A read book reports sheet 0 whatever its records say.
    return XM_Reader(b) ? 0 : b->m_wActiveSheet;
}

std::int32_t XP_GetTabSelected(std::uint32_t dwID, std::int32_t* pFlag) {
    try {
        CFCB* b = LookupBook(dwID);
        if (!b) return QY_E_HANDLE;
        if (!pFlag) return QY_E_ARG;
        *pFlag = 0;
        // The query has no sheet parameter; it works on the book's current sheet. If there is
        // none, the flag stays 0 and the call succeeds.
        const CSCB* s = b->Sheet(b->m_nCurSheet);
        if (!s) return 0;
        if (CBookReader* rd = XM_Reader(b)) {
            const SheetFacts* f = CacheOf(*rd).Facts(b->m_nCurSheet);
            *pFlag = f && f->window2 && (*f->window2 & kWin2Selected) ? 1 : 0;
        } else {
            *pFlag = s->m_bTabSelected ? 1 : 0;
        }
        return 0;
    } catch (...) {
        return QY_E_NOMEM;
    }
}

std::int32_t XP_GetSheetState(std::uint32_t dwID, std::int32_t SheetNo) {
    CFCB* b = LookupBook(dwID);
    if (!b) return QY_E_HANDLE;
    const CSCB* s = b->Sheet(SheetNo);
    if (!s) return 0;
    // For a read book this is the whole BOUNDSHEET options word, sheet type bits included, so
    // callers must mask out what they need.
    if (CBookReader* rd = XM_Reader(b)) return SheetNo < rd->SheetCount() ? rd->GetSheet(SheetNo).m_wOptions : 0;
    return s->m_wSheetState;
}

std::int32_t XP_CheckProtectedSheet(std::uint32_t dwID) {
    try {
        CFCB* b = LookupBook(dwID);
        if (!b) return QY_E_HANDLE;
        CBookReader* rd = XM_Reader(b);
        // For an edited book the book-level flag answers alone, and it must be exactly 1; the
        // sheets' PROTECT records are not looked at.
        if (!rd) return b->m_bProtectFlag == 1 ? QY_PROTECTED : 0;
        CReadQueryCache& c = CacheOf(*rd);
        for (int i = 0; i < rd->SheetCount(); ++i) {
            // Skipping before Facts spares the scan of a chart or module substream, whose
            // protection does not count here.
            if (rd->GetSheet(i).m_wOptions & kSheetNotWorksheet) continue;
            const SheetFacts* f = c.Facts(i);
            if (f && f->protectOn) return QY_PROTECTED;
        }
        return 0;
    } catch (...) {
        return QY_E_NOMEM;
    }
}

std::int32_t XP_IsProtectedSheet(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t* pFlag) {
    try {
        if (pFlag) *pFlag = 0;
        CFCB* b = LookupBook(dwID);
        if (!b) return QY_E_HANDLE;
        const CSCB* s = b->Sheet(SheetNo);
        if (!s || !pFlag) return QY_E_ARG;
        if (CBookReader* rd = XM_Reader(b)) {
            const SheetFacts* f = CacheOf(*rd).Facts(SheetNo);
            *pFlag = f && f->protectOn ? 1 : 0;
        } else {
            *pFlag = EditedProtected(*s) ? 1 : 0;
        }
        return 0;
    } catch (...) {
        return QY_E_NOMEM;
    }
}

std::int32_t XP_GetDspZeros(std::uint32_t dwID, std::int32_t SheetNo) {
    try {
        CFCB* b = LookupBook(dwID);
        if (!b) return QY_E_HANDLE;
        const CSCB* s = b->Sheet(SheetNo);
        if (!s) return QY_E_ARG;
        if (CBookReader* rd = XM_Reader(b)) {
            const SheetFacts* f = CacheOf(*rd).Facts(SheetNo);
            // Zeros count as shown unless a WINDOW2 record clears the bit, so a sheet without
            // facts or without that record gives 1.
            return !f || !f->window2 || (*f->window2 & kWin2ShowZeros) ? 1 : 0;
        }
        return (s->m_wWin2Flags & kWin2ShowZeros) ? 1 : 0;
    } catch (...) {
        return QY_E_NOMEM;
    }
}

// ---- Merged cells -----------------------------------------------------------------------

namespace {

using Merges = std::vector<std::array<std::uint16_t, 4>>;

// The merged ranges of a sheet: a read book's MERGEDCELLS records; an
// edited book's merge list, followed by the ranges of MERGEDCELLS records
// it keeps as they are (a BIFF5 template's, which that format has no list
// for).
const Merges* MergesOf(CFCB& b, std::int32_t SheetNo, Merges& scratch) {
    // The result points into the reader's cache, into the sheet, or at scratch, so scratch must
    // outlive its use. Null means there is no such sheet or no facts for it.
    const CSCB* s = b.Sheet(SheetNo);
    if (!s) return nullptr;
    if (CBookReader* rd = XM_Reader(&b)) {
        const SheetFacts* f = CacheOf(*rd).Facts(SheetNo);
        return f ? &f->merges : nullptr;
    }
    bool kept = false;
    // This first pass avoids copying the merge list in the case where no raw records have to be
    // appended.
    for (const ListRec& r : s->m_lstEnd.Recs()) kept = kept || r.id == kMergedCells;
    if (!kept) return &s->m_merges;
    scratch = s->m_merges;
    for (const ListRec& r : s->m_lstEnd.Recs()) {
        const auto d = r.Data();
        if (r.id != kMergedCells || d.size() < 2) continue;
        // The stored count is capped by the whole 8-byte ranges that fit: an 18-byte record
        // announcing 5 yields (18 - 2) / 8 = 2.
        const std::size_t n = std::min<std::size_t>(GetU16(d.data()), (d.size() - 2) / 8);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* e = d.data() + 2 + 8 * i;
            scratch.push_back({GetU16(e), GetU16(e + 2), GetU16(e + 4), GetU16(e + 6)});
        }
    }
    return &scratch;
}

}  // namespace

std::int32_t XP_GetfMCellCnt(std::uint32_t dwID, std::int32_t SheetNo) {
    try {
        CFCB* b = LookupBook(dwID);
        if (!b) return QY_E_HANDLE;
        Merges scratch;
        const auto* m = MergesOf(*b, SheetNo, scratch);
        return m ? static_cast<std::int32_t>(std::min<std::size_t>(m->size(), 0x7FFFFFFF)) : 0;
    } catch (...) {
        return QY_E_NOMEM;
    }
}

std::int32_t XP_GetfMCellScope(std::uint32_t dwID, std::int32_t SheetNo, MCELLRECT_t* pRects,
                               std::int32_t nCount) {
    try {
        // The whole array is zeroed first, so entries beyond the last merged range, and all of
        // them after an error, read as zeros.
        if (pRects && nCount > 0) std::fill_n(pRects, nCount, MCELLRECT_t{});
        CFCB* b = LookupBook(dwID);
        if (!b) return QY_E_HANDLE;
        if (!pRects && nCount > 0) return QY_E_ARG;
        Merges scratch;
        const auto* m = MergesOf(*b, SheetNo, scratch);
        // Returning for a count of 0 or less also keeps a negative nCount from becoming a huge
        // size in the cast below.
        if (!m || nCount <= 0) return 0;
        const std::size_t n = std::min(m->size(), static_cast<std::size_t>(nCount));
        for (std::size_t i = 0; i < n; ++i) {
            const auto& e = (*m)[i];   // first row, last row, first column, last column
            // The order changes from rows first to column and row pairs: rows 2 to 5 and columns 1
            // to 3, held as {2, 5, 1, 3}, go out as {1, 2, 3, 5}.
            pRects[i] = MCELLRECT_t{e[2], e[0], e[3], e[1]};
        }
        return 0;
    } catch (...) {
        return QY_E_NOMEM;
    }
}

}  // namespace LedrixR
