// Record lists of the in-memory book.
//
// A book is kept as BIFF records in their file form: a 16-bit identifier, a
// 16-bit data length and the data.  Every list keeps the number of bytes its
// records occupy in the workbook stream (4 header bytes + stored bytes per
// record), so the serializer computes every stream offset from these totals
// before it writes the first byte.
//
//   List   plain or sorted record list (globals tables, column list, drawings)
//   ListEs row attribute records keyed by row (ROW 0x0208)
//
// The sheet's cell list is ListEx (ListEx.h).
//
// Stored bytes: normally the record's data.  A record may carry trailing
// records that always travel with it (a FORMULA with a text result keeps its
// STRING record, header included); the stored bytes are then the data
// followed by those complete records, and writing header + stored bytes
// emits all of them.  The header's length field is the record's own data
// length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace LedrixR {

// Largest data length a record written by this library has; a longer
// content continues in CONTINUE records.
inline constexpr std::size_t kMaxRecData = 8224;

// Sort key of a record placed by row and column range:
// (row << 16) | (first column << 8) | (last column & 0xFF).
constexpr std::uint32_t SortKey(std::uint32_t row, std::uint32_t firstCol, std::uint32_t lastCol) {
    return ((row & 0xFFFF) << 16) | ((firstCol & 0xFF) << 8) | (lastCol & 0xFF);
}

struct ListRec {
    std::uint16_t id = 0;
    std::uint16_t len = 0;              // data length written in the header
    std::uint32_t key = 0;              // sort key (sorted lists only)
    std::vector<std::uint8_t> bytes;    // stored bytes: data [+ trailing records]

    std::uint32_t FileSize() const { return 4 + static_cast<std::uint32_t>(bytes.size()); }
    std::span<const std::uint8_t> Data() const { return {bytes.data(), len}; }
};

// A singly ordered record list.  Results: 0 success, -1 failure (an argument
// out of range or no memory; the list is then unchanged).
class List {
public:
    List() = default;
    List(const List&) = default;
    List& operator=(const List&) = default;
    List(List&&) noexcept = default;
    List& operator=(List&&) noexcept = default;

    // Appends: no data / a 2-byte value / a copy of the data.
    int apd(std::uint16_t id);
    int apd(std::uint16_t id, std::uint16_t value);
    int apd(std::uint16_t id, std::span<const std::uint8_t> data);
    int apd(std::uint16_t id, const void* data, std::size_t len);
    // Appends with stored bytes that include trailing records (see above).
    int apdStored(std::uint16_t id, std::uint16_t len, std::span<const std::uint8_t> stored);
    // FONT records are rewritten in place when the default font changes;
    // with vectors the room is only a reservation.
    int fontapd(std::uint16_t id, std::span<const std::uint8_t> data, std::size_t maxLen);

    // Sorted insertion (column list, drawing and note lists):
    //  - with bAppend the record goes to the tail;
    //  - else the list is scanned: a same-row ROW record is replaced; an
    //    equal key replaces the old record, except an old COLINFO whose last
    //    column is 256 or more (its key keeps only the low byte): the new
    //    record goes before it; a greater key goes before the first record
    //    with a greater key; otherwise to the tail.
    // trailer: complete records stored after the data (may be empty).
    int srtapd(std::uint16_t id, std::span<const std::uint8_t> data, std::uint32_t row,
               std::uint32_t firstCol, std::uint32_t lastCol, bool bAppend,
               std::span<const std::uint8_t> trailer = {});
    // Drawing records: the key is made from a running record counter (low 16
    // bits in place of the row, next 8 bits in place of the last column) and
    // a sub-number in place of the first column.
    int Imgapd(std::uint16_t id, std::span<const std::uint8_t> data, std::uint32_t counter,
               std::uint32_t subNo, bool bAppend, std::span<const std::uint8_t> trailer = {});

    // Cursor reading: top() then red() until it returns -1.
    void top() { m_cursor = 0; }
    int red(std::uint16_t& id, std::uint16_t& len, const std::uint8_t*& data);

    // Random access.
    std::size_t Count() const { return m_recs.size(); }
    bool Empty() const { return m_recs.empty(); }
    std::uint32_t ByteTotal() const { return m_dwTotal; }
    const ListRec& At(std::size_t i) const { return m_recs[i]; }
    const ListRec* Find(std::uint16_t id) const;   // first record with that id, or null
    const std::vector<ListRec>& Recs() const { return m_recs; }

