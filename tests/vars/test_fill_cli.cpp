// ledrix fill on the sample template (ledrix demo --template): the filled
// workbook as peer-dump (xlrd) reads it, values from a file and from
// standard input, and the failures: a message, a non-zero exit and no
// output file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cli/FillJson.h"
#include "common/TestPaths.h"
#include "common/TestUtil.h"
#include "engine/text/Unicnv.h"

using namespace ledrix_test;
using ledrix_cli::json::Value;

namespace {

// One dumped cell. PeerDump fills text and num from the same JSON element, so ctype decides which
// of the two carries the value; xf is the format index that the fill test compares before and
// after.
struct DumpCell {
    int ctype = 0;
    std::string text;   // text cells
    double num = 0;     // number and date cells
    int xf = -1;
};
using DumpSheet = std::map<std::pair<int, int>, DumpCell>;   // (row, col)

// Sheet 0 of peer-dump's JSON, read with the fill command's own JSON reader.
DumpSheet PeerDump(const std::string& file) {
    DumpSheet out;
    const CommandResult r = RunCommand(ShellQuote(PeerTool("peer-dump")) + " " + ShellQuote(file));
    EXPECT_EQ(r.exitCode, 0) << file;
    Value doc;
    ledrix_cli::json::Error e;
    // A parse failure is recorded as a test failure and gives an empty map, so a caller that needs
    // cells has to check for them before it looks any up.
    if (!ledrix_cli::json::Parse(r.out, doc, e, 64)) {
        ADD_FAILURE() << "peer-dump output: " << e.what;
        return out;
    }
    // Linear lookup that returns the first member with this key, or nullptr. The pointer refers
    // into the parsed tree, so doc must outlive every result.
    auto member = [](const Value& o, std::u16string_view k) -> const Value* {
        for (const auto& m : o.members)
            if (m.first == k) return &m.second;
        return nullptr;
    };
    const Value* sheets = member(doc, u"sheets");
    if (!sheets || sheets->items.empty()) return out;
    const Value* cells = member(sheets->items[0], u"cells");
    if (!cells) return out;
    for (const Value& c : cells->items) {
        // A cell is an array of row, column, type, value and format index. Shorter arrays are
        // skipped, which keeps the fixed indexes 0 to 4 below in range.
        if (c.items.size() < 5) continue;
        DumpCell d;
        d.ctype = static_cast<int>(c.items[2].num);
        d.text = LedrixR::Utf16ToUtf8(c.items[3].str);
        d.num = c.items[3].num;
        d.xf = static_cast<int>(c.items[4].num);
        out[{static_cast<int>(c.items[0].num), static_cast<int>(c.items[1].num)}] = d;
    }
    return out;
}

// Joins standard error to the captured output, so that tests can look for messages in r.out. The
// arguments go to the shell as they stand; callers must quote paths themselves.
CommandResult Ledrix(const std::string& args) { return RunCommand(ShellQuote(CliPath()) + " " + args + " 2>&1"); }

// Gives each test its own temporary directory with a freshly generated sample template in it, so
// nothing one test writes can reach another.
class FillCli : public ::testing::Test {
protected:
    void SetUp() override {
        tmpl = dir.file("invoice.xlt");
        // A fatal failure here keeps the test body from running, so no test goes on without a
        // template.
        ASSERT_EQ(Ledrix("demo --template " + ShellQuote(tmpl)).exitCode, 0);
    }
    std::string Values(const std::string& json) {
        // The counter gives each call a new name (v1.json, v2.json, ...), so one test can write
        // several values files without overwriting an earlier one. The returned path is not
        // shell-quoted.
        const std::string p = dir.file("v" + std::to_string(++n) + ".json");
        WriteFile(p, std::vector<std::uint8_t>(json.begin(), json.end()));
        return p;
    }
    TempDir dir;
    std::string tmpl;
    int n = 0;
};

// Keys appear both with and without the ** prefix, and "**date" is in lower case. The three arrays
// have null at the same index 2, so one whole item row is left alone: with the first element at
// row 7, index 2 falls on row 9 and index 3 on row 10.
const char* kInvoice = R"({
  "Customer": "Acme Ltd.",
  "**date": 45291,
  "Number": "INV-0042",
  "Item": ["Widget", "Gadget", null, "Spare part"],
  "Qty": [3, 1, null, 12],
  "Price": [9.5, 120, null, 0.25],
  "Note": "'=not a formula"
})";

