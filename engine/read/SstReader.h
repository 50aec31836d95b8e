// Shared string table of a BIFF8 workbook being read.
//
// SST 0x00FC holds an 8-byte header (total and unique string counts, both
// u32) and then the strings; when they do not fit, CONTINUE records carry the
// rest.  Each string is
//
//   cch (u16), option byte, [run count (u16) if bit 3], [phonetic size (u32)
//   if bit 2], characters, 4 x runs bytes of rich-text runs, phonetic bytes
//
// A string header is never split across records, but the characters may
// be: the next record then starts with a fresh option byte whose bit 0 gives
// the width of the remaining characters (a long string can go from 8-bit to
// UTF-16 at a record boundary).  Runs and phonetic data may be split
// anywhere.  Real files: Excel and LibreOffice write an SST that carries its
// first strings itself; some writers emit the 8-byte header alone and put
// every string in CONTINUE records.
//
// The blocks are views into the workbook stream, which the owner keeps
// alive.  Decoded strings are kept in two arenas, 8-bit for strings whose
// every character came compressed and UTF-16 for the rest, so a table of
// mostly Latin text costs one byte per character.  No allocation is sized by
// a count read from the file: the unique count only caps how many strings
// are decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace LedrixR {

class CSstReader {
public:
    // One EXTSST bucket: where its first string lies, as the writer keeps it
    // (record offset from the SST data start, CONTINUE headers included;
    // offset of the string inside that record's data).
    struct Bucket {
        std::uint32_t m_dwRecordOffset = 0;
        std::uint16_t m_wInRecord = 0;
    };

    // Appends the data of the SST record (first call) or of a CONTINUE that
    // follows it.  The bytes must outlive the reader.
    void AddBlock(std::span<const std::uint8_t> data);

    // Takes the EXTSST bucket layout.  1 when usable; 0 for a record shorter
    // than its size word or a bucket size of 0 or less.
    int SetExtSst(std::span<const std::uint8_t> data);

    // Decodes every string.  0, or an SST_E_* code (ReadCodes.h); strings
    // decoded before a fault stay available.
    int Decode();

    // String n.  False when there is no such string.  A string stored 8-bit
    // is widened into scratch and the view points there; otherwise the view
    // points into the table.  Either way it is valid until the next call
    // with the same scratch or until the table changes.
    bool GetString(std::uint32_t n, std::u16string& scratch, std::u16string_view& out) const;
    // Character count of string n, or -1.
    int StringLength(std::uint32_t n) const;

    std::uint32_t TotalCount() const { return m_dwTotal; }
    std::uint32_t UniqueCount() const { return m_dwUnique; }
    std::size_t DecodedCount() const { return m_entries.size(); }
    int LastDecodeResult() const { return m_nDecodeResult; }

    const std::vector<std::span<const std::uint8_t>>& Blocks() const { return m_blocks; }
    std::int16_t BucketSize() const { return m_nBucketSize; }
    const std::vector<Bucket>& Buckets() const { return m_buckets; }

private:
    struct Entry {
        std::uint32_t m_dwOffset;  // into m_narrow or m_wide
        std::uint32_t m_dwLen;     // characters; top bit set: stored in m_wide
    };
    static constexpr std::uint32_t kWide = 0x80000000u;

    std::vector<std::span<const std::uint8_t>> m_blocks;
    std::uint32_t m_dwTotal = 0;
    std::uint32_t m_dwUnique = 0;
    std::vector<Entry> m_entries;
    std::vector<std::uint8_t> m_narrow;
    std::vector<char16_t> m_wide;
    std::int16_t m_nBucketSize = 8;
    std::vector<Bucket> m_buckets;
    int m_nDecodeResult = 0;
};

}  // namespace LedrixR
