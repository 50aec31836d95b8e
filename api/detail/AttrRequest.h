// How an attribute property of the workbook object becomes an attribute
// request (CELLATTR_t, every field -1 = unchanged, rotation 999), and how a
// font property changes a cell's font description.  No book is touched here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/tables/Tables.h"

namespace LedrixR {

// The properties, numbered as the attribute walk knows them.  12 is not used
// (both diagonal directions have a property of their own).
enum AttrSel : std::int32_t {
    kSelFormat = 0,
    kSelFontName = 1,
    kSelFontPoint = 2,
    kSelFontColor = 3,
    kSelFontStyle = 4,
    kSelFontULine = 5,
    kSelLineRight = 6,
    kSelLineLeft = 7,
    kSelLineTop = 8,
    kSelLineBottom = 9,
    kSelLineRightUp = 10,
    kSelLineLeftUp = 11,
    kSelPattern = 13,
    kSelBackColor = 14,
    kSelPosHorz = 15,
    kSelPosVert = 16,
    kSelPosTurn = 17,
    kSelOverReturn = 18,
    kSelFit = 19,
    kSelJoint = 20,
    kSelHidden = 21,
    kSelLocked = 22,
};

constexpr bool IsFontSel(std::int32_t sel) { return sel >= kSelFontName && sel <= kSelFontULine; }

// Line value of the public class: style in bits 24-31, colour index in bits
// 0-15.  A style of 0 (no line) goes into the request as 255, which the
// tables take as "explicitly no line" (0 would leave a border as it is).
constexpr std::int16_t LineStyleOf(std::uint32_t line) {
    const auto s = static_cast<std::int16_t>(line >> 24);
    return s == 0 ? std::int16_t{255} : s;
}
constexpr std::int16_t LineColourOf(std::uint32_t line) { return static_cast<std::int16_t>(line & 0xFFFF); }

// The box line code of the line functions: colour x 256 + style (bits 0-3
// style, 8-15 colour).
constexpr std::int32_t BoxLineCode(std::uint32_t line) {
    return static_cast<std::int32_t>((line & 0xFFFF) * 256 + (line >> 24));
}

// The largest line style of the format (slanted dash-dot).
constexpr std::uint32_t kMaxLineStyle = 13;

// The request of a property that is not a font property.  value: the
// format number (kSelFormat), the line or fill value, the colour index, the
// position code, or 0/1 for the switches.  Font properties give the empty
// request (the font is worked out per cell, FontChange below).
CELLATTR_t AttrRequestOf(std::int32_t sel, std::int64_t value);

// "G/標準" and "g/標準" (the Japanese name of the General format) become
// "General" wherever they occur.
std::u16string GeneralFormatText(std::u16string_view fmt);

// A cell's font as the attribute walk sees it: empty name, size -1.0 and
// -1 numbers for a cell without a font of its own.
struct FontDesc {
    std::u16string name;
    double point = -1.0;
    std::int32_t colour = -1;
    std::int32_t style = -1;
    std::int32_t uline = -1;
    friend bool operator==(const FontDesc&, const FontDesc&) = default;
};

// The value a font property carries.
struct FontArg {
    std::u16string_view name;   // kSelFontName
    double point = 0;           // kSelFontPoint
    std::int32_t number = 0;    // colour, style or underline
};

// Puts the property into the description.  False when the cell's font
// already has that value (the cell keeps its font).
bool FontChange(std::int32_t sel, const FontArg& arg, FontDesc& font);

// The 64 colours of the palette: 0 to 7 the format's fixed colours (black,
// white, red, green, blue, yellow, magenta, cyan), 8 on the entries of the
// book's PALETTE record (0x00BBGGRR, at most 56 used), white after them.
// Each is 0xAARRGGBB with alpha 255.
std::array<std::uint32_t, 64> PaletteArgb(const std::uint32_t* entries, std::size_t count);

}  // namespace LedrixR
