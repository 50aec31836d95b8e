// Formula compiler: token bytes, operand classes, precedence, failures and
// limits, in both encodings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/formula/Ptg.h"
#include "engine/formula/SikiCnv.h"
#include "engine/text/Unicnv.h"
#include "formula/FormulaTestContext.h"

using namespace LedrixR;
using ledrix_test::TestBook;

namespace {

// Two upper-case digits per byte with one space between bytes, so byte k starts at character 3k.
// The expected strings in this file use the same layout, and a test that looks at the first two
// bytes takes substr(0, 5).
std::string Hex(const std::uint8_t* p, std::size_t n) {
    std::string s;
    // Room for two digits and the terminating zero that snprintf writes.
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        // The separator goes before the second and later bytes, which leaves no trailing space to
        // upset the exact string compares.
        if (i) s += ' ';
        s += b;
    }
    return s;
}

// Outcome of one compile. A positive rc is the number of bytes written; hex stays empty otherwise,
// so a failed compile can't match an expected byte string and rc tells why it failed.
struct Result {
    int rc = 0;
    std::string hex;
};

// Compiles with a new converter on each call, so the book is the one thing that carries state from
// call to call. A null book will do for texts without sheets or names.
Result Compile(std::u16string_view text, bool b8, TestBook* book = nullptr) {
    TSikiCnv cnv;
    // Well above the 2800 bytes that StreamBytes checks as the limit, so an FE_TOOBIG seen through
    // this helper comes from the compiler's own limit and not from the buffer.
    std::vector<std::uint8_t> buf(8224);
    Result r;
    r.rc = cnv.STRtoSIKI(text, b8, book, buf.data(), buf.size());
    if (r.rc > 0) r.hex = Hex(buf.data(), static_cast<std::size_t>(r.rc));
    return r;
}

// A book where Sheet2, Sheet3, 'Sheet 4' and 'It''s' are declared as
// reference sheets and one name is defined.
TestBook DeclaredBook() {
    TestBook b;
    // The order fixes the BIFF5 record numbers: Sheet2 is 1, Sheet3 is 2, 'Sheet 4' is 3 and
    // 'It''s' is 4. Sheet1 exists in the book but is left out here, which is what the Sheet1!A1
    // failure case relies on.
    b.Declare({u"Sheet2", u"Sheet3", u"Sheet 4", u"It's"});
    // NameIndex counts from 1, so this name appears in the tokens as 01 00.
    b.names = {u"MyName"};
    return b;
}

// Float64 bytes used below.
#define F_1 "00 00 00 00 00 00 F0 3F"
// These are macros because the expected strings are built by joining adjacent literals, as in "1F
// " F_M1. The bytes run from lowest to highest.
#define F_2 "00 00 00 00 00 00 00 40"
#define F_3 "00 00 00 00 00 00 08 40"
#define F_4 "00 00 00 00 00 00 10 40"
// A negative value differs from its positive one in the top bit of the last byte: 3F becomes BF,
// 40 becomes C0.
#define F_M1 "00 00 00 00 00 00 F0 BF"
#define F_M2 "00 00 00 00 00 00 00 C0"
#define F_M3 "00 00 00 00 00 00 08 C0"

// One formula with the exact stream expected in each encoding. A version whose pointer is null is
// skipped by the test, so null makes no statement about what that version returns.
struct BytesCase {
    const char16_t* text;
    const char* biff8;   // null: same failure / not checked in this version
    const char* biff5;
    const char* why;
};

