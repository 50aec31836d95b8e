// The renderer beside two independent implementations of the same format
// language: SheetJS SSF (run under Node) and Apache POI's DataFormatter (a
// small Java program compiled into the build tree).  Every pair of (code,
// value) below must agree with each peer, or its difference must be one of
// the explained differences listed in kKnown.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestPaths.h"
#include "common/TestUtil.h"
#include "engine/format/NumberFormat.h"
#include "engine/text/Unicnv.h"

namespace LedrixR {
namespace {

using ledrix_test::RunCommand;

const double kNum[] = {0, 1, -1, 0.5, -0.5, 1234.5678, -1234.5678, 0.001234, 1234567.891, 99.995};
const double kFrac[] = {0.75, 1.25, 0.3333, -2.5, 3.14159265, 0.01, 12.99, 0.5};
const double kDate[] = {0.25, 1, 59, 61, 25569.5, 32516.5, 43586.75, 45000.123456, 2958465.25};

const char* const kNumCodes[] = {
    "0", "0.00", "#,##0", "#,##0.00", "#,##0.000", "0%", "0.00%", "0.00E+00", "##0.0E+0",
    "0.0E+00", "#,##0;-#,##0", "#,##0;[Red]-#,##0", "#,##0.00;(#,##0.00)", "\"$\"#,##0.00",
    "$#,##0.00_);($#,##0.00)", "0.0", "#.##", "000.000", "#,##0,", "#,##0,,", "0.0,", "00000",
    "#,##0.00 \"kg\"", "[Blue]0;[Red]-0;[Green]0", "0;-0;\"zero\"", "[>=1000]#,##0,\"K\";0",
    "\\$0.00", "0.00_);(0.00)", "General", "#,##0_);[Red](#,##0)", "0.000E+00", "0.0#", "#,###.##",
};
const char* const kFracCodes[] = {
    "# ?/?", "# ?\?/??", "# ??\?/???", "# ?/2", "# ?/4", "# ?/8", "# ?\?/16", "?/?", "0 ?/?", "# ?/10",
    "# ?\?/100",
};
const char* const kDateCodes[] = {
    "yyyy-mm-dd", "yyyy/m/d", "m/d/yy", "d-mmm-yy", "d-mmm", "mmm-yy", "h:mm AM/PM",
    "h:mm:ss AM/PM", "h:mm", "h:mm:ss", "m/d/yy h:mm", "mm:ss", "[h]:mm:ss", "mm:ss.0", "dddd",
    "ddd, mmm d, yyyy", "mmmm d, yyyy", "yyyy-mm-dd hh:mm:ss", "[mm]:ss", "hh:mm:ss.00",
    "d/m/yyyy h:mm", "mmmmm", "yy", "h AM/PM", "dd/mm/yyyy",
};

struct Pair {
    std::string code;
    double value;
};

std::vector<Pair> AllPairs() {
    std::vector<Pair> v;
    for (const char* c : kNumCodes)
        for (double x : kNum) v.push_back({c, x});
    for (const char* c : kFracCodes)
        for (double x : kFrac) v.push_back({c, x});
    for (const char* c : kDateCodes)
        for (double x : kDate) v.push_back({c, x});
    return v;
}

// Explained differences.  value NaN matches every value of the code, code
// "*" every code.
enum Peer { kSsf = 1, kPoi = 2, kBoth = 3 };
struct Known {
    const char* code;
    double value;
    int peers;
    const char* why;
};
constexpr double kAny = std::numeric_limits<double>::quiet_NaN();

const Known kKnown[] = {
    // Minus sign: it stands immediately left of the leftmost digit
    // placeholder, after any text before it; both peers put it first.
    {"\"$\"#,##0.00", kAny, kBoth, "minus after the leading text: $-1.00"},
    {"\\$0.00", kAny, kBoth, "minus after the leading text: $-1.00"},
    // Minus zero: "-" followed only by zeros, with no decimal point written,
    // shows "0"; with a decimal point the sign stays.  SSF and POI decide on
    // the unrounded value or not at all.
    {"#,##0,", -1, kSsf, "a scaled -0.001 shows 0, not -0"},
    {"#,##0,", -0.5, kSsf, "a scaled -0.0005 shows 0, not -0"},
    {"#,##0,,", kAny, kBoth, "a scaled value below 0.5 shows 0, not -0"},
    {"0.0,", -1, kBoth, "-0.001 with a decimal point written keeps its sign: -0.0"},
    {"0.0,", -0.5, kBoth, "-0.0005 with a decimal point written keeps its sign: -0.0"},
    // Rounding: halves round away from zero; JavaScript's Math.round rounds
    // -0.5 up to -0.
    {"0", -0.5, kSsf, "-0.5 rounds to -1"},
    // Conditions: a section chosen by a condition shows the value with its
    // own sign; SSF drops the sign in the last section.
    {"[>=1000]#,##0,\"K\";0", kAny, kSsf, "negative values keep their sign in a conditional section"},
    // "#" before and after the point: 1 shows "1." and 0.5 ".5" as the
    // spreadsheet does; POI's DecimalFormat drops the lone point and adds 0.
    {"#.##", kAny, kPoi, "lone decimal point kept, no units zero added"},
    {"#,###.##", kAny, kPoi, "lone decimal point kept, no units zero added"},
    {"#.##", -0.5, kSsf, "SSF adds a units zero for negative values only"},
    {"#,###.##", kAny, kSsf, "SSF does not support grouping with # only"},
    // Integer zero padding with decimals: SSF pads only the decimals.
    {"000.000", kAny, kSsf, "000.000 pads the integer part too"},
    // Engineering notation: the decimals of the mantissa are kept; POI's
    // DecimalFormat shows significant digits instead, and SSF drops the 0 of
    // 100.0.
    {"##0.0E+0", kAny, kPoi, "mantissa decimals as placeholders: 1.2E+3, not 1.235E+3"},
    {"##0.0E+0", 99.995, kSsf, "100.0E+0: the decimal placeholder shows its 0"},
    // Fractions: the closest fraction with the allowed denominator digits;
    // both peers stop the continued fraction early (1/7 for 0.14159 with
    // two digits, where 14/99 is closer) or round to a whole.
    {"# ?\?/??", 3.14159265, kBoth, "14/99 is the closest two-digit fraction of 0.14159265"},
    {"# ?\?/??", 0.01, kBoth, "1/99 is closer to 0.01 than 0 is"},
    {"# ?\?/??", 12.99, kBoth, "98/99 is closer to 0.99 than 1 is"},
    // A fraction of nothing shows "0" and blanks; SSF leaves out the 0, and
    // for "?/?" both peers show 0/1.
    {"# ?/2", 0.01, kSsf, "0 and blanks"},
    {"# ?/4", 0.01, kSsf, "0 and blanks"},
    {"# ?/8", 0.01, kSsf, "0 and blanks"},
    {"# ?\?/16", 0.01, kSsf, "0 and blanks"},
    {"# ?/10", 0.01, kSsf, "0 and blanks"},
    {"?/?", 0.01, kBoth, "0 and blanks, not 0/1"},
    // POI does not align numerators and denominators with spaces for ?.
    {"# ?\?/??", kAny, kPoi, "? placeholders of a fraction pad with spaces"},
    {"# ??\?/???", kAny, kPoi, "? placeholders of a fraction pad with spaces"},
    {"# ?\?/16", kAny, kPoi, "? placeholders of a fraction pad with spaces"},
    // "0 ?/?": SSF refuses the code; POI drops the integer part below 1.
    {"0 ?/?", kAny, kBoth, "a 0 integer placeholder shows 0 below 1"},
    // Serial 0 is 1900-01-00 (a Saturday) and serial 1 a Sunday, as the
    // spreadsheet counts; POI starts at 1899-12-31 and uses real weekdays
    // before the 1900 leap day.
    {"yyyy-mm-dd", 0.25, kPoi, "serial 0 is 1900-01-00"},
    {"yyyy/m/d", 0.25, kPoi, "serial 0 is 1900-01-00"},
    {"m/d/yy", 0.25, kPoi, "serial 0 is 1900-01-00"},
    {"d-mmm-yy", 0.25, kPoi, "serial 0 is 1900-01-00"},
    {"d-mmm", 0.25, kPoi, "serial 0 is 1900-01-00"},
    {"mmm-yy", 0.25, kPoi, "serial 0 is 1900-01-00"},
    {"m/d/yy h:mm", 0.25, kPoi, "serial 0 is 1900-01-00"},
    {"mmmm d, yyyy", 0.25, kPoi, "serial 0 is 1900-01-00"},
    {"yyyy-mm-dd hh:mm:ss", 0.25, kPoi, "serial 0 is 1900-01-00"},
    {"d/m/yyyy h:mm", 0.25, kPoi, "serial 0 is 1900-01-00"},
    {"dd/mm/yyyy", 0.25, kPoi, "serial 0 is 1900-01-00"},
    {"mmmmm", 0.25, kPoi, "serial 0 is in January"},
    {"yy", 0.25, kPoi, "serial 0 is in 1900"},
    {"dddd", 0.25, kPoi, "serial 0 is a Saturday"},
    {"dddd", 1, kPoi, "serial 1 is a Sunday"},
    {"dddd", 59, kPoi, "weekdays before the leap day follow the serial"},
    {"ddd, mmm d, yyyy", 0.25, kPoi, "serial 0 is Saturday 1900-01-00"},
    {"ddd, mmm d, yyyy", 1, kPoi, "serial 1 is a Sunday"},
    {"ddd, mmm d, yyyy", 59, kPoi, "weekdays before the leap day follow the serial"},
    // Times round to the nearest second (0.123456 days is 10666.6 s); POI
    // truncates the seconds and rounds elapsed hours and minutes.
    {"h:mm:ss AM/PM", 45000.123456, kPoi, "seconds are rounded, not truncated"},
    {"h:mm:ss", 45000.123456, kPoi, "seconds are rounded, not truncated"},
    {"mm:ss", 45000.123456, kPoi, "seconds are rounded, not truncated"},
    {"yyyy-mm-dd hh:mm:ss", 45000.123456, kPoi, "seconds are rounded, not truncated"},
    {"[h]:mm:ss", 45000.123456, kPoi, "elapsed hours are whole hours: 1080002, not 1080003"},
    {"[mm]:ss", 45000.123456, kPoi, "elapsed minutes are whole minutes"},
    {"[mm]:ss", 2958465.25, kPoi, "POI's elapsed minutes wrap at 2^32"},
    {"[h]:mm:ss", 2958465.25, kPoi, "2958465 x 24 + 6 hours; POI's double arithmetic is off by 2"},
    // The last day converts at any time of day; SSF stops at 2958465.0.
    {"*", 2958465.25, kSsf, "9999-12-31 06:00 is in range"},
};

std::string Json(const std::string& s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else {
            o += static_cast<char>(c);
        }
    }
    return o + "\"";
}

// Decodes the JSON string lines the peer programs print.
std::string Unjson(const std::string& s) {
    std::u16string u;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] != '\\') {
            // Copy one UTF-8 sequence.
            size_t n = 1;
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c >= 0xF0) n = 4;
            else if (c >= 0xE0) n = 3;
            else if (c >= 0xC0) n = 2;
            u += Utf8ToUtf16(s.substr(i, n));
            i += n - 1;
            continue;
        }
        const char d = s[++i];
        switch (d) {
            case 'n': u += u'\n'; break;
            case 't': u += u'\t'; break;
            case 'r': u += u'\r'; break;
            case 'b': u += u'\b'; break;
            case 'f': u += u'\f'; break;
            case 'u':
                u += static_cast<char16_t>(std::stoi(s.substr(i + 1, 4), nullptr, 16));
                i += 4;
                break;
            default: u += static_cast<char16_t>(d);
        }
    }
    return Utf16ToUtf8(u);
}

