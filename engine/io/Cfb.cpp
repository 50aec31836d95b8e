// Compound document reader and writer.
//
// File layout (all numbers little-endian):
//
//   header, 512 bytes (a whole 4096-byte sector in version 4):
//    off size
//      0    8  signature D0 CF 11 E0 A1 B1 1A E1
//      8   16  class id, zero
//     24    2  minor version 0x003E
//     26    2  major version 3 (512-byte sectors) or 4 (4096-byte sectors)
//     28    2  byte order mark FFFE
//     30    2  sector shift: 9 or 12
//     32    2  mini sector shift: 6 (64-byte mini sectors)
//     34    6  reserved, zero
//     40    4  directory sector count (version 4 only; zero in version 3)
//     44    4  FAT sector count
//     48    4  first directory sector
//     52    4  transaction signature, zero
//     56    4  mini stream cutoff, 4096
//     60    4  first mini FAT sector (ENDOFCHAIN when none)
//     64    4  mini FAT sector count
//     68    4  first DIFAT sector (ENDOFCHAIN when none)
//     72    4  DIFAT sector count
//     76  436  the first 109 FAT sector numbers (FREESECT when unused)
//
// Sector n starts at byte (n + 1) * sector size.  The FAT holds one 32-bit
// entry per sector: the next sector of its chain, ENDOFCHAIN, FREESECT, or
// FATSECT / DIFSECT for the sectors that hold the FAT and DIFAT themselves.
// A DIFAT sector holds 127 more FAT sector numbers and, last, the number of
// the next DIFAT sector.
//
// Directory entry, 128 bytes:
//    off size
//      0   64  name, UTF-16, NUL-terminated (at most 31 units)
//     64    2  name length in bytes including the NUL (0 for unused entries)
//     66    1  type: 0 unused, 1 storage, 2 stream, 5 root
//     67    1  colour: 0 red, 1 black
//     68    4  left sibling id   (NOSTREAM when none)
//     72    4  right sibling id  (NOSTREAM when none)
//     76    4  child id (storages: root of the children's tree)
//     80   16  class id
//     96    4  state bits
//    100    8  creation time (FILETIME)
//    108    8  modification time (FILETIME)
//    116    4  first sector (streams; root: the mini stream)
//    120    8  size in bytes (version 3: only the low half counts)
//
// The children of a storage form a binary search tree ordered by
// CompareNames, coloured as a red-black tree.  Streams below 4096 bytes keep
// their bytes in the mini stream (the root entry's chain), cut in 64-byte
// mini sectors chained through the mini FAT.
#include "engine/io/Cfb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "engine/io/ByteIO.h"

namespace LedrixR::cfb {

namespace {

constexpr std::uint32_t kFreeSect = 0xFFFFFFFFu;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr std::uint32_t kFatSect = 0xFFFFFFFDu;
constexpr std::uint32_t kDifSect = 0xFFFFFFFCu;
constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFAu;
constexpr std::uint32_t kNoStream = 0xFFFFFFFFu;

constexpr std::uint8_t kTypeUnused = 0;
constexpr std::uint8_t kTypeStorage = 1;
constexpr std::uint8_t kTypeStream = 2;
constexpr std::uint8_t kTypeRoot = 5;

constexpr std::uint8_t kRed = 0;
constexpr std::uint8_t kBlack = 1;

constexpr std::size_t kDirEntrySize = 128;
constexpr std::size_t kMiniSectorSize = 64;
constexpr std::size_t kHeaderDifatCount = 109;
constexpr std::size_t kWriteSectorSize = 512;

// Storages nested deeper than this are refused when loading: no real
// document comes near it, and it keeps the recursive walks over a loaded
// tree (copy, save, destruction) shallow.
constexpr std::size_t kMaxNesting = 128;

constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

const char16_t kRootName[] = u"Root Entry";

// Upper-case form of one UTF-16 unit for name comparison: ASCII, Latin-1,
// Latin Extended-A, Greek, Cyrillic and the full-width Latin letters, which
// covers the names real documents use.
char16_t UpperUnit(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
            return static_cast<char16_t>(c & ~1u);
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c & 1u) ? c : static_cast<char16_t>(c - 1);
        return c;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 32);
    if (c == 0x3C2) return 0x3A3;
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
    if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 32);
    return c;
}

bool ValidNewName(std::u16string_view name) {
    if (name.empty() || name.size() > kMaxNameLength) return false;
    for (char16_t c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c == u'!' || c == 0) return false;
    return true;
}

