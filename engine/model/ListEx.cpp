/*
 * Holds a sheet's cells as file-form BIFF bytes: one byte buffer per filled row with a slot table
 * ordered by column, the rows grouped in blocks of 256 that exist only while needed. Edits locate
 * the overlapped slots, build replacement bytes and slots beside the row, and pass them to Splice,
 * which swaps them in and adjusts byte total, record count and offsets. RowFilled and RowEmptied
 * keep the block use counts and the first and last row; both read the record count, so it has to
 * be updated before they run. Because the buffers are already in file form, writing the sheet only
 * concatenates them in row order.
 */
#include "engine/model/ListEx.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/io/ByteIO.h"

namespace LedrixR {

// ---- Value helpers ----------------------------------------------------------

double RkToDouble(std::uint32_t rk) {
    // Bit 1 selects the form of the upper 30 bits and bit 0 asks for division by 100. Example:
    // 49383 is (12345 << 2) | 3, so the shift gives 12345 and the result is 123.45.
    double d;
    if (rk & 2u) {
        d = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        // Here the upper 30 bits are the top bits of an IEEE double whose low 34 bits are zero:
        // 0x3FF00000 gives 1.0.
        std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&d, &bits, sizeof d);
    }
    if (rk & 1u) d /= 100.0;
    return d;
}

bool RkIsWhole(std::uint32_t rk, std::int32_t& whole) {
    // An integer without the division flag needs no floating-point test. Other forms may still be
    // whole: 2003 holds 500 with the division flag and yields 5, while 550 with that flag is 5.5
    // and leaves whole untouched.
    if ((rk & 3u) == 2u) {
        whole = static_cast<std::int32_t>(rk) >> 2;
        return true;
    }
    // The negated form of the guard also rejects NaN, for which both comparisons are false.
    double d = RkToDouble(rk);
    // Range guard first: converting a double outside int32 is undefined.
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) return false;
    std::int32_t t = static_cast<std::int32_t>(d);
    if (static_cast<double>(t) != d) return false;
    whole = t;
    return true;
}

int ErrorCodeKind(std::uint8_t code) {
    // CellDataGetEx reports these numbers as the cell's value; every code outside the seven listed
    // shares 8.
    switch (code) {
    case 0: return 1;    // #NULL!
    case 7: return 2;    // #DIV/0!
    case 15: return 3;   // #VALUE!
    case 23: return 4;   // #REF!
    case 29: return 5;   // #NAME?
    case 36: return 6;   // #NUM!
    case 42: return 7;   // #N/A
    default: return 8;
    }
}

// ---- Rows -------------------------------------------------------------------

int CellRow::Covering(std::uint32_t c) const {
    // Slots are disjoint and ordered, so the first one ending at or after c is the only candidate,
    // and it covers c only if it also starts at or before it. With slots 0..2 and 5..5, column 4
    // finds the second, which starts too late, giving -1.
    auto it = std::lower_bound(slots.begin(), slots.end(), c,
                               [](const CellSlot& s, std::uint32_t col) { return s.last < col; });
    if (it == slots.end() || it->first > c) return -1;
    return static_cast<int>(it - slots.begin());
}

