// Attribute properties through the public class in arbitrary order, with
// arbitrary values and cursor texts, on a BIFF8 or BIFF5 book that is then
// written into memory: no crash, no leak, and the getters answer.
//
// Input: byte 0 picks the version; then operations of one byte and their
// arguments.  Cursor texts whose areas hold more than a few thousand cells
// are skipped (the walk is linear in the cells; a whole sheet takes a
// quarter of a second, too slow for a fuzzing loop).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "Ledrix.h"
#include "api/detail/ExcelCtrl.h"

using namespace LedrixR;

namespace {

class Input {
public:
    Input(const std::uint8_t* d, std::size_t n) : m_d(d), m_n(n) {}
    bool More() const { return m_pos < m_n; }
    std::uint8_t U8() { return m_pos < m_n ? m_d[m_pos++] : 0; }
    std::uint32_t U32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(U8()) << (8 * i);
        return v;
    }
    std::u16string Text(std::size_t max) {
        const std::size_t len = U8() % (max + 1);
        std::u16string s;
        for (std::size_t i = 0; i < len && More(); ++i) {
            const std::uint8_t c = U8();
            // Mostly ASCII, now and then a character beyond Latin-1.
            s.push_back(c >= 0xF0 ? static_cast<char16_t>(0x6700 + c) : static_cast<char16_t>(c & 0x7F));
        }
        return s;
    }

private:
    const std::uint8_t* m_d;
    std::size_t m_n;
    std::size_t m_pos = 0;
};

// The number of cells the cursor text names (names and variables count as
// one: they resolve to nothing here or to one place).
std::int64_t CellsOf(std::u16string_view text) {
    std::int64_t cells = 0;
    std::size_t from = 0;
    for (int items = 0; from != CursorItem::npos && from < text.size() && items < 64; ++items) {
        const CursorItem it = CExcelCtrl::StrToPos(nullptr, text, from, u"**", true);
        const CursorArea& a = it.area;
        const std::int64_t w = a.ex == -1 ? 1 : static_cast<std::int64_t>(a.ex) - a.sx + 1;
        const std::int64_t h = a.ey == -1 ? 1 : static_cast<std::int64_t>(a.ey) - a.sy + 1;
        if (w > 0 && h > 0) cells += w * h;
        if (cells > 1'000'000'000) return cells;
        from = it.next;
    }
    return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    Input in(data, size);
    Ledrix xl;
    if (xl.CreateBook(2, (in.U8() & 1) ? ver95 : ver2003) != 0) return 0;
    for (int ops = 0; in.More() && ops < 64; ++ops) {
        const std::uint8_t op = in.U8();
        switch (op % 32) {
        case 0: {
            const std::int32_t sx = in.U8() % 60, sy = in.U8() % 200;
            xl.Pos(sx, sy, sx + in.U8() % 24, sy + in.U8() % 40);
            break;
        }
        case 1: {
            const std::u16string text = in.Text(24);
            if (!text.empty() && CellsOf(text) <= 4000) xl.Cell(text);
            break;
        }
        case 2: xl.Str(in.Text(8)); break;
        case 3: xl.Long(static_cast<std::int32_t>(in.U32())); break;
        case 4: xl.Format(in.Text(40)); break;
        case 5: xl.FontName(in.Text(40)); break;
        case 6: xl.FontPoint(static_cast<double>(in.U8()) * 2.0 - 20.0); break;
        case 7: xl.FontColor(static_cast<std::int32_t>(in.U32())); break;
        case 8: xl.FontStyle(static_cast<std::int32_t>(in.U32())); break;
        case 9: xl.FontULine(static_cast<std::int32_t>(in.U32())); break;
        case 10: xl.LineRight(in.U32()); break;
        case 11: xl.LineLeft(in.U32()); break;
        case 12: xl.LineTop(in.U32()); break;
        case 13: xl.LineBottom(in.U32()); break;
        case 14: xl.LineRightUp(in.U32()); break;
        case 15: xl.LineLeftUp(in.U32()); break;
        case 16: xl.Pattern(in.U32()); break;
        case 17: xl.BackColor(static_cast<std::int32_t>(in.U32())); break;
        case 18: xl.PosHorz(static_cast<std::int32_t>(in.U32())); break;
        case 19: xl.PosVert(static_cast<std::int32_t>(in.U32())); break;
        case 20: xl.PosTurn(static_cast<std::int32_t>(in.U32())); break;
        case 21: xl.OverReturn(in.U8() & 1); break;
        case 22: xl.Fit(in.U8() & 1); break;
        case 23: xl.Joint(in.U8() & 1); break;
        case 24: xl.Locked(in.U8() & 1); break;
        case 25: xl.Hidden(in.U8() & 1); break;
        case 26: {
            const std::uint32_t line = in.U32();
            xl.Box(line, static_cast<std::int32_t>(in.U8()) - 2);
            break;
        }
        case 27: {
            CellAttr a;
            xl.GetAttr(xl.AttrNo() + static_cast<std::int32_t>(in.U8()) - 128, a);
            break;
        }
        case 28: {
            std::u16string name;
            double point = 0;
            std::int32_t c = 0, s = 0, u = 0;
            xl.GetFont(static_cast<std::int32_t>(in.U8()) - 8, name, point, c, s, u);
            xl.GetFontInfo(static_cast<std::int32_t>(in.U8()) - 8, name, point, c, s, u);
            break;
        }
        case 29: xl.GetAttrDetails(static_cast<std::int32_t>(in.U8()) - 8); break;
        case 30: {
            std::int32_t a = 0, f = 0, n = 0;
            xl.GetAttrCnt(a, f, n);
            xl.GetPalette();
            xl.Locked();
            break;
        }
        default: xl.Double(static_cast<double>(in.U32()) / 7.0); break;
        }
    }
    std::ostringstream out;
    xl.CloseBook(true, out);
    return 0;
}