std::uint64_t DivUp(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// ---------------------------------------------------------------------------
// Byte sources for the reader.

class Source {
public:
    virtual ~Source() = default;
    // Reads exactly n bytes at off; false on a read error or when the range
    // does not lie inside the source.
    virtual bool ReadAt(std::uint64_t off, std::uint8_t* dst, std::size_t n) const = 0;
    std::uint64_t Size() const { return m_size; }

protected:
    std::uint64_t m_size = 0;
};

class SpanSource final : public Source {
public:
    explicit SpanSource(std::span<const std::uint8_t> s) : m_s(s) { m_size = s.size(); }
    bool ReadAt(std::uint64_t off, std::uint8_t* dst, std::size_t n) const override {
        if (off > m_size || n > m_size - off) return false;
        if (n) std::memcpy(dst, m_s.data() + off, n);
        return true;
    }

private:
    std::span<const std::uint8_t> m_s;
};

class FdSource final : public Source {
public:
    FdSource(int fd, std::uint64_t size) : m_fd(fd) { m_size = size; }
    bool ReadAt(std::uint64_t off, std::uint8_t* dst, std::size_t n) const override {
        if (off > m_size || n > m_size - off) return false;
        while (n) {
            ssize_t got = ::pread(m_fd, dst, n, static_cast<off_t>(off));
            if (got < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (got == 0) return false;  // the file shrank under us
            dst += got;
            off += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int m_fd;
};

class FdCloser {
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

private:
    int m_fd;
};

}  // namespace

// ---------------------------------------------------------------------------
// Reader.

class DocumentReader {
public:
    DocumentReader(const Source& src, Document& doc) : m_src(src), m_doc(doc) {}

    int Run();

private:
    struct Entry {
        std::u16string name;
        std::uint8_t type = 0;
        std::uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
        Clsid clsid{};
        std::uint32_t stateBits = 0;
        std::uint64_t created = 0, modified = 0;
        std::uint32_t start = 0;
        std::uint64_t size = 0;
    };

    int ReadHeader();
    int LoadFat();
    int WalkChain(std::uint32_t start, std::uint64_t nSectorsWanted, bool bUntilEnd,
                  std::vector<std::uint32_t>& out);
    int LoadDirectory();
    int ParseEntry(std::uint32_t sid, Entry& e);
    int LoadMini();
    int ReadRegular(const Entry& e, std::vector<std::uint8_t>& data);
    int ReadMini(const Entry& e, std::vector<std::uint8_t>& data);
    int BuildTree(Storage& root);
    int CollectSiblings(std::uint32_t top, std::vector<std::uint8_t>& visited, std::vector<std::uint32_t>& out);

    std::uint64_t SectorOffset(std::uint32_t s) const {
        return (static_cast<std::uint64_t>(s) + 1) << m_shift;
    }
    bool ReadSector(std::uint32_t s, std::uint8_t* dst) const {
        return m_src.ReadAt(SectorOffset(s), dst, m_sectorSize);
    }

    const Source& m_src;
    Document& m_doc;
    std::vector<std::string> m_warnings;

    std::uint8_t m_header[512] = {};
    std::uint32_t m_shift = 9;
    std::uint32_t m_sectorSize = 512;
    std::uint16_t m_major = 3;
    std::uint32_t m_nSectors = 0;  // sectors after the header that the file holds

    std::vector<std::uint32_t> m_fat;     // one entry per sector of the file
    std::vector<std::uint8_t> m_owned;    // 1 once a sector belongs to some chain
    std::vector<std::uint8_t> m_dir;      // the directory stream's bytes
    std::uint32_t m_nEntries = 0;

    bool m_bMiniLoaded = false;
    std::vector<std::uint32_t> m_miniFat;    // one entry per mini sector
    std::vector<std::uint8_t> m_miniOwned;
    std::vector<std::uint32_t> m_miniChain;  // regular sectors of the mini stream
    std::uint64_t m_miniSize = 0;
    Entry m_rootEntry;
};

int DocumentReader::ReadHeader() {
    if (m_src.Size() < 8) return CFB_E_NOTCFB;
    std::uint8_t sig[8];
    if (!m_src.ReadAt(0, sig, 8)) return CFB_E_IO;
    if (std::memcmp(sig, kSignature, 8) != 0) return CFB_E_NOTCFB;
    if (m_src.Size() < sizeof m_header) return CFB_E_CORRUPT;  // truncated inside the header
    if (!m_src.ReadAt(0, m_header, sizeof m_header)) return CFB_E_IO;

    m_major = GetU16(m_header + 26);
    std::uint16_t byteOrder = GetU16(m_header + 28);
    std::uint16_t shift = GetU16(m_header + 30);
    std::uint16_t miniShift = GetU16(m_header + 32);
    if (byteOrder != 0xFFFE) return CFB_E_NOTCFB;
    if (!((m_major == 3 && shift == 9) || (m_major == 4 && shift == 12))) return CFB_E_NOTCFB;
    if (miniShift != 6) return CFB_E_NOTCFB;
    m_shift = shift;
    m_sectorSize = 1u << shift;
    if (GetU32(m_header + 56) != kMiniStreamCutoff)
        m_warnings.push_back("mini stream cutoff is not 4096; 4096 used");

    if (m_src.Size() < m_sectorSize) return CFB_E_CORRUPT;
    // A last sector cut short still counts; reads inside it are checked
    // against the file size.
    std::uint64_t n = DivUp(m_src.Size() - m_sectorSize, m_sectorSize);
    m_nSectors = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, kMaxRegSect));
    return CFB_OK;
}

int DocumentReader::LoadFat() {
    const std::uint32_t perSector = m_sectorSize / 4;
    std::uint32_t nFat = GetU32(m_header + 44);
    const std::uint32_t firstDif = GetU32(m_header + 68);
    const std::uint32_t nDif = GetU32(m_header + 72);
    if (nFat > m_nSectors) return CFB_E_CORRUPT;

    m_owned.assign(m_nSectors, 0);
    std::vector<std::uint32_t> fatSectors;
    fatSectors.reserve(nFat);
    bool bEnded = false;  // a FREESECT / ENDOFCHAIN entry ended the list early
    auto take = [&](std::uint32_t s) -> int {
        if (bEnded || fatSectors.size() >= nFat) return CFB_OK;
        if (s == kFreeSect || s == kEndOfChain) {
            bEnded = true;
            return CFB_OK;
        }
        if (s >= m_nSectors) return CFB_E_CORRUPT;
        if (m_owned[s]) return CFB_E_CORRUPT;  // one sector listed twice
        m_owned[s] = 1;
        fatSectors.push_back(s);
        return CFB_OK;
    };
    for (std::size_t i = 0; i < kHeaderDifatCount; ++i)
        if (int rc = take(GetU32(m_header + 76 + 4 * i)); rc < 0) return rc;

    if (fatSectors.size() < nFat && !bEnded) {
        // The rest of the FAT sector list lives in the DIFAT chain.
        std::vector<std::uint8_t> buf(m_sectorSize);
        std::uint32_t s = firstDif;
        for (std::uint32_t i = 0; i < nDif && fatSectors.size() < nFat && !bEnded; ++i) {
            if (s >= m_nSectors) return CFB_E_CORRUPT;
            if (m_owned[s]) return CFB_E_CORRUPT;  // DIFAT loop
            m_owned[s] = 1;
            if (!ReadSector(s, buf.data())) return CFB_E_CORRUPT;
            for (std::uint32_t k = 0; k + 1 < perSector; ++k)
                if (int rc = take(GetU32(buf.data() + 4 * k)); rc < 0) return rc;
            s = GetU32(buf.data() + 4 * (perSector - 1));
        }
    } else if (nDif != 0 && nFat <= kHeaderDifatCount) {
        m_warnings.push_back("DIFAT sectors announced for a FAT that fits the header");
    }
    if (fatSectors.size() < nFat)
        m_warnings.push_back("fewer FAT sectors listed than the header counts");

    // Sectors beyond what the FAT covers are free: no chain may use them.
    m_fat.assign(m_nSectors, kFreeSect);
    std::vector<std::uint8_t> buf(m_sectorSize);
    for (std::size_t i = 0; i < fatSectors.size(); ++i) {
        std::uint64_t first = static_cast<std::uint64_t>(i) * perSector;
        if (first >= m_nSectors) break;
        if (!ReadSector(fatSectors[i], buf.data())) return CFB_E_CORRUPT;
        std::uint64_t count = std::min<std::uint64_t>(perSector, m_nSectors - first);
        for (std::uint64_t k = 0; k < count; ++k) m_fat[first + k] = GetU32(buf.data() + 4 * k);
    }
    return CFB_OK;
}

// Follows a chain of regular sectors.  With bUntilEnd the chain runs to
// ENDOFCHAIN (the directory, whose size is not stored); otherwise exactly
// nSectorsWanted sectors are taken.  Every sector may belong to one chain
// only, which stops loops and cross-linked chains: the sum of all chains is
// never more than the file holds.
int DocumentReader::WalkChain(std::uint32_t start, std::uint64_t nSectorsWanted, bool bUntilEnd,
                              std::vector<std::uint32_t>& out) {
    out.clear();
    if (!bUntilEnd) {
        if (nSectorsWanted > m_nSectors) return CFB_E_TOOBIG;
        out.reserve(static_cast<std::size_t>(nSectorsWanted));
    }
    std::uint32_t s = start;
    while (bUntilEnd || out.size() < nSectorsWanted) {
        if (bUntilEnd && s == kEndOfChain) break;
        if (s >= m_nSectors) return CFB_E_CORRUPT;  // past the end, or a chain cut short
        if (m_owned[s]) return CFB_E_CORRUPT;       // loop or shared sector
        m_owned[s] = 1;
        out.push_back(s);
        s = m_fat[s];
    }
    return CFB_OK;
}

int DocumentReader::LoadDirectory() {
    std::vector<std::uint32_t> chain;
    if (int rc = WalkChain(GetU32(m_header + 48), 0, true, chain); rc < 0) return rc;
    if (chain.empty()) return CFB_E_CORRUPT;
    m_dir.resize(chain.size() * static_cast<std::size_t>(m_sectorSize));
    for (std::size_t i = 0; i < chain.size(); ++i)
        if (!ReadSector(chain[i], m_dir.data() + i * m_sectorSize)) return CFB_E_CORRUPT;
    std::uint64_t n = m_dir.size() / kDirEntrySize;
    m_nEntries = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, kNoStream - 1));
    return CFB_OK;
}