// Operands come before their operator, and two-byte numbers are low byte first. Reference tokens
// exist in three classes 20 hex apart: 24 reference, 44 value, 64 array. The relative marks are 80
// for the row and 40 for the column. BIFF8 puts them in the high byte of the column word, BIFF5 in
// the high byte of the row word: IV16384 has row 3FFF, and with C0 added to its high byte that is
// stored as FF FF. Each row gets a new DeclaredBook, so the first sheet reference has EXTERNSHEET
// index 0.
const BytesCase kBytes[] = {
    // Constants.
    {u"=1+2", "1E 01 00 1E 02 00 03", "1E 01 00 1E 02 00 03", "tInt, tInt, tAdd"},
    {u"1+2", "1E 01 00 1E 02 00 03", "1E 01 00 1E 02 00 03", "the '=' is optional"},
    {u" = 1 2 ", "1E 0C 00", "1E 0C 00", "spaces are dropped: 1 2 is 12"},
    {u"65535", "1E FF FF", "1E FF FF", "largest tInt"},
    {u"65536", "1F 00 00 00 00 00 00 F0 40", "1F 00 00 00 00 00 00 F0 40", "beyond tInt: tNum"},
    {u"1.5", "1F 00 00 00 00 00 00 F8 3F", "1F 00 00 00 00 00 00 F8 3F", "fraction"},
    {u"1.5E+3", "1F 00 00 00 00 00 70 97 40", "1F 00 00 00 00 00 70 97 40", "exponent form is one number"},
    {u"2E-5", "1F F1 68 E3 88 B5 F8 F4 3E", "1F F1 68 E3 88 B5 F8 F4 3E", "negative exponent"},
    {u".5", "1F 00 00 00 00 00 00 E0 3F", "1F 00 00 00 00 00 00 E0 3F", "no integer digits"},
    {u"-1", "1F " F_M1, "1F " F_M1, "a minus sign makes a tNum"},
    {u"+5", "1E 05 00", "1E 05 00", "a plus sign keeps the tInt"},
    {u"TRUE", "1D 01", "1D 01", "boolean"},
    {u"false", "1D 00", "1D 00", "boolean, any case"},
    {u"#DIV/0!", "1C 07", "1C 07", "error literal"},
    {u"#div/0!", "1C 07", "1C 07", "error literal, any case"},
    {u"#NULL!", "1C 00", "1C 00", "error literal"},
    {u"#VALUE!", "1C 0F", "1C 0F", "error literal"},
    {u"#NAME?", "1C 1D", "1C 1D", "error literal"},
    {u"#NUM!", "1C 24", "1C 24", "error literal"},
    {u"#N/A", "1C 2A", "1C 2A", "error literal"},
    {u"#N/A/2", "1C 2A 1E 02 00 06", "1C 2A 1E 02 00 06", "'/' after an error literal divides"},
    {u"#REF!", "4A 00 00 00 00", "4A 00 00 00", "reference error token, value class"},
    {u"\"a\"\"b\"", "17 03 00 61 22 62", "17 03 61 22 62", "a doubled quote is one quote"},
    {u"\"\"", "17 00 00", "17 00", "empty string"},
    {u"\"\u65E5\u672C\"", "17 02 01 E5 65 2C 67", "17 04 93 FA 96 7B", "UTF-16 in BIFF8, Shift-JIS in BIFF5"},
    {u"\"a b", "17 03 00 61 20 62", "17 03 61 20 62", "an open string runs to the end, spaces kept"},

    // References.
    {u"A1", "44 00 00 00 C0", "44 00 C0 00", "tRefV; BIFF5 keeps the flags in the row word"},
    {u"$A$1", "44 00 00 00 00", "44 00 00 00", "absolute"},
    {u"A$1", "44 00 00 00 40", "44 00 40 00", "only the column is relative"},
    {u"$A1", "44 00 00 00 80", "44 00 80 00", "only the row is relative"},
    {u"a1", "44 00 00 00 C0", "44 00 C0 00", "lower-case column letters"},
    {u"IV65536", "44 FF FF FF C0", nullptr, "last cell of a BIFF8 sheet"},
    {u"IV16384", "44 FF 3F FF C0", "44 FF FF FF", "last cell of a BIFF5 sheet"},
    {u"AA10", "44 09 00 1A C0", "44 09 C0 1A", "bijective base 26: AA = 26"},
    {u"A1:B2", "25 00 00 01 00 00 C0 01 C0", "25 00 C0 01 C0 00 01", "a range outside calls is tArea"},
    {u"SUM(A1:B2)", "25 00 00 01 00 00 C0 01 C0 42 01 04 00", "25 00 C0 01 C0 00 01 42 01 04 00",
     "range argument of SUM"},
    {u"SUM(B2:A1)", "25 00 00 01 00 00 C0 01 C0 42 01 04 00", nullptr, "ranges are put in order"},
    {u"SUM($B2:A$1)", "25 00 00 01 00 00 40 01 80 42 01 04 00", "25 00 40 01 80 00 01 42 01 04 00",
     "ordering swaps the $ marks with their ends"},
    {u"A:C", "25 00 00 FF FF 00 40 02 40", "25 00 40 FF 7F 00 02", "whole columns: all rows, rows absolute"},
    {u"$B:A", "25 00 00 FF FF 00 40 01 00", nullptr, "whole columns put in order"},
    {u"1:3", "25 00 00 02 00 00 80 FF 80", "25 00 80 02 80 00 FF", "whole rows: all columns, columns absolute"},
    {u"A1 + B1", "44 00 00 00 C0 44 00 00 01 C0 03", "44 00 C0 00 44 00 C0 01 03", "spaces around operators"},

    // Functions and operand classes.
    {u"ABS(A1)", "44 00 00 00 C0 41 18 00", "44 00 C0 00 41 18 00", "value-class argument; tFuncV"},
    {u"SUM(A1)", "24 00 00 00 C0 42 01 04 00", "24 00 C0 00 42 01 04 00", "reference-class argument keeps tRef"},
    {u"SUM(A1+1)", "44 00 00 00 C0 1E 01 00 03 42 01 04 00", nullptr, "part of an expression: tRefV"},
    {u"SUM((A1))", "44 00 00 00 C0 15 42 01 04 00", nullptr, "inside parentheses: tRefV"},
    {u"SUM(-A1)", "44 00 00 00 C0 13 42 01 04 00", nullptr, "with a sign: tRefV"},
    {u"SUM(A1%)", "44 00 00 00 C0 14 42 01 04 00", nullptr, "followed by %: tRefV"},
    {u"SUM(1,,2)", "1E 01 00 16 1E 02 00 42 03 04 00", nullptr, "empty argument is tMissArg and counts"},
    {u"SUM(A1,)", "24 00 00 00 C0 16 42 02 04 00", nullptr, "trailing empty argument"},
    {u"IF(,)", "16 16 42 02 01 00", nullptr, "two empty arguments"},
    {u"COUNT(A1)", "24 00 00 00 C0 42 01 00 00", nullptr, "COUNT is function 0"},
    {u"count(a1)", "24 00 00 00 C0 42 01 00 00", nullptr, "function names in any case"},
    {u"@SUM(1)", "1E 01 00 42 01 04 00", nullptr, "a leading at sign is skipped"},
    {u"PI()", "42 00 13 00", "42 00 13 00", "no arguments: tFuncVarV with count 0"},
    {u"NOW()", "42 00 4A 00", nullptr, "volatile, no arguments"},
    {u"ROW()", "42 00 08 00", nullptr, "ROW may take no argument"},
    {u"ERROR.TYPE(A1)", "44 00 00 00 C0 41 05 01", nullptr, "the dot belongs to the name"},
    {u"LOG10(100)", "1E 64 00 41 17 00", nullptr, "LOG10 takes one argument: tFuncV"},
    {u"TIMEVALUE(\"1:00\")", "17 04 00 31 3A 30 30 41 8D 00", nullptr, "TIMEVALUE takes one argument: tFuncV"},
    {u"TEXT(1,\"0\")", "1E 01 00 17 01 00 30 42 02 30 00", nullptr, "TEXT takes two"},
    {u"COLUMNS(A1:C1)", "25 00 00 00 00 00 C0 02 C0 42 01 4D 00", nullptr, "COLUMNS is always tFuncVarV"},
    {u"LEN(\"ab\")", "17 02 00 61 62 41 20 00", "17 02 61 62 41 20 00", "string argument"},
    {u"IF(A1>0,1,2)", "44 00 00 00 C0 1E 00 00 0D 1E 01 00 1E 02 00 42 03 01 00", nullptr,
     "IF's arguments are value class"},
    {u"SUMPRODUCT(A1:A3,B1:B3)", "65 00 00 02 00 00 C0 00 C0 65 00 00 02 00 01 C0 01 C0 42 02 E4 00", nullptr,
     "ranges directly under SUMPRODUCT are array class"},
    {u"SUMPRODUCT(A1)", "64 00 00 00 C0 42 01 E4 00", nullptr, "array-class function: tRefA"},
    {u"COUNTIF(A1:A5,B1)", "25 00 00 04 00 00 C0 00 C0 44 00 00 01 C0 42 02 5A 01", nullptr,
     "COUNTIF's criteria cell is value class"},
    {u"SUMIF(A1:A5,B1:B5,C1:C5)",
     "25 00 00 04 00 00 C0 00 C0 45 00 00 04 00 01 C0 01 C0 25 00 00 04 00 02 C0 02 C0 42 03 59 01", nullptr,
     "SUMIF's criteria range is value class"},
    {u"SUMPRODUCT(COUNTIF(A1:A5,B1:B5))",
     "25 00 00 04 00 00 C0 00 C0 65 00 00 04 00 01 C0 01 C0 62 02 5A 01 42 01 E4 00", nullptr,
     "criteria under SUMPRODUCT are array class; nested COUNTIF call is array class"},
    {u"OFFSET(A1,B1,1)", "24 00 00 00 C0 44 00 00 01 C0 1E 01 00 42 03 4E 00", nullptr,
     "OFFSET's base stays reference class, its offsets are value class"},
    {u"SUM(OFFSET(A1,1,1))", "24 00 00 00 C0 1E 01 00 1E 01 00 22 03 4E 00 42 01 04 00", nullptr,
     "nested OFFSET call is reference class"},
    {u"SUM(ROW(A1:A3))", "25 00 00 02 00 00 C0 00 C0 62 01 08 00 42 01 04 00", nullptr,
     "nested ROW call is array class, never tFuncV"},
    {u"SUM(ABS(A1))", "44 00 00 00 C0 41 18 00 42 01 04 00", nullptr, "other nested calls stay value class"},
    {u"-SUM(A1)", "24 00 00 00 C0 42 01 04 00 13", nullptr, "the sign follows the call"},
    {u"SUBTOTAL(9,A1:A2,B1:B2,C1:C2)",
     "1E 09 00 25 00 00 01 00 00 C0 00 C0 25 00 00 01 00 01 C0 01 C0 25 00 00 01 00 02 C0 02 C0 42 04 58 01",
     nullptr, "SUBTOTAL takes more than 3 arguments"},

    // Signs, %, parentheses.
    {u"-A1", "44 00 00 00 C0 13", "44 00 C0 00 13", "sign after the reference"},
    {u"+A1", "44 00 00 00 C0 12", nullptr, "unary plus"},
    {u"-(1)", "1E 01 00 15 13", nullptr, "sign after the parenthesis token"},
    {u"-TRUE", "1D 01 13", nullptr, "sign on a boolean"},
    {u"1<>-1", "1E 01 00 1F " F_M1 " 0E", nullptr, "sign after a comparison"},
    {u"2*-3", "1E 02 00 1F " F_M3 " 05", nullptr, "sign after an operator"},
    {u"-2^2", "1F " F_M2 " 1E 02 00 07", nullptr, "the sign binds to the number: (-2)^2"},
    {u"1+2%", "1E 01 00 1E 02 00 14 03", nullptr, "% applies to the operand before it"},
    {u"1%%", "1E 01 00 14 14", nullptr, "repeated %"},
    {u"-1%", "1F " F_M1 " 14", nullptr, "% after a signed number"},
    {u"(1+2)%", "1E 01 00 1E 02 00 03 15 14", nullptr, "% after a group"},

    // Precedence shapes that involve & and comparisons.
    {u"A1&B1=C1", "44 00 00 00 C0 44 00 00 01 C0 08 44 00 00 02 C0 0B", nullptr, "(A1&B1)=C1"},
    {u"1=2&3", "1E 01 00 1E 02 00 1E 03 00 08 0B", nullptr, "1=(2&3)"},
    {u"1+2&3", "1E 01 00 1E 02 00 03 1E 03 00 08", nullptr, "(1+2)&3"},
    {u"1&2+3", "1E 01 00 1E 02 00 1E 03 00 03 08", nullptr, "1&(2+3)"},
    {u"1<2=TRUE", "1E 01 00 1E 02 00 09 1D 01 0B", nullptr, "comparisons group left to right"},
    {u"1<=2", "1E 01 00 1E 02 00 0A", nullptr, "<="},
    {u"1>=2", "1E 01 00 1E 02 00 0C", nullptr, ">="},
    {u"1< >2", "1E 01 00 1E 02 00 0E", nullptr, "<> with a space inside"},
    {u"\"a\"&\"b\"", "17 01 00 61 17 01 00 62 08", nullptr, "concatenation"},

    // Array constants.
    {u"{1,2;3,4}", "60 01 01 00 00 00 00 00 01 01 00 01 " F_1 " 01 " F_2 " 01 " F_3 " 01 " F_4,
     "60 02 02 00 00 00 00 00 02 02 00 01 " F_1 " 01 " F_2 " 01 " F_3 " 01 " F_4,
     "BIFF8 stores columns-1 and rows-1, BIFF5 the counts"},
    {u"{1,2;3}", "60 01 01 00 00 00 00 00 01 01 00 01 " F_1 " 01 " F_2 " 01 " F_3 " 00 00 00 00 00 00 00 00 00",
     nullptr, "a short row is padded with an empty element"},
    {u"{-1}", "60 00 00 00 00 00 00 00 00 00 00 01 " F_M1, nullptr, "signed element"},
    {u"{\"a\",TRUE}", "60 01 00 00 00 00 00 00 01 00 00 02 01 00 00 61 04 01 00 00 00 00 00 00 00",
     "60 02 01 00 00 00 00 00 02 01 00 02 01 61 04 01 00 00 00 00 00 00 00", "string and boolean elements"},
    {u"SUM({1,2})+{3}",
     "60 01 00 00 00 00 00 00 42 01 04 00 60 00 00 00 00 00 00 00 03 01 00 00 01 " F_1 " 01 " F_2 " 00 00 00 01 " F_3,
     nullptr, "array data follows the last token, arrays in token order"},

    // 3D references and names (DeclaredBook: fresh EXTERNSHEET tables).
    {u"Sheet2!A1", "5A 00 00 00 00 00 C0", "5A FF FF 00 00 00 00 00 00 00 00 01 00 01 00 00 C0 00",
     "one sheet: tRef3dV"},
    {u"sheet2!B3", "5A 00 00 02 00 01 C0", nullptr, "sheet names in any case"},
    {u"Sheet2:Sheet3!A1:B2", "3B 00 00 00 00 01 00 00 C0 01 C0",
     "3B FF FF 00 00 00 00 00 00 00 00 01 00 02 00 00 C0 01 C0 00 01", "sheet range, BIFF5 numbered by the first sheet"},
    {u"Sheet3:Sheet2!A1", "3A 00 00 00 00 00 C0", nullptr, "sheet range put in order: tRef3d"},
    {u"'Sheet 4'!A1", "5A 00 00 00 00 00 C0", "5A FD FF 00 00 00 00 00 00 00 00 03 00 03 00 00 C0 00",
     "quoted sheet name"},
    {u"'It''s'!$A$1", "5A 00 00 00 00 00 00", nullptr, "doubled quote in a sheet name"},
    {u"'Sheet2:Sheet3'!A1", "3A 00 00 00 00 00 C0", nullptr, "sheet range inside one pair of quotes"},
    {u"Sheet2!A:A", "3B 00 00 00 00 FF FF 00 40 00 40", nullptr, "whole column on another sheet"},
    {u"SUM(Sheet2!A1:A3)", "3B 00 00 00 00 02 00 00 C0 00 C0 42 01 04 00", nullptr, "3D range argument"},
    {u"SUMPRODUCT(Sheet2!A1:A3)", "7B 00 00 00 00 02 00 00 C0 00 C0 42 01 E4 00", nullptr,
     "3D range under SUMPRODUCT"},
    {u"OFFSET(Sheet2!A1,1,1)", "3A 00 00 00 00 00 C0 1E 01 00 1E 01 00 42 03 4E 00", nullptr,
     "3D base of OFFSET is reference class"},
    {u"-Sheet2!A1", "5A 00 00 00 00 00 C0 13", nullptr, "sign after a 3D reference"},
    {u"MyName", "43 01 00 00 00", "43 01 00 00 00 00 00 00 00 00 00 00 00 00 00", "defined name, value class"},
    {u"SUM(myname)", "23 01 00 00 00 42 01 04 00", nullptr, "defined name as a reference argument"},
};