namespace {

// Makes room for `more` elements with geometric growth (reserve alone would
// reallocate to the exact size on every append).
template <class V>
void Room(V& v, std::size_t more) {
    // Once this returns, adding that many elements cannot reallocate, which the callers use to
    // finish an edit without failure. A full vector of 16 asked for one more reserves 32.
    const std::size_t need = v.size() + more;
    if (need <= v.capacity()) return;
    v.reserve(std::max<std::size_t>({need, v.capacity() * 2, 16}));
}

struct Parsed {
    std::uint32_t row = 0, first = 0, last = 0;
};

// Row and column range of a cell record's data; false when malformed.
bool ParseCell(std::uint16_t id, std::span<const std::uint8_t> d, Parsed& p) {
    // Six bytes are the row, the column and the XF; a run has its last column in place of one of
    // these fixed fields, after the entries. Passing this check is what lets later readers take
    // the XF without a length test.
    if (d.size() < 6) return false;
    p.row = GetU16(d.data());
    p.first = GetU16(d.data() + 2);
    if (id == kRecMULBLANK || id == kRecMULRK) {
        std::size_t per = id == kRecMULBLANK ? 2 : 6;
        // The entry count comes from the size and must match the column range: a MULRK of 24 bytes
        // has 18 / 6 = 3 entries, so first 4 requires last 6.
        if ((d.size() - 6) % per != 0) return false;
        std::size_t n = (d.size() - 6) / per;
        if (n < 1) return false;
        p.last = GetU16(d.data() + d.size() - 2);
        // The order test comes first, since the unsigned subtraction would wrap for a reversed
        // range.
        if (p.last < p.first || p.last - p.first + 1 != n) return false;
    } else {
        p.last = p.first;
    }
    // Slots store columns in 8 bits, so anything above 255 has to be refused here.
    return p.last <= 255;
}

// Appends a record for columns a..b of a run record (MULBLANK/MULRK over
// first..): a single BLANK/RK for one cell, a shorter run otherwise.
void AppendRunPiece(std::vector<std::uint8_t>& out, std::vector<CellSlot>& slots, const std::uint8_t* rec,
                    std::uint16_t id, std::uint32_t first, std::uint32_t a, std::uint32_t b,
                    std::uint32_t at = 0x100) {
    // at: the column the piece starts at (default: where it is).
    const std::uint32_t to = at == 0x100 ? a : at;
    // rec points at the record header and must not lie inside out, which may reallocate while the
    // piece is written. The default of at, 0x100, lies outside the column range and so cannot
    // clash with a real target column.
    const std::uint8_t* d = rec + 4;
    const std::uint16_t row = GetU16(d);
    const std::size_t per = id == kRecMULBLANK ? 2 : 6;
    const std::size_t n = b - a + 1;
    CellSlot s;
    s.off = static_cast<std::uint32_t>(out.size());
    s.first = static_cast<std::uint8_t>(to);
    s.last = static_cast<std::uint8_t>(to + (b - a));
    TLeWriter w(out);
    // Entries start after row and first column. For a MULRK starting at column 4, a piece from
    // column 6 begins at data offset 4 + 2 * 6 = 16.
    const std::uint8_t* entries = d + 4 + (a - first) * per;
    if (n == 1) {
        // A run cut down to one cell takes the single-cell record form, which has no last-column
        // field; hence 6 or 10 data bytes.
        s.id = id == kRecMULBLANK ? kRecBLANK : kRecRK;
        w.u16(s.id);
        w.u16(static_cast<std::uint16_t>(id == kRecMULBLANK ? 6 : 10));
        w.u16(row);
        w.u16(static_cast<std::uint16_t>(to));
        w.bytes(entries, per);   // XF, or XF + RK
    } else {
        s.id = id;
        w.u16(id);
        w.u16(static_cast<std::uint16_t>(6 + n * per));
        w.u16(row);
        w.u16(static_cast<std::uint16_t>(to));
        w.bytes(entries, n * per);
        w.u16(static_cast<std::uint16_t>(to + (b - a)));
    }
    slots.push_back(s);
}

// Appends columns a..b of record k of a row, starting at column `to` (a
// single-cell record is copied whole, trailing records included).
void AppendPiece(std::vector<std::uint8_t>& out, std::vector<CellSlot>& slots, const CellRow& row, std::size_t k,
                 std::uint32_t a, std::uint32_t b, std::uint32_t to) {
    // Only runs can be cut, so a and b matter only for them; any other record covers one column
    // and moves as a unit.
    const CellSlot& s = row.slots[k];
    if (s.id == kRecMULBLANK || s.id == kRecMULRK) {
        AppendRunPiece(out, slots, row.Rec(k), s.id, s.first, a, b, to);
        return;
    }
    CellSlot n = s;
    n.off = static_cast<std::uint32_t>(out.size());
    n.first = n.last = static_cast<std::uint8_t>(to);
    const std::uint8_t* p = row.Rec(k);
    out.insert(out.end(), p, p + row.RecSize(k));
    // The column field sits 6 bytes into the record: 4 header bytes, then the 2-byte row. The row
    // field is left as copied.
    PutU16(out.data() + n.off + 6, static_cast<std::uint16_t>(to));
    slots.push_back(n);
}

}  // namespace

