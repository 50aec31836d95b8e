// Templates and books opened for update through the public class: modes 3
// and 4, staging files and caller streams, embedded templates from streams
// and byte arrays, template variables; proved with xlrd and olefile.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "Ledrix.h"
#include "common/TestPaths.h"
#include "common/TestUtil.h"

using namespace LedrixR;
namespace fs = std::filesystem;
using ledrix_test::TempDir;

namespace {

// Runs the script with the system Python through a shell command, quoting the script and each
// argument so that blanks or quotes in paths survive. A non-zero exit is recorded as a non-fatal
// failure and whatever was printed is still returned, so the caller's own comparison goes on and
// may fail a second time for the same cause.
std::string Python(const std::string& script, const std::vector<std::string>& args) {
    std::string cmd = ledrix_test::SystemPython() + " -c " + ledrix_test::ShellQuote(script);
    for (const auto& a : args) cmd += " " + ledrix_test::ShellQuote(a);
    auto r = ledrix_test::RunCommand(cmd);
    EXPECT_EQ(r.exitCode, 0) << script;
    return r.out;
}

// Sheet 0 as rows of values, the way xlrd reads them.
std::string Rows(const std::string& file) {
    // Each row ends with a newline because of print, and xlrd pads short rows with '' up to the
    // sheet's width. Numbers come back as floats, so a 7 written with Long reads as 7.0 in the
    // expected texts.
    return Python("import sys, xlrd\n"
                  "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
                  "for r in range(s.nrows): print(s.row_values(r))\n",
                  {file});
}

// Every stream and storage other than the workbook stream, with a digest.
std::string OtherStreams(const std::string& file) {
    // Paths are sorted so that two files can be compared as text whatever the order of their
    // directory entries. Storages hold no bytes of their own and get '-' for a digest. Both names
    // of the workbook stream are skipped, since that stream is expected to change.
    return Python("import sys, hashlib, olefile\n"
                  "o = olefile.OleFileIO(sys.argv[1])\n"
                  "for e in sorted(o.listdir(streams=True, storages=True)):\n"
                  "    n = '/'.join(e)\n"
                  "    if n in ('Workbook', 'Book'): continue\n"
                  "    t = o.get_type(n)\n"
                  "    d = hashlib.sha1(o.openstream(n).read()).hexdigest() if t == olefile.STGTY_STREAM else '-'\n"
                  "    print(n, d)\n",
                  {file});
}

// Row 1 of sheet 0 up to its last used column (the template's own cells;
// what becomes of unfilled variable cells is the loader's business).
std::string FirstRow(const std::string& file) {
    // Empty cells are popped from the right end only, so a gap between filled cells would still
    // show. With end='' the result has no newline and can be compared directly with a text such as
    // ['Title', 8.0].
    return Python("import sys, xlrd\n"
                  "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
                  "v = s.row_values(0)\n"
                  "while v and v[-1] == '': v.pop()\n"
                  "print(v, end='')\n",
                  {file});
}

// Counts the direct entries of the directory without descending into it. Tests give the library a
// staging directory of its own, so this number covers only what the library put there.
std::size_t FilesIn(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// A template of our own: a title, a number and a variable cell.
std::string MakeTemplate(const TempDir& dir) {
    // The variable stands twice, at A2 and C3, which lets a test tell "first place" from "all
    // places". The checks are EXPECT and not ASSERT because a fatal assertion cannot be used in a
    // function that returns a value.
    const std::string file = dir.file("template.xls");
    Ledrix xl;
    EXPECT_EQ(xl.CreateBook(U16(file), 1, ver97), 0);
    xl.Cell(u"A1").Str(u"Title");
    xl.Cell(u"B1").Long(7);
    xl.Cell(u"A2").Str(u"**Total");
    xl.Cell(u"C3").Str(u"**Total");
    EXPECT_EQ(xl.CloseBook(true), 0);
    return file;
}

TEST(OpenBooks, TemplateIntoANewFileKeepsTheOtherStreams) {
    TempDir dir;
    // A peer template with document properties beside the workbook stream.
    const std::string tpl = ledrix_test::PeersDir() + "/lo-template-a.xlt";
    const std::string out = dir.file("out.xls");
    Ledrix xl;
    // Two different names select template mode: the second is read and the first is what the close
    // writes. Compare the empty second name used for updating in place.
    ASSERT_EQ(xl.OpenBook(U16(out), U16(tpl)), 0) << xl.ErrorNo();
    EXPECT_EQ(xl.GetOpenMode(), omTemplate);
    EXPECT_FALSE(xl.IsStream());
    // Opening puts the cursor on the single cell A1, before the test has placed it anywhere.
    EXPECT_EQ(xl.CellText(), u"A1:A1");
    xl.Cell(u"H30").Str(u"added");
    EXPECT_EQ(xl.ErrorNo(), errNone);
    ASSERT_EQ(xl.CloseBook(true), 0);
    // Equal listings mean that no other stream or storage was added, dropped or altered. The added
    // text checked next shows that the workbook stream itself really was rewritten, so this is not
    // just a plain copy of the template.
    EXPECT_EQ(OtherStreams(out), OtherStreams(tpl));
    EXPECT_NE(Rows(out).find("'added'"), std::string::npos);
}

TEST(OpenBooks, UpdateInPlaceRewritesTheFile) {
    TempDir dir;
    const std::string file = MakeTemplate(dir);
    Ledrix xl;
    // An empty template name makes the named file both source and result, which is reported as
    // omUpdate.
    ASSERT_EQ(xl.OpenBook(U16(file), u""), 0) << xl.ErrorNo();
    EXPECT_EQ(xl.GetOpenMode(), omUpdate);
    xl.Cell(u"B1").Long(8);
    ASSERT_EQ(xl.CloseBook(true), 0);
    // The title proves that untouched cells were carried over, the 8.0 that the old 7 was
    // replaced.
    EXPECT_EQ(FirstRow(file), "['Title', 8.0]");
}

TEST(OpenBooks, VariablesAreAddressedByName) {
    TempDir dir;
    const std::string tpl = MakeTemplate(dir);
    const std::string out = dir.file("filled.xls");
    Ledrix xl;
    ASSERT_EQ(xl.OpenBook(U16(out), U16(tpl)), 0) << xl.ErrorNo();
    std::int32_t x = 0, y = 0;
    // The bracket holds column, then row offset. The first place is A2, position (0, 1) counted
    // from zero; one column to the right gives (1, 1).
    xl.Cell(u"**Total_[1:0]");
    xl.GetCurrentPos(x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(1, 1)) << "the first occurrence plus the offset";
    // Without an offset the write goes to both places of the variable, which is why 99.0 is
    // expected in A2 and in C3 below.
    xl.Cell(u"**Total").Long(99);
    EXPECT_EQ(xl.ErrorNo(), errNone);
    // An unknown variable sets an error number but does not spoil the book: the close after it
    // must still succeed, and "x" must not turn up in the rows.
    xl.Cell(u"**Missing").Str(u"x");
    EXPECT_EQ(xl.ErrorNo(), errVarPoint);
    ASSERT_EQ(xl.CloseBook(true), 0);
    EXPECT_EQ(Rows(out), "['Title', 7.0, '']\n[99.0, '', '']\n['', '', 99.0]\n");
}

TEST(OpenBooks, StagingFilesLieInTempPathAndGoAwayAtClose) {
    // The template lies outside the staging directory, otherwise it would be counted among the
    // staging files.
    TempDir dir, staging;
    const std::string tpl = MakeTemplate(dir);
    // The span and several of the lambdas below refer to this buffer, so it has to live until the
    // loop has ended.
    const auto bytes = ledrix_test::ReadFile(tpl);
    const std::span<const std::uint8_t> span(bytes);
    // One way of opening a book without naming a result file. The Ex forms hand back a non-zero id
    // through the reference, and the loop uses it to pick the matching close.
    struct Form {
        const char* why;
        std::function<std::int32_t(Ledrix&, std::uint32_t&)> open;  // id stays 0 for the plain forms
    } forms[] = {
        {"template to a staging file", [&](Ledrix& x, std::uint32_t&) { return x.OpenBook(U16(tpl)); }},
        {"Ex template to a staging file", [&](Ledrix& x, std::uint32_t& id) { return x.OpenBookEx(U16(tpl), id); }},
        {"embedded stream", [&](Ledrix& x, std::uint32_t&) {
             // The input stream is gone as soon as this lambda returns, so the open book must not
             // depend on it any more.
             std::ifstream in(tpl, std::ios::binary);
             return x.OpenBookEmbed(in);
         }},
        {"embedded bytes", [&](Ledrix& x, std::uint32_t&) { return x.OpenBookEmbed(span); }},
        {"embedded stream from its position on", [&](Ledrix& x, std::uint32_t&) {
             // Four foreign bytes stand before the template, and seekg(4) moves to its first real
             // byte. An open that rewound the stream would meet JUNK instead of a workbook.
             std::istringstream in("JUNK" + std::string(bytes.begin(), bytes.end()));
             in.seekg(4);
             return x.OpenBookEmbed(in);
         }},
        {"Ex embedded bytes", [&](Ledrix& x, std::uint32_t& id) { return x.OpenBookEmbedEx(span, id); }},
    };
    for (const Form& f : forms) {
        Ledrix xl;
        // The path has to be set before the open, because the open is what creates the files
        // there.
        xl.TempPath(U16(staging.path().string()));
        std::uint32_t id = 0;
        // A fatal assertion leaves the whole test, so the forms after a failing one are not tried.
        ASSERT_EQ(f.open(xl, id), 0) << f.why << ": " << xl.ErrorNo();
        EXPECT_TRUE(xl.IsStream()) << f.why;
        EXPECT_EQ(fs::path(U8(xl.GetFileName())).parent_path(), staging.path()) << f.why;
        // Only a lower bound is checked: besides the staging output, an embedded template may have
        // its own copy here.
        EXPECT_GE(FilesIn(staging.path()), 1u) << f.why;
        xl.Cell(u"B1").Long(8);
        std::ostringstream os;
        // A non-zero id means an Ex form, closed by CloseBookEx with that id; the plain forms left
        // it 0 and use CloseBook. Both deliver the finished book into the caller's stream.
        EXPECT_EQ(id ? xl.CloseBookEx(true, id, os) : xl.CloseBook(true, os), 0) << f.why;
        // The files must be gone right after the close, while xl still exists, and not only when
        // it is destroyed. It also gives the next form an empty directory to start from.
        EXPECT_EQ(FilesIn(staging.path()), 0u) << f.why;
        const std::string out = dir.file("staged.xls");
        // The same name serves every form, so older content is truncated. The temporary ofstream
        // is destroyed at the end of the statement, which flushes the file before xlrd reads it.
        std::ofstream(out, std::ios::binary | std::ios::trunc) << os.str();
        EXPECT_EQ(FirstRow(out), "['Title', 8.0]") << f.why;
    }
}

TEST(OpenBooks, EmbeddedTemplateClosesIntoTheStream) {
    TempDir dir, staging;
    const std::string tpl = MakeTemplate(dir);
    Ledrix xl;
    xl.TempPath(U16(staging.path().string()));
    std::ifstream in(tpl, std::ios::binary);
    // Neither the template nor the result has a file name here, yet the mode is omTemplate, as
    // with a named template.
    ASSERT_EQ(xl.OpenBookEmbed(in), 0) << xl.ErrorNo();
    EXPECT_EQ(xl.GetOpenMode(), omTemplate);
    xl.Cell(u"B1").Long(9);
    std::ostringstream os;
    ASSERT_EQ(xl.CloseBook(true, os), 0);
    EXPECT_EQ(FilesIn(staging.path()), 0u) << "template copy and staging output are gone";
    const std::string out = dir.file("from-stream.xls");
    std::ofstream(out, std::ios::binary) << os.str();
    EXPECT_EQ(FirstRow(out), "['Title', 9.0]");
}

TEST(OpenBooks, EmbeddedTemplateIntoANamedFile) {
    TempDir dir, staging;
    const std::string tpl = MakeTemplate(dir);
    const auto bytes = ledrix_test::ReadFile(tpl);
    const std::string out = dir.file("named.xls");
    Ledrix xl;
    xl.TempPath(U16(staging.path().string()));
    // With a named result the book is not a stream book. That file lies in the other directory, so
    // the one file counted in staging can only be the copy made of the embedded bytes.
    ASSERT_EQ(xl.OpenBookEmbed(U16(out), std::span<const std::uint8_t>(bytes)), 0) << xl.ErrorNo();
    EXPECT_FALSE(xl.IsStream());
    EXPECT_EQ(FilesIn(staging.path()), 1u) << "the template copy";
    ASSERT_EQ(xl.CloseBook(true), 0);
    EXPECT_EQ(FilesIn(staging.path()), 0u);
    EXPECT_NE(Rows(out).find("'Title'"), std::string::npos);
}

TEST(OpenBooks, FailedOpensLeaveNoTemporaryFiles) {
    TempDir dir, staging;
    // The bytes are all the same, so they carry no compound document signature and cannot be
    // opened as a workbook.
    const std::vector<std::uint8_t> garbage(3000, 0x41);
    Ledrix xl;
    xl.TempPath(U16(staging.path().string()));
    // The three failing opens run on one object, so a failure must leave it fit for another
    // attempt: from bytes to staging, from bytes to a named file, and from a missing file.
    EXPECT_NE(xl.OpenBookEmbed(std::span<const std::uint8_t>(garbage)), 0);
    EXPECT_NE(xl.ErrorNo(), errNone);
    EXPECT_NE(xl.OpenBookEmbed(U16(dir.file("x.xls")), std::span<const std::uint8_t>(garbage)), 0);
    EXPECT_NE(xl.OpenBook(U16(dir.file("missing.xls"))), 0);
    EXPECT_EQ(FilesIn(staging.path()), 0u);
    // After the failures there is no book, and even placing the cursor reports errDontOpen.
    xl.Cell(u"A1");
    EXPECT_EQ(xl.ErrorNo(), errDontOpen);
}

}  // namespace

namespace {

// Protected templates: the password argument, or Password for the forms
// without one; a refused Password keeps the previous one.
TEST(OpenBooks, ProtectedTemplates) {
    TempDir dir;
    const std::string tpl = ledrix_test::PeersDir() + "/lo-pass-a.xls";
    const std::string out = dir.file("out.xls");
    // One way of supplying a password and whether the open should succeed with it.
    struct P {
        const char* why;
        std::function<std::int32_t(Ledrix&)> open;
        bool ok;
    } ps[] = {
        {"password argument", [&](Ledrix& x) { return x.OpenBook(U16(out), U16(tpl), u"lo-Pass-7"); }, true},
        {"wrong password argument", [&](Ledrix& x) { return x.OpenBook(U16(out), U16(tpl), u"lo-Pass-8"); }, false},
        {"no password", [&](Ledrix& x) { return x.OpenBook(U16(out), U16(tpl), std::nullopt); }, false},
        {"Password property", [&](Ledrix& x) {
             // The property must be set before the open, which takes its password from there when
             // the call has no password argument.
             x.Password(u"lo-Pass-7");
             return x.OpenBook(U16(out), U16(tpl));
         }, true},
        {"a refused Password keeps the previous one", [&](Ledrix& x) {
             x.Password(u"lo-Pass-7");
             // 257 units are refused with errParam. The open that follows passes no argument, so
             // it can succeed only with the earlier password still in place.
             x.Password(std::u16string(257, u'x'));
             EXPECT_EQ(x.ErrorNo(), errParam);
             return x.OpenBook(U16(out), U16(tpl));
         }, true},
        {"the argument wins over Password", [&](Ledrix& x) {
             x.Password(u"lo-Pass-7");
             // The property holds the right password, yet the open must fail: a wrong argument is
             // not followed by a second try with the property.
             return x.OpenBook(U16(out), U16(tpl), u"wrong");
         }, false},
    };
    // A new object for each case keeps a Password set by one from helping the next.
    for (const P& p : ps) {
        Ledrix xl;
        const std::int32_t r = p.open(xl);
        EXPECT_EQ(r == 0, p.ok) << p.why << ": " << r << " error " << xl.ErrorNo();
        if (r == 0) {
            std::int32_t v = 0;
            // The call itself succeeds; -1 is its answer for "no version", not an error code.
            EXPECT_EQ(xl.GetVersionExA(v), 0);
            EXPECT_EQ(v, -1) << "a book made from a template has no version number of its own";
            EXPECT_EQ(xl.CloseBook(true), 0) << p.why;
            EXPECT_NE(Rows(out).size(), 0u) << p.why;
        } else {
            EXPECT_NE(xl.ErrorNo(), errNone) << p.why;
        }
        // The result is removed so that one case cannot be judged by the file of another. The
        // error_code form does not throw when a refused open left nothing to remove.
        std::error_code ec;
        fs::remove(out, ec);
    }
}

}  // namespace

namespace {

// Data validations of a peer workbook opened as a template.
TEST(OpenBooks, DataValidationsOfATemplate) {
    TempDir dir;
    Ledrix xl;
    ASSERT_EQ(xl.OpenBook(U16(dir.file("dv.xls")), U16(ledrix_test::PeersDir() + "/poi-objects-a.xls")), 0)
        << xl.ErrorNo();
    const std::int32_t n = xl.GetDataValidationCount();
    EXPECT_GT(n, 0);
    std::int32_t withRanges = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        DataValidation dv = xl.GetDataValidation(i);
        // The range list is optional and may also be empty, so both are tested before it is used.
        // At least one validation with ranges is required later, or the inner checks could pass
        // without having run.
        if (dv.sqref && !dv.sqref->empty()) {
            ++withRanges;
            for (const Rect& r : *dv.sqref) {
                // The comparison treats width and height as the far column and row, not as
                // extents: a single cell at column 5 passes with a width of 5 but would fail with
                // a width of 1.
                EXPECT_LE(r.x, r.width) << i;
                EXPECT_LE(r.y, r.height) << i;
            }
        }
    }
    EXPECT_GT(withRanges, 0);
    // An index past the end yields a default object with no ranges and type 0.
    DataValidation none = xl.GetDataValidation(n + 5);
    EXPECT_FALSE(none.sqref.has_value());
    EXPECT_EQ(none.type, 0);
    EXPECT_EQ(xl.CloseBook(false), 0);
    // The same default comes back once the book is closed, this time with errDontOpen set.
    DataValidation closed = xl.GetDataValidation(0);
    EXPECT_EQ(xl.ErrorNo(), errDontOpen);
    EXPECT_FALSE(closed.sqref.has_value());
}

}  // namespace
