#include "engine/write/StrBlock.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "engine/io/ByteIO.h"

namespace LedrixR {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::size_t kMaxCch = 32767;

// One pass over the text: whether every unit fits a byte (the string is
// stored compressed) and a hash of the units, four at a time, finished with
// an avalanche so that the low bits used for the slot depend on every unit.
std::uint32_t ScanText(std::u16string_view s, bool& wide) {
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ s.size();
    std::uint32_t all = 0;
    std::size_t i = 0;
    for (; i + 4 <= s.size(); i += 4) {
        const std::uint64_t v = static_cast<std::uint64_t>(s[i]) | (static_cast<std::uint64_t>(s[i + 1]) << 16) |
                                (static_cast<std::uint64_t>(s[i + 2]) << 32) |
                                (static_cast<std::uint64_t>(s[i + 3]) << 48);
        all |= static_cast<std::uint32_t>(s[i] | s[i + 1] | s[i + 2] | s[i + 3]);
        h = (h ^ v) * 0xff51afd7ed558ccdull;
        h ^= h >> 29;
    }
    for (; i < s.size(); ++i) {
        all |= s[i];
        h = (h ^ s[i]) * 0xc4ceb9fe1a85ec53ull;
    }
    wide = all >= 0x100;
    if (wide) h ^= 0x5bd1e995u;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return static_cast<std::uint32_t>(h);
}

// Grows v's capacity geometrically so that `extra` more elements fit; the
// only step that may throw.
template <class V>
void ReserveMore(V& v, std::size_t extra) {
    const std::size_t need = v.size() + extra;
    if (need > v.capacity()) v.reserve(std::max(need, v.capacity() * 2));
}

// Reads template SST blocks string by string, the way every reader does:
// a character count (2 bytes) inside the block, the option byte possibly
// first in the next block, run count and phonetic size, characters with a
// fresh option byte at each block change, then runs and phonetic bytes.
class TBlockWalk {
public:
    explicit TBlockWalk(std::span<const std::span<const std::uint8_t>> blocks) : m_blocks(blocks) {}

    std::size_t Block() const { return m_b; }
    std::size_t Pos() const { return m_pos; }
    void Seek(std::size_t b, std::size_t pos) {
        m_b = b;
        m_pos = pos;
    }

    // Moves to the next block when the current one is used up; false when
    // no block is left.
    bool Settle() {
        while (m_b < m_blocks.size() && m_pos >= m_blocks[m_b].size()) {
            ++m_b;
            m_pos = 0;
        }
        return m_b < m_blocks.size();
    }

    // Parses one string; false when it is malformed or incomplete.
    bool Skip() {
        if (!Settle()) return false;
        const auto blk = m_blocks[m_b];
        if (blk.size() - m_pos < 2) return false;
        const std::int16_t cch = static_cast<std::int16_t>(GetU16(blk.data() + m_pos));
        m_pos += 2;
        if (cch < 0) return false;
        std::uint8_t opt = 0;
        if (!Byte(opt)) return false;
        std::uint32_t runs = 0, ext = 0;
        if (opt & 0x08) {
            std::uint8_t lo = 0, hi = 0;
            if (!Byte(lo) || !Byte(hi)) return false;
            runs = static_cast<std::uint32_t>(lo | (hi << 8));
        }
        if (opt & 0x04) {
            for (int i = 0; i < 4; ++i) {
                std::uint8_t v = 0;
                if (!Byte(v)) return false;
                ext |= static_cast<std::uint32_t>(v) << (8 * i);
            }
        }
        std::size_t left = static_cast<std::size_t>(cch);
        bool wide = opt & 0x01;
        bool first = true;
        while (left > 0) {
            if (!first) {
                // A new block: its first byte is the option byte of the rest.
                ++m_b;
                m_pos = 0;
                if (m_b >= m_blocks.size() || m_blocks[m_b].empty()) return false;
                wide = m_blocks[m_b][0] & 0x01;
                m_pos = 1;
            }
            first = false;
            const std::size_t avail = m_blocks[m_b].size() - m_pos;
            const std::size_t unit = wide ? 2 : 1;
            const std::size_t take = std::min(left, avail / unit);
            m_pos += take * unit;
            left -= take;
            if (left > 0 && avail % unit) return false;  // half a unit at a block end
        }
        return SkipBytes(static_cast<std::uint64_t>(runs) * 4 + ext);
    }

private:
    bool Byte(std::uint8_t& v) {
        if (!Settle()) return false;
        v = m_blocks[m_b][m_pos++];
        return true;
    }
    bool SkipBytes(std::uint64_t n) {
        while (n > 0) {
            if (!Settle()) return false;
            const std::size_t avail = m_blocks[m_b].size() - m_pos;
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, avail));
            m_pos += take;
            n -= take;
        }
        return true;
    }

    std::span<const std::span<const std::uint8_t>> m_blocks;
    std::size_t m_b = 0;
    std::size_t m_pos = 0;
};

}  // namespace

