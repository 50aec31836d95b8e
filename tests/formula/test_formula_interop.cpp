// Formulas written into new workbooks and checked by independent programs:
//  - LibreOffice headless and Gnumeric's ssconvert recalculate every
//    formula (the cells carry no cached result) and write the first sheet
//    as CSV with raw values;
//  - Apache POI (HSSF) renders the formula text from the tokens;
//  - xlrd reads cached results (number, text from the STRING record,
//    boolean, error) without recalculating.
// The corpus goes into a BIFF8 book; a subset also into a BIFF5 book
// (POI does not read BIFF5).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestPaths.h"
#include "common/TestUtil.h"
#include "engine/io/ByteIO.h"
#include "engine/text/Unicnv.h"
#include "engine/write/Engine.h"
#include "engine/write/FormulaWrite.h"

using namespace LedrixR;
using ledrix_test::RunCommand;
using ledrix_test::ShellQuote;

namespace {

// These are bits joined in Case::flags and tested with &, so a new flag needs the next free power
// of two, 4. kB5 decides whether a case is written to the BIFF5 book at all; kLoErr changes only
// what the LibreOffice test expects, and Gnumeric is still held to the case's value.
enum : unsigned {
    kB5 = 1,      // also in the BIFF5 book
    kLoErr = 2,   // LibreOffice imports this error constant as an unsupported token: Err:520
};

// One formula and what the programs must make of it. The position in the table sets the row: the
// case at index i lands in row 11 + i of the BIFF8 book, while the BIFF5 book closes the gaps left
// by cases without kB5. Entries are filled by position, so the order of the fields matters.
struct Case {
    // UTF-16, as XP_WriteFuncW takes it, with the leading "=". Spaces and letter case may differ
    // from what POI gives back; such cases then carry their own poi text.
    const char16_t* text;
    // Booleans are spelled TRUE and FALSE and errors by their usual names; the LibreOffice test
    // translates where that program shows something else. Numbers carry up to 15 digits, which the
    // tolerance in SameValue allows for. No value may hold a line break, because ReadLines would
    // cut it in two.
    const char* value;   // the result; numbers compare with a relative tolerance
    const char* poi;     // POI's formula text; null: the text without its "="
    unsigned flags;
    // Printed with a failed comparison to say what the case is about; it takes no part in the
    // check.
    const char* why;
};

// Data of the book (rows 1-10 of Sheet1 hold no formula, so that whole-row
// references do not meet the formula cells in column H from row 11 on):
//  Sheet1  A1:A5 1..5   B1:B5 10..50   C1 abc  C2 Hello World  C3 "  x  "
//          C4 "2024" (text)   D1:D5 2.5 -1.5 0 100 0.25   E1:E3 b a c
//  Sheet2  A1:A3 100 200 300   B1:B2 7 8
//  Sheet3  A1:A3 1000 2000 3000   B1:B2 9 10
//  Data 4  A1 5
// Sheet1 declares Sheet2, Sheet3 and 'Data 4' as reference sheets.
const Case kCorpus[] = {
    // Arithmetic and precedence.
    {u"=1+2", "3", nullptr, kB5, "integers"},
    {u"=1+2*3", "7", nullptr, kB5, "* before +"},
    {u"=(1+2)*3", "9", nullptr, kB5, "parentheses kept as tParen"},
    {u"=2^3^2", "64", nullptr, kB5, "^ groups left to right"},
    {u"=-2^2", "4", nullptr, kB5, "sign belongs to the number"},
    {u"=10-2^2*3", "-2", nullptr, 0, "three levels"},
    {u"=1-2-3", "-4", nullptr, 0, "- groups left to right"},
    {u"=8/4/2", "1", nullptr, 0, "/ groups left to right"},
    {u"=1+2%", "1.02", nullptr, kB5, "% before +"},
    {u"=50%", "0.5", nullptr, 0, "percent of a literal"},
    {u"=-50%", "-0.5", nullptr, 0, "negative percent"},
    {u"=7/2", "3.5", nullptr, 0, "division"},
    {u"=1/3", "0.333333333333333", nullptr, 0, "repeating fraction"},
    {u"=1.5E+3", "1500", "1500", kB5, "exponent form"},
    {u"=2E-5*1E5", "2", "0.00002*100000", 0, "negative exponent"},
    {u"=0.1+0.2", "0.3", nullptr, 0, "fractions"},
    {u"=65535+1", "65536", nullptr, 0, "largest tInt"},
    {u"=65536", "65536", nullptr, 0, "tNum from digits"},
    {u"=2*-3", "-6", nullptr, 0, "sign after an operator"},
    {u"= 1 2 + 3", "15", "12+3", 0, "spaces dropped"},
    {u"=5/0", "#DIV/0!", nullptr, kB5, "division by zero"},

    // Cell references.
    {u"=A1+B1", "11", nullptr, kB5, "two cells"},
    {u"=A1*B2+A3", "23", nullptr, 0, "mixed"},
    {u"=A1-B1/A2", "-4", nullptr, 0, "precedence with references"},
    {u"=+A1", "1", nullptr, 0, "unary plus"},
    {u"=-A1", "-1", nullptr, kB5, "unary minus"},
    {u"=-(A1+A2)", "-3", nullptr, 0, "negated group"},
    {u"=A1%", "0.01", nullptr, 0, "percent of a reference"},
    {u"=(A1+A2)%", "0.03", nullptr, 0, "percent of a group"},
    {u"=$A$1+A$2+$A3", "6", nullptr, kB5, "absolute marks"},
    {u"=a1+b2", "21", "A1+B2", 0, "lower-case references"},
    {u"=D1*D2", "-3.75", nullptr, 0, "fractional data"},
    {u"=D4*D5", "25", nullptr, 0, "fractional data"},
    {u"=G1+1", "1", nullptr, 0, "an empty cell is zero"},

    // Ranges, whole columns and rows.
    {u"=SUM(A1:A5)", "15", nullptr, kB5, "range argument"},
    {u"=SUM(A1:B5)", "165", nullptr, kB5, "two-column range"},
    {u"=SUM(B5:A1)", "165", "SUM(A1:B5)", 0, "range put in order"},
    {u"=SUM($A$1:$A$5)", "15", nullptr, 0, "absolute range"},
    {u"=SUM(A:A)", "15", "SUM(A:A)", kB5, "whole column"},
    {u"=SUM($A:$A)", "15", "SUM(A:A)", 0, "absolute whole column (POI drops the $ of whole columns)"},
    {u"=SUM(A:B)", "165", "SUM(A:B)", 0, "whole columns"},
    {u"=SUM(1:1)", "13.5", "SUM($A1:$IV1)", kB5, "whole row (POI has no whole-row form); text is skipped"},
    {u"=SUM(1:2)", "34", "SUM($A1:$IV2)", 0, "whole rows"},
    {u"=SUM(2:1)", "34", "SUM($A1:$IV2)", 0, "whole rows put in order"},

    // Functions, fixed argument counts.
    {u"=MOD(7,3)", "1", nullptr, kB5, "two arguments"},
    {u"=POWER(2,10)", "1024", nullptr, 0, "POWER"},
    {u"=ABS(-5)", "5", nullptr, kB5, "tFuncV"},
    {u"=INT(-2.5)", "-3", nullptr, 0, "INT"},
    {u"=ROUND(2.345,2)", "2.35", nullptr, kB5, "ROUND"},
    {u"=ROUNDUP(2.341,1)", "2.4", nullptr, 0, "ROUNDUP"},
    {u"=ROUNDDOWN(2.349,1)", "2.3", nullptr, 0, "ROUNDDOWN"},
    {u"=TRUNC(-2.7)", "-2", nullptr, 0, "TRUNC with its second argument left out"},
    {u"=SQRT(16)", "4", nullptr, 0, "SQRT"},
    {u"=EXP(0)", "1", nullptr, 0, "EXP"},
    {u"=LN(1)", "0", nullptr, 0, "LN"},
    {u"=LOG10(1000)", "3", nullptr, kB5, "LOG10 as tFuncV"},
    {u"=LOG(8,2)", "3", nullptr, 0, "LOG"},
    {u"=PI()", "3.14159265358979", nullptr, kB5, "no arguments"},
    {u"=SIGN(-3)", "-1", nullptr, 0, "SIGN"},
    {u"=FACT(5)", "120", nullptr, 0, "FACT"},
    {u"=EVEN(3)", "4", nullptr, 0, "EVEN"},
    {u"=ODD(2)", "3", nullptr, 0, "ODD"},
    {u"=CEILING(2.1,1)", "3", nullptr, 0, "CEILING"},
    {u"=FLOOR(2.9,1)", "2", nullptr, 0, "FLOOR"},
    {u"=COMBIN(5,2)", "10", nullptr, 0, "COMBIN"},
    {u"=PERMUT(5,2)", "20", nullptr, 0, "PERMUT"},
    {u"=DEGREES(PI())", "180", nullptr, 0, "nested call"},
    {u"=RADIANS(180)", "3.14159265358979", nullptr, 0, "RADIANS"},
    {u"=SIN(0)", "0", nullptr, 0, "SIN"},
    {u"=COS(0)", "1", nullptr, 0, "COS"},
    {u"=ATAN2(1,1)", "0.785398163397448", nullptr, 0, "ATAN2"},

    // Functions with variable argument counts.
    {u"=PRODUCT(A1:A5)", "120", nullptr, 0, "PRODUCT"},
    {u"=SUMSQ(A1:A3)", "14", nullptr, 0, "SUMSQ"},
    {u"=AVERAGE(A1:A5)", "3", nullptr, kB5, "AVERAGE"},
    {u"=MIN(A1:B5)", "1", nullptr, 0, "MIN"},
    {u"=MAX(A1:B5)", "50", nullptr, 0, "MAX"},
    {u"=COUNT(A1:C5)", "10", nullptr, kB5, "COUNT is function 0"},
    {u"=count(a1:c5)", "10", "COUNT(A1:C5)", 0, "names in any case"},
    {u"=COUNTA(A1:C5)", "14", nullptr, 0, "COUNTA"},
    {u"=COUNTBLANK(C1:C5)", "1", nullptr, 0, "COUNTBLANK"},
    {u"=MEDIAN(A1:A5)", "3", nullptr, 0, "MEDIAN"},
    {u"=STDEV(A1:A5)", "1.58113883008419", nullptr, 0, "STDEV"},
    {u"=VAR(A1:A5)", "2.5", nullptr, 0, "VAR"},
    {u"=LARGE(B1:B5,2)", "40", nullptr, 0, "LARGE"},
    {u"=SMALL(B1:B5,2)", "20", nullptr, 0, "SMALL"},
    {u"=RANK(A3,A1:A5)", "3", nullptr, 0, "RANK"},
    {u"=SUM(1,,2)", "3", "SUM(1, ,2)", 0, "missing argument (POI shows it as a space)"},
    {u"=SUM(A1,A2,A3)", "6", nullptr, 0, "three references"},
    {u"=AVERAGE(1,2,3,4)", "2.5", nullptr, 0, "four constants"},
    {u"=MAX(1,5,3)+MIN(4,2)", "7", nullptr, 0, "two calls"},
    {u"=GEOMEAN(1,4)", "2", nullptr, 0, "GEOMEAN"},
    {u"=DEVSQ(1,2,3)", "2", nullptr, 0, "DEVSQ"},
    {u"=AVEDEV(1,2,3)", "0.666666666666667", nullptr, 0, "AVEDEV"},
    {u"=MODE(1,2,2,3)", "2", nullptr, 0, "MODE"},
    {u"=SUMPRODUCT(A1:A3,B1:B3)", "140", nullptr, 0, "array-class ranges"},
    {u"=SUMPRODUCT((A1:A5>2)*B1:B5)", "120", nullptr, 0, "array expression"},
    {u"=SUMIF(A1:A5,\">2\",B1:B5)", "120", nullptr, 0, "SUMIF"},
    {u"=COUNTIF(A1:A5,\">=3\")", "3", nullptr, kB5, "COUNTIF with a text criterion"},
    {u"=COUNTIF(A1:A5,A2)", "1", nullptr, 0, "COUNTIF with a cell criterion"},
    {u"=SUBTOTAL(9,A1:A5)", "15", nullptr, 0, "SUBTOTAL"},
    {u"=SUBTOTAL(9,A1:A2,B1:B2)", "33", nullptr, 0, "SUBTOTAL with more than two arguments"},

    // Text.
    {u"=\"abc\"&\"def\"", "abcdef", nullptr, kB5, "concatenation"},
    {u"=C1&\"!\"", "abc!", nullptr, 0, "cell and string"},
    {u"=LEN(C2)", "11", nullptr, 0, "LEN"},
    {u"=UPPER(C1)", "ABC", nullptr, kB5, "UPPER"},
    {u"=LOWER(\"ABC\")", "abc", nullptr, 0, "LOWER"},
    {u"=PROPER(\"hello world\")", "Hello World", nullptr, 0, "PROPER"},
    {u"=TRIM(C3)", "x", nullptr, 0, "TRIM"},
    {u"=LEFT(C2,5)", "Hello", nullptr, 0, "LEFT"},
    {u"=RIGHT(C2,5)", "World", nullptr, 0, "RIGHT"},
    {u"=MID(C2,7,5)", "World", nullptr, kB5, "MID"},
    {u"=FIND(\"World\",C2)", "7", nullptr, 0, "FIND"},
    {u"=SEARCH(\"world\",C2)", "7", nullptr, 0, "SEARCH"},
    {u"=SUBSTITUTE(C2,\"World\",\"There\")", "Hello There", nullptr, 0, "SUBSTITUTE"},
    {u"=REPLACE(C1,2,1,\"X\")", "aXc", nullptr, 0, "REPLACE"},
    {u"=REPT(\"ab\",3)", "ababab", nullptr, 0, "REPT"},
    {u"=CONCATENATE(\"a\",\"b\",\"c\")", "abc", nullptr, 0, "CONCATENATE"},
    {u"=EXACT(\"a\",\"A\")", "FALSE", nullptr, 0, "EXACT"},
    {u"=VALUE(\"12.5\")+1", "13.5", nullptr, 0, "VALUE"},
    {u"=TEXT(1234.5,\"0.00\")", "1234.50", nullptr, 0, "TEXT with two arguments"},
    {u"=CHAR(65)", "A", nullptr, 0, "CHAR"},
    {u"=CODE(\"A\")", "65", nullptr, 0, "CODE"},
    {u"=\"a\"\"b\"", "a\"b", nullptr, kB5, "doubled quote"},
    {u"=T(\"x\")", "x", nullptr, 0, "T"},
    {u"=N(5)", "5", nullptr, 0, "N"},
    {u"=\"\u65E5\u672C\"&\"\u8A9E\"", "\u65E5\u672C\u8A9E", nullptr, kB5, "non-Latin text"},
    {u"=LEN(\"\u65E5\u672C\u8A9E\")", "3", nullptr, 0, "non-Latin length"},
    {u"=\"caf\u00E9\"", "caf\u00E9", nullptr, 0, "Latin-1 text stored one byte per character"},
    {u"=A1&B1=\"110\"", "TRUE", nullptr, kB5, "& binds tighter than ="},
    {u"=1&2", "12", nullptr, 0, "numbers concatenated"},
    {u"=1+2&3", "33", nullptr, 0, "+ before &"},
    {u"=1&2+3", "15", nullptr, 0, "+ before & on the right"},

    // Comparisons and booleans.
    {u"=1<2", "TRUE", nullptr, kB5, "<"},
    {u"=1>2", "FALSE", nullptr, 0, ">"},
    {u"=2<=2", "TRUE", nullptr, 0, "<="},
    {u"=3>=4", "FALSE", nullptr, 0, ">="},
    {u"=1<>1", "FALSE", nullptr, kB5, "<>"},
    {u"=1<>-1", "TRUE", nullptr, 0, "<> before a sign"},
    {u"=\"a\"<\"b\"", "TRUE", nullptr, 0, "text comparison"},
    {u"=A1=1", "TRUE", nullptr, 0, "reference comparison"},
    {u"=TRUE", "TRUE", nullptr, kB5, "boolean constant"},
    {u"=FALSE", "FALSE", nullptr, 0, "boolean constant"},
    {u"=TRUE()", "TRUE", nullptr, 0, "TRUE function"},
    {u"=NOT(TRUE)", "FALSE", nullptr, 0, "NOT"},
    {u"=AND(TRUE,1>0)", "TRUE", nullptr, 0, "AND"},
    {u"=OR(FALSE,A1>1)", "FALSE", nullptr, 0, "OR"},
    {u"=1<2=TRUE", "TRUE", nullptr, 0, "comparisons group left to right"},
    {u"=TRUE+1", "2", nullptr, 0, "boolean arithmetic"},

    // IF and friends.
    {u"=IF(A1>0,\"pos\",\"neg\")", "pos", nullptr, kB5, "IF"},
    {u"=IF(A1>5,1,IF(A2>1,2,3))", "2", nullptr, kB5, "nested IF"},
    {u"=IF(IF(A1=1,TRUE,FALSE),\"y\",\"n\")", "y", nullptr, 0, "IF as condition"},
    {u"=IF(A1=1,IF(A2=2,IF(A3=3,\"deep\",\"x\"),\"y\"),\"z\")", "deep", nullptr, 0, "three levels of IF"},
    {u"=IF(A1>0,SUM(A1:A5),0)", "15", nullptr, 0, "call inside IF"},
    {u"=CHOOSE(2,\"a\",\"b\",\"c\")", "b", nullptr, 0, "CHOOSE"},
    {u"=IF(ISERROR(1/0),\"err\",\"ok\")", "err", nullptr, 0, "ISERROR"},

    // Lookup and reference.
    {u"=VLOOKUP(3,A1:B5,2,FALSE)", "30", nullptr, kB5, "VLOOKUP"},
    {u"=HLOOKUP(10,A1:B3,3,FALSE)", "30", nullptr, 0, "HLOOKUP"},
    {u"=INDEX(A1:B5,2,2)", "20", nullptr, 0, "INDEX"},
    {u"=MATCH(4,A1:A5,0)", "4", nullptr, 0, "MATCH"},
    {u"=LOOKUP(3,A1:A5,B1:B5)", "30", nullptr, 0, "LOOKUP"},
    {u"=OFFSET(A1,2,1)", "30", nullptr, 0, "OFFSET"},
    {u"=SUM(OFFSET(A1,0,0,3,1))", "6", nullptr, 0, "OFFSET inside SUM"},
    {u"=INDIRECT(\"B2\")", "20", nullptr, 0, "INDIRECT"},
    {u"=ROW(A3)", "3", nullptr, 0, "ROW"},
    {u"=COLUMN(C1)", "3", nullptr, 0, "COLUMN"},
    {u"=ROWS(A1:B5)", "5", nullptr, 0, "ROWS"},
    {u"=COLUMNS(A1:B5)", "2", nullptr, 0, "COLUMNS"},
    {u"=AREAS(A1:B2)", "1", nullptr, 0, "AREAS"},
    {u"=ADDRESS(1,1)", "$A$1", nullptr, 0, "ADDRESS"},

    // 3D references.
    {u"=Sheet2!A1", "100", nullptr, kB5, "another sheet"},
    {u"=Sheet2!A1+Sheet3!A1", "1100", nullptr, kB5, "two sheets"},
    {u"=SUM(Sheet2!A1:A3)", "600", nullptr, kB5, "range on another sheet"},
    {u"=SUM(Sheet2:Sheet3!A1)", "1100", nullptr, kB5, "sheet range"},
    {u"=SUM(Sheet2:Sheet3!A1:B2)", "3334", nullptr, kB5, "sheet range and cell range"},
    {u"=SUM(Sheet3:Sheet2!B1)", "16", "SUM(Sheet2:Sheet3!B1)", 0, "sheet range put in order"},
    {u"='Data 4'!A1*2", "10", nullptr, kB5, "quoted sheet name"},
    {u"=sheet2!b1", "7", "Sheet2!B1", 0, "sheet names in any case"},
    {u"=-Sheet2!B2", "-8", nullptr, 0, "negated 3D reference"},
    {u"=Sheet2!$A$2", "200", nullptr, 0, "absolute 3D reference"},
    {u"=SUMPRODUCT(Sheet2!A1:A2,Sheet3!A1:A2)", "500000", nullptr, 0, "3D ranges under SUMPRODUCT"},
    {u"=COUNTIF(Sheet2!A1:A3,\">150\")", "2", nullptr, 0, "3D range in COUNTIF"},
    {u"=SUM(Sheet2!A:A)", "600", nullptr, 0, "whole column on another sheet"},
    {u"=OFFSET(Sheet2!A1,1,1)", "8", nullptr, 0, "3D base of OFFSET"},

    // Array constants.
    {u"=SUM({1,2;3,4})", "10", nullptr, kB5, "2 x 2 array"},
    {u"=INDEX({10,20;30,40},2,1)", "30", nullptr, 0, "INDEX into an array"},
    {u"=COUNTA({\"a\",\"b\",TRUE})", "3", nullptr, kB5, "strings and a boolean in an array"},
    {u"=MAX({-1,-5})", "-1", nullptr, 0, "signed elements"},
    {u"=SUMPRODUCT({1,2},{3,4})", "11", nullptr, 0, "two arrays"},
    {u"=SUM({1.5,2.5})+SUM({3})", "7", nullptr, 0, "two arrays in one formula"},

    // Error constants and error results.
    {u"=#N/A", "#N/A", nullptr, kB5, "error literal"},
    {u"=#DIV/0!", "#DIV/0!", nullptr, kLoErr, "error literal"},
    {u"=#VALUE!", "#VALUE!", nullptr, kLoErr, "error literal"},
    {u"=#REF!", "#REF!", nullptr, kB5, "reference error token"},
    {u"=#NAME?", "#NAME?", nullptr, kLoErr, "error literal"},
    {u"=#NUM!", "#NUM!", nullptr, kLoErr, "error literal"},
    {u"=#NULL!", "#NULL!", nullptr, kLoErr, "error literal"},
    {u"=ISNA(#N/A)", "TRUE", nullptr, 0, "ISNA"},
    {u"=ISERROR(#REF!)", "TRUE", nullptr, 0, "ISERROR on #REF!"},
    {u"=ERROR.TYPE(#DIV/0!)", "2", nullptr, kLoErr, "ERROR.TYPE"},
    {u"=IF(ISNA(MATCH(9,A1:A5,0)),\"none\",\"found\")", "none", nullptr, 0, "ISNA of a failed MATCH"},
    {u"=\"a\"+1", "#VALUE!", nullptr, 0, "text in arithmetic"},
    {u"=NA()", "#N/A", nullptr, 0, "NA"},

    // Information.
    {u"=ISNUMBER(A1)", "TRUE", nullptr, 0, "ISNUMBER"},
    {u"=ISTEXT(C1)", "TRUE", nullptr, 0, "ISTEXT"},
    {u"=ISBLANK(G1)", "TRUE", nullptr, 0, "ISBLANK"},
    {u"=ISLOGICAL(TRUE)", "TRUE", nullptr, 0, "ISLOGICAL"},
    {u"=TYPE(\"a\")", "2", nullptr, 0, "TYPE"},
    {u"=ISREF(A1)", "TRUE", nullptr, 0, "ISREF"},
    {u"=ISNONTEXT(1)", "TRUE", nullptr, 0, "ISNONTEXT"},

    // Dates and times.
    {u"=DATE(2024,1,31)", "45322", nullptr, kB5, "DATE"},
    {u"=YEAR(45322)", "2024", nullptr, 0, "YEAR"},
    {u"=MONTH(45322)", "1", nullptr, 0, "MONTH"},
    {u"=DAY(45322)", "31", nullptr, 0, "DAY"},
    {u"=WEEKDAY(45322)", "4", nullptr, 0, "WEEKDAY with its second argument left out"},
    {u"=TIME(12,0,0)", "0.5", nullptr, 0, "TIME"},
    {u"=HOUR(0.75)", "18", nullptr, 0, "HOUR"},
    {u"=DAYS360(DATE(2024,1,1),DATE(2024,3,1))", "60", nullptr, 0, "DAYS360"},

    // Financial.
    {u"=PMT(0.1,2,-100)", "57.6190476190476", nullptr, 0, "PMT"},
    {u"=FV(0.1,2,-100)", "210", nullptr, 0, "FV"},
    {u"=PV(0.1,2,-100)", "173.553719008264", nullptr, 0, "PV"},
    {u"=NPV(0.1,110,121)", "200", nullptr, 0, "NPV"},
    {u"=SLN(100,10,9)", "10", nullptr, 0, "SLN"},
};

// Zero-based, like the rows passed to the XP_ calls and the indexes into the CSV lines. WriteBook,
// CompareColumn and the POI test all count from it. It must stay below the rows summed by
// =SUM(1:1) and =SUM(1:2), or those formulas would take in formula cells.
constexpr int kFirstRow = 10;   // row 11
// Also zero-based. The column lies outside A:A and A:B, so the whole-column sums do not include
// their own cells.
constexpr int kCol = 7;         // column H

// A negative return is a failure; zero and positive values pass. ASSERT_GE leaves the enclosing
// function with a bare return, so the macro fits only functions that return void, and the caller
// has to use ASSERT_NO_FATAL_FAILURE to stop as well.
#define RC_OK(expr) ASSERT_GE((expr), 0) << #expr

// Builds the data cells first and then writes the formulas down column H. Cell arguments go sheet,
// column, row, all zero-based: (id, 0, 2, 3, ...) is C4 of the first sheet. The formulas' expected
// values depend on these data, so a changed cell means working out again the cases that refer to
// it.
void WriteBook(const std::string& path, bool biff5) {
    std::uint32_t id = 0;
    const std::u16string p = Utf8ToUtf16(path);
    // Four sheets are asked for, matching the four names set next; 95 selects the BIFF5 book and
    // 97 the BIFF8 one. The id returned here stands for the book in the calls that follow, up to
    // XP_Close.
    RC_OK(XP_CreateVW(p.c_str(), 4, biff5 ? 95 : 97, &id));
    RC_OK(XP_SheetNameW(id, 0, u"Sheet1"));
    RC_OK(XP_SheetNameW(id, 1, u"Sheet2"));
    RC_OK(XP_SheetNameW(id, 2, u"Sheet3"));
    // The space in this name is what makes the corpus write it in quotes, as in ='Data 4'!A1*2.
    RC_OK(XP_SheetNameW(id, 3, u"Data 4"));
    // Column B is ten times column A in the same row, so lookups are easy to follow: r = 2 gives
    // A3 = 3 and B3 = 30, the result of =VLOOKUP(3,A1:B5,2,FALSE).
    for (int r = 0; r < 5; ++r) {
        RC_OK(XP_WriteInt(id, 0, 0, r, r + 1));
        RC_OK(XP_WriteInt(id, 0, 1, r, 10 * (r + 1)));
    }
    // Only C1:C4 are filled. The empty C5 is what =COUNTBLANK(C1:C5) counts as 1, and it leaves
    // =COUNTA(A1:C5) at 5 + 5 + 4 = 14.
    RC_OK(XP_WriteStrW(id, 0, 2, 0, u"abc"));
    RC_OK(XP_WriteStrW(id, 0, 2, 1, u"Hello World"));
    RC_OK(XP_WriteStrW(id, 0, 2, 2, u"  x  "));
    // Written as a string although it looks like a number: =COUNT(A1:C5) must stay at 10, the
    // cells of columns A and B, and would be 11 if this cell became numeric.
    RC_OK(XP_WriteStrW(id, 0, 2, 3, u"2024"));
    // These values enter the whole-row sums: row 1 gives 1 + 10 + 2.5 = 13.5, and row 2 adds 2 +
    // 20 - 1.5 = 20.5, which makes 34 for =SUM(1:2). The texts in columns C and E add nothing.
    const double d[] = {2.5, -1.5, 0, 100, 0.25};
    for (int r = 0; r < 5; ++r) RC_OK(XP_WriteDouble(id, 0, 3, r, d[r]));
    RC_OK(XP_WriteStrW(id, 0, 4, 0, u"b"));
    RC_OK(XP_WriteStrW(id, 0, 4, 1, u"a"));
    RC_OK(XP_WriteStrW(id, 0, 4, 2, u"c"));
    // The two sheets differ by a factor of ten in column A, so a reference resolved to the wrong
    // sheet shows in the result. =SUM(Sheet2:Sheet3!A1) must give 100 + 1000 = 1100.
    for (int r = 0; r < 3; ++r) {
        RC_OK(XP_WriteInt(id, 1, 0, r, 100 * (r + 1)));
        RC_OK(XP_WriteInt(id, 2, 0, r, 1000 * (r + 1)));
    }
    // Together with column A these cells make up =SUM(Sheet2:Sheet3!A1:B2): 100 + 200 + 7 + 8 =
    // 315 on Sheet2 and 1000 + 2000 + 9 + 10 = 3019 on Sheet3, 3334 in all.
    RC_OK(XP_WriteInt(id, 1, 1, 0, 7));
    RC_OK(XP_WriteInt(id, 1, 1, 1, 8));
    RC_OK(XP_WriteInt(id, 2, 1, 0, 9));
    RC_OK(XP_WriteInt(id, 2, 1, 1, 10));
    RC_OK(XP_WriteInt(id, 3, 0, 0, 5));
    // One string holds all the names, parted by "/". It is set before the loop below, which writes
    // formulas that refer to these sheets.
    RC_OK(XP_SetRefSheetW(id, 0, u"Sheet2/Sheet3/Data 4"));
    int row = kFirstRow;
    for (const Case& c : kCorpus) {
        // Skipping comes before ++row, so the BIFF5 rows are packed without gaps. CasesOf applies
        // the same test; if the two came apart, results would be compared with the wrong cases.
        if (biff5 && !(c.flags & kB5)) continue;
        // EXPECT rather than ASSERT, so that one refused formula does not hide the others. The row
        // still advances, which keeps the later cases lined up with the rows the comparisons read.
        EXPECT_EQ(XP_WriteFuncW(id, 0, kCol, row, c.text), 0) << Utf16ToUtf8(c.text);
        ++row;
    }
    // The book is closed before its path is handed to another program.
    RC_OK(XP_Close(id));
}

// Returns the cases in the order WriteBook writes them, so that element i belongs to zero-based
// row kFirstRow + i. The pointers refer to the constant table and stay valid after the return.
std::vector<const Case*> CasesOf(bool biff5) {
    std::vector<const Case*> v;
    for (const Case& c : kCorpus)
        if (!biff5 || (c.flags & kB5)) v.push_back(&c);
    return v;
}

// One CSV line into fields (quotes doubled inside quoted fields).
std::vector<std::string> CsvFields(const std::string& line) {
    // Starting with one empty field keeps out.back() valid from the first character on and makes
    // an empty line yield one empty field, so callers may read element 0 without a check.
    std::vector<std::string> out(1);
    bool q = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char ch = line[i];
        if (q) {
            // Two quotes in a row stand for one, and the second is stepped over: the field
            // \"a\"\"b\" in the CSV comes out as a, a quote, b. The length test keeps the
            // look-ahead inside the line.
            if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                out.back() += '"';
                ++i;
            } else if (ch == '"') {
                // The closing quote ends quoting but not the field; that takes a comma or the end
                // of the line.
                q = false;
            } else {
                out.back() += ch;
            }
        } else if (ch == '"') {
            q = true;
        } else if (ch == ',') {
            // Outside quotes a comma opens the next field at once, so a line ending in a comma has
            // an empty last field, and empty cells keep their place in the column count.
            out.emplace_back();
        } else if (ch != '\r') {
            // A carriage return outside quotes is dropped, which removes the remains of CRLF line
            // ends that ReadLines leaves in place. Inside quotes it would be kept.
            out.back() += ch;
        }
    }
    return out;
}

