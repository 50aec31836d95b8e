// Attribute sets: normalizing, merging, XF records and XF reuse.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "engine/io/ByteIO.h"
#include "engine/tables/Tables.h"

namespace LedrixR {

namespace {

constexpr std::size_t kXf97Size = 20;
constexpr std::size_t kXf95Size = 16;
constexpr std::size_t kFirstUserXf = 21;
constexpr std::size_t kMaxXfCount = 0x10000;   // XF indexes are 16-bit in cell records

bool In(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Colour of a pattern field: 0 and 1 (black and white of the fixed palette)
// are written as the automatic colours 64 and 65.
std::uint16_t PatColour(int v, std::uint16_t dflt) {
    if (v < 0) return dflt;
    if (v == 0) return 64;
    if (v == 1) return 65;
    return static_cast<std::uint16_t>(v & 0x7F);
}
std::uint16_t LineStyle(int v) { return v < 0 || v == 255 ? 0 : static_cast<std::uint16_t>(v & 0x0F); }
std::uint16_t Colour7(int v) { return v < 0 ? 0 : static_cast<std::uint16_t>(v & 0x7F); }

// Used-attribute bits of the XF (BIFF8 byte 9, BIFF5 byte 7, as word bits).
// In cell XFs a set bit says the XF's own value of that attribute group is
// used instead of the parent style's.
enum : std::uint16_t {
    kUsedFontAttr = 0x0400,    // set when the font is not font 0
    kUsedFormatAttr = 0x0800,  // set when the format is not General
    kUsedAlign = 0x1000,
    kUsedBorder = 0x2000,
    kUsedPattern = 0x4000,
};

std::uint16_t UsedBits(const CELLATTR_t& a) {
    std::uint16_t u = 0;
    if (a.FntNo > 0) u |= kUsedFontAttr;
    if (a.FmtNo > 0) u |= kUsedFormatAttr;
    if (LineStyle(a.sTop) || LineStyle(a.sBtm) || LineStyle(a.sLft) || LineStyle(a.sRit) || Colour7(a.pTop) ||
        Colour7(a.pBtm) || Colour7(a.pLft) || Colour7(a.pRit))
        u |= kUsedBorder;
    const int pat = a.fPat < 0 ? 0 : a.fPat;
    if (!(pat == 0 && PatColour(a.fPatFG, 64) == 64 && PatColour(a.fPatBG, 65) == 65)) u |= kUsedPattern;
    return u;
}

// Hash of a set for the XF reuse index (FNV-1a over the 26 fields).
struct AttrSetHash {
    std::size_t operator()(const AttrSet& s) const noexcept {
        std::uint64_t h = 1469598103934665603ull;
        for (std::int16_t v : s) {
            h ^= static_cast<std::uint16_t>(v);
            h *= 1099511628211ull;
        }
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

// Index of the attribute list: set -> first entry holding it.  It follows
// CFCB::m_lstAttr by the count of entries it has seen, so entries appended
// by another area (the template loader) are picked up on the next lookup.
struct CXfIndex final : IBookAttachment {
    std::unordered_map<AttrSet, std::uint32_t, AttrSetHash> map;
    std::size_t indexed = 0;

    void Sync(const std::vector<AttrSet>& lst) {
        if (lst.size() < indexed) {
            map.clear();
            indexed = 0;
        }
        if (map.bucket_count() < lst.size()) map.reserve(lst.size() * 2);
        for (; indexed < lst.size(); ++indexed) map.emplace(lst[indexed], static_cast<std::uint32_t>(indexed));
    }
};

CXfIndex& IndexOf(CFCB& book) {
    auto* idx = dynamic_cast<CXfIndex*>(book.m_pXfIndex.get());
    if (!idx) {
        book.m_pXfIndex = std::make_unique<CXfIndex>();
        idx = static_cast<CXfIndex*>(book.m_pXfIndex.get());
    }
    return *idx;
}

std::vector<std::uint8_t> EncodeFor(const CFCB& book, const CELLATTR_t& a) {
    if (book.Is97()) {
        auto r = EncodeXf97(a);
        return {r.begin(), r.end()};
    }
    auto r = EncodeXf95(a, DefaultVAlign(book));
    return {r.begin(), r.end()};
}

// Keeps the attribute list in step with the XF list: one entry per XF from
// 21 on.  Entries a loader did not convert are decoded from the records; a
// list longer than the XFs it describes is cut back.
void SyncAttrList(CFCB& book) {
    const std::size_t n = book.m_lstXF.Count();
    const std::size_t want = n > kFirstUserXf ? n - kFirstUserXf : 0;
    auto& lst = book.m_lstAttr;
    if (lst.size() > want) lst.resize(want);
    while (lst.size() < want) {
        CELLATTR_t a;
        SetXfToAttr(book.m_lstXF.At(kFirstUserXf + lst.size()).Data(), book.Is97(), a);
        lst.push_back(a.ToSet());
    }
}

}  // namespace

// ---- Defaults ---------------------------------------------------------------------

std::int16_t DefaultVAlign(const CFCB& book) {
    if (book.Version() == -1) {
        const auto* f = book.m_pFcb.get();
        if (book.Is97() && f && f->m_xfSample.size() >= 8 && GetU16(f->m_xfSample.data() + 6) == 0x0010) return 1;
        return 2;
    }
    return book.Is97() && book.Version() >= 2002 ? 1 : 2;
}

CELLATTR_t DefaultAttr(std::int16_t defVAlign) {
    CELLATTR_t a;
    a.FntNo = 0;
    a.FmtNo = 0;
    a.alcH = 0;
    a.alcV = defVAlign;
    a.alcO = 0;
    a.Locked = 1;
    a.Hidden = 0;
    return a;
}

CELLATTR_t DefaultAttr(const CFCB& book) { return DefaultAttr(DefaultVAlign(book)); }

// ---- Normalizing and merging --------------------------------------------------------

void MdfCellAttr(CELLATTR_t& a, bool is97, std::int16_t defVAlign) {
    if (a.FntNo < 0) a.FntNo = 0;
    if (a.FmtNo < 0) a.FmtNo = 0;
    if (!In(a.alcH, 0, 8)) a.alcH = 0;
    if (!In(a.alcV, 0, 4)) a.alcV = defVAlign;
    if (!In(a.alcK, 0, 1)) a.alcK = -1;
    if (!In(a.Locked, 0, 1)) a.Locked = 1;
    if (!In(a.Hidden, 0, 1)) a.Hidden = 0;

    std::int16_t* styles[4] = {&a.sTop, &a.sBtm, &a.sLft, &a.sRit};
    std::int16_t* colours[4] = {&a.pTop, &a.pBtm, &a.pLft, &a.pRit};
    if (is97) {
        int r = a.alcO97;
        if (r < 0) r = 90 - r;   // -45 degrees is stored as 135
        if (r != 255 && !In(r, 0, 180)) r = 0;
        if (a.alcH == 6) r = 0;
        a.alcO97 = static_cast<std::int16_t>(r);
        for (auto* s : styles)
            if (*s != 255 && !In(*s, 0, 13)) *s = -1;
        if (a.sDiag != 255 && !In(a.sDiag, 0, 13)) a.sDiag = -1;
        if (!In(a.fSFit, 0, 1)) a.fSFit = -1;
        if (!In(a.fMCell, 0, 1)) a.fMCell = 0;
        if (!In(a.sgDiag, 0, 3)) a.sgDiag = 0;
        if (!In(a.pDiag, 8, 63)) a.pDiag = 64;
        if (a.alcH != 1 || !In(a.sIdnt, 0, 15)) a.sIdnt = 0;
        if (a.sgDiag == 0 || a.sDiag <= 0)
            a.pDiag = 0;
        else if (a.pDiag == 0)
            a.pDiag = 64;
    } else {
        if (a.sIdnt > 0) {
            a.sIdnt = 0;
            a.alcH = 0;
        }
        if (!In(a.alcO, 0, 3)) a.alcO = 0;
        for (auto* s : styles)
            if (*s != 255 && !In(*s, 0, 7)) *s = -1;
    }
    for (auto* c : colours)
        if (!In(*c, 8, 63)) *c = 64;
    if (a.fPat < 0) a.fPat = 0;
    if (!In(a.fPatFG, 8, 63)) a.fPatFG = 64;
    if (!In(a.fPatBG, 8, 63)) a.fPatBG = 65;
    if (a.fPat == 0 && a.fPatBG != 65) a.fPat = 1;   // a background colour alone means a solid fill
    for (int i = 0; i < 4; ++i) {
        if (*styles[i] <= 0)
            *colours[i] = 0;
        else if (*colours[i] == 0)
            *colours[i] = 64;
    }
}

int MdfCellAttr(CELLATTR_t* a, const CFCB* book) {
    if (!book) return XE_HANDLE;
    if (a) MdfCellAttr(*a, book->Is97(), DefaultVAlign(*book));
    return XE_OK;
}

CELLATTR_t MergeAttr(const CELLATTR_t& base, const CELLATTR_t& reqIn, bool merge, bool is97,
                     std::int16_t defVAlign) {
    CELLATTR_t req = reqIn;
    if (!merge) {
        // Replace: the request stands alone, completed with the defaults.
        auto dflt = [](std::int16_t& f, std::int16_t v) {
            if (f < 0) f = v;
        };
        dflt(req.FntNo, 0);
        dflt(req.FmtNo, 0);
        dflt(req.alcH, 0);
        dflt(req.alcV, defVAlign);
        dflt(req.alcO, 0);
        for (auto* f : {&req.sTop, &req.sBtm, &req.sLft, &req.sRit, &req.pTop, &req.pBtm, &req.pLft, &req.pRit})
            dflt(*f, 0);
        dflt(req.fPat, 0);
        dflt(req.fPatFG, 0);
        dflt(req.fPatBG, 1);
        dflt(req.Locked, 1);
        dflt(req.Hidden, 0);
        if (is97) {
            for (auto* f : {&req.fMCell, &req.sgDiag, &req.sDiag, &req.pDiag, &req.sIdnt}) dflt(*f, 0);
            if (req.alcO97 != 255 && !In(req.alcO97, -90, 90)) req.alcO97 = 0;
        }
        MdfCellAttr(req, is97, defVAlign);
    }

    CELLATTR_t r = base;
    auto take0 = [](std::int16_t& dst, std::int16_t v) {
        if (v >= 0) dst = v;
    };
    // A value of 0 is a real request here (indent 0, format General, font 0):
    // -1 already means "unchanged".
    take0(r.FntNo, req.FntNo);
    take0(r.FmtNo, req.FmtNo);
    take0(r.alcO, req.alcO);
    take0(r.Hidden, req.Hidden);
    take0(r.fMCell, req.fMCell);
    take0(r.sIdnt, req.sIdnt);
    take0(r.alcH, req.alcH);
    take0(r.alcV, req.alcV);
    take0(r.sTop, req.sTop);
    take0(r.sBtm, req.sBtm);
    take0(r.sLft, req.sLft);
    take0(r.sRit, req.sRit);
    take0(r.fPat, req.fPat);
    take0(r.fPatFG, req.fPatFG);
    take0(r.fPatBG, req.fPatBG);
    take0(r.Locked, req.Locked);
    take0(r.sDiag, req.sDiag);
    take0(r.pDiag, req.pDiag);
    if (r.alcK < 0) r.alcK = 0;
    if (r.fSFit < 0) r.fSFit = 0;
    take0(r.fSFit, req.fSFit);
    if (In(req.alcK, 0, 1)) r.alcK = req.alcK;
    if (In(req.fSFit, 0, 1)) r.fSFit = req.fSFit;
    for (auto [dst, v] : {std::pair{&r.pTop, req.pTop}, std::pair{&r.pBtm, req.pBtm}, std::pair{&r.pLft, req.pLft},
                          std::pair{&r.pRit, req.pRit}})
        if (In(v, 1, 63)) *dst = v;
    if ((In(req.alcO97, -90, 180) && req.alcO97 != base.alcO97) || req.alcO97 == 255) r.alcO97 = req.alcO97;

    for (auto* s : {&r.sTop, &r.sBtm, &r.sLft, &r.sRit, &r.sDiag})
        if (*s < 0 || *s == 255) *s = 0;   // 255 in a request removes the line
    if (req.fPatBG == 0) {                 // background 0 removes the fill
        r.fPat = 0;
        r.fPatFG = 0;
    }
    if (req.sgDiag >= 0 && req.sgDiag != base.sgDiag) {
        // A second diagonal added to a cell that has one gives both.
        if (base.sgDiag > 0)
            r.sgDiag = req.sgDiag != 0 ? 3 : 0;
        else
            r.sgDiag = req.sgDiag;
    }
    if (r.alcH == 4 || r.alcH == 6) r.alcO97 = 0;
    MdfCellAttr(r, is97, defVAlign);
    return r;
}

// ---- XF records ---------------------------------------------------------------------

// XF 0x00E0, BIFF8 (20 bytes).
//  off size
//    0    2  font index
//    2    2  format number
//    4    2  bit 0 locked, bit 1 formula hidden, bit 2 style XF, bits 4-15 parent (0 here)
//    6    1  bits 0-2 horizontal (7 distributed), bit 3 wrap, bits 4-6 vertical, bit 7 justify last line
//    7    1  rotation: 0-90 up, 91-180 down (90 + degrees), 255 stacked
//    8    1  bits 0-3 indent, bit 4 shrink to fit, bit 5 merged
//    9    1  used-attribute flags (word bits 10-15, see UsedBits)
//   10    2  line styles: left 0-3, right 4-7, top 8-11, bottom 12-15
//   12    2  colours left 0-6, right 7-13; bit 14 diagonal down, bit 15 diagonal up
//   14    2  colours top 0-6, bottom 7-13; bits 14-15 low 2 bits of the diagonal colour
//   16    2  bits 0-4 diagonal colour high bits, 5-8 diagonal style, 10-15 fill pattern
//   18    2  pattern colour 0-6, background colour 7-13
// A solid fill (pattern 1) is drawn in the pattern colour; the attribute
// set names that colour the background (fPatBG), so the two are exchanged.
std::array<std::uint8_t, 20> EncodeXf97(const CELLATTR_t& a) {
    std::array<std::uint8_t, 20> out{};
    int h = In(a.alcH, 0, 8) ? a.alcH : 0;
    int justLast = 0;
    if (h == 8) {
        h = 7;
        justLast = 1;
    }
    const int v = In(a.alcV, 0, 4) ? a.alcV : 2;
    const int rot = (In(a.alcO97, 0, 180) || a.alcO97 == 255) ? a.alcO97 : 0;
    const int pat = In(a.fPat, 0, 63) ? a.fPat : 0;
    const std::uint16_t diagCol = Colour7(a.pDiag);
    std::uint16_t fg = PatColour(a.fPatFG, 64), bg = PatColour(a.fPatBG, 65);
    if (pat == 1) std::swap(fg, bg);

    PutU16(&out[0], static_cast<std::uint16_t>(std::max<int>(a.FntNo, 0)));
    PutU16(&out[2], static_cast<std::uint16_t>(std::max<int>(a.FmtNo, 0)));
    PutU16(&out[4], static_cast<std::uint16_t>((a.Locked < 0 ? 1 : (a.Locked & 1)) | ((a.Hidden == 1) ? 2 : 0)));
    PutU16(&out[6], static_cast<std::uint16_t>(h | (a.alcK == 1 ? 0x08 : 0) | (v << 4) | (justLast << 7) | (rot << 8)));
    PutU16(&out[8], static_cast<std::uint16_t>((In(a.sIdnt, 0, 15) ? a.sIdnt : 0) | (a.fSFit == 1 ? 0x10 : 0) |
                                               (a.fMCell == 1 ? 0x20 : 0) | kUsedAlign | UsedBits(a)));
    PutU16(&out[10], static_cast<std::uint16_t>(LineStyle(a.sLft) | (LineStyle(a.sRit) << 4) |
                                                (LineStyle(a.sTop) << 8) | (LineStyle(a.sBtm) << 12)));
    PutU16(&out[12], static_cast<std::uint16_t>(Colour7(a.pLft) | (Colour7(a.pRit) << 7) |
                                                ((In(a.sgDiag, 0, 3) ? a.sgDiag : 0) << 14)));
    PutU16(&out[14], static_cast<std::uint16_t>(Colour7(a.pTop) | (Colour7(a.pBtm) << 7) | ((diagCol & 3) << 14)));
    PutU16(&out[16], static_cast<std::uint16_t>(((diagCol >> 2) & 0x1F) | (LineStyle(a.sDiag) << 5) | (pat << 10)));
    PutU16(&out[18], static_cast<std::uint16_t>(fg | (bg << 7)));
    return out;
}

// XF 0x00E0, BIFF5 (16 bytes).
//  off size
//    0    2  font index
//    2    2  format number
//    4    2  protection and parent, as BIFF8
//    6    1  bits 0-2 horizontal, bit 3 wrap, bits 4-6 vertical, bit 7 justify last line
//    7    1  bits 0-1 orientation, bits 2-7 used-attribute flags
//    8    2  pattern colour 0-6, background colour 7-13
//   10    2  fill pattern 0-5, bottom style 6-8, bottom colour 9-15
//   12    2  top style 0-2, left style 3-5, right style 6-8, top colour 9-15
//   14    2  left colour 0-6, right colour 7-13
std::array<std::uint8_t, 16> EncodeXf95(const CELLATTR_t& a, std::int16_t defVAlign) {
    std::array<std::uint8_t, 16> out{};
    int h = In(a.alcH, 0, 8) ? a.alcH : 0;
    int justLast = 0;
    if (h == 8) {
        h = 7;
        justLast = 1;
    }
    const int v = In(a.alcV, 0, 4) ? a.alcV : defVAlign;
    const int orient = In(a.alcO, 0, 3) ? a.alcO : 0;
    const int pat = In(a.fPat, 0, 63) ? a.fPat : 0;
    auto st = [](int s) { return static_cast<std::uint16_t>(LineStyle(s) & 7); };
    std::uint16_t fg = PatColour(a.fPatFG, 64), bg = PatColour(a.fPatBG, 65);
    if (pat == 1) std::swap(fg, bg);
    std::uint16_t used = UsedBits(a);
    if (h != 0 || v != defVAlign || a.alcK == 1 || orient != 0) used |= kUsedAlign;

    PutU16(&out[0], static_cast<std::uint16_t>(std::max<int>(a.FntNo, 0)));
    PutU16(&out[2], static_cast<std::uint16_t>(std::max<int>(a.FmtNo, 0)));
    PutU16(&out[4], static_cast<std::uint16_t>((a.Locked < 0 ? 1 : (a.Locked & 1)) | ((a.Hidden == 1) ? 2 : 0)));
    PutU16(&out[6], static_cast<std::uint16_t>(h | (a.alcK == 1 ? 0x08 : 0) | (v << 4) | (justLast << 7) |
                                               (orient << 8) | used));
    PutU16(&out[8], static_cast<std::uint16_t>(fg | (bg << 7)));
    PutU16(&out[10], static_cast<std::uint16_t>(pat | (st(a.sBtm) << 6) | (Colour7(a.pBtm) << 9)));
    PutU16(&out[12], static_cast<std::uint16_t>(st(a.sTop) | (st(a.sLft) << 3) | (st(a.sRit) << 6) |
                                                (Colour7(a.pTop) << 9)));
    PutU16(&out[14], static_cast<std::uint16_t>(Colour7(a.pLft) | (Colour7(a.pRit) << 7)));
    return out;
}

int SetXfToAttr(std::span<const std::uint8_t> d, bool is97, CELLATTR_t& o) {
    AttrSet zero{};
    o = CELLATTR_t::FromSet(zero);
    if (d.size() < (is97 ? kXf97Size : kXf95Size)) return -1;
    TLeReader rd(d);
    const std::uint16_t font = rd.u16(), fmt = rd.u16(), prot = rd.u16();
    const std::uint8_t b6 = rd.u8(), b7 = rd.u8();
    o.FntNo = static_cast<std::int16_t>(font);
    o.FmtNo = static_cast<std::int16_t>(fmt);
    o.Locked = prot & 1;
    o.Hidden = (prot >> 1) & 1;
    int h = b6 & 7;
    if (h == 7) h += (b6 >> 7) & 1;
    o.alcH = static_cast<std::int16_t>(h);
    o.alcK = (b6 >> 3) & 1;
    o.alcV = (b6 >> 4) & 7;
    if (is97) {
        const std::uint16_t w8 = rd.u16(), w10 = rd.u16(), w12 = rd.u16(), w14 = rd.u16(), w16 = rd.u16(),
                            w18 = rd.u16();
        o.alcO97 = b7;
        o.sIdnt = w8 & 0x0F;
        o.fSFit = (w8 >> 4) & 1;
        o.fMCell = (w8 >> 5) & 1;
        o.sLft = w10 & 0x0F;
        o.sRit = (w10 >> 4) & 0x0F;
        o.sTop = (w10 >> 8) & 0x0F;
        o.sBtm = (w10 >> 12) & 0x0F;
        o.pLft = w12 & 0x7F;
        o.pRit = (w12 >> 7) & 0x7F;
        o.sgDiag = (w12 >> 14) & 3;
        o.pTop = w14 & 0x7F;
        o.pBtm = (w14 >> 7) & 0x7F;
        o.pDiag = static_cast<std::int16_t>(((w14 >> 14) & 3) + 4 * (w16 & 0x1F));
        o.sDiag = (w16 >> 5) & 0x0F;
        o.fPat = (w16 >> 10) & 0x3F;
        o.fPatFG = w18 & 0x7F;
        o.fPatBG = (w18 >> 7) & 0x7F;
    } else {
        const std::uint16_t w8 = rd.u16(), w10 = rd.u16(), w12 = rd.u16(), w14 = rd.u16();
        o.alcO = b7 & 3;
        o.fPatFG = w8 & 0x7F;
        o.fPatBG = (w8 >> 7) & 0x7F;
        o.fPat = w10 & 0x3F;
        o.sBtm = (w10 >> 6) & 7;
        o.pBtm = (w10 >> 9) & 0x7F;
        o.sTop = w12 & 7;
        o.sLft = (w12 >> 3) & 7;
        o.sRit = (w12 >> 6) & 7;
        o.pTop = (w12 >> 9) & 0x7F;
        o.pLft = w14 & 0x7F;
        o.pRit = (w14 >> 7) & 0x7F;
    }
    if (o.fPat == 1) std::swap(o.fPatFG, o.fPatBG);
    return rd.ok() ? 0 : -1;
}

// ---- The book's XF table ---------------------------------------------------------------

CELLATTR_t GetXfPtr(const CFCB& book, std::int32_t xf) {
    if (xf < static_cast<std::int32_t>(kFirstUserXf)) {
        // A book loaded from a file keeps the file's XFs: a cell XF below 21
        // is a format of its own (xlwt numbers its cell XFs from 16), not
        // the default.  Style XFs (type word bit 2) stay the default.
        if (book.Version() == -1 && xf >= 0 && static_cast<std::size_t>(xf) < book.m_lstXF.Count()) {
            const std::span<const std::uint8_t> d = book.m_lstXF.At(static_cast<std::size_t>(xf)).Data();
            CELLATTR_t a;
            if (d.size() >= 6 && !(GetU16(d.data() + 4) & 0x0004) && SetXfToAttr(d, book.Is97(), a) == 0) return a;
        }
        return DefaultAttr(book);
    }
    const std::size_t k = static_cast<std::size_t>(xf) - kFirstUserXf;
    if (k < book.m_lstAttr.size()) return CELLATTR_t::FromSet(book.m_lstAttr[k]);
    if (static_cast<std::size_t>(xf) < book.m_lstXF.Count()) {
        CELLATTR_t a;
        if (SetXfToAttr(book.m_lstXF.At(static_cast<std::size_t>(xf)).Data(), book.Is97(), a) == 0) return a;
    }
    return DefaultAttr(book);
}

std::int32_t GetXfor(CFCB& book, const CELLATTR_t& base, const CELLATTR_t& req, bool merge) {
    try {
        const bool is97 = book.Is97();
        const std::int16_t defV = DefaultVAlign(book);
        const AttrSet set = MergeAttr(base, req, merge, is97, defV).ToSet();

        SyncAttrList(book);
        CXfIndex& idx = IndexOf(book);
        idx.Sync(book.m_lstAttr);
        if (auto it = idx.map.find(set); it != idx.map.end())
            return static_cast<std::int32_t>(kFirstUserXf + it->second);

        // A template with fewer than 21 XFs: fill up with copies of the
        // default cell XF so that entry k still describes XF 21 + k.
        if (book.m_lstXF.Count() < kFirstUserXf) {
            const std::vector<std::uint8_t> dflt = EncodeFor(book, GetXfPtr(book, 15));
            while (book.m_lstXF.Count() < kFirstUserXf)
                if (book.m_lstXF.apd(kRecXF, dflt) < 0) return XE_ADDXF;
        }
        const std::size_t xf = book.m_lstXF.Count();
        if (xf >= kMaxXfCount) return XE_ADDREC;

        const std::vector<std::uint8_t> rec = EncodeFor(book, CELLATTR_t::FromSet(set));
        book.m_lstAttr.push_back(set);
        if (book.m_lstXF.apd(kRecXF, rec) < 0) {
            book.m_lstAttr.pop_back();
            return XE_ADDXF;
        }
        try {
            idx.Sync(book.m_lstAttr);
        } catch (...) {
            // The index catches up on the next lookup.
        }
        return static_cast<std::int32_t>(xf);
    } catch (...) {
        return XE_ADDREC;
    }
}

// ---- Default XF of a cell ------------------------------------------------------------------

// ROW 0x0208 data: 12 option word (0x0080: the row has a format), 14 XF in
// bits 0-11.  COLINFO 0x007D data: 0 first column, 2 last column, 6 XF.
std::uint16_t DefaultCellXf(std::span<const std::uint8_t> rowData, const List& colList, std::uint32_t col) {
    if (rowData.size() >= 16 && (GetU16(rowData.data() + 12) & 0x0080)) {
        const std::uint16_t xf = GetU16(rowData.data() + 14) & 0x0FFF;
        if (xf != 15) return xf;
    }
    for (const ListRec& r : colList.Recs()) {
        if (r.id != 0x007D || r.len < 8) continue;
        const std::uint8_t* d = r.bytes.data();
        if (col < GetU16(d) || col > GetU16(d + 2)) continue;
        const std::uint16_t xf = GetU16(d + 6);
        if (xf != 15) return xf;
    }
    return 15;
}

std::uint16_t DefaultCellXf(const CSCB& sheet, std::uint32_t col, std::uint32_t row) {
    const ListEs::Rec* r = sheet.m_rows.Find(row);
    std::span<const std::uint8_t> rowData;
    if (r) rowData = r->data;
    return DefaultCellXf(rowData, sheet.m_lstCol, col);
}

std::int32_t XM_GetXfno(const CFCB* book, std::int32_t sheet, std::int32_t xf, std::uint32_t col,
                        std::uint32_t row) {
    if (!book) return XE_NULLBOOK2;
    const CSCB* s = book->Sheet(sheet);
    if (!s) return XE_SHEETNO;
    if (xf != 15) return xf;
    return DefaultCellXf(*s, col, row);
}

}  // namespace LedrixR