TEST_F(FillCli, FillsTheSampleTemplate) {
    const std::string out = dir.file("invoice.xls");
    const CommandResult r = Ledrix("fill " + ShellQuote(tmpl) + " " + ShellQuote(out) + " " + ShellQuote(Values(kInvoice)));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The unfilled template is dumped too, as the reference for the format check further down.
    const DumpSheet before = PeerDump(tmpl), after = PeerDump(out);
    ASSERT_FALSE(after.empty());

    // Rows and columns count from 0. A null text selects the numeric comparison; otherwise num is
    // ignored. The types are xlrd's: 1 text, 2 number, 3 date, 6 blank.
    struct Want {
        int row, col, ctype;
        const char* text;
        double num;
        const char* why;
    };
    static const Want wants[] = {
        {2, 1, 1, "Acme Ltd.", 0, "**Customer, first occurrence"},
        {22, 1, 1, "Acme Ltd.", 0, "**Customer, second occurrence"},
        {3, 1, 3, nullptr, 45291, "a number in the template's date format (xlrd: date)"},
        {4, 1, 1, "INV-0042", 0, "**Number"},
        {7, 0, 1, "Widget", 0, "array element 0 at the occurrence"},
        {8, 0, 1, "Gadget", 0, "element 1 one row below"},
        {10, 0, 1, "Spare part", 0, "null leaves a row as it was"},
        {7, 1, 2, nullptr, 3, "**Qty"},
        {10, 1, 2, nullptr, 12, ""},
        {8, 2, 2, nullptr, 120, "**Price"},
        {10, 2, 2, nullptr, 0.25, ""},
        {20, 0, 1, "=not a formula", 0, "a leading apostrophe makes a formula-looking text"},
        {0, 0, 1, "Invoice", 0, "other cells stay"},
        {18, 2, 1, "Total", 0, ""},
    };
    for (const Want& w : wants) {
        auto it = after.find({w.row, w.col});
        // Must be fatal, because the lines below dereference the iterator.
        ASSERT_NE(it, after.end()) << w.why;
        EXPECT_EQ(it->second.ctype, w.ctype) << w.row << "," << w.col << " " << w.why;
        if (w.text)
            EXPECT_EQ(it->second.text, w.text) << w.why;
        else
            EXPECT_DOUBLE_EQ(it->second.num, w.num) << w.why;
    }
    // Every template cell keeps its format; no keyword text is left.
    for (const auto& [pos, c] : before) {
        // Compares format indexes, not just how the formats look: filling has to keep the very XF
        // of each template cell, including those that receive values.
        auto it = after.find(pos);
        ASSERT_NE(it, after.end()) << pos.first << "," << pos.second;
        EXPECT_EQ(it->second.xf, c.xf) << pos.first << "," << pos.second;
    }
    for (const auto& [pos, c] : after) EXPECT_EQ(c.text.find("**"), std::string::npos) << pos.first << "," << pos.second;
    // Element 2 of Item belongs at row 7 + 2 = 9, counted from 0. The keyword scan above would
    // also pass if the cell held other text, so the blank type is checked here.
    EXPECT_EQ(after.at({9, 0}).ctype, 6) << "row 10 skipped by null: a blank with its format";
}

TEST_F(FillCli, ValuesFromStandardInputAndFormulas) {
    const std::string out = dir.file("stdin.xls");
    // The keys differ in case from those in kInvoice and still have to match. After JSON
    // unescaping the first value is ="Dr "&"Who", a formula, and 1.5e3 must arrive as 1500.
    const std::string json = R"({"customer": "=\"Dr \"&\"Who\"", "NUMBER": -7, "Note": 1.5e3})";
    // No values argument follows the output path, which makes fill read standard input. printf
    // with '%s' passes the backslashes of the JSON through unchanged, and the pipeline's exit
    // status is that of fill, its last command.
    const CommandResult r = RunCommand("printf '%s' " + ShellQuote(json) + " | " + ShellQuote(CliPath()) + " fill " +
                                       ShellQuote(tmpl) + " " + ShellQuote(out) + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const DumpSheet s = PeerDump(out);
    // Guards the at() calls below, which throw when a cell is absent.
    ASSERT_TRUE(s.count({2, 1}) && s.count({4, 1}) && s.count({20, 0}));
    EXPECT_DOUBLE_EQ(s.at({4, 1}).num, -7);
    EXPECT_DOUBLE_EQ(s.at({20, 0}).num, 1500);
    // DumpCell has no mark for formulas, so this script walks the Workbook stream itself: each
    // record has a 4-byte header of id and length, and for id 6 (FORMULA) it prints the row and
    // column that open the body.
    const CommandResult f = RunCommand("/usr/bin/python3 -c " +
                                       ShellQuote("import sys,olefile,struct\n"
                                                  "d=olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()\n"
                                                  "p=0\n"
                                                  "while p+4<=len(d):\n"
                                                  " i,n=struct.unpack_from('<HH',d,p)\n"
                                                  " if i==6: print(struct.unpack_from('<HH',d,p+4))\n"
                                                  " p+=4+n\n") +
                                       " " + ShellQuote(out));
    // Both occurrences of the variable must hold the formula. The opening parenthesis keeps the
    // two searches apart: "(2, 1)" is not a substring of "(22, 1)".
    EXPECT_NE(f.out.find("(2, 1)"), std::string::npos) << "**Customer holds a formula\n" << f.out;
    EXPECT_NE(f.out.find("(22, 1)"), std::string::npos) << f.out;
}

