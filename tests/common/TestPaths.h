// Paths the tests use: the source tree, the build tree, the shared material
// (peer fixtures and peer tools) and the ledrix command.
#pragma once

#include <cstdlib>
#include <string>

namespace ledrix_test {

inline std::string SourceDir() { return LEDRIX_SOURCE_DIR; }
inline std::string BinaryDir() { return LEDRIX_BINARY_DIR; }
inline std::string SharedDir() { return LEDRIX_SHARED_DIR; }
inline std::string PeersDir() { return SharedDir() + "/fixtures/peers"; }
inline std::string PeerTool(const std::string& name) { return SharedDir() + "/tools/" + name; }
inline std::string CliPath() {
    const char* p = std::getenv("LEDRIX_CLI");
    return p ? p : BinaryDir() + "/ledrix";
}
// The Debian python that has xlrd and olefile.
inline std::string SystemPython() { return "/usr/bin/python3"; }

}  // namespace ledrix_test
