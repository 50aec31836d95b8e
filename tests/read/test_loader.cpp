// Template loader: shared-formula expansion, records kept, taken apart or
// dropped, damaged templates, and the file work around opening and closing
// (copies, update in place, failures removing what they made).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/TestPaths.h"
#include "common/TestUtil.h"
#include "engine/model/BookTable.h"
#include "engine/model/VarName.h"
#include "engine/read/BookReader.h"
#include "engine/read/Loader.h"
#include "engine/read/TemplateFormula.h"
#include "engine/tables/Tables.h"
#include "engine/text/Unicnv.h"
#include "engine/write/BookFcb.h"
#include "engine/write/Engine.h"
#include "engine/write/StrBlock.h"
#include "read/test_loader_util.h"

using namespace LedrixR;
using namespace ledrix_test;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The tests build small BIFF5 and BIFF8 templates record by record, open them through the XP_
// functions as a user would, and check the open book or the file written at close. Most record
// tests go through RoundTrip, which saves without edits and returns the output's substreams,
// globals first and then the sheets. Tests that look at loaded state open the book themselves,
// fetch it with XM_Book and must close it again: 1 saves, 0 discards. The file tests cover
// copying, failed opens, update in place and separate threads. BiffBuilder calls take row before
// column, while GetCell and the write calls take column before row.
std::u16string U16(const std::string& s) { return Utf8ToUtf16(s); }

// ---------------------------------------------------------------------------
// Shared formulas

struct SharedCase {
    const char* why;
    // Selects the operand layout: BIFF8 keeps the relative flags in the column word, BIFF5 in the
    // row word.
    bool biff8;
    Bytes tokens;         // as stored in SHRFMLA
    std::uint32_t col, row;
    Bytes want;           // after expansion for (col, row); empty: refused, unchanged
};

// BIFF8 ptgRefN / ptgRef operand: row, column word (bit 15 row relative, bit
// 14 column relative).
Bytes Ref8(std::uint8_t code, std::uint16_t row, std::uint16_t colWord) {
    // Gives a 5-byte token: the code, then the row and the column word, both little-endian.
    Bytes b{code};
    TLeWriter w(b);
    w.u16(row);
    w.u16(colWord);
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Expansion lowers the token code by 8 and keeps its class, 0x4C to 0x44 or 0x2C to 0x24. In the
// first case 0xC0FE has both flags set and column offset 0xFE, or -2; from column 2 that gives
// column 0, so 0xC000. The word 0x40FF has a relative column of -1 and an absolute row, so it
// gives column 1 and keeps row 0. In the BIFF5 case the row word 0xC001 plus row 3 gives 0xC004,
// and column byte 0xFF plus 2 wraps to 1.
const SharedCase kSharedCases[] = {
    // =A1+B$1 entered in C1 and shared over C1:C3: A1 is (row +0, column -2)
    // and B$1 is (row 0 absolute, column -1) from the cell.
    {"=A1+B$1 from C1 gives A3+B$1 in C3", true,
     Cat({Ref8(0x4C, 0, 0xC0FE), Ref8(0x4C, 0, 0x40FF), {0x03}}), 2, 2,
     Cat({Ref8(0x44, 2, 0xC000), Ref8(0x44, 0, 0x4001), {0x03}})},
    {"=A$1 from C1 stays A$1 in C2", true, Ref8(0x4C, 0, 0x40FE), 2, 1, Ref8(0x44, 0, 0x4000)},
    {"=A$1 from C1 stays A$1 in C3", true, Ref8(0x4C, 0, 0x40FE), 2, 2, Ref8(0x44, 0, 0x4000)},
    {"a 14-bit negative column offset leaves no bits above the column", true, Ref8(0x2C, 0, 0xFFFE), 5, 0,
     Ref8(0x24, 0, 0xC003)},
    {"a row offset of -1 on row 0 wraps as Excel reads it", true, Ref8(0x6C, 0xFFFF, 0x8000), 0, 0,
     Ref8(0x64, 0xFFFF, 0x8000)},
    {"absolute parts are kept as they are", true, Ref8(0x4C, 7, 0x0003), 9, 9, Ref8(0x44, 7, 0x0003)},
    {"ptgAreaN: each corner with its own flags", true,
     {0x2D, 0x00, 0x00, 0x04, 0x00, 0x00, 0xC0, 0x02, 0x00}, 1, 10,
     {0x25, 0x0A, 0x00, 0x04, 0x00, 0x01, 0xC0, 0x02, 0x00}},
    {"tokens before the reference are stepped over by their size (ptgStr, ptgAttr CHOOSE)", true,
     Cat({{0x17, 0x02, 0x01, 'a', 0, 'b', 0}, {0x19, 0x04, 0x01, 0x00, 0x02, 0x00, 0x04, 0x00}, Ref8(0x4C, 1, 0xC001)}),
     3, 4,
     Cat({{0x17, 0x02, 0x01, 'a', 0, 'b', 0}, {0x19, 0x04, 0x01, 0x00, 0x02, 0x00, 0x04, 0x00}, Ref8(0x44, 5, 0xC004)})},
    {"BIFF5 ptgRefN: flags in the row word, a column byte", false, {0x4C, 0x01, 0xC0, 0xFF}, 2, 3,
     {0x44, 0x04, 0xC0, 0x01}},
    {"BIFF5 ptgAreaN", false, {0x2D, 0x00, 0x80, 0x02, 0x80, 0x01, 0x01}, 0, 5, {0x25, 0x05, 0x80, 0x07, 0x80, 0x01, 0x01}},
    {"an unknown token refuses the whole stream", true, Cat({Ref8(0x4C, 0, 0xC000), {0x30}}), 1, 1, {}},
    {"an operand cut by the stream's end refuses it", true, {0x4C, 0x00, 0x00, 0xC0}, 1, 1, {}},
};

TEST(LoaderSharedFormula, ExpandsRelativeReferencesForTheCell) {
    for (const SharedCase& c : kSharedCases) {
        Bytes t = c.tokens;
        const int rc = ExpandSharedTokens(t, c.col, c.row, c.biff8);
        // A refused stream must come back unchanged, even when an earlier token in it could have
        // been expanded; the unknown-token case starts with a valid reference.
        if (c.want.empty()) {
            EXPECT_EQ(rc, -1) << c.why;
            EXPECT_EQ(t, c.tokens) << c.why;
        } else {
            EXPECT_EQ(rc, 0) << c.why;
            EXPECT_EQ(t, c.want) << c.why;
        }
    }
}

// ---------------------------------------------------------------------------
// Records of hand-made templates

class LoaderRecords : public ::testing::Test {
protected:
    // Loads the template and returns the output's substreams.
    std::vector<std::vector<LoadedRec>> RoundTrip(const TemplateBuilder& t) {
        // Both files stay in the fixture's folder, so a test can open them again afterwards, and a
        // second call overwrites them. EXPECT is used because ASSERT cannot return from a function
        // that has a result.
        const std::string in = dir.file("in.xls"), out = dir.file("out.xls");
        t.Save(in);
        EXPECT_EQ(LoadAndSave(in, out), 0);
        return Substreams(WorkbookStreamOf(out));
    }
    // GoogleTest makes a new fixture object for every test, so the fixed names in.xls and out.xls
    // do not collide between tests.
    TempDir dir;
};

// The loader updates fields at offsets 8 and 13 of the BOF. A BIFF5 BOF has 8 bytes, so the same
// update there would write past its data.
TEST_F(LoaderRecords, BofPatchedOnlyInTheBytesItHas) {
    for (bool b8 : {true, false}) {
        auto subs = RoundTrip(TemplateBuilder(b8).Sheet({}));
        ASSERT_FALSE(subs.empty());
        const LoadedRec* bof = FindId(subs[0], 0x0809);
        ASSERT_NE(bof, nullptr);
        if (b8) {
            ASSERT_EQ(bof->data.size(), 16u);
            EXPECT_EQ(bof->data[8], 0xC9);
            EXPECT_EQ(bof->data[13], 0x03);
        } else {
            // BIFF5: version, type, build, year; nothing past byte 7.
            EXPECT_EQ(bof->data, (Bytes{0x00, 0x05, 0x05, 0x00, 0, 0, 0, 0}));
        }
    }
}

TEST_F(LoaderRecords, SharedStringsWrittenInRecordsOfAtMost8224Bytes) {
    // An SST of its 8-byte header alone, then a full CONTINUE of strings: the
    // two are not joined into one record of 8232 bytes.
    std::vector<std::u16string> strs;
    Bytes body;
    // Fills the CONTINUE with whole strings until the next one would pass 8224 bytes, the most a
    // BIFF8 record may hold. No string is split, so the test is about joining records alone.
    while (true) {
        std::u16string s = u"string " + U16(std::to_string(strs.size())) + std::u16string(40, u'x');
        Bytes e = SstString(s);
        if (body.size() + e.size() > 8224) break;
        body.insert(body.end(), e.begin(), e.end());
        strs.push_back(s);
    }
    Bytes head(8);
    // The header holds two counts, all uses and distinct strings. The sheet has two string cells,
    // but both counts are set to the number of strings in the table.
    PutU32(head.data(), static_cast<std::uint32_t>(strs.size()));
    PutU32(head.data() + 4, static_cast<std::uint32_t>(strs.size()));
    TemplateBuilder t;
    t.Globals([&](BiffBuilder& b) {
         b.Rec(0x00FC, head);
         b.Rec(0x003C, body);
     }).Sheet([&](BiffBuilder& b) {
        b.LabelSst(0, 0, 0);
        // Points at the last string, which is found only if no string before it was lost or
        // counted twice.
        b.LabelSst(1, 0, static_cast<std::uint32_t>(strs.size() - 1));
    });
    const std::string in = dir.file("in.xls"), out = dir.file("out.xls");
    t.Save(in);
    std::uint32_t id = 0;
    ASSERT_EQ(XP_OpenW(U16(in).c_str(), U16(out).c_str(), &id, nullptr, nullptr), 0);
    // Adds a string behind the template's own, so the writer has to extend the loaded table and
    // not merely copy it.
    ASSERT_EQ(XP_WriteStrW(id, 0, 0, 2, u"appended after the template's strings"), 0);
    ASSERT_EQ(XP_OpenClose(id, 1), 0);

    auto subs = Substreams(WorkbookStreamOf(out));
    ASSERT_EQ(subs.size(), 2u);
    for (const LoadedRec& r : subs[0]) EXPECT_LE(r.data.size(), 8224u) << "record " << r.id;
    CBookReader rd;
    ASSERT_EQ(rd.Open(out), RD_OK);
    CellValue v;
    ASSERT_EQ(rd.GetCell(0, 0, 1, v), RD_OK);
    EXPECT_EQ(std::u16string(v.m_text), strs.back());
    ASSERT_EQ(rd.GetCell(0, 0, 2, v), RD_OK);
    EXPECT_EQ(std::u16string(v.m_text), u"appended after the template's strings");
}

TEST_F(LoaderRecords, TableAndAutofilterRecordsKeptWithTheirOwners) {
    // FORMULA with ptgTbl (a data table cell) and its TABLE record;
    // AUTOFILTERINFO and its AUTOFILTER records.
    Bytes f = BiffBuilder::Head(3, 2);
    const Bytes res = BiffBuilder::NumResult(4.0);
    f.insert(f.end(), res.begin(), res.end());
    // After the cached result come the options and a reserved field, 6 bytes in all, then the
    // token length 5 and ptgTbl with row 3, column 2, the first cell of the table's range.
    const Bytes tail = {0, 0, 0, 0, 0, 0, 5, 0, 0x02, 3, 0, 2, 0};
    f.insert(f.end(), tail.begin(), tail.end());
    const Bytes table = {3, 0, 5, 0, 2, 3, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0};
    const Bytes afinfo = {2, 0};
    const Bytes af = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto subs = RoundTrip(TemplateBuilder().Sheet([&](BiffBuilder& b) {
        b.Rec(0x009D, afinfo);
        b.Rec(0x009E, af);
        b.Rec(0x0006, f);
        b.Rec(0x0236, table);
        b.Number(9, 9, 1.0);
    }));
    ASSERT_EQ(subs.size(), 2u);
    const auto& s = subs[1];
    // The list size stands for not found, so the ASSERT_LT checks below fail cleanly when a record
    // is missing.
    std::size_t fi = s.size(), ai = s.size();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i].id == 0x0006) fi = i;
        if (s[i].id == 0x009D) ai = i;
    }
    ASSERT_LT(fi + 1, s.size());
    // The TABLE belongs to the formula directly before it, so being present somewhere in the sheet
    // is not enough.
    EXPECT_EQ(s[fi + 1].id, 0x0236);
    EXPECT_EQ(s[fi + 1].data, table);
    ASSERT_LT(ai + 1, s.size());
    EXPECT_EQ(s[ai + 1].id, 0x009E);
}