int DocumentReader::ParseEntry(std::uint32_t sid, Entry& e) {
    if (sid >= m_nEntries) return CFB_E_CORRUPT;
    TLeReader r(m_dir.data() + static_cast<std::size_t>(sid) * kDirEntrySize, kDirEntrySize);
    std::uint8_t name[64];
    r.bytes(name, sizeof name);
    std::uint16_t nameBytes = r.u16();
    if (nameBytes > 64 || (nameBytes & 1)) return CFB_E_CORRUPT;
    std::size_t units = nameBytes ? nameBytes / 2 - 1 : 0;
    e.name.resize(units);
    for (std::size_t i = 0; i < units; ++i) e.name[i] = static_cast<char16_t>(GetU16(name + 2 * i));
    e.type = r.u8();
    r.u8();  // colour: the tree is rebuilt when saving
    e.left = r.u32();
    e.right = r.u32();
    e.child = r.u32();
    r.bytes(e.clsid.data(), e.clsid.size());
    e.stateBits = r.u32();
    e.created = r.u64();
    e.modified = r.u64();
    e.start = r.u32();
    std::uint32_t sizeLow = r.u32();
    std::uint32_t sizeHigh = r.u32();
    if (!r.ok()) return CFB_E_CORRUPT;
    if (m_major == 3) {
        // Some old writers leave garbage in the high half; version 3 sizes
        // are 32 bits.
        if (sizeHigh != 0) m_warnings.push_back("stream size with a non-zero high half");
        e.size = sizeLow;
    } else {
        e.size = (static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow;
    }
    return CFB_OK;
}

int DocumentReader::LoadMini() {
    if (m_bMiniLoaded) return CFB_OK;
    m_bMiniLoaded = true;
    m_miniSize = m_rootEntry.size;
    std::uint64_t nMini = DivUp(m_miniSize, kMiniSectorSize);
    if (DivUp(m_miniSize, m_sectorSize) > m_nSectors) return CFB_E_TOOBIG;
    if (int rc = WalkChain(m_rootEntry.start, DivUp(m_miniSize, m_sectorSize), false, m_miniChain); rc < 0)
        return rc;

    // The mini FAT: one entry per mini sector of the mini stream.  A header
    // that counts fewer mini FAT sectors leaves the rest free.
    std::uint64_t wanted = DivUp(nMini * 4, m_sectorSize);
    std::uint64_t have = std::min<std::uint64_t>(wanted, GetU32(m_header + 64));
    std::vector<std::uint32_t> chain;
    if (int rc = WalkChain(GetU32(m_header + 60), have, false, chain); rc < 0) return rc;
    m_miniFat.assign(static_cast<std::size_t>(nMini), kFreeSect);
    std::vector<std::uint8_t> buf(m_sectorSize);
    const std::uint32_t perSector = m_sectorSize / 4;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (!ReadSector(chain[i], buf.data())) return CFB_E_CORRUPT;
        std::uint64_t first = static_cast<std::uint64_t>(i) * perSector;
        std::uint64_t count = std::min<std::uint64_t>(perSector, nMini - first);
        for (std::uint64_t k = 0; k < count; ++k) m_miniFat[first + k] = GetU32(buf.data() + 4 * k);
    }
    m_miniOwned.assign(static_cast<std::size_t>(nMini), 0);
    return CFB_OK;
}

