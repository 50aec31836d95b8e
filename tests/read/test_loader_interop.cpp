// Template books checked by independent readers: every peer workbook opened
// as a template and written back unchanged reads the same in xlrd, converts
// to the same CSV text in LibreOffice and keeps its other streams byte for
// byte (olefile); POI's text of shared formulas is the same per cell;
// editing a few cells changes exactly those.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestPaths.h"
#include "common/TestUtil.h"
#include "engine/model/VarName.h"
#include "engine/read/Loader.h"
#include "engine/tables/Tables.h"
#include "engine/text/Unicnv.h"
#include "engine/write/Engine.h"
#include "engine/write/FormulaWrite.h"
#include "read/MiniJson.h"
#include "read/PeerTruth.h"
#include "read/test_loader_util.h"

using namespace LedrixR;
using namespace ledrix_test;
namespace fs = std::filesystem;

namespace {

std::u16string U16(const std::string& s) { return Utf8ToUtf16(s); }

std::string Compare() { return SourceDir() + "/tests/read/tools/loader_compare.py"; }

// One book of the peer folder and what its round trip may show.
struct PeerCase {
    const char* file;
    const char* password;               // protected books: the password
    int openRc;                         // 0, or the refusal expected
    std::vector<std::string> allowed;   // differences expected, each a substring of a reported line
    const char* why;                    // why those differences (or the refusal) are right
    bool poiRefusesInput = false;       // POI cannot read the template itself (but reads the output)
};

const std::vector<PeerCase>& PeerCases() {
    static const std::vector<PeerCase> cases = {
        {"gnm-dual-a.xls", nullptr, -11, {}, "both a BIFF5 and a BIFF8 workbook stream: refused, not guessed at"},
        {"gnm-format-a.xls", nullptr, 0, {}, ""},
        {"gnm-values-a.xls", nullptr, 0, {}, ""},
        {"gnm5-format-a.xls", nullptr, 0, {}, "BIFF5 with Gnumeric's MERGEDCELLS kept as they are"},
        {"gnm5-japanese-a.xls", nullptr, 0, {}, ""},
        {"gnm5-values-a.xls", nullptr, 0, {}, ""},
        {"lo-format-a.xls", nullptr, 0, {}, ""},
        {"lo-layout-a.xls", nullptr, 0, {}, ""},
        {"lo-pass-a.xls", "lo-Pass-7", 0, {}, "RC4: decrypted, written without FILEPASS"},
        {"lo-template-a.xlt", nullptr, 0, {}, "shared formulas"},
        {"lo-values-a.xls", nullptr, 0, {}, "shared and array formulas"},
        {"poi-cryptoapi-a.xls", "capi-Pass3", 0, {}, "RC4 CryptoAPI 4.2; its encrypted property stream stays as it is"},
        {"poi-cryptoapi2-a.xls", "capi2-Pass4", 0, {}, "RC4 CryptoAPI 2.2"},
        {"poi-objects-a.xls", nullptr, 0, {}, ""},
        {"poi-rc4-a.xls", "rc4-Pass2", 0, {}, "RC4"},
        {"poi-values-a.xls", nullptr, 0, {}, ""},
        // The XOR book is left out: no independent reader decrypts it to
        // compare with (msoffcrypto-tool has no XOR, POI cannot read back the
        // XOR books it writes, LibreOffice decrypts only part; see the
        // folder's README).
        {"poi-xor-a.xls", "xor-Pass1", 1, {}, "no independent reader to compare with"},
        // POI stops at the HLINK records WriteExcel puts before WINDOW2; the
        // output has them after it and POI reads it.
        {"we-objects-a.xls", nullptr, 0, {}, "", true},
        {"we-values-a.xls", nullptr, 0, {}, ""},
        // xlwt writes no DEFCOLWIDTH; the writer always writes one, with
        // the width a sheet without it has (8 characters).
        {"xlwt-big-a.xls", nullptr, 0, {"defcolwidth: None -> 8"}, "no DEFCOLWIDTH in the template"},
        {"xlwt-format-a.xls", nullptr, 0, {"defcolwidth: None -> 8"}, "no DEFCOLWIDTH in the template"},
        {"xlwt-sst200k-a.xls", nullptr, 0, {"defcolwidth: None -> 8"}, "no DEFCOLWIDTH in the template"},
        {"xlwt-values-a.xls", nullptr, 0, {"defcolwidth: None -> 8"}, "no DEFCOLWIDTH in the template"},
    };
    return cases;
}

std::string JsonString(const std::string& s) {
    std::string o = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') o += '\\';
        o += c;
    }
    return o + "\"";
}

