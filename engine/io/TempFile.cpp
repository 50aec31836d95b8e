/*
 * Creates a uniquely named file, optionally keeps it open for writing, and deletes it on disposal.
 * The stored path marks ownership: it is set only once the file exists, and Dispose unlinks
 * whatever it names. Closing leaves the path in place, so the file can still be used by name and
 * is removed later.
 */
#include "engine/io/TempFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <new>

namespace LedrixR {

int CXlsTemporaryFile::Create(int bNotOpen, const std::string& szFolder) {
    Dispose();
    try {
        std::string folder = szFolder;
        if (folder.empty()) {
            std::error_code ec;
            folder = std::filesystem::temp_directory_path(ec).string();
            if (ec || folder.empty()) folder = "/tmp";
        }
        std::string tmpl = folder;
        if (tmpl.back() != '/') tmpl += '/';
        tmpl += "ledrix-XXXXXX";
        // mkostemp replaces the six X characters in place, so it needs the string's writable
        // buffer, and tmpl then holds the real name.
        int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (fd < 0) return 0;
        m_strPath = std::move(tmpl);
        if (bNotOpen) {
            ::close(fd);
        } else {
            m_fd = fd;
        }
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int CXlsTemporaryFile::Write(const void* pData, std::size_t count) {
    if (m_fd < 0) return 0;
    const auto* p = static_cast<const char*>(pData);
    // write may accept only part of the data, so the loop continues with the rest.
    while (count) {
        ssize_t w = ::write(m_fd, p, count);
        if (w < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        p += w;
        count -= static_cast<std::size_t>(w);
    }
    return 1;
}

int CXlsTemporaryFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    return 1;
}

void CXlsTemporaryFile::Dispose() {
    Close();
    if (!m_strPath.empty()) {
        ::unlink(m_strPath.c_str());
        m_strPath.clear();
    }
}

}  // namespace LedrixR
