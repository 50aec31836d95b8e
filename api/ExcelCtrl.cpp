// The cursor grammar: A1 texts, the offset suffix, the item scanner.
#include "api/detail/ExcelCtrl.h"

#include <algorithm>
#include <limits>

namespace LedrixR {

namespace {

// Column and row accumulators stop growing here: far beyond every sheet
// limit, far below overflow of the arithmetic that follows.
constexpr std::int64_t kSaturate = std::int64_t(1) << 40;

// Sums of positions and offsets are made in 64 bits and narrowed here. A position far outside the
// sheet stays far outside, where a plain cast could wrap it round to a cell that exists.
std::int32_t ClampToInt32(std::int64_t v) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// An optional sign and decimal digits at the start of s, as atoi reads
// them; anything else ends the number.  Saturates.
std::int32_t LeadingInt(std::u16string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
    bool neg = false;
    // Steps over the character only when it is a sign: "-3" gives -3, "+5" gives 5, and a text
    // without digits gives 0.
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
    std::int64_t v = 0;
    // The limit is applied after each digit, so the next multiplication by ten still fits easily
    // in 64 bits however long the number is.
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) v = std::min(kSaturate, v * 10 + (s[i] - u'0'));
    return ClampToInt32(neg ? -v : v);
}

// Folds plain a to z and nothing else. Full-width letters stay as they are and count as name
// characters in StrToPos.
char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

}  // namespace

// Takes a zero-based column: 0 is A, 25 is Z, 26 is AA. Negative columns are written as A.
std::u16string CExcelCtrl::ColumnText(std::int32_t col) {
    std::u16string s;
    if (col < 0) col = 0;
    if (col < 26) {
        s += static_cast<char16_t>(u'A' + col);
    } else {
        // Two letters cover A..IV and a good deal more; wider columns than a
        // sheet holds are written with more letters rather than garbage.
        std::u16string rev;
        std::int64_t c = col;
        // Letters come out last one first. There is no zero digit in column names, hence the minus
        // one at each step: 27 gives B, then 27 / 26 - 1 = 0 gives A, then -1 ends the loop, and
        // the reversed text is AB. Column 255 gives IV in the same way.
        while (c >= 0) {
            rev += static_cast<char16_t>(u'A' + c % 26);
            c = c / 26 - 1;
        }
        s.assign(rev.rbegin(), rev.rend());
    }
    return s;
}

// Writes zero-based positions as A1 text. An ex of -1 leaves the end out, so (1, 2, -1, -1) gives
// "B3", while (0, 0, 0, 0) gives "A1:A1". The value of ey is not tested.
std::u16string CExcelCtrl::PosText(std::int32_t sx, std::int32_t sy, std::int32_t ex, std::int32_t ey) {
    auto cell = [](std::int32_t x, std::int32_t y) {
        std::u16string s = ColumnText(x);
        // Widened before the one is added, as the largest 32-bit row would overflow otherwise.
        std::int64_t row = std::int64_t(y) + 1;
        std::u16string digits;
        if (row < 0) row = 0;
        do {
            digits += static_cast<char16_t>(u'0' + row % 10);
            row /= 10;
        } while (row);
        s.append(digits.rbegin(), digits.rend());
        return s;
    };
    std::u16string s = cell(sx, sy);
    if (ex != -1) {
        s += u':';
        s += cell(ex, ey);
    }
    return s;
}

void CExcelCtrl::SetCell(std::u16string_view cell, std::int32_t cx, std::int32_t cy) {
    szCell.assign(cell);
    // A zero offset adds nothing, so the text stays as given. Otherwise "B3" with 2 and -1 becomes
    // "B3_[2:-1]", the form that StrToOff reads back.
    if (cx != 0 || cy != 0) {
        auto num = [](std::int32_t v) {
            std::u16string d;
            // Widened so that the smallest 32-bit value can be negated. The sign is added after
            // the digits because the text is reversed at the end.
            std::int64_t w = v;
            bool neg = w < 0;
            if (neg) w = -w;
            do {
                d += static_cast<char16_t>(u'0' + w % 10);
                w /= 10;
            } while (w);
            if (neg) d += u'-';
            return std::u16string(d.rbegin(), d.rend());
        };
        szCell += u"_[";
        szCell += num(cx);
        szCell += u':';
        szCell += num(cy);
        szCell += u']';
    }
}

