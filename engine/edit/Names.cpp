/*
 * Finds the cells a defined name refers to on one sheet of an open book. XP_GetCellNameW gathers
 * the NAME records and the XTI table into a BookNames, through FromReader when the book has a
 * reader and FromBook otherwise, then walks the records in order. NameText turns a record into
 * text and gives the offset of its formula, and FirstArea decodes the first reference found there.
 * The gathered names are spans, not copies, so the bytes behind them must stay in place during the
 * search.
 */
#include "engine/edit/Names.h"

#include <new>
#include <span>
#include <string>
#include <vector>

#include "engine/io/ByteIO.h"
#include "engine/model/CFCB.h"
#include "engine/read/BookReader.h"
#include "engine/read/ReadEngine.h"
#include "engine/text/BiffString.h"
#include "engine/text/Unicnv.h"
#include "engine/write/Engine.h"

namespace LedrixR {
namespace {

constexpr std::uint16_t kNAME = 0x0018;
constexpr std::uint16_t kEXTERNSHEET = 0x0017;
constexpr std::uint16_t kCONTINUE = 0x003C;
constexpr std::uint16_t kEOF = 0x000A;
constexpr std::uint16_t kBuiltIn = 0x0020;
constexpr std::size_t kNameHead = 14;

// Token codes without their class bits (0x20 reference, 0x40 value, 0x60
// array all share the low five bits).
constexpr std::uint8_t kPtgMemFunc = 0x09;
constexpr std::uint8_t kPtgRef3d = 0x1A;
constexpr std::uint8_t kPtgArea3d = 0x1B;

struct NameView {
    std::span<const std::uint8_t> data;
};

struct BookNames {
    bool biff8 = true;
    std::vector<std::span<const std::uint8_t>> names;
    std::vector<XTI_t> xti;
    std::vector<std::uint8_t> xtiBytes;  // a read book's EXTERNSHEET data, CONTINUEs joined
};

// Name records and the XTI table of a read book: one pass over the globals.
void FromReader(const CBookReader& rd, BookNames& out) {
    out.biff8 = rd.IsBiff8();
    std::span<const std::uint8_t> s = rd.StreamBytes();
    std::size_t pos = 0;
    bool inExternSheet = false;
    // A record is a 2-byte id, a 2-byte length and the data. One that would run past the stream
    // ends the walk, and what was collected so far is kept.
    while (pos + 4 <= s.size()) {
        std::uint16_t id = GetU16(&s[pos]);
        std::uint16_t len = GetU16(&s[pos + 2]);
        if (pos + 4 + len > s.size()) break;
        std::span<const std::uint8_t> data = s.subspan(pos + 4, len);
        // The first EOF ends the globals; the walk must not run on into the sheets behind them.
        if (id == kEOF) break;
        if (id == kNAME) out.names.push_back(data);
        if (out.biff8 && id == kEXTERNSHEET) {
            out.xtiBytes.assign(data.begin(), data.end());
            inExternSheet = true;
        } else if (id == kCONTINUE && inExternSheet) {
            out.xtiBytes.insert(out.xtiBytes.end(), data.begin(), data.end());
        } else {
            // Another record in between clears the flag, so a CONTINUE that belongs to it is not
            // appended to the sheet table.
            inExternSheet = false;
        }
        pos += 4 + len;
    }
    if (out.xtiBytes.size() >= 2) {
        std::size_t n = GetU16(out.xtiBytes.data());
        // The stored count is capped by the bytes present: 14 bytes hold (14 - 2) / 6 = 2 entries
        // even if the count says 5.
        n = std::min(n, (out.xtiBytes.size() - 2) / 6);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* p = out.xtiBytes.data() + 2 + 6 * i;
            out.xti.push_back({GetU16(p), GetU16(p + 2), GetU16(p + 4)});
        }
    }
}

void FromBook(const CFCB& book, BookNames& out) {
    out.biff8 = book.Is97();
    for (const ListRec& r : book.m_lstNames.Recs())
        if (r.id == kNAME) out.names.push_back(r.Data());
    out.xti = book.m_lstXti;
}

// The text a NAME record stands for: "Print_Area" / "Print_Titles" for the
// built-in codes 6 and 7, else the decoded name.
bool NameText(std::span<const std::uint8_t> d, bool biff8, std::u16string& name, std::size_t& formulaAt) {
    if (d.size() < kNameHead + (biff8 ? 1u : 0u)) return false;
    const std::uint16_t flags = GetU16(d.data());
    const std::size_t cch = d[3];
    // The formula follows the name. Five characters end at 15 + 5 = 20 in BIFF8, at 15 + 10 = 25
    // when bit 0 of the option byte marks 16-bit characters, and at 14 + 5 = 19 in BIFF5.
    std::size_t body = biff8 ? 15 : 14;
    std::size_t bytes = cch;
    if (biff8 && (d[14] & 1)) bytes = 2 * cch;
    if (body + bytes > d.size()) return false;
    formulaAt = body + bytes;
    // Built-in codes other than 6 and 7 fall through and are decoded as a one-character name.
    if ((flags & kBuiltIn) && cch == 1) {
        std::uint8_t code = d[body];
        if (code == 6) {
            name = u"Print_Area";
            return true;
        }
        if (code == 7) {
            name = u"Print_Titles";
            return true;
        }
    }
    if (biff8)
        name = DecodeBiffBody(d.data() + 14, d.size() - 14, cch, true);
    else
        name = Cp932ToUtf16(std::string_view(reinterpret_cast<const char*>(d.data() + body), cch));
    return true;
}

// 1 found (rect set), 0 not on this sheet (go on), -1 no usable area (stop).
int FirstArea(std::span<const std::uint8_t> d, std::size_t at, bool biff8, bool global, std::int32_t sheet,
              const std::vector<XTI_t>& xti, XlNameRect& rect) {
    const std::size_t cce = d.size() >= 6 ? GetU16(d.data() + 4) : 0;
    if (at > d.size()) return -1;
    // A formula length that reaches beyond the record is cut to the bytes present.
    std::size_t end = std::min(d.size(), at + cce);
    TLeReader r(d.data() + at, end - at);
    std::uint8_t ptg = r.u8();
    // This token and its 2-byte size can stand in front of a list of references; both are skipped
    // to reach the first one.
    if (biff8 && (ptg & 0x1F) == kPtgMemFunc && (ptg & 0x60)) {
        r.u16();
        ptg = r.u8();
    }
    if (!r.ok()) return -1;
    const std::uint8_t base = ptg & 0x1F;
    // The class bits must be set: 0x3B is class 0x20 with base 0x1B, an area, while a bare 0x1B is
    // refused.
    if ((ptg & 0x60) == 0 || (base != kPtgRef3d && base != kPtgArea3d)) return -1;
    if (biff8) {
        std::uint16_t ixti = r.u16();
        if (base == kPtgRef3d) {
            std::uint16_t row = r.u16();
            std::uint16_t col = r.u16();
            // The top bits of the column word are relative-reference flags, so 0xC003 means column
            // 3.
            rect = {col & 0xFF, row, -1, -1};
        } else {
            std::uint16_t r1 = r.u16(), r2 = r.u16(), c1 = r.u16(), c2 = r.u16();
            rect = {c1 & 0xFF, r1, c2 & 0xFF, r2};
        }
        if (!r.ok()) return -1;
        // A local name was already matched by its sheet field. A global one needs an XTI entry
        // whose span includes the sheet, so a span of 1 to 3 accepts sheet 2; an index outside the
        // table counts as another sheet.
        if (global) {
            if (ixti >= xti.size()) return 0;
            const XTI_t& e = xti[ixti];
            if (sheet < e.itabFirst || sheet > e.itabLast) return 0;
        }
        return 1;
    }
    // BIFF5: ixals (2), 8 reserved bytes, first and last sheet (2 each),
    // then the cell or the area with 14-bit rows and byte columns.
    r.skip(2 + 8 + 4);
    if (base == kPtgRef3d) {
        std::uint16_t row = r.u16();
        std::uint8_t col = r.u8();
        rect = {col, row & 0x3FFF, -1, -1};
    } else {
        std::uint16_t r1 = r.u16(), r2 = r.u16();
        std::uint8_t c1 = r.u8(), c2 = r.u8();
        rect = {c1, r1 & 0x3FFF, c2, r2 & 0x3FFF};
    }
    return r.ok() ? 1 : -1;
}

}  // namespace