TEST_F(FillCli, FailuresLeaveNoOutput) {
    struct Case {
        const char* json;       // null: no values file argument ...
        const char* extra;      // ... but this argument text instead
        int exit;
        const char* message;
        const char* why;
    };
    // Exit code 1 stands for input that cannot be used, 2 for a wrong command line. An empty
    // message matches any output, so such a row checks only the code and the absence of a file. In
    // the unclosed object the text is 16 characters long, so the error is placed at column 17,
    // just past its end.
    static const Case cases[] = {
        {R"({"Customer": "x",})", nullptr, 1, "malformed JSON", "trailing comma"},
        {"{\"Customer\": \"x\"", nullptr, 1, ":1:17: malformed JSON", "unclosed object, with its place"},
        {R"({"Customr": "x", "Nope": 2})", nullptr, 1, "unknown variables \"**Customr\", \"**Nope\"", "typos are named"},
        {R"({"Customer": true})", nullptr, 1, "true and false", "booleans"},
        {R"({"Customer": {"a": 1}})", nullptr, 1, "objects are not values", "an object value"},
        {R"({"Item": [["a"]]})", nullptr, 1, "nested too deeply", "arrays of arrays"},
        {R"(["Customer"])", nullptr, 1, "one JSON object", "not an object"},
        {R"({"": 1})", nullptr, 1, "empty variable name", ""},
        {R"({"Total": "=SUM(("})", nullptr, 1, "", "no such variable (Total is a label)"},
        {R"({"Customer": "=SUM(("})", nullptr, 1, "does not compile", "a formula that does not compile"},
        {nullptr, "/nonexistent/values.json", 1, "cannot read the values file", "missing values file"},
        {nullptr, "--verbose", 2, "usage", "unknown option"},
    };
    for (const Case& c : cases) {
        // The cases share one output name, so a file left behind by one case would make the later
        // ones fail as well.
        const std::string out = dir.file("fail.xls");
        // The extra text takes the place of the values path, so "--verbose" is tried as the last
        // argument.
        const std::string arg = c.json ? ShellQuote(Values(c.json)) : ShellQuote(c.extra);
        const CommandResult r = Ledrix("fill " + ShellQuote(tmpl) + " " + ShellQuote(out) + " " + arg);
        EXPECT_EQ(r.exitCode, c.exit) << c.why << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.why << "\n" << r.out;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.why;
    }
    // A template that is not there, or not a workbook.
    const std::string out = dir.file("fail.xls");
    // An empty object is used as the values here and for the junk file, so that the template is
    // what the command has to reject.
    CommandResult r = Ledrix("fill " + ShellQuote(dir.file("none.xlt")) + " " + ShellQuote(out) + " " +
                             ShellQuote(Values("{}")));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("cannot open the template"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(out));
    const std::string junk = dir.file("junk.xlt");
    // The file exists and can be read but holds only the letter A, which separates this case from
    // the missing template above.
    WriteFile(junk, std::vector<std::uint8_t>(4096, 0x41));
    r = Ledrix("fill " + ShellQuote(junk) + " " + ShellQuote(out) + " " + ShellQuote(Values("{}")));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(out));
    // The output may not be the template itself; the template is unchanged.
    const std::vector<std::uint8_t> bytes = ReadFile(tmpl);
    // The output path exists beforehand here, so the existence check used above would prove
    // nothing; the bytes read before the run are compared with those after it instead.
    r = Ledrix("fill " + ShellQuote(tmpl) + " " + ShellQuote(tmpl) + " " + ShellQuote(Values(R"({"Note": "x"})")));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadFile(tmpl), bytes);
}

}  // namespace
