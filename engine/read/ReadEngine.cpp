/*
 * Maps book handles to reader calls and answers with integer codes and output arguments. Opening
 * parses the workbook first, then builds a CFCB with one sheet object per sheet, hangs the reader
 * on it and registers it; later calls look the handle up and get the reader back through
 * XM_Reader. The cell and last-cell queries also serve books without a reader, straight from the
 * sheet's cell list. Cell reads set m_nCurSheet, and the last-cell queries take their sheet from
 * it, so the order of those calls matters. Exceptions become error codes here.
 */
#include "engine/read/ReadEngine.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "engine/io/ByteIO.h"
#include "engine/model/BookTable.h"
#include "engine/model/CFCB.h"
#include "engine/model/ListEx.h"
#include "engine/read/BookReader.h"
#include "engine/text/Unicnv.h"
#include "engine/write/BookFcb.h"
#include "engine/write/StrBlock.h"

namespace LedrixR {

namespace {

// Holds the reader by value, so it lives exactly as long as the attachment the book owns.
// XM_Reader recognises this type by dynamic_cast.
struct CReadAttach : IBookAttachment {
    CBookReader m_reader;
};

// Copies text into a caller's buffer: at most size - 1 units and a NUL.
// Returns the number of units copied.
std::int32_t PutText(std::u16string_view text, char16_t* buf, std::int32_t size) {
    // The size is tested before the subtraction below, as size 0 would otherwise turn -1 into a
    // huge std::size_t. With size 5, a text of 6 units is cut to 4 and the NUL.
    if (!buf || size < 1) return 0;
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::copy_n(text.data(), n, buf);
    buf[n] = 0;
    return static_cast<std::int32_t>(n);
}

// A null pointer counts as length 0, which lets XP_Open2PW take a null password.
std::size_t Len(const char16_t* s) {
    std::size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

CBookReader* ReaderOf(std::uint32_t dwID) {
    CFCB* b = LookupBook(dwID);
    return b ? XM_Reader(b) : nullptr;
}

}  // namespace

CBookReader* XM_Reader(CFCB* book) {
    // Both the flag and an attachment of the right type are needed; dynamic_cast of a null pointer
    // gives null, so a book with no attachment also ends here.
    if (!book || !book->m_bReadMode) return nullptr;
    auto* a = dynamic_cast<CReadAttach*>(book->m_pReadAttach.get());
    return a ? &a->m_reader : nullptr;
}

std::int32_t XP_Open2PW(const char16_t* szFileName, const char16_t* szPassword, std::uint32_t* pID) {
    if (pID) *pID = 0;
    if (!szFileName || !szFileName[0] || !pID) return -9;
    try {
        // The reader is created inside its attachment because it ends up owned by the book. Moving
        // the unique_ptr later moves only the pointer, so rd stays valid throughout.
        auto attach = std::make_unique<CReadAttach>();
        CBookReader& rd = attach->m_reader;
        std::u16string_view name(szFileName, Len(szFileName));
        int rc = rd.Open(Utf16ToUtf8(name), std::u16string_view(szPassword ? szPassword : u"", Len(szPassword)));
        // Only the dual-stream case keeps a code of its own; a wrong or absent password is
        // reported like any other failure.
        if (rc == RD_E_DUAL) return -11;
        if (rc != RD_OK) return -1;
        auto fcb = std::make_unique<TBookFcbBase>();
        fcb->m_wIs97 = rd.IsBiff8() ? 1 : 0;
        fcb->m_nVersion = rd.Version();
        fcb->m_dwMaxRow = static_cast<std::uint32_t>(rd.MaxRows());
        const auto& sample = rd.XfSample();
        fcb->m_xfSample.assign(sample.begin(), sample.end());
        if (rd.RecalcId()) fcb->m_recalcId.assign(rd.RecalcId()->begin(), rd.RecalcId()->end());
        // fcb must be filled in before this line, since the move hands it to the book.
        auto book = std::make_unique<CFCB>(std::move(fcb), name, static_cast<std::size_t>(rd.SheetCount()));
        if (book->m_sheets.Insert(0, static_cast<std::size_t>(rd.SheetCount())) != 0) return -1;
        for (int i = 0; i < rd.SheetCount(); ++i) {
            CSCB* s = book->Sheet(i);
            if (!s) return -1;
            s->SetSheetNameW(rd.GetSheet(i).m_strName);
            s->m_wSheetState = rd.GetSheet(i).m_wOptions;
        }
        // The flag and the attachment together make this a read book for XM_Reader. Both are set
        // before registration, so no handle ever refers to a half-built book; every earlier return
        // frees everything through the unique_ptrs.
        book->m_bReadMode = 1;
        book->m_nCurSheet = 0;
        book->m_pReadAttach = std::move(attach);
        std::uint32_t id = RegisterBook(std::move(book));
        if (!id) return -1;
        *pID = id;
        return 0;
    } catch (...) {
        return -1;
    }
}

std::int32_t XP_Open2W(const char16_t* szFileName, std::uint32_t* pID) { return XP_Open2PW(szFileName, nullptr, pID); }
std::int32_t XP_ReadOpenW(const char16_t* szFileName, std::uint32_t* pID) { return XP_Open2PW(szFileName, nullptr, pID); }

std::int32_t XP_ReadW(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y, std::int32_t* pType,
                      std::int32_t* pInt, double* pDbl, char16_t* szBuf, std::int32_t nBufSize) {
    try {
        // Emptied first, so that failures and cells without text leave an empty string rather than
        // the caller's old content.
        if (szBuf && nBufSize > 0) szBuf[0] = 0;
        CFCB* b = LookupBook(dwID);
        if (!b) return -2;
        CBookReader* rd = XM_Reader(b);
        if (!rd) return -6;
        if (SheetNo < 0 || SheetNo >= rd->SheetCount()) return -34;
        // Takes effect even if the cell is then not found; a following XP_GetLastPos works on this
        // sheet.
        b->m_nCurSheet = SheetNo;
        CellValue v;
        if (rd->GetCell(SheetNo, x, y, v) != RD_OK) return -7;
        if (pType) *pType = v.m_nType;
        if (pInt && v.m_nType == CELL_INT) *pInt = v.m_nInt;
        // The range test relies on integer, number and boolean/error being consecutive type
        // values. An integer therefore fills both *pInt and *pDbl, while blank and text cells
        // leave both untouched.
        if (pDbl && v.m_nType >= CELL_INT && v.m_nType <= CELL_BOOLERR) *pDbl = v.m_dbl;
        if (v.m_nType == CELL_TEXT || (v.m_nType == CELL_BOOLERR && v.m_bError)) PutText(v.m_text, szBuf, nBufSize);
        return 0;
    } catch (...) {
        return -7;
    }
}

namespace {

// Cells of a book being edited, from its cell list.
std::int32_t EditedCellData(CFCB* b, std::int32_t SheetNo, std::int32_t x, std::int32_t y, std::int32_t* pInt,
                            double* pDbl, char16_t* szBuf, std::int32_t nBufSize, std::int32_t* pXf) {
    CSCB* s = b->Sheet(SheetNo);
    if (!s) return -34;
    b->m_nCurSheet = SheetNo;
    // Negative positions are refused before the casts below, where -1 would become 4294967295.
    if (x < 0 || y < 0) return -1;
    std::int32_t iv = 0;
    double dv = 0;
    const std::uint8_t* text = nullptr;
    std::size_t avail = 0;
    std::uint16_t xf = 0;
    int kind = s->m_cells.CellDataGetEx(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), iv, dv, text,
                                        avail, xf);
    if (kind < 0) return -1;
    if (pXf) *pXf = xf;
    if (pInt && kind == kCellInteger) *pInt = iv;
    if (pDbl && kind >= kCellInteger && kind <= kCellBoolErr) *pDbl = dv;
    // A positive value is an error number, for example 2 gives "#DIV/0!"; booleans are not
    // positive and get no text.
    if (kind == kCellBoolErr && dv > 0) PutText(ErrorNumberText(static_cast<int>(dv)), szBuf, nBufSize);
    if (kind != kCellText && kind != kCellFormulaText) return kind;
    // By now *pXf is already set, so a caller without a buffer still gets the XF along with the
    // -1.
    if (!szBuf || nBufSize < 1) return -1;
    TLeReader r(text, avail);
    std::u16string out;
    bool biff8 = b->Is97();
    // Only constant text in BIFF8 goes through the shared table; a formula's text result is stored
    // inline in both formats.
    if (kind == kCellText && biff8) {
        // LABELSST: the index of a string of the book's table.
        std::uint32_t n = r.u32();
        TBookFcb* w = b->m_pFcb ? b->m_pFcb->AsWriter() : nullptr;
        if (r.ok() && w && w->Sst()) w->Sst()->GetWritten(n, out);
    } else {
        // LABEL (BIFF5) or STRING: count, then (BIFF8) an option byte and
        // the characters, or (BIFF5) code-page bytes.
        std::uint16_t cch = r.u16();
        if (r.ok()) {
            std::size_t left = r.remaining();
            const std::uint8_t* p = text + r.pos();
            if (biff8 && left > 0) {
                bool wide = p[0] & 1;
                // The stored count is cut to the bytes present, after the option byte. With 9
                // bytes left and a count of 10, wide text yields (9 - 1) / 2 = 4 units and narrow
                // text 8.
                std::size_t n = std::min<std::size_t>(cch, wide ? (left - 1) / 2 : left - 1);
                out.resize(n);
                for (std::size_t i = 0; i < n; ++i) out[i] = wide ? static_cast<char16_t>(GetU16(p + 1 + 2 * i)) : p[1 + i];
            } else if (!biff8) {
                // Here the count is in bytes, not characters, so a double-byte character uses two
                // of it.
                out = Cp932ToUtf16(std::string_view(reinterpret_cast<const char*>(p), std::min<std::size_t>(cch, left)));
            }
        }
    }
    PutText(out, szBuf, nBufSize);
    // Formula text is reported as plain text, so callers see one text type.
    return kCellText;
}

}  // namespace

std::int32_t XP_GetCellDataW(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y,
                             std::int32_t* pInt, double* pDbl, char16_t* szBuf, std::int32_t nBufSize,
                             std::int32_t* pXf) {
    try {
        if (szBuf && nBufSize > 0) szBuf[0] = 0;
        CFCB* b = LookupBook(dwID);
        if (!b) return -3;
        if (XM_Reader(b)) {
            std::int32_t type = -1;
            std::int32_t rc = XP_ReadW(dwID, SheetNo, x, y, &type, pInt, pDbl, szBuf, nBufSize);
            // On success the cell type replaces the 0 of XP_ReadW; its error codes pass through
            // unchanged.
            return rc < 0 ? rc : type;
        }
        return EditedCellData(b, SheetNo, x, y, pInt, pDbl, szBuf, nBufSize, pXf);
    } catch (...) {
        return -1;
    }
}

std::int32_t XP_GetReadBinW(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t* pX, std::int32_t* pY,
                            std::int32_t* pXf, char16_t* szBuf, std::int32_t nBufSize, std::int32_t* pType,
                            double* pDbl, std::int32_t* /*pLong*/, std::int32_t nOffset) {
    try {
        if (szBuf && nBufSize > 0) szBuf[0] = 0;
        CFCB* b = LookupBook(dwID);
        if (!b) return -3;
        CBookReader* rd = XM_Reader(b);
        if (!rd) return -1;
        if (SheetNo < 0 || SheetNo >= rd->SheetCount()) return 1;
        CellValue v;
        std::int64_t next = rd->GetReadBin(SheetNo, nOffset, v);
        // At the sheet's end or on an error the outputs keep their earlier values, so the caller
        // must test the result before using them.
        if (next > 0) {
            if (pX) *pX = v.m_wCol;
            if (pY) *pY = v.m_wRow;
            if (pXf) *pXf = v.m_wXf;
            if (pType) *pType = v.m_nType;
            if (pDbl) *pDbl = v.m_nType == READBIN_NUMBER ? v.m_dbl : 0.0;
            if (v.m_nType == READBIN_TEXT) PutText(v.m_text, szBuf, nBufSize);
        }
        return static_cast<std::int32_t>(next);
    } catch (...) {
        return -1;
    }
}

namespace {

// Finds the last row and, depending on largest, either the column of that row's last counted cell
// or the largest column of the whole sheet. With cells at column 9 of row 0 and column 2 of row 4,
// the row is 4 and the column is 2, or 9 with largest.
std::int32_t LastPos(std::uint32_t dwID, std::int32_t* pX, std::int32_t* pY, bool dataOnly, bool largest) {
    CFCB* b = LookupBook(dwID);
    if (!b) return -3;
    int col = 0, row = 0;
    if (CBookReader* rd = XM_Reader(b)) {
        if (rd->GetLastPos(b->m_nCurSheet, dataOnly, largest, col, row) != RD_OK) return -1;
    } else {
        const CSCB* s = b->Sheet(b->m_nCurSheet);
        if (!s) return -1;
        const ListEx& cells = s->m_cells;
        bool any = false;
        for (std::uint32_t r = cells.NextRow(0); r < ListEx::kRows; r = cells.NextRow(r + 1)) {
            const CellRow* cr = cells.Row(r);
            if (!cr) continue;
            for (const CellSlot& sl : cr->slots) {
                bool blank = sl.id == kRecBLANK || sl.id == kRecMULBLANK;
                // Skipping before row is touched means a row holding only blanks cannot become the
                // last row.
                if (dataOnly && blank) continue;
                int c = sl.last;
                // The any test is needed for row 0, which is not greater than the initial row
                // value. Later slots of the same row take the other branch and overwrite col, so
                // the row's last counted slot wins.
                if (!any || static_cast<int>(r) > row) {
                    row = static_cast<int>(r);
                    if (!largest) col = c;
                } else if (!largest) {
                    col = c;
                }
                if (largest) col = any ? std::max(col, c) : c;
                any = true;
            }
        }
        if (!any) return -1;
    }
    if (pX) *pX = col;
    if (pY) *pY = row;
    return 0;
}

}  // namespace

std::int32_t XP_GetLastPos(std::uint32_t dwID, std::int32_t* pX, std::int32_t* pY, std::int32_t bDataOnly) {
    try {
        return LastPos(dwID, pX, pY, bDataOnly != 0, false);
    } catch (...) {
        return -1;
    }
}

std::int32_t XP_GetLastX(std::uint32_t dwID, std::int32_t* pX, std::int32_t bDataOnly) {
    try {
        return LastPos(dwID, pX, nullptr, bDataOnly != 0, true);
    } catch (...) {
        return -1;
    }
}

std::int32_t XP_GetSharedStringCount(std::uint32_t dwID) {
    try {
        CFCB* b = LookupBook(dwID);
        if (!b) return -3;
        CBookReader* rd = XM_Reader(b);
        if (!rd) return -6;
        // Clamped so that a count above the signed range cannot come out negative and look like an
        // error code.
        return static_cast<std::int32_t>(std::min<std::uint32_t>(rd->Sst().UniqueCount(), 0x7FFFFFFF));
    } catch (...) {
        return -1;
    }
}

std::int32_t XP_GetSharedStringData(std::uint32_t dwID, std::int32_t nIndex, char16_t* szBuf, std::int32_t nBufSize) {
    try {
        if (szBuf && nBufSize > 0) szBuf[0] = 0;
        CBookReader* rd = ReaderOf(dwID);
        if (!rd || nIndex < 0) return -1;
        std::u16string_view t;
        if (!rd->SharedString(static_cast<std::uint32_t>(nIndex), t)) return -1;
        // The length leaves out the NUL, so a buffer for the whole string needs one unit more.
        // With a buffer the result is the number of units copied, which is smaller if the text was
        // cut.
        if (!szBuf) return static_cast<std::int32_t>(t.size());
        if (nBufSize < 1) return -1;
        return PutText(t, szBuf, nBufSize);
    } catch (...) {
        return -1;
    }
}

std::int32_t XP_ReadClose(std::uint32_t dwID) {
    try {
        CFCB* b = LookupBook(dwID);
        // Checked before unregistering, so that a book being edited stays registered when this is
        // called on it by mistake.
        if (!b || !XM_Reader(b)) return -2;
        // Ownership comes back here, and the book is destroyed with its reader on leaving the
        // block; pointers from XM_Reader are invalid afterwards.
        std::unique_ptr<CFCB> book = UnregisterBook(dwID);
        return book ? 0 : -2;
    } catch (...) {
        return -2;
    }
}

}  // namespace LedrixR
