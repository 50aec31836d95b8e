// Books through the public class, proved with xlrd and olefile: staging
// files and caller streams, the default and the Ex records, values of every
// kind in BIFF8 and BIFF5.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "Ledrix.h"
#include "common/TestPaths.h"
#include "common/TestUtil.h"

using namespace LedrixR;
namespace fs = std::filesystem;
using ledrix_test::TempDir;

namespace {

// What xlrd and a plain record walk see in the file, one line each (see
// tests/api/tools/xls_cells.py).
std::vector<std::string> Peer(const std::string& path) {
    // Each path is quoted for the shell, so a directory name with spaces still reaches the script
    // as one argument.
    auto r = ledrix_test::RunCommand(ledrix_test::SystemPython() + " " +
                              ledrix_test::ShellQuote(ledrix_test::SourceDir() + "/tests/api/tools/xls_cells.py") +
                              " " + ledrix_test::ShellQuote(path));
    // An ASSERT would not compile in a function that returns a value. After a failure the caller
    // goes on with whatever lines were printed.
    EXPECT_EQ(r.exitCode, 0) << "xlrd could not read " << path;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Compares the whole line, so the value and the flags must match too. HasPrefix is the looser
// form, used to show that a cell is absent whatever it might hold.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool HasPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// Keeps the lines in file order, which the check of the write order in BookValues relies on.
std::vector<std::string> Records(const std::vector<std::string>& lines) {
    std::vector<std::string> r;
    for (const auto& l : lines)
        if (l.rfind("rec ", 0) == 0) r.push_back(l);
    return r;
}

// Counts the direct entries of the directory. The tests use it to see staging files come and go.
std::size_t FilesIn(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(Books, StagedBookClosesIntoTheCallersStream) {
    // Staging has a directory of its own, so the file written to dir below does not disturb the
    // counts.
    TempDir dir, staging;
    Ledrix xl;
    // The path must be set before CreateBook, which puts the staging file there at once, as the
    // count of 1 shows.
    xl.TempPath(U16(staging.path().string()));
    // No file name makes this a stream book. The sheet count of 0 gives the three sheets that xlrd
    // reports below.
    ASSERT_EQ(xl.CreateBook(0, 96), 0) << xl.ErrorNo();
    EXPECT_TRUE(xl.IsStream());
    EXPECT_EQ(xl.GetOpenMode(), omCreate);
    std::int32_t v = 0;
    EXPECT_EQ(xl.GetVersionExA(v), 0);
    EXPECT_EQ(v, 2003) << "96 is no version of its own";
    EXPECT_EQ(xl.GetVersion(v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(fs::path(U8(xl.GetFileName())).parent_path(), staging.path());
    EXPECT_EQ(FilesIn(staging.path()), 1u);
    EXPECT_EQ(xl.CellText(), u"A1:A1");
    // Columns and rows count from 0: column 27 is AB and row 9 is row 10, so the text goes to the
    // four cells of AB10:AC11.
    xl.Pos(27, 9, 28, 10).Str(u"x");
    EXPECT_EQ(xl.ErrorNo(), errNone);

    std::ostringstream os;
    os << "PREFIX";  // the copy goes at the stream's position, no rewind
    EXPECT_EQ(xl.CloseBook(true, os), 0);
    EXPECT_EQ(xl.ErrorNo(), errNone);
    EXPECT_EQ(FilesIn(staging.path()), 0u) << "the staging file is removed after the copy";
    const std::string bytes = os.str();
    ASSERT_GT(bytes.size(), 512u);
    ASSERT_EQ(bytes.substr(0, 6), "PREFIX");
    // The length 8 is given because the bytes contain zeros, which would end a plain C string
    // early.
    EXPECT_NE(bytes.find(std::string("\xC1\x01\x00\x00\x22\xBE\x01\x00", 8)), std::string::npos)
        << "RECALCID of version 2003";
    const std::string out = dir.file("stream.xls");
    // The temporary stream closes at the end of the statement, so the file is complete when Peer
    // opens it. substr(6) cuts off PREFIX, which is not part of the book.
    std::ofstream(out, std::ios::binary) << bytes.substr(6);
    auto peer = Peer(out);
    EXPECT_TRUE(Has(peer, "nsheets 3"));
    // A cell line gives sheet, row, column, xlrd's type (1 text, 2 number), a wrap flag and the
    // value.
    for (const char* cell : {"cell 0 9 27 1 0 'x'", "cell 0 9 28 1 0 'x'", "cell 0 10 27 1 0 'x'", "cell 0 10 28 1 0 'x'"})
        EXPECT_TRUE(Has(peer, cell)) << cell;
    EXPECT_EQ(Records(peer).size(), 4u) << "AB10:AC11 and nothing else";
    EXPECT_FALSE(xl.IsStream()) << "the record is cleared";
}

TEST(Books, SecondCreateIsRefusedAndTheFirstStillCloses) {
    TempDir dir;
    Ledrix xl;
    ASSERT_EQ(xl.CreateBook(U16(dir.file("a.xls")), 3, ver97), 0);
    xl.Cell(u"A1").Str(u"first");
    // The refusal must come before the second file is made and must leave the first book in place,
    // as the close and the two file checks below show.
    EXPECT_EQ(xl.CreateBook(U16(dir.file("b.xls")), 3, ver97), -1);
    EXPECT_EQ(xl.ErrorNo(), errDoubleOpen);
    EXPECT_EQ(xl.CloseBook(true), 0);
    EXPECT_FALSE(fs::exists(dir.file("b.xls")));
    EXPECT_TRUE(Has(Peer(dir.file("a.xls")), "cell 0 0 0 1 0 'first'"));
    // A discarded book leaves no file.
    ASSERT_EQ(xl.CreateBook(U16(dir.file("c.xls")), 3, ver97), 0);
    // Closing with false throws the book away, although it was created under a file name.
    EXPECT_EQ(xl.CloseBook(false), 0);
    EXPECT_FALSE(fs::exists(dir.file("c.xls")));
}

TEST(Books, StreamCloseOfAGoneStagingFileIs303) {
    TempDir staging;
    Ledrix xl;
    xl.TempPath(U16(staging.path().string()));
    ASSERT_EQ(xl.CreateBook(0, ver97), 0);
    std::ostringstream os;
    // Discarding removes the staging file, so there is nothing to copy.
    EXPECT_EQ(xl.CloseBook(false, os), -1);
    EXPECT_EQ(xl.ErrorNo(), errStream);
    EXPECT_TRUE(os.str().empty());
    EXPECT_EQ(FilesIn(staging.path()), 0u);
    // A failed stream also gives 303 and leaves no staging file.
    ASSERT_EQ(xl.CreateBook(0, ver97), 0);
    std::ostringstream bad;
    // The stream is broken before the close, so the copy fails although the staging file is there.
    // The file must still be removed, or each failed close would leave one behind.
    bad.setstate(std::ios::badbit);
    EXPECT_EQ(xl.CloseBook(true, bad), -1);
    EXPECT_EQ(xl.ErrorNo(), errStream);
    EXPECT_EQ(FilesIn(staging.path()), 0u);
}

TEST(Books, NamedBookIgnoresTheCloseStream) {
    TempDir dir;
    Ledrix xl;
    ASSERT_EQ(xl.CreateBook(U16(dir.file("named.xls")), 2, ver2000), 0);
    std::ostringstream os;
    // The book goes to the file it was created with. The stream stays empty and the call still
    // succeeds.
    EXPECT_EQ(xl.CloseBook(true, os), 0);
    EXPECT_TRUE(os.str().empty());
    EXPECT_TRUE(Has(Peer(dir.file("named.xls")), "nsheets 2"));
}

TEST(Books, ExBooksHaveIdsAndCloseIntoTheirOwnFiles) {
    TempDir dir;
    Ledrix xl;
    std::uint32_t a = 0, b = 0;
    // The id comes back through the last argument. 0 is no valid id, since SelectBook(0) means the
    // default record.
    ASSERT_EQ(xl.CreateBookEx(U16(dir.file("a.xls")), 1, ver97, a), 0);
    ASSERT_EQ(xl.CreateBookEx(U16(dir.file("b.xls")), 1, ver95, b), 0);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    // Cell and the value calls act on the selected book, so the same address A1 reaches two
    // different files here.
    EXPECT_EQ(xl.SelectBook(a), 0);
    xl.Cell(u"A1").Str(u"one");
    EXPECT_EQ(xl.SelectBook(b), 0);
    xl.Cell(u"A1").Str(u"two");
    EXPECT_EQ(xl.SelectBook(0), 0);
    // Cell returns the object, not a code, so the failure shows only in ErrorNo.
    xl.Cell(u"A1");
    EXPECT_EQ(xl.ErrorNo(), errDontOpen) << "the default record holds no book";
    EXPECT_EQ(xl.CloseBookEx(true, a), 0);
    EXPECT_EQ(xl.SelectBook(a), -1) << "a closed id is no record any more";
    EXPECT_EQ(xl.ErrorNo(), errParam);
    // Closing goes by the id: b is closed here while the default record is the selected one.
    EXPECT_EQ(xl.CloseBookEx(true, b), 0);
    EXPECT_TRUE(Has(Peer(dir.file("a.xls")), "cell 0 0 0 1 0 'one'"));
    auto pb = Peer(dir.file("b.xls"));
    EXPECT_TRUE(Has(pb, "cell 0 0 0 1 0 'two'"));
    // xlrd reports 70 for the Excel 95 file and 80 for BIFF8.
    EXPECT_TRUE(Has(pb, "biff 70")) << "BIFF5 of the Excel 95 build";
}

TEST(Books, DestructorDiscardsEveryOpenBook) {
    TempDir dir, staging;
    {
        // The inner block ends the object while both directories still exist, so the checks below
        // see what the destructor did.
        Ledrix xl;
        xl.TempPath(U16(staging.path().string()));
        std::uint32_t id = 0;
        ASSERT_EQ(xl.CreateBookEx(U16(dir.file("ex.xls")), 1, ver97, id), 0);
        ASSERT_EQ(xl.CreateBook(0, ver97), 0);
        // Only the stream book has a staging file. The Ex book was created under its own name in
        // dir.
        EXPECT_EQ(FilesIn(staging.path()), 1u);
    }
    EXPECT_FALSE(fs::exists(dir.file("ex.xls"))) << "an Ex book left open is discarded, not leaked";
    EXPECT_EQ(FilesIn(staging.path()), 0u) << "and so is the staging file nobody can reach";
}

TEST(Books, CursorQueriesThroughTheObject) {
    TempDir dir;
    Ledrix xl;
    ASSERT_EQ(xl.CreateBook(U16(dir.file("q.xls")), 1, ver97), 0);
    // A list counts by its first item: B3:D5,A1 gives columns 1 to 3 and rows 2 to 4. The offset
    // in B3_[1:1] is applied before the answer, so B3 becomes C4, which is {2, 3}. A name without
    // a cell gives -1 throughout.
    struct Q {
        const char16_t* cursor;
        Rect scope;    // GetCellScope: plain addresses only, -1 where absent
        Rect scope2;   // GetCellScope2: ends filled in
        std::int32_t x, y;  // GetCurrentPos
    } qs[] = {
        {u"B3", {1, 2, -1, -1}, {1, 2, 1, 2}, 1, 2},
        {u"B3:D5,A1", {1, 2, 3, 4}, {1, 2, 3, 4}, 1, 2},
        {u"B3_[1:1]", {2, 3, -1, -1}, {2, 3, 2, 3}, 2, 3},
        {u"No_Name", {-1, -1, -1, -1}, {-1, -1, -1, -1}, -1, -1},
    };
    for (const Q& q : qs) {
        // Cell only moves the cursor. Nothing is written, so the queries work on an empty sheet.
        xl.Cell(q.cursor);
        EXPECT_EQ(xl.GetCellScope(), q.scope) << U8(q.cursor);
        Rect r;
        xl.GetCellScope2(r);
        EXPECT_EQ(r, q.scope2) << U8(q.cursor);
        std::int32_t x = 0, y = 0;
        xl.GetCurrentPos(x, y);
        EXPECT_EQ(std::make_pair(x, y), std::make_pair(q.x, q.y)) << U8(q.cursor);
    }
    // A to Z are columns 0 to 25 and AA is 26, so AB is 27, and row 10 is 9. The form $A$1 is not
    // taken as an address, since it is looked up as a defined name.
    EXPECT_EQ(xl.GetCellPos(u"AB10"), (Size{27, 9}));
    EXPECT_EQ(xl.GetCellPos(u"$A$1"), (Size{-1, -1}));
    // A cursor text longer than 255 units is refused whole, not cut.
    xl.Cell(u"C4");
    // The offset counts towards the length: 250 letters and the six characters of _[1:1] make 256,
    // one more than allowed. The cursor C4 must survive the refusal.
    xl.Cell(std::u16string(250, u'A'), 1, 1);
    EXPECT_EQ(xl.ErrorNo(), errParam);
    EXPECT_EQ(xl.CellText(), u"C4");
    xl.Cell(u"");
    EXPECT_EQ(xl.ErrorNo(), errParam);
    EXPECT_EQ(xl.CellText(), u"C4");
    xl.Pos(0, 0, 0, 0);
    EXPECT_EQ(xl.CellText(), u"A1:A1");
    // The offset is kept as text behind the address and is not worked into it, so the cursor reads
    // B2_[-1:0] and not A2.
    xl.Cell(u"B2", -1, 0);
    EXPECT_EQ(xl.CellText(), u"B2_[-1:0]");
    EXPECT_EQ(xl.CloseBook(false), 0);
    EXPECT_EQ(xl.CellText(), u"A1:A1") << "every close resets the cursor";
}

// The getters also read a book being written.
TEST(Books, GettersReadABookBeingWritten) {
    TempDir dir;
    Ledrix xl;
    ASSERT_EQ(xl.CreateBook(U16(dir.file("g.xls")), 1, ver97), 0);
    xl.Cell(u"A1").Str(u"abc");
    xl.Cell(u"B1").Long(-17);
    xl.Cell(u"C1").Double(0.1);
    xl.Cell(u"D1").Str(u" 42 ");
    // One cell read through the three getters. Text that is no number reads as 0, as does an empty
    // cell. The text " 42 " reads as 42 but keeps its spaces in Str, and 0.1 read through Long
    // gives 0.
    struct G {
        const char16_t* cell;
        const char16_t* str;
        std::int32_t lng;
        double dbl;
    } gs[] = {
        {u"A1", u"abc", 0, 0.0},
        {u"B1", u"-17", -17, -17.0},
        {u"C1", u"0.1", 0, 0.1},
        {u"D1", u" 42 ", 42, 42.0},
        {u"E1", u"", 0, 0.0},
    };
    for (const G& g : gs) {
        xl.Cell(g.cell);
        EXPECT_EQ(xl.Str(), std::u16string(g.str)) << U8(g.cell);
        EXPECT_EQ(xl.Long(), g.lng) << U8(g.cell);
        EXPECT_EQ(xl.Double(), g.dbl) << U8(g.cell);
    }
    xl.Cell(u"B1");
    // Value gives back a typed variant: a whole number that was written through Long returns as a
    // 32-bit integer, not as a double.
    EXPECT_EQ(xl.Value(), Variant(std::int32_t(-17)));
    EXPECT_EQ(xl.CloseBook(false), 0);
}

// Queries of a book being written: merged areas, last positions with and
// without blanks, data types by number format, format texts.
TEST(Books, SheetQueries) {
    TempDir dir;
    Ledrix xl;
    ASSERT_EQ(xl.CreateBook(U16(dir.file("q.xls")), 1, ver97), 0);
    // The area covers columns 1 to 3 and rows 1 to 3. Any point in it must answer with its upper
    // left cell {1, 1}, including the far corner {3, 3}.
    xl.Cell(u"B2:D4").Joint(true);
    ASSERT_EQ(xl.ErrorNo(), errNone);
    struct M {
        std::int32_t x, y;
        Point top;
    } ms[] = {{2, 2, {1, 1}}, {1, 1, {1, 1}}, {3, 3, {1, 1}}, {0, 0, {0, 0}}, {4, 2, {4, 2}}};
    // A point outside the area answers with itself. {4, 2} lies just right of the edge and guards
    // against an area that is one column too wide.
    for (const M& m : ms) EXPECT_EQ(xl.GetMergeTop(m.x, m.y), m.top) << m.x << "," << m.y;

    xl.Cell(u"A1").Double(1.5);
    xl.Cell(u"B1").Long(5);
    // 45292.25 is 2024-01-01 at 6:00. The cell holds a plain number, and only the date format set
    // next makes its type 3.
    xl.Cell(u"C1").Double(45292.25);
    xl.Cell(u"C1").Format(u"yyyy/m/d");
    xl.Cell(u"D1").Double(2.5);
    // The d in [Red] must not be read as a day letter, or this number would be taken for a date.
    xl.Cell(u"D1").Format(u"#,##0;[Red]-#,##0");
    xl.Cell(u"E1").Str(u"text");
    struct T {
        std::int32_t x, y, type;
        const char* why;
    } ts[] = {{0, 0, 2, "float"}, {1, 0, 1, "integer"}, {2, 0, 3, "date format"},
              {3, 0, 2, "[Red] is no date letter"}, {4, 0, 0, "text"}, {9, 9, 0, "no cell"}};
    for (const T& t : ts) EXPECT_EQ(xl.GetDataType(t.x, t.y), t.type) << t.why;
    // Formats 0 and 3 are built-in numbers, so they have texts without a cell using them.
    EXPECT_EQ(xl.GetFormat(0), u"General");
    EXPECT_EQ(xl.GetFormat(3), u"#,##0");

    // The merge wrote blank records: MaxArea counts them, MaxData does not.
    xl.Cell(u"F8").Str(std::nullopt);
    // The last value is the text in E1, column 4 and row 0.
    EXPECT_EQ(xl.MaxData(ptAll), (Size{4, 0}));
    // The blank in F8 is the outermost record, column 5 and row 7.
    EXPECT_EQ(xl.MaxArea(ptLastRow), (Size{5, 7}));
    EXPECT_EQ(xl.CloseBook(false), 0);
    // Without an open book the query hands the point back unchanged and reports the reason in
    // ErrorNo.
    EXPECT_EQ(xl.GetMergeTop(2, 2), (Point{2, 2}));
    EXPECT_EQ(xl.ErrorNo(), errDontOpen);
}

// Separate objects on separate threads: each writes its own books.
TEST(Books, ObjectsOnSeparateThreads) {
    TempDir dir;
    constexpr int kThreads = 4, kBooks = 5;
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so the counters need no lock. They are read after the
    // joins.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run. The other
        // captures outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            Ledrix xl;
            xl.WaitTimeout(0xFFFFFFFEu);  // locked, waiting as long as needed
            for (int b = 0; b < kBooks; ++b) {
                const std::string name = dir.file("t" + std::to_string(t) + "-" + std::to_string(b) + ".xls");
                // Odd books are Excel 95 files and even ones BIFF8, so both writers are at work at
                // the same time.
                if (xl.CreateBook(U16(name), 1, b % 2 ? ver95 : ver97) != 0) ++failures[t];
                xl.Cell(u"A1:C20").Long(t * 100 + b);
                xl.Cell(u"D1").Str(U16("thread " + std::to_string(t)));
                if (xl.ErrorNo() != errNone || xl.CloseBook(true) != 0) ++failures[t];
            }
        });
    }
    // The joins come before the counters and the files are read, so no book is still being written
    // then.
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    for (int t = 0; t < kThreads; ++t) {
        // Reads the last book of each thread, number 4. For thread 2 cell C20 must hold 2 * 100 +
        // 4, printed as 204.0, since xlrd returns numbers as floats. A value of another thread
        // would show up here.
        auto peer = Peer(dir.file("t" + std::to_string(t) + "-" + std::to_string(kBooks - 1) + ".xls"));
        EXPECT_TRUE(Has(peer, "cell 0 19 2 2 0 " + std::to_string(t * 100 + kBooks - 1) + ".0")) << t;
        EXPECT_TRUE(Has(peer, "cell 0 0 3 1 0 'thread " + std::to_string(t) + "'")) << t;
    }
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

DateTime At(int y, unsigned m, unsigned d, int h) {
    using namespace std::chrono;
    // The date becomes a time point at midnight and the hours are added to it. 6 hours are a
    // quarter of a day, which gives the .25 in the expected serial 45292.25.
    return DateTime{sys_days(year{y} / month{m} / day{d}) + hours(h)};
}

// One write into the shared sheet and what must come of it. The cases run in order in the same
// book, so a new case needs cells that no other case writes or expects to be empty.
struct ValueCase {
    const char* why;
    std::function<void(Ledrix&)> write;
    std::int32_t error;                 // ErrorNo after the write
    std::vector<std::string> present;   // peer lines that must be there ("rec" lines only for BIFF8)
    std::vector<std::string> absent;    // prefixes of peer lines that must not be there
};

// An RK integer is stored as value * 4 + 2: 5 gives 22 = 0x16, and 536870911, which is 2^29 - 1,
// gives 0x7FFFFFFE. One more no longer fits and takes a NUMBER record, 0x0203. The int64 5 would
// fit, but takes NUMBER too because it goes through Double. A list is written item by item until
// one fails: in A13,ZZZ1,B13 the first cell keeps its text and B13 stays empty. 0x0006 is the
// FORMULA record, checked where the formula has no cached answer to read.
std::vector<ValueCase> ValueCases() {
    return {
        {"text", [](Ledrix& x) { x.Cell(u"A1").Str(u"text"); }, 0, {"cell 0 0 0 1 0 'text'"}, {}},
        {"largest RK integer", [](Ledrix& x) { x.Cell(u"B1").Long(536870911); }, 0,
         {"cell 0 0 1 2 0 536870911.0", "rec 0 0x027E 0 1 0x7FFFFFFE"}, {}},
        {"first integer that needs NUMBER", [](Ledrix& x) { x.Cell(u"C1").Long(536870912); }, 0,
         {"cell 0 0 2 2 0 536870912.0", "rec 0 0x0203 0 2"}, {}},
        {"double", [](Ledrix& x) { x.Cell(u"D1").Double(-2.5); }, 0, {"cell 0 0 3 2 0 -2.5"}, {}},
        {"int64 goes through Double", [](Ledrix& x) { x.Cell(u"E1").Value(std::int64_t(5)); }, 0,
         {"cell 0 0 4 2 0 5.0", "rec 0 0x0203 0 4"}, {}},
        {"uint16 goes through Long", [](Ledrix& x) { x.Cell(u"F1").Value(std::uint16_t(5)); }, 0,
         {"cell 0 0 5 2 0 5.0", "rec 0 0x027E 0 5 0x00000016"}, {}},
        {"bool as text", [](Ledrix& x) { x.Cell(u"G1").Value(true); }, 0, {"cell 0 0 6 1 0 'True'"}, {}},
        {"date-time as serial", [](Ledrix& x) { x.Cell(u"H1").Value(At(2024, 1, 1, 6)); }, 0,
         {"cell 0 0 7 2 0 45292.25"}, {}},
        {"decimal", [](Ledrix& x) { x.Cell(u"I1").Value(Decimal{-125, 2}); }, 0, {"cell 0 0 8 2 0 -1.25"}, {}},
        {"Value2 writes = text as text", [](Ledrix& x) { x.Cell(u"J1").Value2(std::u16string(u"=1+2"), 15); }, 0,
         {"cell 0 0 9 1 0 '=1+2'"}, {}},
        {"character", [](Ledrix& x) { x.Cell(u"K1").Value(u'z'); }, 0, {"cell 0 0 10 1 0 'z'"}, {}},
        {"a list with a range, row-major per item", [](Ledrix& x) { x.Cell(u"A3,C4:D5").Long(5); }, 0,
         {"cell 0 2 0 2 0 5.0", "cell 0 3 2 2 0 5.0", "cell 0 3 3 2 0 5.0", "cell 0 4 2 2 0 5.0",
          "cell 0 4 3 2 0 5.0"},
         {"cell 0 2 1 ", "cell 0 3 0 ", "cell 0 3 1 "}},
        {"offset from Cell", [](Ledrix& x) { x.Cell(u"B7", 1, 2).Str(u"off"); }, 0, {"cell 0 8 2 1 0 'off'"},
         {"cell 0 6 1 "}},
        {"a line feed wraps", [](Ledrix& x) { x.Cell(u"A11").Str(u"a\nb"); }, 0, {"cell 0 10 0 1 1 'a\\nb'"}, {}},
        {"one leading apostrophe is dropped", [](Ledrix& x) { x.Cell(u"B11").Str(u"'123"); }, 0,
         {"cell 0 10 1 1 0 '123'"}, {}},
        {"NaN is refused and writes nothing", [](Ledrix& x) { x.Cell(u"C11").Double(std::nan("")); }, errDataCat, {},
         {"cell 0 10 2 "}},
        {"infinity through Value", [](Ledrix& x) { x.Cell(u"D11").Value(HUGE_VAL); }, errDataCat, {},
         {"cell 0 10 3 "}},
        {"an unresolved item stops the list", [](Ledrix& x) { x.Cell(u"A13,ZZZ1,B13").Str(u"s"); }, errLocate,
         {"cell 0 12 0 1 0 's'"}, {"cell 0 12 1 "}},
        {"a name that is not defined", [](Ledrix& x) { x.Cell(u"$A$14").Str(u"n"); }, errLocate, {},
         {"cell 0 13 0 "}},
        {"A$1 is the cell", [](Ledrix& x) { x.Cell(u"E$15").Long(-1); }, 0, {"cell 0 14 4 2 0 -1.0"}, {}},
        {"a formula with a NaN answer writes nothing",
         [](Ledrix& x) { x.Cell(u"F15").Func2(u"=1", std::nan("")); }, errDataCat, {}, {"cell 0 14 5 "}},
        {"an empty formula", [](Ledrix& x) { x.Cell(u"G15").Func(u""); }, errParam, {}, {"cell 0 14 6 "}},
        {"Value sends = text to the formula compiler", [](Ledrix& x) { x.Cell(u"A17").Value(std::u16string(u"=1+2")); },
         0, {"rec 0 0x0006 16 0"}, {}},
        {"a formula with a cached number", [](Ledrix& x) { x.Cell(u"B17").Func2(u"=A1", std::int32_t(2)); }, 0,
         {"rec 0 0x0006 16 1", "cell 0 16 1 2 0 2.0"}, {}},
        {"a formula with a cached text", [](Ledrix& x) { x.Cell(u"C17").Func2(u"=\"a\"&\"b\"", std::u16string(u"ab")); },
         0, {"rec 0 0x0006 16 2", "cell 0 16 2 1 0 'ab'"}, {}},
        {"an empty text answer is no answer", [](Ledrix& x) { x.Cell(u"D17").Func2(u"=1", std::u16string()); }, 0,
         {"rec 0 0x0006 16 3"}, {}},
        {"a formula that does not compile", [](Ledrix& x) { x.Cell(u"E17").Func(u"=1+"); }, 100, {},
         {"cell 0 16 4 "}},
        {"a formula over a range", [](Ledrix& x) { x.Cell(u"F17:G17").Func(u"=1"); }, 0,
         {"rec 0 0x0006 16 5", "rec 0 0x0006 16 6"}, {}},
        {"a variable with no occurrence", [](Ledrix& x) { x.Cell(u"**Nothing").Str(u"v"); }, errVarPoint, {}, {}},
        {"the same through Long", [](Ledrix& x) { x.Cell(u"**Nothing_[1:1]").Long(1); }, errVarPoint, {}, {}},
        {"a success clears the previous error", [](Ledrix& x) {
             // The first write fails with errLocate on purpose. Without it the 0 expected after
             // the second write would prove nothing.
             x.Cell(u"$A$1").Str(u"n");
             x.Cell(u"H15").Str(u"ok");
         }, 0, {"cell 0 14 7 1 0 'ok'"}, {}},
    };
}

class BookValues : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(BookValues, ReadBackByXlrd) {
    const std::int32_t version = GetParam();
    TempDir dir;
    const std::string file = dir.file("values.xls");
    Ledrix xl;
    ASSERT_EQ(xl.CreateBook(U16(file), 1, version), 0);
    const auto cases = ValueCases();
    // The error is checked right after each write, because the next success clears it.
    for (const auto& c : cases) {
        c.write(xl);
        EXPECT_EQ(xl.ErrorNo(), c.error) << c.why;
    }
    ASSERT_EQ(xl.CloseBook(true), 0);
    auto peer = Peer(file);
    const bool biff8 = version != ver95;
    EXPECT_TRUE(Has(peer, biff8 ? "biff 80" : "biff 70"));
    for (const auto& c : cases) {
        for (const auto& line : c.present) {
            // Record lines show how BIFF8 stores a value. For Excel 95 only the cell values are
            // compared.
            if (!biff8 && line.rfind("rec ", 0) == 0) continue;
            EXPECT_TRUE(Has(peer, line)) << c.why << ": " << line;
        }
        // The cell prefixes end in a space, so "cell 0 2 1 " stands for column 1 and does not
        // match column 10 or 11.
        for (const auto& prefix : c.absent) EXPECT_FALSE(HasPrefix(peer, prefix)) << c.why << ": " << prefix;
    }
    // The list A3,C4:D5 went to the file in the order it was walked.
    std::vector<std::string> order;
    for (const auto& r : Records(peer)) {
        std::istringstream in(r);
        std::string rec, sheet, id, row, col;
        in >> rec >> sheet >> id >> row >> col;
        // Rows 2 to 4 are the sheet's rows 3 to 5, which belong to the list case alone. The fields
        // of a record line are sheet, record id, row and column.
        if (row == "2" || row == "3" || row == "4") order.push_back(row + ":" + col);
    }
    // A3 comes first, then C4:D5 row by row: C4, D4, C5, D5.
    EXPECT_EQ(order, (std::vector<std::string>{"2:0", "3:2", "3:3", "4:2", "4:3"}));
}

INSTANTIATE_TEST_SUITE_P(Versions, BookValues, ::testing::Values(ver97, ver95));

}  // namespace

namespace {

// The locale environment picks the culture: a Japanese one gives new BIFF8
// books the Japanese default font.
TEST(Books, CultureFromTheLocaleEnvironment) {
    // A null pointer means that the variable is not set, while "" means set but empty. The second
    // row needs that difference. The fonts are UTF-8 bytes, as Python prints them.
    struct Env {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* font;
        const char* why;
    } envs[] = {
        {"ja_JP.UTF-8", nullptr, "en_US.UTF-8", "\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF",
         "LC_ALL wins"},
        {"", "ja_JP", "en_US.UTF-8", "\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF",
         "an empty LC_ALL is skipped"},
        {nullptr, nullptr, "en_US.UTF-8", "Arial", "a Western LANG"},
        {nullptr, nullptr, nullptr, "Arial", "no locale at all"},
    };
    // The order must match values in the loop below, since both are read with the same index.
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string saved[3];
    // Kept apart from the text, so that a variable that was set but empty is put back as empty and
    // not removed.
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* v = std::getenv(names[i]);
        had[i] = v != nullptr;
        saved[i] = v ? v : "";
    }
    for (const Env& e : envs) {
        const char* values[] = {e.lcAll, e.lcMessages, e.lang};
        for (int i = 0; i < 3; ++i) {
            // The variables are changed before the object is built, as the constructor passes the
            // culture to the engine.
            if (values[i])
                setenv(names[i], values[i], 1);
            else
                unsetenv(names[i]);
        }
        TempDir dir;
        {
            Ledrix xl;
            ASSERT_EQ(xl.CreateBook(U16(dir.file("c.xls")), 1, ver97), 0);
            ASSERT_EQ(xl.CloseBook(true), 0);
        }
        // xlrd fills the font list only with formatting_info=True. Font 0 is the default font of
        // the book.
        auto r = ledrix_test::RunCommand(ledrix_test::SystemPython() + " -c " +
                                         ledrix_test::ShellQuote("import sys, xlrd\n"
                                                                 "b = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n"
                                                                 "print(b.font_list[0].name)\n") +
                                         " " + ledrix_test::ShellQuote(dir.file("c.xls")));
        // print ends its output with a line feed, so the expected text has one too.
        EXPECT_EQ(r.out, std::string(e.font) + "\n") << e.why;
    }
    // The environment belongs to the whole process, so later tests would see the last row's
    // values. It must be put back before the object below is built, which reads it again.
    for (int i = 0; i < 3; ++i) {
        if (had[i])
            setenv(names[i], saved[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
    Ledrix restore;  // hands the culture of the real environment back to the engine
}

}  // namespace
