// Attribute, font and palette answers from the tables of a book being
// written.
#include "api/detail/AttrQuery.h"

#include <algorithm>

#include "engine/io/ByteIO.h"
#include "engine/model/BookTable.h"
#include "engine/text/BiffString.h"

namespace LedrixR::attrq {

namespace {

constexpr std::int32_t kNotFound = -1;
constexpr std::int32_t kDefaultCellXf = 15;

// FONT 0x0031 data (BIFF8 and BIFF5 alike up to the name).
//  off size
//    0    2  height in twips
//    2    2  options: 0x0002 italic, 0x0008 strike-out (BIFF5 also 0x0001 bold)
//    4    2  colour index, 0x7FFF automatic
//    6    2  weight: 400 normal, 700 bold
//    8    2  escapement: 1 superscript, 2 subscript
//   10    1  underline
//   11    3  family, character set, reserved
//   14  var  name: BIFF8 count, option byte, body; BIFF5 length byte, CP932 bytes
constexpr std::size_t kFontHead = 14;

bool DecodeFont(std::span<const std::uint8_t> d, bool is97, std::size_t maxName, FontDesc& out) {
    if (d.size() < kFontHead + 1) return false;
    TLeReader rd(d);
    const std::uint16_t height = rd.u16(), options = rd.u16(), colour = rd.u16(), weight = rd.u16(),
                        escapement = rd.u16();
    const std::uint8_t uline = rd.u8();
    if (!rd.ok()) return false;
    std::int32_t style = 0;
    if (weight != 400) style |= kFontBold;
    if (options & 0x0002) style |= kFontItalic;
    if (options & 0x0008) style |= kFontStrike;
    if (escapement == 1) style |= kFontSuper;
    if (escapement == 2) style |= kFontSub;
    // The name's bytes are bounded by the record: a count larger than what
    // is stored yields the characters that are there.
    const std::size_t cch = d[kFontHead];
    std::u16string name = DecodeBiffBody(d.data() + kFontHead + 1, d.size() - kFontHead - 1, cch, is97);
    if (name.size() > maxName) name.resize(maxName);
    out.name = std::move(name);
    out.point = height / 20.0;
    out.colour = colour == 0x7FFF ? 0 : colour;
    out.style = style;
    out.uline = uline;
    return true;
}

// The list position of a font index as the tables number them.
std::int64_t FontPos(std::int64_t fontNo) { return FontIndexToPos(fontNo); }

// The font word of an XF record, -1 when the table has no such XF.
std::int32_t XfFontNo(const CFCB& book, std::int32_t xf) {
    if (xf < 0 || static_cast<std::size_t>(xf) >= book.m_lstXF.Count()) return -1;
    const std::span<const std::uint8_t> d = book.m_lstXF.At(static_cast<std::size_t>(xf)).Data();
    return d.size() >= 2 ? GetU16(d.data()) : -1;
}

std::int32_t XfFontOf(const CFCB& book, std::int32_t xf, FontDesc& font, std::int32_t& fontNo) {
    font = FontDesc{};
    fontNo = -1;
    if (xf < 0 || xf == kDefaultCellXf) return XE_OK;
    const std::int32_t no = XfFontNo(book, xf);
    if (no < 0) return kNotFound;
    const std::int64_t pos = FontPos(no);
    if (pos < 0 || static_cast<std::size_t>(pos) >= book.m_lstFnt.Count()) return kNotFound;
    if (!DecodeFont(book.m_lstFnt.At(static_cast<std::size_t>(pos)).Data(), book.Is97(), 0xFFFF, font)) {
        font = FontDesc{};
        return kNotFound;
    }
    fontNo = no;
    return XE_OK;
}

}  // namespace

std::int32_t GetCellAttr(std::uint32_t id, std::int32_t sheet, std::int32_t x, std::int32_t y, std::int32_t& xf) {
    try {
        const CFCB* book = LookupBook(id);
        if (!book) return XE_HANDLE;
        if (book->m_bReadMode) return XE_READBOOK;
        const CSCB* s = book->Sheet(sheet);
        if (!s || x < 0 || x > 255 || y < 0 || static_cast<std::uint32_t>(y) >= book->MaxRow()) return kNotFound;
        CellHit hit;
        if (!s->m_cells.Find(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), hit)) return kNotFound;
        xf = hit.xf;
        return XE_OK;
    } catch (...) {
        return XE_ADDREC;
    }
}

std::int32_t XfFont(std::uint32_t id, std::int32_t xf, FontDesc& font, std::int32_t& fontNo) {
    try {
        const CFCB* book = LookupBook(id);
        if (!book) return XE_HANDLE;
        return XfFontOf(*book, xf, font, fontNo);
    } catch (...) {
        return XE_ADDREC;
    }
}

std::int32_t GetFontItem(std::uint32_t id, std::int32_t sheet, std::int32_t x, std::int32_t y, FontDesc& font,
                         std::int32_t& fontNo) {
    try {
        font = FontDesc{};
        fontNo = -1;
        const CFCB* book = LookupBook(id);
        if (!book) return XE_HANDLE;
        if (book->m_bReadMode) return XE_OK;
        std::int32_t xf = -1;
        if (GetCellAttr(id, sheet, x, y, xf) != XE_OK) return XE_OK;
        return XfFontOf(*book, xf, font, fontNo);
    } catch (...) {
        return XE_ADDREC;
    }
}