struct SupBookCase {
    const char* why;
    Bytes data;
    int link;
};
// The second word of a SUPBOOK is a marker, 0x0401 or 0x3A01, or else the length of a path. A path
// of 256 characters has length 0x0100, whose low byte is 0, so the word has to be judged as a
// whole.
const SupBookCase kSupBooks[] = {
    {"the own book's SUPBOOK", {3, 0, 0x01, 0x04}, 0},
    {"add-in functions", {1, 0, 0x01, 0x3A}, 0},
    {"another workbook (path of 5 characters)", {1, 0, 5, 0, 0, 'a', '.', 'x', 'l', 's', 0, 0}, 1},
    {"another workbook with a path of 256 characters", {1, 0, 0x00, 0x01, 0}, 1},
};

TEST_F(LoaderRecords, TemplateLinkFlagOnlyForAnotherWorkbook) {
    for (const SupBookCase& c : kSupBooks) {
        TemplateBuilder t;
        t.Globals([&](BiffBuilder& b) { b.Rec(0x01AE, c.data); }).Sheet({});
        const std::string in = dir.file("in.xls"), out = dir.file("out.xls");
        t.Save(in);
        std::uint32_t id = 0;
        ASSERT_EQ(XP_OpenW(U16(in).c_str(), U16(out).c_str(), &id, nullptr, nullptr), 0) << c.why;
        CFCB* book = XM_Book(id);
        ASSERT_NE(book, nullptr);
        EXPECT_EQ(book->m_pFcb->m_bTemplateLink, c.link) << c.why;
        // Closed inside the loop because the next case reuses the same file names.
        EXPECT_EQ(XP_OpenClose(id, 0), 0);
    }
}