ListEx::ListEx(const ListEx& o) { *this = o; }

ListEx& ListEx::operator=(const ListEx& o) {
    if (this == &o) return *this;
    // All blocks are copied before any member changes, so a failed allocation leaves this list as
    // it was. The hint row is reset because it named a row of the old content.
    std::array<std::unique_ptr<Block>, 256> blocks;
    for (std::size_t b = 0; b < 256; ++b)
        if (o.m_blocks[b]) blocks[b] = std::make_unique<Block>(*o.m_blocks[b]);
    m_blocks = std::move(blocks);
    m_dwTotal = o.m_dwTotal;
    m_nCount = o.m_nCount;
    m_nFirstRow = o.m_nFirstRow;
    m_nLastRow = o.m_nLastRow;
    m_nHintRow = kRows;
    return *this;
}

const CellRow* ListEx::Row(std::uint32_t r) const {
    // An empty row and a missing block both give null, so callers need one test for "no cells
    // here".
    if (r >= kRows) return nullptr;
    const Block* b = m_blocks[r >> 8].get();
    if (!b) return nullptr;
    const CellRow& row = b->rows[r & 255];
    return row.Empty() ? nullptr : &row;
}

CellRow* ListEx::Row(std::uint32_t r) {
    return const_cast<CellRow*>(static_cast<const ListEx*>(this)->Row(r));
}

CellRow* ListEx::MakeRow(std::uint32_t r) {
    // Unlike Row, this may return an empty row, and it does not check r. A new block counts no
    // used row until RowFilled runs, so a failure in between has to drop it again.
    auto& b = m_blocks[r >> 8];
    if (!b) b = std::make_unique<Block>();
    return &b->rows[r & 255];
}

std::uint32_t ListEx::NextRow(std::uint32_t r) const {
    // Missing blocks are skipped whole: from row 300, (300 | 255) + 1 continues at 512. The result
    // is kRows when no filled row follows.
    while (r < kRows) {
        const Block* b = m_blocks[r >> 8].get();
        if (!b || b->used == 0) {
            r = (r | 255) + 1;
            continue;
        }
        if (!b->rows[r & 255].Empty()) return r;
        ++r;
    }
    return kRows;
}

void ListEx::RowFilled(std::uint32_t r) {
    // To be called once when a row goes from empty to filled, with its records already in
    // m_nCount; the use count decides when the block is freed.
    ++m_blocks[r >> 8]->used;
    if (m_nFirstRow >= kRows || r < m_nFirstRow) m_nFirstRow = r;
    if (r > m_nLastRow || m_nCount == 0) m_nLastRow = r;
}

void ListEx::RowEmptied(std::uint32_t r) {
    Block* b = m_blocks[r >> 8].get();
    CellRow& row = b->rows[r & 255];
    // Swapping with temporaries returns the memory, which clear() would keep as capacity.
    std::vector<std::uint8_t>().swap(row.bytes);
    std::vector<CellSlot>().swap(row.slots);
    // Freeing the block destroys the row object too, so callers must not touch their row pointer
    // or reference after this call.
    if (--b->used == 0) m_blocks[r >> 8].reset();
    // The caller has already subtracted the row's records, so zero means the whole list is empty
    // and both bounds return to their start values.
    if (m_nCount == 0) {
        m_nFirstRow = kRows;
        m_nLastRow = 0;
        return;
    }
    if (r == m_nFirstRow) m_nFirstRow = NextRow(r + 1);
    // Walk back to the previous filled row, which exists because records remain. A missing block
    // is left in one step: row 700 goes to 512, and the next decrement enters the block before it.
    if (r == m_nLastRow) {
        std::uint32_t p = r;
        while (p > 0) {
            --p;
            const Block* pb = m_blocks[p >> 8].get();
            if (!pb) {
                p &= ~255u;
                continue;
            }
            if (!pb->rows[p & 255].Empty()) break;
        }
        m_nLastRow = p;
    }
}

