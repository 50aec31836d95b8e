// Japanese era, weekday and numeral codes beside LibreOffice Calc: a
// workbook with the same cells is saved as .xls and converted to CSV by
// LibreOffice under the Japanese locale (tools/lo_format.py), and every
// displayed text must match ours or be one of the explained differences.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/TestPaths.h"
#include "common/TestUtil.h"
#include "engine/format/NumberFormat.h"
#include "engine/text/Unicnv.h"

namespace LedrixR {
namespace {

using ledrix_test::RunCommand;

// Serials from 1900-03-01 on (LibreOffice has no 1900-02-29, so earlier
// serials name other days) through every era boundary.
const double kDates[] = {
    61,       // 1900-03-01, Meiji 33
    1234,     // 1903-05-18, Meiji 36
    4594,     // 1912-07-29, last day of Meiji (45)
    4595,     // 1912-07-30, Taisho 1
    9855,     // 1926-12-24, last day of Taisho (15)
    9856,     // 1926-12-25, Showa 1
    20000.75, // 1954-10-03 18:00
    32515,    // 1989-01-07, last day of Showa (64)
    32516.5,  // 1989-01-08 noon, Heisei 1
    36526,    // 2000-01-01
    43585,    // 2019-04-30, last day of Heisei (31)
    43586,    // 2019-05-01, Reiwa 1
    45000,    // 2023-03-15
    47000,    // 2028-09-04
};
const char* const kDateCodes[] = {
    "[$-411]ggge\"年\"m\"月\"d\"日\"",
    "ge.m.d",
    "gge",
    "[$-411]gggee\"年\"mm\"月\"dd\"日\"",
    "[$-411]yyyy\"年\"m\"月\"d\"日\" aaaa",
    "[$-411]aaa",
    "[DBNum1][$-411]ggge\"年\"m\"月\"d\"日\"",
    "[DBNum2][$-411]ggge\"年\"m\"月\"d\"日\"",
    "[DBNum3][$-411]ggge\"年\"m\"月\"d\"日\"",
    "[DBNum3][$-411]yyyy\"年\"mm\"月\"dd\"日\"",
};
const double kNumbers[] = {1234, 12345, 10, 100010, 110000, 100000000, 1001, 20.5, 12.05, 7, 0.5};
const char* const kNumCodes[] = {
    "[DBNum1]General", "[DBNum2]General", "[DBNum3]0", "[DBNum3]#,##0", "[DBNum3]0.00",
};

struct Pair {
    std::string code;
    double value;
};

std::vector<Pair> AllPairs() {
    std::vector<Pair> v;
    for (const char* c : kDateCodes)
        for (double x : kDates) v.push_back({c, x});
    for (const char* c : kNumCodes)
        for (double x : kNumbers) v.push_back({c, x});
    return v;
}

// Explained differences: LibreOffice's conventions for the numeral codes,
// each mapped to ours before comparing.
struct Convention {
    const char16_t* from;
    const char16_t* to;
    const char* codeHas;  // applies to codes containing this text
    const char* why;
};
const Convention kConventions[] = {
    {u"・", u".", "DBNum", "LibreOffice writes the decimal point of kanji numbers as ・; we keep ."},
    {u"，", u",", "DBNum3", "LibreOffice makes , full width in [DBNum3]; only digits become full width here"},
    {u"．", u".", "DBNum3", "LibreOffice makes . full width in [DBNum3]; only digits become full width here"},
    {u"零", u"〇", "DBNum2", "LibreOffice writes zero as 零 in [DBNum2]; 〇 here"},
    {u"一千", u"千", "DBNum1", "a 1 in the thousands place is 千 alone, as 十 and 百 are"},
    {u"元", u"一", "DBNum1", "LibreOffice writes era year 1 as 元 with kanji numerals; 一 here"},
    {u"元", u"壱", "DBNum2", "LibreOffice writes era year 1 as 元 with kanji numerals; 壱 here"},
    {u"\x01拾", u"壱拾", "DBNum2", "formal numerals write 壱拾 for ten (a 拾 with no digit before it)"},
};

bool IsKanjiDigit(char16_t c) { return std::u16string_view(u"〇壱弐参四伍六七八九").find(c) != std::u16string_view::npos; }

// LibreOffice's text in our conventions.
std::string Normalise(const std::string& code, const std::string& text) {
    std::u16string t = Utf8ToUtf16(text);
    for (const Convention& c : kConventions) {
        if (code.find(c.codeHas) == std::string::npos) continue;
        std::u16string_view from = c.from;
        const bool noDigitBefore = from.size() > 1 && from[0] == u'\x01';
        if (noDigitBefore) from.remove_prefix(1);
        for (size_t at = t.find(from); at != std::u16string::npos; at = t.find(from, at + 1)) {
            if (noDigitBefore && at > 0 && IsKanjiDigit(t[at - 1])) continue;
            t.replace(at, from.size(), c.to);
        }
    }
    return Utf16ToUtf8(t);
}

std::string Json(const std::string& s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
        } else {
            o += static_cast<char>(c);
        }
    }
    return o + "\"";
}

// The JSON strings lo_format.py prints hold no escapes but \" and \\.
std::string Unjson(const std::string& s) {
    std::string o;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] == '\\' && i + 2 < s.size()) ++i;
        o += s[i];
    }
    return o;
}

std::string Ours(const Pair& p) {
    std::u16string t;
    char16_t m;
    FormatNumber(p.value, Utf8ToUtf16(p.code), 0, t, m, nullptr);
    return Utf16ToUtf8(t);
}

TEST(FormatLoInterop, JapaneseCodes) {
    if (!ledrix_test::HaveProgram("soffice") ||
        RunCommand(ledrix_test::SystemPython() + " -c 'import uno'").exitCode != 0)
        GTEST_SKIP() << "LibreOffice or python3-uno missing (scripts/setup --interop installs them)";
    ledrix_test::TempDir dir;
    const std::string in = dir.file("pairs.tsv");
    {
        std::ofstream o(in, std::ios::binary);
        for (const Pair& p : AllPairs()) {
            char b[64];
            std::snprintf(b, sizeof b, "%.17g", p.value);
            o << b << '\t' << Json(p.code) << '\n';
        }
    }
    const std::string script = ledrix_test::SourceDir() + "/tests/format/tools/lo_format.py";
    const auto r = RunCommand(ledrix_test::SystemPython() + " " + ledrix_test::ShellQuote(script) + " " +
                              ledrix_test::ShellQuote(dir.file("lo")) + " < " + ledrix_test::ShellQuote(in));
    ASSERT_EQ(r.exitCode, 0);
    std::vector<std::string> lines;
    std::istringstream ls(r.out);
    for (std::string l; std::getline(ls, l);) lines.push_back(l);
    const auto pairs = AllPairs();
    ASSERT_EQ(lines.size(), pairs.size());
    std::string report;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const std::string ours = Ours(pairs[i]);
        const std::string theirs = Unjson(lines[i]);
        if (ours == theirs || ours == Normalise(pairs[i].code, theirs)) continue;
        char b[64];
        std::snprintf(b, sizeof b, "%.17g", pairs[i].value);
        report += "  {" + Json(pairs[i].code) + ", " + b + "}: ours " + Json(ours) + " LibreOffice " +
                  Json(theirs) + "\n";
    }
    EXPECT_TRUE(report.empty()) << "unexplained differences:\n" << report;
}

}  // namespace
}  // namespace LedrixR
