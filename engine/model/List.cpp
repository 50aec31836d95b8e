/*
 * Keeps records in the order they will have in the file and maintains a running byte total with
 * every change. List is a sequence that can be appended to, sorted by key, edited in place and
 * read through a cursor; new records enter it through one placing routine or by copying another
 * list. ListEs holds one record per key and can renumber its keys. CCtrlBase is a growing array of
 * 64-bit slots whose unused part is kept at zero. Editing calls answer 0 or -1.
 */
#include "engine/model/List.h"

#include <algorithm>
#include <new>

#include "engine/io/ByteIO.h"

namespace LedrixR {

namespace {
constexpr std::uint16_t kCOLINFO = 0x007D;
constexpr std::uint16_t kROW = 0x0208;
constexpr std::uint16_t kMULRK = 0x00BD;
constexpr std::uint16_t kMULBLANK = 0x00BE;

// Last column of a COLINFO (data offset 2), or -1 when too short.
int ColInfoLast(const ListRec& r) {
    // The result is 0 to 65535 for a usable COLINFO, so -1 cannot be mistaken for a column.
    if (r.id != kCOLINFO || r.len < 4) return -1;
    return GetU16(r.bytes.data() + 2);
}
}  // namespace

int List::Place(std::size_t at, ListRec&& r) {
    try {
        // The size is taken before the move, which empties r. The total is raised only after the
        // insertion has succeeded, so a failed one leaves it correct.
        std::uint32_t sz = r.FileSize();
        m_recs.insert(m_recs.begin() + static_cast<std::ptrdiff_t>(at), std::move(r));
        m_dwTotal += sz;
        return 0;
    } catch (...) {
        return -1;
    }
}

int List::apd(std::uint16_t id) { return apd(id, nullptr, 0); }

int List::apd(std::uint16_t id, std::uint16_t value) {
    std::uint8_t b[2];
    PutU16(b, value);
    return apd(id, b, 2);
}

int List::apd(std::uint16_t id, std::span<const std::uint8_t> data) { return apd(id, data.data(), data.size()); }

int List::apd(std::uint16_t id, const void* data, std::size_t len) {
    // The length field of a record has 16 bits, which sets the limit. A null pointer is accepted
    // only with length 0.
    if (len > 0xFFFF || (len && !data)) return -1;
    try {
        ListRec r;
        r.id = id;
        r.len = static_cast<std::uint16_t>(len);
        const auto* p = static_cast<const std::uint8_t*>(data);
        // The bytes are copied before the list grows, so data may point into a record of this same
        // list.
        r.bytes.assign(p, p + len);
        return Place(m_recs.size(), std::move(r));
    } catch (...) {
        return -1;
    }
}

int List::apdStored(std::uint16_t id, std::uint16_t len, std::span<const std::uint8_t> stored) {
    // Stored bytes may exceed len but not fall short of it, since a reader of the file would then
    // run into the next record.
    if (stored.size() < len) return -1;
    try {
        ListRec r;
        r.id = id;
        r.len = len;
        r.bytes.assign(stored.begin(), stored.end());
        return Place(m_recs.size(), std::move(r));
    } catch (...) {
        return -1;
    }
}

int List::fontapd(std::uint16_t id, std::span<const std::uint8_t> data, std::size_t maxLen) {
    if (apd(id, data) < 0) return -1;
    try {
        // Reserves room for a longer version of the record, so that it can grow without a new
        // allocation. A failure is ignored because the record is already in the list and only
        // spare capacity is missing.
        m_recs.back().bytes.reserve(std::max(maxLen, data.size()));
    } catch (...) {
    }
    return 0;
}

int List::srtapd(std::uint16_t id, std::span<const std::uint8_t> data, std::uint32_t row, std::uint32_t firstCol,
                 std::uint32_t lastCol, bool bAppend, std::span<const std::uint8_t> trailer) {
    if (data.size() > 0xFFFF) return -1;
    ListRec r;
    try {
        r.id = id;
        r.len = static_cast<std::uint16_t>(data.size());
        // The code below reads the key as row in the upper 16 bits, then one byte each for first
        // and last column: row 3, columns 2 to 5 is 0x00030205.
        r.key = SortKey(row, firstCol, lastCol);
        r.bytes.reserve(data.size() + trailer.size());
        r.bytes.assign(data.begin(), data.end());
        // The trailer is stored behind the data but not counted in len. WriteTo puts it straight
        // after the record, so it has to consist of whole records in file form.
        r.bytes.insert(r.bytes.end(), trailer.begin(), trailer.end());
    } catch (...) {
        return -1;
    }
    // Appending skips the search and does not check the order. The caller must supply rising keys
    // if sorted calls are to follow.
    if (bAppend) return Place(m_recs.size(), std::move(r));

    const std::uint32_t newRow = r.key >> 16;
    for (std::size_t i = 0; i < m_recs.size(); ++i) {
        ListRec& o = m_recs[i];
        const std::uint32_t oRow = o.key >> 16;
        if (oRow == newRow && (o.id == kMULBLANK || o.id == kMULRK)) {
            // Cell runs never live in this list's users (column, drawing and
            // note lists); a run here is replaced rather than split.
            std::uint32_t f = (o.key >> 8) & 0xFF, l = o.key & 0xFF;
            if (firstCol >= f && firstCol <= l) {
                m_dwTotal -= o.FileSize();
                m_dwTotal += r.FileSize();
                o = std::move(r);
                return 0;
            }
        }
        // A row has a single ROW record, so the new one replaces it whatever the column bytes of
        // the keys say.
        if (oRow == newRow && o.id == kROW) {
            // Both sizes are needed before the move, because r is empty after it.
            m_dwTotal -= o.FileSize();
            m_dwTotal += r.FileSize();
            o = std::move(r);
            return 0;
        }
        if (r.key > o.key) continue;
        if (r.key == o.key) {
            // Columns 0 to 0 and 0 to 256 share a key, since the low byte of 256 is 0. The new
            // record goes in front of the old one.
            if (ColInfoLast(o) >= 256 || (r.id == kCOLINFO && static_cast<int>(lastCol) != ColInfoLast(o) &&
                                          ColInfoLast(o) >= 0)) {
                // Equal keys but different column ranges (the key keeps only
                // the low byte of the last column): keep both.
                return Place(i, std::move(r));
            }
            m_dwTotal -= o.FileSize();
            m_dwTotal += r.FileSize();
            o = std::move(r);
            return 0;
        }
        return Place(i, std::move(r));
    }
    // Reached when the list is empty or every key in it is smaller.
    return Place(m_recs.size(), std::move(r));
}

int List::Imgapd(std::uint16_t id, std::span<const std::uint8_t> data, std::uint32_t counter, std::uint32_t subNo,
                 bool bAppend, std::span<const std::uint8_t> trailer) {
    // Reuses the cell key for drawings: counter 0x00012345 with subNo 2 becomes row 0x2345, first
    // column 2 and last column 1, so the key is 0x23450201.
    return srtapd(id, data, counter & 0xFFFF, subNo & 0xFF, (counter >> 16) & 0xFF, bAppend, trailer);
}

int List::red(std::uint16_t& id, std::uint16_t& len, const std::uint8_t*& data) {
    // At the end the outputs stay untouched. Otherwise data points into the record itself, so it
    // must be used before the list changes.
    if (m_cursor >= m_recs.size()) return -1;
    const ListRec& r = m_recs[m_cursor++];
    id = r.id;
    len = r.len;
    data = r.bytes.data();
    return 0;
}

const ListRec* List::Find(std::uint16_t id) const {
    for (const ListRec& r : m_recs)
        if (r.id == id) return &r;
    return nullptr;
}

int List::SetData(std::size_t i, std::span<const std::uint8_t> data) {
    if (i >= m_recs.size() || data.size() > 0xFFFF) return -1;
    // The new data is the whole record: a trailer stored earlier is dropped.
    return SetStored(i, static_cast<std::uint16_t>(data.size()), data);
}

int List::SetStored(std::size_t i, std::uint16_t len, std::span<const std::uint8_t> stored) {
    if (i >= m_recs.size() || stored.size() < len) return -1;
    try {
        ListRec& r = m_recs[i];
        // Copying first means that stored may lie inside the record being replaced, and that a
        // failed allocation changes nothing. The sort key is not recomputed, so the new data
        // should keep the same row and columns.
        std::vector<std::uint8_t> b(stored.begin(), stored.end());
        m_dwTotal -= r.FileSize();
        r.bytes.swap(b);
        r.len = len;
        m_dwTotal += r.FileSize();
        return 0;
    } catch (...) {
        return -1;
    }
}

int List::Patch(std::size_t i, std::size_t off, std::span<const std::uint8_t> src) {
    if (i >= m_recs.size()) return -1;
    ListRec& r = m_recs[i];
    // Testing off first keeps the subtraction from wrapping below zero. A patch cannot lengthen
    // the record, so the total stays valid.
    if (off > r.bytes.size() || src.size() > r.bytes.size() - off) return -1;
    std::copy(src.begin(), src.end(), r.bytes.begin() + static_cast<std::ptrdiff_t>(off));
    return 0;
}

int List::Insert(std::size_t i, std::uint16_t id, std::span<const std::uint8_t> data) {
    // An index equal to the record count appends. No key is worked out here, so the position is
    // the caller's responsibility.
    if (i > m_recs.size() || data.size() > 0xFFFF) return -1;
    try {
        ListRec r;
        r.id = id;
        r.len = static_cast<std::uint16_t>(data.size());
        r.bytes.assign(data.begin(), data.end());
        return Place(i, std::move(r));
    } catch (...) {
        return -1;
    }
}

int List::Erase(std::size_t i) {
    if (i >= m_recs.size()) return -1;
    m_dwTotal -= m_recs[i].FileSize();
    m_recs.erase(m_recs.begin() + static_cast<std::ptrdiff_t>(i));
    // Keeps the cursor on the same next record: with the cursor at 3, erasing record 1 moves it to
    // 2.
    if (m_cursor > i) --m_cursor;
    return 0;
}

void List::Release() {
    m_recs.clear();
    m_recs.shrink_to_fit();
    m_dwTotal = 0;
    m_cursor = 0;
}

int List::Copy(const List& src, bool bAppend) {
    if (&src == this) {
        if (!bAppend) return 0;
        // The loop below would otherwise walk the vector it is adding to, so the records are taken
        // from a temporary copy.
        List tmp = src;
        return Copy(tmp, true);
    }
    try {
        if (!bAppend) {
            *this = src;
            // Reading starts at the first record, wherever the cursor of src stood.
            m_cursor = 0;
            return 0;
        }
        m_recs.reserve(m_recs.size() + src.m_recs.size());
        for (const ListRec& r : src.m_recs) m_recs.push_back(r);
        m_dwTotal += src.m_dwTotal;
        return 0;
    } catch (...) {
        return -1;
    }
}

void List::WriteTo(std::vector<std::uint8_t>& out) const {
    out.reserve(out.size() + m_dwTotal);
    TLeWriter w(out);
    for (const ListRec& r : m_recs) {
        w.u16(r.id);
        w.u16(r.len);
        // Writes all stored bytes, which can be more than len says when a trailer is present.
        w.bytes(r.bytes.data(), r.bytes.size());
    }
}

// ---- ListEs ---------------------------------------------------------------

int ListEs::srtapd(std::uint16_t id, std::span<const std::uint8_t> data, std::uint32_t key) {
    // Adds a record or replaces the one under the same key. Oversized data is refused, not split.
    if (data.size() > kMaxRecData) return -1;
    try {
        Rec r;
        r.id = id;
        r.data.assign(data.begin(), data.end());
        auto it = m_map.find(key);
        if (it != m_map.end()) {
            m_dwTotal -= it->second.FileSize();
            it->second = std::move(r);
            m_dwTotal += it->second.FileSize();
        } else {
            // As in Place, the size is read before the move and counted after the insertion.
            std::uint32_t sz = r.FileSize();
            m_map.emplace(key, std::move(r));
            m_dwTotal += sz;
        }
        return 0;
    } catch (...) {
        return -1;
    }
}

ListEs::Rec* ListEs::Find(std::uint32_t key) {
    auto it = m_map.find(key);
    return it == m_map.end() ? nullptr : &it->second;
}

const ListEs::Rec* ListEs::Find(std::uint32_t key) const {
    auto it = m_map.find(key);
    return it == m_map.end() ? nullptr : &it->second;
}

int ListEs::DeleteRec(std::uint32_t key) {
    auto it = m_map.find(key);
    if (it == m_map.end()) return -1;
    m_dwTotal -= it->second.FileSize();
    m_map.erase(it);
    return 0;
}

// Renumbers the records from key from upward and drops those leaving the range 0 to maxKey. Keys 5
// and 10 with from 5 and delta -2 become 3 and 8; with delta 3 and maxKey 65535, key 65534 is
// dropped.
void ListEs::Shift(std::uint32_t from, int delta, std::uint32_t maxKey) {
    if (delta == 0) return;
    // Moved records wait here, so that a shift by 1 neither collides with the next key nor meets
    // the same record twice.
    Map moved;
    for (auto it = m_map.lower_bound(from); it != m_map.end();) {
        std::int64_t nk = static_cast<std::int64_t>(it->first) + delta;
        // The iterator steps on before its node is taken out, which keeps the loop valid.
        auto node = m_map.extract(it++);
        if (nk < 0 || nk > static_cast<std::int64_t>(maxKey)) {
            m_dwTotal -= node.mapped().FileSize();
            continue;
        }
        node.key() = static_cast<std::uint32_t>(nk);
        // The first word of the data repeats the key as a row number and must follow it, or the
        // file would name the old row.
        if (node.mapped().data.size() >= 2) PutU16(node.mapped().data.data(), static_cast<std::uint16_t>(nk));
        moved.insert(std::move(node));
    }
    // A moved record landing on a key that stayed (only for negative delta
    // over a gap the caller did not clear) replaces it.
    for (auto it = moved.begin(); it != moved.end();) {
        auto node = moved.extract(it++);
        auto old = m_map.find(node.key());
        if (old != m_map.end()) {
            m_dwTotal -= old->second.FileSize();
            m_map.erase(old);
        }
        m_map.insert(std::move(node));
    }
}

void ListEs::Release() {
    m_map.clear();
    m_dwTotal = 0;
}

// ---- CCtrlBase ------------------------------------------------------------

int CCtrlBase::Grow(std::size_t needed) {
    // needed is an index, not a count, so an array of exactly that size must still grow.
    if (needed < m_slots.size()) return 0;
    if (m_step < 1)
        m_step = 32;
    else
        m_step = m_step + 2 * m_slots.size();
    std::size_t cap = (needed / m_step + 1) * m_step;
    try {
        m_slots.resize(cap, 0);
    } catch (...) {
        return -1;
    }
    return 0;
}

int CCtrlBase::SetAddress(std::size_t i, std::uint64_t v) {
    if (i >= m_slots.size() && Grow(i) < 0) return -1;
    m_slots[i] = v;
    // Writing past the end extends the count: with 3 in use, setting index 7 makes it 8, and slots
    // 3 to 6 read as zero.
    if (i + 1 > m_count) m_count = i + 1;
    return 0;
}

int CCtrlBase::Insert(std::size_t i, std::size_t n) {
    if (i > m_count) return -1;
    if (n == 0) return 0;
    if (m_count + n > m_slots.size() && Grow(m_count + n - 1) < 0) return -1;
    // The ranges overlap and move upward, so the copy must run from the back. A forward copy would
    // overwrite slots not yet moved.
    std::copy_backward(m_slots.begin() + static_cast<std::ptrdiff_t>(i),
                       m_slots.begin() + static_cast<std::ptrdiff_t>(m_count),
                       m_slots.begin() + static_cast<std::ptrdiff_t>(m_count + n));
    std::fill_n(m_slots.begin() + static_cast<std::ptrdiff_t>(i), n, 0);
    m_count += n;
    return 0;
}

int CCtrlBase::Delete(std::size_t i, std::size_t n) {
    if (i >= m_count) return -1;
    n = std::min(n, m_count - i);
    std::copy(m_slots.begin() + static_cast<std::ptrdiff_t>(i + n),
              m_slots.begin() + static_cast<std::ptrdiff_t>(m_count),
              m_slots.begin() + static_cast<std::ptrdiff_t>(i));
    // Clearing the freed tail keeps every slot beyond the count at zero, which SetAddress relies
    // on when it jumps ahead.
    std::fill(m_slots.begin() + static_cast<std::ptrdiff_t>(m_count - n),
              m_slots.begin() + static_cast<std::ptrdiff_t>(m_count), 0);
    m_count -= n;
    return 0;
}

}  // namespace LedrixR