// A text that starts with two asterisks marks a place to fill in. The test covers the ways such a
// text can be stored: a shared string, a LABEL and a formula's text result.
TEST_F(LoaderRecords, KeywordCellsBecomeBlanksAndAreRegistered) {
    const Bytes sst = [] {
        // The 8-byte table header, with the total and the distinct count both set to 2.
        Bytes d(8);
        PutU32(d.data(), 2);
        PutU32(d.data() + 4, 2);
        for (auto s : {u"**Total", u"plain"}) {
            Bytes e = SstString(s);
            d.insert(d.end(), e.begin(), e.end());
        }
        return d;
    }();
    TemplateBuilder t;
    t.Globals([&](BiffBuilder& b) { b.Rec(0x00FC, sst); }).Sheet([&](BiffBuilder& b) {
        Bytes l = BiffBuilder::Head(1, 2, 17);
        TLeWriter(l).u32(0);
        b.Rec(0x00FD, l);                  // "**Total" at C2 with XF 17
        b.LabelSst(2, 2, 1);               // "plain"
        b.Label8(3, 2, u"**Label", true);  // a LABEL in a BIFF8 file
        // The special result 0 says that the value is a text and that a STRING record with it
        // follows.
        b.Formula(4, 2, BiffBuilder::SpecialResult(0));
        b.String8(u"**X", true);           // formula with a keyword text result
        b.Formula(5, 2, BiffBuilder::SpecialResult(0));
        b.String8(u"text", true);
    });
    const std::string in = dir.file("in.xls"), out = dir.file("out.xls");
    t.Save(in);
    std::uint32_t id = 0;
    ASSERT_EQ(XP_OpenW(U16(in).c_str(), U16(out).c_str(), &id, nullptr, nullptr), 0);
    // The registered names are read from the open book, so this has to happen before XP_OpenClose.
    CFCB* book = XM_Book(id);
    const CVarName* vars = FindSheetVars(*book->Sheet(0));
    ASSERT_NE(vars, nullptr);
    std::size_t at = 0;
    // Start returns 1 when the name is found and leaves its position in the second argument, which
    // the next lines use.
    ASSERT_EQ(vars->Start(u"**total", at), 1) << "names compare without regard to case";
    EXPECT_EQ(vars->At(at).row, 1);
    EXPECT_EQ(vars->At(at).col, 2);
    // The cell's own XF is registered with the name and also stays on the BLANK left in its place.
    EXPECT_EQ(vars->At(at).ixfe, 17);
    EXPECT_EQ(vars->Start(u"**Label", at), 1);
    EXPECT_EQ(vars->Start(u"**X", at), 1);
    EXPECT_EQ(vars->Start(u"plain", at), 0);
    ASSERT_EQ(XP_OpenClose(id, 1), 0);

    auto subs = Substreams(WorkbookStreamOf(out));
    ASSERT_EQ(subs.size(), 2u);
    const auto& s = subs[1];
    const LoadedRec* blank = FindId(s, 0x0201);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->data, (Bytes{1, 0, 2, 0, 17, 0}));
    // The keyword formula is not counted here: it stays a FORMULA and loses its text alone.
    EXPECT_EQ(CountId(s, 0x0201), 2u) << "the LABELSST and the LABEL";
    EXPECT_EQ(CountId(s, 0x00FD), 1u) << "plain stays a string cell";
    EXPECT_EQ(CountId(s, 0x0207), 1u) << "only the non-keyword formula keeps its STRING";
    const LoadedRec* f = FindId(s, 0x0006);
    ASSERT_NE(f, nullptr);
    // The first FORMULA is the one in row 4, whose text was the keyword. Its result takes bytes 6
    // to 13, and 0xFFFF in the last two would mark something other than a number.
    EXPECT_EQ(GetF64(f->data.data() + 6), 0.0);
    EXPECT_EQ(GetU16(f->data.data() + 12), 0u) << "a cached number, not a text marker";
}

TEST_F(LoaderRecords, InsertModeKeepsKeywordCells) {
    // The insert mode belongs to the class, not to a book, so the old value is put back before the
    // assertions, where a failure would leave the test early.
    const std::int32_t old = CVarName::GetInsertMode();
    CVarName::SetInsertMode(kVimNoCell | kVimNoFormula);
    auto subs = RoundTrip(TemplateBuilder().Sheet([](BiffBuilder& b) {
        b.Label8(0, 0, u"**Name", true);
        b.Formula(1, 0, BiffBuilder::SpecialResult(0));
        b.String8(u"**F", true);
    }));
    CVarName::SetInsertMode(old);
    ASSERT_EQ(subs.size(), 2u);
    // The LABEL and the STRING come through as they were, and no BLANK takes the place of the
    // cell.
    EXPECT_EQ(CountId(subs[1], 0x0204), 1u);
    EXPECT_EQ(CountId(subs[1], 0x0207), 1u);
    EXPECT_EQ(CountId(subs[1], 0x0201), 0u);
}

// A TXO of a text box (text length, runs length), its text CONTINUE and its
// runs CONTINUE.
void TextBox(BiffBuilder& b, const std::u16string& text, std::size_t runs) {
    b.Rec(0x00EC, Bytes(8, 0));   // the box's MSODRAWING
    Bytes txo(18, 0);
    // Offsets 10 and 12 hold the text length and the size of the formatting runs in bytes. They
    // tell the loader what to expect in the two CONTINUE records.
    PutU16(txo.data() + 10, static_cast<std::uint16_t>(text.size()));
    PutU16(txo.data() + 12, static_cast<std::uint16_t>(runs));
    b.Rec(0x01B6, txo);
    // The leading 0 marks one byte per character, so the text must stay within Latin-1.
    Bytes t{0};
    for (char16_t c : text) t.push_back(static_cast<std::uint8_t>(c));
    b.Rec(0x003C, t);
    Bytes r(runs, 0);
    // Numbered bytes show which runs survive when the loader shortens the list.
    for (std::size_t i = 0; i < runs; ++i) r[i] = static_cast<std::uint8_t>(i + 1);
    b.Rec(0x003C, r);
}

TEST_F(LoaderRecords, TextBoxKeywordsAreFlaggedAndKeepOneRun) {
    const std::string in = dir.file("in.xls"), out = dir.file("out.xls");
    TemplateBuilder t;
    t.Sheet([](BiffBuilder& b) {
        TextBox(b, u"plain box", 24);
        TextBox(b, u" \n**Box\r\n", 24);
    });
    t.Save(in);
    std::uint32_t id = 0;
    ASSERT_EQ(XP_OpenW(U16(in).c_str(), U16(out).c_str(), &id, nullptr, nullptr), 0);
    CSCB* s = XM_Book(id)->Sheet(0);
    // The flag bits follow the order of the text boxes in the sheet: bit 0 is the plain box, bit 1
    // the keyword box.
    EXPECT_EQ(s->m_txoFlags.GetBit(0), 0);
    EXPECT_EQ(s->m_txoFlags.GetBit(1), 1) << "blanks and line breaks around the keyword do not count";
    // The keyword box's runs were cut to the first one.
    std::size_t txo = 0;
    const auto& recs = s->m_lstDraw.Recs();
    for (std::size_t i = 0; i < recs.size(); ++i) {
        if (recs[i].id != 0x01B6) continue;
        // The text is the record after the TXO and the runs are the one after that.
        ASSERT_LT(i + 2, recs.size());
        if (txo++ == 1) {
            // The 24 bytes were three runs of 8. The first one stays, followed by a closing run of
            // zeros, so both the length field and the data must say 16.
            EXPECT_EQ(GetU16(recs[i].bytes.data() + 12), 16u);
            Bytes want{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0};
            EXPECT_EQ(Bytes(recs[i + 2].bytes.begin(), recs[i + 2].bytes.end()), want);
        } else {
            EXPECT_EQ(recs[i + 2].bytes.size(), 24u);
        }
    }
    // Makes sure that the checks in the loop ran for both boxes.
    EXPECT_EQ(txo, 2u);
    ASSERT_EQ(XP_OpenClose(id, 1), 0);
}