int DocumentReader::ReadRegular(const Entry& e, std::vector<std::uint8_t>& data) {
    std::vector<std::uint32_t> chain;
    if (int rc = WalkChain(e.start, DivUp(e.size, m_sectorSize), false, chain); rc < 0) return rc;
    data.resize(static_cast<std::size_t>(e.size));
    // Runs of consecutive sectors are read in one call.
    std::size_t i = 0;
    std::uint64_t done = 0;
    while (i < chain.size()) {
        std::size_t j = i + 1;
        while (j < chain.size() && chain[j] == chain[j - 1] + 1) ++j;
        std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(j - i) * m_sectorSize, e.size - done);
        if (!m_src.ReadAt(SectorOffset(chain[i]), data.data() + done, static_cast<std::size_t>(n)))
            return CFB_E_CORRUPT;  // the file ends inside the stream
        done += n;
        i = j;
    }
    return CFB_OK;
}

int DocumentReader::ReadMini(const Entry& e, std::vector<std::uint8_t>& data) {
    if (int rc = LoadMini(); rc < 0) return rc;
    std::uint64_t want = DivUp(e.size, kMiniSectorSize);
    if (want > m_miniFat.size()) return CFB_E_TOOBIG;
    data.resize(static_cast<std::size_t>(e.size));
    std::uint32_t m = e.start;
    std::uint64_t done = 0;
    for (std::uint64_t i = 0; i < want; ++i) {
        if (m >= m_miniFat.size()) return CFB_E_CORRUPT;
        if (m_miniOwned[m]) return CFB_E_CORRUPT;
        m_miniOwned[m] = 1;
        std::uint64_t off = static_cast<std::uint64_t>(m) * kMiniSectorSize;
        std::uint64_t n = std::min<std::uint64_t>(kMiniSectorSize, e.size - done);
        if (off + n > m_miniSize) return CFB_E_CORRUPT;
        std::uint64_t chainIndex = off >> m_shift;
        if (chainIndex >= m_miniChain.size()) return CFB_E_CORRUPT;
        std::uint64_t at = SectorOffset(m_miniChain[chainIndex]) + (off & (m_sectorSize - 1));
        if (!m_src.ReadAt(at, data.data() + done, static_cast<std::size_t>(n))) return CFB_E_CORRUPT;
        done += n;
        m = m_miniFat[m];
    }
    return CFB_OK;
}

// The entries of one sibling tree.  An entry reached a second time (from
// this tree or any other) means the directory has a cycle or a shared
// subtree.
int DocumentReader::CollectSiblings(std::uint32_t top, std::vector<std::uint8_t>& visited,
                                    std::vector<std::uint32_t>& out) {
    out.clear();
    if (top == kNoStream) return CFB_OK;
    std::vector<std::uint32_t> todo{top};
    while (!todo.empty()) {
        std::uint32_t sid = todo.back();
        todo.pop_back();
        if (sid >= m_nEntries) return CFB_E_CORRUPT;
        if (visited[sid]) return CFB_E_CORRUPT;
        visited[sid] = 1;
        out.push_back(sid);
        // Left and right ids are read straight from the entry; the full
        // parse happens in BuildTree.
        const std::uint8_t* p = m_dir.data() + static_cast<std::size_t>(sid) * kDirEntrySize;
        std::uint32_t left = GetU32(p + 68), right = GetU32(p + 72);
        if (left != kNoStream) todo.push_back(left);
        if (right != kNoStream) todo.push_back(right);
    }
    return CFB_OK;
}

int DocumentReader::BuildTree(Storage& root) {
    struct Work {
        Storage* storage;
        std::uint32_t child;
        std::size_t depth;
    };
    std::vector<std::uint8_t> visited(m_nEntries, 0);
    visited[0] = 1;
    std::vector<Work> work{{&root, m_rootEntry.child, 0}};
    std::vector<std::uint32_t> sids;
    while (!work.empty()) {
        Work w = work.back();
        work.pop_back();
        if (int rc = CollectSiblings(w.child, visited, sids); rc < 0) return rc;
        std::vector<Entry> kids;
        kids.reserve(sids.size());
        for (std::uint32_t sid : sids) {
            Entry e;
            if (int rc = ParseEntry(sid, e); rc < 0) return rc;
            if (e.type != kTypeStorage && e.type != kTypeStream) return CFB_E_CORRUPT;
            kids.push_back(std::move(e));
        }
        std::sort(kids.begin(), kids.end(),
                  [](const Entry& a, const Entry& b) { return CompareNames(a.name, b.name) < 0; });
        for (std::size_t i = 1; i < kids.size(); ++i)
            if (CompareNames(kids[i - 1].name, kids[i].name) == 0) return CFB_E_CORRUPT;  // duplicate name

        for (Entry& e : kids) {
            if (e.type == kTypeStream) {
                auto st = std::make_unique<Stream>();
                st->m_strName = std::move(e.name);
                st->m_clsid = e.clsid;
                st->m_dwStateBits = e.stateBits;
                st->m_ftCreated = e.created;
                st->m_ftModified = e.modified;
                if (e.size > 0) {
                    int rc = e.size < kMiniStreamCutoff ? ReadMini(e, st->m_data) : ReadRegular(e, st->m_data);
                    if (rc < 0) return rc;
                }
                w.storage->m_streams.push_back(std::move(st));
            } else {
                if (w.depth + 1 > kMaxNesting) return CFB_E_CORRUPT;
                auto sg = std::make_unique<Storage>();
                sg->m_strName = std::move(e.name);
                sg->m_clsid = e.clsid;
                sg->m_dwStateBits = e.stateBits;
                sg->m_ftCreated = e.created;
                sg->m_ftModified = e.modified;
                work.push_back({sg.get(), e.child, w.depth + 1});
                w.storage->m_storages.push_back(std::move(sg));
            }
        }
    }
    return CFB_OK;
}

