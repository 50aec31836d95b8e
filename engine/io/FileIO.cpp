/*
 * Gives byte-wise reads, writes and seeks over a stream or a file descriptor by way of a small
 * write-back block cache. Read and Write cut the range at block borders and ask GetBlock for each
 * piece; GetBlock finds or loads the block and first stores a dirty one it displaces. The logical
 * size m_llSize runs ahead of the backing store while new bytes sit in dirty slots, so data is
 * complete there only after Flush or Close. The cache is shared by all calls on the object and has
 * no lock.
 */
#include "engine/io/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "engine/io/Cfb.h"
#include "engine/text/Unicnv.h"

namespace LedrixR {

namespace {

// A stream of a version 3 document holds less than 2 GB; writes that
// would grow one beyond that fail instead of allocating without bound.
constexpr std::int64_t kMaxStreamBytes = static_cast<std::int64_t>(cfb::kMaxStreamSize) - 1;
// Bound on Seek over a stream. It lies above kMaxStreamBytes, so Seek accepts some positions at
// which Write then fails with ERR_WRITE.
constexpr std::int64_t kStreamPosLimit = std::int64_t{1} << 32;

}  // namespace

CFileIO::CFileIO() = default;

CFileIO::CFileIO(cfb::Stream* pStream) { Attach(pStream); }

CFileIO::CFileIO(const char* szPath, std::uint32_t dwDisposition, std::uint32_t dwAccess) {
    if (szPath) Open(szPath, dwDisposition, dwAccess);
}

// The write-back result is lost here, so a caller that must know whether its data arrived calls
// Close() itself. An attached stream still has to exist at this point, as dirty blocks are copied
// into it.
CFileIO::~CFileIO() { Close(); }

// The slots are allocated once and kept across Close() for the next open. The reset is needed even
// for a new array, because new Slot[] leaves the flags uninitialized.
bool CFileIO::AllocCache() {
    if (!m_cache) m_cache.reset(new (std::nothrow) Slot[kSlotCount]);
    if (!m_cache) return false;
    ResetCache();
    return true;
}

void CFileIO::ResetCache() {
    for (int i = 0; i < m_nSlots; ++i) {
        m_cache[i].flags = 0;
        m_cache[i].block = 0;
    }
    m_nVictim = 0;
}

int CFileIO::Attach(cfb::Stream* pStream) {
    Close();
    if (!pStream) {
        m_dwError = ERR_NOTOPEN;
        return 0;
    }
    if (!AllocCache()) {
        m_dwError = ENOMEM;
        return 0;
    }
    m_pStream = pStream;
    // The size is taken once, here. Later changes made to the stream's data directly are not
    // noticed by the size or by blocks already cached.
    m_llSize = static_cast<std::int64_t>(pStream->Data().size());
    m_llPos = 0;
    m_bOpen = 1;
    m_dwError = 0;
    return 1;
}

int CFileIO::Open(const char* szPath, std::uint32_t dwDisposition, std::uint32_t dwAccess) {
    Close();
    if (!szPath) {
        m_dwError = EINVAL;
        return 0;
    }
    int flags = O_CLOEXEC;
    flags |= (dwAccess & kGenericWrite) ? O_RDWR : O_RDONLY;
    switch (dwDisposition) {
        case kCreateNew: flags |= O_CREAT | O_EXCL; break;
        case kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
        case kOpenExisting: break;
        case kOpenAlways: flags |= O_CREAT; break;
        case kTruncateExisting: flags |= O_TRUNC; break;
        default: m_dwError = EINVAL; return 0;
    }
    // POSIX leaves O_TRUNC on a read-only open undefined, so truncation without write access is
    // refused up front.
    if ((flags & O_TRUNC) && !(dwAccess & kGenericWrite)) {
        m_dwError = EINVAL;
        return 0;
    }
    // Comes before the open call so that running out of memory cannot leave a file already created
    // or truncated.
    if (!AllocCache()) {
        m_dwError = ENOMEM;
        return 0;
    }
    int fd = ::open(szPath, flags, 0666);
    if (fd < 0) {
        m_dwError = static_cast<std::uint32_t>(errno);
        return 0;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        m_dwError = static_cast<std::uint32_t>(errno);
        ::close(fd);
        return 0;
    }
    m_fd = fd;
    m_llSize = static_cast<std::int64_t>(st.st_size);
    m_llPos = 0;
    m_bOpen = 1;
    m_dwError = 0;
    return 1;
}

int CFileIO::Open(std::u16string_view path, std::uint32_t dwDisposition, std::uint32_t dwAccess) {
    try {
        std::string utf8 = Utf16ToUtf8(path);
        return Open(utf8.c_str(), dwDisposition, dwAccess);
    } catch (const std::bad_alloc&) {
        m_dwError = ENOMEM;
        return 0;
    }
}

// Fills a slot with block n.  Bytes the backing store does not have (past
// its end, or past the end of a file that a write has extended but not yet
// reached) read as zeros.
bool CFileIO::LoadBlock(Slot& s, std::uint32_t n) {
    // Widened before multiplying, since the byte offset of a 32-bit block number soon exceeds 32
    // bits: block 600000 starts at byte 4915200000.
    const std::int64_t off = static_cast<std::int64_t>(n) * static_cast<std::int64_t>(kBlockSize);
    std::size_t got = 0;
    if (off < m_llSize) {
        std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(kBlockSize, m_llSize - off));
        if (m_pStream) {
            const auto& d = m_pStream->Data();
            if (static_cast<std::uint64_t>(off) < d.size()) {
                got = std::min<std::size_t>(want, d.size() - static_cast<std::size_t>(off));
                std::memcpy(s.data, d.data() + off, got);
            }
        } else {
            while (got < want) {
                ssize_t r = ::pread(m_fd, s.data + got, want - got, static_cast<off_t>(off + got));
                if (r < 0) {
                    if (errno == EINTR) continue;
                    return false;
                }
                if (r == 0) break;
                got += static_cast<std::size_t>(r);
            }
        }
    }
    // Clears whatever the slot's previous block left behind the bytes just loaded.
    std::memset(s.data + got, 0, kBlockSize - got);
    s.block = n;
    s.flags = kValid;
    return true;
}

