// Template books: the entry points and the file work around loading.
#include "engine/read/Loader.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/model/BookTable.h"
#include "engine/model/XlCodes.h"
#include "engine/read/BookReader.h"
#include "engine/model/VarName.h"
#include "engine/text/Unicnv.h"
#include "engine/write/BookFcb.h"
#include "engine/write/Engine.h"
#include "engine/write/FontMetrics.h"
#include "engine/write/XfBridge.h"

namespace LedrixR {

namespace {

constexpr std::int32_t kTemplateSheets = 0x40000000;
constexpr std::int32_t kMaxSheets = 0xFFFF;
constexpr std::size_t kCopyChunk = 65536;

std::u16string_view View(const char16_t* s) { return s ? std::u16string_view(s, U16Len(s)) : std::u16string_view(); }

// A descriptor closed when the object goes away.
class FileDesc {
public:
    explicit FileDesc(int fd = -1) : m_fd(fd) {}
    ~FileDesc() { Close(); }
    FileDesc(const FileDesc&) = delete;
    FileDesc& operator=(const FileDesc&) = delete;
    int Get() const { return m_fd; }
    // Closes; false when the close reported an error (a write that did not
    // reach the file).
    bool Close() {
        if (m_fd < 0) return true;
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc == 0;
    }

private:
    int m_fd;
};

bool WriteAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Copies every byte of in (from its start) to out.  False on a read or
// write error.
bool CopyBytes(int in, int out) {
    std::vector<char> buf(kCopyChunk);
    for (;;) {
        const ssize_t r = ::read(in, buf.data(), buf.size());
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return true;
        if (!WriteAll(out, buf.data(), static_cast<std::size_t>(r))) return false;
    }
}

// True when both names lead to the same file (hard and symbolic links
// included).  A missing file is the same as nothing.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void Unlink(const std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());
}

// A new empty file "QLMxxxxxx" in folder (empty: $TMPDIR, else /tmp),
// created exclusively.  Empty on failure.
std::string MakeQlmFile(const std::string& folder) {
    std::string dir = folder;
    if (dir.empty()) {
        const char* t = std::getenv("TMPDIR");
        dir = t && *t ? t : "/tmp";
    }
    if (dir.back() != '/') dir += '/';
    std::string tmpl = dir + "QLMXXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return {};
    ::close(fd);
    return tmpl;
}

// Puts the bytes of from in place of to.  The bytes go to a new file beside
// `to` first, which is renamed over it, so `to` is either the old file or
// the new one; when no file can be made in that folder, `to` is rewritten
// in place.  The result keeps to's permission bits; a `to` the process may
// not write is left alone (false).
bool ReplaceFile(const std::string& from, const std::string& toName) {
    // A link is followed: the file it names is replaced, the link stays.
    std::string to = toName;
    if (char* real = ::realpath(toName.c_str(), nullptr)) {
        to = real;
        std::free(real);
    }
    FileDesc in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0) return false;
    struct stat st;
    const bool haveMode = ::stat(to.c_str(), &st) == 0;
    // A file the caller may not write is not replaced behind its back.
    if (haveMode && ::access(to.c_str(), W_OK) != 0) return false;
    std::filesystem::path dir = std::filesystem::path(to).parent_path();
    std::string tmpl = (dir.empty() ? std::string(".") : dir.string()) + "/.QLMXXXXXX";
    const int tfd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (tfd >= 0) {
        FileDesc out(tfd);
        bool ok = CopyBytes(in.Get(), out.Get()) && ::fsync(out.Get()) == 0;
        if (ok && haveMode) ::fchmod(out.Get(), st.st_mode & 07777);
        ok = out.Close() && ok;
        if (ok && ::rename(tmpl.c_str(), to.c_str()) == 0) return true;
        Unlink(tmpl);
        return false;   // `to` was not touched
    }
    FileDesc out(::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (out.Get() < 0) return false;
    const bool ok = CopyBytes(in.Get(), out.Get());
    return out.Close() && ok;
}

}  // namespace