// Test names show the formula text.
std::string Shown(const char16_t* t) {
    // The length is measured on the UTF-8 text, so a Japanese character counts as three towards
    // the 60.
    std::string s = Utf16ToUtf8(t);
    return s.size() > 60 ? s.substr(0, 60) + "..." : s;
}
// GoogleTest finds this overload through the namespace of its argument, so it must stay in the
// same namespace as BytesCase. Without it the parameter would be printed as raw bytes of the
// struct.
void PrintTo(const BytesCase& c, std::ostream* os) { *os << Shown(c.text); }

// Empty fixture that ties the table rows to the test body; rows share no state through it.
class CompileBytes : public ::testing::TestWithParam<BytesCase> {};

// Compares whole streams, so a wrong class, a wrong order or an extra byte all show up. When a
// compile fails, hex is empty and the rc in the message is the error code.
TEST_P(CompileBytes, Biff8AndBiff5) {
    const BytesCase& c = GetParam();
    if (c.biff8) {
        // A new book per compile keeps the EXTERNSHEET table empty at the start; the expected
        // index 00 00 in the 3D rows depends on that.
        TestBook book = DeclaredBook();
        Result r = Compile(c.text, true, &book);
        EXPECT_EQ(r.hex, c.biff8) << c.why << " (rc " << r.rc << ")";
    }
    if (c.biff5) {
        // BIFF5 writes the record number negated, so Sheet2, record 1, appears as FF FF and 'Sheet
        // 4', record 3, as FD FF.
        TestBook book = DeclaredBook();
        Result r = Compile(c.text, false, &book);
        EXPECT_EQ(r.hex, c.biff5) << c.why << " (rc " << r.rc << ")";
    }
}

