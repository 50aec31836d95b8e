// Finding the cells a defined name stands for, in books written by other
// programs: every name of the peer corpus whose formula is a plain cell or
// area reference is looked up, in the book opened read-only and loaded as a
// template, and must give the area xlrd shows for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/TestPaths.h"
#include "common/TestUtil.h"
#include "engine/edit/Names.h"
#include "engine/read/Loader.h"
#include "engine/read/ReadEngine.h"
#include "engine/text/Unicnv.h"
#include "engine/write/Engine.h"
#include "read/PeerTruth.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

// Zero-based column number, read in base 26 with A as 1: "AB" gives 1 * 26 + 2 - 1 = 27. Only
// capitals work, which the pattern in CasesOf ensures.
int ColumnOf(const std::string& letters) {
    int c = 0;
    for (char ch : letters) c = c * 26 + (ch - 'A' + 1);
    return c - 1;
}

struct NameCase {
    std::u16string name;
    int sheet;  // the sheet the lookup is made from
    XlNameRect want;
};

// Names of a truth file that reference one area of one sheet.
std::vector<NameCase> CasesOf(const Json& truth) {
    // The position in this list is the sheet number used for the lookups, so the order of the
    // truth file must be kept.
    std::vector<std::string> sheets;
    for (const Json& s : truth["sheets"].arr) sheets.push_back(s["name"].str);
    // Groups 1 to 3 are the sheet and the first corner, 4 and 5 the optional second corner. The
    // whole formula has to match, so constants, unions, relative references and whole columns such
    // as $A:$B drop out.
    static const std::regex ref(R"(^'?([^'!]+)'?!\$([A-Z]{1,2})\$(\d+)(?::\$([A-Z]{1,2})\$(\d+))?$)");
    std::vector<NameCase> out;
    for (const Json& n : truth["names"].arr) {
        const std::string name = n["name"].str;
        if (n["hidden"].b || n["macro"].b) continue;
        if (n["builtin"].b && name != "Print_Area" && name != "Print_Titles") continue;
        std::smatch m;
        const std::string f = n["formula_text"].str;
        if (!std::regex_match(f, m, ref)) continue;
        int sheet = -1;
        for (std::size_t i = 0; i < sheets.size(); ++i)
            if (sheets[i] == m[1].str()) sheet = static_cast<int>(i);
        // A reference to a sheet the truth file does not list cannot be looked up.
        if (sheet < 0) continue;
        int scope = static_cast<int>(n["scope"].num);
        // Rows turn zero-based too, and a single cell keeps -1 for right and bottom: $B$3 gives
        // {1, 2, -1, -1}, while $B$3:$D$5 gives {1, 2, 3, 4}.
        XlNameRect r{ColumnOf(m[2].str()), std::stoi(m[3].str()) - 1, -1, -1};
        if (m[4].matched) r = {r.left, r.top, ColumnOf(m[4].str()), std::stoi(m[5].str()) - 1};
        // A local name is looked up from the sheet it belongs to. A global one has a negative
        // scope and is looked up from the sheet it refers to, because it is not found from another
        // sheet.
        out.push_back({Utf8ToUtf16(name), scope >= 0 ? scope : sheet, r});
    }
    return out;
}

std::vector<std::string> PeersWithNames() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(PeersDir())) {
        const std::string file = e.path().filename().string();
        const std::string ext = e.path().extension().string();
        if (ext != ".xls" && ext != ".xlt") continue;
        // Protected books need their passwords; the dual-stream book is
        // refused by the reader.
        if (file.rfind("lo-pass", 0) == 0 || file.find("poi-rc4") == 0 || file.find("cryptoapi") != std::string::npos ||
            file.find("xor") != std::string::npos || file.find("dual") != std::string::npos)
            continue;
        Json truth = Json::Parse(ReadTruthText(e.path().string()));
        // Books that yield no case are left out, so each test instance has at least one name to
        // check.
        if (!CasesOf(truth).empty()) out.push_back(file);
    }
    // The order of a directory iterator is unspecified; sorting keeps the order of the tests
    // stable.
    std::sort(out.begin(), out.end());
    return out;
}

class PeerNames : public ::testing::TestWithParam<std::string> {};

