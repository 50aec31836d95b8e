// Compound document (CFB version 3, 512-byte sectors) kept in memory.
//
// A document is a tree of storages and streams.  Load() reads a document
// from a file or a byte array, checking every sector number, chain, size and
// directory entry; Save() writes the whole tree as a new document (mini
// stream for streams under 4096 bytes, DIFAT past 109 FAT sectors, directory
// as a red-black tree) to a temporary file in the target's folder and renames
// it over the target, so a failed save never leaves a half-written file.
//
// Elements that are loaded and saved again keep their names, class ids,
// state bits, timestamps and stream bytes exactly.
//
// Reading accepts version 3 (512-byte sectors) and version 4 (4096-byte
// sectors) documents; writing always produces version 3.
//
// A Document is not shared between threads; separate documents are
// independent (no global state).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace LedrixR::cfb {

// Result codes (negative = failure).
enum : int {
    CFB_OK = 0,
    CFB_E_IO = -1,         // the file cannot be opened, read or written
    CFB_E_NOTCFB = -2,     // no compound-document signature / bad header
    CFB_E_CORRUPT = -3,    // a sector number, chain, size or entry is out of range, or loops
    CFB_E_TOOBIG = -4,     // a claimed size beyond what the file can hold (or the format can write)
    CFB_E_NAME = -5,       // an element name that is empty, too long or has '/', '\\', ':', '!'
    CFB_E_EXISTS = -6,     // an element of that name exists already
    CFB_E_NOTFOUND = -7,   // no element of that name
    CFB_E_NOMEM = -8,      // out of memory
};

// Short English text for a result code ("corrupt document", ...).
const char* ResultText(int code);

using Clsid = std::array<std::uint8_t, 16>;

// Parses "{00020820-0000-0000-C000-000000000046}" into GUID byte order
// (Data1-3 little-endian, Data4 as is).  False on a malformed text.
bool ParseClsid(std::string_view text, Clsid& out);

// Orders two element names the way a directory orders siblings: the shorter
// name first, names of equal length by their upper-case forms unit by unit.
// Negative, zero or positive.  Zero means "the same name" for lookups.
int CompareNames(std::u16string_view a, std::u16string_view b);

// Longest element name in UTF-16 units (the directory entry holds 32 units
// including the terminating NUL).
inline constexpr std::size_t kMaxNameLength = 31;

// Streams below this size live in the mini stream; from this size on they
// use regular sectors.
inline constexpr std::size_t kMiniStreamCutoff = 4096;

// Largest stream a version 3 document can describe (its size field is
// 32 bits wide and writers keep it below 2 GB).
inline constexpr std::uint64_t kMaxStreamSize = 0x80000000u;

class Storage;

class Stream {
public:
    const std::u16string& Name() const { return m_strName; }
    std::vector<std::uint8_t>& Data() { return m_data; }
    const std::vector<std::uint8_t>& Data() const { return m_data; }

    // Element fields kept as loaded (zero for new elements).
    Clsid m_clsid{};
    std::uint32_t m_dwStateBits = 0;
    std::uint64_t m_ftCreated = 0;
    std::uint64_t m_ftModified = 0;

private:
    friend class Storage;
    friend class Document;
    friend class DocumentReader;
    std::u16string m_strName;
    std::vector<std::uint8_t> m_data;
};

class Storage {
public:
    const std::u16string& Name() const { return m_strName; }

    // Child lookup by name, compared as the format compares directory
    // names (upper-case, length first).  Null when absent.
    Stream* OpenStream(std::u16string_view name);
    const Stream* OpenStream(std::u16string_view name) const;
    Storage* OpenStorage(std::u16string_view name);
    const Storage* OpenStorage(std::u16string_view name) const;

    // Creates an empty stream; an existing stream of that name is replaced
    // (its bytes dropped, its element fields kept).  Null for a bad name,
    // when a storage of that name exists, or when memory runs out.
    Stream* CreateStream(std::u16string_view name);
    // Creates an empty storage, or returns the existing storage of that
    // name.  Null for a bad name or when a stream of that name exists.
    Storage* CreateStorage(std::u16string_view name);
    // Removes a child stream or storage; CFB_E_NOTFOUND when absent.
    int DestroyElement(std::u16string_view name);

    // Copies every child of this storage (streams with their bytes and
    // element fields, storages with their whole subtrees) into dest,
    // replacing dest's children of the same names, and copies this
    // storage's class id and state bits to dest.  CFB_OK, or CFB_E_EXISTS
    // when a name is a stream on one side and a storage on the other, or
    // CFB_E_NOMEM.
    int CopyTo(Storage& dest) const;

    // Children in the order they were loaded (directory order) or created.
    const std::vector<std::unique_ptr<Stream>>& Streams() const { return m_streams; }
    const std::vector<std::unique_ptr<Storage>>& Storages() const { return m_storages; }

    Clsid m_clsid{};
    std::uint32_t m_dwStateBits = 0;
    std::uint64_t m_ftCreated = 0;
    std::uint64_t m_ftModified = 0;

private:
    friend class Document;
    friend class DocumentReader;
    std::u16string m_strName;
    std::vector<std::unique_ptr<Stream>> m_streams;
    std::vector<std::unique_ptr<Storage>> m_storages;
};

class Document {
public:
    Document();

    // Reads a whole document.  The file is read sector by sector (only the
    // sectors that belong to something are read); stream contents are the
    // only large allocations and together never exceed the file size.  On
    // failure the document keeps what it held before.
    int Load(const std::string& utf8Path);
    int LoadBytes(std::span<const std::uint8_t> bytes);

    // Writes the whole tree (see the file comment).  SaveBytes gives the
    // document as bytes.  CFB_E_TOOBIG for a stream of kMaxStreamSize bytes
    // or more.
    int Save(const std::string& utf8Path) const;
    int SaveBytes(std::vector<std::uint8_t>& out) const;

    // Empties the tree (no children, zero class id).
    void Clear();

    Storage& Root() { return m_root; }
    const Storage& Root() const { return m_root; }

    // Non-fatal oddities seen by Load (e.g. a size field whose unused high
    // half is not zero); for diagnostics and tests only.
    const std::vector<std::string>& Warnings() const { return m_warnings; }

private:
    friend class DocumentReader;
    Storage m_root;
    std::vector<std::string> m_warnings;
};

// True when the first 8 bytes are the compound-document signature.
bool HasSignature(std::span<const std::uint8_t> bytes);

}  // namespace LedrixR::cfb
