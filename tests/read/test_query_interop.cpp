// Sheet state and data validations checked against Apache POI, as an
// independent writer and reader (tests/read/tools/PoiSheetState.java):
//  - a book POI writes with a hidden, a very hidden, a protected and a
//    zero-hiding sheet, a merged range and three validations (a list "a,b,c",
//    a whole number between 1 and 10 over two ranges, a decimal >= 2.5) is
//    read back opened for reading and loaded as a template;
//  - the BIFF8 peer books with protection or validations are read by POI
//    and by the queries, and must agree.
// Validations are read from books being edited only (loaded templates);
// read books answer QY_E_MODE.  Validations whose formula is not a
// constant (POI shows a formula text: custom rules, lists taken from a
// range) give QY_E_FORMULA.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestPaths.h"
#include "common/TestUtil.h"
#include "engine/model/BookTable.h"
#include "engine/read/Loader.h"
#include "engine/read/Query.h"
#include "engine/read/ReadEngine.h"
#include "engine/text/Unicnv.h"
#include "read/MiniJson.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

const std::string kPoiJars =
    "/usr/share/java/poi.jar:/usr/share/java/commons-collections4.jar:/usr/share/java/commons-math3.jar:"
    "/usr/share/java/commons-codec.jar";

std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

std::string Unjson(const std::string& s) { return Json::Parse(s).str; }

struct PoiSheet {
    int index = 0;
    std::string name;
    int state = 0, protect = 0, zeros = 1, merges = 0;
};
struct PoiDv {
    int sheet = 0, type = 0, op = 0, blank = 0, showPrompt = 0, showError = 0, errorStyle = 0;
    std::string promptTitle, prompt, errorTitle, error, formula1, formula2, list, ranges, value1, value2;
};

// POI gives the constants of a numeric rule as values when they were
// stored as ptgNum and as formula text ("1", "10") when stored as ptgInt.
bool Number(const std::string& value, const std::string& formula, double& out) {
    const std::string& s = value != "-" ? value : formula;
    if (s.empty()) return false;
    std::size_t used = 0;
    try {
        out = std::stod(s, &used);
    } catch (...) {
        return false;
    }
    return used == s.size();
}
struct PoiBook {
    std::vector<PoiSheet> sheets;
    std::vector<PoiDv> dvs;
};

class QueryInterop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!HaveProgram("javac") || !HaveProgram("java")) return;
        s_classes = new TempDir;
        CommandResult c = RunCommand("javac -encoding UTF-8 -cp " + kPoiJars + " -d " + ShellQuote(s_classes->path().string()) +
                                     " " + ShellQuote(SourceDir() + "/tests/read/tools/PoiSheetState.java") + " 2>&1");
        s_ok = c.exitCode == 0;
    }
    static void TearDownTestSuite() {
        delete s_classes;
        s_classes = nullptr;
    }
    void SetUp() override {
        if (!s_ok) GTEST_SKIP() << "java or Apache POI missing";
    }
    static std::string Poi(const std::string& mode, const std::string& file) {
        CommandResult c = RunCommand("java -cp " + ShellQuote(s_classes->path().string()) + ":" + kPoiJars +
                                     " PoiSheetState " + mode + " " + ShellQuote(file));
        EXPECT_EQ(c.exitCode, 0) << mode << " " << file;
        return c.out;
    }
    static PoiBook PoiRead(const std::string& file) {
        PoiBook b;
        std::istringstream in(Poi("read", file));
        std::string line;
        while (std::getline(in, line)) {
            auto f = Split(line, '\t');
            if (f[0] == "sheet" && f.size() >= 7) {
                b.sheets.push_back({std::stoi(f[1]), Unjson(f[2]), std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]),
                                    std::stoi(f[6])});
            } else if (f[0] == "dv" && f.size() >= 18) {
                PoiDv d;
                d.sheet = std::stoi(f[1]);
                d.type = std::stoi(f[2]);
                d.op = std::stoi(f[3]);
                d.blank = std::stoi(f[4]);
                d.showPrompt = std::stoi(f[5]);
                d.showError = std::stoi(f[6]);
                d.promptTitle = Unjson(f[7]);
                d.prompt = Unjson(f[8]);
                d.errorTitle = Unjson(f[9]);
                d.error = Unjson(f[10]);
                d.formula1 = Unjson(f[11]);
                d.formula2 = Unjson(f[12]);
                d.list = Unjson(f[13]);
                d.ranges = f[14];
                d.errorStyle = std::stoi(f[15]);
                d.value1 = f[16];
                d.value2 = f[17];
                b.dvs.push_back(d);
            }
        }
        return b;
    }

    static inline TempDir* s_classes = nullptr;
    static inline bool s_ok = false;
};

std::string U8(const char16_t* s) { return Utf16ToUtf8(s); }

void CompareState(std::uint32_t id, const PoiBook& poi, const std::string& what) {
    ASSERT_EQ(XP_GetSheetCount(id), static_cast<std::int32_t>(poi.sheets.size())) << what;
    for (const PoiSheet& s : poi.sheets) {
        SCOPED_TRACE(what + " sheet " + s.name);
        char16_t name[64];
        ASSERT_EQ(XP_GetSheetNameW(id, s.index, name, 64), 0);
        EXPECT_EQ(U8(name), s.name);
        EXPECT_EQ(XP_GetSheetState(id, s.index) & 3, s.state);
        std::int32_t flag = -1;
        EXPECT_EQ(XP_IsProtectedSheet(id, s.index, &flag), 0);
        EXPECT_EQ(flag, s.protect);
        EXPECT_EQ(XP_GetDspZeros(id, s.index), s.zeros);
        EXPECT_EQ(XP_GetfMCellCnt(id, s.index), s.merges);
    }
    bool any = false;
    for (const PoiSheet& s : poi.sheets) any = any || s.protect;
    EXPECT_EQ(XP_CheckProtectedSheet(id), any ? QY_PROTECTED : 0) << what;
}

