// Shared string table writer of a BIFF8 book.
//
// Every text cell of a BIFF8 book is a LABELSST naming a string of the
// book's shared string table by its 0-based index.  The table is stored as
//
//   SST 0x00FC       total count (u32), unique count (u32), strings ...
//   CONTINUE 0x003C  strings go on ...            (as many as needed)
//   EXTSST 0x00FF    bucket size (u16), then per bucket 8 bytes:
//                      stream offset of the bucket's first string (u32;
//                      the position of its character count),
//                      offset of that string in its record, header
//                      included (u16), 0 (u16)
//
// Each string is a BIFF8 string: cch (u16), option byte (bit 0: UTF-16),
// body.  Records carry at most 8224 data bytes.  A string header (3 bytes)
// is never split; the characters of a long string may be: the record is
// filled (for UTF-16 with an even number of bytes, so no unit is cut) and
// the next CONTINUE starts with one option byte (0 or 1) before the rest of
// the characters.  A string is started in a fresh CONTINUE once more than
// 8208 bytes of the current record are used.
//
// The writer keeps the finished records framed (id, length, data) in one
// byte buffer, so the serializer writes them with a single copy.  Strings
// are deduplicated with an open-addressing hash table whose entries point
// at the string bodies in the records themselves: one hash and one or two
// compares per lookup, no allocation per string.  Strings are deduplicated only against strings written since
// the book was created or opened (a template's own strings are not looked
// up).
//
// Failures never leave the table short: a string that cannot be added
// (index space or byte budget exhausted, allocation failure) leaves every
// count, record and bucket as it was and returns SB_E_FAIL, which the cell
// writer passes on without touching the cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace LedrixR {

enum : int {
    SB_OK = 0,
    SB_E_FAIL = -40,      // the string cannot be added (table full, byte budget or memory exhausted)
    SB_E_TEMPLATE = -41,  // template blocks unusable (no 8-byte header, or strings already written)
};

class StrBlock {
public:
    static constexpr std::size_t kMaxData = 8224;     // data bytes of one record
    static constexpr std::size_t kStartLimit = 8208;  // a string starts a new record past this fill
    static constexpr std::uint16_t kSst = 0x00FC;
    static constexpr std::uint16_t kContinue = 0x003C;
    static constexpr std::uint16_t kExtSst = 0x00FF;

    // Bounds on what one table may hold.  The defaults keep every stream
    // offset of the workbook (BOUNDSHEET, INDEX, EXTSST are 32-bit) in
    // range; tests lower them to reach the limits.
    struct Limits {
        std::uint32_t m_dwMaxUnique = 0xFFFFFFF0u;  // unique strings
        std::uint64_t m_qwMaxBytes = 0x7FF00000u;   // framed SST + CONTINUE bytes
    };

    // One EXTSST bucket as recorded while writing: the offset of the record
    // holding the bucket's first string (from the start of the SST record
    // header, every earlier record counted with its header) and the
    // string's offset in that record's data.
    struct Bucket {
        std::uint32_t m_dwRecordOffset = 0;
        std::uint16_t m_wInRecord = 0;
    };

    StrBlock();
    explicit StrBlock(const Limits& limits);
    StrBlock(const StrBlock&) = delete;
    StrBlock& operator=(const StrBlock&) = delete;
    StrBlock(StrBlock&&) noexcept;
    StrBlock& operator=(StrBlock&&) noexcept;
    ~StrBlock();

    // Finds s among the strings written so far or appends it.  On success
    // returns SB_OK and sets index (and LastIndex()) to the string's SST
    // index.  On failure returns SB_E_FAIL and changes nothing.  Texts
    // longer than 32767 units are cut (never inside a surrogate pair).
    int WrtStr(std::u16string_view s, std::uint32_t& index) noexcept;
    std::uint32_t LastIndex() const { return m_dwLastIndex; }

    // Ends the record being filled.  An empty table gets an SST holding the
    // 8 zero header bytes.  Always SB_OK (the buffer is already allocated).
    int Flush() noexcept;
    // Ends the table's writing life (the serializer calls it once, before
    // the stream is laid out): flushes, writes the counts into the SST
    // header and frees the lookup structures (ReleaseLookup), which are
    // about half the table's memory and are not needed to write the file.
    // Strings written afterwards still get correct indexes (appended without
    // deduplication); Close may be called again.
    int Close() noexcept;
    // Frees the finished records once the serializer has copied them into
    // the workbook stream; Records() is then empty.
    void ReleaseRecords() noexcept;

