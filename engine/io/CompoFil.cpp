/*
 * Binds an in-memory compound document to one path and writes it there on commit. Creating or
 * opening by UTF-8 path first drops the current document unsaved, then builds the new one in a
 * local pointer that is taken over only after Save or Load succeeds, so a failure there leaves the
 * object closed. Changes to the root stay in memory until Commit or CloseFile saves them.
 */
#include "engine/io/CompoFil.h"

#include <new>

namespace LedrixR {

int TCompoFil::CreateFileA(std::u16string_view szFileName, int nFlag) {
    try {
        return CreateFileA(Utf16ToUtf8(szFileName), nFlag);
    } catch (const std::bad_alloc&) {
        m_nStatus = cfb::CFB_E_NOMEM;
        return -1;
    }
}

int TCompoFil::CreateFileA(const std::string& utf8Path, int /*nFlag*/) {
    Release();
    try {
        auto doc = std::make_unique<cfb::Document>();
        m_nStatus = doc->Save(utf8Path);
        if (m_nStatus < 0) return -1;
        m_pDoc = std::move(doc);
        m_strPath = utf8Path;
        m_bWritable = true;
        return 0;
    } catch (const std::bad_alloc&) {
        m_nStatus = cfb::CFB_E_NOMEM;
        return -1;
    }
}

int TCompoFil::OpenFile(std::u16string_view szFileName, bool bWrite) {
    try {
        return OpenFile(Utf16ToUtf8(szFileName), bWrite);
    } catch (const std::bad_alloc&) {
        m_nStatus = cfb::CFB_E_NOMEM;
        return -1;
    }
}

int TCompoFil::OpenFile(const std::string& utf8Path, bool bWrite) {
    Release();
    try {
        auto doc = std::make_unique<cfb::Document>();
        m_nStatus = doc->Load(utf8Path);
        if (m_nStatus < 0) return -1;
        m_pDoc = std::move(doc);
        m_strPath = utf8Path;
        m_bWritable = bWrite;
        return 0;
    } catch (const std::bad_alloc&) {
        m_nStatus = cfb::CFB_E_NOMEM;
        return -1;
    }
}

int TCompoFil::Commit() {
    if (!m_pDoc) return -1;
    // A read-only document counts as committed without a write, so changes made to it in memory
    // are lost at CloseFile().
    if (!m_bWritable) return 0;
    m_nStatus = m_pDoc->Save(m_strPath);
    return m_nStatus < 0 ? -1 : 0;
}

int TCompoFil::CloseFile() {
    if (!m_pDoc) return -1;
    // Commit() needs the path and the writable flag that Release() clears, so it has to run first.
    int rc = Commit();
    Release();
    return rc;
}

void TCompoFil::Release() {
    m_pDoc.reset();
    m_strPath.clear();
    m_bWritable = false;
}

int TCompoFil::SetClass(std::string_view clsidText) {
    if (!m_pDoc) return -1;
    cfb::Clsid id;
    if (!cfb::ParseClsid(clsidText, id)) return -1;
    m_pDoc->Root().m_clsid = id;
    return 0;
}

cfb::Stream* TCompoFil::ResetStream(std::u16string_view name) {
    if (!m_pDoc) return nullptr;
    cfb::Storage& root = m_pDoc->Root();
    // A storage of this name is refused before DestroyElement() can touch it.
    if (root.OpenStorage(name)) return nullptr;
    root.DestroyElement(name);
    return root.CreateStream(name);
}

}  // namespace LedrixR