CursorOffset CExcelCtrl::StrToOff(std::u16string_view text) {
    CursorOffset off;
    std::size_t open = text.find(u"_[");
    if (open == std::u16string_view::npos) return off;
    // The search starts behind "_[", so the colon of a range does not count: in "A1:B2_[1:3]" it
    // finds the one between 1 and 3. If any of the three marks is missing, the offset keeps its
    // default.
    std::size_t colon = text.find(u':', open + 2);
    if (colon == std::u16string_view::npos) return off;
    std::size_t close = text.find(u']', colon + 1);
    if (close == std::u16string_view::npos) return off;
    off.x = LeadingInt(text.substr(open + 2, colon - open - 2));
    off.y = LeadingInt(text.substr(colon + 1, close - colon - 1));
    return off;
}

// Reads one item of a cursor text, starting at from. The result is a variable, a cell area or a
// looked-up name, with item.next as the start of the following item, or npos after the last.
// Positions are zero-based and already include the offset, except for a variable, whose area holds
// the bare offset for the caller to add.
CursorItem CExcelCtrl::StrToPos(CursorLookup* lookup, std::u16string_view whole, std::size_t from,
                                std::u16string_view keyword, bool wantVarName) {
    CursorItem item;
    if (from > whole.size()) from = whole.size();
    const std::u16string_view text = whole.substr(from);
    item.offset = StrToOff(text);
    const CursorOffset off = item.offset;

    // The item's own text: up to the first ",", else up to the first "_[".
    auto itemText = [&]() {
        std::size_t comma = text.find(u',');
        if (comma != std::u16string_view::npos) {
            item.next = from + comma + 1;
            return text.substr(0, comma);
        }
        item.next = CursorItem::npos;
        return text.substr(0, text.find(u"_["));
    };

    // The test for an empty keyword is needed because an empty prefix would match any text and
    // make every item a variable.
    if (!keyword.empty() && text.substr(0, keyword.size()) == keyword) {
        std::u16string_view name = itemText();
        if (!wantVarName) {
            item.area = {-1, -1, -1, -1};
            return item;
        }
        item.isVariable = true;
        item.varName.assign(name);
        item.area = {off.x, off.y, -1, -1};
        return item;
    }

    // Index 0 is the start corner and index 1 the end corner. The values count from one while they
    // are read, so 0 means that no letter or digit was seen.
    std::int64_t col[2] = {0, 0}, row[2] = {0, 0};
    int corner = 0;
    bool secondCorner = false;
    bool nothingValid = true;
    bool isName = false;
    std::size_t end = text.size();  // where the reference ended
    bool endedByComma = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = Upper(text[i]);
        if (c >= u'A' && c <= u'Z') {
            nothingValid = false;
            // AB reads as 1 * 26 + 2 = 28, which becomes the zero-based column 27 further down.
            col[corner] = std::min(kSaturate, col[corner] * 26 + (c - u'A' + 1));
            // IV is 256, the last column accepted. A longer word sets the flag again, so the next
            // character that is neither a letter nor a digit turns the text into a name, as the
            // dot does in "Total.Sum".
            if (corner == 0 && col[0] > 256) nothingValid = true;
        } else if (c >= u'0' && c <= u'9') {
            nothingValid = false;
            row[corner] = std::min(kSaturate, row[corner] * 10 + (c - u'0'));
            // A row beyond 65536 cannot be a cell of the sheet, so "A70000" is looked up as a
            // name.
            if (corner == 0 && row[0] > 65536) {
                isName = true;
                break;
            }
        } else if (nothingValid) {
            isName = true;
            break;
        } else if (c == u':') {
            corner = 1;
            secondCorner = true;
            // Cleared at each colon, so the last corner counts: "A1:B2:C3" covers A1 to C3.
            col[1] = row[1] = 0;
        } else if (c == u',') {
            end = i;
            endedByComma = true;
            break;
        } else if (c == u'_') {
            // "_[" starts the offset, which was already read, and ends the reference. Any other
            // underscore makes the text a name, as in "A1_x".
            if (i + 1 < text.size() && text[i + 1] == u'[') {
                end = i;
                break;
            }
            isName = true;
            break;
        } else if (c == u'\\' || c >= 0x0100) {
            isName = true;
            break;
        }
        // Any other character below U+0100 ($, blanks inside, ...) is skipped.
    }

    if (!isName) {
        // Takes the count back to zero-based and adds the offset: "C5_[1:2]" gives column 3 - 1 +
        // 1 = 3 and row 5 - 1 + 2 = 6, which is D7. With no offset, a missing column or row comes
        // out as -1.
        item.area.sx = ClampToInt32(col[0] - 1 + off.x);
        item.area.sy = ClampToInt32(row[0] - 1 + off.y);
        if (secondCorner) {
            item.area.ex = ClampToInt32(col[1] - 1 + off.x);
            item.area.ey = ClampToInt32(row[1] - 1 + off.y);
        }
        item.next = endedByComma ? from + end + 1 : CursorItem::npos;
        return item;
    }

    // Called for its side effect too: it sets item.next, so a scan over a list can go on past a
    // name that does not resolve.
    std::u16string_view name = itemText();
    item.area = {-1, -1, -1, -1};
    if (lookup) {
        CursorArea found;
        if (lookup->GetCellName(name, found) == 0 && found.sx >= 0 && found.sy >= 0) {
            // A name for a single cell may come without an end. The end is filled from the start
            // before the offset is added, so both corners move together.
            const std::int32_t ex = found.ex == -1 ? found.sx : found.ex;
            const std::int32_t ey = found.ey == -1 ? found.sy : found.ey;
            item.area = {ClampToInt32(std::int64_t(found.sx) + off.x), ClampToInt32(std::int64_t(found.sy) + off.y),
                         ClampToInt32(std::int64_t(ex) + off.x), ClampToInt32(std::int64_t(ey) + off.y)};
        }
    }
    return item;
}