int DocumentReader::Run() {
    if (int rc = ReadHeader(); rc < 0) return rc;
    if (int rc = LoadFat(); rc < 0) return rc;
    if (int rc = LoadDirectory(); rc < 0) return rc;
    if (int rc = ParseEntry(0, m_rootEntry); rc < 0) return rc;
    if (m_rootEntry.type != kTypeRoot) return CFB_E_CORRUPT;

    Storage root;
    root.m_strName = kRootName;
    root.m_clsid = m_rootEntry.clsid;
    root.m_dwStateBits = m_rootEntry.stateBits;
    root.m_ftCreated = m_rootEntry.created;
    root.m_ftModified = m_rootEntry.modified;
    if (int rc = BuildTree(root); rc < 0) return rc;

    std::swap(m_doc.m_root.m_streams, root.m_streams);
    std::swap(m_doc.m_root.m_storages, root.m_storages);
    m_doc.m_root.m_strName = root.m_strName;
    m_doc.m_root.m_clsid = root.m_clsid;
    m_doc.m_root.m_dwStateBits = root.m_dwStateBits;
    m_doc.m_root.m_ftCreated = root.m_ftCreated;
    m_doc.m_root.m_ftModified = root.m_ftModified;
    m_doc.m_warnings = std::move(m_warnings);
    return CFB_OK;
}

// ---------------------------------------------------------------------------
// Writer.