TEST_F(LoaderRecords, DrawingsChartsAndLoneMsoDrawing) {
    // Sheet 1: a lone MSODRAWING draws nothing and is dropped.  Sheet 2: a
    // chart object with its BOF .. EOF substream, then a cell that must still
    // load.
    auto subs = RoundTrip(TemplateBuilder()
                              .Sheet([](BiffBuilder& b) {
                                  b.Number(0, 0, 1.0);
                                  b.Rec(0x00EC, Bytes(8, 0));
                              })
                              .Sheet([](BiffBuilder& b) {
                                  b.Number(0, 0, 1.0);
                                  b.Rec(0x00EC, Bytes(8, 0));
                                  b.Rec(0x005D, {0x15, 0x00, 0x12, 0x00, 0x05, 0x00, 0x01, 0x00});
                                  // The chart's substream is nested in the sheet. Its EOF must not
                                  // end the sheet, which the cell at row 5 after it would show.
                                  b.Bof(true, false);
                                  b.Rec(0x1001, {1, 0});
                                  b.Eof();
                                  b.Number(5, 5, 2.0);
                              }));
    // Globals and two sheets; the nested chart does not count as a substream of its own.
    ASSERT_EQ(subs.size(), 3u);
    EXPECT_EQ(CountId(subs[1], 0x00EC), 0u);
    EXPECT_EQ(CountId(subs[2], 0x1001), 1u) << "the chart's records stay";
    EXPECT_EQ(CountId(subs[2], 0x0809), 2u) << "the sheet's BOF and the chart's";
    EXPECT_EQ(CountId(subs[2], 0x0203), 2u);
}

TEST_F(LoaderRecords, TextResultWithoutStringCachesAnEmptyText) {
    auto subs = RoundTrip(TemplateBuilder().Sheet([](BiffBuilder& b) {
        // The result announces a STRING, but a NUMBER follows. The loader has to notice this at
        // the next record and must not lose that cell.
        b.Formula(0, 0, BiffBuilder::SpecialResult(0));
        b.Number(1, 0, 1.0);
    }));
    ASSERT_EQ(subs.size(), 2u);
    const LoadedRec* f = FindId(subs[1], 0x0006);
    ASSERT_NE(f, nullptr);
    // The type byte is the first byte of the result field, and the 0xFFFF checked next marks the
    // field as not being a number.
    EXPECT_EQ(f->data[6], 3) << "type 3: an empty text, no STRING expected";
    EXPECT_EQ(GetU16(f->data.data() + 12), 0xFFFFu);
}

// Damaged records: each is dropped (or cut to what is valid) and the rest
// of the sheet still loads.
struct DamageCase {
    const char* why;
    // Writes the damaged records alone; the test adds a sound cell behind them to see whether
    // loading goes on.
    std::function<void(BiffBuilder&)> fill;
};

// The damage lies in fields that contradict the record's length or the sheet's limits. The second
// FORMULA claims 50 token bytes and has none. The MULRK holds one value from column 1 but names
// column 9 as the last. The MERGEDCELLS count of 200 stands before a single range of 8 bytes.
const DamageCase kDamage[] = {
    {"NUMBER shorter than its value", [](BiffBuilder& b) { b.Rec(0x0203, {0, 0, 0, 0, 15, 0, 1, 2}); }},
    {"FORMULA whose tokens run past the record",
     [](BiffBuilder& b) { b.Rec(0x0006, {0, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 50, 0}); }},
    {"shared FORMULA with a truncated ptgExp",
     [](BiffBuilder& b) { b.Rec(0x0006, {0, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 2, 0, 1, 0}); }},
    {"shared FORMULA without its SHRFMLA",
     [](BiffBuilder& b) {
         // The options word 8 marks a shared formula, and ptgExp points to row 7, column 3, where
         // no SHRFMLA was given.
         b.Rec(0x0006, {0, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 5, 0, 1, 7, 0, 3, 0});
     }},
    {"MULRK whose last column does not match its length",
     [](BiffBuilder& b) { b.Rec(0x00BD, {0, 0, 1, 0, 15, 0, 2, 0, 0, 0, 9, 0}); }},
    {"MULBLANK with the last column before the first", [](BiffBuilder& b) { b.Rec(0x00BE, {0, 0, 5, 0, 15, 0, 1, 0}); }},
    {"a cell in column 256", [](BiffBuilder& b) { b.Rec(0x0201, {0, 0, 0, 1, 15, 0}); }},
    {"LABELSST naming a string the table does not hold", [](BiffBuilder& b) { b.LabelSst(0, 3, 99999); }},
    {"MERGEDCELLS whose count exceeds its ranges",
     [](BiffBuilder& b) { b.Rec(0x00E5, {200, 0, 0, 0, 1, 0, 0, 0, 1, 0}); }},
    {"MERGEDCELLS with a reversed range", [](BiffBuilder& b) { b.Rec(0x00E5, {1, 0, 5, 0, 1, 0, 0, 0, 1, 0}); }},
    {"COLINFO up to column 256 and one overlapping it",
     [](BiffBuilder& b) {
         // The last column is 0x0100 = 256, one past the sheet's limit of 255; the next record
         // covers columns 3 to 4, inside that range.
         b.Rec(0x007D, {0, 0, 0, 1, 0, 9, 15, 0, 0, 0, 0, 0});
         b.Rec(0x007D, {3, 0, 4, 0, 0, 9, 15, 0, 0, 0, 0, 0});
     }},
    {"page breaks counting more entries than the record holds", [](BiffBuilder& b) { b.Rec(0x001B, {9, 0, 1, 0}); }},
    {"short WINDOW2, SETUP, PANE, DEFAULTROWHEIGHT, SCL, margins",
     [](BiffBuilder& b) {
         // Two bytes are fewer than any of these records needs, so reading its fields without a
         // length check would run past the data.
         for (std::uint16_t id : {0x023E, 0x00A1, 0x0041, 0x0225, 0x00A0, 0x0026}) b.Rec(id, {1, 0});
     }},
    {"TXO shorter than its fields and a CONTINUE after it", [](BiffBuilder& b) {
         // A TXO has 18 bytes; with 4 the length fields at offsets 10 and 12 are missing, so
         // nothing says what the CONTINUE holds.
         b.Rec(0x01B6, {0, 0, 0, 0});
         b.Rec(0x003C, {0, '*', '*'});
     }},
    {"a chart object with no chart substream", [](BiffBuilder& b) { b.Rec(0x005D, {0x15, 0, 0x12, 0, 5, 0}); }},
    {"a BOF inside the sheet that no chart announced",
     [](BiffBuilder& b) {
         // No OBJ comes before it, so the loader has to step over the whole nested substream, cell
         // included, and find the end of the sheet after it.
         b.Bof(true, false);
         b.Number(0, 7, 3.0);
         b.Eof();
     }},
    {"ARRAY and STRING with no formula before them", [](BiffBuilder& b) {
         // Both record types complete the FORMULA before them, and here there is none to attach
         // them to.
         b.Rec(0x0221, {0, 0, 0, 0, 0, 0});
         b.String8(u"lost", true);
     }},
};

