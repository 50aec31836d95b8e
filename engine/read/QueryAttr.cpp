// Attribute, font, number-format and palette queries (Query.h).
#include <algorithm>
#include <new>
#include <string>

#include "engine/format/NumberFormat.h"
#include "engine/io/ByteIO.h"
#include "engine/model/BookTable.h"
#include "engine/model/CFCB.h"
#include "engine/read/Query.h"
#include "engine/read/QueryScan.h"
#include "engine/read/ReadEngine.h"
#include "engine/tables/Tables.h"

namespace LedrixR {

using namespace query;

namespace {

// ---- Built-in number formats ------------------------------------------------

struct BuiltinFmt {
    std::uint16_t number;
    const char16_t* text;
};

// Japanese user environment.  0x5C (the backslash) is the yen sign there.
constexpr BuiltinFmt kBuiltinJa[] = {
    {1, u"0"},
    {2, u"0.00"},
    {3, u"#,##0"},
    {4, u"#,##0.00"},
    {5, uR"x("\"#,##0;"\"\-#,##0)x"},
    {6, uR"x("\"#,##0;[Red]"\"\-#,##0)x"},
    {7, uR"x("\"#,##0.00;"\"\-#,##0.00)x"},
    {8, uR"x("\"#,##0.00;[Red]"\"\-#,##0.00)x"},
    {9, u"0%"},
    {10, u"0.00%"},
    {11, u"0.00E+00"},
    {12, u"# ?/?"},
    {13, uR"x(# ??/??)x"},
    {14, u"yyyy/m/d"},
    {15, u"d-mmm-yy"},
    {16, u"d-mmm"},
    {17, u"mmm-yy"},
    {18, u"h:mm AM/PM"},
    {19, u"h:mm:ss AM/PM"},
    {20, u"h:mm"},
    {21, u"h:mm:ss"},
    {22, u"yyyy/m/d h:mm"},
    {23, uR"x(\$#,##0_);\(\$#,##0\))x"},
    {24, uR"x(\$#,##0_);[Red]\(\$#,##0\))x"},
    {25, uR"x(\$#,##0.00_);\(\$#,##0.00\))x"},
    {26, uR"x(\$#,##0.00_);[Red]\(\$#,##0.00\))x"},
    {30, u"m/d/yy"},
    {31, uR"x(yyyy"年"m"月"d"日")x"},
    {32, uR"x(h"時"mm"分")x"},
    {33, uR"x(h"時"mm"分"ss"秒")x"},
    {37, u"#,##0;-#,##0"},
    {38, u"#,##0;[Red]-#,##0"},
    {39, u"#,##0.00;-#,##0.00"},
    {40, u"#,##0.00;[Red]-#,##0.00"},
    {41, uR"x(_ * #,##0_ ;_ * -#,##0_ ;_ * "-"_ ;_ @_)x"},
    {42, uR"x(_ "\"* #,##0_ ;_ "\"* \-#,##0_ ;_ "\"* "-"_ ;_ @_)x"},
    {43, uR"x(_ * #,##0.00_ ;_ * \-#,##0.00_ ;_ * "-"??_ ;_ @_)x"},
    {44, uR"x(_ "\"* #,##0.00_ ;_ "\"* \-#,##0.00_ ;_ "\"* "-"??_ ;_ @_)x"},
    {45, u"mm:ss"},
    {46, u"[h]:mm:ss"},
    {47, u"mm:ss.0"},
    {48, u"##0.0E+0"},
    {49, u"@"},
    {55, uR"x(yyyy"年"m"月")x"},
    {56, uR"x(m"月"d"日")x"},
    {57, u"ge.m.d"},
    {58, uR"x(ggge"年"m"月"d"日")x"},
};

// Any other user environment: the file format's standard built-in formats
// 0-49 in their US English texts (the dollar sign quoted, as the
// spreadsheet stores these formats when it writes them out).  23-36 are
// built in for East Asian environments only.
constexpr BuiltinFmt kBuiltinUs[] = {
    {0, u"General"},
    {1, u"0"},
    {2, u"0.00"},
    {3, u"#,##0"},
    {4, u"#,##0.00"},
    {5, uR"x("$"#,##0_);("$"#,##0))x"},
    {6, uR"x("$"#,##0_);[Red]("$"#,##0))x"},
    {7, uR"x("$"#,##0.00_);("$"#,##0.00))x"},
    {8, uR"x("$"#,##0.00_);[Red]("$"#,##0.00))x"},
    {9, u"0%"},
    {10, u"0.00%"},
    {11, u"0.00E+00"},
    {12, u"# ?/?"},
    {13, uR"x(# ??/??)x"},
    {14, u"m/d/yyyy"},
    {15, u"d-mmm-yy"},
    {16, u"d-mmm"},
    {17, u"mmm-yy"},
    {18, u"h:mm AM/PM"},
    {19, u"h:mm:ss AM/PM"},
    {20, u"h:mm"},
    {21, u"h:mm:ss"},
    {22, u"m/d/yyyy h:mm"},
    {37, u"#,##0_);(#,##0)"},
    {38, u"#,##0_);[Red](#,##0)"},
    {39, u"#,##0.00_);(#,##0.00)"},
    {40, u"#,##0.00_);[Red](#,##0.00)"},
    {41, uR"x(_(* #,##0_);_(* (#,##0);_(* "-"_);_(@_))x"},
    {42, uR"x(_("$"* #,##0_);_("$"* (#,##0);_("$"* "-"_);_(@_))x"},
    {43, uR"x(_(* #,##0.00_);_(* (#,##0.00);_(* "-"??_);_(@_))x"},
    {44, uR"x(_("$"* #,##0.00_);_("$"* (#,##0.00);_("$"* "-"??_);_(@_))x"},
    {45, u"mm:ss"},
    {46, u"[h]:mm:ss"},
    {47, u"mm:ss.0"},
    {48, u"##0.0E+0"},
    {49, u"@"},
};

// ---- Shared lookups ---------------------------------------------------------

bool XfRecord(CFCB& b, std::int32_t xf, std::span<const std::uint8_t>& data) {
    if (xf < 0) return false;
    if (CBookReader* rd = XM_Reader(&b)) {
        const auto& xfs = CacheOf(*rd).Xfs();
        if (static_cast<std::size_t>(xf) >= xfs.size()) return false;
        data = CacheOf(*rd).DataAt(xfs[static_cast<std::size_t>(xf)]);
        return true;
    }
    if (static_cast<std::size_t>(xf) >= b.m_lstXF.Count()) return false;
    data = b.m_lstXF.At(static_cast<std::size_t>(xf)).Data();
    return true;
}

// The attribute set of an XF.  An edited book describes XF 21 and later in
// its attribute list; every other XF the book has is its XF record
// decoded (the XFs below 21 of a template are the template's own, which
// need not be the default ones).  False when the book has no such XF: out
// is then the default set.
bool XfAttrSet(CFCB& b, std::int32_t xf, CELLATTR_t& out) {
    if (!XM_Reader(&b) && xf >= 21 && static_cast<std::size_t>(xf - 21) < b.m_lstAttr.size()) {
        out = CELLATTR_t::FromSet(b.m_lstAttr[static_cast<std::size_t>(xf - 21)]);
        return true;
    }
    std::span<const std::uint8_t> data;
    if (XfRecord(b, xf, data) && SetXfToAttr(data, b.Is97(), out) == 0) return true;
    out = DefaultAttr(b);
    return false;
}

// Font number -> FONT record data.  Read books: number 4 does not exist.
// Edited books (bFifthForFour): number 4 is taken as the fifth record, the
// one numbered 5.
bool FontRecord(CFCB& b, std::int32_t no, bool bFifthForFour, std::span<const std::uint8_t>& data) {
    if (no < 0 || (no == 4 && !bFifthForFour)) return false;
    const std::size_t pos = static_cast<std::size_t>(no <= 4 ? no : no - 1);
    if (CBookReader* rd = XM_Reader(&b)) {
        const auto& fonts = CacheOf(*rd).Fonts();
        if (pos >= fonts.size()) return false;
        data = CacheOf(*rd).DataAt(fonts[pos]);
        return true;
    }
    if (pos >= b.m_lstFnt.Count()) return false;
    data = b.m_lstFnt.At(pos).Data();
    return true;
}

// 8-bit names of an edited BIFF5 book are code page 932; a read book's
// follow its CODEPAGE record.
std::uint16_t CodePageOf(CFCB& b) {
    CBookReader* rd = XM_Reader(&b);
    return rd ? rd->CodePage() : 932;
}

bool FontOf(CFCB& b, std::int32_t no, bool bFifthForFour, FontDesc& out) {
    std::span<const std::uint8_t> data;
    return FontRecord(b, no, bFifthForFour, data) && DecodeFont(data, b.Is97(), CodePageOf(b), out);
}

void PutFont(const FontDesc& f, double* pPoint, std::int32_t* pColor, std::int32_t* pStyle, std::int32_t* pULine) {
    if (pPoint) *pPoint = f.point;
    if (pColor) *pColor = f.colour;
    if (pStyle) *pStyle = f.style;
    if (pULine) *pULine = f.underline;
}

}  // namespace

const char16_t* BuiltinFormatText(std::int32_t nCulture, std::int32_t nFmtNo) {
    auto find = [nFmtNo](const auto& table) -> const char16_t* {
        for (const BuiltinFmt& f : table)
            if (f.number == nFmtNo) return f.text;
        return nullptr;
    };
    return nCulture == 0 ? find(kBuiltinJa) : find(kBuiltinUs);
}

// ---- Attributes ------------------------------------------------------------

std::int32_t XP_GetAttr(std::uint32_t dwID, std::int32_t nXfNo, CELLATTR_t* pAttr) {
    try {
        CFCB* b = LookupBook(dwID);
        if (!b) return QY_E_HANDLE;
        if (!pAttr) return QY_E_ARG;
        if (!XM_Reader(b) && !b->Is97()) return QY_E_MODE;
        if (nXfNo < 0) nXfNo = 15;
        std::span<const std::uint8_t> data;
        CELLATTR_t a;
        if (!XfRecord(*b, nXfNo, data) || SetXfToAttr(data, b->Is97(), a) != 0) return QY_E_NOTFOUND;
        *pAttr = a;
        return 0;
    } catch (...) {
        return QY_E_NOMEM;
    }
}

std::int32_t XP_GetAttrCnt(std::uint32_t dwID, std::int32_t* pXfCnt, std::int32_t* pFmtCnt, std::int32_t* pFntCnt) {
    try {
        CFCB* b = LookupBook(dwID);
        if (!b) return QY_E_HANDLE;
        std::size_t xf, fmt, fnt;
        if (CBookReader* rd = XM_Reader(b)) {
            CReadQueryCache& c = CacheOf(*rd);
            xf = c.Xfs().size();
            fmt = c.Formats().size();
            fnt = c.Fonts().size();
        } else {
            xf = b->m_lstXF.Count();
            fmt = b->m_lstFmt.Count();
            fnt = b->m_lstFnt.Count();
        }
        auto put = [](std::int32_t* p, std::size_t n) {
            if (p) *p = static_cast<std::int32_t>(std::min<std::size_t>(n, 0x7FFFFFFF));
        };
        put(pXfCnt, xf);
        put(pFmtCnt, fmt);
        put(pFntCnt, fnt);
        return 0;
    } catch (...) {
        return QY_E_NOMEM;
    }
}

std::int32_t XP_GetAttrDetails(std::uint32_t dwID, std::int32_t nXfNo, std::int32_t nItem, std::int32_t* pValue) {
    try {
        CFCB* b = LookupBook(dwID);
        if (!b) return QY_E_HANDLE;
        if (!pValue) return QY_E_ARG;
        if (nXfNo < 0) nXfNo = 15;
        CELLATTR_t a;
        XfAttrSet(*b, nXfNo, a);
        switch (nItem) {
            case 0: *pValue = a.FmtNo; break;
            case 1: *pValue = a.FntNo; break;
            case 2: *pValue = a.sRit; break;
            case 3: *pValue = a.sLft; break;
            case 4: *pValue = a.sTop; break;
            case 5: *pValue = a.sBtm; break;
            case 6: *pValue = a.sgDiag; break;
            case 7: *pValue = a.sDiag; break;
            case 8: *pValue = a.pRit; break;
            case 9: *pValue = a.pLft; break;
            case 10: *pValue = a.pTop; break;
            case 11: *pValue = a.pBtm; break;
            case 12:
            case 13: *pValue = a.pDiag; break;
            case 14: *pValue = a.fPat; break;
            case 15: *pValue = a.fPatFG; break;
            case 16: *pValue = a.fPatBG; break;
            default: break;
        }
        return 0;
    } catch (...) {
        return QY_E_NOMEM;
    }
}

std::int32_t XP_GetCellAttr(std::uint32_t dwID, std::int32_t x, std::int32_t y, std::int32_t* pXfNo) {
    try {
        CFCB* b = LookupBook(dwID);
        if (!b) return QY_E_HANDLE;
        if (XM_Reader(b)) return QY_E_MODE;
        if (!pXfNo) return QY_E_ARG;
        const CSCB* s = b->Sheet(b->m_nCurSheet);
        if (!s || x < 0 || x > 255 || y < 0 || static_cast<std::uint32_t>(y) >= b->MaxRow()) return QY_E_NOTFOUND;
        CellHit hit;
        if (!s->m_cells.Find(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), hit)) return QY_E_NOTFOUND;
        *pXfNo = hit.xf;
        return 0;
    } catch (...) {
        return QY_E_NOMEM;
    }
}

