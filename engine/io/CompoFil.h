// TCompoFil: one compound document bound to a file path.
//
// The document lives in memory (cfb::Document); CreateFileA/OpenFile bind it
// to a path and CloseFile commits it there.  A commit writes the whole
// document to a temporary file beside the target and renames it over the
// target, so the caller's file is either the old one or the new one.
//
// The workbook stream of a BIFF5 book is "Book", of a BIFF8 book
// "Workbook"; new documents carry the class id of their version.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/io/Cfb.h"
#include "engine/text/Unicnv.h"

namespace LedrixR {

// Indexed by the BIFF8 flag: 0 = BIFF5, 1 = BIFF8.
inline constexpr std::u16string_view kWorkbookStreamName[2] = {u"Book", u"Workbook"};
inline constexpr std::string_view kWorkbookClsidText[2] = {
    "{00020810-0000-0000-C000-000000000046}",
    "{00020820-0000-0000-C000-000000000046}",
};
// The same class ids in the byte order a directory entry stores them.
inline constexpr cfb::Clsid kClsidBook5 = {0x10, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
inline constexpr cfb::Clsid kClsidBook8 = {0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
inline constexpr const cfb::Clsid& WorkbookClsid(int bIs97) { return bIs97 ? kClsidBook8 : kClsidBook5; }

class TCompoFil {
public:
    TCompoFil() = default;
    virtual ~TCompoFil() = default;
    TCompoFil(const TCompoFil&) = delete;
    TCompoFil& operator=(const TCompoFil&) = delete;

    // Creates an empty document at the path, replacing any file of that
    // name, and keeps it open for writing.  The empty document is written
    // at once, so a path that cannot be written fails here.  0, or -1.
    // nFlag has no effect.
    int CreateFileA(std::u16string_view szFileName, int nFlag = 0);
    int CreateFileA(const std::string& utf8Path, int nFlag = 0);

    // Opens an existing document.  Read-only unless bWrite, in which case
    // CloseFile commits it back to the same path.  0, or -1 (the reason in
    // m_nStatus: a cfb::CFB_E_* code).
    int OpenFile(std::u16string_view szFileName, bool bWrite = false);
    int OpenFile(const std::string& utf8Path, bool bWrite = false);

    // Commits (documents opened for writing) and releases the document.
    // 0; -1 when none is open or the commit failed (the document is
    // released either way and the file on disk is the last committed one).
    int CloseFile();

    // Writes the document to its path without closing it.  0, or -1.
    int Commit();
    // Drops the document without writing it.
    void Release();

    bool IsOpen() const { return m_pDoc != nullptr; }
    bool IsWritable() const { return m_bWritable; }
    cfb::Document* Document() { return m_pDoc.get(); }
    cfb::Storage* Root() { return m_pDoc ? &m_pDoc->Root() : nullptr; }
    const std::string& Path() const { return m_strPath; }

    // Sets the root's class id from its text form.  0, or -1 (no document,
    // or a malformed text).
    int SetClass(std::string_view clsidText);

    // Replaces the stream of that name in the root by an empty one, keeping
    // every other element (and the class id) as it is; creates it when
    // missing.  The new stream, or null (no document, bad name, or a
    // storage of that name).
    cfb::Stream* ResetStream(std::u16string_view name);

    // Last result of the compound-document layer (0 or a cfb::CFB_E_* code).
    int m_nStatus = 0;
    TUnicnv m_cnv;

protected:
    std::unique_ptr<cfb::Document> m_pDoc;
    std::string m_strPath;
    bool m_bWritable = false;
};

}  // namespace LedrixR