TEST_F(LoaderRecords, DamagedRecordsAreDroppedAndTheRestLoads) {
    for (const DamageCase& c : kDamage) {
        auto subs = RoundTrip(TemplateBuilder().Sheet([&](BiffBuilder& b) {
            c.fill(b);
            b.Number(10, 1, 42.0);
        }));
        ASSERT_EQ(subs.size(), 2u) << c.why;
        CBookReader rd;
        // The output is read back with the engine's own reader, so the file as a whole must still
        // be valid and not just this sheet's records.
        ASSERT_EQ(rd.Open(dir.file("out.xls")), RD_OK) << c.why;
        CellValue v;
        ASSERT_EQ(rd.GetCell(0, 1, 10, v), RD_OK) << c.why;
        EXPECT_EQ(v.m_dbl, 42.0) << c.why;
        // A damaged record may be dropped or repaired, so the loop checks the rules for what is
        // left: ranges run forwards, columns end at 255, string indexes exist and no formula is
        // marked as shared.
        for (const LoadedRec& r : subs[1]) {
            if (r.id == 0x00E5)
                for (std::size_t i = 2; i + 8 <= r.data.size(); i += 8) {
                    EXPECT_LE(GetU16(&r.data[i]), GetU16(&r.data[i + 2])) << c.why;
                    EXPECT_LE(GetU16(&r.data[i + 4]), GetU16(&r.data[i + 6])) << c.why;
                }
            if (r.id == 0x007D) {
                EXPECT_LE(GetU16(&r.data[2]), 255u) << c.why;
            }
            if (r.id == 0x00FD) {
                EXPECT_NE(GetU32(&r.data[6]), 99999u) << c.why;
            }
            // Byte 14 is the low byte of the FORMULA options, and bit 0x08 marks a shared formula.
            if (r.id == 0x0006 && (r.data[14] & 0x08)) ADD_FAILURE() << c.why << ": a shared formula without its SHRFMLA";
        }
    }
}

TEST_F(LoaderRecords, AnSstShorterThanItsHeaderLeavesTheStringCellsBlank) {
    // The table has 3 bytes where its two counts alone need 8, so index 0 names no string. The
    // cell becomes a BLANK and keeps its place in the sheet.
    auto subs = RoundTrip(TemplateBuilder()
                              .Globals([](BiffBuilder& b) { b.Rec(0x00FC, {1, 0, 0}); })
                              .Sheet([](BiffBuilder& b) { b.LabelSst(0, 0, 0); }));
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(CountId(subs[1], 0x00FD), 0u);
    EXPECT_EQ(CountId(subs[1], 0x0201), 1u);
    const LoadedRec* sst = FindId(subs[0], 0x00FC);
    ASSERT_NE(sst, nullptr);
    EXPECT_EQ(sst->data, Bytes(8, 0)) << "a table of its own, empty";
}

TEST_F(LoaderRecords, RowsBeyondABiff5SheetAreDropped) {
    auto subs = RoundTrip(TemplateBuilder(false).Sheet([](BiffBuilder& b) {
        // A BIFF5 sheet has rows 0 to 16383, so the first cell lies just outside it and the second
        // is the last one allowed.
        b.Number(16384, 0, 1.0);
        b.Number(16383, 0, 2.0);
    }));
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(CountId(subs[1], 0x0203), 1u);
}