// Equal strings pass at once, which covers text and error names. Otherwise both sides must be
// numbers from start to end and lie within 1e-12 times the larger of 1 and the expected size:
// 0.333333333333333 matches 0.3333333333333333, and for 500000 the margin is 5e-7. Below 1 the
// margin is a fixed 1e-12.
bool SameValue(const std::string& got, const std::string& want) {
    if (got == want) return true;
    char* e1 = nullptr;
    char* e2 = nullptr;
    const double a = std::strtod(got.c_str(), &e1), b = std::strtod(want.c_str(), &e2);
    // The test for empty strings is needed because strtod turns an empty string into 0 and stops
    // at its terminator, so an empty cell would otherwise pass for an expected \"0\". A character
    // left over on either side, as in \"Err:520\", means text, and unequal text is a mismatch.
    if (got.empty() || want.empty() || *e1 || *e2) return false;
    return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b));
}

// Gives the formula text POI should render: the case's own poi text if there is one, else the
// source after its first \"=\". Later equals signs survive, so =A1=1 becomes A1=1.
std::string Expected(const Case& c) {
    if (c.poi) return c.poi;
    std::string s = Utf16ToUtf8(c.text);
    return s.substr(s.find('=') + 1);
}

// A path that cannot be opened gives an empty list, not an error; callers have to check the size.
// Lines are split at the newline alone, and a newline at the end of the last line adds no empty
// line.
std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Compares column H of the CSV lines with the corpus; want() gives the
// value the program is expected to show for a case.
template <class F>
void CompareColumn(const std::vector<std::string>& lines, bool biff5, const char* who, F&& want) {
    // A fatal failure here returns only from this function, not from the test that called it; both
    // tests call it as their last step.
    ASSERT_FALSE(lines.empty()) << who << " wrote no CSV";
    const auto cases = CasesOf(biff5);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = *cases[i];
        // The CSV starts with the sheet's first row, so line indexes equal zero-based rows: case 0
        // is read from lines[10], which is row 11.
        const std::size_t r = kFirstRow + i;
        // Missing rows and short lines are given marker texts that no case expects. They then fail
        // like a wrong value, with the formula named in the message, and nothing is read past the
        // end of either vector.
        std::string got = "<no row>";
        if (r < lines.size()) {
            auto f = CsvFields(lines[r]);
            got = kCol < static_cast<int>(f.size()) ? f[kCol] : "<no cell>";
        }
        const std::string w = want(c);
        // Non-fatal, so one run reports all the mismatches of a book.
        EXPECT_TRUE(SameValue(got, w)) << Utf16ToUtf8(c.text) << " (" << c.why << "): " << who << " shows " << got
                                       << ", expected " << w;
    }
}