// A TEST_P body runs only once it is instantiated. The test name ends in the row's position in the
// table, so a row inserted in the middle renumbers those after it. The prefix can be the same for
// the three tables because the fixture names differ.
INSTANTIATE_TEST_SUITE_P(Table, CompileBytes, ::testing::ValuesIn(kBytes));

// One code serves both encodings, so a text whose outcome depends on the version doesn't belong
// here: A16385 is tested in Biff5Rows instead.
struct FailCase {
    const char16_t* text;
    int code;
    const char* why;
};

// Several rows fix which error wins when more than one could apply. "SUM(" lacks an operand and a
// ')' and must give FE_PAREN, while "()" is closed and gives FE_SYNTAX. "(,1)" lacks an operand
// too, but the misplaced comma decides and gives FE_COMMA. The row limit is tested with A65537,
// which is too large in both versions.
const FailCase kFailures[] = {
    {u"FOO(1)", FE_SYNTAX, "unknown function"},
    {u"Undefined", FE_SYNTAX, "a name the book does not define"},
    {u"#FOO!", FE_SYNTAX, "unknown error literal"},
    {u"#N/AX", FE_SYNTAX, "error literal running into operand characters"},
    {u"A0", FE_SYNTAX, "row 0"},
    {u"IW1", FE_SYNTAX, "column beyond IV"},
    {u"A65537", FE_SYNTAX, "row beyond the sheet"},
    {u"A1X", FE_SYNTAX, "characters after a reference"},
    {u"1A", FE_SYNTAX, "digits then letters"},
    {u"A1:B", FE_SYNTAX, "range halves of different form"},
    {u"A:1", FE_SYNTAX, "column and row halves"},
    {u"A1:B2:C3", FE_SYNTAX, "a second ':'"},
    {u"Sheet5!A1", FE_SYNTAX, "a sheet the book does not have"},
    {u"Sheet1!A1", FE_SYNTAX, "a sheet not declared as reference sheet"},
    {u"Sheet2!A", FE_SYNTAX, "a lone column after '!'"},
    {u"Sheet2!Sheet3!A1", FE_SYNTAX, "a second '!'"},
    {u"!A1", FE_SYNTAX, "'!' without a sheet name"},
    {u"'Sheet2'", FE_SYNTAX, "a quoted name that names no sheet of a reference"},
    {u"1=>2", FE_SYNTAX, "'=>'"},
    {u"=<1", FE_SYNTAX, "'=<': an operator where an operand must come"},
    {u"1><2", FE_SYNTAX, "'><'"},
    {u"()", FE_SYNTAX, "empty parentheses"},
    {u"*1", FE_SYNTAX, "operator before any operand"},
    {u"1+", FE_SYNTAX, "binary operator without right operand"},
    {u"1+*2", FE_SYNTAX, "two binary operators in a row"},
    {u"SUM(1+,2)", FE_SYNTAX, "missing right operand before ','"},
    {u"(1)(2)", FE_SYNTAX, "two operands in a row"},
    {u"SUM(1)2", FE_SYNTAX, "operand after a call"},
    {u"1 \"a\"", FE_SYNTAX, "string after an operand"},
    {u"1;2", FE_SYNTAX, "';' outside an array"},
    {u"1}", FE_SYNTAX, "'}' outside an array"},
    {u"--1", FE_SYNTAX, "doubled sign"},
    {u"+-A1", FE_SYNTAX, "doubled sign before a reference"},
    {u"1---1", FE_SYNTAX, "operator then doubled sign"},
    {u"E", FE_SYNTAX, "number characters that form no number"},
    {u".", FE_SYNTAX, "a lone dot"},
    {u"1.2.3", FE_SYNTAX, "two dots"},
    {u"1e", FE_SYNTAX, "exponent mark without digits"},
    {u"", FE_SYNTAX, "empty text"},
    {u"=", FE_SYNTAX, "only '='"},
    {u"==1", FE_SYNTAX, "a second '='"},
    {u"-", FE_SYNTAX, "only a sign"},
    {u"A1(2)", FE_SYNTAX, "a reference is no function"},
    {u"{}", FE_SYNTAX, "empty array"},
    {u"{1,{2}}", FE_SYNTAX, "nested array"},
    {u"{A1}", FE_SYNTAX, "reference in an array"},
    {u"{#N/A}", FE_SYNTAX, "error literal in an array"},
    {u"{SUM(1)}", FE_SYNTAX, "call in an array"},
    {u"{1,,2}", FE_SYNTAX, "empty array element"},
    {u"{-\"a\"}", FE_SYNTAX, "signed string element"},
    {u"{1;2,3}", FE_SYNTAX, "a row longer than the first"},
    {u"SUM(1", FE_PAREN, "call not closed"},
    {u"SUM(1))", FE_PAREN, "one ')' too many"},
    {u"(1", FE_PAREN, "group not closed"},
    {u"1)", FE_PAREN, "')' without '('"},
    {u"SUM(", FE_PAREN, "nothing after '('"},
    {u"{1,2", FE_PAREN, "array not closed"},
    {u"IF(1,2,3,4)", FE_ARGCOUNT, "IF takes at most 3"},
    {u"IF(1)", FE_ARGCOUNT, "IF takes at least 2"},
    {u"NOW(1)", FE_ARGCOUNT, "NOW takes none"},
    {u"SUM()", FE_ARGCOUNT, "SUM takes at least 1"},
    {u"TEXT(1,\"0\",2)", FE_ARGCOUNT, "TEXT takes exactly 2"},
    {u"LOG10(1,2)", FE_ARGCOUNT, "LOG10 takes exactly 1"},
    {u"(1,2)", FE_COMMA, "',' directly inside parentheses"},
    {u"1,2", FE_COMMA, "',' outside every call"},
    {u"SUM((1,2))", FE_COMMA, "',' in parentheses inside a call"},
    {u"(,1)", FE_COMMA, "empty operand before ',' in parentheses"},
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << Shown(c.text); }

