// Small helpers shared by the tests: running a command, temporary folders,
// reading and writing whole files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ledrix_test {

struct CommandResult {
    int exitCode = -1;
    std::string out;  // standard output (standard error goes to the test log)
};

// Runs a shell command line and captures its standard output.
CommandResult RunCommand(const std::string& cmdline);

// Quotes one word for the shell.
std::string ShellQuote(const std::string& s);

// True when an executable of that name is on PATH.
bool HaveProgram(const std::string& name);

// A fresh folder under the build tree, removed when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

std::vector<std::uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace ledrix_test