// The parameter is true for the BIFF5 book and false for the BIFF8 book.
class FormulaInterop : public ::testing::TestWithParam<bool> {};

// Has LibreOffice load the book, recalculate it and convert it to CSV, then compares column H.
// Since the cells carry no cached result, a value in the CSV shows that LibreOffice understood the
// formula's tokens.
TEST_P(FormulaInterop, LibreOfficeRecalculates) {
    if (!ledrix_test::HaveProgram("soffice")) GTEST_SKIP() << "LibreOffice is not installed (scripts/setup --interop)";
    const bool biff5 = GetParam();
    // Holds the book, the CSV, the log and a LibreOffice profile in lo. With a profile of its own,
    // the run neither depends on the user's settings nor meets the lock of a LibreOffice that is
    // already open.
    ledrix_test::TempDir dir;
    // The assertions inside WriteBook end only WriteBook; this wrapper ends the test too, so no
    // converter is started on a half-written book.
    ASSERT_NO_FATAL_FAILURE(WriteBook(dir.file("corpus.xls"), biff5));
    // Token 9 false: raw values, not as shown; 76: UTF-8; first sheet only.
    const std::string cmd = "cd " + ShellQuote(dir.path().string()) + " && timeout 300 soffice -env:UserInstallation=file://" +
                            dir.path().string() + "/lo --headless --convert-to " +
                            ShellQuote("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false") +
                            " corpus.xls > lo.log 2>&1";
    // timeout ends a conversion that hangs after 300 seconds and exits with a nonzero code, so a
    // hang fails here as well.
    ASSERT_EQ(RunCommand(cmd).exitCode, 0);
    // Raw values show booleans as 1 and 0.
    CompareColumn(ReadLines(dir.file("corpus.csv")), biff5, "LibreOffice", [](const Case& c) -> std::string {
        // Comes before the value is looked at, since the error constant spoils the whole formula:
        // =ERROR.TYPE(#DIV/0!) has the value 2 but is expected as Err:520 here.
        if (c.flags & kLoErr) return "Err:520";
        if (std::string(c.value) == "TRUE") return "1";
        if (std::string(c.value) == "FALSE") return "0";
        // Numbers, text and error results pass through unchanged. =5/0 is thus expected as #DIV/0!
        // because the error arises in the calculation, unlike the literal =#DIV/0!, which carries
        // kLoErr.
        return c.value;
    });
}