std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    std::string l;
    while (std::getline(in, l)) v.push_back(l);
    return v;
}

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && s[a] == ' ') ++a;
    while (b > a && s[b - 1] == ' ') --b;
    return s.substr(a, b - a);
}

std::string Ours(const Pair& p) {
    std::u16string t;
    char16_t m;
    FormatNumber(p.value, Utf8ToUtf16(p.code), 0, t, m, nullptr);
    return Utf16ToUtf8(t);
}

const Known* FindKnown(const Pair& p, int peer) {
    for (const Known& k : kKnown) {
        if (!(k.peers & peer) || (p.code != k.code && std::string(k.code) != "*")) continue;
        if (std::isnan(k.value) || k.value == p.value) return &k;
    }
    return nullptr;
}

class FormatInterop : public ::testing::Test {
protected:
    void Compare(const std::vector<std::string>& peerOut, int peer, bool trim) {
        const auto pairs = AllPairs();
        ASSERT_EQ(peerOut.size(), pairs.size());
        std::string report;
        for (size_t i = 0; i < pairs.size(); ++i) {
            const std::string ours = Ours(pairs[i]);
            const std::string theirs = Unjson(peerOut[i]);
            const bool same = trim ? Trim(ours) == Trim(theirs) : ours == theirs;
            if (same) continue;
            if (FindKnown(pairs[i], peer)) continue;
            char b[64];
            std::snprintf(b, sizeof b, "%.17g", pairs[i].value);
            report += "  {" + Json(pairs[i].code) + ", " + b + "}: ours " + Json(ours) + " peer " +
                      Json(theirs) + "\n";
        }
        EXPECT_TRUE(report.empty()) << "unexplained differences:\n" << report;
    }

