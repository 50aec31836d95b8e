// Attribute requests of the public properties; palette colours.
#include "api/detail/AttrRequest.h"

namespace LedrixR {

namespace {

// Turns a property selector and its value into an attribute request, or into an edit of a font
// description; text and palette conversion stand beside these. The two property paths divide the
// selectors: a font selector leaves AttrRequestOf's request empty, and FontChange returns false
// for the others. Nothing is kept between calls, so results depend on the arguments alone.
constexpr std::int16_t I16(std::int64_t v) { return static_cast<std::int16_t>(v); }

// Diagonals: bit 0 of the diagonal field is the line from the top left down
// to the bottom right, bit 1 the line from the bottom left up.
void Diagonal(CELLATTR_t& a, std::uint32_t line, std::int16_t dir) {
    const std::int16_t style = LineStyleOf(line);
    // LineStyleOf turns style 0 into 255, so a value of 0 requests no direction along with "no
    // line". 0x01000008 gives style 1, colour 8 and the direction passed in.
    a.sgDiag = style == 255 ? std::int16_t{0} : dir;
    a.sDiag = style;
    a.pDiag = LineColourOf(line);
}

}  // namespace

CELLATTR_t AttrRequestOf(std::int32_t sel, std::int64_t value) {
    CELLATTR_t a;
    const auto line = static_cast<std::uint32_t>(value);
    switch (sel) {
    case kSelFormat: a.FmtNo = I16(value); break;
    case kSelLineRight: a.sRit = LineStyleOf(line), a.pRit = LineColourOf(line); break;
    case kSelLineLeft: a.sLft = LineStyleOf(line), a.pLft = LineColourOf(line); break;
    case kSelLineTop: a.sTop = LineStyleOf(line), a.pTop = LineColourOf(line); break;
    case kSelLineBottom: a.sBtm = LineStyleOf(line), a.pBtm = LineColourOf(line); break;
    case kSelLineRightUp: Diagonal(a, line, 2); break;
    case kSelLineLeftUp: Diagonal(a, line, 1); break;
    case kSelPattern: {
        const std::uint32_t pattern = line >> 24;
        // The top byte holds the pattern; above 18 it becomes 0, while the colour is still taken.
        // 0x02000005 gives pattern 2, colour 5.
        a.fPat = pattern <= 18 ? static_cast<std::int16_t>(pattern) : std::int16_t{0};
        a.fPatFG = LineColourOf(line);
        break;
    }
    case kSelBackColor: a.fPatBG = I16(value); break;
    case kSelPosHorz:
        // 20 and up name an alignment (20 general, 21 left, 22 centre ...);
        // below 20 the value is the indent of a left-aligned cell.
        if (value >= 20) {
            a.alcH = I16(value - 20);
        } else {
            // The same code that 21 yields, since an indent implies left alignment: 3 becomes alcH
            // 1, sIdnt 3. Negative values land here too.
            a.alcH = 1;
            a.sIdnt = I16(value);
        }
        break;
    case kSelPosVert: a.alcV = I16(value); break;
    case kSelPosTurn:
        // 100 to 103: the BIFF5 orientations (horizontal, stacked, upwards,
        // downwards) with the rotation BIFF8 uses for each; -90 to 90 an
        // angle; anything else horizontal.
        if (value >= 100 && value <= 103) {
            static constexpr std::int16_t kRot[4] = {0, 255, 90, -90};
            a.alcO = I16(value - 100);
            // The range check above keeps the index within 0 to 3; 102 gives alcO 2 and rotation
            // 90.
            a.alcO97 = kRot[value - 100];
        } else if (value >= -90 && value <= 90) {
            // Only the rotation is requested; alcO stays -1, unchanged.
            a.alcO97 = I16(value);
        } else {
            a.alcO97 = 0;
        }
        break;
    // 0 is a real request to switch off, distinct from the -1 that leaves the cell as it is.
    case kSelOverReturn: a.alcK = value ? 1 : 0; break;
    case kSelFit: a.fSFit = value ? 1 : 0; break;
    case kSelJoint: a.fMCell = value ? 1 : 0; break;
    case kSelHidden: a.Hidden = value ? 1 : 0; break;
    case kSelLocked: a.Locked = value ? 1 : 0; break;
    default: break;
    }
    return a;
}

std::u16string GeneralFormatText(std::u16string_view fmt) {
    static constexpr std::u16string_view kUpper = u"G/標準", kLower = u"g/標準";
    std::u16string out;
    out.reserve(fmt.size() + 4);
    for (std::size_t i = 0; i < fmt.size();) {
        const std::u16string_view rest = fmt.substr(i);
        if (rest.starts_with(kUpper) || rest.starts_with(kLower)) {
            out += u"General";
            // Both spellings are four units long, so one size serves for either.
            i += kUpper.size();
        } else {
            out.push_back(fmt[i++]);
        }
    }
    return out;
}

bool FontChange(std::int32_t sel, const FontArg& arg, FontDesc& font) {
    switch (sel) {
    case kSelFontName:
        // An equal value returns before any write, so false also means the description is
        // untouched.
        if (font.name == arg.name) return false;
        font.name = arg.name;
        return true;
    case kSelFontPoint:
        if (font.point == arg.point) return false;
        font.point = arg.point;
        return true;
    case kSelFontColor:
        if (font.colour == arg.number) return false;
        font.colour = arg.number;
        return true;
    case kSelFontStyle:
        if (font.style == arg.number) return false;
        font.style = arg.number;
        return true;
    case kSelFontULine:
        if (font.uline == arg.number) return false;
        font.uline = arg.number;
        return true;
    default: return false;
    }
}

std::array<std::uint32_t, 64> PaletteArgb(const std::uint32_t* entries, std::size_t count) {
    static constexpr std::uint32_t kFixed[8] = {0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00,
                                                0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF};
    std::array<std::uint32_t, 64> out;
    // White first, so slots that neither the fixed colours nor the entries reach keep it.
    out.fill(0xFFFFFFFF);
    for (std::size_t i = 0; i < 8; ++i) out[i] = kFixed[i];
    if (!entries) count = 0;
    // The limit of 56 keeps 8 + i at 63 or below.
    for (std::size_t i = 0; i < count && i < 56; ++i) {
        const std::uint32_t bgr = entries[i];
        const std::uint32_t r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
        // Red and blue trade places and the entry's top byte is dropped: 0x00FF8000 becomes
        // 0xFF0080FF.
        out[8 + i] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
    return out;
}

}  // namespace LedrixR