std::int32_t GetAttr(std::uint32_t id, std::int32_t xf, CELLATTR_t& out) {
    try {
        const CFCB* book = LookupBook(id);
        if (!book) return XE_HANDLE;
        if (book->m_bReadMode) return kQueryPending;
        if (!book->Is97()) return XE_READBOOK;
        if (xf < 0) xf = kDefaultCellXf;
        if (static_cast<std::size_t>(xf) >= book->m_lstXF.Count()) return kNotFound;
        CELLATTR_t a;
        if (SetXfToAttr(book->m_lstXF.At(static_cast<std::size_t>(xf)).Data(), true, a) != 0) return kNotFound;
        out = a;
        return XE_OK;
    } catch (...) {
        return XE_ADDREC;
    }
}

std::int32_t GetXfSet(std::uint32_t id, std::int32_t xf, CELLATTR_t& out) {
    try {
        const CFCB* book = LookupBook(id);
        if (!book) return XE_HANDLE;
        out = GetXfPtr(*book, xf);
        return XE_OK;
    } catch (...) {
        return XE_ADDREC;
    }
}

std::int32_t GetAttrDetails(std::uint32_t id, std::int32_t xf, std::int32_t item, std::int32_t& value) {
    CELLATTR_t a;
    const std::int32_t r = GetXfSet(id, xf, a);
    if (r != XE_OK) return r;
    const std::int16_t* f = nullptr;
    switch (item) {
    case 0: f = &a.FmtNo; break;
    case 1: f = &a.FntNo; break;
    case 2: f = &a.sRit; break;
    case 3: f = &a.sLft; break;
    case 4: f = &a.sTop; break;
    case 5: f = &a.sBtm; break;
    case 6: f = &a.sgDiag; break;
    case 7: f = &a.sDiag; break;
    case 8: f = &a.pRit; break;
    case 9: f = &a.pLft; break;
    case 10: f = &a.pTop; break;
    case 11: f = &a.pBtm; break;
    case 12:
    case 13: f = &a.pDiag; break;
    case 14: f = &a.fPat; break;
    case 15: f = &a.fPatFG; break;
    case 16: f = &a.fPatBG; break;
    default: break;
    }
    if (f) value = *f;
    return XE_OK;
}

std::int32_t GetAttrCnt(std::uint32_t id, std::int32_t& xfs, std::int32_t& formats, std::int32_t& fonts) {
    try {
        const CFCB* book = LookupBook(id);
        if (!book) return XE_HANDLE;
        if (book->m_bReadMode) return kQueryPending;
        xfs = static_cast<std::int32_t>(book->m_lstXF.Count());
        formats = static_cast<std::int32_t>(book->m_lstFmt.Count());
        fonts = static_cast<std::int32_t>(book->m_lstFnt.Count());
        return XE_OK;
    } catch (...) {
        return XE_ADDREC;
    }
}

std::int32_t GetFont(std::uint32_t id, std::int32_t fontNo, std::size_t maxName, FontDesc& font) {
    try {
        const CFCB* book = LookupBook(id);
        if (!book) return XE_HANDLE;
        if (book->m_bReadMode) return kQueryPending;
        font.name = book->m_strDefFontName.substr(0, maxName);
        font.point = book->m_dDefFontSize;
        // Index 4 does not exist in the file format; it is answered with the
        // record after font 3, like index 5.
        const std::int64_t pos = fontNo == 4 ? 4 : FontPos(fontNo);
        if (pos < 0 || static_cast<std::size_t>(pos) >= book->m_lstFnt.Count()) return XE_OK;
        FontDesc f;
        if (DecodeFont(book->m_lstFnt.At(static_cast<std::size_t>(pos)).Data(), book->Is97(), maxName, f)) font = f;
        return XE_OK;
    } catch (...) {
        return XE_ADDREC;
    }
}

std::int32_t GetPalette(std::uint32_t id, std::array<std::uint32_t, 56>& out) {
    try {
        const CFCB* book = LookupBook(id);
        if (!book) return XE_HANDLE;
        if (book->m_bReadMode) return kQueryPending;
        // PALETTE 0x0092: count (16-bit), then count entries of red, green,
        // blue and one unused byte.
        if (book->m_lstPalette.Count() == 0) return 0;
        const std::span<const std::uint8_t> d = book->m_lstPalette.At(0).Data();
        if (d.size() < 2) return 0;
        const std::size_t stored = (d.size() - 2) / 4;
        const std::size_t n = std::min<std::size_t>({GetU16(d.data()), stored, out.size()});
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* e = d.data() + 2 + 4 * i;
            out[i] = static_cast<std::uint32_t>(e[0]) | (static_cast<std::uint32_t>(e[1]) << 8) |
                     (static_cast<std::uint32_t>(e[2]) << 16);
        }
        return static_cast<std::int32_t>(n);
    } catch (...) {
        return XE_ADDREC;
    }
}

}  // namespace LedrixR::attrq
