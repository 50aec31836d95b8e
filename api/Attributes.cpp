// Cell attributes through the cursor: the attribute properties, Box, and the
// format, font and palette getters.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Ledrix.h"
#include "api/detail/AttrQuery.h"
#include "api/detail/AttrRequest.h"
#include "api/detail/Errors.h"
#include "api/detail/ExcelCtrl.h"
#include "api/detail/LedrixState.h"
#include "engine/tables/Tables.h"
#include "engine/vars/VarEngine.h"
#include "engine/write/Engine.h"

namespace LedrixR {

namespace {

constexpr std::int32_t kDefaultXf = 15;
constexpr std::size_t kMaxFormat = 255;
constexpr std::size_t kMaxFontName = 32;
constexpr std::size_t kFontInfoName = 511;
constexpr std::size_t kFontName = 64;

CellAttr ToPublic(const CELLATTR_t& a) {
    CellAttr o;
    o.FntNo = a.FntNo, o.FmtNo = a.FmtNo, o.alcH = a.alcH, o.alcK = a.alcK, o.alcV = a.alcV, o.alcO = a.alcO;
    o.sTop = a.sTop, o.sBtm = a.sBtm, o.sLft = a.sLft, o.sRit = a.sRit;
    o.pTop = a.pTop, o.pBtm = a.pBtm, o.pLft = a.pLft, o.pRit = a.pRit;
    o.fPat = a.fPat, o.fPatFG = a.fPatFG, o.fPatBG = a.fPatBG, o.fSFit = a.fSFit, o.fMCell = a.fMCell;
    o.sgDiag = a.sgDiag, o.sDiag = a.sDiag, o.pDiag = a.pDiag, o.sIdnt = a.sIdnt, o.alcO97 = a.alcO97;
    o.Locked = a.Locked, o.Hidden = a.Hidden;
    return o;
}

// An area item of the cursor: start and end (ends already set to the start
// where absent); single: the item named one cell.
struct ItemArea {
    std::int32_t sx, sy, ex, ey;
    bool single;
};

// Walks the cursor item by item.  A variable item goes to onVar(name,
// offset) (only with acceptVars; otherwise it does not resolve), any other
// to onArea(area).  checkFirst(area) runs before an item is resolved any
// further (the merge property refuses single cells there).  An item whose
// start does not resolve or lies beyond the sheet gives -32.  Stops at the
// first non-zero result and returns it.
template <class Check, class OnVar, class OnArea>
std::int32_t WalkItems(CursorLookup* lookup, std::u16string_view text, std::u16string_view keyword, bool acceptVars,
                       Check&& checkFirst, OnVar&& onVar, OnArea&& onArea) {
    std::size_t from = 0;
    std::int32_t r = 0;
    while (from != CursorItem::npos && from < text.size()) {
        const CursorItem item = CExcelCtrl::StrToPos(lookup, text, from, keyword, acceptVars);
        const CursorArea& a = item.area;
        ItemArea area{a.sx, a.sy, a.ex == -1 ? a.sx : a.ex, a.ey == -1 ? a.sy : a.ey, false};
        area.single = area.ex == area.sx && area.ey == area.sy;
        r = checkFirst(item.isVariable, area);
        if (r == 0) {
            if (item.isVariable) {
                r = onVar(std::u16string_view(item.varName), item.offset);
            } else if (a.sx == -1 || a.sy == -1 || a.sx > kMaxStartColumn || a.sy > kMaxStartRow) {
                r = -errLocate;
            } else {
                r = onArea(area);
            }
        }
        if (r != 0) return r;
        from = item.next;
    }
    return r;
}

// The occurrences of a template variable on the sheet, from the last to the
// first, each shifted by the offset.  -37 when the variable has none.
template <class OnCell>
std::int32_t EachOccurrenceBackwards(std::uint32_t id, std::int32_t sheet, std::u16string_view name,
                                     CursorOffset off, OnCell&& onCell) {
    const std::u16string var(name);
    std::int32_t pos = -1;
    for (;;) {
        std::int32_t px = 0, py = 0, found = 0;
        const std::int32_t r = XP_GetHensuPos2W(id, sheet, var.c_str(), &px, &py, &pos, &found);
        if (r != 0) return r;
        if (pos < 0 || !found) return 0;
        const std::int32_t c = onCell(px + off.x, py + off.y);
        if (c != 0) return c;
        // Index 0 was the first occurrence; asking again with -1 would start
        // over from the last one.
        if (pos == 0) return 0;
        --pos;
    }
}

// One attribute property being applied.
class AttrJob {
public:
    AttrJob(std::uint32_t id, std::int32_t sheet, std::int32_t sel, const CELLATTR_t& req, FontArg font)
        : m_id(id), m_sheet(sheet), m_sel(sel), m_req(req), m_font(font) {}