bool CExcelCtrl::GetCurrentPos(CursorLookup* lookup, std::u16string_view text, std::u16string_view keyword,
                               std::int32_t& px, std::int32_t& py) {
    // Resolves the first item to one cell. On false px and py may already have been written, so a
    // caller must not use them then.
    CursorItem item = StrToPos(lookup, text, 0, keyword, true);
    if (item.isVariable) {
        std::int32_t x = -1, y = -1;
        // Variables are known to the engine alone, so without a lookup they cannot be resolved.
        if (!lookup || lookup->GetHensuPos(item.varName, x, y) != 0) return false;
        px = ClampToInt32(std::int64_t(x) + item.offset.x);
        py = ClampToInt32(std::int64_t(y) + item.offset.y);
        return true;
    }
    px = item.area.sx;
    py = item.area.sy;
    // A reference with no row or no column ("Total", "5") resolves as
    // little as an unknown name does.
    return px != -1 && py != -1;
}

// Borders count as inside. The test runs both ways because a large area has none of its corners
// inside a small one that it contains: for 0..9 and 3..4 only the second direction finds the
// overlap. GetMergeTop passes a single cell as one of the two.
bool CExcelCtrl::IntersectRect(const CursorArea& a, const CursorArea& b) {
    auto inSpan = [](std::int32_t v, std::int32_t lo, std::int32_t hi) { return v >= lo && v <= hi; };
    auto oneWay = [&](const CursorArea& p, const CursorArea& q) {
        const bool colIn = inSpan(p.sx, q.sx, q.ex) || inSpan(p.ex, q.sx, q.ex);
        const bool rowIn = inSpan(p.sy, q.sy, q.ey) || inSpan(p.ey, q.sy, q.ey);
        return colIn && rowIn;
    };
    return oneWay(a, b) || oneWay(b, a);
}

}  // namespace LedrixR