// The validations of an edited book against POI's, in sheet and file order.
void CompareValidations(std::uint32_t id, const PoiBook& poi, const std::string& what) {
    for (const PoiSheet& s : poi.sheets) {
        std::vector<const PoiDv*> mine;
        for (const PoiDv& d : poi.dvs)
            if (d.sheet == s.index) mine.push_back(&d);
        ASSERT_EQ(XP_GetDataValidationCount(id, s.index), static_cast<std::int32_t>(mine.size())) << what;
        for (std::size_t i = 0; i < mine.size(); ++i) {
            const PoiDv& p = *mine[i];
            SCOPED_TRACE(what + " sheet " + s.name + " validation " + std::to_string(i));
            tagDATAVALIDATION v;
            const std::int32_t rc = XP_GetDataValidation(id, s.index, static_cast<std::int32_t>(i), &v);
            double lo = 0, hi = 0;
            const bool isList = p.type == 3;
            const bool constant = p.type == 0 || (isList && !p.list.empty()) ||
                                  (!isList && p.type != 7 && Number(p.value1, p.formula1, lo));
            if (!constant) {
                EXPECT_EQ(rc, QY_E_FORMULA) << "formula " << p.formula1;
                continue;
            }
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(v.type, p.type);
            // POI reports the operator of a list rule as 0 whatever the
            // record holds (LibreOffice leaves 2 there).
            if (!isList) {
                EXPECT_EQ(v.op, p.op);
            }
            EXPECT_EQ(v.errorStyle, p.errorStyle);
            EXPECT_EQ(v.allowBlank, p.blank);
            EXPECT_EQ(v.showInputMessage, p.showPrompt);
            EXPECT_EQ(v.showErrorMessage, p.showError);
            EXPECT_EQ(U8(v.promptTitle), p.promptTitle);
            EXPECT_EQ(U8(v.prompt), p.prompt);
            EXPECT_EQ(U8(v.errorTitle), p.errorTitle);
            EXPECT_EQ(U8(v.errorText), p.error);
            EXPECT_EQ(U8(v.listData), p.list);
            if (!isList && p.type != 0) {
                // The second constant belongs to "between" and "not
                // between" only; other operators report the first twice.
                if (p.op > 1 || !Number(p.value2, p.formula2, hi)) hi = lo;
                EXPECT_EQ(v.minimum, lo);
                EXPECT_EQ(v.maximum, hi);
            }
            std::string ranges;
            for (const DVRANGE_t& r : v.ranges)
                ranges += (ranges.empty() ? "" : ";") + std::to_string(r.rwFirst) + ":" + std::to_string(r.rwLast) + ":" +
                          std::to_string(r.colFirst) + ":" + std::to_string(r.colLast);
            EXPECT_EQ(ranges, p.ranges);
            EXPECT_EQ(v.rangeCount, static_cast<std::int32_t>(v.ranges.size()));
        }
    }
}

void CheckBothKinds(const std::string& file, const PoiBook& poi) {
    const std::u16string name = Utf8ToUtf16(file);
    std::uint32_t id = 0;
    ASSERT_EQ(XP_Open2W(name.c_str(), &id), 0) << file;
    CompareState(id, poi, file + " (read)");
    EXPECT_EQ(XP_GetDataValidationCount(id, 0), QY_E_MODE) << "read books have no validation list";
    EXPECT_EQ(XP_ReadClose(id), 0);

    TempDir tmp;
    const std::u16string out = Utf8ToUtf16(tmp.file("out.xls"));
    ASSERT_EQ(XP_CreateTW(out.c_str(), name.c_str(), &id, nullptr), 0) << file;
    CompareState(id, poi, file + " (template)");
    CompareValidations(id, poi, file + " (template)");
    EXPECT_EQ(XP_OpenClose(id, 0), 0);
}

TEST_F(QueryInterop, PoiWrittenBookReadsAsPoiWroteIt) {
    TempDir tmp;
    const std::string file = tmp.file("state.xls");
    Poi("write", file);
    const PoiBook poi = PoiRead(file);
    // What the book was written with, so that a POI change cannot make the
    // comparison empty.
    ASSERT_EQ(poi.sheets.size(), 5u);
    EXPECT_EQ(poi.sheets[1].state, 1);
    EXPECT_EQ(poi.sheets[2].state, 2);
    EXPECT_EQ(poi.sheets[3].protect, 1);
    EXPECT_EQ(poi.sheets[4].zeros, 0);
    ASSERT_EQ(poi.dvs.size(), 3u);
    EXPECT_EQ(poi.dvs[0].list, "a,b,c");
    EXPECT_EQ(poi.dvs[1].value1, "1.0");
    EXPECT_EQ(poi.dvs[1].value2, "10.0");
    CheckBothKinds(file, poi);
}

TEST_F(QueryInterop, PeerBooksAgreeWithPoi) {
    // we-objects-a.xls is left out: POI 4.0.1 refuses its HLINK records.
    for (const char* f : {"poi-objects-a.xls", "poi-values-a.xls", "xlwt-format-a.xls", "lo-layout-a.xls",
                          "gnm-format-a.xls"}) {
        const std::string file = PeersDir() + "/" + f;
        CheckBothKinds(file, PoiRead(file));
    }
}

}  // namespace
