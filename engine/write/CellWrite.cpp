// Cell writing: values, borders, gridlines, zoom and sheet names.
#include <cstring>
#include <new>
#include <string>

#include "engine/io/ByteIO.h"
#include "engine/model/BookTable.h"
#include "engine/tables/Tables.h"
#include "engine/text/Unicnv.h"
#include "engine/write/BookFcb.h"
#include "engine/write/Engine.h"
#include "engine/write/StrBlock.h"
#include "engine/write/XfBridge.h"

namespace LedrixR {

namespace {

// Turns an exception, such as failed memory allocation, into XE_ADDREC. Being noexcept, it lets
// none reach the callers of the engine entries.
template <class F>
std::int32_t Guard(F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return XE_ADDREC;
    }
}

// Cell record data: row, column, XF, then the value bytes.
struct CellData {
    // The largest use is 14 bytes: 6 of cell header and an 8-byte double. With n left at 6 the
    // data is that of a blank cell.
    std::uint8_t buf[16];
    std::size_t n = 6;
    CellData(int x, int y, std::uint16_t xf) {
        // The record holds the row before the column, the reverse of the constructor's argument
        // order.
        PutU16(buf, static_cast<std::uint16_t>(y));
        PutU16(buf + 2, static_cast<std::uint16_t>(x));
        PutU16(buf + 4, xf);
    }
    // Covers n bytes as they stand at the call, so n must be set first. It points into this
    // object, and RecWrt writes the final XF back through it.
    std::span<std::uint8_t> span() { return {buf, n}; }
};

// xfno: 15 no formatting of its own; >= 0 merged; -n XF n as it is.
bool SplitXf(std::int32_t xfno, std::uint16_t& xf, bool& merge) {
    // Beyond this range the cast to 16 bits would wrap: 65536 would become XF 0. Within it, 21
    // gives XF 21 with merging and -21 gives XF 21 without. XF 0 can only be asked for with
    // merging, as there is no negative zero.
    if (xfno < -0xFFFF || xfno > 0xFFFF) return false;
    merge = xfno >= 0;
    xf = static_cast<std::uint16_t>(xfno < 0 ? -xfno : xfno);
    return true;
}

}  // namespace

// Common end of the cell writers: checks the target, settles the XF in two steps (the cell's
// present XF, then the row or column default) and inserts the record. The caller supplies complete
// cell data with its XF at offset 4, and that field is overwritten in the caller's buffer. An
// error while settling the XF returns before the record is inserted.
std::int32_t RecWrt(CFCB* book, std::int32_t SheetNo, std::int32_t x, std::int32_t y, std::uint16_t id,
                    std::span<std::uint8_t> data, bool bMerge, std::span<const std::uint8_t> trailer) {
    std::int32_t rc = CheckFSM(book, SheetNo, x, y);
    if (rc < 0) return rc;
    if (book->m_bReadMode) return XE_READBOOK;
    // Row, column and XF take 6 bytes; the XF is read and rewritten at offset 4 below.
    if (data.size() < 6) return XE_ADDREC;
    CSCB* s = book->Sheet(SheetNo);

    // The cell after this one: column 0 of the next row after column 255.
    s->m_nNextCol = x == 255 ? 0 : static_cast<std::uint32_t>(x + 1);
    // The next position is set before the XF is settled and the record inserted, so it moves even
    // when one of those steps fails.
    s->m_nNextRow = x == 255 ? static_cast<std::uint32_t>(y + 1) : static_cast<std::uint32_t>(y);

    // Orders cells by row, then column: row 2, column 3 gives 515. The factor 256 matches the
    // column limit of 255, so two cells never share a key.
    const std::uint32_t key = static_cast<std::uint32_t>(y) * 256u + static_cast<std::uint32_t>(x);
    std::uint16_t xf = GetU16(data.data() + 4);
    if (bMerge) {
        // The cell list answers directly whether a record covers the cell
        // (a run's last column included), so the first/last key bounds are
        // only kept for the callers that read them.
        CellHit h;
        // When IsAppend holds, the search is skipped and the caller's XF stands.
        if (!s->m_cells.IsAppend(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) &&
            s->m_cells.Find(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), h)) {
            // XF 15 keeps the format already in the cell, and an equal XF needs no work. Only a
            // different one is combined with the present XF, which may yield a third XF number.
            if (xf == 15) {
                xf = h.xf;
            } else if (xf != h.xf) {
                int m = XB_MergeXf(*book, h.xf, xf);
                if (m < 0) return m;
                xf = static_cast<std::uint16_t>(m);
            }
        }
    }
    // XF 15 takes the row's or column's default; a sheet without attribute
    // rows and column records has none to give.
    if (xf != 15 || s->m_rows.Count() || !s->m_lstCol.Empty()) {
        // Runs after the merge, so an XF taken over from the existing cell passes through here
        // too. The call is skipped only when the XF is still 15 and the sheet has neither row nor
        // column records.
        int d = XB_DefaultXf(*book, SheetNo, xf, x, y);
        if (d < 0) return d;
        xf = static_cast<std::uint16_t>(d);
    }
    PutU16(data.data() + 4, xf);
    if (s->m_cells.Insert(id, data, trailer) < 0) return XE_ADDREC;
    // The key bounds widen only after a successful insert, so a refused record does not stretch
    // them.
    if (key < s->m_dwFirstKey) s->m_dwFirstKey = key;
    // Compared in 64 bits because m_nLastKey is signed: a negative value must rank below every key
    // and not turn into a large unsigned number.
    if (static_cast<std::int64_t>(key) > s->m_nLastKey) s->m_nLastKey = static_cast<std::int32_t>(key);
    return XE_OK;
}