std::int32_t XM_GetCellFntNo(std::uint32_t dwID, std::int32_t nXfNo) {
    try {
        CFCB* b = LookupBook(dwID);
        if (!b) return QY_E_HANDLE;
        CELLATTR_t a;
        XfAttrSet(*b, nXfNo, a);
        return a.FntNo;
    } catch (...) {
        return QY_E_NOMEM;
    }
}

// ---- Fonts --------------------------------------------------------------------

std::int32_t XP_GetFontW(std::uint32_t dwID, std::int32_t nFontNo, char16_t* szName, std::int32_t nNameBytes,
                         double* pPoint, std::int32_t* pColor, std::int32_t* pStyle, std::int32_t* pULine) {
    try {
        const std::int32_t units = nNameBytes / 2;
        if (szName && units > 0) szName[0] = 0;
        CFCB* b = LookupBook(dwID);
        if (!b) return QY_E_HANDLE;
        FontDesc f;
        if (XM_Reader(b)) {
            if (!FontOf(*b, nFontNo, false, f)) return QY_E_NOTFOUND;
            PutText(f.name, szName, units);
            PutFont(f, pPoint, pColor, pStyle, pULine);
            return 0;
        }
        // Edited books start from the default font.  BIFF5 books read their
        // FONT records like BIFF8 ones (the list is the same).
        PutText(b->m_strDefFontName, szName, units);
        if (pPoint) *pPoint = b->m_dDefFontSize;
        if (FontOf(*b, nFontNo, true, f)) {
            PutText(f.name, szName, units);
            PutFont(f, pPoint, pColor, pStyle, pULine);
        }
        return 0;
    } catch (...) {
        return QY_E_NOMEM;
    }
}