bool CFileIO::StoreBlock(const Slot& s) {
    const std::int64_t off = static_cast<std::int64_t>(s.block) * static_cast<std::int64_t>(kBlockSize);
    if (off >= m_llSize) return true;
    // The last block is cut at the logical size so that its zero padding never reaches the store.
    // With a size of 10000, block 1 starts at 8192 and only 1808 bytes are written.
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(kBlockSize, m_llSize - off));
    if (m_pStream) {
        auto& d = m_pStream->Data();
        try {
            // Blocks may be written back in any order, so a later one can grow the stream first;
            // resize fills the gap with zeros until the earlier blocks arrive.
            if (d.size() < static_cast<std::size_t>(off) + n) d.resize(static_cast<std::size_t>(off) + n);
        } catch (const std::bad_alloc&) {
            return false;
        }
        std::memcpy(d.data() + off, s.data, n);
        return true;
    }
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::pwrite(m_fd, s.data + done, n - done, static_cast<off_t>(off + done));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    return true;
}

int CFileIO::BlockWrite(int slot) {
    if (slot < 0 || slot >= m_nSlots || !m_cache) return 0;
    Slot& s = m_cache[slot];
    if (!(s.flags & kDirty)) return 1;
    if (!StoreBlock(s)) return 0;
    // Cleared only after the store succeeded; a failed slot stays dirty and a later Flush() tries
    // it again.
    s.flags &= static_cast<std::uint8_t>(~kDirty);
    return 1;
}

// The scan covers all slots before choosing one, because block n may sit behind an empty slot and
// loading it twice would give two diverging copies. The returned index holds only until the next
// GetBlock() call, which may reuse the slot.
int CFileIO::GetBlock(std::uint32_t n) {
    if (!m_bOpen || !m_cache) return -1;
    int empty = -1;
    for (int i = 0; i < m_nSlots; ++i) {
        if (m_cache[i].flags & kValid) {
            if (m_cache[i].block == n) return i;
        } else if (empty < 0) {
            empty = i;
        }
    }
    int slot = empty;
    if (slot < 0) {
        slot = m_nVictim;
        m_nVictim = (m_nVictim + 1) % m_nSlots;
    }
    // The old block must be stored before the load overwrites its bytes. If that fails, the slot
    // keeps its block and its dirty flag. An empty slot has no flags set and passes straight
    // through.
    if (!BlockWrite(slot)) return -1;
    if (!LoadBlock(m_cache[slot], n)) {
        // A failed load may have overwritten part of the data, so the slot no longer matches its
        // old block number and is marked empty.
        m_cache[slot].flags = 0;
        return -1;
    }
    return slot;
}

std::uint32_t CFileIO::Read(void* pBuf, std::uint32_t count) {
    if (!m_bOpen) {
        m_dwError = ERR_NOTOPEN;
        return 0;
    }
    if (m_llPos >= m_llSize) {
        m_dwError = ERR_EOF;
        return 0;
    }
    // A request reaching past the end is shortened without setting an error; ERR_EOF is reported
    // only when the read starts at or past the end.
    std::int64_t left = std::min<std::int64_t>(count, m_llSize - m_llPos);
    auto* dst = static_cast<std::uint8_t*>(pBuf);
    std::uint32_t done = 0;
    while (left > 0) {
        int slot = GetBlock(static_cast<std::uint32_t>(m_llPos / static_cast<std::int64_t>(kBlockSize)));
        if (slot < 0) {
            m_dwError = ERR_BLOCK;
            return done;
        }
        std::size_t in = static_cast<std::size_t>(m_llPos % static_cast<std::int64_t>(kBlockSize));
        // Each pass stops at the block border. Reading 8000 bytes from position 10000 takes 6384
        // bytes from block 1, starting at offset 1808, and the remaining 1616 from block 2.
        std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, kBlockSize - in));
        std::memcpy(dst + done, m_cache[slot].data + in, n);
        done += static_cast<std::uint32_t>(n);
        m_llPos += static_cast<std::int64_t>(n);
        left -= static_cast<std::int64_t>(n);
    }
    return done;
}