int ListEx::Splice(std::uint32_t r, CellRow& row, std::size_t i, std::size_t j, const std::vector<std::uint8_t>& src,
                   const std::vector<CellSlot>& srcSlots) {
    // Replaces slots [i, j) of row r and their bytes by src; i equal to j is a pure insertion.
    // Offsets in srcSlots count from the start of src. On -1 the row's content is unchanged.
    const bool wasEmpty = row.Empty();
    const std::size_t n = row.slots.size();
    const std::size_t start = i < n ? row.slots[i].off : row.bytes.size();
    const std::size_t end = j < n ? row.slots[j].off : row.bytes.size();
    const std::size_t oldLen = end - start, newLen = src.size();
    // Both vectors get their room before either changes, so a failure cannot leave bytes and slots
    // disagreeing.
    try {
        if (newLen > oldLen) Room(row.bytes, newLen - oldLen);
        if (srcSlots.size() > j - i) Room(row.slots, srcSlots.size() - (j - i));
    } catch (...) {
        // A block that the caller created just for this row is dropped again if it holds nothing.
        if (wasEmpty) {
            Block* b = m_blocks[r >> 8].get();
            if (b && b->used == 0) m_blocks[r >> 8].reset();
        }
        return -1;
    }
    // No allocation below this point.
    auto bpos = row.bytes.begin() + static_cast<std::ptrdiff_t>(start);
    // Space is added or removed inside the old range, so the bytes behind it move and the copy
    // then overwrites the whole new range. Replacing 14 bytes by 18 inserts 4.
    if (newLen > oldLen)
        row.bytes.insert(row.bytes.begin() + static_cast<std::ptrdiff_t>(end), newLen - oldLen, 0);
    else if (newLen < oldLen)
        row.bytes.erase(bpos + static_cast<std::ptrdiff_t>(newLen), row.bytes.begin() + static_cast<std::ptrdiff_t>(end));
    if (newLen) std::memcpy(row.bytes.data() + start, src.data(), newLen);

    const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(newLen) - static_cast<std::ptrdiff_t>(oldLen);
    // The order matters: old slots go first, the remaining later ones shift by delta, and only
    // then do the new ones enter, already placed by start. Inserted earlier, they would be shifted
    // as well.
    row.slots.erase(row.slots.begin() + static_cast<std::ptrdiff_t>(i), row.slots.begin() + static_cast<std::ptrdiff_t>(j));
    for (std::size_t k = i; k < row.slots.size(); ++k)
        row.slots[k].off = static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(row.slots[k].off) + delta);
    std::size_t at = i;
    for (CellSlot s : srcSlots) {
        s.off += static_cast<std::uint32_t>(start);
        row.slots.insert(row.slots.begin() + static_cast<std::ptrdiff_t>(at++), s);
    }
    m_dwTotal = static_cast<std::uint32_t>(static_cast<std::int64_t>(m_dwTotal) + delta);
    // Adding before subtracting keeps the unsigned count from wrapping, and the count must be
    // final before RowFilled or RowEmptied tests it for zero.
    m_nCount = m_nCount + srcSlots.size() - (j - i);
    if (wasEmpty && !row.Empty())
        RowFilled(r);
    else if (!wasEmpty && row.Empty())
        RowEmptied(r);
    return 0;
}