    // Edits keeping the byte total; -1 for an index out of range.
    int SetData(std::size_t i, std::span<const std::uint8_t> data);
    int SetStored(std::size_t i, std::uint16_t len, std::span<const std::uint8_t> stored);
    // Patch bytes inside a record's stored bytes (same size).
    int Patch(std::size_t i, std::size_t off, std::span<const std::uint8_t> src);
    int Insert(std::size_t i, std::uint16_t id, std::span<const std::uint8_t> data);
    int Erase(std::size_t i);
    void Release();

    // Copies the source's records (replacing this list's unless bAppend).
    int Copy(const List& src, bool bAppend);

    // Appends every record in file form (header + stored bytes) to out.
    void WriteTo(std::vector<std::uint8_t>& out) const;

private:
    int Place(std::size_t at, ListRec&& r);

    std::vector<ListRec> m_recs;
    std::uint32_t m_dwTotal = 0;
    std::size_t m_cursor = 0;
};

// Row attribute records (ROW 0x0208) keyed by a 32-bit number (the row).
// Ordered by key; one record per key.
class ListEs {
public:
    struct Rec {
        std::uint16_t id = 0;
        std::vector<std::uint8_t> data;
        std::uint32_t FileSize() const { return 4 + static_cast<std::uint32_t>(data.size()); }
    };
    using Map = std::map<std::uint32_t, Rec>;

    // Inserts or replaces the record of key.  -1 for data longer than 8224.
    int srtapd(std::uint16_t id, std::span<const std::uint8_t> data, std::uint32_t key);
    Rec* Find(std::uint32_t key);
    const Rec* Find(std::uint32_t key) const;
    int DeleteRec(std::uint32_t key);     // 0, or -1 when absent
    // Re-keys every record with key >= from by delta (row insert/delete);
    // records moved below 0 or above maxKey are dropped.  The row field of
    // ROW data (offset 0) follows the key.
    void Shift(std::uint32_t from, int delta, std::uint32_t maxKey);

    std::size_t Count() const { return m_map.size(); }
    std::uint32_t ByteTotal() const { return m_dwTotal; }
    const Map& Records() const { return m_map; }
    void Release();

private:
    Map m_map;
    std::uint32_t m_dwTotal = 0;
};

// Growable pointer-free table with the engine's growth rule: when an index at
// or beyond the capacity is needed, the step becomes 32 if it was below 1,
// else step + 2 x capacity, and the new capacity is (needed / step + 1) x step.
// Only the sizing rule matters to callers; entries are plain 64-bit slots.
class CCtrlBase {
public:
    std::uint64_t GetAddress(std::size_t i) const { return i < m_slots.size() ? m_slots[i] : 0; }
    int SetAddress(std::size_t i, std::uint64_t v);
    int AppendAddress(std::uint64_t v) { return SetAddress(m_count, v); }
    int Insert(std::size_t i, std::size_t n);
    int Delete(std::size_t i, std::size_t n);
    std::size_t Capacity() const { return m_slots.size(); }
    std::size_t Count() const { return m_count; }

private:
    int Grow(std::size_t needed);
    std::vector<std::uint64_t> m_slots;
    std::size_t m_count = 0;
    std::size_t m_step = 32;
};

// Bit array; indexes outside the size read 0.  Setting a bit past the end
// grows the array (a sheet may hold more text boxes than the size it
// started with); clearing one there changes nothing.
class CBitTable {
public:
    void SetBitSize(std::size_t bits) { m_bits.assign(bits, false); }
    int GetBit(std::size_t i) const { return i < m_bits.size() && m_bits[i] ? 1 : 0; }
    int SetBit(std::size_t i, bool on) {
        if (i >= m_bits.size()) {
            if (!on) return 0;
            m_bits.resize(i + 1, false);
        }
        m_bits[i] = on;
        return 1;
    }
    void ClearBit() { m_bits.assign(m_bits.size(), false); }
    std::size_t Size() const { return m_bits.size(); }

private:
    std::vector<bool> m_bits;
};

}  // namespace LedrixR