// Chooses the record by text and version: a null text or an active variable keyword gives BLANK,
// an Is97 book gets LABELSST with an index into the shared strings, and other books get LABEL with
// the bytes inside the record. Except for the keyword case, the record goes through RecWrt.
std::int32_t WriteStrCell(CFCB* book, std::int32_t SheetNo, std::int32_t x, std::int32_t y, const char16_t* wstr,
                          std::int32_t xfno) {
    return Guard([&]() -> std::int32_t {
        // Comes before the first use of book, since the XP_ entries pass on the result of
        // LookupBook untested.
        std::int32_t rc = CheckFSM(book, SheetNo, x, y);
        if (rc < 0) return rc;
        if (book->m_bReadMode) return XE_READBOOK;
        std::uint16_t xf;
        bool merge;
        if (!SplitXf(xfno, xf, merge)) return XE_VALUE;
        CSCB* s = book->Sheet(SheetNo);

        // Only a null pointer takes this path; an empty string goes on as text of length 0.
        if (!wstr) {
            CellData c(x, y, xf);
            return RecWrt(book, SheetNo, x, y, kRecBLANK, c.span(), merge);
        }
        std::u16string_view text(wstr, U16Len(wstr));

        if (book->m_bVarWrite && book->m_pVarKeyword && book->m_pVarKeyword->IsKeywordText(text)) {
            // Once variables were written by name, a text that is itself a
            // variable keyword becomes an empty cell (keeping the cell's XF
            // when the caller brings none).
            CellHit h;
            if (merge && xf == 15 && s->m_cells.Find(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), h))
                xf = h.xf;
            CellData c(x, y, xf);
            // Inserted directly and not through RecWrt, so the sheet's next position and key
            // bounds stay as they were, and no row or column default is applied. An XF from the
            // caller is stored without merging.
            return s->m_cells.Insert(kRecBLANK, c.span()) < 0 ? XE_ADDREC : XE_OK;
        }

        // Removes a single leading apostrophe: '123 is stored as the text 123, and of two
        // apostrophes one remains. The keyword test above still sees the text with its apostrophe.
        if (!text.empty() && text.front() == u'\'') text.remove_prefix(1);
        // A line feed anywhere in the text asks for the wrap attribute; a carriage return alone
        // does not.
        const bool wrap = text.find(u'\n') != std::u16string_view::npos;

        if (book->Is97()) {
            TBookFcb* f = book->Writer();
            StrBlock* sst = f ? f->Sst() : nullptr;
            if (!sst) return XE_ADDREC;
            // The string goes into the table first: when it cannot be added
            // the cell is left as it was.
            std::uint32_t idx = 0;
            if (sst->WrtStr(text, idx) != SB_OK) return XE_ADDREC;
            if (wrap) {
                AttrSet req;
                XB_InitAttr(req);
                req[kAtAlcK] = 1;
                // The attribute is set on the cell before its record is written, so that RecWrt
                // can find it in the cell's XF and merge it. With a negative xfno RecWrt does not
                // look at the cell's XF.
                rc = XB_SetXf(*book, SheetNo, x, y, req, true);
                if (rc < 0) return rc;
            }
            CellData c(x, y, xf);
            // The 4-byte string index follows the 6-byte cell header, which makes 10 bytes.
            PutU32(c.buf + 6, idx);
            c.n = 10;
            return RecWrt(book, SheetNo, x, y, kRecLABELSST, c.span(), merge);
        }

        // BIFF5: LABEL with at most 255 code-page bytes, cut on a whole
        // character.
        std::string sj = Utf16ToCp932(text);
        // The limit is in bytes, not characters: 200 double-byte characters make 400 bytes, and as
        // byte 255 would split one, 254 bytes or 127 characters remain.
        sj.resize(Cp932CutLength(sj, 255));
        if (wrap) {
            AttrSet req;
            XB_InitAttr(req);
            req[kAtAlcK] = 1;
            rc = XB_SetXf(*book, SheetNo, x, y, req, true);
            if (rc < 0) return rc;
        }
        // Built in a vector because CellData is too small: the 8 bytes of header and length plus
        // 255 of text can reach 263.
        std::vector<std::uint8_t> d;
        TLeWriter w(d);
        w.u16(static_cast<std::uint16_t>(y));
        w.u16(static_cast<std::uint16_t>(x));
        w.u16(xf);
        // Counts the code-page bytes left after the cut, not the UTF-16 units of the text.
        w.u16(static_cast<std::uint16_t>(sj.size()));
        w.bytes(sj.data(), sj.size());
        return RecWrt(book, SheetNo, x, y, kRecLABEL, d, merge);
    });
}