std::uint32_t CFileIO::Write(const void* pBuf, std::int32_t count) {
    if (!m_bOpen) {
        m_dwError = ERR_NOTOPEN;
        return 0;
    }
    std::int64_t total;
    if (count == -1) {
        total = pBuf ? static_cast<std::int64_t>(std::strlen(static_cast<const char*>(pBuf))) : 0;
    } else if (count < 0) {
        m_dwError = ERR_WRITE;
        return 0;
    } else {
        total = count;
    }
    // Writing nothing returns 0 without an error and, even with the position past the end, does
    // not extend the data.
    if (total == 0) return 0;
    if (!pBuf) {
        m_dwError = ERR_WRITE;
        return 0;
    }
    if (m_pStream && m_llPos + total > kMaxStreamBytes) {
        m_dwError = ERR_WRITE;
        return 0;
    }
    // Past the end: the gap reads as zeros (blocks past the old end are
    // loaded as zeros and written back whole).
    if (m_llPos > m_llSize) m_llSize = m_llPos;
    const auto* src = static_cast<const std::uint8_t*>(pBuf);
    std::uint32_t done = 0;
    while (done < total) {
        int slot = GetBlock(static_cast<std::uint32_t>(m_llPos / static_cast<std::int64_t>(kBlockSize)));
        if (slot < 0) {
            m_dwError = ERR_WRITE;
            return done;
        }
        std::size_t in = static_cast<std::size_t>(m_llPos % static_cast<std::int64_t>(kBlockSize));
        std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(total - done, kBlockSize - in));
        std::memcpy(m_cache[slot].data + in, src + done, n);
        m_cache[slot].flags |= kDirty;
        done += static_cast<std::uint32_t>(n);
        m_llPos += static_cast<std::int64_t>(n);
        // Raised after every piece, because the next GetBlock() may write this block back and
        // StoreBlock() drops bytes beyond m_llSize.
        if (m_llPos > m_llSize) m_llSize = m_llPos;
    }
    return done;
}

std::int64_t CFileIO::Seek(std::int64_t offset, int mode) {
    if (!m_bOpen) {
        m_dwError = ERR_NOTOPEN;
        return 0;
    }
    std::int64_t base;
    switch (mode) {
        case kSeekSet: base = 0; break;
        case kSeekCur: base = m_llPos; break;
        case kSeekFromEnd: base = m_llSize; offset = -offset; break;
        default: m_dwError = ERR_SEEKMODE; return 0;
    }
    // Overflow-safe base + offset.
    if ((offset > 0 && base > INT64_MAX - offset) || (offset < 0 && base < INT64_MIN - offset) ||
        base + offset < 0) {
        m_dwError = EINVAL;
        return 0;
    }
    std::int64_t pos = base + offset;
    // Returns 0 with the position unchanged and no error code set, so the result alone looks like
    // a seek to the start. Tell() shows the difference.
    if (m_pStream && pos >= kStreamPosLimit) return 0;
    m_llPos = pos;
    return pos;
}

int CFileIO::Flush() {
    if (!m_bOpen || !m_cache) return 1;
    int ok = 1;
    // Goes on after a failure so that one bad block does not keep the others from being written.
    for (int i = 0; i < m_nSlots; ++i)
        if (!BlockWrite(i)) ok = 0;
    if (!ok) m_dwError = ERR_WRITE;
    return ok;
}

int CFileIO::Close() {
    if (!m_bOpen) return 1;
    int ok = Flush();
    if (!ok && m_cache) {
        // The failed blocks are given up; nothing may write them later.
        for (int i = 0; i < m_nSlots; ++i) m_cache[i].flags = 0;
    }
    if (m_fd >= 0) {
        // An errno from close is recorded only if the flush succeeded; otherwise ERR_WRITE stays
        // as the first cause.
        if (::close(m_fd) != 0 && ok) {
            m_dwError = static_cast<std::uint32_t>(errno);
            ok = 0;
        }
        m_fd = -1;
    }
    m_pStream = nullptr;
    m_bOpen = 0;
    if (m_cache) ResetCache();
    return ok;
}

}  // namespace LedrixR
