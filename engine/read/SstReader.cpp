#include "engine/read/SstReader.h"

#include <algorithm>

#include "engine/io/ByteIO.h"
#include "engine/read/ReadCodes.h"

namespace LedrixR {

void CSstReader::AddBlock(std::span<const std::uint8_t> data) {
    if (m_blocks.empty()) {
        TLeReader r(data);
        m_dwTotal = r.u32();
        m_dwUnique = r.u32();
        if (!r.ok()) m_dwTotal = m_dwUnique = 0;
    }
    m_blocks.push_back(data);
}

// EXTSST 0x00FF:
//  off size
//    0    2  strings per bucket
//    2   8n  per bucket: stream offset of its first string (u32), offset of
//            that string from its record's header (u16), reserved (u16)
int CSstReader::SetExtSst(std::span<const std::uint8_t> data) {
    m_buckets.clear();
    TLeReader r(data);
    std::int16_t size = r.i16();
    if (!r.ok() || size <= 0) return 0;
    m_nBucketSize = size;
    std::size_t nStored = r.remaining() / 8;
    std::uint64_t nWanted = std::uint64_t{m_dwUnique} / static_cast<std::uint64_t>(size) + 1;
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(nWanted, nStored));
    if (n == 0) return 1;
    auto entryPos = [&](std::size_t i) { return GetU32(data.data() + 2 + 8 * i); };
    auto entryInRec = [&](std::size_t i) { return GetU16(data.data() + 2 + 8 * i + 4); };
    // The SST data starts 8 bytes before the first bucket's string.
    std::int64_t base = static_cast<std::int64_t>(entryPos(0)) - 8;
    // A bucket whose in-record offset is not below the second bucket's is
    // taken to lie in the same record as the bucket before it.  With a single
    // bucket there is nothing to compare against: every bucket is placed by
    // its own stream offset.
    std::int64_t reference = nStored >= 2 ? static_cast<std::int64_t>(entryInRec(1)) - 4 : INT64_MAX;
    std::uint32_t prevRecordOffset = 0;
    m_buckets.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t inRec = static_cast<std::int64_t>(entryInRec(i)) - 4;
        Bucket b;
        b.m_wInRecord = static_cast<std::uint16_t>(inRec < 0 ? 0 : inRec);
        b.m_dwRecordOffset = prevRecordOffset;
        if (inRec < reference) {
            std::int64_t ro = static_cast<std::int64_t>(entryPos(i)) - inRec - base;
            if (ro >= 0 && ro <= static_cast<std::int64_t>(UINT32_MAX)) b.m_dwRecordOffset = static_cast<std::uint32_t>(ro);
        }
        prevRecordOffset = b.m_dwRecordOffset;
        m_buckets.push_back(b);
    }
    return 1;
}

namespace {

// Walks the blocks byte by byte where a field may cross a block end.
struct BlockCursor {
    const std::vector<std::span<const std::uint8_t>>& blocks;
    std::size_t bi = 0;
    std::size_t pos = 0;

    std::size_t Avail() const { return blocks[bi].size() - pos; }
    const std::uint8_t* Ptr() const { return blocks[bi].data() + pos; }
    // Moves to the next block; false when none is left.
    bool NextBlock() {
        if (bi + 1 >= blocks.size()) return false;
        ++bi;
        pos = 0;
        return true;
    }
    // Skips used-up blocks; false when no byte is left anywhere.
    bool Settle() {
        while (Avail() == 0)
            if (!NextBlock()) return false;
        return true;
    }
    bool Byte(std::uint8_t& b) {
        if (!Settle()) return false;
        b = blocks[bi][pos++];
        return true;
    }
    bool Skip(std::uint64_t n) {
        while (n > 0) {
            if (!Settle()) return false;
            std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, Avail()));
            pos += take;
            n -= take;
        }
        return true;
    }
};

}  // namespace

