// The function table against Apache POI's function metadata (Debian's
// libapache-poi-java), which was extracted from the OpenOffice.org
// documentation of the Excel file format: an independent list of function
// numbers and argument counts.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "common/TestUtil.h"
#include "engine/formula/FuncTable.h"
#include "engine/text/Unicnv.h"

using namespace LedrixR;

namespace {

struct PoiRow {
    std::string name;
    int min = 0, max = 0;
};

// Rows of functionMetadata.txt: index, name, min, max, return class, ...
// A later row with the same index replaces an earlier one, as POI reads it
// (the BIFF4 section redefines FIXED, USDOLLAR and DBCS).
std::map<int, PoiRow> ReadPoi(const std::string& text) {
    std::map<int, PoiRow> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        int idx;
        PoiRow r;
        if (f >> idx >> r.name >> r.min >> r.max) rows[idx] = r;
    }
    return rows;
}

// Where the table deliberately differs from POI.  Each entry: function
// number and the difference as the test words it.
const std::set<std::string> kAllowed = {
    // A call without arguments is refused; POI's metadata allows 0 here.
    "0 COUNT: min 1, POI 0",
    "4 SUM: min 1, POI 0",
    "169 COUNTA: min 1, POI 0",
    "183 PRODUCT: min 1, POI 0",
    "321 SUMSQ: min 1, POI 0",
    "336 CONCATENATE: min 1, POI 0",
    // Japanese builds name these functions differently from English ones.
    "13 YEN: name, POI DOLLAR",
    "204 DOLLAR: name, POI USDOLLAR",
    "215 JIS: name, POI DBCS",
};

TEST(FuncTablePeer, MatchesPoiMetadata) {
    if (!ledrix_test::HaveProgram("unzip")) GTEST_SKIP() << "unzip not installed";
    auto res = ledrix_test::RunCommand(
        "unzip -p /usr/share/java/poi.jar org/apache/poi/ss/formula/function/functionMetadata.txt 2>/dev/null");
    if (res.exitCode != 0 || res.out.empty()) GTEST_SKIP() << "POI jar not installed";
    const std::map<int, PoiRow> poi = ReadPoi(res.out);
    ASSERT_GT(poi.size(), 200u) << "metadata did not parse";

    std::set<std::string> diffs;
    for (const FUNCTBL_t& f : FunctionTable()) {
        const std::string name = Utf16ToUtf8(f.name);
        const std::string head = std::to_string(f.wNumber) + " " + name + ": ";
        auto it = poi.find(f.wNumber);
        if (it == poi.end()) {
            diffs.insert(head + "not in POI");
            continue;
        }
        if (it->second.name != name) diffs.insert(head + "name, POI " + it->second.name);
        if (it->second.min != f.byMinArgs)
            diffs.insert(head + "min " + std::to_string(f.byMinArgs) + ", POI " + std::to_string(it->second.min));
        if (it->second.max != f.byMaxArgs)
            diffs.insert(head + "max " + std::to_string(f.byMaxArgs) + ", POI " + std::to_string(it->second.max));
    }
    for (const std::string& d : diffs) EXPECT_TRUE(kAllowed.count(d)) << "unexpected difference: " << d;
    for (const std::string& a : kAllowed) EXPECT_TRUE(diffs.count(a)) << "allow-list entry no longer differs: " << a;
}

TEST(FuncTable, LookupByNameAndNumber) {
    struct Case {
        const char16_t* name;
        int number;   // -1: not found
        const char* why;
    } cases[] = {
        {u"COUNT", 0, "first row, number 0"},
        {u"SUM", 4, "common"},
        {u"ERROR.TYPE", 261, "dot in the name"},
        {u"SUMX2PY2", 305, "digits in the name"},
        {u"VARA", 367, "last row"},
        {u"sum", -1, "the caller upper-cases"},
        {u"SU", -1, "prefix of a name"},
        {u"SUMS", -1, "name plus a letter"},
        {u"", -1, "empty"},
    };
    for (const Case& c : cases) {
        const FUNCTBL_t* f = FindFunction(std::u16string_view(c.name));
        if (c.number < 0) {
            EXPECT_EQ(f, nullptr) << c.why;
            continue;
        }
        ASSERT_NE(f, nullptr) << c.why;
        EXPECT_EQ(f->wNumber, c.number) << c.why;
        EXPECT_EQ(FindFunction(static_cast<std::uint16_t>(c.number)), f) << c.why;
    }
    EXPECT_EQ(FindFunction(std::uint16_t{255}), nullptr) << "an unused number";
    // Every row is found by its own name and number.
    for (const FUNCTBL_t& f : FunctionTable()) {
        EXPECT_EQ(FindFunction(std::u16string_view(f.name)), &f);
        EXPECT_EQ(FindFunction(f.wNumber), &f);
    }
}

}  // namespace
