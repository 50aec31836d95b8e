/*
 * Keeps a book's compound document in memory while records are written into its workbook stream,
 * then saves it once. CreateFileA or CopyStrm must succeed first, because they set the stream
 * pointer that the write calls and CloseFile test. WriteRec frames a record and passes it to
 * WriteStrm, which stores bytes at a 32-bit position that Lseek can move. CloseFile and Discard
 * both end the session and drop the string table.
 */
#include "engine/write/BookFcb.h"

#include <algorithm>
#include <cstring>

#include "engine/text/Unicnv.h"
#include "engine/write/StrBlock.h"

namespace LedrixR {

namespace {
const char16_t* StreamName(int is97) { return is97 ? u"Workbook" : u"Book"; }
const char* ClsidText(int is97) {
    return is97 ? "{00020820-0000-0000-C000-000000000046}" : "{00020810-0000-0000-C000-000000000046}";
}
}  // namespace

TBookFcb::TBookFcb() = default;
TBookFcb::~TBookFcb() = default;

int TBookFcb::CreateFileA(std::u16string_view path, int Is97) {
    m_wIs97 = Is97 ? 1 : 0;
    m_dwMaxRow = m_wIs97 ? 65536 : 16384;
    m_pStream = nullptr;
    m_dwPos = 0;
    try {
        m_strPath = Utf16ToUtf8(path);
        if (m_strPath.empty()) return -1;
        m_doc = cfb::Document();
        cfb::Clsid id{};
        if (!cfb::ParseClsid(ClsidText(m_wIs97), id)) return -1;
        m_doc.Root().m_clsid = id;
        cfb::Stream* s = m_doc.Root().CreateStream(StreamName(m_wIs97));
        if (!s) return -2;
        if (m_doc.Save(m_strPath) != cfb::CFB_OK) return -1;
        // Set only after the save has succeeded, so a failed creation leaves IsOpen false.
        m_pStream = s;
        m_pStrBlock = std::make_unique<StrBlock>();
        return 0;
    } catch (...) {
        m_pStream = nullptr;
        return -1;
    }
}

int TBookFcb::CopyStrm(std::u16string_view path, int nVersionIdx) {
    m_wIs97 = nVersionIdx ? 1 : 0;
    m_dwMaxRow = m_wIs97 ? 65536 : 16384;
    m_pStream = nullptr;
    m_dwPos = 0;
    try {
        m_strPath = Utf16ToUtf8(path);
        m_doc = cfb::Document();
        if (m_doc.Load(m_strPath) != cfb::CFB_OK) return -2;
        cfb::Storage& root = m_doc.Root();
        // Only the stream named for this version is removed; one under the other version's name
        // stays.
        root.DestroyElement(StreamName(m_wIs97));
        cfb::Stream* s = root.CreateStream(StreamName(m_wIs97));
        if (!s) return -2;
        m_pStream = s;
        m_pStrBlock = std::make_unique<StrBlock>();
        return 0;
    } catch (...) {
        m_pStream = nullptr;
        return -2;
    }
}

std::size_t TBookFcb::WriteStrm(const std::uint8_t* p, std::size_t n) {
    if (!m_pStream || (n && !p)) return 0;
    std::vector<std::uint8_t>& d = m_pStream->Data();
    if (static_cast<std::uint64_t>(m_dwPos) + n > 0xFFFFFFFFull) return 0;
    try {
        if (m_dwPos == d.size()) {
            d.insert(d.end(), p, p + n);
        } else {
            // With 10 bytes stored, 5 written at position 8 overwrite 2 and append 3; at position
            // 12, two zeros fill the gap first.
            if (m_dwPos > d.size()) d.resize(m_dwPos, 0);
            const std::size_t over = std::min(n, d.size() - m_dwPos);
            std::memcpy(d.data() + m_dwPos, p, over);
            d.insert(d.end(), p + over, p + n);
        }
    } catch (...) {
        return 0;
    }
    // Moves only once the bytes are stored, so a failed write leaves the position where it was.
    m_dwPos += static_cast<std::uint32_t>(n);
    return n;
}

int TBookFcb::WriteRec(std::uint16_t id, std::uint16_t len, const std::uint8_t* data) {
    if (!m_pStream) return -1;
    std::uint8_t h[4] = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
                         static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8)};
    if (WriteStrm(h, 4) != 4) return -1;
    if (len && WriteStrm(data, len) != len) return -1;
    return 0;
}

std::uint32_t TBookFcb::Lseek(std::uint32_t pos) {
    m_dwPos = pos;
    return m_dwPos;
}

std::vector<std::uint8_t>* TBookFcb::StreamData() { return m_pStream ? &m_pStream->Data() : nullptr; }

int TBookFcb::CloseFile() {
    if (!m_pStream) return -1;
    // The stream belongs to m_doc, so the pointer must go before the document is replaced below. A
    // second close returns -1, also after a failed save.
    m_pStream = nullptr;
    m_pStrBlock.reset();
    int rc = -1;
    try {
        rc = m_doc.Save(m_strPath) == cfb::CFB_OK ? 0 : -1;
    } catch (...) {
        rc = -1;
    }
    m_doc = cfb::Document();
    return rc;
}

void TBookFcb::ResetSst(std::unique_ptr<StrBlock> p) { m_pStrBlock = std::move(p); }

void TBookFcb::Discard() {
    m_pStream = nullptr;
    m_pStrBlock.reset();
    m_doc = cfb::Document();
}

}  // namespace LedrixR
