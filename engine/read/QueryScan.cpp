#include "engine/read/QueryScan.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "engine/io/ByteIO.h"
#include "engine/read/ReadRecords.h"
#include "engine/text/BiffString.h"
#include "engine/text/Unicnv.h"
#include "engine/write/FontMetrics.h"

namespace LedrixR::query {

namespace {

constexpr std::size_t kFontFixed = 14;   // FONT bytes before the name's count

std::u16string Decode8(const std::uint8_t* p, std::size_t n, std::uint16_t codePage) {
    return DecodeCodePage(std::string_view(reinterpret_cast<const char*>(p), n), codePage);
}

}  // namespace

// FONT 0x0031 data.
//  off size
//    0    2  height in twips
//    2    2  options: 0x0002 italic, 0x0008 strike-out (0x0001 bold in old files)
//    4    2  colour index (0x7FFF automatic)
//    6    2  weight: 400 normal, 700 bold
//    8    2  escapement: 0 none, 1 superscript, 2 subscript
//   10    1  underline: 0 none, 1 single, 2 double, 0x21 / 0x22 accounting
//   11    1  family
//   12    1  character set
//   13    1  reserved
//   14    1  name length in characters
//   15  var  BIFF8: option byte and body; BIFF5: code-page bytes
bool DecodeFont(std::span<const std::uint8_t> data, bool is97, std::uint16_t codePage, FontDesc& out) {
    if (data.size() < kFontFixed + (is97 ? 2u : 1u)) return false;
    TLeReader r(data.data(), data.size());
    const std::uint16_t height = r.u16();
    const std::uint16_t options = r.u16();
    const std::uint16_t colour = r.u16();
    const std::uint16_t weight = r.u16();
    const std::uint16_t escapement = r.u16();
    const std::uint8_t underline = r.u8();
    const std::size_t cch = data[kFontFixed];
    const std::uint8_t* body = data.data() + kFontFixed + 1;
    const std::size_t avail = data.size() - kFontFixed - 1;
    out.name = is97 ? DecodeBiffBody(body, avail, cch, true) : Decode8(body, std::min(cch, avail), codePage);
    out.point = height / 20.0;
    out.colour = colour == 0x7FFF ? 0 : colour;
    out.style = (weight != 400 ? 1 : 0) | ((options & 0x0002) ? 2 : 0) | ((options & 0x0008) ? 4 : 0) |
                (escapement == 1 ? 8 : 0) | (escapement == 2 ? 16 : 0);
    out.underline = underline;
    return true;
}

// FORMAT 0x041E data.
//  off size
//    0    2  format number
//    2  var  BIFF8: 16-bit count, option byte, body; BIFF5: count byte, code-page bytes
bool DecodeFormat(std::span<const std::uint8_t> data, bool is97, std::uint16_t codePage, std::uint16_t& number,
                  std::u16string& text) {
    if (data.size() < (is97 ? 5u : 3u)) return false;
    number = GetU16(data.data());
    if (is97) {
        text = DecodeBiffBody(data.data() + 4, data.size() - 4, GetU16(data.data() + 2), true);
    } else {
        text = Decode8(data.data() + 3, std::min<std::size_t>(data[2], data.size() - 3), codePage);
    }
    return true;
}

// ---------------------------------------------------------------------------

std::int32_t PutText(std::u16string_view text, char16_t* buf, std::int32_t size) {
    if (!buf || size < 1) return 0;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::copy_n(text.data(), n, buf);
    buf[n] = 0;
    return static_cast<std::int32_t>(n);
}

CReadQueryCache::CReadQueryCache(const CBookReader& rd) : m_rd(rd) {
    m_sheets.resize(static_cast<std::size_t>(rd.SheetCount()));
}

std::span<const std::uint8_t> CReadQueryCache::DataAt(std::uint32_t pos) const {
    BiffRecord r;
    if (!m_rd.ReadRecord(pos, r)) return {};
    return {r.data, r.len};
}

// One pass over the globals, offset 0 to the first EOF.  Every FONT, FORMAT
// and XF counts, wherever it stands (writers put FONT before FORMAT before
// XF, but nothing in reading depends on that).
void CReadQueryCache::Globals() {
    if (m_bGlobals) return;
    std::vector<std::uint32_t> fonts, formats, xfs;
    std::optional<std::uint32_t> palette;
    BiffRecord r;
    std::size_t pos = 0;
    while (m_rd.ReadRecord(pos, r)) {
        pos = r.Next();
        if (r.id == rec::kEof) break;
        switch (r.id) {
            case kFont: fonts.push_back(r.pos); break;
            case kFormat: formats.push_back(r.pos); break;
            case rec::kXf: xfs.push_back(r.pos); break;
            case kPalette:
                if (!palette) palette = r.pos;
                break;
            default: break;
        }
    }
    std::vector<std::pair<std::uint16_t, std::uint32_t>> index;
    index.reserve(formats.size());
    for (std::uint32_t pos : formats) {
        const auto d = DataAt(pos);
        if (d.size() >= 2) index.emplace_back(GetU16(d.data()), pos);
    }
    std::stable_sort(index.begin(), index.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    m_formatIndex.swap(index);
    m_fonts.swap(fonts);
    m_formats.swap(formats);
    m_xfs.swap(xfs);
    m_palette = palette;
    m_bGlobals = true;
}

// A sheet substream from its BOF to the EOF at its own depth.  A BOF inside
// it starts an embedded substream (a chart after its OBJ) whose records,
// MERGEDCELLS and PROTECT included, belong to the chart and are passed over.
void CReadQueryCache::ReadSheet(std::uint32_t bof, SheetFacts& f) const {
    BiffRecord r;
    if (!m_rd.ReadRecord(bof, r)) return;
    std::size_t pos = r.Next();
    int depth = 0;
    bool rowsSorted = true;
    while (m_rd.ReadRecord(pos, r)) {
        pos = r.Next();
        if (r.id == rec::kBof) {
            ++depth;
            continue;
        }
        if (r.id == rec::kEof) {
            if (depth == 0) break;
            --depth;
            continue;
        }
        if (depth != 0) continue;
        const std::uint8_t* d = r.data;
        switch (r.id) {
            case kColInfo:
                if (r.len >= 10) f.cols.push_back(ColInfo{GetU16(d), GetU16(d + 2), GetU16(d + 4), GetU16(d + 6), GetU16(d + 8)});
                break;
            case rec::kRow:
                if (r.len >= 16) {
                    RowInfo ri{GetU16(d), GetU16(d + 6), GetU16(d + 12)};
                    if (!f.rows.empty() && ri.row < f.rows.back().row) rowsSorted = false;
                    f.rows.push_back(ri);
                }
                break;
            case kDefaultRowHeight:
                if (r.len >= 4 && !f.defRowTwips) f.defRowTwips = GetU16(d + 2);
                break;
            case kWindow2:
                if (r.len >= 2 && !f.window2) f.window2 = GetU16(d);
                break;
            case kProtect:
                if (r.len >= 2 && GetU16(d) != 0) f.protectOn = true;
                break;
            case kMergedCells:
                // Count, then 8-byte ranges; a count past the record's end
                // gives the ranges that are there.
                if (r.len >= 2) {
                    const std::size_t n = std::min<std::size_t>(GetU16(d), (r.len - 2u) / 8);
                    for (std::size_t i = 0; i < n; ++i) {
                        const std::uint8_t* e = d + 2 + 8 * i;
                        f.merges.push_back({GetU16(e), GetU16(e + 2), GetU16(e + 4), GetU16(e + 6)});
                    }
                }
                break;
            default:
                break;
        }
    }
    if (!rowsSorted)
        std::stable_sort(f.rows.begin(), f.rows.end(),
                         [](const RowInfo& a, const RowInfo& b) { return a.row < b.row; });
    // Columns 0-255: the first COLINFO covering each, found in one step.
    // Each column is given once: `next` leads from a column to the next one
    // still open, so many overlapping records cost no more than few.
    std::array<std::uint16_t, 257> next;
    for (std::size_t i = 0; i < next.size(); ++i) next[i] = static_cast<std::uint16_t>(i);
    auto open = [&next](std::uint32_t x) {
        while (next[x] != x) {
            next[x] = next[next[x]];
            x = next[x];
        }
        return x;
    };
    for (std::size_t i = 0; i < f.cols.size(); ++i) {
        const ColInfo& c = f.cols[i];
        if (c.first > 255 || c.last < c.first) continue;
        const std::uint32_t hi = std::min<std::uint32_t>(c.last, 255);
        for (std::uint32_t x = open(c.first); x <= hi; x = open(x + 1)) {
            f.colAt[x] = static_cast<std::int32_t>(i);
            next[x] = static_cast<std::uint16_t>(x + 1);
        }
    }
}

const ColInfo* SheetFacts::Column(std::int32_t x) const {
    if (x < 0) return nullptr;
    if (static_cast<std::size_t>(x) < colAt.size()) return colAt[x] < 0 ? nullptr : &cols[static_cast<std::size_t>(colAt[x])];
    for (const ColInfo& c : cols)
        if (c.first <= x && x <= c.last) return &c;
    return nullptr;
}

std::optional<std::uint32_t> CReadQueryCache::FormatOf(std::uint16_t number) {
    Globals();
    auto it = std::lower_bound(m_formatIndex.begin(), m_formatIndex.end(), number,
                               [](const auto& e, std::uint16_t n) { return e.first < n; });
    if (it == m_formatIndex.end() || it->first != number) return std::nullopt;
    return it->second;
}

const SheetFacts* CReadQueryCache::Facts(int sheet) {
    if (sheet < 0 || static_cast<std::size_t>(sheet) >= m_sheets.size()) return nullptr;
    auto& slot = m_sheets[static_cast<std::size_t>(sheet)];
    if (!slot) {
        const std::int64_t bof = m_rd.SeekSheetTop(sheet);
        SheetFacts f;
        if (bof >= 0) {
            ReadSheet(static_cast<std::uint32_t>(bof), f);
            f.stdWidth = StandWidthAt(m_rd.StreamBytes(), static_cast<std::uint32_t>(bof), m_rd.IsBiff8());
        }
        slot = std::move(f);
    }
    return &*slot;
}

std::uint32_t CReadQueryCache::ColWidthUnit() {
    if (!m_unit) {
        // The unit follows font 0, as for a book being written.
        std::u16string name;
        double size = 11.0;
        FontDesc fd;
        const auto& fonts = Fonts();
        if (!fonts.empty() && DecodeFont(DataAt(fonts[0]), m_rd.IsBiff8(), m_rd.CodePage(), fd)) {
            name = fd.name;
            if (fd.point > 0) size = fd.point;
        }
        m_unit = static_cast<std::uint32_t>(ComputeColWidthUnit(DefaultFontMetrics(), name, size));
    }
    return *m_unit;
}

CReadQueryCache& CacheOf(CBookReader& rd) {
    if (auto* c = dynamic_cast<CReadQueryCache*>(rd.Cache())) return *c;
    auto c = std::make_unique<CReadQueryCache>(rd);
    CReadQueryCache& ref = *c;
    rd.SetCache(std::move(c));
    return ref;
}

// INDEX 0x020B, BIFF8: 4 reserved, first row, last row + 1, DEFCOLWIDTH
// offset (4 bytes each), then the DBCELL offsets from byte 16; BIFF5: 4
// reserved, two 16-bit rows, 4 reserved, the DBCELL offsets from byte 12.
// STANDARDWIDTH 0x0099: one word, the default column width in 1/256 of a
// character.  Writers place it after the cell table (after WINDOW2), so
// the walk jumps from INDEX to the last DBCELL instead of reading every
// cell record.
std::int32_t StandWidthAt(std::span<const std::uint8_t> stream, std::uint32_t bof, bool is97) {
    BiffRecord r;
    if (!ReadRecordAt(stream, bof, r)) return 0;
    std::size_t pos = r.Next();
    int depth = 0;
    bool jumped = false;
    while (ReadRecordAt(stream, pos, r)) {
        pos = r.Next();
        if (r.id == rec::kBof) {
            ++depth;
            continue;
        }
        if (r.id == rec::kEof) {
            if (depth == 0) break;
            --depth;
            continue;
        }
        if (depth != 0) continue;
        if (r.id == kStandardWidth) return r.len >= 2 ? GetU16(r.data) : 0;
        if (r.id == rec::kIndex && !jumped) {
            // Only one jump per walk, only forward, and only onto a DBCELL
            // the INDEX lists: an offset back into the sheet (or into the
            // INDEX itself) would read the same records again and again.
            const std::size_t first = is97 ? 16 : 12;
            if (r.len >= first + 4) {
                const std::size_t last = first + ((r.len - first) / 4 - 1) * 4;
                const std::uint32_t target = GetU32(r.data + last);
                BiffRecord t;
                if (target >= pos && ReadRecordAt(stream, target, t) && t.id == rec::kDbCell) {
                    pos = target;
                    jumped = true;
                }
            }
        }
    }
    return 0;
}

}  // namespace LedrixR::query
