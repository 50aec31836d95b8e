// Book life (create, close, cancel), selection and version queries.
#include "engine/write/Engine.h"

#include <filesystem>
#include <new>

#include "engine/model/BookTable.h"
#include "engine/text/Unicnv.h"
#include "engine/write/BookFcb.h"
#include "engine/write/Serializer.h"
#include "engine/write/XfBridge.h"

namespace LedrixR {

namespace {

// Runs an entry point's body, turning anything thrown into a code.
template <class F>
std::int32_t Guard(F&& f, std::int32_t onFail = XE_ADDREC) noexcept {
    // Nothing may leave a noexcept function, or the program would end. Running out of memory gives
    // XE_ADDREC whatever onFail is; other exceptions give onFail, which closing and cancelling set
    // to XE_WRITE.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return XE_ADDREC;
    } catch (...) {
        return onFail;
    }
}

// Sheet counts above this are refused: TABID and BOUNDSHEET numbering and
// every formula reference hold 16-bit sheet numbers.
constexpr std::int32_t kMaxSheets = 0xFFFF;

void RemoveFile(const std::string& utf8) {
    std::error_code ec;
    // The overload with an error code reports a failed delete through ec instead of throwing, and
    // the result is ignored, so the caller's own return code stands.
    if (!utf8.empty()) std::filesystem::remove(std::filesystem::u8path(utf8), ec);
}

}  // namespace

void XP_SetCulture(std::int32_t nCulture) { SetCulture(nCulture); }

CFCB* XM_Book(std::uint32_t dwID) { return LookupBook(dwID); }

std::int32_t XP_Create9597W(const char16_t* szFileName, std::int32_t SheetMax, std::int32_t ExcelVerNo,
                            std::uint32_t* pID) {
    return Guard([&]() -> std::int32_t {
        if (!szFileName || !*szFileName) return XE_NOFILENAME;
        if (!pID) return XE_VALUE;
        *pID = 0;
        bool bNoTables = false;
        // A count above 0x40000000 carries a flag as well: 0x40000003 asks for 3 sheets without
        // the initial tables. The flag is taken off before the count is checked.
        if (SheetMax > 0x40000000) {
            bNoTables = true;
            SheetMax -= 0x40000000;
        }
        if (SheetMax < 1) SheetMax = 16;
        if (SheetMax > kMaxSheets) return XE_VALUE;

        bool b8;
        std::int32_t ver = 97;
        // 95 and 0 choose BIFF5. A larger number chooses BIFF8 and is kept as the version, and
        // anything else gives BIFF8 with version 97.
        if (ExcelVerNo == 95 || ExcelVerNo == 0) {
            b8 = false;
        } else if (ExcelVerNo > 95) {
            b8 = true;
            ver = ExcelVerNo;
        } else {
            b8 = true;
        }

        auto fcb = std::make_unique<TBookFcb>();
        const std::u16string_view name(szFileName, U16Len(szFileName));
        if (fcb->CreateFileA(name, b8 ? 1 : 0) != 0) return XE_CREATE;
        fcb->m_nVersion = ver;
        // Read before fcb is moved away, because the path is still needed to delete the new file
        // if building the book fails.
        const std::string path = fcb->PathUtf8();
        std::int32_t rc = XM_NewBook(std::move(fcb), name, SheetMax, true, !bNoTables, pID);
        if (rc < 0) RemoveFile(path);
        return rc;
    });
}

// Takes ownership of fcb and builds the whole book before registering it. On any failure the local
// pointer destroys the book, and the caller's ID stays 0.
std::int32_t XM_NewBook(std::unique_ptr<TBookFcb> fcb, std::u16string_view fileName, std::int32_t sheets,
                        bool bStart, bool bTables, std::uint32_t* pID) {
    return Guard([&]() -> std::int32_t {
        if (!fcb || !pID) return XE_VALUE;
        *pID = 0;
        if (sheets < 1) sheets = 16;
        if (sheets > kMaxSheets) return XE_VALUE;
        // Must be read before fcb is moved into the book on the next line.
        const bool b8 = fcb->m_wIs97 != 0;
        auto book = std::make_unique<CFCB>(std::move(fcb), fileName, static_cast<std::size_t>(sheets));
        if (b8)
            book->m_strDefFontName = GetCulture() == 0 ? u"ＭＳ Ｐゴシック" : u"Arial";
        else
            book->m_strDefFontName = u"明朝";
        // Each step runs only while rc is 0, and the order matters: the start records come first,
        // then the tables, then the closing record, then the sheets.
        int rc = 0;
        if (bStart) rc = b8 ? InitGlobalStart97(*book) : InitGlobalStart95(*book);
        if (rc == 0 && bTables) rc = XB_InitTables(*book);
        if (rc == 0 && bStart) rc = book->m_lstGlobEnd.apd(0x000A);
        if (rc == 0) rc = book->m_sheets.Insert(0, static_cast<std::size_t>(sheets));
        if (rc != 0) return XE_ADDREC;
        std::uint32_t id = RegisterBook(std::move(book));
        if (id == 0) return XE_ADDREC;
        *pID = id;
        return XE_OK;
    });
}

