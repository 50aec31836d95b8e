// Sheet commands of the workbook object: the current sheet and its name,
// column widths and row heights through the cursor, grid lines and zoom.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "Ledrix.h"
#include "api/detail/Errors.h"
#include "api/detail/ExcelCtrl.h"
#include "api/detail/LedrixState.h"
#include "engine/read/Query.h"
#include "engine/write/ColRow.h"
#include "engine/write/Engine.h"

namespace LedrixR {

namespace {

// Counted in UTF-16 units, since the check compares name.size(): a character outside the basic
// plane uses two of the 31.
constexpr std::size_t kMaxSheetName = 31;
// The engine's sheet-name buffer: 64 units and the terminator.
constexpr std::int32_t kSheetNameBuf = 65;

// The width handed to the engine: hundredths of a character for a width
// given in characters, the raw COLINFO width (1/256 of a character, as a
// negative number) passed through.  Values beyond the 32-bit range are held
// at its edge, where the engine refuses them as too wide; false for NaN,
// which names no width at all.
bool EngineWidth(double width, std::int32_t& out) {
    if (std::isnan(width)) return false;
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    // Both branches round toward zero: 10.5 characters become 1050, a raw -2560.7 becomes -2560.
    const double v = width >= 0 ? std::floor(width * 100.0) : std::ceil(width);
    // The range is tested before the cast because converting a double outside the 32-bit range is
    // undefined behaviour; infinities end at the edges too. The lower edge is -2147483647 rather
    // than the type's minimum, so the result can be negated without overflow.
    out = v >= kMax ? std::numeric_limits<std::int32_t>::max()
          : v <= -kMax ? -std::numeric_limits<std::int32_t>::max()
                       : static_cast<std::int32_t>(v);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sheets
// ---------------------------------------------------------------------------

void Ledrix::SheetName(std::u16string_view name) noexcept {
    Guard<int>(0, [&] {
        if (!IsValid()) return 0;
        // Only the length is checked here; whether the engine accepts the characters shows in its
        // result code.
        if (name.empty() || name.size() > kMaxSheetName) {
            m_nErrorNo = errParam;
            return 0;
        }
        const tagBOOKINFO& b = *m_state->pBookInfo;
        // A string_view need not end in a terminator, which c_str() must supply, so the name is
        // copied first.
        const std::u16string z(name);
        m_nErrorNo = ErrorFromResult(XP_SheetNameW(b.dwID, b.nSheetNo, z.c_str()));
        return 0;
    });
}

std::u16string Ledrix::SheetName() noexcept {
    return Guard<std::u16string>(std::u16string(), [&]() -> std::u16string {
        if (!IsValid()) return {};
        const tagBOOKINFO& b = *m_state->pBookInfo;
        char16_t buf[kSheetNameBuf] = {};
        const std::int32_t r = XP_GetSheetNameW(b.dwID, b.nSheetNo, buf, kSheetNameBuf);
        m_nErrorNo = ErrorFromResult(r);
        if (r != 0) return {};
        // Ends the text inside the buffer even if a name fills it completely, as the string
        // constructor below reads up to the first zero.
        buf[kSheetNameBuf - 1] = 0;
        return std::u16string(buf);
    });
}

void Ledrix::SheetNo(std::int32_t n) noexcept {
    Guard<int>(0, [&] {
        if (!IsValid()) return 0;
        tagBOOKINFO& b = *m_state->pBookInfo;
        // A negative count is an error code and must be handled before the range check, which
        // would otherwise report it as a bad parameter.
        const std::int32_t count = XP_GetSheetCount(b.dwID);
        if (count < 0) {
            m_nErrorNo = ErrorFromResult(count);
            return 0;
        }
        // Sheets count from 0: with three sheets 2 is accepted and 3 refused. A book without
        // sheets refuses every number.
        if (n < 0 || n >= count) {
            m_nErrorNo = errParam;
            return 0;
        }
        // The other sheet commands pass b.nSheetNo to the engine with each call, so this
        // assignment is what directs them to sheet n.
        b.nSheetNo = n;
        m_nErrorNo = ErrorFromResult(XP_SelSheetNo(b.dwID, n));
        return 0;
    });
}

std::int32_t Ledrix::SheetCount() noexcept {
    return Guard<std::int32_t>(-1, [&] {
        if (!IsValid()) return -1;
        const std::int32_t r = XP_GetSheetCount(m_state->pBookInfo->dwID);
        // A count of 0 is a valid answer; only negative results are turned into an error and -1.
        if (r < 0) {
            m_nErrorNo = ErrorFromResult(r);
            return -1;
        }
        return r;
    });
}

// ---------------------------------------------------------------------------
// Column widths and row heights
// ---------------------------------------------------------------------------

void Ledrix::SizeWalk(bool columns, std::int32_t width, double height) noexcept {
    // Callers must have passed IsValid() first, as the state is used unchecked. The walk takes the
    // cursor text item by item and sizes the columns or the rows of each; only the size chosen by
    // the columns flag is used.
    const tagBOOKINFO& b = *m_state->pBookInfo;
    BookLookup lookup(b.dwID, b.nSheetNo);
    const std::u16string_view text = m_state->strCell;
    std::size_t from = 0;
    std::int32_t r = 0;
    // The first error ends the walk, and items already sized keep their new size. An empty cursor
    // text runs no step and leaves the result 0.
    while (r == 0 && from != CursorItem::npos && from < text.size()) {
        const CursorItem item = CExcelCtrl::StrToPos(&lookup, text, from, m_state->bridge.szKeyWord, true);
        from = item.next;
        std::int32_t sx = item.area.sx, sy = item.area.sy;
        std::int32_t ex = item.area.ex, ey = item.area.ey;
        if (item.isVariable) {
            // The variable's first place, shifted like its cells would be.
            std::int32_t vx = -1, vy = -1;
            if (lookup.GetHensuPos(item.varName, vx, vy) != 0 || vx < 0 || vy < 0) {
                // Kept negative like the engine's error results, so that the one conversion after
                // the loop serves both.
                r = -errVarPoint;
                break;
            }
            // A variable at column 3, row 5 with offset (1, 2) gives column 4, row 7. The ends are
            // reset to -1 so that the lines below make it a single cell.
            sx = vx + item.offset.x;
            sy = vy + item.offset.y;
            ex = ey = -1;
        } else if (sx == -1 && sy == -1) {
            r = -errLocate;
            break;
        }
        // An end of -1 means that the item names no end; the start is repeated, giving a span of
        // one.
        if (ex == -1) ex = sx;
        if (ey == -1) ey = sy;
        // Columns go to the engine as one span, so 1 to 3 sizes three columns in one call. The row
        // loop counts in 64 bits so that its increment cannot overflow at the largest 32-bit row.
        if (columns) {
            r = XP_SetColWidthEx(b.dwID, b.nSheetNo, sx, ex, width);
        } else {
            // One row at a time, as the file keeps one ROW record per row.
            for (std::int64_t y = sy; y <= ey && r == 0; ++y)
                r = XP_SetRowHeight(b.dwID, b.nSheetNo, static_cast<std::int32_t>(y), height);
        }
    }
    m_nErrorNo = ErrorFromResult(r);
}

// A whole number follows the same sign rule as a fractional one: 10 means ten characters, -2560 a
// raw width.
void Ledrix::ColWidth(std::int32_t width) noexcept { ColWidthEx(static_cast<double>(width)); }
void Ledrix::ColWidth2(std::int32_t width) noexcept { ColWidthEx(static_cast<double>(width)); }

void Ledrix::ColWidthEx(double width) noexcept {
    Guard<int>(0, [&] {
        if (!IsValid()) return 0;
        std::int32_t w = 0;
        if (!EngineWidth(width, w)) {
            m_nErrorNo = errParam;
            return 0;
        }
        SizeWalk(true, w, 0);
        return 0;
    });
}

std::int32_t Ledrix::ColWidth2() noexcept {
    return Guard<std::int32_t>(0, [&] {
        if (!IsValid()) return 0;
        const tagBOOKINFO& b = *m_state->pBookInfo;
        BookLookup lookup(b.dwID, b.nSheetNo);
        const CursorItem item = CExcelCtrl::StrToPos(&lookup, m_state->strCell, 0, m_state->bridge.szKeyWord, false);
        const std::int32_t raw = XP_GetColWidth(b.dwID, b.nSheetNo, item.area.sx);
        // The raw width is returned negated, the form in which the setter takes raw widths: 2560
        // comes back as -2560 and can be passed to ColWidth2 unchanged. An engine error gives 0.
        // Only the first item of the cursor is read.
        return raw < 0 ? 0 : -raw;
    });
}

void Ledrix::RowHeight(double height) noexcept { RowHeight2(height); }

// The test is written as a negation because comparisons with NaN are false, so height < 0 would
// let NaN through. A height of 0 is accepted.
void Ledrix::RowHeight2(double height) noexcept {
    Guard<int>(0, [&] {
        if (!IsValid()) return 0;
        // NaN is no height either.
        if (!(height >= 0)) {
            m_nErrorNo = errParam;
            return 0;
        }
        SizeWalk(false, 0, height);
        return 0;
    });
}

double Ledrix::RowHeight2() noexcept {
    return Guard<double>(0.0, [&] {
        if (!IsValid()) return 0.0;
        const tagBOOKINFO& b = *m_state->pBookInfo;
        BookLookup lookup(b.dwID, b.nSheetNo);
        // Only the first item of the cursor counts, and of it only the start row.
        const CursorItem item = CExcelCtrl::StrToPos(&lookup, m_state->strCell, 0, m_state->bridge.szKeyWord, false);
        return XP_GetRowHeight(b.dwID, b.nSheetNo, item.area.sy);
    });
}

// ---------------------------------------------------------------------------
// Sheet view
// ---------------------------------------------------------------------------

void Ledrix::ModeGrid(bool flag) noexcept {
    Guard<int>(0, [&] {
        if (!IsValid()) return 0;
        const tagBOOKINFO& b = *m_state->pBookInfo;
        m_nErrorNo = ErrorFromResult(XP_SetGridMode(b.dwID, b.nSheetNo, flag ? 1 : 0));
        return 0;
    });
}

void Ledrix::Zoom(std::int32_t percent) noexcept {
    Guard<int>(0, [&] {
        if (!IsValid()) return 0;
        const tagBOOKINFO& b = *m_state->pBookInfo;
        // The percentage is not checked here; a value the engine refuses shows in the error
        // number.
        m_nErrorNo = ErrorFromResult(XP_SetZoom(b.dwID, b.nSheetNo, percent));
        return 0;
    });
}

}  // namespace LedrixR