const COverFile* OverFileOf(const CFCB& book) { return dynamic_cast<const COverFile*>(book.m_pOverFile.get()); }

std::int32_t CopyFile2(const char16_t* szExisting, const char16_t* szNew, std::int32_t) {
    try {
        if (!szExisting || !*szExisting || !szNew || !*szNew) return LD_E_LOAD;
        const std::string src = Utf16ToUtf8(View(szExisting));
        const std::string dst = Utf16ToUtf8(View(szNew));
        FileDesc in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
        if (in.Get() < 0) return LD_E_LOAD;
        struct stat st;
        if (::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return LD_E_LOAD;
        // Opening the source itself for writing would truncate it before a
        // byte is read.
        if (SameFile(src, dst)) return LD_E_COPY;
        FileDesc out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (out.Get() < 0) return LD_E_COPY;
        bool ok = CopyBytes(in.Get(), out.Get());
        struct stat so;
        if (ok && ::fstat(out.Get(), &so) == 0) ::fchmod(out.Get(), (so.st_mode & 07777) | S_IWUSR);
        ok = out.Close() && ok;
        if (!ok) {
            Unlink(dst);
            return LD_E_COPY;
        }
        return XE_OK;
    } catch (...) {
        return LD_E_COPY;
    }
}

std::int32_t GetHandleP(const char16_t* szOutput, std::int32_t nSheets, std::int32_t bBiff8, std::int32_t nVersion,
                        std::uint32_t* pID) {
    try {
        if (pID) *pID = 0;
        if (!szOutput || !*szOutput || !pID) return XE_NOFILENAME;
        bool bTemplate = false;
        if (nSheets > kTemplateSheets) {
            bTemplate = true;
            nSheets -= kTemplateSheets;
        }
        if (nSheets < 1) nSheets = 16;
        if (nSheets > kMaxSheets) return XE_VALUE;
        const bool b8 = bBiff8 != 0;
        const std::u16string_view name = View(szOutput);

        auto fcb = std::make_unique<TBookFcb>();
        if (fcb->CopyStrm(name, b8 ? 1 : 0) != 0) return LD_E_STREAM;
        fcb->m_nVersion = nVersion;
        auto book = std::make_unique<CFCB>(std::move(fcb), name, static_cast<std::size_t>(nSheets));
        book->m_strDefFontName = b8 ? (GetCulture() == 0 ? u"ＭＳ Ｐゴシック" : u"Arial") : u"明朝";
        int rc = 0;
        if (!bTemplate) {
            // A template book measures its own default font when it is loaded.
            book->m_dwColWidthUnit = static_cast<std::uint32_t>(
                ComputeColWidthUnit(DefaultFontMetrics(), book->m_strDefFontName, book->m_dDefFontSize));
            rc = b8 ? InitGlobalStart97(*book) : InitGlobalStart95(*book);
            if (rc == 0) rc = XB_InitTables(*book);
        }
        if (rc == 0) rc = book->m_lstGlobEnd.apd(0x000A);   // EOF
        if (rc == 0) rc = book->m_sheets.Insert(0, static_cast<std::size_t>(nSheets));
        if (rc != 0) return XE_ADDREC;
        const std::uint32_t id = RegisterBook(std::move(book));
        if (!id) return XE_ADDREC;
        *pID = id;
        return XE_OK;
    } catch (...) {
        return XE_ADDREC;
    }
}

std::int32_t XP_CreateTW(const char16_t* szOutput, const char16_t* szTemplate, std::uint32_t* pID,
                         const char16_t* szPassword) {
    if (pID) *pID = 0;
    if (!szOutput || !*szOutput || !szTemplate || !*szTemplate || !pID) return XE_NOFILENAME;
    std::string out;
    try {
        out = Utf16ToUtf8(View(szOutput));
    } catch (...) {
        return XE_ADDREC;
    }
    std::int32_t rc = CopyFile2(szTemplate, szOutput, 0);
    if (rc != 0) return rc;
    try {
        CBookReader rd;
        const int ro = rd.Open(Utf16ToUtf8(View(szTemplate)), View(szPassword));
        if (ro != RD_OK) {
            Unlink(out);
            return ro == RD_E_DUAL ? LD_E_DUAL : LD_E_OPEN;
        }
        std::uint32_t id = 0;
        rc = GetHandleP(szOutput, rd.SheetCount() + kTemplateSheets, rd.IsBiff8() ? 1 : 0, rd.Version(), &id);
        if (rc != 0) {
            Unlink(out);
            return rc;
        }
        CFCB* book = LookupBook(id);
        if (!book || TempToNewFile(*book, rd) != 0) {
            XP_Cancel(id);   // a book never written: its file is removed
            return LD_E_LOAD;
        }
        *pID = id;
        return XE_OK;
    } catch (...) {
        Unlink(out);
        return LD_E_LOAD;
    }
}

std::int32_t XP_OpenW(const char16_t* szSource, const char16_t* szTarget, std::uint32_t* pID,
                      const char16_t* szPassword, const char16_t* szTempFolder) {
    if (pID) *pID = 0;
    if (!szSource || !*szSource || !pID) return XE_NOFILENAME;
    try {
        const std::string src = Utf16ToUtf8(View(szSource));
        std::u16string target;
        bool bTemporary = false;
        if (!szTarget || SameFile(src, Utf16ToUtf8(View(szTarget)))) {
            // Written to a temporary file that replaces the source at save.
            const std::string tmp = MakeQlmFile(Utf16ToUtf8(View(szTempFolder)));
            if (tmp.empty()) return LD_E_COPY;
            target = Utf8ToUtf16(tmp);
            bTemporary = true;
        } else {
            target.assign(View(szTarget));
        }
        std::uint32_t id = 0;
        const std::int32_t rc = XP_CreateTW(target.c_str(), szSource, &id, szPassword);
        if (rc != 0) {
            if (bTemporary) Unlink(Utf16ToUtf8(target));
            return rc;
        }
        CFCB* book = LookupBook(id);
        auto over = std::make_unique<COverFile>();
        over->m_strSource.assign(View(szSource));
        over->m_strTarget = target;
        over->m_bTemporary = bTemporary ? 1 : 0;
        book->m_pOverFile = std::move(over);
        if (szTarget) {
            // A book written as a new file from a template: its variables are
            // being filled from the start.
            MarkVarWrite(*book);
        }
        *pID = id;
        return XE_OK;
    } catch (...) {
        return XE_ADDREC;
    }
}

std::int32_t XP_OpenClose(std::uint32_t dwID, std::int32_t bSave) {
    CFCB* book = LookupBook(dwID);
    if (!book) return XE_HANDLE;
    COverFile over;
    try {
        if (const COverFile* o = OverFileOf(*book)) over = *o;
    } catch (...) {
        return LD_E_CLOSE;
    }
    const std::int32_t rc = bSave ? XP_Close(dwID) : XP_Cancel(dwID);
    if (!over.m_bTemporary) return rc < 0 ? LD_E_CLOSE : XE_OK;
    try {
        const std::string target = Utf16ToUtf8(over.m_strTarget);
        if (rc < 0 || !bSave) {
            // Never written, or the write failed: the source stays as it is.
            Unlink(target);
            return rc < 0 ? LD_E_CLOSE : XE_OK;
        }
        const bool ok = ReplaceFile(target, Utf16ToUtf8(over.m_strSource));
        Unlink(target);
        return ok ? XE_OK : LD_E_CLOSE;
    } catch (...) {
        return LD_E_CLOSE;
    }
}

}  // namespace LedrixR
