// The bridge between the public class and the engine: the cursor text and
// its grammar, the template-variable keyword.
//
// Cursor text: items separated by ","; each is a cell or range reference
// (b3, A1:C5, A$1), a template variable (text that starts with the keyword)
// or a defined name (anything else).  One suffix "_[x:y]" anywhere after an
// item shifts that item and every later one by x columns and y rows.
//
// The resolver itself never touches a book: name and variable lookups go
// through CursorLookup, so the grammar can be exercised on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/detail/EngineCalls.h"

namespace LedrixR {

// An area: start column, start row, end column, end row, zero-based.  An end
// of -1 means "same as the start"; a start of (-1, -1) means unresolved.
struct CursorArea {
    std::int32_t sx = 0, sy = 0, ex = -1, ey = -1;
    friend bool operator==(const CursorArea&, const CursorArea&) = default;
};

struct CursorOffset {
    std::int32_t x = 0, y = 0;
    friend bool operator==(const CursorOffset&, const CursorOffset&) = default;
};

// Book lookups the resolver needs.  A null CursorLookup stands for "no
// book": names then resolve to (-1, -1).
class CursorLookup {
public:
    virtual ~CursorLookup() = default;
    // 0 and the first area of a defined name visible on the current sheet
    // (end -1 for a single cell is allowed), else a negative code.
    virtual std::int32_t GetCellName(std::u16string_view name, CursorArea& area) = 0;
    // 0 and the first occurrence of a template variable, else a negative code.
    virtual std::int32_t GetHensuPos(std::u16string_view name, std::int32_t& x, std::int32_t& y) = 0;
};

// One resolved item.
struct CursorItem {
    CursorArea area;
    bool isVariable = false;
    std::u16string varName;       // when isVariable
    CursorOffset offset;          // the suffix in force for this item
    std::size_t next = npos;      // index where the next item starts, npos: none
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

class CExcelCtrl {
public:
    // The longest cursor text kept, in UTF-16 units.
    static constexpr std::size_t kMaxCell = 255;

    std::u16string szCell;          // text built by SetCell / SetPos
    std::u16string szKeyWord = u"**";

    // "A".."IV" and beyond: 0 -> A, 25 -> Z, 26 -> AA, 255 -> IV.
    static std::u16string ColumnText(std::int32_t col);
    // A1 text of a cell, or of a range when ex != -1.
    static std::u16string PosText(std::int32_t sx, std::int32_t sy, std::int32_t ex, std::int32_t ey);

    void SetCell(std::u16string_view cell, std::int32_t cx, std::int32_t cy);
    void SetPos(std::int32_t sx, std::int32_t sy, std::int32_t ex, std::int32_t ey) { szCell = PosText(sx, sy, ex, ey); }

    // The offset of the first "_[x:y]" in text; (0, 0) when there is none or
    // it lacks its ":" or "]".
    static CursorOffset StrToOff(std::u16string_view text);

    // Resolves the item that starts at text[from].  With wantVarName a
    // variable item gives its name (and start = the offset); without, a
    // variable resolves to (-1, -1).  Column and row numbers that grow past
    // any sheet limit saturate instead of overflowing.
    static CursorItem StrToPos(CursorLookup* lookup, std::u16string_view text, std::size_t from,
                               std::u16string_view keyword, bool wantVarName);

    // First cell of the text with variables and names resolved; false when
    // it does not resolve.
    static bool GetCurrentPos(CursorLookup* lookup, std::u16string_view text, std::u16string_view keyword,
                              std::int32_t& px, std::int32_t& py);

    // Corner-in-span test of two areas, both ways (for a one-cell area this
    // is "inside").
    static bool IntersectRect(const CursorArea& a, const CursorArea& b);
};

// Cells above these starts are refused by the setters before the engine
// sees them (error 32); the engine refuses the rest of the sheet limits.
constexpr std::int32_t kMaxStartColumn = 256;
constexpr std::int32_t kMaxStartRow = 65536;

// Walks the cursor: items left to right; a variable item goes to
// onVar(name, offset), a cell or name item cell by cell, rows outer and
// columns inner, to onCell(x, y).  An unresolved item, or one whose start lies
// beyond the sheet, gives unresolvedCode.  Stops at the first non-zero
// result and returns it; 0 when every call succeeded.
template <class OnVar, class OnCell>
std::int32_t WalkCursor(CursorLookup* lookup, std::u16string_view text, std::u16string_view keyword,
                        std::int32_t unresolvedCode, OnVar&& onVar, OnCell&& onCell) {
    std::size_t from = 0;
    std::int32_t result = 0;
    while (from != CursorItem::npos && from < text.size()) {
        CursorItem item = CExcelCtrl::StrToPos(lookup, text, from, keyword, true);
        if (item.isVariable) {
            result = onVar(std::u16string_view(item.varName), item.offset);
        } else {
            const CursorArea& a = item.area;
            if (a.sx == -1 || a.sy == -1 || a.sx > kMaxStartColumn || a.sy > kMaxStartRow) return unresolvedCode;
            const std::int64_t ex = a.ex == -1 ? a.sx : a.ex;
            const std::int64_t ey = a.ey == -1 ? a.sy : a.ey;
            // An area whose end lies before its start holds no cell; looping
            // over its rows would only burn time (up to 2^31 empty rows).
            if (ex < a.sx || ey < a.sy) {
                from = item.next;
                continue;
            }
            for (std::int64_t y = a.sy; y <= ey && result == 0; ++y)
                for (std::int64_t x = a.sx; x <= ex && result == 0; ++x)
                    result = onCell(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
        }
        if (result != 0) return result;
        from = item.next;
    }
    return result;
}

}  // namespace LedrixR