std::int32_t XP_CreateVW(const char16_t* szFileName, std::int32_t SheetMax, std::int32_t nVersion,
                         std::uint32_t* pID) {
    // Fills in a default count by version, 16 below 97 and 3 otherwise, so the fallback of 16 in
    // XP_Create9597W does not apply to this call.
    if (SheetMax < 1) SheetMax = nVersion < 97 ? 16 : 3;
    return XP_Create9597W(szFileName, SheetMax, nVersion, pID);
}

std::int32_t XP_Cancel(std::uint32_t dwID) {
    // Taking the book out of the table first makes the ID invalid at once. The local pointer then
    // destroys the book on every return, even when closing the file fails.
    std::unique_ptr<CFCB> book = UnregisterBook(dwID);
    if (!book) return XE_HANDLE;
    return Guard([&]() -> std::int32_t {
        if (book->m_bReadMode) return XE_OK;   // a read book's file is never touched
        std::int32_t rc = XE_OK;
        TBookFcb* f = book->Writer();
        if (f) {
            const std::string path = f->PathUtf8();
            // m_bWritten separates the two uses of this function. An unwritten book loses its
            // file, while one marked by XP_Close has its file closed and kept.
            if (!book->m_bWritten) {
                f->Discard();
                RemoveFile(path);
            } else if (f->IsOpen() && f->CloseFile() != 0) {
                rc = XE_WRITE;
            }
            // A book from which sheets were deleted needs no rewrite: the
            // document is always saved as a whole new file, so no sectors of
            // deleted streams survive.
        }
        return rc;
    }, XE_WRITE);
}

// Serializes the book, marks it written and lets XP_Cancel close the file and free the book. The
// book pointer must not be used after that call.
std::int32_t XP_Close(std::uint32_t dwID) {
    CFCB* book = LookupBook(dwID);
    if (!book) return XE_HANDLE;
    if (book->m_bReadMode) return XP_Cancel(dwID);
    std::int32_t rc = Guard([&]() -> std::int32_t { return SerializeBook(*book); }, XE_WRITE);
    // Cancelled without setting m_bWritten here, so XP_Cancel can discard the file. This code is
    // passed on, whereas other failures are reported as XE_WRITE.
    if (rc == XE_NOVISIBLE) {
        XP_Cancel(dwID);
        return XE_NOVISIBLE;
    }
    // Even a failed write keeps what reached the stream (the file is not
    // deleted as for a cancel).
    book->m_bWritten = 1;
    std::int32_t crc = XP_Cancel(dwID);
    return rc == XE_OK && crc == XE_OK ? XE_OK : XE_WRITE;
}

// Does more than check: on success the sheet becomes the current one, which XP_SetTabSelected
// relies on.
std::int32_t CheckFS(CFCB* book, std::int32_t SheetNo) {
    if (!book) return XE_HANDLE;
    if (!book->Sheet(SheetNo)) return XE_SHEETNO;
    book->m_nCurSheet = SheetNo;
    return XE_OK;
}

std::int32_t CheckFSM(CFCB* book, std::int32_t SheetNo, std::int32_t x, std::int32_t y) {
    if (!book) return XE_HANDLE;
    // The position is tested before the sheet, so a bad cell address leaves the current sheet
    // unchanged. The cast is reached only when y is not negative.
    if (x < 0 || x > 255 || y < 0 || static_cast<std::uint32_t>(y) >= book->MaxRow()) return XE_ADDRESS;
    return CheckFS(book, SheetNo);
}

std::int32_t XP_SelSheetNo(std::uint32_t dwID, std::int32_t SheetNo) {
    CFCB* book = LookupBook(dwID);
    if (!book) return XE_NULLBOOK2;
    return CheckFS(book, SheetNo);
}

std::int32_t XP_SetActiveSheet(std::uint32_t dwID, std::int32_t nSheetNo) {
    CFCB* book = LookupBook(dwID);
    if (!book) return XE_HANDLE;
    if (book->m_bReadMode) return XE_READBOOK;
    if (!book->Sheet(nSheetNo)) return XE_VALUE;
    book->m_wActiveSheet = static_cast<std::uint16_t>(nSheetNo);
    // Activating a sheet also makes it current, so a following XP_SetTabSelected applies to it.
    book->m_nCurSheet = nSheetNo;
    return XE_OK;
}

std::int32_t XP_SetTabSelected(std::uint32_t dwID, std::int32_t tabSelected) {
    CFCB* book = LookupBook(dwID);
    if (!book) return XE_HANDLE;
    if (book->m_bReadMode) return XE_READBOOK;
    // Takes no sheet number, so the wanted sheet must have been made current by an earlier call,
    // for example XP_SelSheetNo.
    CSCB* s = book->Sheet(book->m_nCurSheet);
    if (!s) return XE_SHEETNO;
    s->m_bTabSelected = tabSelected;
    return XE_OK;
}

std::int32_t XP_GetVersion(std::uint32_t dwID) {
    CFCB* book = LookupBook(dwID);
    if (!book) return XE_HANDLE;
    return book->Is97() ? 1 : 0;
}

std::int32_t XP_GetVersionEx(std::uint32_t dwID) {
    CFCB* book = LookupBook(dwID);
    if (!book) return XE_HANDLE;
    // A BIFF5 book reports 95 here, because XP_Create9597W leaves its stored version at 97.
    return book->Is97() ? book->Version() : 95;
}

}  // namespace LedrixR
