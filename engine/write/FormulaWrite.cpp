#include "engine/write/FormulaWrite.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "engine/formula/Ptg.h"
#include "engine/formula/SikiCnv.h"
#include "engine/io/ByteIO.h"
#include "engine/model/BookTable.h"
#include "engine/text/BiffString.h"
#include "engine/text/Unicnv.h"
#include "engine/write/Engine.h"

namespace LedrixR {
namespace {

constexpr std::uint16_t kRecEXTERNCOUNT = 0x0016;
constexpr std::uint16_t kRecEXTERNSHEET = 0x0017;
constexpr std::uint16_t kRecNAME = 0x0018;
constexpr std::uint16_t kRecSUPBOOK = 0x01AE;
constexpr std::uint16_t kOwnBookMark = 0x0401;   // SUPBOOK second word: this workbook
constexpr std::uint8_t kExtOwnSheet = 0x03;      // BIFF5 EXTERNSHEET: a sheet of this workbook
constexpr std::size_t kFormulaHead = 22;
// Record data limits: BIFF5 readers take at most 2080 bytes per record.
constexpr std::size_t kMaxData8 = 8224;
constexpr std::size_t kMaxData5 = 2080;
constexpr std::size_t kMaxSheetName = 31;

// Calls the visitor with each name of a "/"-separated list, stopping at an
// empty name or one longer than a sheet name may be.
template <class F>
void ForEachListedName(std::u16string_view list, F&& f) {
    while (!list.empty()) {
        std::size_t slash = list.find(u'/');
        std::u16string_view name = list.substr(0, slash);
        if (name.empty() || name.size() > kMaxSheetName) return;
        if (f(name)) return;
        if (slash == std::u16string_view::npos) return;
        list.remove_prefix(slash + 1);
    }
}

// Index among the SUPBOOK records of the first own-book one (4 bytes of
// data: sheet count, 0x0401), or -1.
int OwnSupBook(const CFCB& book) {
    int k = 0;
    for (const ListRec& r : book.m_lstSupBook.Recs()) {
        if (r.id != kRecSUPBOOK) continue;
        if (r.len == 4 && r.bytes.size() >= 4 && GetU16(r.bytes.data() + 2) == kOwnBookMark) return k;
        ++k;
    }
    return -1;
}

int AppendOwnSupBook(CFCB& book) {
    std::uint8_t d[4];
    PutU16(d, static_cast<std::uint16_t>(book.SheetCount()));
    PutU16(d + 2, kOwnBookMark);
    if (book.m_lstSupBook.apd(kRecSUPBOOK, d, sizeof d) < 0) return -1;
    return OwnSupBook(book);
}

// The book as the compiler sees it, for one formula of one sheet.
class TBookFormulaContext final : public IFormulaContext {
public:
    TBookFormulaContext(CFCB& book, CSCB& sheet) : m_book(book), m_sheet(sheet) {}

    int RefSheet(std::u16string_view name) override {
        bool listed = false;
        ForEachListedName(m_sheet.m_strRefSheetList, [&](std::u16string_view n) {
            listed = EqualNoCase(n, name);
            return listed;
        });
        if (!listed) return -1;
        for (std::size_t i = 0; i < m_book.SheetCount(); ++i) {
            const CSCB* s = m_book.Sheet(static_cast<std::int64_t>(i));
            if (s && EqualNoCase(s->Name(), name)) return static_cast<int>(i);
        }
        return -1;
    }

    // The entry is matched on all three fields: a template may hold entries
    // of external books with the same sheet numbers.
    int XtiIndex(int first, int last) override {
        int sb = OwnSupBook(m_book);
        if (sb < 0) sb = AppendOwnSupBook(m_book);
        if (sb < 0) return -1;
        auto& xti = m_book.m_lstXti;
        for (std::size_t i = 0; i < xti.size(); ++i)
            if (xti[i].iSupBook == sb && xti[i].itabFirst == first && xti[i].itabLast == last)
                return static_cast<int>(i);
        if (xti.size() >= 0xFFFF) return -1;   // the EXTERNSHEET count is 16-bit
        xti.push_back(XTI_t{static_cast<std::uint16_t>(sb), static_cast<std::uint16_t>(first),
                            static_cast<std::uint16_t>(last)});
        return static_cast<int>(xti.size() - 1);
    }

    // Position (from 1) of the sheet's first EXTERNSHEET record naming the
    // sheet; all of the sheet's EXTERNSHEET records count, whatever they name.
    int ExternSheetIndex(int sheet) override {
        const CSCB* target = m_book.Sheet(sheet);
        if (!target) return -1;
        int pos = 0;
        for (const ListRec& r : m_sheet.m_lstKept.Recs()) {
            if (r.id != kRecEXTERNSHEET) continue;
            ++pos;
            if (r.len < 2 || r.bytes.size() < r.len) continue;
            const std::size_t n = r.bytes[0];
            if (r.bytes[1] != kExtOwnSheet || 2 + n > r.len) continue;
            std::u16string name = Cp932ToUtf16(
                std::string_view(reinterpret_cast<const char*>(r.bytes.data() + 2), n));
            if (!EqualNoCase(name, target->Name())) continue;
            bool known = false;
            for (const auto& s : m_sheet.m_refSheets) known |= EqualNoCase(s, target->Name());
            if (!known) m_sheet.m_refSheets.push_back(target->Name());
            return pos;
        }
        return -1;
    }