    std::string WriteInput() {
        const std::string path = m_dir.file("pairs.tsv");
        std::ofstream o(path, std::ios::binary);
        for (const Pair& p : AllPairs()) {
            char b[64];
            std::snprintf(b, sizeof b, "%.17g", p.value);
            o << b << '\t' << Json(p.code) << '\n';
        }
        return path;
    }

    ledrix_test::TempDir m_dir;
};

TEST_F(FormatInterop, SheetJsSsf) {
    const std::string peers = ledrix_test::SourceDir() + "/.peers/node/node_modules";
    if (!ledrix_test::HaveProgram("node") || !std::ifstream(peers + "/ssf/package.json"))
        GTEST_SKIP() << "node or ssf missing (scripts/setup --interop installs them)";
    const std::string in = WriteInput();
    const auto r = RunCommand("node " + ledrix_test::ShellQuote(ledrix_test::SourceDir() + "/tests/format/tools/ssf_format.js") +
                              " " + ledrix_test::ShellQuote(peers) + " < " + ledrix_test::ShellQuote(in));
    ASSERT_EQ(r.exitCode, 0);
    Compare(Lines(r.out), kSsf, false);
}

TEST_F(FormatInterop, ApachePoi) {
    const std::string jars = "/usr/share/java/poi.jar:/usr/share/java/commons-collections4.jar:"
                             "/usr/share/java/commons-math3.jar:/usr/share/java/commons-codec.jar";
    if (!ledrix_test::HaveProgram("javac") || !std::ifstream("/usr/share/java/poi.jar"))
        GTEST_SKIP() << "javac or POI missing (scripts/setup --interop installs them)";
    const std::string classes = ledrix_test::BinaryDir() + "/format-peers";
    const std::string src = ledrix_test::SourceDir() + "/tests/format/tools/PoiFormat.java";
    auto c = RunCommand("mkdir -p " + ledrix_test::ShellQuote(classes) + " && javac -nowarn -d " +
                        ledrix_test::ShellQuote(classes) + " -cp " + jars + " " + ledrix_test::ShellQuote(src));
    ASSERT_EQ(c.exitCode, 0);
    const std::string in = WriteInput();
    const auto r = RunCommand("java -cp " + ledrix_test::ShellQuote(classes) + ":" + jars + " PoiFormat < " +
                              ledrix_test::ShellQuote(in));
    ASSERT_EQ(r.exitCode, 0);
    // POI trims the spaces that ? and _x leave at the ends.
    Compare(Lines(r.out), kPoi, true);
}

}  // namespace
}  // namespace LedrixR