int ListEx::Insert(std::uint16_t id, std::span<const std::uint8_t> data, std::span<const std::uint8_t> trailer) {
    Parsed p;
    // The header's length field has 16 bits, which limits data; the trailer is not part of that
    // length, only of the stored size.
    if (!ParseCell(id, data, p) || data.size() > 0xFFFF) return -1;
    try {
        CellRow* row = MakeRow(p.row);
        const std::size_t recSize = 4 + data.size() + trailer.size();
        // The empty test must come first, as back() is undefined on an empty slot table.
        if (row->Empty() || p.first > row->slots.back().last) {
            // Append path: cells written in row order never search.
            const bool wasEmpty = row->Empty();
            try {
                if (wasEmpty) {
                    // Rows written one after the other tend to look alike:
                    // start a new row with the size of the last one begun.
                    row->bytes.reserve(std::max<std::size_t>(recSize, m_nHintBytes));
                    row->slots.reserve(std::max<std::size_t>(1, m_nHintSlots));
                    // A row is measured when another one begins, by which time cells written in
                    // row order have filled it. If it has been emptied since, Row gives null and
                    // the earlier sizes stay.
                    if (const CellRow* prev = m_nHintRow != p.row ? Row(m_nHintRow) : nullptr) {
                        m_nHintBytes = prev->bytes.size();
                        m_nHintSlots = prev->slots.size();
                    }
                    m_nHintRow = p.row;
                }
                // With room secured for both vectors, the resize and push_back below cannot fail
                // halfway.
                Room(row->bytes, recSize);
                Room(row->slots, 1);
            } catch (...) {
                if (wasEmpty && m_blocks[p.row >> 8]->used == 0) m_blocks[p.row >> 8].reset();
                return -1;
            }
            CellSlot s;
            s.off = static_cast<std::uint32_t>(row->bytes.size());
            s.id = id;
            s.first = static_cast<std::uint8_t>(p.first);
            s.last = static_cast<std::uint8_t>(p.last);
            const std::size_t at = row->bytes.size();
            row->bytes.resize(at + recSize);
            std::uint8_t* dst = row->bytes.data() + at;
            PutU16(dst, id);
            PutU16(dst + 2, static_cast<std::uint16_t>(data.size()));
            std::memcpy(dst + 4, data.data(), data.size());
            if (!trailer.empty()) std::memcpy(dst + 4 + data.size(), trailer.data(), trailer.size());
            row->slots.push_back(s);
            m_dwTotal += static_cast<std::uint32_t>(recSize);
            ++m_nCount;
            if (wasEmpty) RowFilled(p.row);
            return 0;
        }
        // Records overlapping first..last: slots [i, j).
        auto& sl = row->slots;
        // i is the first slot ending at or after the new first column, and j stops at the first
        // slot starting beyond the new last one. With slots 0..3, 5 and 7..9, a record for 3..7
        // gets [0, 3), while column 4 gets [1, 1) and replaces nothing.
        std::size_t i = static_cast<std::size_t>(
            std::lower_bound(sl.begin(), sl.end(), p.first,
                             [](const CellSlot& s, std::uint32_t c) { return s.last < c; }) -
            sl.begin());
        std::size_t j = i;
        while (j < sl.size() && sl[j].first <= p.last) ++j;

        // Equal total size means offsets, byte total and count all stay valid. Data and trailer
        // lengths may still differ individually, so the header is rewritten too.
        if (j == i + 1 && sl[i].first == p.first && sl[i].last == p.last && row->RecSize(i) == recSize) {
            // The same cell(s) again with a record of the same size: in place.
            std::uint8_t* at = row->Rec(i);
            PutU16(at, id);
            PutU16(at + 2, static_cast<std::uint16_t>(data.size()));
            std::memcpy(at + 4, data.data(), data.size());
            if (!trailer.empty()) std::memcpy(at + 4 + data.size(), trailer.data(), trailer.size());
            sl[i].id = id;
            return 0;
        }
        // These buffers are shared with ColumnShift and keep their capacity between calls, so they
        // must be cleared first. The row itself stays intact until Splice, since the pieces are
        // read from it.
        std::vector<std::uint8_t>& src = m_scratch;
        std::vector<CellSlot>& srcSlots = m_scratchSlots;
        src.clear();
        srcSlots.clear();
        // A blank run 2..6 hit by a cell at 4 becomes run 2..3, the new cell and run 5..6. Slots i
        // and j - 1 are then the same record, and both of its outer parts survive.
        if (i < j && sl[i].first < p.first) {
            // Only a run can start left of the new cell: keep its left part.
            AppendRunPiece(src, srcSlots, row->Rec(i), sl[i].id, sl[i].first, sl[i].first, p.first - 1);
        }
        CellSlot s;
        s.off = static_cast<std::uint32_t>(src.size());
        s.id = id;
        s.first = static_cast<std::uint8_t>(p.first);
        s.last = static_cast<std::uint8_t>(p.last);
        {
            TLeWriter w(src);
            w.u16(id);
            w.u16(static_cast<std::uint16_t>(data.size()));
            w.bytes(data);
            w.bytes(trailer);
        }
        srcSlots.push_back(s);
        if (i < j && sl[j - 1].last > p.last) {
            AppendRunPiece(src, srcSlots, row->Rec(j - 1), sl[j - 1].id, sl[j - 1].first, p.last + 1, sl[j - 1].last);
        }
        return Splice(p.row, *row, i, j, src, srcSlots);
    } catch (...) {
        return -1;
    }
}

