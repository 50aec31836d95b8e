// The write side's file object of a book: the compound document, its
// workbook stream and the shared string table.
//
// The document is built in memory (engine/io/Cfb.h) and saved as a whole by
// CloseFile, which writes a temporary file beside the target and renames it
// over, so a failed close never leaves a half-written workbook.  CreateFileA
// saves an empty document at once, so that an unwritable path is reported
// at creation and a cancelled book has a file to delete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/Cfb.h"
#include "engine/model/CFCB.h"

namespace LedrixR {

class StrBlock;   // engine/write/StrBlock.h

class TBookFcb : public TBookFcbBase {
public:
    TBookFcb();
    ~TBookFcb() override;
    TBookFcb* AsWriter() override { return this; }

    // Creates the document (class id of the version) with an empty workbook
    // stream ("Workbook" when Is97, else "Book") and saves it to path.
    // 0; -1 the document cannot be created or saved; -2 no stream.
    int CreateFileA(std::u16string_view path, int Is97);
    // Opens the compound document at path (a copy of a template), replaces
    // its workbook stream of the version by an empty one; everything else is
    // kept.  0, or -2.
    int CopyStrm(std::u16string_view path, int nVersionIdx);

    // Writes a record header and data at the current position.  0, or -1
    // when no stream is open.
    int WriteRec(std::uint16_t id, std::uint16_t len, const std::uint8_t* data);
    // Raw bytes (records already in file form); returns the bytes written.
    std::size_t WriteStrm(const std::uint8_t* p, std::size_t n);
    std::uint32_t Lseek(std::uint32_t pos);
    std::uint32_t Tell() const { return m_dwPos; }
    // The stream's bytes (for reservation and tests).
    std::vector<std::uint8_t>* StreamData();

    // Saves the document to the path given at creation.  0; -1 nothing open
    // or the save failed.
    int CloseFile();
    // Drops the document without saving it (a cancelled book).
    void Discard();
    bool IsOpen() const { return m_pStream != nullptr; }
    const std::string& PathUtf8() const { return m_strPath; }

    StrBlock* Sst() { return m_pStrBlock.get(); }
    // Replaces the shared string table (a template's, or one with other
    // limits).
    void ResetSst(std::unique_ptr<StrBlock> p);

private:
    cfb::Document m_doc;
    cfb::Stream* m_pStream = nullptr;
    std::uint32_t m_dwPos = 0;
    std::string m_strPath;
    std::unique_ptr<StrBlock> m_pStrBlock;
};

}  // namespace LedrixR