    // The request for cells whose own format is xf (-1: none): for a font
    // property, with the font worked out from that format's font.
    std::int32_t RequestFor(std::int32_t xf, CELLATTR_t& req) {
        req = m_req;
        if (!IsFontSel(m_sel)) return 0;
        // Cells of one format get the same font: worked out once per format.
        for (const auto& [k, f] : m_memo) {
            if (k == xf) {
                req.FntNo = f;
                return 0;
            }
        }
        FontDesc cur;
        std::int32_t fontNo = -1;
        if (attrq::XfFont(m_id, xf, cur, fontNo) != 0) return -errParam;
        std::int32_t fnt = fontNo;
        if (FontChange(m_sel, m_font, cur) &&
            (!cur.name.empty() || cur.point != -1.0 || cur.colour != -1 || cur.style != -1 || cur.uline != -1)) {
            // Properties a cell without a font of its own lacks are the
            // book's defaults: name and size by the engine's own rule, no
            // style bits and no underline (a style of -1 would read as
            // every bit set).
            fnt = XP_FontNoW(m_id, cur.name.c_str(), cur.point, cur.colour, std::max(cur.style, 0), cur.uline);
            if (fnt < 0) return fnt;
        }
        m_memo.emplace_back(xf, static_cast<std::int16_t>(fnt));
        req.FntNo = static_cast<std::int16_t>(fnt);
        return 0;
    }

    std::int32_t Cell(std::int32_t x, std::int32_t y) {
        std::int32_t xf = -1;
        if (attrq::GetCellAttr(m_id, m_sheet, x, y, xf) != 0 || xf == kDefaultXf) xf = -1;
        CELLATTR_t req;
        if (const std::int32_t r = RequestFor(xf, req); r != 0) return r;
        return XP_SetAttr2(m_id, m_sheet, x, y, &req);
    }

    std::int32_t Area(const ItemArea& a) {
        CELLATTR_t req;
        if (m_sel == kSelJoint) {
            // The merge flag goes to the whole area at once, which also
            // records the merged range.
            return XP_SetAttrExt2(m_id, m_sheet, a.sx, a.sy, a.ex, a.ey, &m_req);
        }
        // An area whose end lies before its start holds no cell.
        if (a.ex < a.sx || a.ey < a.sy) return 0;
        if (!IsFontSel(m_sel)) {
            // The request is the same for every cell: the range form merges
            // it into each cell's format exactly as cell by cell would, but
            // once per distinct format, and formats the empty cells of a row
            // with one MULBLANK instead of a BLANK each.  An area reaching off
            // the sheet is refused whole.
            return XP_SetAttrExt2(m_id, m_sheet, a.sx, a.sy, a.ex, a.ey, &m_req);
        }
        // A font property: the request depends on each cell's own format,
        // so each row goes in runs of cells sharing one.
        if (const std::int32_t r = attrq::CheckArea(m_id, a.sx, a.sy, a.ex, a.ey); r != 0) return r;
        for (std::int32_t y = a.sy; y <= a.ey; ++y) {
            if (const std::int32_t r = attrq::RowXfRuns(m_id, m_sheet, y, a.sx, a.ex, m_runs); r != 0) return r;
            for (const attrq::XfRun& run : m_runs) {
                if (const std::int32_t r = RequestFor(run.xf, req); r != 0) return r;
                if (const std::int32_t r = XP_SetAttrExt2(m_id, m_sheet, run.x0, y, run.x1, y, &req); r != 0)
                    return r;
            }
        }
        return 0;
    }

