// Text measurement for the column width unit.
//
// The default column width of a book (1/256 units, 0x900 for a new book)
// follows from the pixel width of the digit "9" in the default font at 96
// dpi: unit = 2048 / width + 2048.  IFontMetrics is the measuring service;
// the engine takes one by reference so tests inject fixed metrics and
// results never depend on the fonts of the machine unless asked to.
//
//   TFreeTypeMetrics  fontconfig finds the face (Windows names mapped to
//                     the metric-compatible free faces: Arial to Liberation
//                     Sans, the MS Japanese faces to the IPA faces),
//                     FreeType measures the advance of "9".
//   TFixedMetrics     every face measures the same (8 px by default).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace LedrixR {

class IFontMetrics {
public:
    virtual ~IFontMetrics() = default;
    // Pixel width (advance, rounded) of the digit "9" in the face named
    // fontName at an em height of pixelHeight pixels.  -1 when no such
    // face can be made.  Must be callable from several threads at once.
    virtual int DigitWidth(std::u16string_view fontName, double pixelHeight) const = 0;
};

class TFixedMetrics final : public IFontMetrics {
public:
    explicit TFixedMetrics(int widthPx = 8) : m_nWidth(widthPx) {}
    int DigitWidth(std::u16string_view, double) const override { return m_nWidth; }

private:
    int m_nWidth;
};

// FreeType + fontconfig.  Without them at build time (LEDRIX_HAVE_FREETYPE
// unset) every face is "not found".  A face is accepted only when
// fontconfig's best match is the requested family or its known free
// replacement; any other substitute counts as not found, so the fallback
// below decides and results are reproducible.
class TFreeTypeMetrics final : public IFontMetrics {
public:
    int DigitWidth(std::u16string_view fontName, double pixelHeight) const override;
    // The family fontconfig should look for (the free replacement of a
    // Windows face, else the name itself, as UTF-8).
    static std::string MapFamily(std::u16string_view fontName);
};

// The process default measuring service (a TFreeTypeMetrics; immutable).
const IFontMetrics& DefaultFontMetrics();

// Width used when neither the font nor the fallback face can be measured.
inline constexpr int kFallbackDigitWidth = 8;  // gives the unit 0x900
inline constexpr std::u16string_view kFallbackFace = u"MS UI ゴシック";

// The column width unit for a default font of fontName at sizePt points:
// measures "9" at sizePt x 96 / 72 pixels; when the face cannot be made the
// fallback face is measured, and when that fails too the fixed 8 px.
// Returns 2048 / width + 2048 (integer arithmetic).
int ComputeColWidthUnit(const IFontMetrics& metrics, std::u16string_view fontName, double sizePt);

}  // namespace LedrixR