struct Job {
    std::string name, in, out, password, changed = "[]";
    bool csv = true;
};

// Runs the comparison script over the jobs; results by job name.
std::map<std::string, Json> RunCompare(const TempDir& dir, const std::vector<Job>& jobs) {
    std::string js = "[";
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const Job& j = jobs[i];
        js += (i ? ",{" : "{") + std::string("\"name\":") + JsonString(j.name) + ",\"in\":" + JsonString(j.in) +
              ",\"out\":" + JsonString(j.out) + ",\"csv\":" + (j.csv ? "true" : "false") + ",\"changed\":" + j.changed;
        if (!j.password.empty()) js += ",\"password\":" + JsonString(j.password);
        js += "}";
    }
    js += "]";
    const std::string jobsPath = dir.file("jobs.json");
    WriteFile(jobsPath, std::vector<std::uint8_t>(js.begin(), js.end()));
    CommandResult r = RunCommand(SystemPython() + " " + ShellQuote(Compare()) + " " + ShellQuote(jobsPath));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::map<std::string, Json> out;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        Json j = Json::Parse(line);
        out[j["name"].str] = j;
    }
    return out;
}

bool Allowed(const std::string& diff, const std::vector<std::string>& allowed) {
    for (const std::string& a : allowed)
        if (diff.find(a) != std::string::npos) return true;
    return false;
}

std::string Stem(const std::string& file) { return fs::path(file).stem().string(); }

bool HavePoi() { return HaveProgram("javac") && fs::exists("/usr/share/java/poi.jar"); }

// What POI reads of formulas, headers and footers (PoiFormulas.java), per
// file, in one Java run for all of them.  Files are (path, password).
std::map<std::string, std::string> PoiRead(const TempDir& dir,
                                           const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string cp = "/usr/share/java/poi.jar:/usr/share/java/commons-collections4.jar:"
                           "/usr/share/java/commons-math3.jar:/usr/share/java/commons-codec.jar";
    const std::string classes = dir.file("classes");
    if (!fs::exists(classes + "/PoiFormulas.class")) {
        fs::create_directories(classes);
        CommandResult c = RunCommand("javac -encoding UTF-8 -cp " + cp + " -d " + ShellQuote(classes) + " " +
                                     ShellQuote(SourceDir() + "/tests/read/tools/PoiFormulas.java") + " 2>&1");
        EXPECT_EQ(c.exitCode, 0) << c.out;
    }
    std::string cmd = "java -cp " + cp + ":" + ShellQuote(classes) + " PoiFormulas";
    for (const auto& [path, pw] : files) cmd += (pw.empty() ? "" : " -p " + ShellQuote(pw)) + " " + ShellQuote(path);
    CommandResult r = RunCommand(cmd + " 2>/dev/null");
    EXPECT_EQ(r.exitCode, 0);
    std::map<std::string, std::string> out;
    std::istringstream lines(r.out);
    std::string line, cur;
    while (std::getline(lines, line)) {
        if (line.rfind("# ", 0) == 0) {
            cur = line.substr(2);
            out[cur];
        } else {
            out[cur] += line + "\n";
        }
    }
    return out;
}

std::string PoiFormulas(const TempDir& dir, const std::string& book) { return PoiRead(dir, {{book, ""}})[book]; }