int ListEx::Erase(std::uint32_t r, std::uint32_t first, std::uint32_t last) {
    // A range starting past 255 or reversed is an error, while a last column past 255 is only
    // clipped. Erasing where nothing is stored succeeds.
    if (r >= kRows || first > last || first > 255) return -1;
    last = std::min<std::uint32_t>(last, 255);
    CellRow* row = Row(r);
    if (!row) return 0;
    try {
        auto& sl = row->slots;
        std::size_t i = static_cast<std::size_t>(
            std::lower_bound(sl.begin(), sl.end(), first, [](const CellSlot& s, std::uint32_t c) { return s.last < c; }) -
            sl.begin());
        std::size_t j = i;
        while (j < sl.size() && sl[j].first <= last) ++j;
        if (i == j) return 0;
        std::vector<std::uint8_t> src;
        std::vector<CellSlot> srcSlots;
        // Erasing column 3 from a MULRK over 2..4 leaves two single RK records: still 28 bytes in
        // total, but the record count rises from one to two.
        if (sl[i].first < first) AppendRunPiece(src, srcSlots, row->Rec(i), sl[i].id, sl[i].first, sl[i].first, first - 1);
        if (sl[j - 1].last > last)
            AppendRunPiece(src, srcSlots, row->Rec(j - 1), sl[j - 1].id, sl[j - 1].first, last + 1, sl[j - 1].last);
        return Splice(r, *row, i, j, src, srcSlots);
    } catch (...) {
        return -1;
    }
}

bool ListEx::Find(std::uint32_t col, std::uint32_t r, CellHit& out) const {
    const CellRow* row = Row(r);
    if (!row || col > 255) return false;
    int k = row->Covering(col);
    if (k < 0) return false;
    const CellSlot& s = row->slots[static_cast<std::size_t>(k)];
    out.id = s.id;
    // rec points into the row's buffer, so the hit is valid only until that row is next changed.
    out.rec = row->Rec(static_cast<std::size_t>(k));
    out.size = row->RecSize(static_cast<std::size_t>(k));
    out.first = s.first;
    out.last = s.last;
    out.slot = k;
    out.rk = 0;
    const std::uint8_t* d = out.rec + 4;
    const std::uint32_t idx = col - s.first;
    // A run has one XF per column, found by position. For column 5 of a MULRK starting at 3, idx
    // is 2, so its XF is at data offset 16 and its RK at 18.
    if (s.id == kRecMULBLANK) {
        out.xf = GetU16(d + 4 + 2 * idx);
    } else if (s.id == kRecMULRK) {
        out.xf = GetU16(d + 4 + 6 * idx);
        out.rk = GetU32(d + 6 + 6 * idx);
    } else {
        out.xf = GetU16(d + 4);
        // Insert accepts any record with 6 data bytes, so the RK value is read only if the stored
        // size covers it; otherwise rk stays 0.
        if (s.id == kRecRK && out.size >= 14) out.rk = GetU32(d + 6);
    }
    return true;
}

std::uint8_t* ListEx::XfAddr(std::uint32_t col, std::uint32_t r) {
    CellRow* row = Row(r);
    if (!row || col > 255) return nullptr;
    int k = row->Covering(col);
    if (k < 0) return nullptr;
    // Offsets match those in Find. Overwriting the two bytes in place changes no size, so totals
    // and slots need no update.
    const CellSlot& s = row->slots[static_cast<std::size_t>(k)];
    std::uint8_t* d = row->Rec(static_cast<std::size_t>(k)) + 4;
    const std::uint32_t idx = col - s.first;
    if (s.id == kRecMULBLANK) return d + 4 + 2 * idx;
    if (s.id == kRecMULRK) return d + 4 + 6 * idx;
    return d + 4;
}