std::int32_t XP_GetFontItemW(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y,
                             char16_t* szName, std::int32_t nNameBytes, double* pPoint, std::int32_t* pColor,
                             std::int32_t* pStyle, std::int32_t* pULine, std::int32_t* pFontNo) {
    try {
        const std::int32_t units = nNameBytes / 2;
        if (szName && units > 0) szName[0] = 0;
        if (pPoint) *pPoint = -1.0;
        if (pColor) *pColor = -1;
        if (pStyle) *pStyle = -1;
        if (pULine) *pULine = -1;
        if (pFontNo) *pFontNo = -1;
        CFCB* b = LookupBook(dwID);
        if (!b) return QY_E_HANDLE;
        CSCB* s = b->Sheet(SheetNo);
        if (!s) return QY_E_NOTFOUND;
        if (x < 0 || x > 255 || y < 0 || static_cast<std::uint32_t>(y) >= b->MaxRow()) return 0;
        std::uint16_t xf = 15;
        if (CBookReader* rd = XM_Reader(b)) {
            CellValue v;
            if (rd->GetCell(SheetNo, x, y, v) != RD_OK) return 0;
            xf = v.m_wXf;
        } else {
            const std::int64_t key = static_cast<std::int64_t>(y) * 256 + x;
            if (key < s->m_dwFirstKey || key > s->m_nLastKey) return 0;
            CellHit hit;
            if (!s->m_cells.Find(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), hit)) return 0;
            xf = hit.xf;
        }
        if (xf == 15) return 0;
        CELLATTR_t a;
        XfAttrSet(*b, xf, a);
        if (a.FntNo < 0) return 0;
        FontDesc f;
        if (!FontOf(*b, a.FntNo, false, f)) return QY_E_NOTFOUND;
        if (szName) {
            if (f.name.size() >= static_cast<std::size_t>(std::max(units, 0))) return QY_E_NOTFOUND;
            PutText(f.name, szName, units);
        }
        PutFont(f, pPoint, pColor, pStyle, pULine);
        if (pFontNo) *pFontNo = a.FntNo;
        return 0;
    } catch (...) {
        return QY_E_NOMEM;
    }
}