// Runs the same lookups on any open handle. A failed ASSERT_EQ returns from this function only, so
// the caller still goes on to close the handle.
void Check(std::uint32_t id, const std::vector<NameCase>& cases, const std::string& how) {
    for (const NameCase& c : cases) {
        XlNameRect got;
        ASSERT_EQ(XP_GetCellNameW(id, c.sheet, c.name.c_str(), &got), 0) << how << ": " << Utf16ToUtf8(c.name);
        EXPECT_EQ(got.left, c.want.left) << how << ": " << Utf16ToUtf8(c.name);
        EXPECT_EQ(got.top, c.want.top) << how << ": " << Utf16ToUtf8(c.name);
        EXPECT_EQ(got.right, c.want.right) << how << ": " << Utf16ToUtf8(c.name);
        EXPECT_EQ(got.bottom, c.want.bottom) << how << ": " << Utf16ToUtf8(c.name);
        // Names compare without regard to case.
        std::u16string upper = c.name;
        for (auto& ch : upper)
            if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - 32);
        EXPECT_EQ(XP_GetCellNameW(id, c.sheet, upper.c_str(), &got), 0) << how;
    }
    // Without this, a lookup that answered 0 for whatever it is asked could pass the return code
    // checks above.
    XlNameRect none;
    EXPECT_EQ(XP_GetCellNameW(id, 0, u"NoSuchNameAnywhere", &none), -32) << how;
}

TEST_P(PeerNames, AreasAreWhatXlrdShows) {
    const std::string path = PeersDir() + "/" + GetParam();
    const std::vector<NameCase> cases = CasesOf(Json::Parse(ReadTruthText(path)));
    const std::u16string file = Utf8ToUtf16(path);

    std::uint32_t id = 0;
    ASSERT_EQ(XP_Open2W(file.c_str(), &id), 0);
    Check(id, cases, "read-only");
    XP_ReadClose(id);

    // Declared before the book is opened, so the folder is still there when XP_OpenClose runs and
    // goes away only at the end of the test.
    TempDir tmp;
    const std::u16string out = Utf8ToUtf16(tmp.file("out.xls"));
    ASSERT_EQ(XP_OpenW(file.c_str(), out.c_str(), &id, nullptr, nullptr), 0);
    Check(id, cases, "template");
    XP_OpenClose(id, 0);
}

// The corpus is scanned when the tests are registered, before the first one runs, and each file
// becomes a test of its own.
INSTANTIATE_TEST_SUITE_P(Corpus, PeerNames, ::testing::ValuesIn(PeersWithNames()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                             // googletest accepts only letters, digits and underscores here:
                             // "a-b.xls" becomes "a_b_xls".
                             std::string s = i.param;
                             for (char& c : s)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return s;
                         });

TEST(Names, GlobalNamesCountOnlyOnTheirOwnSheetAndConstantsHaveNoArea) {
    // lo-template-a.xlt: "Items" is a global name for Lists!$A$1:$A$3 (sheet
    // 1), "TaxRate" the constant 0.1, Print_Area local to sheet 0.
    const std::u16string file = Utf8ToUtf16(PeersDir() + "/lo-template-a.xlt");
    std::uint32_t id = 0;
    ASSERT_EQ(XP_Open2W(file.c_str(), &id), 0);
    XlNameRect r;
    EXPECT_EQ(XP_GetCellNameW(id, 1, u"Items", &r), 0);
    EXPECT_EQ(XP_GetCellNameW(id, 0, u"Items", &r), -32) << "the reference is on another sheet";
    EXPECT_EQ(XP_GetCellNameW(id, 0, u"TaxRate", &r), -32) << "a constant has no area";
    EXPECT_EQ(XP_GetCellNameW(id, 0, u"print_area", &r), 0);
    EXPECT_EQ(XP_GetCellNameW(id, 1, u"Print_Area", &r), -32) << "local to sheet 0";
    // Bad arguments, a null name or a negative sheet, have their own code, -34, apart from the -32
    // of a name with no area for that sheet.
    EXPECT_EQ(XP_GetCellNameW(id, 0, nullptr, &r), -34);
    EXPECT_EQ(XP_GetCellNameW(id, -1, u"Items", &r), -34);
    XP_ReadClose(id);
    EXPECT_EQ(XP_GetCellNameW(id, 0, u"Items", &r), -3) << "closed handle";
}

}  // namespace