int ListEx::CellDataGetEx(std::uint32_t col, std::uint32_t r, std::int32_t& iVal, double& dVal,
                          const std::uint8_t*& text, std::size_t& textAvail, std::uint16_t& xf) const {
    // The returned kind tells which outputs count: iVal is set only for kCellInteger, xf for every
    // cell found. text points into the row's buffer and is valid until the row changes.
    text = nullptr;
    textAvail = 0;
    CellHit h;
    if (!Find(col, r, h)) return kCellNone;
    xf = h.xf;
    const std::uint8_t* d = h.rec + 4;
    const std::uint16_t len = GetU16(h.rec + 2);
    switch (h.id) {
    case kRecBLANK:
    case kRecMULBLANK:
        return kCellBlank;
    case kRecRK:
    case kRecMULRK:
        dVal = RkToDouble(h.rk);
        if (RkIsWhole(h.rk, iVal)) return kCellInteger;
        return kCellFloat;
    case kRecNUMBER:
        // Insert guarantees only 6 data bytes, so each fixed offset beyond them needs its own
        // length check.
        if (len < 14) return kCellNone;
        dVal = GetF64(d + 6);
        return kCellFloat;
    case kRecBOOLERR:
        if (len < 8) return kCellNone;
        // Byte 7 tells an error code from a boolean in byte 6; true is reported as -1.0.
        if (d[7] == 0) {
            dVal = d[6] ? -1.0 : 0.0;
        } else {
            dVal = ErrorCodeKind(d[6]);
        }
        return kCellBoolErr;
    case kRecLABEL:
    case kRecLABELSST:
    case kRecRSTRING:
        // This is the raw content after row, column and XF, not decoded text; in LABELSST it is an
        // index into the shared string table. The subtraction cannot wrap, as every stored record
        // has at least 6 data bytes.
        text = d + 6;
        textAvail = len - 6u;
        return kCellText;
    case kRecFORMULA: {
        if (len < 14) return kCellNone;
        // The cached result takes 8 bytes from offset 6. 0xFFFF in its last two marks a result
        // that is not a number; byte 6 then gives its type and byte 8 the boolean or error value.
        if (GetU16(d + 12) != 0xFFFF) {
            dVal = GetF64(d + 6);
            return kCellFloat;
        }
        switch (d[6]) {
        case 0: {   // text: the STRING record is kept after the data
            // What remains after the header and own data is the trailer. The STRING length is
            // limited to the bytes present, and without a STRING record the kind is returned with
            // null text.
            std::size_t have = h.size - 4u - len;
            const std::uint8_t* s = d + len;
            if (have < 4 || GetU16(s) != kRecSTRING) return kCellFormulaText;
            std::size_t slen = std::min<std::size_t>(GetU16(s + 2), have - 4);
            text = s + 4;
            textAvail = slen;
            return kCellFormulaText;
        }
        case 1:
            dVal = d[8] ? -1.0 : 0.0;
            return kCellBoolErr;
        case 2:
            dVal = ErrorCodeKind(d[8]);
            return kCellBoolErr;
        case 3:   // empty text
            return kCellFormulaText;
        default:
            return kCellNone;
        }
    }
    default:
        return kCellNone;
    }
}

void ListEx::MoveRowTo(std::uint32_t from, std::uint32_t to) {
    // The target row must be empty: its content would be swapped out and lost, and RowFilled would
    // count it twice. Callers ensure this by the order of their moves.
    CellRow* src = Row(from);
    if (!src) return;
    CellRow moved;
    moved.bytes.swap(src->bytes);
    moved.slots.swap(src->slots);
    const std::size_t cnt = moved.slots.size();
    const std::uint32_t bytes = static_cast<std::uint32_t>(moved.bytes.size());
    // Account the source as emptied, then fill the target.
    m_nCount -= cnt;
    m_dwTotal -= bytes;
    // src must not be used after this call, which may free its block. The records survive in
    // moved.
    RowEmptied(from);
    // Only the row field, right after each 4-byte header, changes, so slot offsets remain correct.
    for (std::size_t k = 0; k < moved.slots.size(); ++k) PutU16(moved.Rec(k) + 4, static_cast<std::uint16_t>(to));
    CellRow* dst = MakeRow(to);
    dst->bytes.swap(moved.bytes);
    dst->slots.swap(moved.slots);
    m_nCount += cnt;
    m_dwTotal += bytes;
    RowFilled(to);
}