int CSstReader::Decode() {
    m_entries.clear();
    m_narrow.clear();
    m_wide.clear();
    m_nDecodeResult = 0;
    if (m_blocks.empty() || m_blocks[0].size() < 8) return m_nDecodeResult = (m_dwUnique ? SST_E_NOBLOCK : 0);

    std::size_t totalBytes = 0;
    for (const auto& b : m_blocks) totalBytes += b.size();
    // Every string takes at least 3 bytes (count and option byte).
    m_entries.reserve(std::min<std::size_t>(m_dwUnique, totalBytes / 3));
    m_narrow.reserve(totalBytes);

    BlockCursor c{m_blocks, 0, 8};
    for (std::uint32_t slot = 0; slot < m_dwUnique; ++slot) {
        if (!c.Settle()) return m_nDecodeResult = SST_E_NOBLOCK;
        if (c.Avail() < 2) return m_nDecodeResult = SST_E_SHORTCCH;
        std::int16_t cch = static_cast<std::int16_t>(GetU16(c.Ptr()));
        c.pos += 2;
        if (cch < 0) return m_nDecodeResult = SST_E_NEGCCH;
        std::uint8_t opt = 0;
        if (!c.Byte(opt)) return m_nDecodeResult = SST_E_NOBLOCK;
        std::uint32_t runs = 0;
        std::uint64_t ext = 0;
        if (opt & 0x08) {
            std::uint8_t b0, b1;
            if (!c.Byte(b0) || !c.Byte(b1)) return m_nDecodeResult = SST_E_NOEXTRA;
            runs = static_cast<std::uint32_t>(b0 | (b1 << 8));
        }
        if (opt & 0x04) {
            std::uint8_t b[4];
            for (auto& x : b)
                if (!c.Byte(x)) return m_nDecodeResult = SST_E_NOEXTRA;
            ext = GetU32(b);
        }

        Entry e{static_cast<std::uint32_t>(m_narrow.size()), 0};
        bool wide = false;  // where this entry is stored
        std::size_t left = static_cast<std::size_t>(cch);
        bool pieceWide = (opt & 0x01) != 0;
        while (left > 0) {
            if (c.Avail() == 0 || (pieceWide && c.Avail() < 2)) {
                // The characters go on in the next record, after a fresh
                // option byte.  (A lone byte before the end cannot hold a
                // UTF-16 unit: damage, dropped.)
                if (!c.NextBlock()) {
                    if (wide) e.m_dwLen |= kWide;
                    m_entries.push_back(e);  // keep the part that is there
                    return m_nDecodeResult = SST_E_NOCHARS;
                }
                if (c.Avail() == 0) continue;
                pieceWide = (c.Ptr()[0] & 0x01) != 0;
                c.pos += 1;
                continue;
            }
            std::size_t avail = c.Avail();
            const std::uint8_t* p = c.Ptr();
            if (pieceWide) {
                std::size_t n = std::min(left, avail / 2);
                if (!wide) {
                    // Move the characters so far to the UTF-16 arena.
                    std::size_t start = e.m_dwOffset;
                    std::uint32_t wOff = static_cast<std::uint32_t>(m_wide.size());
                    m_wide.insert(m_wide.end(), m_narrow.begin() + static_cast<std::ptrdiff_t>(start), m_narrow.end());
                    m_narrow.resize(start);
                    e.m_dwOffset = wOff;
                    wide = true;
                }
                for (std::size_t i = 0; i < n; ++i) m_wide.push_back(static_cast<char16_t>(GetU16(p + 2 * i)));
                c.pos += 2 * n;
                left -= n;
                e.m_dwLen += static_cast<std::uint32_t>(n);
            } else {
                std::size_t n = std::min(left, avail);
                if (wide) {
                    for (std::size_t i = 0; i < n; ++i) m_wide.push_back(p[i]);
                } else {
                    m_narrow.insert(m_narrow.end(), p, p + n);
                }
                c.pos += n;
                left -= n;
                e.m_dwLen += static_cast<std::uint32_t>(n);
            }
        }
        if (wide) e.m_dwLen |= kWide;
        m_entries.push_back(e);
        if (!c.Skip(std::uint64_t{4} * runs + ext)) return m_nDecodeResult = SST_E_NOEXTRA;
    }
    return m_nDecodeResult;
}

bool CSstReader::GetString(std::uint32_t n, std::u16string& scratch, std::u16string_view& out) const {
    if (n >= m_entries.size()) return false;
    const Entry& e = m_entries[n];
    std::uint32_t len = e.m_dwLen & ~kWide;
    if (e.m_dwLen & kWide) {
        out = std::u16string_view(m_wide.data() + e.m_dwOffset, len);
    } else {
        scratch.resize(len);
        const std::uint8_t* p = m_narrow.data() + e.m_dwOffset;
        for (std::uint32_t i = 0; i < len; ++i) scratch[i] = p[i];
        out = std::u16string_view(scratch.data(), len);
    }
    return true;
}

int CSstReader::StringLength(std::uint32_t n) const {
    if (n >= m_entries.size()) return -1;
    return static_cast<int>(m_entries[n].m_dwLen & ~kWide);
}

}  // namespace LedrixR
