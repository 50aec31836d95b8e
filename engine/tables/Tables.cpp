// Default tables, font and number-format lookup-or-append.
#include "engine/tables/Tables.h"

#include <algorithm>
#include <cstring>

#include "engine/io/ByteIO.h"
#include "engine/model/BookTable.h"
#include "engine/text/BiffString.h"
#include "engine/text/Unicnv.h"

namespace LedrixR {

// ---- CELLATTR_t ---------------------------------------------------------------

AttrSet CELLATTR_t::ToSet() const {
    return {FntNo, FmtNo, alcH, alcK, alcV, alcO, sTop, sBtm, sLft, sRit, pTop, pBtm, pLft,
            pRit,  fPat,  fPatFG, fPatBG, fSFit, fMCell, sgDiag, sDiag, pDiag, sIdnt, alcO97, Locked, Hidden};
}

CELLATTR_t CELLATTR_t::FromSet(const AttrSet& s) {
    CELLATTR_t a;
    std::int16_t* f[26] = {&a.FntNo, &a.FmtNo, &a.alcH,   &a.alcK,   &a.alcV,   &a.alcO,  &a.sTop,
                           &a.sBtm,  &a.sLft,  &a.sRit,   &a.pTop,   &a.pBtm,   &a.pLft,  &a.pRit,
                           &a.fPat,  &a.fPatFG, &a.fPatBG, &a.fSFit, &a.fMCell, &a.sgDiag, &a.sDiag,
                           &a.pDiag, &a.sIdnt, &a.alcO97, &a.Locked, &a.Hidden};
    for (std::size_t i = 0; i < 26; ++i) *f[i] = s[i];
    return a;
}

int XM_InitAttr(CELLATTR_t& a) {
    a = CELLATTR_t{};
    return 0;
}

// ---- Default tables -------------------------------------------------------------

namespace {

constexpr std::size_t kFontRoom = 79;   // data bytes reserved per FONT record

// FONT 0x0031 data.
//  off size
//    0    2  height in twips
//    2    2  options: 0x0001 bold (BIFF5 only), 0x0002 italic, 0x0008 strike-out
//    4    2  colour index (0x7FFF automatic)
//    6    2  weight: 400 normal, 700 bold
//    8    2  escapement: 0 none, 1 superscript, 2 subscript
//   10    1  underline: 0 none, 1 single, 2 double, 0x21/0x22 accounting
//   11    1  family
//   12    1  character set (128 Shift-JIS)
//   13    1  reserved
//   14  var  name: BIFF8 short string (count, option byte, body); BIFF5 length byte + CP932
struct FontHead {
    std::uint16_t height = 220;
    std::uint16_t options = 0;
    std::uint16_t colour = 0x7FFF;
    std::uint16_t weight = 400;
    std::uint16_t escapement = 0;
    std::uint8_t underline = 0;
    std::uint8_t family = 0;
    std::uint8_t charset = 128;
    std::uint8_t reserved = 0;

