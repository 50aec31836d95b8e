/*
 * Rounds requested column widths and row heights to displayable values, converts them to file
 * units and edits the COLINFO, ROW and FONT records that hold them. The upper half works on plain
 * records and returns CR_ codes. The entry points below it look up the book by ID, check the sheet
 * and read mode, decode stored records, call those helpers and put the result back into the
 * sheet's or book's lists as XE_ codes. Edits are prepared on copies first, so the order of
 * building and then replacing matters throughout.
 */
#include "engine/write/ColRow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/model/BookTable.h"
#include "engine/model/CFCB.h"
#include "engine/model/XlCodes.h"
#include "engine/text/BiffString.h"
#include "engine/text/Unicnv.h"
#include "engine/write/Engine.h"
#include "engine/write/FontMetrics.h"

namespace LedrixR {

// Writes the full 12 bytes every time, so a record that was read from 10 bytes grows by a reserved
// word of 0 when it is stored again. The field order must stay the same as in Read.
void XLRec_007D::Write(TLeWriter& w) const {
    w.u16(m_wColFirst);
    w.u16(m_wColLast);
    w.u16(m_wWidth);
    w.u16(m_wXf);
    w.u16(m_wOptions);
    w.u16(m_wReserved);
}

bool XLRec_007D::Read(TLeReader& r) {
    m_wColFirst = r.u16();
    m_wColLast = r.u16();
    m_wWidth = r.u16();
    m_wXf = r.u16();
    m_wOptions = r.u16();
    // A 10-byte record (no reserved word) reads as reserved 0.
    m_wReserved = r.remaining() >= 2 ? r.u16() : 0;
    // The fields may already be partly overwritten when this is false, so a caller must drop the
    // record on failure.
    return r.ok();
}

// Eight words give the 16 bytes of kSize. Read takes them in the same order, and both must change
// together.
void RowAttr::Write(TLeWriter& w) const {
    w.u16(m_wRow);
    w.u16(m_wColFirst);
    w.u16(m_wColLast1);
    w.u16(m_wHeight);
    w.u16(m_wReserved1);
    w.u16(m_wReserved2);
    w.u16(m_wOptions);
    w.u16(m_wXf);
}

bool RowAttr::Read(TLeReader& r) {
    m_wRow = r.u16();
    m_wColFirst = r.u16();
    m_wColLast1 = r.u16();
    m_wHeight = r.u16();
    m_wReserved1 = r.u16();
    m_wReserved2 = r.u16();
    m_wOptions = r.u16();
    m_wXf = r.u16();
    return r.ok();
}

namespace {

// A rounding band: hundredths up to `upto` (inclusive) become `to`.
struct Band {
    // Inclusive, so neighbouring bands leave no gap: after {11, 8} the next band starts at 12.
    int upto;
    int to;
};

// Widths below one character: the displayable widths are whole pixels of
// a 7-pixel digit plus padding, hence the uneven steps.
constexpr Band kColBelowOne[] = {{3, 0},   {11, 8},  {19, 15}, {26, 23}, {34, 31}, {42, 38}, {49, 46},
                                 {57, 54}, {65, 62}, {73, 69}, {80, 77}, {88, 85}, {96, 92}, {99, 100}};
constexpr Band kColFromOne[] = {{6, 0},   {18, 13}, {31, 25}, {43, 38}, {56, 50},
                                {68, 63}, {81, 75}, {93, 88}, {99, 100}};
// Row heights by whole points mod 3 (one pixel is 0.75 points at 96 dpi).
constexpr Band kRow0[] = {{7, 0}, {27, 25}, {67, 50}, {82, 75}, {99, 100}};
constexpr Band kRow1[] = {{2, 0}, {42, 25}, {57, 50}, {77, 75}, {99, 100}};
constexpr Band kRow2[] = {{17, 0}, {32, 25}, {52, 50}, {92, 75}, {99, 100}};

// Returns the target of the first band whose bound reaches f, so each table must be ordered by
// rising upto. Callers pass f in 0..99 and every table ends at 99, so the return after the loop is
// only a fallback.
template <std::size_t N>
int Lookup(const Band (&t)[N], int f) {
    for (const Band& b : t)
        if (f <= b.upto) return b.to;
    return 100;
}

}  // namespace

// Splits the width into whole characters and hundredths and rounds only the hundredths. For 1234,
// w is 12 and f is 34, which falls in the band up to 43, so the result is 1238.
int ColReVal(int wid) {
    // Zero and negative widths pass through. This also keeps the remainder below from being
    // negative.
    if (wid <= 0) return wid;
    const int w = wid / 100, f = wid % 100;
    return w * 100 + (w == 0 ? Lookup(kColBelowOne, f) : Lookup(kColFromOne, f));
}

// Works in whole hundredths of a point, and the whole points modulo 3 choose the table. The same
// fraction can therefore round differently: 12.03 uses kRow0 and gives 12.00, while 13.03 uses
// kRow1 and gives 13.25.
double RowReVal(double points) {
    // The upper limit keeps llround within the range of long long. Such large values go back
    // unrounded and fail the 409 point check in MakeRowHeight.
    if (!std::isfinite(points) || points < 0 || points > 1.0e6) return points;
    const long long hs = std::llround(points * 100.0);
    const long long h = hs / 100;
    const int f = static_cast<int>(hs % 100);
    int v = 0;
    switch (h % 3) {
        case 0: v = Lookup(kRow0, f); break;
        case 1: v = Lookup(kRow1, f); break;
        default: v = Lookup(kRow2, f); break;
    }
    // A v of 100 carries into the next whole point here, so 12.9 becomes 13.0.
    return static_cast<double>(h * 100 + v) / 100.0;
}

// Scales the width to 1/256 units and adds 255 less a padding term taken from the font size. With
// size 11 and wid 850, k is 5, a is 768 and d is 8, so the result is 2176 + 255 - 96 = 2335.
std::uint16_t GetColVal(double fontSize, int wid) {
    // Widening before the negation avoids overflow for the smallest int. CheckColWidth has to
    // limit wid to -65535 beforehand, or the cast would drop high bits.
    if (wid < 0) return static_cast<std::uint16_t>(-static_cast<long long>(wid));
    if (wid == 0) return 0;
    // The padding subtracted depends on the font size; the table starts at
    // 6 points, smaller (and non-finite) sizes are taken as 6.
    if (!(fontSize >= 6.0)) fontSize = 6.0;
    if (fontSize > 409.0) fontSize = 409.0;
    static constexpr int kT[6] = {1, 0, 1, 1, 2, 3};
    const int k = static_cast<int>(fontSize - 6.0);
    // The padding grows by 2 for every 6 points, and kT gives the step within them. Size 12 has k
    // = 6 and so a = (2 + 1) * 256 = 768.
    const int a = ((k / 6) * 2 + kT[k % 6]) * 256;
    const int d = static_cast<int>((fontSize + 1.0) * 2.0 / 3.0);
    // (wid / 100) x 256 truncated; exact in integers (wid / 100 is a
    // multiple of 1/4 exactly when the product is whole).
    const long long v = static_cast<long long>(wid) * 256 / 100 + 255 - a / d;
    return static_cast<std::uint16_t>(v);
}

// Sets rounded only on success. A negative width is already in file units and skips the rounding.
int CheckColWidth(int wid, int& rounded) {
    if (wid < 0) {
        if (wid < -65535) return CR_E_ARG;
        rounded = wid;
        return CR_OK;
    }
    if (wid > 25600) return CR_E_ARG;  // rounds above 25500 in any case
    const int r = ColReVal(wid);
    // The limit applies after rounding, so a request slightly above it can pass: 25506 rounds down
    // to 25500 and is accepted, while 25507 rounds to 25513 and is refused.
    if (r > 25500) return CR_E_ARG;
    rounded = r;
    return CR_OK;
}

// Builds a new record list in out by cutting, changing and filling, and swaps it into cols at the
// end. An allocation failure on the way leaves the caller's records as they were.
int SetColWidthRange(std::vector<XLRec_007D>& cols, int sx, int ex, int wid, double fontSize,
                     std::uint16_t defXf, std::span<std::uint8_t> gcwBits) {
    if (sx > ex) std::swap(sx, ex);
    // After the exchange sx is the smaller bound, so testing one end of each is enough. The checks
    // also keep every index into covered and gcwBits in range.
    if (sx < 0 || ex > 255) return CR_E_POS;
    int rounded = 0;
    if (int rc = CheckColWidth(wid, rounded); rc < 0) return rc;
    const std::uint16_t units = GetColVal(fontSize, rounded);

    // Both branches mark the width as set by the user. Hiding leaves m_wWidth alone so the earlier
    // width survives, and setting a width also makes a hidden column visible again.
    auto apply = [&](XLRec_007D& r) {
        if (wid == 0) {
            r.m_wOptions = static_cast<std::uint16_t>(r.m_wOptions | XLRec_007D::kHidden | XLRec_007D::kUserSet);
        } else {
            r.m_wWidth = units;
            r.m_wOptions = static_cast<std::uint16_t>((r.m_wOptions & ~XLRec_007D::kHidden) | XLRec_007D::kUserSet);
        }
    };

    try {
        std::vector<XLRec_007D> out;
        out.reserve(cols.size() + 4);
        // Marks the columns of the range that an existing record already describes. The columns
        // left unmarked get new records further down.
        bool covered[256] = {};
        for (const XLRec_007D& r : cols) {
            const int lo = r.m_wColFirst, hi = r.m_wColLast;
            // Records outside the range are copied as they are, and so is one whose first column
            // lies after its last.
            if (hi < sx || lo > ex || lo > hi) {
                out.push_back(r);
                continue;
            }
            // A record can yield up to three pieces. With a record for 0..9 and a range of 3..5,
            // the pieces are 0..2 with the old width, 3..5 with the new one and 6..9 with the old
            // one.
            if (lo < sx) {
                XLRec_007D before = r;
                before.m_wColLast = static_cast<std::uint16_t>(sx - 1);
                out.push_back(before);
            }
            XLRec_007D inside = r;
            // Clamping to sx..ex also keeps the marking loop within covered when a stored record
            // ends beyond column 255.
            inside.m_wColFirst = static_cast<std::uint16_t>(std::max(lo, sx));
            inside.m_wColLast = static_cast<std::uint16_t>(std::min(hi, ex));
            for (int c = inside.m_wColFirst; c <= inside.m_wColLast; ++c) covered[c] = true;
            apply(inside);
            out.push_back(inside);
            if (hi > ex) {
                XLRec_007D after = r;
                after.m_wColFirst = static_cast<std::uint16_t>(ex + 1);
                out.push_back(after);
            }
        }
        // Joins neighbouring uncovered columns into one record. With a range of 0..10 and a record
        // for 3..5, this adds 0..2 and 6..10.
        for (int c = sx; c <= ex;) {
            if (covered[c]) {
                ++c;
                continue;
            }
            int e = c;
            while (e + 1 <= ex && !covered[e + 1]) ++e;
            XLRec_007D fresh;
            fresh.m_wColFirst = static_cast<std::uint16_t>(c);
            fresh.m_wColLast = static_cast<std::uint16_t>(e);
            // Stays 0 when the request hides the columns, because apply then leaves the width
            // untouched.
            fresh.m_wWidth = 0;
            fresh.m_wXf = defXf;
            fresh.m_wOptions = XLRec_007D::kUserSet;
            fresh.m_wReserved = 4;
            apply(fresh);
            out.push_back(fresh);
            c = e + 1;
        }
        // The filled gaps were appended after the existing pieces, so the order by first column
        // has to be restored before the list is handed back.
        std::stable_sort(out.begin(), out.end(), [](const XLRec_007D& a, const XLRec_007D& b) {
            return a.m_wColFirst < b.m_wColFirst;
        });
        cols.swap(out);
    } catch (...) {
        return CR_E_NOMEM;
    }

    // Runs after the swap because nothing here can fail. A span shorter than 32 bytes, including
    // the empty default, is left alone.
    if (gcwBits.size() >= 32) {
        for (int c = sx; c <= ex; ++c) {
            // Column 10 is bit 2 of byte 1, so its mask is 0x04.
            const std::uint8_t bit = static_cast<std::uint8_t>(1u << (c & 7));
            if (wid == 0)
                gcwBits[c >> 3] = static_cast<std::uint8_t>(gcwBits[c >> 3] & ~bit);
            else
                gcwBits[c >> 3] = static_cast<std::uint8_t>(gcwBits[c >> 3] | bit);
        }
    }
    return CR_OK;
}

// Rounds the height, converts it to twips and merges it with the existing record. A request of
// 13.6 points rounds to 13.75 and is stored as 275.
int MakeRowHeight(int row, int maxRows, double points, const RowAttr* existing, RowAttr& out) {
    // The last test matters because the row is stored in 16 bits, whatever maxRows allows.
    if (row < 0 || row >= maxRows || row > 0xFFFF) return CR_E_POS;
    if (!std::isfinite(points)) return CR_E_ARG;
    const double r = RowReVal(points);
    if (r < 0.0 || r > 409.0) return CR_E_ARG;
    // The rounded height is a multiple of 0.25, so the product is whole and the cast loses
    // nothing. The range check before it limits the value to 8180.
    const auto twips = static_cast<std::uint16_t>(r * 20.0);
    RowAttr rec;
    rec.m_wRow = static_cast<std::uint16_t>(row);
    if (existing) {
        rec.m_wXf = existing->m_wXf;
        // Tests the rounded height, so a tiny request such as 0.05 points also hides the row.
        if (twips == 0) {
            rec.m_wHeight = existing->m_wHeight;
            rec.m_wOptions = static_cast<std::uint16_t>(existing->m_wOptions | RowAttr::kAlways | RowAttr::kHidden);
        } else {
            rec.m_wHeight = twips;
            rec.m_wOptions = static_cast<std::uint16_t>((existing->m_wOptions | RowAttr::kCustomHeight) & ~RowAttr::kHidden);
        }
    } else {
        rec.m_wXf = 0;
        rec.m_wHeight = twips;
        rec.m_wOptions = twips == 0 ? static_cast<std::uint16_t>(RowAttr::kAlways | RowAttr::kHidden)
                                    : static_cast<std::uint16_t>(RowAttr::kAlways | RowAttr::kCustomHeight);
    }
    // Assigned only on success, so a refused request leaves the caller's record unchanged.
    out = rec;
    return CR_OK;
}

// The rows must be in ascending order. If a row number occurs twice, the first record is found.
std::size_t FindRowAttr(std::span<const RowAttr> rows, std::uint16_t row) {
    auto it = std::lower_bound(rows.begin(), rows.end(), row,
                               [](const RowAttr& a, std::uint16_t r) { return a.m_wRow < r; });
    if (it != rows.end() && it->m_wRow == row) return static_cast<std::size_t>(it - rows.begin());
    return rows.size();
}

int PutRowAttr(std::vector<RowAttr>& rows, const RowAttr& rec) noexcept {
    try {
        // Rows that arrive in ascending order are appended without a search. This path is also
        // what keeps the list sorted for the searches here and in FindRowAttr.
        if (rows.empty() || rows.back().m_wRow < rec.m_wRow) {
            rows.push_back(rec);
            return CR_OK;
        }
        auto it = std::lower_bound(rows.begin(), rows.end(), rec.m_wRow,
                                   [](const RowAttr& a, std::uint16_t r) { return a.m_wRow < r; });
        if (it != rows.end() && it->m_wRow == rec.m_wRow)
            *it = rec;
        else
            rows.insert(it, rec);
        return CR_OK;
    } catch (...) {
        return CR_E_NOMEM;
    }
}

int GetMinchoFlg(std::u16string_view fontName) {
    constexpr std::u16string_view kMincho = u"明朝";
    // The length test must come first: for a shorter name the subtraction would wrap and substr
    // would throw. Only the ending counts, so a name with further characters after 明朝 gives 0.
    return fontName.size() >= kMincho.size() && fontName.substr(fontName.size() - kMincho.size()) == kMincho ? 1
                                                                                                          : 0;
}

DefaultFontPlan PlanDefaultFont(std::u16string_view curName, double curSize, std::u16string_view newName,
                                double newSize, int culture) {
    DefaultFontPlan p;
    std::u16string_view name = newName.empty() ? curName : newName;
    constexpr std::size_t kMaxName = 63;
    if (name.size() > kMaxName) {
        // If the last unit kept is a high surrogate, its partner would be cut off, so the name
        // ends one unit earlier, at 62.
        std::size_t n = kMaxName;
        if (name[n - 1] >= 0xD800 && name[n - 1] <= 0xDBFF) --n;
        name = name.substr(0, n);
    }
    double size = newSize;
    if (newSize == -1.0) size = curSize;
    // Also catches NaN, and applies to a stored current size that is not positive. A newSize of -5
    // gives 11, while 0.5 passes here and is raised to 1 below.
    if (!(size > 0.0)) size = 11.0;
    if (size < 1.0) size = 1.0;
    if (size > 409.0) size = 409.0;
    p.m_dSize = size;
    p.m_strFont0.assign(name);
    // Twips are twentieths of a point, so 10.5 points gives 210.
    p.m_wFont0Twips = static_cast<std::uint16_t>(std::llround(size * 20.0));
    const bool mincho = GetMinchoFlg(name) != 0;
    p.m_nFont0Family = mincho ? 1 : -1;
    if (mincho) {
        p.m_strFont5 = culture == 0 ? u"ＭＳ Ｐ明朝" : u"Arial";
        p.m_wFont5Twips = 140;
        p.m_nFont5Family = 1;
    } else {
        p.m_strFont5 = culture == 0 ? u"ＭＳ Ｐゴシック" : u"Arial";
        p.m_wFont5Twips = 120;
        p.m_nFont5Family = -1;
    }
    return p;
}

}  // namespace LedrixR