std::int32_t WriteDoubleCell(CFCB* book, std::int32_t SheetNo, std::int32_t x, std::int32_t y, double dt,
                             std::int32_t xfno) {
    return Guard([&]() -> std::int32_t {
        std::int32_t rc = CheckFSM(book, SheetNo, x, y);
        if (rc < 0) return rc;
        if (book->m_bReadMode) return XE_READBOOK;
        std::uint16_t xf;
        bool merge;
        if (!SplitXf(xfno, xf, merge)) return XE_VALUE;
        if (dt == 0.0) dt = 0.0;   // -0.0 is stored as +0.0
        CellData c(x, y, xf);
        PutF64(c.buf + 6, dt);
        // 6 bytes of header and 8 of value.
        c.n = 14;
        return RecWrt(book, SheetNo, x, y, kRecNUMBER, c.span(), merge);
    });
}

std::int32_t WriteIntCell(CFCB* book, std::int32_t SheetNo, std::int32_t x, std::int32_t y, std::int32_t dt,
                          std::int32_t xfno) {
    // The limits are those of a signed 30-bit integer, -2^29 to 2^29 - 1, which is what an RK
    // value can hold. 536870911 is still written as RK, while 536870912 becomes a NUMBER record; a
    // double holds every 32-bit integer exactly, so no digits are lost.
    if (dt < -536870912 || dt > 536870911) return WriteDoubleCell(book, SheetNo, x, y, static_cast<double>(dt), xfno);
    return Guard([&]() -> std::int32_t {
        std::int32_t rc = CheckFSM(book, SheetNo, x, y);
        if (rc < 0) return rc;
        if (book->m_bReadMode) return XE_READBOOK;
        std::uint16_t xf;
        bool merge;
        if (!SplitXf(xfno, xf, merge)) return XE_VALUE;
        CellData c(x, y, xf);
        PutU32(c.buf + 6, IntToRk(dt));
        c.n = 10;
        return RecWrt(book, SheetNo, x, y, kRecRK, c.span(), merge);
    });
}