    void Write(TLeWriter& w) const {
        w.u16(height);
        w.u16(options);
        w.u16(colour);
        w.u16(weight);
        w.u16(escapement);
        w.u8(underline);
        w.u8(family);
        w.u8(charset);
        w.u8(reserved);
    }
};
constexpr std::size_t kFontHeadSize = 14;

// The default number formats, in record order.  0x5C (the backslash) is the
// currency sign of the Japanese code page.
struct DefFmt {
    std::uint16_t number;
    const char* text;
};
constexpr DefFmt kDefFormats[] = {
    {5, R"("\"#,##0;"\"\-#,##0)"},
    {6, R"("\"#,##0;[Red]"\"\-#,##0)"},
    {7, R"("\"#,##0.00;"\"\-#,##0.00)"},
    {8, R"("\"#,##0.00;[Red]"\"\-#,##0.00)"},
    {42, R"(_ "\"* #,##0_ ;_ "\"* \-#,##0_ ;_ "\"* "-"_ ;_ @_ )"},
    {41, R"(_ * #,##0_ ;_ * \-#,##0_ ;_ * "-"_ ;_ @_ )"},
    {44, R"(_ "\"* #,##0.00_ ;_ "\"* \-#,##0.00_ ;_ "\"* "-"??_ ;_ @_ )"},
    {43, R"(_ * #,##0.00_ ;_ * \-#,##0.00_ ;_ * "-"??_ ;_ @_ )"},
    {23, R"(\$#,##0_);\(\$#,##0\))"},
    {24, R"(\$#,##0_);[Red]\(\$#,##0\))"},
    {25, R"(\$#,##0.00_);\(\$#,##0.00\))"},
    {26, R"(\$#,##0.00_);[Red]\(\$#,##0.00\))"},
};

std::u16string Widen(const char* s) {
    std::u16string r;
    for (; *s; ++s) r.push_back(static_cast<unsigned char>(*s));
    return r;
}

// Decoded name of a FONT record (empty when the record is too short).
std::u16string FontName(std::span<const std::uint8_t> d, bool is97) {
    // BIFF8: count, option byte, body; BIFF5: length, CP932 bytes.
    if (d.size() < kFontHeadSize + (is97 ? 2 : 1)) return {};
    const std::size_t cch = d[kFontHeadSize];
    return DecodeBiffBody(d.data() + kFontHeadSize + 1, d.size() - kFontHeadSize - 1, cch, is97);
}

}  // namespace

std::u16string DefaultFontName(bool is97, std::int32_t culture) {
    if (!is97) return u"明朝";
    return culture == 0 ? std::u16string(u"ＭＳ Ｐゴシック") : std::u16string(u"Arial");
}

int InitGlobalFnt(bool is97, List& lst, std::u16string_view defFontName) {
    try {
        std::u16string name(defFontName);
        if (name.empty()) name = DefaultFontName(is97, 0);
        for (int i = 0; i < 5; ++i) {
            std::vector<std::uint8_t> d;
            TLeWriter w(d);
            FontHead h;
            if (is97) {
                h.height = i == 4 ? 120 : 220;
                h.family = 3;
                h.Write(w);
                PutBiff8ShortString(w, name);
            } else {
                static constexpr std::uint16_t kOpt[5] = {0, 1, 2, 3, 0};
                h.options = kOpt[i];
                h.weight = (kOpt[i] & 1) ? 700 : 400;
                h.Write(w);
                PutBiff5ShortText(w, name, 32);
            }
            if (lst.fontapd(kRecFONT, d, kFontRoom) < 0) return XE_ADDREC;
        }
        return XE_OK;
    } catch (...) {
        return XE_ADDREC;
    }
}

int InitGlobalFmt(bool is97, List& lst) {
    try {
        for (const DefFmt& f : kDefFormats) {
            std::vector<std::uint8_t> d;
            TLeWriter w(d);
            w.u16(f.number);
            if (is97) {
                PutBiff8String(w, Widen(f.text));
            } else {
                std::size_t n = std::strlen(f.text);
                w.u8(static_cast<std::uint8_t>(n));
                w.bytes(f.text, n);
            }
            if (lst.apd(kRecFORMAT, d) < 0) return XE_ADDREC;
        }
        return XE_OK;
    } catch (...) {
        return XE_ADDREC;
    }
}

// XF 0x00E0 of the default tables (data bytes, see EncodeXf97 / EncodeXf95
// for the bit layout):
//   0..14   style XFs (protection word 0xFFF5: style, parent 0xFFF, locked);
//           1-2 font 1, 3-4 font 2, others font 0; used-attribute byte 0xF4
//           except XF 0 (0x00)
//   15      the default cell XF: protection word 0x0001 (locked, parent 0)
//   16..20  style XFs of the built-in number styles: font 1 (BIFF5 font 5),
//           formats 9, 38, 40, 6, 8, used-attribute byte 0xF8
// Alignment: BIFF8 0x20 (bottom) before version 2002, 0x10 (centre) from it;
// BIFF5 0x20.  Colours word 0x20C0: pattern colour 64, background 65.
int InitGlobalXF(bool is97, List& lst, std::int32_t version) {
    try {
        static constexpr std::uint16_t kStyleFmt[5] = {9, 38, 40, 6, 8};
        const std::uint8_t align = is97 && version >= 2002 ? 0x10 : 0x20;
        for (int i = 0; i < 21; ++i) {
            std::uint16_t font = 0, fmt = 0, prot = 0xFFF5;
            std::uint8_t used = 0xF4;
            if (i == 0) used = 0x00;
            if (i == 1 || i == 2) font = 1;
            if (i == 3 || i == 4) font = 2;
            if (i == 15) {
                prot = 0x0001;
                used = 0x00;
            }
            if (i >= 16) {
                font = is97 ? 1 : 5;
                fmt = kStyleFmt[i - 16];
                used = 0xF8;
            }
            std::vector<std::uint8_t> d;
            TLeWriter w(d);
            w.u16(font);
            w.u16(fmt);
            w.u16(prot);
            if (is97) {
                w.u8(align);
                w.u8(0);      // rotation
                w.u8(0);      // indent, shrink, merge
                w.u8(used);
                w.zeros(8);   // borders, diagonal, pattern
                w.u16(0x20C0);
            } else {
                w.u8(align);
                w.u8(used);
                w.u16(0x20C0);
                w.zeros(6);
            }
            if (lst.apd(kRecXF, d) < 0) return XE_ADDREC;
        }
        return XE_OK;
    } catch (...) {
        return XE_ADDREC;
    }
}

// STYLE 0x0293 of a built-in style: XF index | 0x8000, style number, level
// 0xFF.  5 Percent (XF 16), 6 Comma [0] (17), 3 Comma (18), 7 Currency [0]
// (19), 4 Currency (20), 0 Normal (0).
int InitGlobalStl(bool /*is97*/, List& lst) {
    static constexpr std::uint8_t kStyles[6][2] = {{16, 5}, {17, 6}, {18, 3}, {19, 7}, {20, 4}, {0, 0}};
    try {
        for (const auto& s : kStyles) {
            std::vector<std::uint8_t> d;
            TLeWriter w(d);
            w.u16(static_cast<std::uint16_t>(0x8000 | s[0]));
            w.u8(s[1]);
            w.u8(0xFF);
            if (lst.apd(kRecSTYLE, d) < 0) return XE_ADDREC;
        }
        return XE_OK;
    } catch (...) {
        return XE_ADDREC;
    }
}

int InitGlobalTables(CFCB& book, std::int32_t culture) {
    try {
        const bool is97 = book.Is97();
        if (book.m_strDefFontName.empty()) book.m_strDefFontName = DefaultFontName(is97, culture);
        int rc = InitGlobalFnt(is97, book.m_lstFnt, book.m_strDefFontName);
        if (rc >= 0) rc = InitGlobalFmt(is97, book.m_lstFmt);
        if (rc >= 0) rc = InitGlobalStl(is97, book.m_lstStl);
        if (rc >= 0) rc = InitGlobalXF(is97, book.m_lstXF, book.Version());
        return rc;
    } catch (...) {
        return XE_ADDREC;
    }
}

// ---- Fonts --------------------------------------------------------------------------

namespace {

FontHead RequestHead(double point, std::int32_t col, std::int32_t styl, std::int32_t underline) {
    FontHead h;
    h.height = static_cast<std::uint16_t>(static_cast<std::int32_t>(point * 20.0));
    h.options = static_cast<std::uint16_t>(((styl & kFontItalic) ? 0x0002 : 0) | ((styl & kFontStrike) ? 0x0008 : 0));
    h.colour = col <= 0 ? 0x7FFF : static_cast<std::uint16_t>(col);
    h.weight = (styl & kFontBold) ? 700 : 400;
    h.escapement = (styl & kFontSub) ? 2 : ((styl & kFontSuper) ? 1 : 0);
    h.underline = underline < 0 ? 0 : static_cast<std::uint8_t>(underline);
    h.family = 0;
    h.charset = 128;
    // Requests carry 0xA2 here, the default fonts 0: a request never finds a
    // default font, so changing the default font later (which rewrites fonts
    // 0 and 5 in place) never changes the font of a formatted cell.
    h.reserved = 0xA2;
    return h;
}

double ClampPoint(double point) {
    if (!(point > 0.0)) return 11.0;   // also NaN
    if (point < 1.0) return 1.0;
    if (point > 409.0) return 409.0;
    return point;
}

}  // namespace

int SetFontRec97(std::vector<std::uint8_t>& out, std::u16string_view name, double point, std::int32_t col,
                 std::int32_t styl, std::int32_t underline) {
    if (name.empty()) name = u"明朝";
    const std::size_t body = Biff8BodySize(name);
    if (body < 1 || body > 32) return XE_TEXTLEN;
    out.clear();
    TLeWriter w(out);
    RequestHead(ClampPoint(point), col, styl, underline).Write(w);
    PutBiff8ShortString(w, name);
    return XE_OK;
}

int SetFontRec95(std::vector<std::uint8_t>& out, std::string_view nameCp932, double point, std::int32_t col,
                 std::int32_t styl, std::int32_t underline) {
    static const char kMincho[] = "\x96\xBE\x92\xA9";   // 明朝
    if (nameCp932.empty()) nameCp932 = kMincho;
    if (nameCp932.size() > 32) return XE_TEXTLEN;
    out.clear();
    TLeWriter w(out);
    RequestHead(ClampPoint(point), col, styl, underline).Write(w);
    w.u8(static_cast<std::uint8_t>(nameCp932.size()));
    w.bytes(nameCp932.data(), nameCp932.size());
    return XE_OK;
}

int SetFontRec95W(std::vector<std::uint8_t>& out, std::u16string_view name, double point, std::int32_t col,
                  std::int32_t styl, std::int32_t underline) {
    return SetFontRec95(out, Utf16ToCp932(name), point, col, styl, underline);
}

std::int32_t XM_FontNo(CFCB& book, std::u16string_view name, double point, std::int32_t col, std::int32_t styl,
                       std::int32_t underline) {
    try {
        const bool is97 = book.Is97();
        std::u16string nm(name.empty() ? std::u16string_view(book.m_strDefFontName) : name);
        if (point == -1.0) point = book.m_dDefFontSize;
        std::vector<std::uint8_t> rec;
        int rc = is97 ? SetFontRec97(rec, nm, point, col, styl, underline)
                      : SetFontRec95W(rec, nm, point, col, styl, underline);
        if (rc < 0) return rc;
        const std::u16string want = FontName(rec, is97);
        const List& lst = book.m_lstFnt;
        for (std::size_t i = 0; i < lst.Count(); ++i) {
            std::span<const std::uint8_t> d = lst.At(i).Data();
            if (d.size() <= kFontHeadSize || std::memcmp(d.data(), rec.data(), kFontHeadSize + 1) != 0) continue;
            if (FontName(d, is97) == want) return FontPosToIndex(i);
        }
        // The font index is a signed 16-bit attribute field and an XF's font
        // word: stop before it would wrap.
        if (FontPosToIndex(lst.Count()) > 0x7FFF) return XE_ADDREC;
        if (book.m_lstFnt.fontapd(kRecFONT, rec, kFontRoom) < 0) return XE_ADDREC;
        return FontPosToIndex(book.m_lstFnt.Count() - 1);
    } catch (...) {
        return XE_ADDREC;
    }
}

std::int32_t XP_FontNoW(std::uint32_t dwID, const char16_t* szFontName, double Point, std::int32_t col,
                        std::int32_t styl, std::int32_t UnderLine) {
    try {
        CFCB* book = LookupBook(dwID);
        if (!book) return XE_HANDLE;
        if (book->m_bReadMode) return XE_READBOOK;
        std::u16string_view name = szFontName ? std::u16string_view(szFontName, U16Len(szFontName)) : u"";
        return XM_FontNo(*book, name, Point, col, styl, UnderLine);
    } catch (...) {
        return XE_ADDREC;
    }
}

// ---- Number formats -------------------------------------------------------------------

std::u16string TranslateFmtColours(std::u16string_view fmt) {
    struct Name {
        char16_t kanji;
        const char16_t* latin;
    };
    static constexpr Name kNames[] = {{u'赤', u"Red"},   {u'色', u"Color"},  {u'青', u"Blue"},
                                      {u'緑', u"Green"}, {u'黄', u"Yellow"}, {u'白', u"White"},
                                      {u'黒', u"Black"}, {u'水', u"Cyan"},   {u'紫', u"Magenta"}};
    std::u16string out;
    out.reserve(fmt.size() + 8);
    bool quoted = false;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        char16_t c = fmt[i];
        out.push_back(c);
        if (c == u'"') {
            quoted = !quoted;
        } else if (c == u'[' && !quoted && i + 1 < fmt.size()) {
            for (const Name& n : kNames) {
                if (fmt[i + 1] == n.kanji) {
                    out += n.latin;
                    ++i;
                    break;
                }
            }
        }
    }
    return out;
}