    std::int32_t Variable(std::u16string_view name, CursorOffset off) {
        return EachOccurrenceBackwards(m_id, m_sheet, name, off,
                                       [&](std::int32_t x, std::int32_t y) { return Cell(x, y); });
    }

private:
    std::uint32_t m_id;
    std::int32_t m_sheet;
    std::int32_t m_sel;
    CELLATTR_t m_req;
    FontArg m_font;
    std::vector<std::pair<std::int32_t, std::int16_t>> m_memo;   // cell XF (-1: none) -> font
    std::vector<attrq::XfRun> m_runs;
};

// Applies a property to the cursor; the engine's code (0 on success).
std::int32_t ApplyAttr(std::uint32_t id, std::int32_t sheet, std::u16string_view cursor, std::u16string_view keyword,
                       std::int32_t sel, const CELLATTR_t& req, FontArg font) {
    BookLookup lookup(id, sheet);
    AttrJob job(id, sheet, sel, req, font);
    return WalkItems(
        &lookup, cursor, keyword, true,
        [&](bool isVar, const ItemArea& a) -> std::int32_t {
            return sel == kSelJoint && (isVar || a.single) ? -errParam : 0;
        },
        [&](std::u16string_view name, CursorOffset off) { return job.Variable(name, off); },
        [&](const ItemArea& a) { return job.Area(a); });
}

}  // namespace

// ---------------------------------------------------------------------------
// Setters
// ---------------------------------------------------------------------------

void Ledrix::SetAttr(std::int32_t sel, std::u16string_view text, double number, std::int64_t value) noexcept {
    Guard<int>(0, [&] {
        if (!IsValid()) return 0;
        const tagBOOKINFO& b = *m_state->pBookInfo;
        const FontArg font{text, number, static_cast<std::int32_t>(value)};
        const std::int32_t r = ApplyAttr(b.dwID, b.nSheetNo, m_state->strCell, m_state->bridge.szKeyWord, sel,
                                         AttrRequestOf(sel, value), font);
        m_nErrorNo = ErrorFromResult(r);
        return 0;
    });
}

void Ledrix::Format(std::u16string_view format) noexcept {
    Guard<int>(0, [&] {
        if (!IsValid()) return 0;
        if (format.empty() || format.size() > kMaxFormat) {
            m_nErrorNo = errParam;
            return 0;
        }
        const std::u16string text = GeneralFormatText(format);
        // A format the tables refuse (too long once colour names are
        // translated, no room) is reported, not applied as "no change".
        const std::int32_t fmt = XP_FmtNoW(m_state->pBookInfo->dwID, text.c_str());
        if (fmt < 0) {
            m_nErrorNo = ErrorFromResult(fmt);
            return 0;
        }
        SetAttr(kSelFormat, {}, 0, fmt);
        return 0;
    });
}

void Ledrix::FontName(std::u16string_view name) noexcept {
    Guard<int>(0, [&] {
        if (!IsValid()) return 0;
        if (name.empty() || name.size() > kMaxFontName) {
            m_nErrorNo = errParam;
            return 0;
        }
        SetAttr(kSelFontName, name, 0, 0);
        return 0;
    });
}

void Ledrix::FontPoint(double point) noexcept {
    Guard<int>(0, [&] {
        if (!IsValid()) return 0;
        if (!(point >= 1.0 && point <= 409.0)) {
            m_nErrorNo = errParam;
            return 0;
        }
        SetAttr(kSelFontPoint, {}, point, 0);
        return 0;
    });
}

void Ledrix::FontColor(std::int32_t color) noexcept { SetAttr(kSelFontColor, {}, 0, color); }
void Ledrix::FontStyle(std::int32_t style) noexcept { SetAttr(kSelFontStyle, {}, 0, style); }
void Ledrix::FontULine(std::int32_t uline) noexcept { SetAttr(kSelFontULine, {}, 0, uline); }
void Ledrix::LineRight(std::uint32_t line) noexcept { SetAttr(kSelLineRight, {}, 0, line); }
void Ledrix::LineLeft(std::uint32_t line) noexcept { SetAttr(kSelLineLeft, {}, 0, line); }
void Ledrix::LineTop(std::uint32_t line) noexcept { SetAttr(kSelLineTop, {}, 0, line); }
void Ledrix::LineBottom(std::uint32_t line) noexcept { SetAttr(kSelLineBottom, {}, 0, line); }
void Ledrix::LineRightUp(std::uint32_t line) noexcept { SetAttr(kSelLineRightUp, {}, 0, line); }
void Ledrix::LineLeftUp(std::uint32_t line) noexcept { SetAttr(kSelLineLeftUp, {}, 0, line); }
void Ledrix::Pattern(std::uint32_t fill) noexcept { SetAttr(kSelPattern, {}, 0, fill); }
void Ledrix::BackColor(std::int32_t color) noexcept { SetAttr(kSelBackColor, {}, 0, color); }
void Ledrix::PosHorz(std::int32_t value) noexcept { SetAttr(kSelPosHorz, {}, 0, value); }
void Ledrix::PosVert(std::int32_t value) noexcept { SetAttr(kSelPosVert, {}, 0, value); }
void Ledrix::PosTurn(std::int32_t value) noexcept { SetAttr(kSelPosTurn, {}, 0, value); }
void Ledrix::OverReturn(bool value) noexcept { SetAttr(kSelOverReturn, {}, 0, value ? 1 : 0); }
void Ledrix::Fit(bool value) noexcept { SetAttr(kSelFit, {}, 0, value ? 1 : 0); }
void Ledrix::Joint(bool value) noexcept { SetAttr(kSelJoint, {}, 0, value ? 1 : 0); }
void Ledrix::Locked(bool value) noexcept { SetAttr(kSelLocked, {}, 0, value ? 1 : 0); }
void Ledrix::Hidden(bool value) noexcept { SetAttr(kSelHidden, {}, 0, value ? 1 : 0); }

void Ledrix::Box(std::uint32_t line, std::int32_t box) noexcept {
    Guard<int>(0, [&] {
        if (!IsValid()) return 0;
        // The style byte is checked, not the whole value: every style with
        // any colour index (lsSlantDashDot + a colour too) is a valid line.
        if ((line >> 24) > kMaxLineStyle || box < btBox || box > btRight) {
            m_nErrorNo = errParam;
            return 0;
        }
        using LineFn = std::int32_t (*)(std::uint32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                        std::int32_t, std::int32_t);
        static constexpr LineFn kFns[6] = {XP_BoxLine, XP_LtcLine, XP_OverLine, XP_UnderLine, XP_LeftLine, XP_RightLine};
        const LineFn fn = kFns[box];
        const std::int32_t code = BoxLineCode(line);
        const tagBOOKINFO& b = *m_state->pBookInfo;
        BookLookup lookup(b.dwID, b.nSheetNo);
        const std::int32_t r = WalkItems(
            &lookup, m_state->strCell, m_state->bridge.szKeyWord, false,
            [](bool, const ItemArea&) { return 0; }, [](std::u16string_view, CursorOffset) { return -errLocate; },
            [&](const ItemArea& a) { return fn(b.dwID, b.nSheetNo, a.sx, a.sy, a.ex, a.ey, code); });
        m_nErrorNo = ErrorFromResult(r);
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Getters
// ---------------------------------------------------------------------------

std::int32_t Ledrix::AttrNo() noexcept {
    return Guard<std::int32_t>(-1, [&] {
        if (!IsValid()) return -1;
        const tagBOOKINFO& b = *m_state->pBookInfo;
        std::int32_t xf = kDefaultXf;
        if (IsReadMode()) return xf;
        BookLookup lookup(b.dwID, b.nSheetNo);
        const CursorItem item = CExcelCtrl::StrToPos(&lookup, m_state->strCell, 0, m_state->bridge.szKeyWord, false);
        std::int32_t cellXf = kDefaultXf;
        if (attrq::GetCellAttr(b.dwID, b.nSheetNo, item.area.sx, item.area.sy, cellXf) == 0) xf = cellXf;
        return xf;
    });
}

bool Ledrix::Locked() noexcept {
    return Guard<bool>(false, [&] {
        const std::int32_t xf = AttrNo();
        if (xf < 0) return false;
        CELLATTR_t a;
        if (attrq::GetXfSet(m_state->pBookInfo->dwID, xf, a) != 0) return false;
        return a.Locked != 0;
    });
}

std::int32_t Ledrix::GetAttr(std::int32_t xfno, CellAttr& attr) noexcept {
    attr = CellAttr{};
    return Guard<std::int32_t>(-1, [&] {
        if (!IsValid()) return -1;
        CELLATTR_t a;
        const std::int32_t r = attrq::GetAttr(m_state->pBookInfo->dwID, xfno, a);
        m_nErrorNo = ErrorFromResult(r);
        if (r == 0) attr = ToPublic(a);
        return r;
    });
}

std::int32_t Ledrix::GetAttrCnt(std::int32_t& attr, std::int32_t& format, std::int32_t& font) noexcept {
    return Guard<std::int32_t>(-1, [&] {
        if (!IsValid()) return -1;
        std::int32_t x = 0, f = 0, n = 0;
        const std::int32_t r = attrq::GetAttrCnt(m_state->pBookInfo->dwID, x, f, n);
        m_nErrorNo = ErrorFromResult(r);
        if (r != 0) return r;
        attr = x;
        format = f;
        font = n;
        return 0;
    });
}

std::int32_t Ledrix::GetAttrDetails(std::int32_t attr) noexcept {
    return Guard<std::int32_t>(-1, [&] {
        if (!IsValid()) return -1;
        const std::int32_t xf = AttrNo();
        if (xf < 0) return -1;
        if (attr < atFormat || attr > atBackColor) return 0;
        std::int32_t value = 0;
        if (attrq::GetAttrDetails(m_state->pBookInfo->dwID, xf, attr, value) != 0) return -1;
        return value;
    });
}

std::int32_t Ledrix::GetFontInfo(std::int32_t fontno, std::u16string& fontname, double& fontpoint,
                                 std::int32_t& fontcolor, std::int32_t& fontstyle, std::int32_t& fontuline) noexcept {
    return Guard<std::int32_t>(-1, [&] {
        if (!IsValid()) return -1;
        FontDesc f;
        f.colour = f.style = f.uline = 0;
        const std::int32_t r = attrq::GetFont(m_state->pBookInfo->dwID, fontno, kFontInfoName, f);
        m_nErrorNo = ErrorFromResult(r);
        if (r != 0) return r;
        fontname = std::move(f.name);
        fontpoint = f.point;
        fontcolor = f.colour;
        fontstyle = f.style;
        fontuline = f.uline;
        return 0;
    });
}

std::int32_t Ledrix::GetFont(std::int32_t fontno, std::u16string& fontname, double& fontpoint,
                             std::int32_t& fontcolor, std::int32_t& fontstyle, std::int32_t& fontuline) noexcept {
    return Guard<std::int32_t>(-1, [&] {
        if (!IsValid()) return -1;
        FontDesc f;
        f.point = 0;
        f.colour = f.style = f.uline = 0;
        const std::int32_t r = attrq::GetFont(m_state->pBookInfo->dwID, fontno, kFontName, f);
        m_nErrorNo = ErrorFromResult(r);
        if (r != 0) f = FontDesc{{}, 0, 0, 0, 0};
        fontname = std::move(f.name);
        fontpoint = f.point;
        fontcolor = f.colour;
        fontstyle = f.style;
        fontuline = f.uline;
        return r;
    });
}

std::optional<std::vector<Color>> Ledrix::GetPalette() noexcept {
    return Guard<std::optional<std::vector<Color>>>(std::nullopt, [&]() -> std::optional<std::vector<Color>> {
        if (!IsValid()) return std::nullopt;
        std::array<std::uint32_t, 56> entries{};
        const std::int32_t n = attrq::GetPalette(m_state->pBookInfo->dwID, entries);
        if (n < 0) {
            m_nErrorNo = ErrorFromResult(n);
            return std::nullopt;
        }
        if (n == 0) return std::nullopt;
        const std::array<std::uint32_t, 64> argb = PaletteArgb(entries.data(), static_cast<std::size_t>(n));
        std::vector<Color> out;
        out.reserve(argb.size());
        for (std::uint32_t v : argb)
            out.push_back(Color{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
        return out;
    });
}

}  // namespace LedrixR