// Sheet records that come back as they were read: taken apart into the
// sheet's fields and built again at close, or kept as records.
struct KeptCase {
    const char* why;
    std::uint16_t id;
    // Serves as input and as expected output, so a record has to come back byte for byte, reserved
    // fields included.
    Bytes data;
};
// The values differ from what an untouched sheet would have, so a setting that was lost and
// replaced by a default is noticed. SETUP shows it best: paper 8, scale 85, first page 3 and, in
// the last word, 2 copies.
const KeptCase kKeptSheet[] = {
    {"HEADER", 0x0014, {5, 0, 0, '&', 'L', 'a', 'b', 'c'}},
    {"FOOTER", 0x0015, {4, 0, 0, 'P', '&', 'P', '!'}},
    {"SETUP landscape, A3, 85 %, first page 3, 2 copies", 0x00A1,
     {8, 0, 85, 0, 3, 0, 1, 0, 2, 0, 0x80, 0, 0x58, 2, 0x58, 2, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F,
      0, 0, 0, 0, 0, 0, 0xE0, 0x3F, 2, 0}},
    {"LEFTMARGIN", 0x0026, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
    {"BOTTOMMARGIN", 0x0029, {0, 0, 0, 0, 0, 0, 0, 0x40}},
    {"PRINTHEADERS", 0x002A, {1, 0}},
    {"PRINTGRIDLINES", 0x002B, {1, 0}},
    {"HCENTER", 0x0083, {1, 0}},
    {"VCENTER", 0x0084, {1, 0}},
    {"WSBOOL with fit to page", 0x0081, {0xC1, 0x05}},
    {"DEFCOLWIDTH", 0x0055, {10, 0}},
    {"DEFAULTROWHEIGHT", 0x0225, {1, 0, 0x2C, 1}},
    {"GUTS", 0x0080, {0, 0, 29, 0, 0, 0, 2, 0}},
    {"SCL 3/2", 0x00A0, {3, 0, 2, 0}},
    {"PANE", 0x0041, {0, 0, 3, 0, 3, 0, 0, 0, 2, 0}},
    {"CODENAME", 0x01BA, {5, 0, 0, 'S', 'h', 'e', 'e', 't'}},
    {"SELECTION", 0x001D, {3, 0, 0, 2, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0}},
    {"PROTECT", 0x0012, {1, 0}},
    {"OBJPROTECT", 0x0063, {1, 0}},
    {"SCENPROTECT", 0x00DD, {1, 0}},
    {"PASSWORD", 0x0013, {0x34, 0xCB}},
    {"SORT", 0x0090, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"DVAL", 0x01B2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}},
    {"CONDFMT", 0x01B0, {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"HLINK", 0x01B8, {0, 0, 0, 0, 0, 0, 0, 0, 0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11, 0x8C, 0x82, 0x00,
                       0xAA, 0x00, 0x4B, 0xA9, 0x0B, 2, 0, 0, 0, 0, 0, 0, 0}},
    {"SHEETPROTECTION (a record of later versions)", 0x0867, {0x67, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"SHEETEXT, the tab colour (a record of later versions)", 0x0862, {0x62, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x28, 0, 0, 0, 10, 0, 0, 0}},
};

TEST_F(LoaderRecords, SheetSettingsComeBackAsTheyWere) {
    auto subs = RoundTrip(TemplateBuilder().Sheet([](BiffBuilder& b) {
        // All the records go into one sheet, so they must also survive next to each other.
        for (const KeptCase& c : kKeptSheet) b.Rec(c.id, c.data);
        b.Rec(0x004D, {1, 2, 3, 4});   // PLS and its continuation
        b.Rec(0x003C, {5, 6, 7});
        b.Number(0, 0, 1.0);
    }));
    ASSERT_EQ(subs.size(), 2u);
    for (const KeptCase& c : kKeptSheet) {
        const LoadedRec* r = FindId(subs[1], c.id);
        ASSERT_NE(r, nullptr) << c.why;
        EXPECT_EQ(r->data, c.data) << c.why;
    }
    const LoadedRec* pls = FindId(subs[1], 0x004D);
    ASSERT_NE(pls, nullptr);
    // FindId returns a pointer into the list; comparing addresses turns it into an index, so that
    // the following record can be checked.
    std::size_t at = 0;
    while (&subs[1][at] != pls) ++at;
    ASSERT_LT(at + 1, subs[1].size());
    EXPECT_EQ(subs[1][at + 1].id, 0x003C);
    EXPECT_EQ(subs[1][at + 1].data, (Bytes{5, 6, 7}));
}

TEST_F(LoaderRecords, GlobalsKeptInFileOrderAndTakenApart) {
    const std::string in = dir.file("in.xls"), out = dir.file("out.xls");
    TemplateBuilder t;
    t.Globals([](BiffBuilder& b) {
         // A second font of 0xF0 = 240 twips, or 12 points. The default checked below must still
         // be the 10-point Arial that comes before it.
         b.Rec(0x0031, {0xF0, 0, 0, 0, 0xFF, 0x7F, 0x90, 1, 0, 0, 0, 0, 0, 0, 5, 0, 'C', 'a', 'l', 'i', 'b'});
         b.Rec(0x00E1, {0xB0, 0x04});                     // INTERFACEHDR
         b.Rec(0x005C, Bytes(112, 0x20));                 // WRITEACCESS
         b.Rec(0x01BA, {5, 0, 0, 'B', 'o', 'o', 'k', '1'});   // CODENAME without a project: dropped
         b.Rec(0x0161, {0, 0});                           // DSF
         b.Rec(0x01C0, {});                               // EXCEL9FILE (made again after DSF)
         // Offset 10 holds the active sheet, 1, which exists because the template has two sheets.
         b.Rec(0x003D, {0, 0, 0, 0, 0, 0x40, 0, 0x20, 0x38, 0, 1, 0, 0, 0, 1, 0, 0x58, 2});   // WINDOW1, sheet 1 active
         // The highest format number in use is 200, so the next one to hand out is 201.
         b.Rec(0x041E, {200, 0, 3, 0, 0, '0', '.', '0'});  // FORMAT 200
         b.Rec(0x0092, Bytes(2 + 56 * 4, 0));            // PALETTE
         b.Rec(0x00EB, {1, 2, 3});                        // MSODRAWINGGROUP ...
         b.Rec(0x003C, {4, 5});                           // ... continued
         b.Rec(0x0018, {0x20, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x06});   // NAME
         // The count and the entries of 6 bytes would take 2 + 3 * 6 = 20 bytes. This record has
         // 13, or 2 + 6 + 5, so the last byte of the second entry is the first byte of the
         // CONTINUE.
         b.Rec(0x0017, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1});   // EXTERNSHEET: 3 entries, the 3rd cut ...
         b.Rec(0x003C, {0, 1, 0, 0, 0, 0, 0});                    // ... and continued
         b.Rec(0x0863, {0x63, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});   // BOOKEXT
         b.Rec(0x00C4, {9, 9});                           // some record the writer does not keep
     })
        .Sheet([](BiffBuilder& b) { b.Number(0, 0, 1.0); })
        .Sheet([](BiffBuilder& b) { b.Number(0, 0, 2.0); });
    t.Save(in);
    std::uint32_t id = 0;
    ASSERT_EQ(XP_OpenW(U16(in).c_str(), U16(out).c_str(), &id, nullptr, nullptr), 0);
    // The fields below are read while the book is open, because closing it releases the id.
    CFCB* book = XM_Book(id);
    EXPECT_EQ(book->m_strDefFontName, u"Arial") << "the first FONT names the default font";
    EXPECT_EQ(book->m_dDefFontSize, 10.0);
    EXPECT_EQ(book->m_wActiveSheet, 1);
    EXPECT_EQ(book->m_nNextFmtNo, 201);
    // The second entry is cut by the record's end and completed by the
    // CONTINUE, which also holds the third.
    ASSERT_EQ(book->m_lstXti.size(), 3u);
    // The entry that was cut: its last sheet is 1 only if the final byte came from the CONTINUE.
    // The third entry then starts at the right byte and names SUPBOOK 1.
    EXPECT_EQ(book->m_lstXti[1].iSupBook, 0);
    EXPECT_EQ(book->m_lstXti[1].itabFirst, 1);
    EXPECT_EQ(book->m_lstXti[1].itabLast, 1);
    EXPECT_EQ(book->m_lstXti[2].iSupBook, 1);
    ASSERT_EQ(XP_OpenClose(id, 1), 0);

    auto subs = Substreams(WorkbookStreamOf(out));
    ASSERT_EQ(subs.size(), 3u);
    const auto& g = subs[0];
    // Kept records in file order: INTERFACEHDR before WRITEACCESS before DSF,
    // EXCEL9FILE right after DSF.
    std::vector<std::uint16_t> order;
    for (const LoadedRec& r : g)
        if (r.id == 0x00E1 || r.id == 0x005C || r.id == 0x0161 || r.id == 0x01C0 || r.id == 0x003D) order.push_back(r.id);
    // Comparing the whole list also shows that none is written twice, though the template had its
    // own EXCEL9FILE and the writer makes one.
    EXPECT_EQ(order, (std::vector<std::uint16_t>{0x00E1, 0x005C, 0x0161, 0x01C0, 0x003D}));
    EXPECT_EQ(CountId(g, 0x01BA), 0u) << "CODENAME only with a VBA project";
    EXPECT_EQ(CountId(g, 0x00C4), 0u);
    EXPECT_EQ(CountId(g, 0x0863), 1u);
    const LoadedRec* dg = FindId(g, 0x00EB);
    ASSERT_NE(dg, nullptr);
    std::size_t at = 0;
    while (&g[at] != dg) ++at;
    EXPECT_EQ(g[at + 1].id, 0x003C) << "the drawing group keeps its CONTINUE";
    const LoadedRec* xs = FindId(g, 0x0017);
    ASSERT_NE(xs, nullptr);
    // The two parts come back as one record of 20 bytes.
    EXPECT_EQ(xs->data, (Bytes{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0}));
    const LoadedRec* w1 = FindId(g, 0x003D);
    ASSERT_NE(w1, nullptr);
    EXPECT_EQ(GetU16(w1->data.data() + 10), 1u);
}

TEST_F(LoaderRecords, ChartAndModuleSheetsKeepOnlyTheirNames) {
    const std::string in = dir.file("in.xls"), out = dir.file("out.xls");
    TemplateBuilder()
        .Sheet([](BiffBuilder& b) { b.Number(0, 0, 1.0); }, u"Data")
        .Sheet([](BiffBuilder& b) { b.Rec(0x1001, {1, 0}); }, u"Chart1", 0x0200)
        .Save(in);
    std::uint32_t id = 0;
    ASSERT_EQ(XP_OpenW(U16(in).c_str(), U16(out).c_str(), &id, nullptr, nullptr), 0);
    CFCB* book = XM_Book(id);
    EXPECT_EQ(book->Sheet(1)->Name(), u"Chart1");
    // The sheet state is the options word of BOUNDSHEET, and 0x0200 marks a chart sheet.
    EXPECT_EQ(book->Sheet(1)->m_wSheetState, 0x0200);
    // The chart record was in the template, but neither the cells nor the records kept for the end
    // of the sheet hold anything.
    EXPECT_TRUE(book->Sheet(1)->m_cells.Empty());
    EXPECT_TRUE(book->Sheet(1)->m_lstEnd.Empty());
    ASSERT_EQ(XP_OpenClose(id, 0), 0);
}

TEST_F(LoaderRecords, Biff5KeywordLabels) {
    // Code page 932 texts: "**" and the name in Shift-JIS bytes.
    const std::string total = "**\x8D\x87\x8C\x76";   // **合計
    auto subs = RoundTrip(TemplateBuilder(false).Sheet([&](BiffBuilder& b) {
        b.Label5(0, 0, total);
        b.Label5(1, 0, "plain");
        // A single asterisk does not make a keyword, so this text stays a LABEL like the plain
        // one.
        b.Label5(2, 0, "*\x8D\x87");
    }));
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(CountId(subs[1], 0x0201), 1u);
    EXPECT_EQ(CountId(subs[1], 0x0204), 2u);
    const LoadedRec* blank = FindId(subs[1], 0x0201);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(GetU16(blank->data.data()), 0u) << "the keyword cell, row 0";
    // The registered name is the whole text, converted from code page 932.
    const std::string in = dir.file("in.xls"), out = dir.file("out2.xls");
    // RoundTrip left in.xls in the folder. It is opened a second time because the registered names
    // exist in the open book and not in the output file.
    std::uint32_t id = 0;
    ASSERT_EQ(XP_OpenW(U16(in).c_str(), U16(out).c_str(), &id, nullptr, nullptr), 0);
    const CVarName* vars = FindSheetVars(*XM_Book(id)->Sheet(0));
    ASSERT_NE(vars, nullptr);
    std::size_t at = 0;
    EXPECT_EQ(vars->Start(u"**合計", at), 1);
    ASSERT_EQ(XP_OpenClose(id, 0), 0);
}

// ---------------------------------------------------------------------------
// XFs of templates with fewer than 21 XF records

TEST_F(LoaderRecords, XfsBelow21AreTheCellsOwnFormats) {
    // xlwt's layout: 16 style XFs, cell XFs from 16.  XF 17 uses format 10.
    TemplateBuilder t(true, 16);
    t.Globals([&](BiffBuilder& b) {
         b.Rec(0x00E0, t.Xf(0, 0, false));    // XF 16
         b.Rec(0x00E0, t.Xf(0, 10, false));   // XF 17: 0.00%
     }).Sheet([](BiffBuilder& b) {
        // Both cells use XF 17, so changing the format of one must not change the XF they share.
        Bytes n = BiffBuilder::Head(0, 0, 17);
        TLeWriter(n).f64(0.5);
        b.Rec(0x0203, n);
        n = BiffBuilder::Head(1, 0, 17);
        TLeWriter(n).f64(0.25);
        b.Rec(0x0203, n);
    });
    const std::string in = dir.file("in.xls"), out = dir.file("out.xls");
    t.Save(in);
    std::uint32_t id = 0;
    ASSERT_EQ(XP_OpenW(U16(in).c_str(), U16(out).c_str(), &id, nullptr, nullptr), 0);
    CELLATTR_t bold;
    XM_InitAttr(bold);
    // Sets the pattern and its foreground colour alone; whatever is not set here has to come from
    // the cell's present XF.
    bold.fPat = 1;
    bold.fPatFG = 10;
    ASSERT_EQ(XP_SetAttr2(id, 0, 0, 0, &bold), 0);
    CFCB* book = XM_Book(id);
    const std::size_t xfs = book->m_lstXF.Count();
    CellHit h;
    ASSERT_TRUE(book->Sheet(0)->m_cells.Find(0, 0, h));
    ASSERT_LT(h.xf, xfs);
    // The template has 18 XFs, 0 to 17. The table is filled up to 21 before new ones are added, so
    // the new one cannot be 18, 19 or 20.
    EXPECT_GE(h.xf, 21u) << "a new XF, after the padding up to 21";
    // The attribute was merged into a copy of XF 17, so format 10 is still there next to the new
    // pattern.
    EXPECT_EQ(GetXfPtr(*book, h.xf).FmtNo, 10) << "the cell keeps its own number format";
    ASSERT_TRUE(book->Sheet(0)->m_cells.Find(0, 1, h));
    EXPECT_EQ(h.xf, 17u) << "the other cell is untouched";
    ASSERT_EQ(XP_OpenClose(id, 1), 0);
}

// ---------------------------------------------------------------------------
// Files: copies, failures, update in place

TEST(LoaderFiles, CopyFile2Results) {
    TempDir dir;
    const std::string src = dir.file("src.bin"), empty = dir.file("empty.bin");
    WriteFile(src, Bytes(200000, 0x5A));
    WriteFile(empty, {});
    // A link gives the source file a second name, so comparing the two paths as text would not
    // reveal that they are the same file.
    fs::create_symlink(src, dir.file("link.bin"));
    struct Case {
        const char* why;
        std::string from, to;
        int rc;
    };
    // -1 stands for a source that cannot be copied, -301 for a target that cannot be written.
    // Opening the source as its own target would empty it before the first read, so that case must
    // be found beforehand.
    const Case cases[] = {
        {"a copy", src, dir.file("copy.bin"), 0},
        {"a missing source", dir.file("missing.bin"), dir.file("c2.bin"), -1},
        {"an empty source", empty, dir.file("c3.bin"), -1},
        {"a folder as source", dir.path().string(), dir.file("c4.bin"), -1},
        {"a target in a missing folder", src, dir.file("no/such/folder.bin"), -301},
        {"the source itself", src, src, -301},
        {"the source through a link", src, dir.file("link.bin"), -301},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CopyFile2(U16(c.from).c_str(), U16(c.to).c_str(), 0), c.rc) << c.why;
        EXPECT_EQ(ReadFile(src).size(), 200000u) << c.why << ": the source is never cut";
    }
    EXPECT_EQ(ReadFile(dir.file("copy.bin")), ReadFile(src));
    struct stat st;
    ASSERT_EQ(::stat(dir.file("copy.bin").c_str(), &st), 0);
    // The engine writes the book into this copy later, so the owner needs write permission.
    EXPECT_TRUE(st.st_mode & S_IWUSR);
}