// ---- Engine entries ------------------------------------------------------------

namespace LedrixR {

namespace {

constexpr std::uint16_t kColInfoId = XLRec_007D::kId;
constexpr std::uint16_t kFontId = 0x0031;

// FONT 0x0031 data, both versions:
//  off size
//    0    2  height, twips
//    2    2  options (italic 0x02, strike 0x08, ...)
//    4    2  colour index
//    6    2  weight
//    8    2  escapement
//   10    1  underline
//   11    1  family (1 roman, 2 swiss, 3 modern, ...)
//   12    1  character set
//   13    1  reserved
//   14  var  name: BIFF8 short string (cch u8, option, body); BIFF5 length
//            byte and CP932 bytes
constexpr std::size_t kFontFixed = 14;

// The name cut to the room of a FONT record (79 data bytes).
std::u16string FitFontName(std::u16string_view name, bool is97) {
    if (is97) {
        // The 79 bytes less 14 fixed ones, a length byte and an option byte leave 63 for the text.
        // That holds 63 characters at one byte each or 31 at two bytes.
        const bool narrow = CanUnicodePack(name);
        std::size_t n = std::min<std::size_t>(name.size(), narrow ? 63 : 31);
        if (n < name.size() && n > 0 && name[n - 1] >= 0xD800 && name[n - 1] <= 0xDBFF) --n;
        return std::u16string(name.substr(0, n));
    }
    // BIFF5 counts the room in CP932 bytes: 79 less 14 and the length byte is 64. Converting the
    // cut bytes back makes the returned name match what the record will hold.
    const std::string cp = Utf16ToCp932(name);
    const std::size_t cut = Cp932CutLength(cp, 64);
    return Cp932ToUtf16(std::string_view(cp).substr(0, cut));
}

// New FONT data from old data: height, optionally family, and the name.
bool RebuildFont(std::span<const std::uint8_t> old, bool is97, std::u16string_view name, std::uint16_t twips,
                 int family, std::vector<std::uint8_t>& out) {
    // A record too short for the fixed part is refused, and SetDefFont then leaves that font as it
    // is.
    if (old.size() < kFontFixed) return false;
    // Only the fixed part is taken over, so options, colour, weight and character set survive
    // while the old name is dropped.
    out.assign(old.begin(), old.begin() + kFontFixed);
    PutU16(out.data(), twips);
    if (family >= 0) out[11] = static_cast<std::uint8_t>(family);
    TLeWriter w(out);
    if (is97)
        PutBiff8ShortString(w, name);
    else
        PutBiff5ShortText(w, name, 64);
    return true;
}

}  // namespace

std::int32_t XP_SetColWidthEx(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t sx, std::int32_t ex,
                              std::int32_t wid) {
    try {
        CFCB* book = XM_Book(dwID);
        if (!book) return XE_HANDLE;
        // CheckFS also makes the sheet current, so that selection stays even if a later check
        // refuses the call.
        if (std::int32_t rc = CheckFS(book, SheetNo); rc < 0) return rc;
        if (sx > ex) std::swap(sx, ex);
        if (sx < 0 || ex > 255) return XE_ADDRESS;
        if (book->m_bReadMode) return XE_READBOOK;
        int rounded = 0;
        if (CheckColWidth(wid, rounded) < 0) return XE_VALUE;
        CSCB& sheet = *book->Sheet(SheetNo);

        // Records that are not a readable COLINFO pass through unchanged.
        std::vector<XLRec_007D> cols;
        // These point into the sheet's present list, so they must be used before that list is
        // replaced at the end.
        std::vector<const ListRec*> others;
        cols.reserve(sheet.m_lstCol.Count() + 3);
        for (const ListRec& r : sheet.m_lstCol.Recs()) {
            TLeReader rd(r.Data());
            XLRec_007D c;
            if (r.id == kColInfoId && r.len >= 10 && c.Read(rd))
                cols.push_back(c);
            else
                others.push_back(&r);
        }
        // The GCW bit field follows its 16-bit count; used when present.
        std::span<std::uint8_t> gcw;
        if (GetU16(sheet.m_gcw.data()) > 0 && GetU16(sheet.m_gcw.data()) < 0x8000)
            gcw = std::span<std::uint8_t>(sheet.m_gcw.data() + 2, 32);
        std::array<std::uint8_t, 34> gcwNew = sheet.m_gcw;
        // The edits go to the copy gcwNew. The sheet's own bits change only together with its
        // records, after everything has succeeded.
        std::span<std::uint8_t> gcwWork = gcw.empty() ? std::span<std::uint8_t>() : std::span<std::uint8_t>(gcwNew.data() + 2, 32);
        if (int rc = SetColWidthRange(cols, sx, ex, wid, book->m_dDefFontSize, 15, gcwWork); rc < 0)
            return rc == CR_E_POS ? XE_ADDRESS : rc == CR_E_ARG ? XE_VALUE : XE_ADDREC;

        // Build the new list aside; the sheet's list changes only when
        // every record was added.
        List fresh;
        std::vector<std::uint8_t> data;
        for (const XLRec_007D& c : cols) {
            data.clear();
            TLeWriter w(data);
            c.Write(w);
            if (fresh.srtapd(kColInfoId, data, 0, c.m_wColFirst, c.m_wColLast, true) < 0) return XE_ADDREC;
        }
        // The other records end up after all COLINFO records, in the order they had among
        // themselves.
        for (const ListRec* r : others)
            if (fresh.apdStored(r->id, r->len, r->bytes) < 0) return XE_ADDREC;
        sheet.m_lstCol = std::move(fresh);
        sheet.m_gcw = gcwNew;
        return XE_OK;
    } catch (...) {
        return XE_ADDREC;
    }
}

std::int32_t XP_SetRowHeight(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t y, double PointHigt) {
    try {
        CFCB* book = XM_Book(dwID);
        if (!book) return XE_HANDLE;
        // Tested before CheckFS, so a bad row leaves the current sheet selection unchanged.
        if (y < 0 || static_cast<std::uint32_t>(y) >= book->MaxRow()) return XE_ADDRESS;
        if (std::int32_t rc = CheckFS(book, SheetNo); rc < 0) return rc;
        if (book->m_bReadMode) return XE_READBOOK;
        CSCB& sheet = *book->Sheet(SheetNo);
        RowAttr old;
        const RowAttr* pOld = nullptr;
        if (const ListEs::Rec* r = sheet.m_rows.Find(static_cast<std::uint32_t>(y))) {
            TLeReader rd(r->data);
            // A stored record with another ID or too few bytes counts as absent, and the row gets
            // a record built from defaults.
            if (r->id == RowAttr::kId && old.Read(rd)) pOld = &old;
        }
        RowAttr rec;
        if (int rc = MakeRowHeight(y, static_cast<int>(book->MaxRow()), PointHigt, pOld, rec); rc < 0)
            return rc == CR_E_POS ? XE_ADDRESS : XE_VALUE;
        std::vector<std::uint8_t> data;
        data.reserve(RowAttr::kSize);
        TLeWriter w(data);
        rec.Write(w);
        return sheet.m_rows.srtapd(RowAttr::kId, data, static_cast<std::uint32_t>(y)) < 0 ? XE_ADDREC : XE_OK;
    } catch (...) {
        return XE_ADDREC;
    }
}

std::int32_t SetDefFont(CFCB& book, std::u16string_view name, double size, std::int32_t culture,
                        const IFontMetrics& metrics) {
    try {
        const bool is97 = book.Is97();
        DefaultFontPlan plan = PlanDefaultFont(book.m_strDefFontName, book.m_dDefFontSize, name, size, culture);
        // The plan allows 63 units whatever the characters, so a second cut is needed. A name of
        // 40 kanji passes the plan but is cut to 31 in BIFF8.
        plan.m_strFont0 = FitFontName(plan.m_strFont0, is97);

        // Both records are built before either is replaced.
        std::vector<std::uint8_t> font0, font5;
        const auto& recs = book.m_lstFnt.Recs();
        // A position equal to recs.size() means the record was not found.
        std::size_t pos0 = recs.size(), pos5 = recs.size();
        for (std::size_t i = 0, k = 0; i < recs.size(); ++i) {
            if (recs[i].id != kFontId) continue;
            // k counts FONT records only, so other records in the list do not shift the positions.
            // The fifth one, k = 4, is font index 5.
            if (k == 0) pos0 = i;
            if (k == 4) pos5 = i;
            ++k;
        }
        // An empty buffer, whether from a missing or a short record, makes the replacement below
        // skip that font.
        if (pos0 < recs.size() &&
            !RebuildFont(recs[pos0].Data(), is97, plan.m_strFont0, plan.m_wFont0Twips, plan.m_nFont0Family, font0))
            font0.clear();
        if (is97 && pos5 < recs.size() &&
            !RebuildFont(recs[pos5].Data(), is97, plan.m_strFont5, plan.m_wFont5Twips, plan.m_nFont5Family, font5))
            font5.clear();
        const int unit = ComputeColWidthUnit(metrics, plan.m_strFont0, plan.m_dSize);
        // The width unit and this copy are made before the first SetData, because both steps may
        // throw. The swap and assignments after the replacements cannot.
        std::u16string defName = plan.m_strFont0;

        if (!font0.empty() && book.m_lstFnt.SetData(pos0, font0) < 0) return XE_ADDREC;
        if (!font5.empty() && book.m_lstFnt.SetData(pos5, font5) < 0) return XE_ADDREC;
        book.m_strDefFontName.swap(defName);
        book.m_dDefFontSize = plan.m_dSize;
        book.m_dwColWidthUnit = static_cast<std::uint32_t>(unit);
        return XE_OK;
    } catch (...) {
        return XE_ADDREC;
    }
}

std::int32_t XP_SetDefFontW(std::uint32_t dwID, const char16_t* szNewFontName, double dNewPoint) {
    try {
        CFCB* book = XM_Book(dwID);
        if (!book) return XE_HANDLE;
        if (book->m_bReadMode) return XE_READBOOK;
        // A null pointer must not reach the string view constructor. The empty view makes
        // PlanDefaultFont keep the current name.
        const std::u16string_view name = szNewFontName ? std::u16string_view(szNewFontName) : std::u16string_view();
        return SetDefFont(*book, name, dNewPoint, GetCulture(), DefaultFontMetrics());
    } catch (...) {
        return XE_ADDREC;
    }
}

}  // namespace LedrixR