StrBlock::StrBlock() = default;
StrBlock::StrBlock(const Limits& limits) : m_limits(limits) {}
StrBlock::StrBlock(StrBlock&&) noexcept = default;
StrBlock& StrBlock::operator=(StrBlock&&) noexcept = default;
StrBlock::~StrBlock() = default;

int StrBlock::WrtStr(std::u16string_view s, std::uint32_t& index) noexcept {
    try {
        if (s.size() > kMaxCch) {
            std::size_t n = kMaxCch;
            if (s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;  // keep a surrogate pair whole
            s = s.substr(0, n);
        }
        bool wide = false;
        const std::uint32_t h = ScanText(s, wide);
        if (m_bNoLookup) return Add(s, wide, h, index);
        if (!m_slots.empty()) {
            const std::size_t mask = m_slots.size() - 1;
            for (std::size_t i = h & mask;; i = (i + 1) & mask) {
                const Slot& sl = m_slots[i];
                if (sl.m_dwStr == 0) break;
                if (sl.m_dwHash == h && Equal(m_strs[sl.m_dwStr - 1], s, wide)) {
                    index = m_dwBase + (sl.m_dwStr - 1);
                    m_dwLastIndex = index;
                    return SB_OK;
                }
            }
        }
        return Add(s, wide, h, index);
    } catch (...) {
        return SB_E_FAIL;
    }
}

const std::uint8_t* StrBlock::Body(const Str& e) const {
    return (e.m_byWide & kSplit ? m_side.data() : m_out.data()) + e.m_dwOff;
}

bool StrBlock::Equal(const Str& e, std::u16string_view s, bool wide) const {
    if (e.m_wCch != s.size() || ((e.m_byWide & 1) != 0) != wide) return false;
    const std::uint8_t* p = Body(e);
    if (wide) {
        for (std::size_t i = 0; i < s.size(); ++i)
            if (GetU16(p + 2 * i) != static_cast<std::uint16_t>(s[i])) return false;
    } else {
        for (std::size_t i = 0; i < s.size(); ++i)
            if (p[i] != static_cast<std::uint8_t>(s[i])) return false;
    }
    return true;
}

void StrBlock::Grow() {
    const std::size_t n = m_slots.empty() ? 1024 : m_slots.size() * 2;
    std::vector<Slot> slots(n, Slot{0, 0});
    const std::size_t mask = n - 1;
    for (const Slot& sl : m_slots) {
        if (sl.m_dwStr == 0) continue;
        std::size_t i = sl.m_dwHash & mask;
        while (slots[i].m_dwStr != 0) i = (i + 1) & mask;
        slots[i] = sl;
    }
    m_slots.swap(slots);
}

int StrBlock::Add(std::u16string_view s, bool wide, std::uint32_t hash, std::uint32_t& index) {
    const std::size_t body = wide ? 2 * s.size() : s.size();
    // Worst case growth of the records: a new record header and the 8-byte
    // count header, the string header, the body, and per continuation a
    // record header and an option byte.
    const std::size_t extra = 4 + 8 + 3 + body + (body / (kMaxData - 16) + 1) * 5;
    if (m_dwUnique >= m_limits.m_dwMaxUnique || m_dwUnique == std::numeric_limits<std::uint32_t>::max() ||
        m_dwTotal == std::numeric_limits<std::uint32_t>::max())
        return SB_E_FAIL;
    if (static_cast<std::uint64_t>(m_out.size()) + extra > m_limits.m_qwMaxBytes) return SB_E_FAIL;

    // Where the header will go: a string starts a new record past the
    // start limit.  The body is kept for lookups where it lands in the
    // records; a body split across records is also copied whole aside.
    std::size_t fill = m_nPending == kNone ? (m_out.empty() ? 8 : 0) : m_out.size() - m_nPending - 4;
    if (fill > kStartLimit) fill = 0;
    const bool keep = !m_bNoLookup;
    const bool split = keep && fill + 3 + body > kMaxData;
    if (split && m_side.size() + body > std::numeric_limits<std::uint32_t>::max()) return SB_E_FAIL;

    // Every allocation first; nothing below may fail, so a failure here
    // leaves the table exactly as it was.
    if (keep) {
        if ((m_strs.size() + 1) * 2 > m_slots.size()) Grow();
        ReserveMore(m_strs, 1);
    }
    ReserveMore(m_buckets, 1);
    if (split) ReserveMore(m_side, body);
    ReserveMore(m_out, extra);

    if (m_nPending == kNone) BeginRecord();
    if (m_out.size() - m_nPending - 4 > kStartLimit) {
        Flush();
        BeginRecord();
    }
    fill = m_out.size() - m_nPending - 4;
    if (m_dwUnique % m_wBucket == 0)
        m_buckets.push_back(Bucket{static_cast<std::uint32_t>(m_nPending), static_cast<std::uint16_t>(fill)});

    std::uint8_t hdr[3];
    PutU16(hdr, static_cast<std::uint16_t>(s.size()));
    hdr[2] = wide ? 1 : 0;
    m_out.insert(m_out.end(), hdr, hdr + 3);
    Str e{static_cast<std::uint32_t>(m_out.size()), static_cast<std::uint16_t>(s.size()),
          static_cast<std::uint8_t>((wide ? 1 : 0) | (split ? kSplit : 0))};
    if (split) {
        e.m_dwOff = static_cast<std::uint32_t>(m_side.size());
        m_side.resize(m_side.size() + body);
    }
    // The body in its file form: low bytes, or UTF-16 little-endian,
    // record by record.
    std::uint8_t* aside = split ? m_side.data() + e.m_dwOff : nullptr;
    std::size_t done = 0;
    for (;;) {
        std::size_t room = kMaxData - (m_out.size() - m_nPending - 4);
        if (wide) room &= ~static_cast<std::size_t>(1);
        const std::size_t take = std::min(room, body - done);
        const std::size_t at = m_out.size();
        m_out.resize(at + take);
        std::uint8_t* dst = m_out.data() + at;
        if (wide) {
            for (std::size_t i = 0; i < take / 2; ++i) PutU16(dst + 2 * i, static_cast<std::uint16_t>(s[done / 2 + i]));
        } else {
            for (std::size_t i = 0; i < take; ++i) dst[i] = static_cast<std::uint8_t>(s[done + i]);
        }
        if (aside) std::memcpy(aside + done, dst, take);
        done += take;
        if (done == body) break;
        Flush();
        BeginRecord();
        m_out.push_back(wide ? 1 : 0);
    }

    if (keep) {
        m_strs.push_back(e);
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = hash & mask;
        while (m_slots[i].m_dwStr != 0) i = (i + 1) & mask;
        m_slots[i] = Slot{hash, static_cast<std::uint32_t>(m_strs.size())};
    }
    index = m_dwUnique;
    m_dwLastIndex = index;
    ++m_dwUnique;
    ++m_dwTotal;
    return SB_OK;
}

// Opens a record at the end of the buffer; capacity was reserved.
void StrBlock::BeginRecord() {
    m_nPending = m_out.size();
    const std::uint8_t hdr[4] = {0, 0, 0, 0};
    m_out.insert(m_out.end(), hdr, hdr + 4);
    if (m_nPending == 0) m_out.insert(m_out.end(), 8, 0);  // total and unique count
}

int StrBlock::Flush() noexcept {
    if (m_nPending != kNone) {
        const std::size_t len = m_out.size() - m_nPending - 4;
        if (len == 0) {
            m_out.resize(m_nPending);
        } else {
            PutU16(m_out.data() + m_nPending, m_nPending == 0 ? kSst : kContinue);
            PutU16(m_out.data() + m_nPending + 2, static_cast<std::uint16_t>(len));
        }
        m_nPending = kNone;
    }
    if (m_out.empty()) {
        try {
            static constexpr std::uint8_t kEmpty[12] = {0xFC, 0x00, 0x08, 0x00};
            m_out.assign(kEmpty, kEmpty + 12);
        } catch (...) {
            return SB_E_FAIL;
        }
    }
    return SB_OK;
}

void StrBlock::PatchHeader() {
    if (m_out.size() >= 12) {
        PutU32(m_out.data() + 4, m_dwTotal);
        PutU32(m_out.data() + 8, m_dwUnique);
    }
}

int StrBlock::Close() noexcept {
    const int rc = Flush();
    PatchHeader();
    ReleaseLookup();
    return rc;
}

void StrBlock::ReleaseRecords() noexcept {
    std::vector<std::uint8_t>().swap(m_out);
    m_nPending = kNone;
}

std::uint16_t StrBlock::ExtSstBucketSize() const {
    // The smallest multiple of the writing bucket size that keeps the
    // record at (n / size) x 8 + 322 < 2036 bytes, i.e. n / size <= 214
    // buckets; bucket sizes stay within a signed 16-bit word.
    const std::uint64_t b0 = m_wBucket;
    const std::uint64_t n = m_dwUnique;
    const std::uint64_t minSize = n / 215 + 1;
    std::uint64_t size = std::max<std::uint64_t>(b0, (minSize + b0 - 1) / b0 * b0);
    if (size > 0x7FFF) size = 0x7FFF / b0 * b0;
    return static_cast<std::uint16_t>(size);
}

std::size_t StrBlock::ExtSstDataSize() const {
    const std::uint16_t size = ExtSstBucketSize();
    const std::uint64_t len = static_cast<std::uint64_t>(m_dwUnique / size) * 8 + 322;
    return static_cast<std::size_t>(std::min<std::uint64_t>(len, kMaxData));
}

int StrBlock::BuildExtSst(std::uint64_t sstStreamOffset, std::vector<std::uint8_t>& data) const noexcept {
    try {
        data.clear();
        const std::uint16_t size = ExtSstBucketSize();
        const std::size_t len = ExtSstDataSize();
        std::vector<std::uint8_t> out(len, 0);
        PutU16(out.data(), size);
        const std::size_t step = size / m_wBucket;
        std::size_t at = 2;
        for (std::uint64_t k = 0; k * size < m_dwUnique && at + 8 <= len; ++k, at += 8) {
            const std::uint64_t bi = k * step;
            if (bi >= m_buckets.size()) break;
            const Bucket& b = m_buckets[bi];
            const std::uint64_t pos = sstStreamOffset + b.m_dwRecordOffset + 4 + b.m_wInRecord;
            if (pos > std::numeric_limits<std::uint32_t>::max()) return SB_E_FAIL;
            PutU32(out.data() + at, static_cast<std::uint32_t>(pos));
            PutU16(out.data() + at + 4, static_cast<std::uint16_t>(std::min<std::uint32_t>(b.m_wInRecord + 4u, 0xFFFF)));
        }
        data.swap(out);
        return SB_OK;
    } catch (...) {
        data.clear();
        return SB_E_FAIL;
    }
}

int StrBlock::AppendExtSstRecord(std::uint64_t sstStreamOffset, std::vector<std::uint8_t>& out) const noexcept {
    std::vector<std::uint8_t> data;
    int rc = BuildExtSst(sstStreamOffset, data);
    if (rc < 0) return rc;
    try {
        TLeWriter w(out);
        w.u16(kExtSst);
        w.u16(static_cast<std::uint16_t>(data.size()));
        w.bytes(data.data(), data.size());
    } catch (...) {
        return SB_E_FAIL;
    }
    return SB_OK;
}

int StrBlock::TakeOverTemplate(std::span<const std::span<const std::uint8_t>> blocks, int bucketSize) noexcept {
    if (m_bTemplate || !m_out.empty() || m_dwUnique != 0) return SB_E_TEMPLATE;
    const std::uint16_t b0 = static_cast<std::uint16_t>(bucketSize < 1 ? 8 : std::min(bucketSize, 0x7FFF));
    if (blocks.empty()) {
        m_wBucket = b0;
        return SB_OK;
    }
    if (blocks[0].size() < 8) return SB_E_TEMPLATE;
    for (const auto& b : blocks)
        if (b.size() > 0xFFFF) return SB_E_TEMPLATE;  // not the data of one record
    try {
        // Walk the strings, recording a bucket at every b0-th one, and note
        // where the last complete string ends.
        std::vector<std::uint64_t> recOff(blocks.size());
        std::uint64_t acc = 0;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            recOff[i] = acc;
            acc += blocks[i].size() + 4;
        }
        if (acc > m_limits.m_qwMaxBytes) return SB_E_FAIL;
        std::vector<Bucket> buckets;
        TBlockWalk walk(blocks);
        walk.Seek(0, 8);
        std::uint64_t count = 0;
        std::size_t endBlock = 0, endPos = 8;
        for (;;) {
            if (count >= m_limits.m_dwMaxUnique) break;
            TBlockWalk probe = walk;
            if (!probe.Settle()) break;
            const std::size_t b = probe.Block(), pos = probe.Pos();
            if (!probe.Skip()) break;
            if (count % b0 == 0)
                buckets.push_back(Bucket{static_cast<std::uint32_t>(recOff[b]),
                                         static_cast<std::uint16_t>(std::min<std::size_t>(pos, 0xFFFB))});
            ++count;
            walk = probe;
            endBlock = walk.Block();
            endPos = walk.Pos();
        }
        // Frame the blocks up to the end of the last complete string.
        std::vector<std::uint8_t> out;
        out.reserve(static_cast<std::size_t>(acc));
        TLeWriter w(out);
        for (std::size_t i = 0; i <= endBlock && i < blocks.size(); ++i) {
            const std::size_t n = (i == endBlock) ? std::min(endPos, blocks[i].size()) : blocks[i].size();
            if (n == 0 && i > 0) break;
            w.u16(i == 0 ? kSst : kContinue);
            w.u16(static_cast<std::uint16_t>(n));
            w.bytes(blocks[i].data(), n);
        }
        const std::uint32_t total = GetU32(blocks[0].data());
        m_out.swap(out);
        m_buckets.swap(buckets);
        m_wBucket = b0;
        m_dwBase = static_cast<std::uint32_t>(count);
        m_dwUnique = m_dwBase;
        m_dwTotal = std::max(total, m_dwBase);
        m_bTemplate = true;
        m_nPending = kNone;
        return SB_OK;
    } catch (...) {
        return SB_E_FAIL;
    }
}

bool StrBlock::GetWritten(std::uint32_t index, std::u16string& out) const {
    if (index < m_dwBase || index - m_dwBase >= m_strs.size()) return false;
    const Str& e = m_strs[index - m_dwBase];
    const std::uint8_t* p = Body(e);
    out.resize(e.m_wCch);
    for (std::size_t i = 0; i < e.m_wCch; ++i)
        out[i] = (e.m_byWide & 1) ? static_cast<char16_t>(GetU16(p + 2 * i)) : static_cast<char16_t>(p[i]);
    return true;
}

void StrBlock::ReleaseLookup() noexcept {
    std::vector<Str>().swap(m_strs);
    std::vector<Slot>().swap(m_slots);
    std::vector<std::uint8_t>().swap(m_side);
    m_bNoLookup = true;
}

}  // namespace LedrixR