namespace {

class Sink {
public:
    virtual ~Sink() = default;
    virtual bool Write(const std::uint8_t* p, std::size_t n) = 0;
    bool Zeros(std::size_t n) {
        static constexpr std::uint8_t kZero[512] = {};
        while (n) {
            std::size_t k = std::min(n, sizeof kZero);
            if (!Write(kZero, k)) return false;
            n -= k;
        }
        return true;
    }
};

class VectorSink final : public Sink {
public:
    explicit VectorSink(std::vector<std::uint8_t>& v) : m_v(v) {}
    bool Write(const std::uint8_t* p, std::size_t n) override {
        m_v.insert(m_v.end(), p, p + n);
        return true;
    }

private:
    std::vector<std::uint8_t>& m_v;
};

class FdSink final : public Sink {
public:
    explicit FdSink(int fd) : m_fd(fd) { m_buf.reserve(kBuf); }
    bool Write(const std::uint8_t* p, std::size_t n) override {
        while (n) {
            std::size_t k = std::min(n, kBuf - m_buf.size());
            m_buf.insert(m_buf.end(), p, p + k);
            p += k;
            n -= k;
            if (m_buf.size() == kBuf && !Flush()) return false;
        }
        return true;
    }
    bool Flush() {
        const std::uint8_t* p = m_buf.data();
        std::size_t n = m_buf.size();
        while (n) {
            ssize_t w = ::write(m_fd, p, n);
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        m_buf.clear();
        return true;
    }

private:
    static constexpr std::size_t kBuf = 1 << 18;
    int m_fd;
    std::vector<std::uint8_t> m_buf;
};

struct WEntry {
    const Storage* storage = nullptr;  // storages and the root
    const Stream* stream = nullptr;
    std::uint8_t type = kTypeUnused;
    std::uint8_t colour = kBlack;
    std::uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
    std::uint32_t start = kEndOfChain;
    std::uint64_t size = 0;
};

// Builds a balanced search tree over sorted sids[lo, hi) and returns its
// root.  Levels 0..d-1 of such a tree are full (d = floor(log2 n)); the nodes
// on level d, if the tree is not perfect, are red and all others black, so
// every path from the top to an empty child passes the same number of black
// nodes and no red node has a red child.
std::uint32_t BuildSubtree(std::vector<WEntry>& ents, const std::vector<std::uint32_t>& sids, std::size_t lo,
                           std::size_t hi, std::size_t level, std::size_t redLevel) {
    if (lo >= hi) return kNoStream;
    std::size_t mid = lo + (hi - lo) / 2;
    std::uint32_t sid = sids[mid];
    ents[sid].colour = level == redLevel ? kRed : kBlack;
    ents[sid].left = BuildSubtree(ents, sids, lo, mid, level + 1, redLevel);
    ents[sid].right = BuildSubtree(ents, sids, mid + 1, hi, level + 1, redLevel);
    return sid;
}

std::uint32_t BuildSiblingTree(std::vector<WEntry>& ents, const std::vector<std::uint32_t>& sids) {
    std::size_t n = sids.size();
    if (n == 0) return kNoStream;
    std::size_t d = 0;
    while ((std::size_t{2} << d) <= n) ++d;  // d = floor(log2 n)
    bool bPerfect = ((n + 1) & n) == 0;
    return BuildSubtree(ents, sids, 0, n, 0, bPerfect ? static_cast<std::size_t>(-1) : d);
}

void PutEntry(std::uint8_t* p, std::u16string_view name, const WEntry& e, const Clsid& clsid,
              std::uint32_t stateBits, std::uint64_t created, std::uint64_t modified) {
    std::memset(p, 0, kDirEntrySize);
    std::size_t units = std::min(name.size(), kMaxNameLength);
    for (std::size_t i = 0; i < units; ++i) PutU16(p + 2 * i, static_cast<std::uint16_t>(name[i]));
    PutU16(p + 64, static_cast<std::uint16_t>(units ? (units + 1) * 2 : 0));
    p[66] = e.type;
    p[67] = e.colour;
    PutU32(p + 68, e.left);
    PutU32(p + 72, e.right);
    PutU32(p + 76, e.child);
    std::memcpy(p + 80, clsid.data(), clsid.size());
    PutU32(p + 96, stateBits);
    for (int i = 0; i < 8; ++i) p[100 + i] = static_cast<std::uint8_t>(created >> (8 * i));
    for (int i = 0; i < 8; ++i) p[108 + i] = static_cast<std::uint8_t>(modified >> (8 * i));
    PutU32(p + 116, e.start);
    PutU32(p + 120, static_cast<std::uint32_t>(e.size));
    PutU32(p + 124, 0);
}

int WriteDocument(const Storage& root, Sink& sink) {
    // Directory ids: the root is 0; each storage's children get consecutive
    // ids in name order, storages are numbered breadth first.
    std::vector<WEntry> ents;
    ents.push_back({});
    ents[0].storage = &root;
    ents[0].type = kTypeRoot;
    std::vector<std::uint32_t> sids;
    for (std::size_t at = 0; at < ents.size(); ++at) {
        if (!ents[at].storage) continue;
        const Storage& sg = *ents[at].storage;
        struct Kid {
            const std::u16string* name;
            const Storage* storage;
            const Stream* stream;
        };
        std::vector<Kid> kids;
        kids.reserve(sg.Streams().size() + sg.Storages().size());
        for (const auto& s : sg.Streams()) kids.push_back({&s->Name(), nullptr, s.get()});
        for (const auto& s : sg.Storages()) kids.push_back({&s->Name(), s.get(), nullptr});
        std::sort(kids.begin(), kids.end(), [](const Kid& a, const Kid& b) { return CompareNames(*a.name, *b.name) < 0; });
        sids.clear();
        for (const Kid& k : kids) {
            if (ents.size() >= kMaxRegSect) return CFB_E_TOOBIG;
            WEntry e;
            e.storage = k.storage;
            e.stream = k.stream;
            e.type = k.storage ? kTypeStorage : kTypeStream;
            if (k.storage) e.start = 0;
            sids.push_back(static_cast<std::uint32_t>(ents.size()));
            ents.push_back(e);
        }
        ents[at].child = BuildSiblingTree(ents, sids);
    }

    // Sector plan: FAT, DIFAT, directory, mini FAT, mini stream, then the
    // regular streams, each chain contiguous.
    std::uint64_t nMini = 0;
    std::uint64_t nRegular = 0;
    for (WEntry& e : ents) {
        if (!e.stream) continue;
        std::uint64_t size = e.stream->Data().size();
        if (size >= kMaxStreamSize) return CFB_E_TOOBIG;
        e.size = size;
        if (size == 0) {
            e.start = kEndOfChain;
        } else if (size < kMiniStreamCutoff) {
            e.start = static_cast<std::uint32_t>(nMini);
            nMini += DivUp(size, kMiniSectorSize);
        } else {
            e.start = static_cast<std::uint32_t>(nRegular);  // made absolute below
            nRegular += DivUp(size, kWriteSectorSize);
        }
    }
    const std::uint64_t perSector = kWriteSectorSize / 4;
    const std::uint64_t nDir = DivUp(ents.size(), kWriteSectorSize / kDirEntrySize);
    const std::uint64_t nMiniFat = DivUp(nMini * 4, kWriteSectorSize);
    const std::uint64_t nMiniData = DivUp(nMini * kMiniSectorSize, kWriteSectorSize);
    const std::uint64_t nData = nDir + nMiniFat + nMiniData + nRegular;
    std::uint64_t nFat = 0, nDif = 0;
    for (;;) {
        std::uint64_t total = nFat + nDif + nData;
        std::uint64_t needFat = DivUp(total, perSector);
        std::uint64_t needDif = needFat > kHeaderDifatCount ? DivUp(needFat - kHeaderDifatCount, perSector - 1) : 0;
        if (needFat == nFat && needDif == nDif) break;
        nFat = needFat;
        nDif = needDif;
    }
    const std::uint64_t total = nFat + nDif + nData;
    if (total >= kMaxRegSect) return CFB_E_TOOBIG;

    const std::uint32_t firstDif = static_cast<std::uint32_t>(nFat);
    const std::uint32_t firstDir = static_cast<std::uint32_t>(nFat + nDif);
    const std::uint32_t firstMiniFat = static_cast<std::uint32_t>(firstDir + nDir);
    const std::uint32_t firstMiniData = static_cast<std::uint32_t>(firstMiniFat + nMiniFat);
    const std::uint32_t firstRegular = static_cast<std::uint32_t>(firstMiniData + nMiniData);
    for (WEntry& e : ents)
        if (e.stream && e.size >= kMiniStreamCutoff) e.start += firstRegular;
    ents[0].start = nMini ? firstMiniData : kEndOfChain;
    ents[0].size = nMini * kMiniSectorSize;

    // The FAT itself.
    std::vector<std::uint32_t> fat(static_cast<std::size_t>(nFat * perSector), kFreeSect);
    auto chain = [&](std::uint64_t first, std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i)
            fat[first + i] = i + 1 < count ? static_cast<std::uint32_t>(first + i + 1) : kEndOfChain;
    };
    for (std::uint64_t i = 0; i < nFat; ++i) fat[i] = kFatSect;
    for (std::uint64_t i = 0; i < nDif; ++i) fat[firstDif + i] = kDifSect;
    chain(firstDir, nDir);
    chain(firstMiniFat, nMiniFat);
    chain(firstMiniData, nMiniData);
    for (const WEntry& e : ents)
        if (e.stream && e.size >= kMiniStreamCutoff) chain(e.start, DivUp(e.size, kWriteSectorSize));

    // Header.
    std::uint8_t h[kWriteSectorSize] = {};
    std::memcpy(h, kSignature, 8);
    PutU16(h + 24, 0x003E);
    PutU16(h + 26, 3);
    PutU16(h + 28, 0xFFFE);
    PutU16(h + 30, 9);
    PutU16(h + 32, 6);
    PutU32(h + 44, static_cast<std::uint32_t>(nFat));
    PutU32(h + 48, firstDir);
    PutU32(h + 56, kMiniStreamCutoff);
    PutU32(h + 60, nMiniFat ? firstMiniFat : kEndOfChain);
    PutU32(h + 64, static_cast<std::uint32_t>(nMiniFat));
    PutU32(h + 68, nDif ? firstDif : kEndOfChain);
    PutU32(h + 72, static_cast<std::uint32_t>(nDif));
    for (std::size_t i = 0; i < kHeaderDifatCount; ++i)
        PutU32(h + 76 + 4 * i, i < nFat ? static_cast<std::uint32_t>(i) : kFreeSect);
    if (!sink.Write(h, sizeof h)) return CFB_E_IO;