// The handle is resolved here and the result handed on; the checks and their error codes come from
// WriteStrCell.
std::int32_t XP_WriteStr2W(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y,
                           const char16_t* wstr, std::int32_t xfno) {
    return WriteStrCell(LookupBook(dwID), SheetNo, x, y, wstr, xfno);
}
std::int32_t XP_WriteInt2(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y,
                          std::int32_t dt, std::int32_t xfno) {
    return WriteIntCell(LookupBook(dwID), SheetNo, x, y, dt, xfno);
}
std::int32_t XP_WriteDouble2(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y, double dt,
                             std::int32_t xfno) {
    return WriteDoubleCell(LookupBook(dwID), SheetNo, x, y, dt, xfno);
}
std::int32_t XP_WriteStrW(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y,
                          const char16_t* wstr) {
    // 15 stands for no format of its own, so a cell that already has a record keeps its XF.
    return XP_WriteStr2W(dwID, SheetNo, x, y, wstr, 15);
}
std::int32_t XP_WriteInt(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y, std::int32_t dt) {
    return XP_WriteInt2(dwID, SheetNo, x, y, dt, 15);
}
std::int32_t XP_WriteDouble(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y, double dt) {
    return XP_WriteDouble2(dwID, SheetNo, x, y, dt, 15);
}

// ---- Attributes and borders ---------------------------------------------------------
// The work is the tables' (attribute requests on ranges); these are the
// engine entries with the handle and read-book checks.

namespace {

// Gives f a book that exists and is open for writing. Sheet number and cell range are not checked
// here, so f has to deal with them; its return value is passed on unchanged.
template <class F>
std::int32_t OnWriteBook(std::uint32_t dwID, F&& f) {
    return Guard([&]() -> std::int32_t {
        CFCB* book = LookupBook(dwID);
        if (!book) return XE_HANDLE;
        if (book->m_bReadMode) return XE_READBOOK;
        return f(*book);
    });
}

}  // namespace

std::int32_t XP_SetAttrExt(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t sx, std::int32_t sy,
                           std::int32_t ex, std::int32_t ey, std::int32_t xfno) {
    return OnWriteBook(dwID, [&](CFCB& b) { return SetXfExtXf(b, SheetNo, sx, sy, ex, ey, xfno); });
}
std::int32_t XP_OverLine(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t sx, std::int32_t sy, std::int32_t ex,
                         std::int32_t ey, std::int32_t LStyl) {
    // The four single-side entries differ only in the side flag given to SetLineExt.
    return OnWriteBook(dwID, [&](CFCB& b) { return SetLineExt(b, SheetNo, sx, sy, ex, ey, LStyl, kLineTop); });
}
std::int32_t XP_UnderLine(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t sx, std::int32_t sy, std::int32_t ex,
                          std::int32_t ey, std::int32_t LStyl) {
    return OnWriteBook(dwID, [&](CFCB& b) { return SetLineExt(b, SheetNo, sx, sy, ex, ey, LStyl, kLineBottom); });
}
std::int32_t XP_LeftLine(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t sx, std::int32_t sy, std::int32_t ex,
                         std::int32_t ey, std::int32_t LStyl) {
    return OnWriteBook(dwID, [&](CFCB& b) { return SetLineExt(b, SheetNo, sx, sy, ex, ey, LStyl, kLineLeft); });
}
std::int32_t XP_RightLine(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t sx, std::int32_t sy, std::int32_t ex,
                          std::int32_t ey, std::int32_t LStyl) {
    return OnWriteBook(dwID, [&](CFCB& b) { return SetLineExt(b, SheetNo, sx, sy, ex, ey, LStyl, kLineRight); });
}
std::int32_t XP_LtcLine(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t sx, std::int32_t sy, std::int32_t ex,
                        std::int32_t ey, std::int32_t LStyl) {
    // One call with kLineAll in place of a call for each side.
    return OnWriteBook(dwID, [&](CFCB& b) { return SetLineExt(b, SheetNo, sx, sy, ex, ey, LStyl, kLineAll); });
}
std::int32_t XP_BoxLine(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t sx, std::int32_t sy, std::int32_t ex,
                        std::int32_t ey, std::int32_t LStyl) {
    // Uses BoxLineExt, which takes no side flag, unlike the entries above.
    return OnWriteBook(dwID, [&](CFCB& b) { return BoxLineExt(b, SheetNo, sx, sy, ex, ey, LStyl); });
}