// Same path as the LibreOffice test with ssconvert in its place. The expected values need no
// translation: booleans are compared as TRUE and FALSE, and kLoErr is not consulted.
TEST_P(FormulaInterop, GnumericRecalculates) {
    if (!ledrix_test::HaveProgram("ssconvert")) GTEST_SKIP() << "Gnumeric is not installed (scripts/setup --interop)";
    const bool biff5 = GetParam();
    ledrix_test::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(WriteBook(dir.file("corpus.xls"), biff5));
    // --recalc makes ssconvert calculate the formulas after loading. The export options set a
    // comma as separator, which CsvFields relies on, and raw values, so that no number format
    // shortens the digits.
    const std::string cmd = "cd " + ShellQuote(dir.path().string()) +
                            " && timeout 300 ssconvert --recalc -T Gnumeric_stf:stf_assistant -O " +
                            ShellQuote("separator=, format=raw") + " corpus.xls corpus.csv > gn.log 2>&1";
    ASSERT_EQ(RunCommand(cmd).exitCode, 0);
    CompareColumn(ReadLines(dir.file("corpus.csv")), biff5, "Gnumeric", [](const Case& c) { return std::string(c.value); });
}

// Runs both tests once per format. The last argument turns the parameter into the suffix Biff5 or
// Biff8 in the test's name, in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Books, FormulaInterop, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Biff5") : std::string("Biff8"); });