class CompileFails : public ::testing::TestWithParam<FailCase> {};

// Runs each text in both encodings and checks the return value, the stored error and the book. The
// checks are EXPECT, so a mismatch in BIFF8 doesn't hide the BIFF5 result.
TEST_P(CompileFails, BothVersions) {
    const FailCase& c = GetParam();
    for (bool b8 : {true, false}) {
        // Made inside the loop so that the check for an empty table below concerns this one
        // compile.
        TestBook book = DeclaredBook();
        TSikiCnv cnv;
        // More than the 2800-byte limit, so the buffer size can't be what makes a row fail.
        std::uint8_t buf[3000];
        int rc = cnv.STRtoSIKI(c.text, b8, &book, buf, sizeof buf);
        EXPECT_EQ(rc, c.code) << c.why << (b8 ? " (BIFF8)" : " (BIFF5)");
        // Error() must report the same code that the call returned.
        EXPECT_EQ(cnv.Error(), c.code);
        // TestBook::XtiIndex adds an entry whenever it doesn't find the pair, so a compiler that
        // asked for the index before it knew the text was good would leave one behind.
        // "Sheet2!Sheet3!A1" is a row that starts with a valid sheet name.
        EXPECT_TRUE(book.xti.empty()) << "a failed compile adds no EXTERNSHEET entry";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CompileFails, ::testing::ValuesIn(kFailures));

// Evaluates a stream of numeric tokens the way a spreadsheet would, so that
// precedence is checked by value rather than by shape.
double Evaluate(const std::vector<std::uint8_t>& s, std::size_t n) {
    std::vector<double> st;
    std::size_t i = 0;
    auto pop = [&] {
        double v = st.back();
        st.pop_back();
        return v;
    };
    while (i < n) {
        // Steps past the token byte, so in the cases below i stands at the first data byte and
        // each case must advance it by the size of its data.
        std::uint8_t op = s[i++];
        switch (op) {
            // Low byte first and unsigned: 0C 00 gives 12.
            case kPtgInt: st.push_back(s[i] | (s[i + 1] << 8)); i += 2; break;
            case kPtgNum: {
                double v;
                // The data can start at any offset, so the eight bytes are copied and not read
                // through a double pointer. This takes the host's double to have the same byte
                // order as the stream.
                std::memcpy(&v, &s[i], 8);
                st.push_back(v);
                i += 8;
                break;
            }
            // Signs and % change the top value in place and leave the stack depth as it was.
            case kPtgUminus: st.back() = -st.back(); break;
            case kPtgUplus:
            // The parenthesis token records that the group was written; the grouping itself is
            // already in the token order, so the value doesn't change.
            case kPtgParen: break;
            // Applies to the operand just before it: in 2^200% the 200 becomes 2 first, and the
            // power then gives 4.
            case kPtgPercent: st.back() /= 100; break;
            // What remains is taken as a binary operator.
            default: {
                // The right operand was pushed last, so it has to be popped first. For 8/4 this
                // gives b = 4 and a = 8; the other order would turn - / and ^ around.
                double b = pop(), a = pop();
                switch (op) {
                    case kPtgAdd: st.push_back(a + b); break;
                    case kPtgSub: st.push_back(a - b); break;
                    case kPtgMul: st.push_back(a * b); break;
                    case kPtgDiv: st.push_back(a / b); break;
                    case kPtgPower: st.push_back(std::pow(a, b)); break;
                    // ADD_FAILURE doesn't leave the function, hence the return. NAN also fails the
                    // caller's EXPECT_NEAR.
                    default: ADD_FAILURE() << "unexpected token " << int(op); return NAN;
                }
            }
        }
    }
    // A second value left over would mean an operand whose operator is absent from the stream.
    EXPECT_EQ(st.size(), 1u);
    return st.empty() ? NAN : st.back();
}

// The text may hold numbers, signs, operators, % and parentheses, since Evaluate knows no other
// tokens and no book is passed.
struct ValueCase {
    const char16_t* text;
    double value;
    const char* why;
};

// Values are chosen so that a wrong grouping gives another number. 2^3^2 is 8^2 = 64, where
// grouping from the right would give 512, and 8/4/2 is 1 instead of 4. In 2*-3^2 the sign belongs
// to the 3, so the power is 9 and the result 18 instead of -18.
const ValueCase kValues[] = {
    {u"1+2*3", 7, "* before +"},
    {u"(1+2)*3", 9, "parentheses"},
    {u"2^3^2", 64, "^ groups left to right"},
    {u"-2^2", 4, "negation before ^"},
    {u"-(2)^2", 4, "negated group before ^"},
    {u"2^-1", 0.5, "signed exponent"},
    {u"1-2-3", -4, "- groups left to right"},
    {u"8/4/2", 1, "/ groups left to right"},
    {u"10-2^2*3", -2, "^ before * before -"},
    {u"1+2-3*4/2", -3, "mixed levels"},
    {u"2*-3^2", 18, "sign binds tighter than ^ after an operator"},
    {u"-(1+2)*3", -9, "negated group times"},
    {u"1+2%", 1.02, "% before +"},
    {u"2*3%", 0.06, "% before *"},
    {u"2^200%", 4, "% before ^"},
    {u"-50%", -0.5, "negative percent"},
    {u"1E+3+1", 1001, "exponent sign is not an operator"},
    {u"2E-5*1E5", 2, "negative exponent"},
    {u"1 2 + 3", 15, "spaces join digits"},
    {u"((((1))))+1", 2, "nested groups"},
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << Shown(c.text); }

class CompileValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(CompileValues, Precedence) {
    const ValueCase& c = GetParam();
    TSikiCnv cnv;
    std::vector<std::uint8_t> buf(3000);
    int rc = cnv.STRtoSIKI(c.text, true, nullptr, buf.data(), buf.size());
    // Has to be an ASSERT: rc is used as a length in the next step, and a failure code must not
    // get there.
    ASSERT_GT(rc, 0) << c.why;
    // Results such as 1.02 have no exact binary form, hence the small tolerance.
    EXPECT_NEAR(Evaluate(buf, static_cast<std::size_t>(rc)), c.value, 1e-12) << c.why;
}

INSTANTIATE_TEST_SUITE_P(Table, CompileValues, ::testing::ValuesIn(kValues));

// With n = 0 the result is empty. The limit tests use it to build texts that sit exactly on either
// side of a limit.
std::u16string Repeat(std::u16string_view s, std::size_t n) {
    std::u16string r;
    for (std::size_t i = 0; i < n; ++i) r += s;
    return r;
}

// The spaces produce no tokens, as the result is a single 3-byte tInt, yet they count towards the
// length. The limit applies to the text as passed in.
TEST(CompileLimits, TextLength) {
    std::u16string t = u"1" + std::u16string(4095, u' ');
    EXPECT_EQ(Compile(t, true).rc, 3) << "4096 units compile";
    t += u' ';
    EXPECT_EQ(Compile(t, true).rc, FE_TEXTLEN) << "4097 units do not";
}

// The limit is 255 characters between the quotes, the quotes not counted. The BIFF8 size is the
// token byte, the length byte and the flag byte, then one byte per character because x fits in
// one.
TEST(CompileLimits, StringLength) {
    std::u16string s255 = u"\"" + std::u16string(255, u'x') + u"\"";
    EXPECT_EQ(Compile(s255, true).rc, 3 + 255);
    std::u16string s256 = u"\"" + std::u16string(256, u'x') + u"\"";
    EXPECT_EQ(Compile(s256, true).rc, FE_STRLEN);
    // Too many characters is an error in BIFF5 as well; the cut tested in
    // Biff5CutsOnCharacterBoundary applies to strings within 255 characters whose bytes don't fit.
    EXPECT_EQ(Compile(s256, false).rc, FE_STRLEN);
}

// Each text here stays below the limits on text length, token count and array elements, so
// FE_TOOBIG can only come from the size of the stream.
TEST(CompileLimits, StreamBytes) {
    // 280 tNum (9 bytes) + 279 tAdd + 1 tPercent = exactly 2800 bytes.
    std::u16string exact = Repeat(u"1.5+", 279) + u"1.5%";
    EXPECT_EQ(Compile(exact, true).rc, 2800);
    // A repeated % is valid and adds one byte, which makes 2801.
    EXPECT_EQ(Compile(exact + u"%", true).rc, FE_TOOBIG);
    EXPECT_EQ(Compile(exact + u"%", false).rc, FE_TOOBIG);
    // Strings fill the stream fast: 6 strings of 255 UTF-16 units.
    std::u16string big = u"\"" + std::u16string(255, u'\u65E5') + u"\"";
    // Each string takes 3 + 510 = 513 bytes, so six with five tConcat tokens come to 3083. Five
    // strings would still fit with 2569.
    EXPECT_EQ(Compile(Repeat(big + u"&", 5) + big, true).rc, FE_TOOBIG);
    // A padded array can need far more bytes than its text.
    std::u16string wide = u"{" + Repeat(u"1,", 100) + u"1" + Repeat(u";1", 100) + u"}";
    // The text has 201 elements, within the limit of 256, but 101 rows padded to 101 columns make
    // 10201 elements of 9 bytes each. The expected code shows that padding isn't reported as too
    // many elements.
    EXPECT_EQ(Compile(wide, true).rc, FE_TOOBIG);
}

// The caller's size is a second limit beside the 2800 bytes and gives the same code. 1+2 takes 3 +
// 3 + 1 = 7 bytes, and an exact fit must be accepted.
TEST(CompileLimits, CallerBuffer) {
    TSikiCnv cnv;
    std::uint8_t buf[7];
    EXPECT_EQ(cnv.STRtoSIKI(u"1+2", true, nullptr, buf, 6), FE_TOOBIG);
    EXPECT_EQ(cnv.STRtoSIKI(u"1+2", true, nullptr, buf, 7), 7);
}

// The stream stays under 2800 bytes, so the token limit is what fails here, and it has its own
// code.
TEST(CompileLimits, TokenCount) {
    // 640 "1+" and a last 1: 1281 tokens in 2563 bytes.
    EXPECT_EQ(Compile(Repeat(u"1+", 640) + u"1", true).rc, FE_MEMORY);
    // 640 numbers and 639 operators, 1279 tokens. Each further "1+" adds two tokens, so this
    // pattern steps over 1280.
    EXPECT_GT(Compile(Repeat(u"1+", 639) + u"1", true).rc, 0);
}

// 257 elements would need 8 + 3 + 257 * 9 = 2324 bytes, which is below the stream limit; the
// element count alone makes it fail.
TEST(CompileLimits, ArrayElements) {
    EXPECT_GT(Compile(u"{" + Repeat(u"1,", 255) + u"1}", true).rc, 0) << "256 elements";
    EXPECT_EQ(Compile(u"{" + Repeat(u"1,", 256) + u"1}", true).rc, FE_MEMORY) << "257 elements";
    // 200 and 57 elements: each array is within the limit, their sum of 257 is not.
    EXPECT_EQ(Compile(u"SUM({" + Repeat(u"1,", 199) + u"1},{" + Repeat(u"1,", 56) + u"1})", true).rc, FE_MEMORY)
        << "the limit counts all arrays of the formula";
}

// Groups and calls both have to respect the depth of 256. Going deeper is FE_SYNTAX even when the
// parentheses match.
TEST(CompileLimits, Nesting) {
    EXPECT_GT(Compile(std::u16string(256, u'(') + u"1" + std::u16string(256, u')'), true).rc, 0);
    EXPECT_EQ(Compile(std::u16string(257, u'(') + u"1" + std::u16string(257, u')'), true).rc, FE_SYNTAX);
    EXPECT_EQ(Compile(Repeat(u"ABS(", 257) + u"1" + std::u16string(257, u')'), true).rc, FE_SYNTAX);
    // These are also unclosed, which by itself gives FE_PAREN as for "(1"; the depth limit must
    // stop the compile first.
    EXPECT_EQ(Compile(std::u16string(4000, u'('), true).rc, FE_SYNTAX);
}

// Row numbers are stored from 0, so A16385 has row 4000 hex, one more than the 14 bits BIFF5
// leaves beside the two relative marks.
TEST(CompileLimits, Biff5Rows) {
    EXPECT_EQ(Compile(u"A16385", false).rc, FE_SYNTAX) << "BIFF5 sheets have 16384 rows";
    EXPECT_EQ(Compile(u"A16385", true).hex, "44 00 40 00 C0");
    // The last row is 3FFF, and the column mark 4000 makes it 7FFF, stored as FF 7F. The two
    // column bytes follow the row words.
    EXPECT_EQ(Compile(u"A:A", false).hex, "25 00 40 FF 7F 00 00");
}

// BIFF5 has one length byte for the encoded bytes, so a string can pass the 255-character check
// and still need shortening.
TEST(CompileStrings, Biff5CutsOnCharacterBoundary) {
    // 200 double-byte characters are 400 Shift-JIS bytes: cut to 254.
    std::u16string t = u"\"" + std::u16string(200, u'\u65E5') + u"\"";
    Result r = Compile(t, false);
    // 127 characters make 254 bytes. Taking byte 255 would keep half of the next character.
    ASSERT_EQ(r.rc, 2 + 254);
    EXPECT_EQ(r.hex.substr(0, 5), "17 FE");
    // With one single-byte character first, 255 bytes fit exactly.
    r = Compile(u"\"a" + std::u16string(200, u'\u65E5') + u"\"", false);
    // 1 + 127 * 2 = 255, so here the cut falls on a character boundary at the full length.
    ASSERT_EQ(r.rc, 2 + 255);
    EXPECT_EQ(r.hex.substr(0, 8), "17 FF 61");
    // The same text is kept whole in BIFF8.
    EXPECT_EQ(Compile(t, true).rc, 3 + 400);
}

// The default book has Sheet2 and Sheet3, so the failures come from the missing declaration and
// not from an unknown sheet.
TEST(CompileRefs, SheetsMustBeDeclared) {
    TestBook book;   // nothing declared
    EXPECT_EQ(Compile(u"Sheet2!A1", true, &book).rc, FE_SYNTAX);
    // Without a book a sheet reference must fail as a normal syntax error.
    EXPECT_EQ(Compile(u"Sheet2!A1", true, nullptr).rc, FE_SYNTAX);
    book.Declare({u"Sheet2"});
    // Index 0 also shows that the failed attempt on the same book took no entry.
    EXPECT_EQ(Compile(u"Sheet2!A1", true, &book).hex, "5A 00 00 00 00 00 C0");
    EXPECT_EQ(Compile(u"Sheet3!A1", true, &book).rc, FE_SYNTAX) << "only declared sheets";
}

// One book is kept through all the compiles, so the expected indexes depend on their order.
// TestBook numbers a pair of first and last sheet when it is first asked for and returns the same
// number later.
TEST(CompileRefs, Biff8ExternSheetEntriesAreShared) {
    TestBook book = DeclaredBook();
    EXPECT_EQ(Compile(u"Sheet2!A1", true, &book).hex, "5A 00 00 00 00 00 C0");
    // Both references reuse entry 0, the pair (1, 1) from the compile before.
    EXPECT_EQ(Compile(u"Sheet2!B1+Sheet2!C1", true, &book).hex, "5A 00 00 00 00 01 C0 5A 00 00 00 00 02 C0 03");
    EXPECT_EQ(Compile(u"Sheet2:Sheet3!A1", true, &book).hex, "3A 01 00 00 00 00 C0");
    // The reversed range is put in order before the lookup and so finds entry 1, the pair (1, 2).
    // Sheet3 alone is a new pair, (2, 2), and gets entry 2.
    EXPECT_EQ(Compile(u"Sheet3:Sheet2!A1+Sheet3!A1", true, &book).hex,
              "3A 01 00 00 00 00 C0 5A 02 00 00 00 00 C0 03");
    // ASSERT, because the lines below index into the table.
    ASSERT_EQ(book.xti.size(), 3u);
    EXPECT_EQ(book.xti[0], (std::array<int, 2>{1, 1}));
    EXPECT_EQ(book.xti[1], (std::array<int, 2>{1, 2}));
    EXPECT_EQ(book.xti[2], (std::array<int, 2>{2, 2}));
    // A text that fails after a 3D reference leaves the table alone.
    EXPECT_EQ(Compile(u"'Sheet 4'!A1+", true, &book).rc, FE_SYNTAX);
    // 'Sheet 4' would have become entry 3 had it been looked up.
    EXPECT_EQ(book.xti.size(), 3u);
}

TEST(CompileRefs, Biff5NumbersByExternSheetRecords) {
    TestBook book;
    // Declared against the sheet order on purpose, so that a record number can't be mistaken for a
    // sheet index.
    book.Declare({u"Sheet3", u"Sheet2"});   // records: Sheet3 (1), Sheet2 (2)
    // Record 2 is written as -2, FE FF. The words 01 00 01 00 further on are the first and last
    // sheet, counted from 0 in the book's own order.
    EXPECT_EQ(Compile(u"Sheet2!A1", false, &book).hex, "5A FE FF 00 00 00 00 00 00 00 00 01 00 01 00 00 C0 00");
    EXPECT_EQ(Compile(u"Sheet3!A1", false, &book).hex, "5A FF FF 00 00 00 00 00 00 00 00 02 00 02 00 00 C0 00");
    // Sheet2 comes first in the book, so the range takes its record 2 even though Sheet3 was
    // declared earlier.
    EXPECT_EQ(Compile(u"Sheet2:Sheet3!A1", false, &book).hex, "3A FE FF 00 00 00 00 00 00 00 00 01 00 02 00 00 C0 00")
        << "a sheet range is numbered by its first sheet";
    // A later declaration replaces the list; its records come after the old ones.
    book.Declare({u"Sheet 4"});
    // Its record is still in externs, but RefSheet looks at the current list, which no longer has
    // Sheet2.
    EXPECT_EQ(Compile(u"Sheet2!A1", false, &book).rc, FE_SYNTAX);
    // Records 1 and 2 keep their places, so the new one is 3, written as FD FF.
    EXPECT_EQ(Compile(u"'Sheet 4'!A1", false, &book).hex, "5A FD FF 00 00 00 00 00 00 00 00 03 00 03 00 00 C0 00");
}

// One converter is used three times: a formula that fills arrays, strings, sheets and names, then
// one that fails, then a small one that must show nothing left over from either.
TEST(CompileReuse, EachCompileStartsAfresh) {
    TestBook book = DeclaredBook();
    TSikiCnv cnv;
    std::vector<std::uint8_t> buf(3000);
    ASSERT_GT(cnv.STRtoSIKI(u"SUM({1,2},\"abc\",Sheet2!A1,MyName)", true, &book, buf.data(), buf.size()), 0);
    EXPECT_EQ(cnv.STRtoSIKI(u"SUM(1", true, &book, buf.data(), buf.size()), FE_PAREN);
    int rc = cnv.STRtoSIKI(u"{3}", true, &book, buf.data(), buf.size());
    // 8 bytes for the array token, 3 for the dimensions and 9 for the one element.
    ASSERT_EQ(rc, 8 + 3 + 9);
    // Limited to rc bytes, as the buffer behind them may still hold the longer first result.
    EXPECT_EQ(Hex(buf.data(), rc), "60 00 00 00 00 00 00 00 00 00 00 01 " F_3);
    // TokenLength leaves out the array data that follows the tokens; EncodedLength includes it.
    EXPECT_EQ(cnv.TokenLength(), 8);
    EXPECT_EQ(cnv.EncodedLength(), rc);
    // The FE_PAREN of the second compile must be cleared by the successful third one.
    EXPECT_EQ(cnv.Error(), 0);
}

}  // namespace
