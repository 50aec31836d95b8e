#include "engine/write/FontMetrics.h"

#include <cmath>
#include <cstring>

#include "engine/text/Unicnv.h"

#if defined(LEDRIX_HAVE_FREETYPE)
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace LedrixR {

namespace {

// Windows faces that workbooks name, and the free faces whose digits have
// the same advance (fonts-liberation2, fonts-ipafont).  The digits of the
// proportional MS Japanese faces are half-width like those of the fixed
// ones, so all map to the fixed IPA faces: IPAGothic measures "9" at 8 px
// for 11 points, which gives the width unit 0x900 that books in the
// Japanese default font (ＭＳ Ｐゴシック 11) carry; IPAPGothic's wider
// proportional digits would give 9 px.
struct FaceAlias {
    std::u16string_view m_windows;
    const char* m_free;
};
constexpr FaceAlias kAliases[] = {
    {u"Arial", "Liberation Sans"},
    {u"Times New Roman", "Liberation Serif"},
    {u"Courier New", "Liberation Mono"},
    {u"ＭＳ Ｐゴシック", "IPAGothic"},
    {u"MS PGothic", "IPAGothic"},
    {u"ＭＳ ゴシック", "IPAGothic"},
    {u"MS Gothic", "IPAGothic"},
    {u"ＭＳ Ｐ明朝", "IPAMincho"},
    {u"MS PMincho", "IPAMincho"},
    {u"ＭＳ 明朝", "IPAMincho"},
    {u"MS Mincho", "IPAMincho"},
    {u"MS UI ゴシック", "IPAGothic"},
    {u"MS UI Gothic", "IPAGothic"},
    {u"明朝", "IPAMincho"},
    {u"ゴシック", "IPAGothic"},
};

#if defined(LEDRIX_HAVE_FREETYPE)
// Closes what it owns on every path.
struct TFcHold {
    FcConfig* m_config = nullptr;
    FcPattern* m_pat = nullptr;
    FcPattern* m_match = nullptr;
    ~TFcHold() {
        if (m_match) FcPatternDestroy(m_match);
        if (m_pat) FcPatternDestroy(m_pat);
        if (m_config) FcConfigDestroy(m_config);
    }
};
struct TFtHold {
    FT_Library m_lib = nullptr;
    FT_Face m_face = nullptr;
    ~TFtHold() {
        if (m_face) FT_Done_Face(m_face);
        if (m_lib) FT_Done_FreeType(m_lib);
    }
};
#endif

}  // namespace

std::string TFreeTypeMetrics::MapFamily(std::u16string_view fontName) {
    for (const FaceAlias& a : kAliases)
        if (a.m_windows == fontName) return a.m_free;
    return Utf16ToUtf8(fontName);
}

int TFreeTypeMetrics::DigitWidth(std::u16string_view fontName, double pixelHeight) const {
#if defined(LEDRIX_HAVE_FREETYPE)
    if (fontName.empty() || !(pixelHeight >= 1.0) || pixelHeight > 4096.0) return -1;
    const std::string family = MapFamily(fontName);
    if (family.empty() || family.find('\0') != std::string::npos) return -1;

    // A configuration of our own per measurement: measuring is rare (a
    // default font change), and fontconfig's process-wide current
    // configuration would be shared state that is never freed.
    TFcHold fc;
    fc.m_config = FcInitLoadConfigAndFonts();
    if (!fc.m_config) return -1;
    fc.m_pat = FcPatternCreate();
    if (!fc.m_pat) return -1;
    FcPatternAddString(fc.m_pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(fc.m_pat, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(fc.m_pat, FC_SLANT, FC_SLANT_ROMAN);
    if (!FcConfigSubstitute(fc.m_config, fc.m_pat, FcMatchPattern)) return -1;
    FcDefaultSubstitute(fc.m_pat);
    FcResult res = FcResultNoMatch;
    fc.m_match = FcFontMatch(fc.m_config, fc.m_pat, &res);
    if (!fc.m_match || res != FcResultMatch) return -1;

    // Accept only the family asked for: fontconfig always returns some
    // face, and a random substitute would make widths depend on the machine.
    bool same = false;
    FcChar8* got = nullptr;
    for (int i = 0; FcPatternGetString(fc.m_match, FC_FAMILY, i, &got) == FcResultMatch; ++i) {
        if (FcStrCmpIgnoreCase(got, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) {
            same = true;
            break;
        }
    }
    if (!same) return -1;
    FcChar8* file = nullptr;
    if (FcPatternGetString(fc.m_match, FC_FILE, 0, &file) != FcResultMatch || !file) return -1;
    int index = 0;
    FcPatternGetInteger(fc.m_match, FC_INDEX, 0, &index);

    TFtHold ft;
    if (FT_Init_FreeType(&ft.m_lib) != 0) return -1;
    if (FT_New_Face(ft.m_lib, reinterpret_cast<const char*>(file), index, &ft.m_face) != 0) return -1;
    const auto size26_6 = static_cast<FT_F26Dot6>(std::lround(pixelHeight * 64.0));
    if (FT_Set_Char_Size(ft.m_face, 0, size26_6, 72, 72) != 0) return -1;
    if (FT_Load_Char(ft.m_face, '9', FT_LOAD_DEFAULT) != 0) return -1;
    const long adv = ft.m_face->glyph->advance.x;  // 26.6, hinted: whole pixels
    const int px = static_cast<int>((adv + 32) >> 6);
    return px > 0 ? px : -1;
#else
    (void)fontName;
    (void)pixelHeight;
    return -1;
#endif
}

const IFontMetrics& DefaultFontMetrics() {
    static const TFreeTypeMetrics s_metrics;  // stateless
    return s_metrics;
}

int ComputeColWidthUnit(const IFontMetrics& metrics, std::u16string_view fontName, double sizePt) {
    if (!(sizePt > 0.0)) sizePt = 11.0;
    if (sizePt > 409.0) sizePt = 409.0;
    const double px = sizePt * 96.0 / 72.0;
    int w = metrics.DigitWidth(fontName, px);
    if (w <= 0) w = metrics.DigitWidth(kFallbackFace, px);
    if (w <= 0) w = kFallbackDigitWidth;
    return 2048 / w + 2048;
}

}  // namespace LedrixR
