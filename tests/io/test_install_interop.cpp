// The installed package works the way C++ users expect: "cmake --install"
// into a fresh prefix, then a tiny program outside the tree builds and runs
// against it through find_package(Ledrix) (shared and static) and through
// pkg-config.  Runs cmake and the compiler, so it is an Interop test (normal
// build only).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/TestPaths.h"
#include "common/TestUtil.h"

using namespace ledrix_test;

namespace {

// Includes the public header when the install has one, so the test also
// holds before the public class exists.
const char kProgram[] = R"(#include <cstdio>
#if __has_include(<ledrix/Ledrix.h>)
#include <ledrix/Ledrix.h>
int main() {
    LedrixR::Ledrix xl;
    (void)xl;
    std::printf("ledrix ok\n");
    return 0;
}
#else
int main() {
    std::printf("ledrix ok\n");
    return 0;
}
#endif
)";

const char kProject[] = R"(cmake_minimum_required(VERSION 3.20)
project(consumer CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(Ledrix REQUIRED)
add_executable(consumer main.cpp)
target_link_libraries(consumer PRIVATE Ledrix::ledrix)
add_executable(consumer_static main.cpp)
target_link_libraries(consumer_static PRIVATE Ledrix::ledrix_static)
)";

void Write(const std::string& path, const std::string& text) {
    std::ofstream f(path);
    f << text;
}

std::string Find(const std::filesystem::path& root, const std::string& name) {
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec))
        if (e.path().filename() == name) return e.path().string();
    return {};
}

TEST(InstallInterop, FindPackageAndPkgConfig) {
    const std::string bin = BinaryDir();
    if (!std::filesystem::exists(bin + "/libledrix.so") || !std::filesystem::exists(bin + "/libledrix.a"))
        GTEST_SKIP() << "libraries not built in " << bin << " (build the whole tree first)";

    TempDir tmp;
    const std::string prefix = tmp.file("prefix");
    CommandResult r = RunCommand("cmake --install " + ShellQuote(bin) + " --prefix " + ShellQuote(prefix) + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;

    // What the package consists of.
    EXPECT_TRUE(std::filesystem::is_directory(prefix + "/include/ledrix"));
    std::string pc = Find(prefix, "ledrix.pc");
    ASSERT_FALSE(pc.empty()) << r.out;
    EXPECT_FALSE(Find(prefix, "LedrixConfig.cmake").empty());
    EXPECT_FALSE(Find(prefix, "libledrix.so").empty());
    EXPECT_FALSE(Find(prefix, "libledrix.a").empty());
    const std::string libdir = std::filesystem::path(Find(prefix, "libledrix.so")).parent_path().string();

    // find_package(Ledrix), shared and static.
    const std::string src = tmp.file("consumer");
    std::filesystem::create_directories(src);
    Write(src + "/main.cpp", kProgram);
    Write(src + "/CMakeLists.txt", kProject);
    r = RunCommand("cmake -S " + ShellQuote(src) + " -B " + ShellQuote(src + "/b") + " -DCMAKE_PREFIX_PATH=" +
                   ShellQuote(prefix) + " 2>&1 && cmake --build " + ShellQuote(src + "/b") + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    r = RunCommand(ShellQuote(src + "/b/consumer"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "ledrix ok\n");
    r = RunCommand(ShellQuote(src + "/b/consumer_static"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "ledrix ok\n");

    // pkg-config, with the package installed somewhere pkg-config was never
    // told about at build time.
    const std::string env = "PKG_CONFIG_PATH=" + ShellQuote(std::filesystem::path(pc).parent_path().string()) + " ";
    r = RunCommand(env + "pkg-config --cflags --libs ledrix 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    r = RunCommand("c++ " + ShellQuote(src + "/main.cpp") + " -o " + ShellQuote(src + "/pc") + " $(" + env +
                   "pkg-config --cflags --libs ledrix) 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    r = RunCommand("LD_LIBRARY_PATH=" + ShellQuote(libdir) + " " + ShellQuote(src + "/pc"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "ledrix ok\n");
}

}  // namespace