// ---- Sheet settings ---------------------------------------------------------------------

std::int32_t XP_SetGridMode(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t fGridMode) {
    CFCB* book = LookupBook(dwID);
    std::int32_t rc = CheckFS(book, SheetNo);
    if (rc < 0) return rc;
    if (book->m_bReadMode) return XE_READBOOK;
    // Any nonzero mode is stored as 1.
    book->Sheet(SheetNo)->m_wGridLines = fGridMode ? 1 : 0;
    return XE_OK;
}

std::int32_t XP_SetZoom(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t ZoomPercent) {
    // Tested before the handle, so an out-of-range zoom gives XE_VALUE even when the book is
    // unknown.
    if (ZoomPercent < 10 || ZoomPercent > 400) return XE_VALUE;
    CFCB* book = LookupBook(dwID);
    std::int32_t rc = CheckFS(book, SheetNo);
    if (rc < 0) return rc;
    if (book->m_bReadMode) return XE_READBOOK;
    std::int32_t num = ZoomPercent, den = 100;
    // The list holds all divisors of 100 from the largest down, so the first one that divides the
    // percentage is the greatest common divisor. 75 stops at 25 and gives 3/4, 120 stops at 20 and
    // gives 6/5, and 33 runs to 1 and stays 33/100.
    for (std::int32_t d : {100, 50, 25, 20, 10, 5, 4, 2, 1}) {
        if (num % d == 0) {
            num /= d;
            den /= d;
            break;
        }
    }
    CSCB* s = book->Sheet(SheetNo);
    s->m_wSclNum = static_cast<std::uint16_t>(num);
    s->m_wSclDen = static_cast<std::uint16_t>(den);
    return XE_OK;
}

// Checks only the book, the length and the sheet. Read mode, valid characters and uniqueness are
// tested in XP_SheetNameW, so a direct caller must see to them itself.
std::int32_t Set_SheetNameW(CFCB* book, std::int32_t SheetNo, std::u16string_view name) {
    if (!book) return XE_HANDLE;
    if (name.empty() || name.size() > 31) return XE_TEXTLEN;
    CSCB* s = book->Sheet(SheetNo);
    if (!s) return XE_SHEETNO;
    return Guard([&]() -> std::int32_t {
        s->SetSheetNameW(name);
        return XE_OK;
    });
}

std::int32_t XP_SheetNameW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szSheetName) {
    CFCB* book = LookupBook(dwID);
    if (!book) return XE_NULLBOOK2;
    if (book->m_bReadMode) return XE_READBOOK;
    if (!szSheetName) return XE_TEXTLEN;
    std::u16string_view name(szSheetName, U16Len(szSheetName));
    // Repeats the length test of Set_SheetNameW so that a bad length is reported before a bad
    // sheet number, and the checks below get a name of 1 to 31 units.
    if (name.empty() || name.size() > 31) return XE_TEXTLEN;
    std::int32_t rc = CheckFS(book, SheetNo);
    if (rc < 0) return rc;
    if (!CSCB::IsValidSheetNameW(name)) return XE_VALUE;
    // Names are unique without regard to case, as spreadsheet programs
    // require; the sheet's own name (in any case) may be given again.
    if (book->m_sheets.CheckSheetNameW(name, SheetNo)) return XE_VALUE;
    return Set_SheetNameW(book, SheetNo, name);
}

}  // namespace LedrixR