namespace {

// FORMAT 0x041E data.
//  off size
//    0    2  format number
//    2  var  BIFF8: string (16-bit count, option byte, body); BIFF5: length byte + CP932
bool FmtRecText(std::span<const std::uint8_t> d, bool is97, std::u16string& out) {
    if (is97) {
        if (d.size() < 5) return false;
        out = DecodeBiffBody(d.data() + 4, d.size() - 4, GetU16(d.data() + 2), true);
    } else {
        if (d.size() < 3) return false;
        out = DecodeBiffBody(d.data() + 3, d.size() - 3, d[2], false);
    }
    return true;
}

}  // namespace

bool FindFmtText(const CFCB& book, std::int32_t number, std::u16string& out) {
    const List& lst = book.m_lstFmt;
    for (std::size_t i = 0; i < lst.Count(); ++i) {
        std::span<const std::uint8_t> d = lst.At(i).Data();
        if (d.size() >= 2 && GetU16(d.data()) == number) return FmtRecText(d, book.Is97(), out);
    }
    return false;
}

std::int32_t XM_FmtNo(CFCB& book, std::u16string_view fmt) {
    try {
        const bool is97 = book.Is97();
        if (fmt.empty() || fmt.size() > (is97 ? 128u : 127u)) return XE_TEXTLEN;
        const std::u16string text = TranslateFmtColours(fmt);
        std::vector<std::uint8_t> rec;
        TLeWriter w(rec);
        w.u16(0);   // number, set below
        if (is97) {
            if (text.size() > 255) return XE_TEXTLEN;
            PutBiff8String(w, text);
        } else {
            const std::string sj = Utf16ToCp932(text);
            if (sj.size() > 255) return XE_TEXTLEN;
            w.u8(static_cast<std::uint8_t>(sj.size()));
            w.bytes(sj.data(), sj.size());
        }
        // Equal texts are compared after decoding, so a template's FORMAT
        // stored uncompressed still matches the same text asked for here.
        const std::u16string want = is97 ? text : Cp932ToUtf16(Utf16ToCp932(text));
        const List& lst = book.m_lstFmt;
        std::int32_t highest = -1;
        for (std::size_t i = 0; i < lst.Count(); ++i) {
            std::span<const std::uint8_t> d = lst.At(i).Data();
            std::u16string have;
            if (!FmtRecText(d, is97, have)) continue;
            const std::int32_t no = GetU16(d.data());
            if (have == want) return no;
            if (no > highest) highest = no;
        }
        // Numbers of the book's own records are never handed out twice, even
        // when a loader left the counter behind them.
        std::int32_t no = std::max({book.m_nNextFmtNo, highest + 1, 176});
        if (no > 0x7FFF) return XE_ADDREC;   // a signed 16-bit attribute field
        PutU16(rec.data(), static_cast<std::uint16_t>(no));
        if (book.m_lstFmt.apd(kRecFORMAT, rec) < 0) return XE_ADDREC;
        book.m_nNextFmtNo = no + 1;
        return no;
    } catch (...) {
        return XE_ADDREC;
    }
}

std::int32_t XP_FmtNoW(std::uint32_t dwID, const char16_t* szFmt) {
    try {
        CFCB* book = LookupBook(dwID);
        if (!book) return XE_HANDLE;
        if (book->m_bReadMode) return XE_READBOOK;
        if (!szFmt) return XE_TEXTLEN;
        return XM_FmtNo(*book, std::u16string_view(szFmt, U16Len(szFmt)));
    } catch (...) {
        return XE_ADDREC;
    }
}

}  // namespace LedrixR