TEST(LoaderRoundTripInterop, EveryPeerBookReadsTheSameAfterOpenAndClose) {
    TempDir dir;
    std::map<std::string, const PeerCase*> byFile;
    for (const PeerCase& c : PeerCases()) byFile[c.file] = &c;
    std::vector<Job> jobs;
    std::map<std::string, const PeerCase*> byJob;
    for (const auto& e : fs::directory_iterator(PeersDir())) {
        const std::string f = e.path().filename().string();
        const std::string ext = e.path().extension().string();
        if (ext != ".xls" && ext != ".xlt") continue;
        auto it = byFile.find(f);
        ASSERT_NE(it, byFile.end()) << f << " is not in the table of peer books: add it with its expected differences";
        const PeerCase& c = *it->second;
        if (c.openRc > 0) continue;   // left out, see the table
        const std::string out = dir.file("out-" + f);
        std::uint32_t id = 0;
        const std::u16string pw = c.password ? U16(c.password) : u"";
        const int rc = XP_OpenW(U16(e.path().string()).c_str(), U16(out).c_str(), &id,
                                c.password ? pw.c_str() : nullptr, nullptr);
        ASSERT_EQ(rc, c.openRc) << f << ": " << c.why;
        if (rc != 0) {
            EXPECT_FALSE(fs::exists(out)) << f << ": a refused open leaves no output";
            continue;
        }
        ASSERT_EQ(XP_OpenClose(id, 1), 0) << f;
        Job j{Stem(f), e.path().string(), out, c.password ? c.password : ""};
        byJob[j.name] = &c;
        jobs.push_back(j);
    }
    ASSERT_FALSE(jobs.empty());
    const auto results = RunCompare(dir, jobs);
    for (const Job& j : jobs) {
        auto it = results.find(j.name);
        ASSERT_NE(it, results.end()) << j.name << ": no result from the comparison";
        for (const Json& d : it->second["diffs"].arr)
            EXPECT_TRUE(Allowed(d.str, byJob[j.name]->allowed)) << j.name << ": " << d.str;
    }
    // POI: formulas (shared ones expanded by POI itself), headers and
    // footers of every BIFF8 book, template and output in one Java run.
    if (!HavePoi()) return;
    std::vector<std::pair<std::string, std::string>> files;
    for (const Job& j : jobs) {
        files.emplace_back(j.in, j.password);
        files.emplace_back(j.out, "");
    }
    auto poi = PoiRead(dir, files);
    for (const Job& j : jobs) {
        const std::string& a = poi[j.in];
        const std::string& b = poi[j.out];
        if (byJob[j.name]->poiRefusesInput) {
            EXPECT_EQ(a.rfind("! ", 0), 0u) << j.name << ": POI reads the template now; update the table";
            EXPECT_NE(b.rfind("! ", 0), 0u) << j.name << ": " << b;
            continue;
        }
        EXPECT_EQ(a, b) << j.name;
    }
}

TEST(LoaderSharedFormulaInterop, PoiReadsTheSameFormulaInEveryCell) {
    if (!HavePoi()) GTEST_SKIP() << "POI or a JDK is missing";
    TempDir dir;
    for (const char* f : {"lo-values-a.xls", "lo-template-a.xlt"}) {
        const std::string in = PeersDir() + "/" + f, out = dir.file(std::string("out-") + f);
        // The template really holds shared formulas; the output none.
        auto inSubs = Substreams(WorkbookStreamOf(in));
        std::size_t shared = 0;
        for (const auto& s : inSubs) shared += CountId(s, 0x04BC);
        ASSERT_GT(shared, 0u) << f;
        ASSERT_EQ(LoadAndSave(in, out), 0) << f;
        for (const auto& s : Substreams(WorkbookStreamOf(out))) EXPECT_EQ(CountId(s, 0x04BC), 0u) << f;
        const std::string a = PoiFormulas(dir, in), b = PoiFormulas(dir, out);
        EXPECT_FALSE(a.empty()) << f;
        EXPECT_EQ(a, b) << f;
    }
}

// The cell of a changed-cells report: [ctype, value, xf, {format, font,
// align, border, fill, protection}].
const Json& ChangedCell(const Json& result, int sheet, int row, int col) {
    return result["changed"][std::to_string(sheet) + "," + std::to_string(row) + "," + std::to_string(col)];
}

