// The README's C++ example, built out of tree against the installed package
// (find_package(Ledrix)), run, and its file read by xlrd.  Runs cmake and
// the compiler, so it is an Interop test (normal build only).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/TestPaths.h"
#include "common/TestUtil.h"

namespace fs = std::filesystem;
using ledrix_test::RunCommand;
using ledrix_test::ShellQuote;

namespace {

// The first fenced block of that language after the heading.
std::string FencedBlock(const std::string& text, const std::string& heading, const std::string& lang) {
    // Looks for the heading first and then for the opening fence after it. The search does not
    // stop at the next heading, so a section without such a block would yield one from further
    // down. A missing heading, opening or closing fence gives an empty text.
    std::size_t at = text.find(heading);
    if (at == std::string::npos) return {};
    std::size_t open = text.find("```" + lang + "\n", at);
    if (open == std::string::npos) return {};
    // Skips three backticks, the language word and the newline: for "cpp" that is 4 + 3 = 7
    // characters, which lands on the first character of the code.
    open += 4 + lang.size();
    std::size_t close = text.find("```", open);
    return close == std::string::npos ? std::string() : text.substr(open, close - open);
}

TEST(PackageInterop, ReadmeExampleBuildsAgainstTheInstalledLibrary) {
    const fs::path bin = ledrix_test::BinaryDir();
    // Both library kinds are required before anything is installed; a build without one of them
    // skips the test instead of failing it.
    if (!fs::exists(bin / "libledrix.so") || !fs::exists(bin / "libledrix.a"))
        GTEST_SKIP() << "the libraries are not built in " << bin;
    std::ifstream readme(ledrix_test::SourceDir() + "/README.md");
    std::stringstream ss;
    ss << readme.rdbuf();
    const std::string cmake = FencedBlock(ss.str(), "## Using the library from C++", "cmake");
    const std::string cpp = FencedBlock(ss.str(), "## Using the library from C++", "cpp");
    // Checked before use, as an empty block would only show later as a puzzling cmake or compiler
    // failure.
    ASSERT_FALSE(cmake.empty());
    ASSERT_FALSE(cpp.empty());

    ledrix_test::TempDir dir;
    // Prefix, sources and build tree all lie under the temporary directory, so the install does
    // not touch the system.
    const fs::path prefix = dir.path() / "prefix", src = dir.path() / "src", build = dir.path() / "build";
    fs::create_directories(src);
    std::ofstream(src / "CMakeLists.txt") << cmake;
    std::ofstream(src / "main.cpp") << cpp;
    const std::string log = (dir.path() / "log.txt").string();
    // Runs one command and appends its output to a common log. On failure the whole log is
    // reported, earlier steps included, and the false result lets ASSERT_TRUE stop the test before
    // a later step runs on missing files.
    auto step = [&](const std::string& cmd) {
        auto r = RunCommand(cmd + " >>" + ShellQuote(log) + " 2>&1");
        if (r.exitCode != 0) {
            auto bytes = ledrix_test::ReadFile(log);
            ADD_FAILURE() << cmd << "\n" << std::string(bytes.begin(), bytes.end());
        }
        return r.exitCode == 0;
    };
    ASSERT_TRUE(step("cmake --install " + ShellQuote(bin.string()) + " --prefix " + ShellQuote(prefix.string())));
    // The prefix path is what leads find_package to the copy installed a moment ago.
    ASSERT_TRUE(step("cmake -S " + ShellQuote(src.string()) + " -B " + ShellQuote(build.string()) +
                     " -DCMAKE_PREFIX_PATH=" + ShellQuote(prefix.string())));
    ASSERT_TRUE(step("cmake --build " + ShellQuote(build.string())));
    const std::string out = (dir.path() / "hello.xls").string();
    // The README's project must build a program called hello that takes the output file as its
    // first argument; changing either there breaks this step.
    ASSERT_TRUE(step(ShellQuote((build / "hello").string()) + " " + ShellQuote(out)));

    auto r = RunCommand(ledrix_test::SystemPython() + " -c " +
                 ShellQuote("import sys, xlrd\n"
                            "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
                            "for r in range(s.nrows): print(s.row_values(r))\n") +
                 " " + ShellQuote(out));
    EXPECT_EQ(r.exitCode, 0);
    // xlrd does not calculate formulas, so the total 16.5 = 4.5 + 12.0 must already be stored in
    // the file.
    EXPECT_EQ(r.out,
              "['Item', 'Amount', '']\n"
              "['Tea', 4.5, 'paid']\n"
              "['Cake', 12.0, 'paid']\n"
              "['Total', 16.5, '']\n");
}

}  // namespace