TEST(LoaderFiles, FailedOpensLeaveNoCopy) {
    TempDir dir;
    WriteFile(dir.file("garbage.xls"), Bytes(3000, 0x41));
    struct Case {
        const char* why;
        std::string tpl;
        const char16_t* password;
        int rc;
    };
    const Case cases[] = {
        {"not a compound document", dir.file("garbage.xls"), nullptr, -302},
        {"both workbook streams", PeersDir() + "/gnm-dual-a.xls", nullptr, -11},
        {"protected, no password", PeersDir() + "/lo-pass-a.xls", nullptr, -302},
        {"protected, a wrong password", PeersDir() + "/lo-pass-a.xls", u"lo-Pass-8", -302},
        {"a missing template", dir.file("missing.xls"), nullptr, -1},
    };
    for (const Case& c : cases) {
        const std::string out = dir.file("out.xls");
        // Starts at 7 so that the check for 0 proves that the failed call reset the id.
        std::uint32_t id = 7;
        EXPECT_EQ(XP_OpenW(U16(c.tpl).c_str(), U16(out).c_str(), &id, c.password, nullptr), c.rc) << c.why;
        EXPECT_EQ(id, 0u) << c.why;
        // A template can fail after the output file was created, and the file must then be
        // removed. All the cases share one output name.
        EXPECT_FALSE(fs::exists(out)) << c.why;
    }
    std::uint32_t id = 7;
    // A missing or empty template name is refused with -9 before any file is touched, and 0 is not
    // the id of an open book.
    EXPECT_EQ(XP_OpenW(nullptr, u"x.xls", &id, nullptr, nullptr), -9);
    EXPECT_EQ(XP_CreateTW(u"", u"x.xls", &id, nullptr), -9);
    EXPECT_EQ(XP_OpenClose(0, 1), -3);
}