// ---- Number formats --------------------------------------------------------------

std::int32_t XP_GetFmtW(std::uint32_t dwID, std::int32_t nFmtNo, char16_t* szBuf, std::int32_t nBufSize) {
    try {
        if (szBuf && nBufSize > 0) szBuf[0] = 0;
        CFCB* b = LookupBook(dwID);
        if (!b) return QY_E_HANDLE;
        if (!szBuf || nBufSize < 1) return QY_E_ARG;
        const char16_t* builtin = BuiltinFormatText(GetCulture(), nFmtNo);
        if (builtin) PutText(builtin, szBuf, nBufSize);
        std::u16string text;
        if (CBookReader* rd = XM_Reader(b)) {
            CReadQueryCache& c = CacheOf(*rd);
            std::uint16_t number;
            const auto pos = nFmtNo >= 0 && nFmtNo <= 0xFFFF ? c.FormatOf(static_cast<std::uint16_t>(nFmtNo)) : std::nullopt;
            if (pos && DecodeFormat(c.DataAt(*pos), rd->IsBiff8(), rd->CodePage(), number, text)) {
                PutText(text, szBuf, nBufSize);
                return 0;
            }
            return builtin ? 0 : QY_E_NOTFOUND;
        }
        if (FindFmtText(*b, nFmtNo, text)) PutText(text, szBuf, nBufSize);
        return 0;
    } catch (...) {
        return QY_E_NOMEM;
    }
}