    // NAME records of the globals, counted from 1.  A name local to the
    // writing sheet wins over a global one of the same text; built-in names
    // are never matched by text.
    int NameIndex(std::u16string_view name) override {
        const bool b8 = m_book.Is97();
        int idx = 0, global = -1;
        const int self = SheetIndex() + 1;
        for (const ListRec& r : m_book.m_lstNames.Recs()) {
            if (r.id != kRecNAME) continue;
            ++idx;
            if (r.len < 14 || r.bytes.size() < r.len) continue;
            const std::uint8_t* d = r.bytes.data();
            if (GetU16(d) & 0x0020) continue;   // built-in name
            const std::size_t cch = d[3];
            const std::uint16_t itab = GetU16(d + 8);
            // BIFF8: cch characters after an option byte; BIFF5: cch bytes of
            // Shift-JIS.  A body cut short never matches.
            std::u16string text = DecodeBiffBody(d + 14, r.len - 14, cch, b8);
            if (b8 ? text.size() != cch : 14 + cch > r.len) continue;
            if (!EqualNoCase(text, name)) continue;
            if (itab == self) return idx;
            if (itab == 0 && global < 0) global = idx;
        }
        return global;
    }

private:
    int SheetIndex() const {
        for (std::size_t i = 0; i < m_book.SheetCount(); ++i)
            if (m_book.Sheet(static_cast<std::int64_t>(i)) == &m_sheet) return static_cast<int>(i);
        return -1;
    }