TEST(LoaderEditInterop, ChangingAFewCellsChangesExactlyThose) {
    TempDir dir;
    const std::string in = PeersDir() + "/poi-values-a.xls", out = dir.file("out-edit.xls");
    std::uint32_t id = 0;
    ASSERT_EQ(XP_OpenW(U16(in).c_str(), U16(out).c_str(), &id, nullptr, nullptr), 0);
    // B2 (-98.765, XF 22) gets another number and keeps its format; A60 a
    // new text; B60 a formula with its cached result; D2 (a text, XF 15) a
    // bold font; and the number format of A3 (1.0) becomes 0.000.
    ASSERT_EQ(XP_WriteDouble(id, 0, 1, 1, 12.5), 0);
    ASSERT_EQ(XP_WriteStrW(id, 0, 0, 59, u"new text"), 0);
    FUNCANSERW_t ans;
    ans.dValue = 3.0;
    ASSERT_EQ(XP_WriteFunc3W(id, 0, 1, 59, u"1+2", 15, &ans), 0);
    CELLATTR_t a;
    XM_InitAttr(a);
    a.FntNo = static_cast<std::int16_t>(XP_FontNoW(id, u"Arial", 10, 0, kFontBold, 0));
    ASSERT_GE(a.FntNo, 0);
    ASSERT_EQ(XP_SetAttr2(id, 0, 3, 1, &a), 0);
    CELLATTR_t f;
    XM_InitAttr(f);
    f.FmtNo = static_cast<std::int16_t>(XP_FmtNoW(id, u"0.000"));
    ASSERT_GT(f.FmtNo, 0);
    ASSERT_EQ(XP_SetAttr2(id, 0, 0, 2, &f), 0);
    ASSERT_EQ(XP_OpenClose(id, 1), 0);

    Job j{"edit", in, out, ""};
    j.changed = "[[0,1,1],[0,59,0],[0,59,1],[0,1,3],[0,2,0]]";
    const auto results = RunCompare(dir, {j});
    ASSERT_EQ(results.count("edit"), 1u);
    const Json& r = results.at("edit");
    // The font and format tables gained an entry each; nothing else may
    // differ.
    ASSERT_EQ(r["diffs"].size(), 2u);
    EXPECT_EQ(r["diffs"][0].str.rfind("fonts:", 0), 0u) << r["diffs"][0].str;
    EXPECT_EQ(r["diffs"][1].str.rfind("formats:", 0), 0u) << r["diffs"][1].str;
    const Json& b2 = ChangedCell(r, 0, 1, 1);
    EXPECT_EQ(b2[1].num, 12.5);
    EXPECT_EQ(b2[2].num, 22) << "the cell kept its XF";
    const Json& a60 = ChangedCell(r, 0, 59, 0);
    EXPECT_EQ(a60[0].num, 1);
    EXPECT_EQ(a60[1].str, "new text");
    const Json& b60 = ChangedCell(r, 0, 59, 1);
    EXPECT_EQ(b60[0].num, 2);
    EXPECT_EQ(b60[1].num, 3.0);
    const Json& d2 = ChangedCell(r, 0, 1, 3);
    EXPECT_EQ(d2[1].str, "日本語のテキスト");
    EXPECT_EQ(d2[3]["font"][2].num, 700) << "bold";
    const Json& a3 = ChangedCell(r, 0, 2, 0);
    EXPECT_EQ(a3[1].num, 1.0);
    EXPECT_EQ(a3[3]["format"].str, "0.000");
}