// Compiles a small Java program against POI, lets it print the formulas of the BIFF8 book and
// compares the text. The comparison is exact, so it shows differences in tokens that a
// recalculated value could hide, such as a lost pair of parentheses.
TEST(FormulaPoiInterop, RendersTheFormulaText) {
    const std::string jars = "/usr/share/java/poi.jar:/usr/share/java/commons-collections4.jar:"
                             "/usr/share/java/commons-math3.jar:/usr/share/java/commons-codec.jar";
    // Both the compiler and the main jar are looked for; the stream converts to true only if the
    // jar could be opened.
    if (!ledrix_test::HaveProgram("javac") || !std::ifstream("/usr/share/java/poi.jar"))
        GTEST_SKIP() << "javac or POI missing (scripts/setup --interop installs them)";
    ledrix_test::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(WriteBook(dir.file("corpus.xls"), false));
    const std::string classes = dir.file("classes");
    const std::string src = ledrix_test::SourceDir() + "/tests/formula/tools/PoiFormulas.java";
    // The class directory is created before javac is told to write into it. It lies in the
    // temporary directory, so nothing is left in the source tree.
    auto c = RunCommand("mkdir -p " + ShellQuote(classes) + " && javac -nowarn -d " + ShellQuote(classes) + " -cp " +
                        jars + " " + ShellQuote(src));
    ASSERT_EQ(c.exitCode, 0);
    // The class path needs the compiled class as well as the jars. The program's standard output
    // comes back in r.out and is parsed below.
    const auto r = RunCommand("java -cp " + ShellQuote(classes) + ":" + jars + " PoiFormulas " +
                              ShellQuote(dir.file("corpus.xls")));
    ASSERT_EQ(r.exitCode, 0);
    // Keyed by zero-based row, so the comparison does not depend on the order in which the cells
    // are printed.
    std::map<int, std::string> byRow;
    std::istringstream lines(r.out);
    for (std::string l; std::getline(lines, l);) {
        // A line holds row, column and formula text parted by tabs. The third getline has no
        // separator and takes the rest of the line, so a tab within the formula would be kept.
        std::istringstream f(l);
        std::string row, col, text;
        std::getline(f, row, '\t');
        std::getline(f, col, '\t');
        std::getline(f, text);
        // Only column H is kept. A line without a usable column number gives 0 from atoi and is
        // passed over too.
        if (std::atoi(col.c_str()) == kCol) byRow[std::atoi(row.c_str())] = text;
    }
    const auto cases = CasesOf(false);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const int row = kFirstRow + static_cast<int>(i);
        auto it = byRow.find(row);
        // A row that POI did not report gets a marker text and fails with its formula named,
        // instead of dropping out of the comparison.
        const std::string got = it == byRow.end() ? "<no formula>" : it->second;
        EXPECT_EQ(got, Expected(*cases[i])) << Utf16ToUtf8(cases[i]->text) << " (" << cases[i]->why << ")";
    }
}

}  // namespace

