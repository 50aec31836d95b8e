// ledrix demo: a compound document with the version's class id and one
// workbook stream, as olefile reads it (its contents are checked by
// tests/write/test_write_interop.cpp).
#include <gtest/gtest.h>

#include <string>

#include "io/IoTestUtil.h"

using namespace ledrix_test;

namespace {

struct DemoCase {
    const char* args;
    const char* stream;
    const char* clsid;
};

const DemoCase kDemoCases[] = {
    {"", "Workbook", "00020820-0000-0000-C000-000000000046"},        // BIFF8 by default
    {"--biff5", "Book", "00020810-0000-0000-C000-000000000046"},     // BIFF5
};

TEST(CliDemo, WritesTheVersionsDocument) {
    for (const auto& c : kDemoCases) {
        TempDir tmp;
        std::string out = tmp.file("demo.xls");
        CommandResult r = RunCommand(ShellQuote(CliPath()) + " demo " + ShellQuote(out) + " " + c.args);
        ASSERT_EQ(r.exitCode, 0) << c.args;
        OleView ole = RunOleCheck(out);
        ASSERT_TRUE(ole.bRan) << ole.raw;
        EXPECT_TRUE(ole.issues.empty()) << Join(ole.issues);
        EXPECT_EQ(ole.rootClsid, c.clsid) << c.args;
        ASSERT_EQ(ole.elements.size(), 1u) << ole.raw;
        ASSERT_EQ(ole.elements.count(c.stream), 1u) << ole.raw;
        EXPECT_GT(ole.elements[c.stream].size, 0u);
    }
}

TEST(CliDemo, BadArguments) {
    TempDir tmp;
    EXPECT_NE(RunCommand(ShellQuote(CliPath()) + " demo 2>/dev/null").exitCode, 0);
    EXPECT_NE(RunCommand(ShellQuote(CliPath()) + " demo " + ShellQuote(tmp.file("no/dir/x.xls")) + " 2>/dev/null")
                  .exitCode,
              0);
}

}  // namespace