    // The framed SST and CONTINUE records (valid after Close until the next
    // WrtStr); ByteTotal() is their size, the byte total of the list.
    std::span<const std::uint8_t> Records() const { return m_out; }
    std::size_t ByteTotal() const { return m_out.size(); }

    // EXTSST.  The written bucket size starts at the writing bucket size and
    // grows by it until the record stays small (see the .cpp); the data
    // size is known before the stream offset of the SST is.
    std::uint16_t ExtSstBucketSize() const;
    std::size_t ExtSstDataSize() const;
    // Fills data (resized to ExtSstDataSize(), no record header) for an SST
    // record that starts at sstStreamOffset in the workbook stream.
    // SB_E_FAIL when an offset would not fit 32 bits or on allocation
    // failure (data is then left empty).
    int BuildExtSst(std::uint64_t sstStreamOffset, std::vector<std::uint8_t>& data) const noexcept;
    // The whole EXTSST record, framed, appended to out.
    int AppendExtSstRecord(std::uint64_t sstStreamOffset, std::vector<std::uint8_t>& out) const noexcept;

    // Template books: the template's SST data and the data of each CONTINUE
    // that follows it, in order, copied unchanged.  The strings actually
    // present are counted by walking the blocks (the header's unique count
    // is not trusted) and become the base count: new strings are numbered
    // from there.  The bucket positions of the template's strings are
    // computed by the same walk; bucketSize is the template's EXTSST bucket
    // size (values below 1 give 8).  Bytes after the last complete string
    // (a damaged table) are dropped so that new strings stay where readers
    // will count them.  Must be called before any WrtStr.
    int TakeOverTemplate(std::span<const std::span<const std::uint8_t>> blocks, int bucketSize) noexcept;

    // Counts: unique = base + strings added; total = the template header's
    // total (at least base) + strings added.
    std::uint32_t TotalCount() const { return m_dwTotal; }
    std::uint32_t UniqueCount() const { return m_dwUnique; }
    std::uint32_t BaseCount() const { return m_dwBase; }
    std::uint16_t BucketSize() const { return m_wBucket; }
    const std::vector<Bucket>& Buckets() const { return m_buckets; }

    // A string added since create/open (index >= BaseCount()), for lookups
    // of a book being edited.  False for any other index.
    bool GetWritten(std::uint32_t index, std::u16string& out) const;

    // Frees the lookup structures once no string will be looked up again.
    // Strings written afterwards are appended without deduplication (still
    // correct, only larger) and GetWritten answers false.
    void ReleaseLookup() noexcept;

private:
    struct Str {                 // one unique string written here
        std::uint32_t m_dwOff;   // body: into m_out, or into m_side when split
        std::uint16_t m_wCch;
        std::uint8_t m_byWide;   // bit 0: body is UTF-16; kSplit: body in m_side
    };
    static constexpr std::uint8_t kSplit = 0x80;
    struct Slot {
        std::uint32_t m_dwHash;
        std::uint32_t m_dwStr;  // 1 + position in m_strs; 0 = empty
    };

    int Add(std::u16string_view s, bool wide, std::uint32_t hash, std::uint32_t& index);
    bool Equal(const Str& e, std::u16string_view s, bool wide) const;
    const std::uint8_t* Body(const Str& e) const;
    void Grow();
    void BeginRecord();
    void PatchHeader();

    Limits m_limits;
    std::uint32_t m_dwTotal = 0;
    std::uint32_t m_dwUnique = 0;
    std::uint32_t m_dwLastIndex = 0;
    std::uint32_t m_dwBase = 0;
    std::uint16_t m_wBucket = 8;
    bool m_bTemplate = false;
    bool m_bNoLookup = false;

    // Framed records; when m_nPending != npos a record is being filled whose
    // 4-byte header starts there (its length is patched at flush).
    std::vector<std::uint8_t> m_out;
    std::size_t m_nPending = static_cast<std::size_t>(-1);
    std::vector<Bucket> m_buckets;

    // Lookup: string bodies are read where they lie in m_out; a body split
    // across records is kept whole in m_side.
    std::vector<std::uint8_t> m_side;
    std::vector<Str> m_strs;
    std::vector<Slot> m_slots;          // size a power of two, at most half full
};

}  // namespace LedrixR