    std::uint8_t sec[kWriteSectorSize];
    auto putTable = [&](const std::uint32_t* v, std::size_t n) -> bool {
        // n entries, padded with FREESECT to whole sectors
        for (std::size_t at = 0; at < n; at += perSector) {
            for (std::size_t k = 0; k < perSector; ++k)
                PutU32(sec + 4 * k, at + k < n ? v[at + k] : kFreeSect);
            if (!sink.Write(sec, sizeof sec)) return false;
        }
        return true;
    };
    if (!putTable(fat.data(), fat.size())) return CFB_E_IO;

    // DIFAT: FAT sector numbers from 109 on, 127 per sector, then the next
    // DIFAT sector (ENDOFCHAIN in the last one).
    for (std::uint64_t d = 0; d < nDif; ++d) {
        for (std::uint64_t k = 0; k + 1 < perSector; ++k) {
            std::uint64_t fatIndex = kHeaderDifatCount + d * (perSector - 1) + k;
            PutU32(sec + 4 * k, fatIndex < nFat ? static_cast<std::uint32_t>(fatIndex) : kFreeSect);
        }
        PutU32(sec + 4 * (perSector - 1), d + 1 < nDif ? static_cast<std::uint32_t>(firstDif + d + 1) : kEndOfChain);
        if (!sink.Write(sec, sizeof sec)) return CFB_E_IO;
    }

    // Directory.
    for (std::uint64_t i = 0; i < nDir * 4; ++i) {
        std::uint8_t* p = sec + (i % 4) * kDirEntrySize;
        if (i < ents.size()) {
            const WEntry& e = ents[i];
            if (i == 0) {
                PutEntry(p, kRootName, e, root.m_clsid, root.m_dwStateBits, root.m_ftCreated, root.m_ftModified);
            } else if (e.storage) {
                const Storage& s = *e.storage;
                PutEntry(p, s.Name(), e, s.m_clsid, s.m_dwStateBits, s.m_ftCreated, s.m_ftModified);
            } else {
                const Stream& s = *e.stream;
                PutEntry(p, s.Name(), e, s.m_clsid, s.m_dwStateBits, s.m_ftCreated, s.m_ftModified);
            }
        } else {
            WEntry unused;
            unused.type = kTypeUnused;
            unused.colour = kRed;
            unused.start = 0;
            PutEntry(p, u"", unused, Clsid{}, 0, 0, 0);
        }
        if (i % 4 == 3 && !sink.Write(sec, sizeof sec)) return CFB_E_IO;
    }

    // Mini FAT.
    if (nMiniFat) {
        std::vector<std::uint32_t> miniFat(static_cast<std::size_t>(nMini), kFreeSect);
        for (const WEntry& e : ents) {
            if (!e.stream || e.size == 0 || e.size >= kMiniStreamCutoff) continue;
            std::uint64_t count = DivUp(e.size, kMiniSectorSize);
            for (std::uint64_t i = 0; i < count; ++i)
                miniFat[e.start + i] = i + 1 < count ? static_cast<std::uint32_t>(e.start + i + 1) : kEndOfChain;
        }
        if (!putTable(miniFat.data(), miniFat.size())) return CFB_E_IO;
    }

    // Mini stream, then the regular streams, in the order their sectors
    // were given out.
    for (const WEntry& e : ents) {
        if (!e.stream || e.size == 0 || e.size >= kMiniStreamCutoff) continue;
        const auto& d = e.stream->Data();
        if (!sink.Write(d.data(), d.size()) || !sink.Zeros(DivUp(e.size, kMiniSectorSize) * kMiniSectorSize - e.size))
            return CFB_E_IO;
    }
    if (!sink.Zeros(nMiniData * kWriteSectorSize - nMini * kMiniSectorSize)) return CFB_E_IO;
    for (const WEntry& e : ents) {
        if (!e.stream || e.size < kMiniStreamCutoff) continue;
        const auto& d = e.stream->Data();
        if (!sink.Write(d.data(), d.size()) || !sink.Zeros(DivUp(e.size, kWriteSectorSize) * kWriteSectorSize - e.size))
            return CFB_E_IO;
    }
    return CFB_OK;
}

// The process umask, without changing it (umask() would, and another
// thread could create a file in that window).
mode_t CurrentUmask() {
    int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 022;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 022;
    buf[n] = 0;
    const char* p = std::strstr(buf, "Umask:");
    if (!p) return 022;
    return static_cast<mode_t>(std::strtoul(p + 6, nullptr, 8) & 0777);
}

}  // namespace

// ---------------------------------------------------------------------------
// Public functions.

const char* ResultText(int code) {
    switch (code) {
        case CFB_OK: return "ok";
        case CFB_E_IO: return "the file cannot be opened, read or written";
        case CFB_E_NOTCFB: return "not a compound document";
        case CFB_E_CORRUPT: return "damaged compound document";
        case CFB_E_TOOBIG: return "a size beyond what the document can hold";
        case CFB_E_NAME: return "bad element name";
        case CFB_E_EXISTS: return "an element of that name exists";
        case CFB_E_NOTFOUND: return "no element of that name";
        case CFB_E_NOMEM: return "out of memory";
        default: return "unknown error";
    }
}

bool ParseClsid(std::string_view t, Clsid& out) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (t.size() != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' || t[19] != '-' ||
        t[24] != '-')
        return false;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::uint8_t raw[16];
    std::size_t n = 0;
    for (std::size_t i = 1; i < 37; ++i) {
        if (i == 9 || i == 14 || i == 19 || i == 24) continue;
        int hi = hex(t[i]), lo = hex(t[i + 1]);
        if (hi < 0 || lo < 0) return false;
        raw[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
        ++i;
    }
    if (n != 16) return false;
    // Data1 (4 bytes), Data2 and Data3 (2 bytes each) are stored
    // little-endian; Data4 (8 bytes) as written.
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i) out[i] = raw[order[i]];
    return true;
}

