/*
 * Runs shell commands through popen, hands out temporary folders and moves whole files in and out
 * of byte vectors. HaveProgram is built on RunCommand and ShellQuote, and a TempDir makes its
 * folder under BinaryDir() and deletes it in its destructor.
 */
#include "common/TestUtil.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sys/wait.h>

#include "common/TestPaths.h"

namespace ledrix_test {

CommandResult RunCommand(const std::string& cmdline) {
    CommandResult r;
    FILE* p = popen(cmdline.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int st = pclose(p);
    // A command killed by a signal gives -1, as does a popen that failed.
    r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        // Nothing can be escaped inside single quotes, so the quote is closed, escaped and
        // reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

bool HaveProgram(const std::string& name) {
    return RunCommand("command -v " + ShellQuote(name) + " >/dev/null 2>&1").exitCode == 0;
}

TempDir::TempDir() {
    std::filesystem::path base = std::filesystem::path(BinaryDir()) / "test-tmp";
    std::filesystem::create_directories(base);
    std::string tmpl = (base / "t-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable, terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) m_path = buf.data();
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!m_path.empty() && !std::getenv("LEDRIX_KEEP_TMP")) std::filesystem::remove_all(m_path, ec);
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace ledrix_test