namespace {

// Cached results as xlrd reads them: "row ctype value" (1 text, 2 number,
// 4 boolean, 5 error code).
const char* const kXlrdCells =
    "import sys, xlrd\n"
    "b = xlrd.open_workbook(sys.argv[1], logfile=open('/dev/null', 'w'))\n"
    "s = b.sheet_by_index(0)\n"
    "for r in range(s.nrows):\n"
    "    c = s.cell(r, 0)\n"
    "    v = c.value\n"
    "    if c.ctype == 2: v = repr(v)\n"
    "    sys.stdout.buffer.write(('%d %d %s\\n' % (r, c.ctype, v)).encode('utf-8'))\n";

// A result to store with a formula, and what two readers must show for it. In the table below, the
// second member of ans goes with the kind of result: 0 for a number, 1 for a boolean, 2 for an
// error and 3 for text, where the third member is the length.
struct CachedCase {
    FUNCANSERW_t ans;
    // If set, WriteCachedBook passes a null pointer instead of ans, whose contents then do not
    // matter.
    bool none;              // written without a cached result
    // A null here makes the test expect the text of 300 z in row 7, which it builds itself.
    const char* xlrd;       // "row ctype value"; null: not read by xlrd
    // Null stands for the same 300-character text.
    const char* gnumeric;   // the value Gnumeric shows without recalculating
};

// Every formula is =1+1; the cached results differ from 2, so a reader that
// shows them read the cache.  A formula without one is marked for
// recalculation on load and shows 2.
std::vector<CachedCase> CachedCases(bool biff5, bool forXlrd) {
    // Static because ans keeps only a pointer to the characters: the vector is returned and used
    // after this function has ended, and a local string would be gone by then. At 300 characters,
    // the length does not fit in one byte.
    static const std::u16string longText(300, u'z');
    // The index is the row, and the first number in each xlrd text repeats it, so a case put in
    // the middle means renumbering those after it, including the row 7 spelled out in the xlrd
    // test. In the BIFF5 book é is expected back as a question mark. The last case tells the
    // readers apart: xlrd does not calculate and reports 0.0, while Gnumeric shows 2.
    std::vector<CachedCase> v = {
        {{3.5, 0, 0, nullptr}, false, "0 2 3.5", "3.5"},
        {{0, 3, 4, u"caf\u00E9"}, false, biff5 ? "1 1 caf?" : "1 1 caf\u00E9", biff5 ? "caf?" : "caf\u00E9"},
        {{0, 3, 2, u"\u65E5\u672C"}, false, "2 1 \u65E5\u672C", "\u65E5\u672C"},
        {{1, 1, 0, nullptr}, false, "3 4 1", "TRUE"},
        {{42, 2, 0, nullptr}, false, "4 5 42", "#N/A"},
        {{7, 2, 0, nullptr}, false, "5 5 7", "#DIV/0!"},
        {{0, 3, 0, u""}, false, "6 1 ", ""},
        {{0, 3, 300, longText.c_str()}, false, nullptr, nullptr},
        {{0, 0, 0, nullptr}, true, "8 2 0.0", "2"},
    };
    // xlrd compares a BIFF5 STRING record's count with the characters it
    // decoded and gives up on double-byte text; LibreOffice and Gnumeric
    // read the count as bytes, as BIFF5 LABEL records carry it.
    if (biff5 && forXlrd) v[2] = {{0, 3, 3, u"abc"}, false, "2 1 abc", "abc"};
    return v;
}

// Writes the cases down column A of a one-sheet book, with case i in zero-based row i. It returns
// void because ASSERT_EQ needs that, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
void WriteCachedBook(const std::string& path, bool biff5, const std::vector<CachedCase>& cases) {
    std::uint32_t id = 0;
    ASSERT_EQ(XP_CreateVW(Utf8ToUtf16(path).c_str(), 1, biff5 ? 95 : 97, &id), 0);
    int row = 0;
    // The formula is the same in all rows; only the stored result varies, so a wrong value points
    // to the cached result and not to the tokens.
    for (const auto& c : cases) ASSERT_EQ(XP_WriteFunc3W(id, 0, 0, row++, u"=1+1", 15, c.none ? nullptr : &c.ans), 0);
    ASSERT_EQ(XP_Close(id), 0);
}

// As in FormulaInterop, true selects BIFF5.
class FormulaCachedInterop : public ::testing::TestWithParam<bool> {};

// Runs a short Python script that prints one line per row and compares the lines with the table.
// There is no skip: a Python without xlrd fails at the import and shows up as a nonzero exit code.
TEST_P(FormulaCachedInterop, XlrdReadsCachedResults) {
    const bool biff5 = GetParam();
    ledrix_test::TempDir dir;
    const std::string path = dir.file("cached.xls");
    // The second argument asks for the table that suits xlrd, which replaces the double-byte text
    // in the BIFF5 book.
    const auto cases = CachedCases(biff5, true);
    ASSERT_NO_FATAL_FAILURE(WriteCachedBook(path, biff5, cases));
    const std::string script = dir.file("cells.py");
    {
        // The unnamed stream is closed at the end of the statement, so the script is written out
        // in full before Python opens it.
        std::ofstream(script) << kXlrdCells;
    }
    const auto r = RunCommand(ledrix_test::SystemPython() + " " + ShellQuote(script) + " " + ShellQuote(path));
    ASSERT_EQ(r.exitCode, 0) << "xlrd could not read the book";
    std::vector<std::string> got;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) got.push_back(l);
    // Has to be fatal, because the loop uses one index for both vectors. The row with empty text
    // still counts, since the script prints its row and type: \"6 1 \", with the space at the end.
    ASSERT_EQ(got.size(), cases.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (cases[i].xlrd) EXPECT_EQ(got[i], cases[i].xlrd);
        else EXPECT_EQ(got[i], "7 1 " + std::string(300, 'z')) << "300-character STRING record";
    }
}

