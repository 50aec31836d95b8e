// ledrix dump: the JSON form against xlrd's truth, the CSV layout, and
// failures on unreadable input.
#include <gtest/gtest.h>

#include <string>

#include "common/TestPaths.h"
#include "common/TestUtil.h"
#include "read/PeerTruth.h"

using namespace ledrix_test;

namespace {

// The tests run the command-line program as a separate process and judge it by its exit code and
// standard output. Dump puts its arguments into a shell command unquoted, so callers quote file
// names themselves, and it discards the error output. The JSON form is parsed and matched cell by
// cell with stored truth files, the CSV form is checked for a few exact pieces of text, and bad
// input must give the right exit code with no output.
CommandResult Dump(const std::string& args) { return RunCommand(ShellQuote(CliPath()) + " dump " + args + " 2>/dev/null"); }

TEST(CliDump, JsonEqualsTheTruth) {
    for (const char* name : {"lo-values-a.xls", "gnm5-japanese-a.xls", "xlwt-values-a.xls"}) {
        std::string path = PeersDir() + "/" + name;
        CommandResult r = Dump("--json " + ShellQuote(path));
        ASSERT_EQ(r.exitCode, 0) << name;
        Json got = Json::Parse(r.out);
        Json truth = Json::Parse(ReadTruthText(path));
        // The counts must agree first, because the loop uses one index for both sheet lists.
        ASSERT_EQ(got["sheets"].size(), truth["sheets"].size()) << name;
        for (std::size_t s = 0; s < got["sheets"].size(); ++s) {
            const Json& gs = got["sheets"][s];
            const Json& ts = truth["sheets"][s];
            EXPECT_EQ(gs["name"].str, ts["name"].str);
            EXPECT_EQ(gs["visibility"].str, ts["visibility"].str);
            TruthCells want = TruthCellsOf(ts);
            std::size_t n = 0;
            for (const Json& c : gs["cells"].arr) {
                // A dumped cell is an array of row, column, kind and, where there is one, the
                // value. The truth is looked up by row and column, so the order of the cells in
                // the dump does not matter.
                auto it = want.find({static_cast<int>(c[0].num), static_cast<int>(c[1].num)});
                ASSERT_NE(it, want.end()) << name << " R" << c[0].num << "C" << c[1].num;
                const TruthCell& t = it->second;
                const std::string& kind = c[2].str;
                std::string where = std::string(name) + " " + ts["name"].str + " R" + std::to_string(it->first.first) +
                                    "C" + std::to_string(it->first.second);
                // The truth's type decides which kind is expected. Dates count as numbers, since a
                // BIFF cell stores a date as a number and a format. Numbers must match exactly,
                // without a tolerance.
                switch (t.ctype) {
                    case XL_TEXT: EXPECT_TRUE(kind == "text" && c[3].str == t.text) << where; break;
                    case XL_NUMBER:
                    case XL_DATE: EXPECT_TRUE(kind == "number" && c[3].num == t.num) << where; break;
                    case XL_BOOL: EXPECT_TRUE(kind == "bool" && c[3].b == t.b) << where; break;
                    case XL_ERROR: EXPECT_TRUE(kind == "error" && c[3].str == t.text) << where; break;
                    case XL_BLANK: EXPECT_EQ(kind, "blank") << where; break;
                }
                ++n;
            }
            // The loop visits what the dump holds, so a cell that was left out shows up in this
            // count.
            EXPECT_EQ(n, want.size()) << name << " sheet " << s << ": every cell once";
        }
    }
}

TEST(CliDump, CsvBlocksPerSheet) {
    CommandResult r = Dump(ShellQuote(PeersDir() + "/lo-values-a.xls"));
    // A search backwards from position 0 can match there alone, so the next check is a test for
    // the start of the output.
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("# sheet 0: Values\nNumber,Formatted,Date,Text,Boolean\n0,-1234.5678,1,", 0), 0u)
        << r.out.substr(0, 200);
    // The leading line break makes sure that the heading starts a line of its own.
    EXPECT_NE(r.out.find("\n# sheet 3: Hidden (hidden)\n"), std::string::npos);
    EXPECT_NE(r.out.find("\"line one\nline two\""), std::string::npos) << "a line break is quoted";
    EXPECT_NE(r.out.find("\"quote \"\" mark\""), std::string::npos) << "a quote is doubled";
}

TEST(CliDump, UnreadableInputFails) {
    TempDir dir;
    WriteFile(dir.file("junk.xls"), {'n', 'o', 't', ' ', 'x', 'l', 's'});
    const struct {
        std::string args;
        int exitCode;
        const char* why;
    } cases[] = {
        {ShellQuote(dir.file("junk.xls")), 1, "not a compound document"},
        {ShellQuote(dir.file("missing.xls")), 1, "no such file"},
        {ShellQuote(PeersDir() + "/lo-pass-a.xls"), 1, "protected with a password"},
        {ShellQuote(PeersDir() + "/gnm-dual-a.xls"), 1, "both workbook streams"},
        {"", 2, "no file named"},
        {"--bogus x.xls", 2, "unknown option"},
    };
    // Code 1 means that the file could not be read, code 2 that the command line was wrong.
    for (const auto& c : cases) {
        CommandResult r = Dump(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.why;
        EXPECT_TRUE(r.out.empty()) << c.why << ": nothing on standard output";
    }
}

}  // namespace