std::int32_t XP_GetCellNameW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* Name, XlNameRect* pRect) {
    try {
        CFCB* book = XM_Book(dwID);
        if (!book) return -3;
        // Bad arguments return before the result is touched; a search that fails later leaves it
        // all zero.
        if (!Name || !pRect || SheetNo < 0 || SheetNo > 0xFFFF) return -34;
        *pRect = XlNameRect{0, 0, 0, 0};
        BookNames names;
        if (CBookReader* rd = XM_Reader(book))
            FromReader(*rd, names);
        else
            FromBook(*book, names);
        const std::u16string_view want(Name);
        for (std::span<const std::uint8_t> d : names.names) {
            if (d.size() < 10) continue;
            const std::uint16_t itab = GetU16(d.data() + 8);
            const bool global = itab == 0;
            // The sheet field counts from 1, so SheetNo 2 matches a stored 3.
            if (!global && itab != SheetNo + 1) continue;
            std::u16string text;
            std::size_t formulaAt = 0;
            if (!NameText(d, names.biff8, text, formulaAt) || !EqualNoCase(text, want)) continue;
            XlNameRect rect;
            int r = FirstArea(d, formulaAt, names.biff8, global, SheetNo, names.xti, rect);
            // A reference to another sheet lets a later record with the same text match, but a
            // matching record without a usable area ends the search.
            if (r == 0) continue;
            if (r < 0) return -32;
            *pRect = rect;
            return 0;
        }
        return -32;
    } catch (const std::bad_alloc&) {
        return -40;
    } catch (...) {
        return -1;
    }
}

}  // namespace LedrixR