void ListEx::RowInsert(std::uint32_t row, std::uint32_t maxRow) {
    if (maxRow > kRows) maxRow = kRows;
    if (row >= maxRow) return;
    Erase(maxRow - 1, 0, 255);   // the row pushed past the end is dropped
    std::vector<std::uint32_t> rows;
    for (std::uint32_t r = NextRow(row); r < maxRow; r = NextRow(r + 1)) rows.push_back(r);
    // Moving from the bottom up keeps every target free: with rows 3, 4 and 5 filled, 5 goes to 6
    // before 4 goes to 5. The rows are collected first because NextRow only searches forward.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) MoveRowTo(*it, *it + 1);
}

void ListEx::RowDelete(std::uint32_t row, bool condense) {
    if (row >= kRows) return;
    Erase(row, 0, 255);
    if (!condense) return;
    // Upward moves run from the top down, so each target was either erased or already vacated.
    // Without condense the row is only cleared and later rows keep their numbers.
    for (std::uint32_t r = NextRow(row + 1); r < kRows; r = NextRow(r + 1)) MoveRowTo(r, r - 1);
}

int ListEx::ColumnShift(std::uint32_t r, std::uint32_t firstCol, int shift) {
    if (r >= kRows || firstCol > 255 || shift < -255 || shift > 255) return -1;
    CellRow* row = Row(r);
    if (!row || shift == 0) return 0;
    try {
        // The whole row is rebuilt in column order and spliced over all its slots. A blank run
        // 2..8 shifted by 2 from column 5 becomes runs 2..4 and 7..10.
        std::vector<std::uint8_t>& src = m_scratch;
        std::vector<CellSlot>& srcSlots = m_scratchSlots;
        src.clear();
        srcSlots.clear();
        src.reserve(row->bytes.size() + 64);
        for (std::size_t k = 0; k < row->slots.size(); ++k) {
            // Signed values are needed because shift may be negative.
            const std::int64_t f = row->slots[k].first, l = row->slots[k].last, c0 = firstCol;
            // The part left of firstCol stays where it is.
            if (f < c0)
                AppendPiece(src, srcSlots, *row, k, static_cast<std::uint32_t>(f),
                            static_cast<std::uint32_t>(std::min(l, c0 - 1)), static_cast<std::uint32_t>(f));
            if (l < c0) continue;
            // The rest moves; a left shift overwrites (drops) the |shift|
            // columns from firstCol, a right shift drops what passes 255.
            std::int64_t a0 = std::max(f, c0), b0 = l;
            // With firstCol 5 and shift -2, columns 5 and 6 are dropped and column 7 lands on 5.
            if (shift < 0) a0 = std::max<std::int64_t>(a0, c0 - shift);
            // With shift 3 the last column kept is 252, which lands on 255.
            if (shift > 0) b0 = std::min<std::int64_t>(b0, 255 - shift);
            if (a0 > b0) continue;
            AppendPiece(src, srcSlots, *row, k, static_cast<std::uint32_t>(a0), static_cast<std::uint32_t>(b0),
                        static_cast<std::uint32_t>(a0 + shift));
        }
        // If every piece was dropped, src is empty and Splice releases the row.
        return Splice(r, *row, 0, row->slots.size(), src, srcSlots);
    } catch (...) {
        return -1;
    }
}

void ListEx::Release() {
    // The hint row and both bounds return to their empty-list values, as no row they could name is
    // left.
    m_nHintRow = kRows;
    for (auto& b : m_blocks) b.reset();
    m_dwTotal = 0;
    m_nCount = 0;
    m_nFirstRow = kRows;
    m_nLastRow = 0;
}

void ListEx::WriteTo(std::vector<std::uint8_t>& out) const {
    // m_dwTotal is exactly the number of bytes appended below, so one reservation is enough.
    // NextRow returns only filled rows, hence Row cannot be null in the loop.
    out.reserve(out.size() + m_dwTotal);
    for (std::uint32_t r = NextRow(0); r < kRows; r = NextRow(r + 1)) {
        const CellRow* row = Row(r);
        out.insert(out.end(), row->bytes.begin(), row->bytes.end());
    }
}

}  // namespace LedrixR
