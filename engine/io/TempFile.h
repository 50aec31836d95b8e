// CXlsTemporaryFile: a uniquely named temporary file that is deleted when
// the object goes away.
//
// The name is made by mkostemp, which creates the file exclusively
// (O_CREAT | O_EXCL, mode 0600) so that no other file is ever clobbered,
// and the descriptor is close-on-exec.
#pragma once

#include <cstddef>
#include <string>

namespace LedrixR {

class CXlsTemporaryFile {
public:
    CXlsTemporaryFile() = default;
    ~CXlsTemporaryFile() { Dispose(); }
    CXlsTemporaryFile(const CXlsTemporaryFile&) = delete;
    CXlsTemporaryFile& operator=(const CXlsTemporaryFile&) = delete;

    // Deletes any previous file, then creates a new empty file in szFolder
    // (empty: the system temporary folder, $TMPDIR or /tmp).  With bNotOpen
    // the file is only created (others use the name); otherwise it stays
    // open for writing.  1, or 0.
    int Create(int bNotOpen, const std::string& szFolder = {});
    // 1 when all bytes were written; 0 otherwise or when no file is open.
    int Write(const void* pData, std::size_t count);
    // Closes the descriptor, keeping the file.  1.
    int Close();
    // Closes and deletes the file.
    void Dispose();

    const std::string& Path() const { return m_strPath; }
    int Fd() const { return m_fd; }

private:
    std::string m_strPath;  // empty when no file exists
    int m_fd = -1;
};

}  // namespace LedrixR