// Here ssconvert runs without --recalc and should show the stored results. A 2 in a row other than
// the last means the cache was not used.
TEST_P(FormulaCachedInterop, GnumericShowsCachedResults) {
    if (!ledrix_test::HaveProgram("ssconvert")) GTEST_SKIP() << "Gnumeric is not installed";
    const bool biff5 = GetParam();
    ledrix_test::TempDir dir;
    const auto cases = CachedCases(biff5, false);
    ASSERT_NO_FATAL_FAILURE(WriteCachedBook(dir.file("cached.xls"), biff5, cases));
    const std::string cmd = "cd " + ShellQuote(dir.path().string()) + " && timeout 300 ssconvert -T Gnumeric_stf:stf_assistant -O " +
                            ShellQuote("separator=, format=raw") + " cached.xls cached.csv > gn.log 2>&1";
    ASSERT_EQ(RunCommand(cmd).exitCode, 0);
    auto lines = ReadLines(dir.file("cached.csv"));
    // Case i is read from line i, so the counts must agree. The empty text in row 6 must still
    // produce a line of its own.
    ASSERT_EQ(lines.size(), cases.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string want = cases[i].gnumeric ? cases[i].gnumeric : std::string(300, 'z');
        EXPECT_EQ(CsvFields(lines[i])[0], want) << "row " << i;
    }
}