int CompareNames(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = UpperUnit(a[i]), y = UpperUnit(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool HasSignature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

// --- Storage ---------------------------------------------------------------

Stream* Storage::OpenStream(std::u16string_view name) {
    for (auto& s : m_streams)
        if (CompareNames(s->m_strName, name) == 0) return s.get();
    return nullptr;
}
const Stream* Storage::OpenStream(std::u16string_view name) const {
    return const_cast<Storage*>(this)->OpenStream(name);
}
Storage* Storage::OpenStorage(std::u16string_view name) {
    for (auto& s : m_storages)
        if (CompareNames(s->m_strName, name) == 0) return s.get();
    return nullptr;
}
const Storage* Storage::OpenStorage(std::u16string_view name) const {
    return const_cast<Storage*>(this)->OpenStorage(name);
}

Stream* Storage::CreateStream(std::u16string_view name) {
    if (!ValidNewName(name) || OpenStorage(name)) return nullptr;
    try {
        if (Stream* s = OpenStream(name)) {
            std::vector<std::uint8_t>().swap(s->m_data);
            return s;
        }
        auto s = std::make_unique<Stream>();
        s->m_strName.assign(name);
        m_streams.push_back(std::move(s));
        return m_streams.back().get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

Storage* Storage::CreateStorage(std::u16string_view name) {
    if (!ValidNewName(name) || OpenStream(name)) return nullptr;
    if (Storage* s = OpenStorage(name)) return s;
    try {
        auto s = std::make_unique<Storage>();
        s->m_strName.assign(name);
        m_storages.push_back(std::move(s));
        return m_storages.back().get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int Storage::DestroyElement(std::u16string_view name) {
    for (auto it = m_streams.begin(); it != m_streams.end(); ++it)
        if (CompareNames((*it)->m_strName, name) == 0) {
            m_streams.erase(it);
            return CFB_OK;
        }
    for (auto it = m_storages.begin(); it != m_storages.end(); ++it)
        if (CompareNames((*it)->m_strName, name) == 0) {
            m_storages.erase(it);
            return CFB_OK;
        }
    return CFB_E_NOTFOUND;
}

int Storage::CopyTo(Storage& dest) const {
    if (&dest == this) return CFB_OK;
    try {
        for (const auto& s : m_streams)
            if (dest.OpenStorage(s->m_strName)) return CFB_E_EXISTS;
        for (const auto& s : m_storages)
            if (dest.OpenStream(s->m_strName)) return CFB_E_EXISTS;
        dest.m_clsid = m_clsid;
        dest.m_dwStateBits = m_dwStateBits;
        for (const auto& s : m_streams) {
            Stream* d = dest.OpenStream(s->m_strName);
            if (!d) {
                auto n = std::make_unique<Stream>();
                n->m_strName = s->m_strName;
                dest.m_streams.push_back(std::move(n));
                d = dest.m_streams.back().get();
            }
            d->m_data = s->m_data;
            d->m_clsid = s->m_clsid;
            d->m_dwStateBits = s->m_dwStateBits;
            d->m_ftCreated = s->m_ftCreated;
            d->m_ftModified = s->m_ftModified;
        }
        for (const auto& s : m_storages) {
            Storage* d = dest.OpenStorage(s->m_strName);
            if (!d) {
                auto n = std::make_unique<Storage>();
                n->m_strName = s->m_strName;
                dest.m_storages.push_back(std::move(n));
                d = dest.m_storages.back().get();
            }
            d->m_ftCreated = s->m_ftCreated;
            d->m_ftModified = s->m_ftModified;
            if (int rc = s->CopyTo(*d); rc < 0) return rc;
        }
        return CFB_OK;
    } catch (const std::bad_alloc&) {
        return CFB_E_NOMEM;
    }
}

// --- Document --------------------------------------------------------------

Document::Document() { m_root.m_strName = kRootName; }

void Document::Clear() {
    m_root = Storage();
    m_root.m_strName = kRootName;
    m_warnings.clear();
}

int Document::LoadBytes(std::span<const std::uint8_t> bytes) {
    try {
        SpanSource src(bytes);
        DocumentReader reader(src, *this);
        return reader.Run();
    } catch (const std::bad_alloc&) {
        return CFB_E_NOMEM;
    }
}

int Document::Load(const std::string& utf8Path) {
    int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return CFB_E_IO;
    FdCloser closer(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return CFB_E_IO;
    try {
        FdSource src(fd, static_cast<std::uint64_t>(st.st_size));
        DocumentReader reader(src, *this);
        return reader.Run();
    } catch (const std::bad_alloc&) {
        return CFB_E_NOMEM;
    }
}

int Document::SaveBytes(std::vector<std::uint8_t>& out) const {
    try {
        std::vector<std::uint8_t> bytes;
        VectorSink sink(bytes);
        int rc = WriteDocument(m_root, sink);
        if (rc < 0) return rc;
        out = std::move(bytes);
        return CFB_OK;
    } catch (const std::bad_alloc&) {
        return CFB_E_NOMEM;
    }
}

int Document::Save(const std::string& utf8Path) const {
    if (utf8Path.empty()) return CFB_E_IO;
    // The temporary file sits beside the target so that the final rename
    // stays within one file system.
    std::string tmpl;
    try {
        tmpl = utf8Path + ".XXXXXX";
    } catch (const std::bad_alloc&) {
        return CFB_E_NOMEM;
    }
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return CFB_E_IO;
    int rc = CFB_OK;
    try {
        FdSink sink(fd);
        rc = WriteDocument(m_root, sink);
        if (rc >= 0 && !sink.Flush()) rc = CFB_E_IO;
    } catch (const std::bad_alloc&) {
        rc = CFB_E_NOMEM;
    }
    if (rc >= 0) {
        // mkostemp creates the file 0600; give it the target's permissions,
        // or those a new file would get.
        struct stat st;
        mode_t mode = ::stat(utf8Path.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
        if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) rc = CFB_E_IO;
    }
    if (::close(fd) != 0 && rc >= 0) rc = CFB_E_IO;
    if (rc >= 0 && ::rename(tmpl.c_str(), utf8Path.c_str()) != 0) rc = CFB_E_IO;
    if (rc < 0) ::unlink(tmpl.c_str());
    return rc;
}

}  // namespace LedrixR::cfb