TEST(LoaderEditInterop, XlwtTemplateAttributeEditKeepsEveryOtherFormat) {
    // xlwt numbers its cell XFs from 16: A1 of "Styles" has XF 17 (bold
    // Arial) and A2..A4 have XFs 18..20.
    TempDir dir;
    const std::string in = PeersDir() + "/xlwt-format-a.xls", out = dir.file("out-xlwt.xls");
    const Json truth = Json::Parse(ReadTruthText(in));
    const TruthCells cells = TruthCellsOf(truth["sheets"][0]);
    ASSERT_EQ(cells.at({0, 0}).xf, 17);
    std::uint32_t id = 0;
    ASSERT_EQ(XP_OpenW(U16(in).c_str(), U16(out).c_str(), &id, nullptr, nullptr), 0);
    CELLATTR_t fill;
    XM_InitAttr(fill);
    fill.fPat = 1;
    fill.fPatFG = 13;
    ASSERT_EQ(XP_SetAttr2(id, 0, 0, 0, &fill), 0);
    ASSERT_EQ(XP_OpenClose(id, 1), 0);

    Job j{"xlwt", in, out, ""};
    j.changed = "[[0,0,0]]";
    const auto results = RunCompare(dir, {j});
    const Json& r = results.at("xlwt");
    for (const Json& d : r["diffs"].arr) EXPECT_TRUE(Allowed(d.str, {"defcolwidth: None -> 8"})) << d.str;
    const Json& a1 = ChangedCell(r, 0, 0, 0);
    const Json& xfWas = truth["xfs"][17];
    EXPECT_EQ(a1[1].str, "font style 0");
    EXPECT_EQ(a1[3]["format"].str, xfWas["format"].str);
    EXPECT_EQ(a1[3]["font"][0].str, xfWas["font_name"].str);
    EXPECT_EQ(a1[3]["font"][2].num, 700) << "still bold";
    EXPECT_EQ(a1[3]["fill"][0].num, 1) << "a solid fill";
    EXPECT_TRUE(a1[3]["fill"][1].num == 13 || a1[3]["fill"][2].num == 13) << "in colour 13";
}

TEST(LoaderKeywordInterop, KeywordCellsAreBlankAndFormulasKeepTheirText) {
    // A template of our own: "**Total" in B2 with a format, a formula in B3
    // whose cached text is "**X".
    TempDir dir;
    const std::string tpl = dir.file("tpl.xls"), out = dir.file("out.xls");
    std::uint32_t id = 0;
    ASSERT_EQ(XP_CreateVW(U16(tpl).c_str(), 1, 2003, &id), 0);
    ASSERT_EQ(XP_WriteStrW(id, 0, 1, 1, u"**Total"), 0);
    CELLATTR_t a;
    XM_InitAttr(a);
    a.fPat = 1;
    a.fPatFG = 10;
    ASSERT_EQ(XP_SetAttr2(id, 0, 1, 1, &a), 0);
    FUNCANSERW_t ans;
    ans.nType = 3;
    ans.szText = u"**X";
    ans.nLen = 3;
    ASSERT_EQ(XP_WriteFunc3W(id, 0, 1, 2, u"\"**\"&\"X\"", 15, &ans), 0);
    ASSERT_EQ(XP_Close(id), 0);

    ASSERT_EQ(XP_OpenW(U16(tpl).c_str(), U16(out).c_str(), &id, nullptr, nullptr), 0);
    const CVarName* vars = FindSheetVars(*XM_Book(id)->Sheet(0));
    ASSERT_NE(vars, nullptr);
    std::size_t at = 0;
    EXPECT_EQ(vars->Start(u"**Total", at), 1);
    EXPECT_EQ(vars->Start(u"**X", at), 1);
    ASSERT_EQ(XP_OpenClose(id, 1), 0);
    for (const auto& s : Substreams(WorkbookStreamOf(out))) EXPECT_EQ(CountId(s, 0x0207), 0u) << "no STRING left";

    Job j{"kw", tpl, out, ""};
    j.changed = "[[0,1,1],[0,2,1]]";
    j.csv = false;
    const auto results = RunCompare(dir, {j});
    const Json& r = results.at("kw");
    EXPECT_TRUE(r["diffs"].arr.empty());
    const Json& b2 = ChangedCell(r, 0, 1, 1);
    EXPECT_EQ(b2[0].num, 6) << "blank";
    EXPECT_EQ(b2[3]["fill"][0].num, 1) << "with the cell's format";
    const Json& b3 = ChangedCell(r, 0, 2, 1);
    EXPECT_EQ(b3[0].num, 2) << "a cached number";
    EXPECT_EQ(b3[1].num, 0.0);
    if (HavePoi()) {
        EXPECT_NE(PoiFormulas(dir, out).find("\"**\"&\"X\""), std::string::npos) << "POI still shows the formula";
    }
}

}  // namespace