// Names the instances Biff5 and Biff8, like those of FormulaInterop.
INSTANTIATE_TEST_SUITE_P(Books, FormulaCachedInterop, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Biff5") : std::string("Biff8"); });

// NAME data (BIFF8): option flags, key, name length, formula length, 0,
// sheet (0 global, else sheet index + 1), four zero lengths, the name
// (option byte 0, one byte per character), the formula.
std::vector<std::uint8_t> NameRecord(const std::string& name, std::uint16_t itab, std::vector<std::uint8_t> rgce) {
    // The writer below fills this vector, and the vector is what is returned. For MyRange the
    // result has 14 bytes up to the four lengths, 1 option byte, 7 characters and 11 formula
    // bytes, 33 in all.
    std::vector<std::uint8_t> d;
    TLeWriter w(d);
    w.u16(0);
    w.u8(0);
    // The length has one byte, so a name may have at most 255 characters. It counts the characters
    // alone, not the option byte written before them.
    w.u8(static_cast<std::uint8_t>(name.size()));
    w.u16(static_cast<std::uint16_t>(rgce.size()));
    w.u16(0);
    w.u16(itab);
    // The four zero lengths, one byte each, written in one go.
    w.u32(0);
    w.u8(0);
    w.bytes(name.data(), name.size());
    w.bytes(rgce.data(), rgce.size());
    return d;
}

// Defined names in a BIFF8 book: a global range, a global constant and a
// constant of the same name local to another sheet.
void WriteNamesBook(const std::string& path) {
    // Builds the names by adding records straight to the book's lists; the formulas are then
    // written through the ordinary call, which has to find the names there. The names therefore
    // come before the formulas.
    std::uint32_t id = 0;
    ASSERT_EQ(XP_CreateVW(Utf8ToUtf16(path).c_str(), 2, 97, &id), 0);
    // A1:A5 hold 1 to 5, so =SUM(MyRange) must give 15.
    for (int r = 0; r < 5; ++r) ASSERT_EQ(XP_WriteInt(id, 0, 0, r, r + 1), 0);
    ASSERT_EQ(XP_SetRefSheetW(id, 1, u"Sheet1"), 0);   // gives the book its own-book SUPBOOK
    // A reference, not a copy, so that the entries added below belong to the book that XP_Close
    // writes.
    CFCB& book = *XM_Book(id);
    // The formula of MyRange names its sheet through index 0 of this list, so the entry must stand
    // first.
    book.m_lstXti.push_back(XTI_t{0, 0, 0});
    // MyRange = Sheet1!$A$1:$A$5 (tArea3d, XTI 0).
    ASSERT_EQ(book.m_lstNames.apd(0x0018, NameRecord("MyRange", 0, {0x3B, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0})), 0);
    // Rate = 0.5 on Sheet2 only; Rate = 2 everywhere else.
    ASSERT_EQ(book.m_lstNames.apd(0x0018, NameRecord("Rate", 2, {0x1F, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F})), 0);
    // The global Rate is added after the local one on purpose of order: a search that stopped at
    // the first matching name would take 0.5 and give 1 for =rate*2, not the expected 4.
    ASSERT_EQ(book.m_lstNames.apd(0x0018, NameRecord("Rate", 0, {0x1E, 2, 0})), 0);
    // Goes to B1, and the next formula to B2; the test reads column B, rows 0 and 1.
    ASSERT_EQ(XP_WriteFuncW(id, 0, 1, 0, u"=SUM(MyRange)"), 0);
    ASSERT_EQ(XP_WriteFuncW(id, 0, 1, 1, u"=rate*2"), 0);
    // An undefined name must be refused with FE_FORMULA. The POI check below expects output for
    // two cells only, so this call must not leave a formula in B3.
    ASSERT_EQ(XP_WriteFuncW(id, 0, 1, 2, u"=Nothing*2"), FE_FORMULA) << "a name the book does not define";
    ASSERT_EQ(XP_Close(id), 0);
}

// Runs the book through whichever of the three programs are present. Each block stands alone and
// is passed over if its program is missing, while writing the book is checked in any case.
TEST(FormulaNamesInterop, RecalculatedAndRendered) {
    ledrix_test::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(WriteNamesBook(dir.file("names.xls")));
    struct Want {
        const char* value;
        // POI shows the name as defined, Rate, although the formula was written with rate.
        const char* poi;
    } want[] = {{"15", "SUM(MyRange)"}, {"4", "Rate*2"}};   // the global Rate: the local one is Sheet2's
    if (ledrix_test::HaveProgram("ssconvert")) {
        const std::string cmd = "cd " + ShellQuote(dir.path().string()) +
                                " && timeout 300 ssconvert --recalc -T Gnumeric_stf:stf_assistant -O " +
                                ShellQuote("separator=, format=raw") + " names.xls names.csv > gn.log 2>&1";
        ASSERT_EQ(RunCommand(cmd).exitCode, 0);
        auto lines = ReadLines(dir.file("names.csv"));
        // At least two lines, not exactly two, because column A has data down to row 5.
        ASSERT_GE(lines.size(), 2u);
        // Field 1 is column B, where the formulas are; field 0 holds the data of column A.
        for (int r = 0; r < 2; ++r) EXPECT_EQ(CsvFields(lines[r])[1], want[r].value) << "Gnumeric, row " << r;
    }
    if (ledrix_test::HaveProgram("soffice")) {
        // The output goes to lo, since Gnumeric's names.csv may already lie in the directory
        // above. With a shared path, a file left by ssconvert could be taken for LibreOffice's
        // result.
        const std::string cmd = "cd " + ShellQuote(dir.path().string()) + " && timeout 300 soffice -env:UserInstallation=file://" +
                                dir.path().string() + "/lo --headless --convert-to " +
                                ShellQuote("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false") +
                                " --outdir lo names.xls > lo.log 2>&1";
        ASSERT_EQ(RunCommand(cmd).exitCode, 0);
        auto lines = ReadLines(dir.file("lo/names.csv"));
        ASSERT_GE(lines.size(), 2u);
        for (int r = 0; r < 2; ++r) EXPECT_EQ(CsvFields(lines[r])[1], want[r].value) << "LibreOffice, row " << r;
    }
    const std::string jars = "/usr/share/java/poi.jar:/usr/share/java/commons-collections4.jar:"
                             "/usr/share/java/commons-math3.jar:/usr/share/java/commons-codec.jar";
    // The same conditions as in the POI test above, but used to leave out this block instead of
    // skipping the whole test.
    if (ledrix_test::HaveProgram("javac") && std::ifstream("/usr/share/java/poi.jar")) {
        const std::string classes = dir.file("classes");
        const std::string src = ledrix_test::SourceDir() + "/tests/formula/tools/PoiFormulas.java";
        ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(classes) + " && javac -nowarn -d " + ShellQuote(classes) +
                             " -cp " + jars + " " + ShellQuote(src)).exitCode, 0);
        const auto r = RunCommand("java -cp " + ShellQuote(classes) + ":" + jars + " PoiFormulas " +
                                  ShellQuote(dir.file("names.xls")));
        ASSERT_EQ(r.exitCode, 0);
        // The whole output is compared, so a missing, extra or reordered formula cell fails too.
        // Rows and columns are zero-based: B1 is printed as row 0, column 1.
        EXPECT_EQ(r.out, std::string("0\t1\t") + want[0].poi + "\n1\t1\t" + want[1].poi + "\n");
    }
}

}  // namespace
