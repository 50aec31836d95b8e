// The attribute walk's cell and font lookups; the getters' queries in the
// public class's output forms.
#include "api/detail/AttrQuery.h"

#include <vector>

#include "engine/model/BookTable.h"
#include "engine/read/Query.h"

namespace LedrixR::attrq {

namespace {

constexpr std::int32_t kNotFound = -1;
// Cells with this XF count as having no format of their own in RowXfRuns and XfFont; GetCellAttr
// reports it like any other.
constexpr std::int32_t kDefaultCellXf = 15;
// Room for the longest name a FONT record can hold (255 units).
constexpr std::int32_t kNameUnits = 256;

}  // namespace

std::int32_t GetCellAttr(std::uint32_t id, std::int32_t sheet, std::int32_t x, std::int32_t y, std::int32_t& xf) {
    try {
        const CFCB* book = LookupBook(id);
        if (!book) return XE_HANDLE;
        if (book->m_bReadMode) return XE_READBOOK;
        const CSCB* s = book->Sheet(sheet);
        // Negative positions are refused before the casts to unsigned below, where they would turn
        // into huge ones.
        if (!s || x < 0 || x > 255 || y < 0 || static_cast<std::uint32_t>(y) >= book->MaxRow()) return kNotFound;
        CellHit hit;
        if (!s->m_cells.Find(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), hit)) return kNotFound;
        // Written only when a record was found; every other path leaves the caller's xf as it was.
        xf = hit.xf;
        return XE_OK;
    } catch (...) {
        return XE_ADDREC;
    }
}

// Each corner is checked by itself; the order of start and end is not, so a reversed area on the
// sheet passes.
std::int32_t CheckArea(std::uint32_t id, std::int32_t sx, std::int32_t sy, std::int32_t ex, std::int32_t ey) {
    const CFCB* book = LookupBook(id);
    if (!book) return XE_HANDLE;
    // 64 bits hold negative rows as well as the row count, so the comparisons need no casts.
    const std::int64_t rows = book->MaxRow();
    for (std::int64_t x : {sx, ex})
        if (x < 0 || x > 255) return XE_ADDRESS;
    for (std::int64_t y : {sy, ey})
        if (y < 0 || y >= rows) return XE_ADDRESS;
    return XE_OK;
}

std::int32_t RowXfRuns(std::uint32_t id, std::int32_t sheet, std::int32_t y, std::int32_t sx, std::int32_t ex,
                       std::vector<XfRun>& out) {
    try {
        // Cleared before any check, so a caller never sees the runs of an earlier call, even on an
        // error.
        out.clear();
        const CFCB* book = LookupBook(id);
        if (!book) return XE_HANDLE;
        if (sx > ex) return XE_OK;
        const CSCB* s = book->m_bReadMode ? nullptr : book->Sheet(sheet);
        const CellRow* row = s && y >= 0 ? s->m_cells.Row(static_cast<std::uint32_t>(y)) : nullptr;
        // A row without records is answered as one run, without searching column by column.
        if (!row) {
            out.push_back(XfRun{sx, ex, -1});
            return XE_OK;
        }
        for (std::int32_t x = sx; x <= ex; ++x) {
            std::int32_t xf = -1;
            CellHit hit;
            if (x >= 0 && x <= 255 && s->m_cells.Find(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), hit) &&
                hit.xf != kDefaultCellXf)
                xf = hit.xf;
            // A run grows while the format stays the same. Columns 0 to 4 with XFs 21, 21, no
            // record, 15 and 30 give the runs 0 to 1 with 21, 2 to 3 with -1, and 4 with 30.
            if (!out.empty() && out.back().xf == xf && out.back().x1 == x - 1)
                out.back().x1 = x;
            else
                out.push_back(XfRun{x, x, xf});
        }
        return XE_OK;
    } catch (...) {
        return XE_ADDREC;
    }
}

std::int32_t XfFont(std::uint32_t id, std::int32_t xf, FontDesc& font, std::int32_t& fontNo) {
    // The outputs are reset first, so each early return leaves the empty description and index -1.
    font = FontDesc{};
    fontNo = -1;
    if (xf < 0 || xf == kDefaultCellXf) return XE_OK;
    const std::int32_t no = XM_GetCellFntNo(id, xf);
    if (no < 0) return no == XE_HANDLE ? XE_HANDLE : kNotFound;
    // The font query answers a number the book lacks with the default font;
    // a cell naming such a font has no font to change.
    std::int32_t nFonts = 0;
    if (XP_GetAttrCnt(id, nullptr, nullptr, &nFonts) != 0) return kNotFound;
    // Font numbers are not table positions, so the number is converted before it is compared with
    // the font count.
    const std::int64_t pos = FontIndexToPos(no);
    if (pos < 0 || pos >= nFonts) return kNotFound;
    char16_t name[kNameUnits] = {};
    FontDesc f;
    // The buffer size is passed in bytes, not units: 512 for the 256 units. The results go into a
    // local description, so a failed query leaves the caller's empty.
    if (XP_GetFontW(id, no, name, sizeof name, &f.point, &f.colour, &f.style, &f.uline) != 0) return kNotFound;
    f.name = name;
    font = std::move(f);
    fontNo = no;
    return XE_OK;
}

std::int32_t GetXfSet(std::uint32_t id, std::int32_t xf, CELLATTR_t& out) {
    try {
        const CFCB* book = LookupBook(id);
        if (!book) return XE_HANDLE;
        // The caller gets its own copy of the set and may change it without touching the book's
        // tables.
        out = GetXfPtr(*book, xf);
        return XE_OK;
    } catch (...) {
        return XE_ADDREC;
    }
}

std::int32_t GetAttr(std::uint32_t id, std::int32_t xf, CELLATTR_t& out) { return XP_GetAttr(id, xf, &out); }

std::int32_t GetAttrDetails(std::uint32_t id, std::int32_t xf, std::int32_t item, std::int32_t& value) {
    return XP_GetAttrDetails(id, xf, item, &value);
}

std::int32_t GetAttrCnt(std::uint32_t id, std::int32_t& xfs, std::int32_t& formats, std::int32_t& fonts) {
    return XP_GetAttrCnt(id, &xfs, &formats, &fonts);
}

std::int32_t GetFont(std::uint32_t id, std::int32_t fontNo, std::size_t maxName, FontDesc& font) {
    try {
        // One unit more than maxName, for the terminator.
        std::vector<char16_t> name(maxName + 1, u'\0');
        // Works on a copy, so a failed query cannot leave the caller's font half changed.
        FontDesc f = font;
        // The size is given in bytes, two per unit: a maxName of 31 makes 32 units, or 64 bytes.
        const std::int32_t r = XP_GetFontW(id, fontNo, name.data(), static_cast<std::int32_t>(name.size() * 2),
                                           &f.point, &f.colour, &f.style, &f.uline);
        if (r != 0) return r;
        f.name = name.data();
        font = std::move(f);
        return XE_OK;
    } catch (...) {
        return XE_ADDREC;
    }
}

std::int32_t GetPalette(std::uint32_t id, std::array<std::uint32_t, 56>& out) {
    // The array's size goes along as the limit, so the 56 entries are stated only in the parameter
    // type.
    return XP_GetPalette(id, out.data(), static_cast<std::int32_t>(out.size()));
}

}  // namespace LedrixR::attrq
