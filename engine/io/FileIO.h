// CFileIO: a block-buffered reader and writer over a compound-document
// stream or over a plain file.
//
// The file is seen as blocks of 8192 bytes; 16 slots each hold one block.
// Reads and writes go through the slots, so the stream or file sees whole
// blocks only: the workbook writer emits many small records and the reader
// fetches them one header at a time.  A full cache reuses slots in turn,
// writing a dirty slot back first.
//
// Results follow the engine's old file layer: Read and Write return the
// byte count (0 on failure, the reason in LastError()), Seek the new
// position, Open 1 or 0.  Nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace LedrixR {

namespace cfb {
class Stream;
}

class CFileIO {
public:
    static constexpr int kSlotCount = 16;
    static constexpr std::size_t kBlockSize = 8192;

    // LastError() values besides the errno of a failed system call.
    enum : std::uint32_t {
        ERR_EOF = 0x10001,       // Read at or past the end
        ERR_BLOCK = 0x10002,     // a block could not be loaded for Read
        ERR_NOTOPEN = 0x10003,   // no file or stream attached
        ERR_WRITE = 0x10004,     // Write or a write-back failed
        ERR_SEEKMODE = 0x10005,  // Seek with a mode other than 0, 1, 2
    };

    // Creation dispositions for Open, numbered as the Windows file API
    // numbers them (callers pass these numbers through).
    enum : std::uint32_t {
        kCreateNew = 1,         // create; fail if the file exists
        kCreateAlways = 2,      // create or truncate
        kOpenExisting = 3,      // open; fail if missing
        kOpenAlways = 4,        // open or create
        kTruncateExisting = 5,  // open and truncate; fail if missing
    };
    // Access bits for Open.
    enum : std::uint32_t {
        kGenericRead = 0x80000000u,
        kGenericWrite = 0x40000000u,
    };
    // Seek modes.
    enum : int {
        kSeekSet = 0,      // offset from the start
        kSeekCur = 1,      // offset from the current position
        kSeekFromEnd = 2,  // offset counted back from the end: Seek(4, 2) on 100 bytes gives 96
    };

    CFileIO();
    // Attaches a stream (not owned; it must outlive this object or be
    // detached by Close()).
    explicit CFileIO(cfb::Stream* pStream);
    // Opens a plain file as Open does; a null path leaves the object closed.
    CFileIO(const char* szPath, std::uint32_t dwDisposition, std::uint32_t dwAccess);
    ~CFileIO();
    CFileIO(const CFileIO&) = delete;
    CFileIO& operator=(const CFileIO&) = delete;

    // Attaches a stream in place of whatever was open.  1, or 0 when the
    // stream is null or the cache cannot be allocated.
    int Attach(cfb::Stream* pStream);

    // Opens a plain file (UTF-8 path) with read and write sharing; the
    // descriptor is close-on-exec.  Write access opens the file for reading
    // too, as filling a block needs its old bytes.  1, or 0 with the errno
    // kept in LastError().
    int Open(const char* szPath, std::uint32_t dwDisposition, std::uint32_t dwAccess);
    int Open(std::u16string_view path, std::uint32_t dwDisposition, std::uint32_t dwAccess);

    // Copies up to count bytes from the current position; never past the
    // end.  Returns the bytes copied.
    std::uint32_t Read(void* pBuf, std::uint32_t count);
    // Writes count bytes (count -1: the length of a NUL-terminated 8-bit
    // text).  A position past the end first extends the data with zeros.
    std::uint32_t Write(const void* pBuf, std::int32_t count);
    // Returns the new position.  0 with ERR_NOTOPEN or ERR_SEEKMODE; 0 with
    // EINVAL for a position before the start, leaving the position as it
    // was.  Over a stream a position of 4 GB or more gives 0 as well.
    std::int64_t Seek(std::int64_t offset, int mode);

    // Writes back every dirty block.  1, or 0 with ERR_WRITE.
    int Flush();
    // Flush, then close the file (a stream is only detached).  1, or 0 when
    // a write-back failed (that block's bytes are lost).
    int Close();

    // The slot holding block n, loading it (and writing back the slot it
    // replaces) as needed; -1 on failure.
    int GetBlock(std::uint32_t n);
    // Writes a dirty slot back.  1 when the slot is clean or was written, 0
    // on a write failure.
    int BlockWrite(int slot);

    std::int64_t Size() const { return m_llSize; }
    std::int64_t Tell() const { return m_llPos; }
    bool IsOpen() const { return m_bOpen != 0; }
    std::uint32_t LastError() const { return m_dwError; }
    void ClearError() { m_dwError = 0; }

private:
    struct Slot {
        std::uint8_t data[kBlockSize];
        std::uint8_t flags;  // bit 0 dirty, bit 1 valid
        std::uint32_t block;
    };
    static constexpr std::uint8_t kDirty = 1;
    static constexpr std::uint8_t kValid = 2;

    bool AllocCache();
    void ResetCache();
    bool LoadBlock(Slot& s, std::uint32_t n);
    bool StoreBlock(const Slot& s);

    std::uint32_t m_dwError = 0;
    int m_fd = -1;
    int m_bOpen = 0;
    int m_nSlots = kSlotCount;
    std::unique_ptr<Slot[]> m_cache;
    std::int64_t m_llSize = 0;
    int m_nVictim = 0;
    std::int64_t m_llPos = 0;
    cfb::Stream* m_pStream = nullptr;
};

}  // namespace LedrixR