// QLM files left in a folder.
std::size_t QlmFiles(const fs::path& dir) {
    std::size_t n = 0;
    // A match at position 0 means that the name starts with QLM; the comparison adds 1 or 0 to the
    // count.
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().rfind("QLM", 0) == 0;
    return n;
}

TEST(LoaderFiles, UpdateInPlaceReplacesTheOriginalOnlyOnSave) {
    TempDir dir, tmp;
    const std::string book = dir.file("book.xls");
    // The test works on a copy because it replaces the file, and the stored template must stay as
    // it is.
    WriteFile(book, ReadFile(PeersDir() + "/lo-template-a.xlt"));
    const Bytes original = ReadFile(book);
    const std::u16string name = U16(book), folder = U16(tmp.path().string());

    // Discard: the original stays as it was, the temporary file goes.
    std::uint32_t id = 0;
    // A null output name asks for an update in place, and the last argument names the folder for
    // the temporary file. Keeping it apart from the book's folder lets the test count the QLM
    // files there.
    ASSERT_EQ(XP_OpenW(name.c_str(), nullptr, &id, nullptr, folder.c_str()), 0);
    EXPECT_EQ(QlmFiles(tmp.path()), 1u) << "the book is written to a QLM file in the folder given";
    ASSERT_EQ(XP_WriteStrW(id, 0, 0, 0, u"changed"), 0);
    ASSERT_EQ(XP_OpenClose(id, 0), 0);
    EXPECT_EQ(ReadFile(book), original);
    EXPECT_EQ(QlmFiles(tmp.path()), 0u);

    // Save: the original is replaced, the temporary file goes.
    ASSERT_EQ(XP_OpenW(name.c_str(), nullptr, &id, nullptr, folder.c_str()), 0);
    ASSERT_EQ(XP_WriteStrW(id, 0, 0, 0, u"changed"), 0);
    ASSERT_EQ(XP_OpenClose(id, 1), 0);
    EXPECT_EQ(QlmFiles(tmp.path()), 0u);
    // A fresh reader looks at the file on disk, so the change must have reached the original
    // itself.
    CBookReader rd;
    ASSERT_EQ(rd.Open(book), RD_OK);
    CellValue v;
    ASSERT_EQ(rd.GetCell(0, 0, 0, v), RD_OK);
    EXPECT_EQ(std::u16string(v.m_text), u"changed");
}

TEST(LoaderFiles, UpdateInPlaceLeavesAReadOnlyOriginalAlone) {
    // Permission bits do not stop root, so the save would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    TempDir dir, tmp;
    const std::string book = dir.file("book.xls");
    WriteFile(book, ReadFile(PeersDir() + "/lo-template-a.xlt"));
    ::chmod(book.c_str(), 0444);
    const Bytes original = ReadFile(book);
    const std::u16string name = U16(book), folder = U16(tmp.path().string());
    std::uint32_t id = 0;
    ASSERT_EQ(XP_OpenW(name.c_str(), nullptr, &id, nullptr, folder.c_str()), 0);
    ASSERT_EQ(XP_WriteStrW(id, 0, 0, 0, u"changed"), 0);
    // Opening and editing work on the temporary file, so the missing permission shows up at close.
    // The call fails, yet the temporary file is still removed.
    EXPECT_EQ(XP_OpenClose(id, 1), -2);
    EXPECT_EQ(ReadFile(book), original);
    EXPECT_EQ(QlmFiles(tmp.path()), 0u);
}

TEST(LoaderFiles, TheTemplateAsItsOwnOutputIsNeverCut) {
    TempDir dir;
    const std::string book = dir.file("book.xls");
    WriteFile(book, ReadFile(PeersDir() + "/lo-template-a.xlt"));
    const Bytes original = ReadFile(book);
    const std::u16string name = U16(book);
    std::uint32_t id = 0;
    // Template and output have the same name. Creating the output first would empty the template
    // before it is read, so the file must stay untouched until the save.
    ASSERT_EQ(XP_OpenW(name.c_str(), name.c_str(), &id, nullptr, nullptr), 0);
    EXPECT_EQ(ReadFile(book), original) << "opening did not touch the template";
    ASSERT_EQ(XP_OpenClose(id, 0), 0);
    EXPECT_EQ(ReadFile(book), original) << "discarding did not either";

    ASSERT_EQ(XP_OpenW(name.c_str(), name.c_str(), &id, nullptr, nullptr), 0);
    ASSERT_EQ(XP_WriteStrW(id, 0, 1, 0, u"saved over itself"), 0);
    ASSERT_EQ(XP_OpenClose(id, 1), 0);
    CBookReader rd;
    ASSERT_EQ(rd.Open(book), RD_OK);
    CellValue v;
    ASSERT_EQ(rd.GetCell(0, 1, 0, v), RD_OK);
    EXPECT_EQ(std::u16string(v.m_text), u"saved over itself");
    // Both opens in this test were closed, one by discarding and one by saving, and neither may
    // leave a book registered.
    EXPECT_EQ(OpenBookCount(), 0u);
}

TEST(LoaderFiles, TemplatesLoadOnSeparateThreads) {
    // Books share nothing: four threads each load, edit and write their own.
    TempDir dir;
    const std::u16string tpl = U16(PeersDir() + "/lo-values-a.xls");
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes its own element and no lock is needed.
    // The value -99 would show a thread that never stored its result.
    std::vector<int> rc(4, -99);
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop goes on changing it; the rest is
        // captured by reference and stays alive until the joins.
        threads.emplace_back([&, t] {
            const std::u16string out = U16(dir.file("t" + std::to_string(t) + ".xls"));
            std::uint32_t id = 0;
            int r = XP_OpenW(tpl.c_str(), out.c_str(), &id, nullptr, nullptr);
            // Stops at the first error, which then skips the close and ends up in rc. Thread t
            // fills column t from row 100 to row 149.
            for (int i = 0; r == 0 && i < 50; ++i) r = XP_WriteDouble(id, 0, t, 100 + i, t * 1000.0 + i);
            if (r == 0) r = XP_OpenClose(id, 1);
            rc[static_cast<std::size_t>(t)] = r;
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) {
        ASSERT_EQ(rc[static_cast<std::size_t>(t)], 0) << t;
        CBookReader rd;
        ASSERT_EQ(rd.Open(dir.file("t" + std::to_string(t) + ".xls")), RD_OK) << t;
        CellValue v;
        // The last row written is 100 + 49. Thread 2 must have 2049 there, so values mixed up
        // between books would be noticed.
        ASSERT_EQ(rd.GetCell(0, t, 149, v), RD_OK) << t;
        EXPECT_EQ(v.m_dbl, t * 1000.0 + 49) << t;
    }
}

TEST(LoaderFiles, OtherStreamsSurviveByteForByte) {
    TempDir dir;
    // With 5000 bytes the stream is above the 4096-byte limit below which a compound document uses
    // its mini stream, so it takes ordinary sectors.
    const Bytes extra(5000, 0x33);
    SaveBook(dir.file("in.xls"), TemplateBuilder().Sheet([](BiffBuilder& b) { b.Number(0, 0, 1.0); }).Build(), true,
             extra);
    ASSERT_EQ(LoadAndSave(dir.file("in.xls"), dir.file("out.xls")), 0);
    cfb::Document doc;
    ASSERT_EQ(doc.Load(dir.file("out.xls")), cfb::CFB_OK);
    const cfb::Stream* s = doc.Root().OpenStream(u"\x05SummaryInformation");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Data(), extra);
}

}  // namespace