// ---- Palette -------------------------------------------------------------------

// PALETTE 0x0092: count (16-bit), then count entries of red, green, blue
// and one unused byte.
std::int32_t XP_GetPalette(std::uint32_t dwID, std::uint32_t* pColors, std::int32_t nCapacity) {
    try {
        CFCB* b = LookupBook(dwID);
        if (!b) return QY_E_HANDLE;
        if (!pColors && nCapacity > 0) return QY_E_ARG;
        std::span<const std::uint8_t> d;
        if (CBookReader* rd = XM_Reader(b)) {
            CReadQueryCache& c = CacheOf(*rd);
            if (auto pos = c.Palette()) d = c.DataAt(*pos);
        } else {
            for (const ListRec& r : b->m_lstPalette.Recs())
                if (r.id == kPalette) {
                    d = r.Data();
                    break;
                }
        }
        if (d.size() < 2 || nCapacity <= 0) return 0;
        std::size_t n = std::min<std::size_t>(GetU16(d.data()), (d.size() - 2) / 4);
        n = std::min<std::size_t>({n, 56, static_cast<std::size_t>(nCapacity)});
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* e = d.data() + 2 + 4 * i;
            pColors[i] = e[0] | (static_cast<std::uint32_t>(e[1]) << 8) | (static_cast<std::uint32_t>(e[2]) << 16);
        }
        return static_cast<std::int32_t>(n);
    } catch (...) {
        return QY_E_NOMEM;
    }
}

std::uint32_t GetPaletteRGB(std::uint32_t value) {
    if (value == 0x10000001u || value == 0x10000011u) return (value & 0x11u) == 0x11u ? kWindowBackground : kWindowText;
    if (value & 0x10000000u) {
        // A shade: bits 16-23 in 1/510, darker when bits 8-15 are 2.
        std::uint32_t p = (value >> 16) & 0xFFu;
        if (((value >> 8) & 0xFFu) == 2) p = 510 - p;
        return p * 1000 / 510;
    }
    if (value & 0x08000000u) return (value & 0xFFFFu) + 0x01000000u;
    return value & 0x00FFFFFFu;
}

// ---- Data type of a cell ------------------------------------------------------------

std::int32_t XM_GetDataType(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y) {
    try {
        CFCB* b = LookupBook(dwID);
        if (!b) return QY_E_HANDLE;
        if (x < 0 || x > 255 || y < 0 || static_cast<std::uint32_t>(y) >= b->MaxRow()) return 0;
        int kind = 0;
        std::uint16_t xf = 15;
        if (CBookReader* rd = XM_Reader(b)) {
            CellValue v;
            if (rd->GetCell(SheetNo, x, y, v) != RD_OK) return 0;
            kind = v.m_nType == CELL_INT ? 1 : v.m_nType == CELL_DOUBLE ? 2 : 0;
            xf = v.m_wXf;
        } else {
            const CSCB* s = b->Sheet(SheetNo);
            if (!s) return 0;
            std::int32_t iv = 0;
            double dv = 0;
            const std::uint8_t* text = nullptr;
            std::size_t avail = 0;
            const int k = s->m_cells.CellDataGetEx(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), iv, dv,
                                                   text, avail, xf);
            kind = k == kCellInteger ? 1 : k == kCellFloat ? 2 : 0;
        }
        if (kind == 0) return 0;
        CELLATTR_t a;
        XfAttrSet(*b, xf, a);
        char16_t fmt[256];
        if (XP_GetFmtW(dwID, a.FmtNo, fmt, 256) < 0) return kind;
        return IsDateFormat(fmt) ? 3 : kind;
    } catch (...) {
        return QY_E_NOMEM;
    }
}

}  // namespace LedrixR