    CFCB& m_book;
    CSCB& m_sheet;
};

bool SplitXf(std::int32_t xfno, std::uint16_t& xf, bool& merge) {
    if (xfno < -0xFFFF || xfno > 0xFFFF) return false;
    merge = xfno >= 0;
    xf = static_cast<std::uint16_t>(xfno < 0 ? -xfno : xfno);
    return true;
}

bool KnownError(std::uint8_t code) {
    switch (code) {
        case kErrNull: case kErrDiv0: case kErrValue: case kErrRef: case kErrName: case kErrNum: case kErrNA:
            return true;
        default:
            return false;
    }
}

// Fills the cached-result bytes and option flags of the FORMULA data and
// builds the STRING record of a text result.  0 or a negative code.
std::int32_t CachedResult(const FUNCANSERW_t* ans, bool b8, std::uint8_t* head, std::vector<std::uint8_t>& trailer) {
    std::uint8_t* res = head + 6;
    if (!ans) {
        PutU16(head + 14, 0x0003);
        return XE_OK;
    }
    PutU16(head + 14, 0);
    switch (ans->nType) {
        case 0:
            // A NaN or infinity would read back as another kind of result
            // when its top bytes are FF FF; spreadsheets hold no such number.
            if (!std::isfinite(ans->dValue)) return XE_VALUE;
            PutF64(res, ans->dValue == 0.0 ? 0.0 : ans->dValue);
            return XE_OK;
        case 1:
        case 2: {
            const double v = ans->dValue;
            if (!std::isfinite(v) || v < 0 || v >= 256) return XE_VALUE;
            std::uint8_t code = static_cast<std::uint8_t>(static_cast<int>(v));
            if (ans->nType == 1 && code > 1) return XE_VALUE;
            if (ans->nType == 2 && !KnownError(code)) return XE_VALUE;
            res[0] = static_cast<std::uint8_t>(ans->nType);
            res[2] = code;
            res[6] = res[7] = 0xFF;
            return XE_OK;
        }
        case 3: {
            if (ans->nLen < 0 || ans->nLen > kMaxAnswerText) return XE_TEXTLEN;
            if (ans->nLen > 0 && !ans->szText) return XE_VALUE;
            std::u16string_view text(ans->szText ? ans->szText : u"", static_cast<std::size_t>(ans->nLen));
            res[6] = res[7] = 0xFF;
            trailer.clear();
            TLeWriter w(trailer);
            w.u16(kRecSTRING);
            w.u16(0);   // length, set below
            if (b8) PutBiff8String(w, text);
            else PutBiff5LongText(w, text, 65535);
            const std::size_t len = trailer.size() - 4;
            if (len > (b8 ? kMaxData8 : kMaxData5)) return XE_TEXTLEN;
            w.patch_u16(2, static_cast<std::uint16_t>(len));
            return XE_OK;
        }
        default:
            return XE_VALUE;
    }
}

}  // namespace

std::int32_t WriteFuncCell(CFCB* book, std::int32_t SheetNo, std::int32_t x, std::int32_t y, const char16_t* str,
                           std::int32_t xfno, const FUNCANSERW_t* pWAns) {
    try {
        std::int32_t rc = CheckFSM(book, SheetNo, x, y);
        if (rc < 0) return rc;
        if (book->m_bReadMode) return XE_READBOOK;
        std::uint16_t xf;
        bool merge;
        if (!SplitXf(xfno, xf, merge)) return XE_VALUE;
        CSCB* sheet = book->Sheet(SheetNo);
        const bool b8 = book->Is97();

        std::array<std::uint8_t, kFormulaHead + TSikiCnv::kMaxBytes> data{};
        std::vector<std::uint8_t> trailer;
        rc = CachedResult(pWAns, b8, data.data(), trailer);
        if (rc < 0) return rc;

        int n;
        {
            TSikiCnv cnv;
            TBookFormulaContext ctx(*book, *sheet);
            const std::u16string_view text = str ? std::u16string_view(str, U16Len(str)) : std::u16string_view();
            const std::size_t room = std::min(TSikiCnv::kMaxBytes, (b8 ? kMaxData8 : kMaxData5) - kFormulaHead);
            n = cnv.STRtoSIKI(text, b8, &ctx, data.data() + kFormulaHead, room);
            if (n < 0) return FE_FORMULA;   // every compile failure; the reason is the compiler's
            PutU16(data.data() + 20, static_cast<std::uint16_t>(cnv.TokenLength()));
        }
        PutU16(data.data(), static_cast<std::uint16_t>(y));
        PutU16(data.data() + 2, static_cast<std::uint16_t>(x));
        PutU16(data.data() + 4, xf);
        PutU32(data.data() + 16, 0);
        return RecWrt(book, SheetNo, x, y, kRecFORMULA, std::span<std::uint8_t>(data.data(), kFormulaHead + n), merge,
                      trailer);
    } catch (const std::bad_alloc&) {
        return FE_MEMORY;
    } catch (...) {
        return FE_MEMORY;
    }
}

std::int32_t XP_WriteFunc3W(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y,
                            const char16_t* str, std::int32_t xfno, const FUNCANSERW_t* pWAns) {
    return WriteFuncCell(LookupBook(dwID), SheetNo, x, y, str, xfno, pWAns);
}

std::int32_t XP_WriteFuncW(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y,
                           const char16_t* str) {
    return XP_WriteFunc3W(dwID, SheetNo, x, y, str, 15, nullptr);
}

std::int32_t XP_SetRefSheetW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szSheets) {
    try {
        CFCB* book = LookupBook(dwID);
        std::int32_t rc = CheckFS(book, SheetNo);
        if (rc < 0) return rc;
        if (book->m_bReadMode) return XE_READBOOK;
        CSCB* sheet = book->Sheet(SheetNo);
        const std::u16string_view list = szSheets ? std::u16string_view(szSheets, U16Len(szSheets)) : u"";

        // At most one name per sheet of the book is read.
        std::vector<std::u16string_view> names;
        std::u16string_view rest = list;
        while (names.size() < book->SheetCount()) {
            std::size_t slash = rest.find(u'/');
            std::u16string_view name = rest.substr(0, slash);
            if (name.empty() || name.size() > kMaxSheetName) return XE_VALUE;
            names.push_back(name);
            if (slash == std::u16string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
        if (names.empty()) return XE_VALUE;

        if (!book->Is97()) {
            // EXTERNCOUNT counts the sheet's EXTERNSHEET records.
            List& kept = sheet->m_lstKept;
            std::size_t at = kept.Count();
            for (std::size_t i = 0; i < kept.Count(); ++i)
                if (kept.At(i).id == kRecEXTERNCOUNT) {
                    at = i;
                    break;
                }
            if (at < kept.Count()) {
                const ListRec& r = kept.At(at);
                const std::uint32_t old = r.len >= 2 ? GetU16(r.bytes.data()) : 0;
                if (old + names.size() > 0xFFFF) return XE_VALUE;
                std::uint8_t v[2];
                PutU16(v, static_cast<std::uint16_t>(old + names.size()));
                if (kept.SetData(at, v) < 0) return -1;
            } else if (kept.apd(kRecEXTERNCOUNT, static_cast<std::uint16_t>(names.size())) < 0) {
                return -1;
            }
            for (std::u16string_view name : names) {
                std::string sj = Utf16ToCp932(name);
                sj.resize(Cp932CutLength(sj, 255));
                std::vector<std::uint8_t> d;
                TLeWriter w(d);
                w.u8(static_cast<std::uint8_t>(sj.size()));
                w.u8(kExtOwnSheet);
                w.bytes(sj.data(), sj.size());
                if (kept.apd(kRecEXTERNSHEET, d) < 0) return -1;
            }
        } else if (OwnSupBook(*book) < 0 && AppendOwnSupBook(*book) < 0) {
            // One own-book SUPBOOK per book, however often sheets are declared.
            return -1;
        }
        sheet->m_strRefSheetList.assign(list);
        return XE_OK;
    } catch (...) {
        return -1;
    }
}

}  // namespace LedrixR
