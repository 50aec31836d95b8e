// Files written by the engine, BIFF8 and BIFF5, read by independent
// programs: xlrd with formatting info and olefile (tools/interop_facts.py)
// and LibreOffice headless (conversion of every sheet to CSV).  The book
// carries values, fonts, number formats, borders, fills, a merge, widths,
// heights, sheet names, the active sheet and zoom.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestPaths.h"
#include "common/TestUtil.h"
#include "engine/io/ByteIO.h"
#include "engine/io/Cfb.h"
#include "engine/model/CFCB.h"
#include "engine/tables/Tables.h"
#include "engine/text/Unicnv.h"
#include "engine/write/ColRow.h"
#include "engine/write/FontMetrics.h"
#include "engine/write/Engine.h"
#include "engine/write/StrBlock.h"

using namespace LedrixR;
using ledrix_test::RunCommand;
using ledrix_test::ShellQuote;

namespace {

using Facts = std::map<std::string, std::string>;

// Runs the Python helper on a written file and turns its key=value output into a map. A failed run
// is reported with EXPECT because ASSERT cannot be used in a function that returns a value, so the
// caller still gets whatever facts were printed.
Facts ReadFacts(const std::string& path) {
    const std::string tool = ledrix_test::SourceDir() + "/tests/write/tools/interop_facts.py";
    const auto r = RunCommand(ledrix_test::SystemPython() + " " + ShellQuote(tool) + " " + ShellQuote(path));
    EXPECT_EQ(r.exitCode, 0) << "xlrd/olefile could not read " << path;
    Facts f;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        // The split is at the first '=', so a value may itself contain one. Lines without '=' are
        // dropped, and a repeated key keeps its last value.
        if (eq != std::string::npos) f[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return f;
}

// A missing key yields "<absent>" rather than an empty string, so an expected value of "" means
// that the helper printed the key with nothing after it.
std::string Get(const Facts& f, const std::string& key) {
    auto it = f.find(key);
    return it == f.end() ? "<absent>" : it->second;
}

// Negative results are failures; zero and positive ones, such as font or format numbers, pass.
// ASSERT_GE returns from the enclosing function, so the macro fits only functions returning void.
#define RC_OK(expr) ASSERT_GE((expr), 0) << #expr

// The sample book, written through the engine entry points.
struct Sample {
    // Selects version 95 instead of 2003 at creation, and a title text in row 1 that the older
    // format can store.
    bool biff5;
    void Write(const std::string& path) const {
        // XP_CreateVW fills in this handle, and every later call names the book by it.
        std::uint32_t id = 0;
        const std::u16string p = Utf8ToUtf16(path);
        RC_OK(XP_CreateVW(p.c_str(), 3, biff5 ? 95 : 2003, &id));
        RC_OK(XP_SheetNameW(id, 0, u"Data"));
        RC_OK(XP_SheetNameW(id, 1, u"日本語シート"));
        RC_OK(XP_SheetNameW(id, 2, u"Third"));

        // Row 0: a merged, centred, bold title over A1:D1.
        RC_OK(XP_WriteStrW(id, 0, 0, 0, u"Quarterly report 四半期"));
        CELLATTR_t title;
        XM_InitAttr(title);
        title.fMCell = 1;
        title.alcH = 2;
        // The returned font number is narrowed and stored first and checked afterwards, so a
        // negative result still shows up as negative in FntNo. Size 14.0 is read back as 280, in
        // twentieths of a point, followed by weight 700, italic 1 and colour 10.
        title.FntNo = static_cast<std::int16_t>(XP_FontNoW(id, u"Arial", 14.0, 10, kFontBold | kFontItalic, 0));
        RC_OK(title.FntNo);
        // The range is given as first column, first row, last column, last row: 0, 0 to 3, 0 is
        // A1:D1. The merge comes from fMCell in the attribute, not from a separate call.
        RC_OK(XP_SetAttrExt2(id, 0, 0, 0, 3, 0, &title));

        // Row 1: values of every kind.
        RC_OK(XP_WriteStrW(id, 0, 0, 1, biff5 ? u"Western text" : u"Western café"));
        RC_OK(XP_WriteStrW(id, 0, 1, 1, u"日本語テキスト"));
        RC_OK(XP_WriteInt(id, 0, 2, 1, 42));
        RC_OK(XP_WriteDouble(id, 0, 3, 1, 3.25));
        // This is 2 to the 29th, one more than 536870911, the largest integer a signed 30-bit RK
        // field holds.
        RC_OK(XP_WriteInt(id, 0, 4, 1, 536870912));  // above the RK range
        RC_OK(XP_WriteInt(id, 0, 5, 1, -7));

        // Row 2: number formats.
        CELLATTR_t money;
        XM_InitAttr(money);
        money.FmtNo = static_cast<std::int16_t>(XP_FmtNoW(id, u"#,##0.00"));
        RC_OK(money.FmtNo);
        RC_OK(XP_WriteDouble(id, 0, 0, 2, 1234.5));
        RC_OK(XP_SetAttr2(id, 0, 0, 2, &money));
        CELLATTR_t date;
        XM_InitAttr(date);
        date.FmtNo = static_cast<std::int16_t>(XP_FmtNoW(id, u"yyyy-mm-dd"));
        RC_OK(date.FmtNo);
        // Serial day 45000 is 2023-03-15 in the 1900 date system, which is the text the CSV test
        // looks for.
        RC_OK(XP_WriteInt(id, 0, 1, 2, 45000));
        RC_OK(XP_SetAttr2(id, 0, 1, 2, &date));

        // Rows 4-5: a thin box around A5:C6 and a solid fill in D5.
        RC_OK(XP_WriteStrW(id, 0, 0, 4, u"boxed"));
        // Column 0, row 4 to column 2, row 5. The border facts list left, right, top, bottom, so
        // A5 reads 1,0,1,0 and the inner top cell B5 reads 0,0,1,0.
        RC_OK(XP_BoxLine(id, 0, 0, 4, 2, 5, 1));
        CELLATTR_t fill;
        XM_InitAttr(fill);
        fill.fPat = 1;
        fill.fPatBG = 22;  // a solid fill's colour is the cell background
        RC_OK(XP_WriteDouble(id, 0, 3, 4, 0.5));
        RC_OK(XP_SetAttr2(id, 0, 3, 4, &fill));

        // Widths and heights.
        RC_OK(XP_SetColWidthEx(id, 0, 0, 0, 850));   // 2335 units at 11 pt
        RC_OK(XP_SetColWidthEx(id, 0, 1, 2, 899));   // rounds to 9.00: 2463
        RC_OK(XP_SetColWidthEx(id, 0, 6, 6, 0));     // hidden
        RC_OK(XP_SetRowHeight(id, 0, 0, 13.6));      // 13.75 pt = 275 twips
        RC_OK(XP_SetRowHeight(id, 0, 3, 0.0));       // hidden
        RC_OK(XP_SetRowHeight(id, 0, 7, 30.0));      // a row without cells

        RC_OK(XP_SetZoom(id, 0, 150));
        RC_OK(XP_WriteStrW(id, 1, 0, 0, u"ＭＳ Ｐゴシックの既定"));
        RC_OK(XP_SetZoom(id, 1, 75));
        // Sheet 1 is made active instead of the first sheet, so a book that merely kept sheet 0
        // active would fail the selected and shown checks.
        RC_OK(XP_SetActiveSheet(id, 1));
        // The book must be closed before any reader opens the path; both tests read it only after
        // Write returns.
        RC_OK(XP_Close(id));
    }
};

// One expected fact. The text in why only appears in failure messages. Cell values begin with
// xlrd's type number: 1 for text, 2 for a number, 3 for a date.
struct Expect {
    const char* key;
    const char* value;
    const char* why;
};

// What both versions show.
const Expect kCommon[] = {
    {"nsheets", "3", "three sheets"},
    {"sheet.0.name", "Data", "renamed sheet"},
    {"sheet.1.name", "日本語シート", "Japanese sheet name"},
    {"sheet.2.name", "Third", ""},
    {"sheet.0.cell.0.0", "1:Quarterly report 四半期", "title text"},
    {"sheet.0.cell.0.0.font", "Arial/280/700/1/10", "title font: Arial 14 pt bold italic red"},
    {"sheet.0.cell.1.1", "1:日本語テキスト", "Japanese text"},
    {"sheet.0.cell.1.2", "2:42", "integer"},
    {"sheet.0.cell.1.3", "2:3.25", "double"},
    {"sheet.0.cell.1.4", "2:536870912", "integer above the RK range"},
    {"sheet.0.cell.1.5", "2:-7", "negative integer"},
    {"sheet.0.cell.2.0", "2:1234.5", "formatted number"},
    {"sheet.0.cell.2.0.fmt", "#,##0.00", "number format"},
    {"sheet.0.cell.2.1", "3:45000", "a date format makes xlrd call it a date"},
    {"sheet.0.cell.2.1.fmt", "yyyy-mm-dd", "user format"},
    {"sheet.0.cell.4.0.border", "1,0,1,0", "box corner: left and top"},
    {"sheet.0.cell.4.1.border", "0,0,1,0", "box edge: top only"},
    {"sheet.0.cell.5.2.border", "0,1,0,1", "box corner: right and bottom"},
    {"sheet.0.cell.4.3.fill", "1,22", "solid fill, colour 22"},
    {"sheet.0.col.0", "2335,0", "850 hundredths at 11 pt"},
    {"sheet.0.col.1", "2463,0", "899 rounds to 9.00"},
    {"sheet.0.col.2", "2463,0", ""},
    {"sheet.0.col.6", "0,1", "width 0 hides"},
    {"sheet.0.row.0", "275,0,1", "13.6 pt rounds to 13.75"},
    {"sheet.0.row.3", "0,1,0", "height 0 hides the row"},
    {"sheet.0.row.7", "600,0,1", "a custom row without cells is written"},
    {"sheet.0.selected", "0", "only the active sheet is selected"},
    {"sheet.1.selected", "1", "active sheet"},
    {"sheet.1.shown", "1", "active sheet displayed"},
    {"sheet.1.cell.0.0", "1:ＭＳ Ｐゴシックの既定", "full-width text"},
};

// Facts that differ by version or exist only here. The merged range is half-open, first row, end
// row, first column, end column, so 0,1,0,4 covers row 0 and columns 0 to 3.
const Expect kBiff8[] = {
    {"biff", "80", "BIFF8"},
    {"sheet.0.cell.1.0", "1:Western café", "Latin-1 text, stored compressed"},
    {"sheet.0.cell.0.0.align", "2,1,0", "title centred; version 2002 and later centre vertically"},
    {"ole.streams", "Workbook", "one workbook stream"},
    {"sheet.0.merged", "0,1,0,4", "A1:D1 merged"},
    {"sheet.0.zoom", "150", "zoom in WINDOW2"},
    {"sheet.1.zoom", "75", ""},
};

// The BIFF5 counterparts. The empty merged value is a real check, since a key that was not printed
// would read as "<absent>" and fail.
const Expect kBiff5[] = {
    {"biff", "70", "Excel 95's BIFF5 (xlrd says 70)"},
    {"sheet.0.cell.1.0", "1:Western text", "ASCII in CP932"},
    {"sheet.0.cell.0.0.align", "2,2,0", "title centred; BIFF5 books align at the bottom"},
    {"ole.streams", "Book", "one workbook stream"},
    {"codepage", "932", "Shift-JIS text"},
    {"sheet.0.zoom", "150", "zoom in SCL"},
    {"sheet.0.merged", "", "BIFF5 has no merge record"},
};

// The parameter is true for BIFF5 and false for BIFF8, and is passed straight on as Sample::biff5.
class WriteInterop : public ::testing::TestWithParam<bool> {};

TEST_P(WriteInterop, XlrdAndOlefileSeeWhatWasWritten) {
    ledrix_test::TempDir dir;
    const std::string path = dir.file("sample.xls");
    Sample{GetParam()}.Write(path);
    const Facts f = ReadFacts(path);
    for (const Expect& e : kCommon) EXPECT_EQ(Get(f, e.key), e.value) << e.key << ": " << e.why;
    if (GetParam()) {
        for (const Expect& e : kBiff5) EXPECT_EQ(Get(f, e.key), e.value) << e.key << ": " << e.why;
    } else {
        for (const Expect& e : kBiff8) EXPECT_EQ(Get(f, e.key), e.value) << e.key << ": " << e.why;
    }
    // xlrd does not show WINDOW1's active sheet (data offset 10); read it.
    cfb::Document doc;
    ASSERT_EQ(doc.Load(path), 0);
    // The workbook stream is called Book in BIFF5 files and Workbook in BIFF8 files.
    const cfb::Stream* st = doc.Root().OpenStream(GetParam() ? u"Book" : u"Workbook");
    ASSERT_NE(st, nullptr);
    const auto& s = st->Data();
    bool seen = false;
    // Each record is a two-byte id, a two-byte body length and the body. The step is at least 4
    // bytes, so the loop advances even over records with an empty body.
    for (std::size_t at = 0; at + 4 <= s.size() && !seen;) {
        const std::uint16_t id = GetU16(s.data() + at), len = GetU16(s.data() + at + 2);
        // Record 0x003D is WINDOW1. A length of at least 12 covers the two-byte field at body
        // offset 10, and the last condition keeps the whole body inside the stream.
        if (id == 0x003D && len >= 12 && at + 4 + len <= s.size()) {
            EXPECT_EQ(GetU16(s.data() + at + 4 + 10), 1u) << "WINDOW1 names sheet 1 active";
            seen = true;
        }
        // Sheet substreams follow the globals, so stopping here means a match can come only from
        // the book-level part.
        if (id == 0x000A) break;  // end of the globals
        at += 4 + len;
    }
    EXPECT_TRUE(seen) << "no WINDOW1 in the globals";
}

TEST_P(WriteInterop, LibreOfficeConvertsEverySheet) {
    if (!ledrix_test::HaveProgram("soffice")) GTEST_SKIP() << "LibreOffice is not installed (scripts/setup --interop)";
    ledrix_test::TempDir dir;
    const std::string path = dir.file("sample.xls");
    Sample{GetParam()}.Write(path);
    // Token 9 true: cells as shown; token 12 -1: every sheet to its own file
    // sample-<name>.csv; 76: UTF-8.
    const std::string cmd = "cd " + ShellQuote(dir.path().string()) + " && soffice -env:UserInstallation=file://" +
                            dir.path().string() + "/lo --headless --convert-to " +
                            ShellQuote("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1") +
                            " sample.xls > lo.log 2>&1";
    // The conversion uses a profile inside the temporary directory, so it does not share settings
    // or a lock with a LibreOffice session the user has open. Its messages go to lo.log there.
    ASSERT_EQ(RunCommand(cmd).exitCode, 0);
    // A file that was not produced reads as an empty string, which makes the searches below fail
    // and report it.
    auto read = [&](const std::string& name) {
        std::ifstream in(dir.file(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    const std::string data = read("sample-Data.csv");
    const std::string jp = read("sample-日本語シート.csv");
    // The separator is a comma and the quote a double quote, so 1,234.50 comes out quoted. The
    // second entry starts at the comma after A2 because that cell's text differs between the
    // versions.
    struct {
        const std::string* csv;
        const char* line;
        const char* why;
    } cases[] = {
        {&data, "Quarterly report 四半期,,,", "title row (merged cells are empty after the first)"},
        {&data, ",日本語テキスト,42,3.25,536870912,-7", "values as shown"},
        {&data, "\"1,234.50\",2023-03-15", "number and date formats applied"},
        {&data, "boxed,,,0.5", "box and fill rows"},
        {&jp, "ＭＳ Ｐゴシックの既定", "second sheet"},
    };
    // These are substring searches, because rows are padded to the widest one. Row 1 reaches
    // column F, so the title line carries two more commas than the expected text.
    for (const auto& c : cases)
        EXPECT_NE(c.csv->find(c.line), std::string::npos) << c.why << "\n--- got:\n" << *c.csv;
}

// The generator only names the cases: false becomes Biff8 and true becomes Biff5 in the test
// names.
INSTANTIATE_TEST_SUITE_P(Versions, WriteInterop, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Biff5") : std::string("Biff8"); });

}  // namespace

namespace {

struct StreamRec {
    std::uint16_t id;
    std::size_t at;  // header offset in the stream
    // Length of the body alone, so the next header is at at + 4 + len.
    std::size_t len;
};

// Lists the records of the whole stream, passing over end-of-substream records, so the sheets'
// records are included too. Fewer than four bytes left at the end are ignored.
std::vector<StreamRec> Walk(const std::vector<std::uint8_t>& s) {
    std::vector<StreamRec> out;
    for (std::size_t at = 0; at + 4 <= s.size();) {
        const std::size_t len = GetU16(s.data() + at + 2);
        out.push_back({GetU16(s.data() + at), at, len});
        at += 4 + len;
    }
    return out;
}

}  // namespace

// The shared string table as the serializer places it: a long UTF-16 first
// string splits between SST and CONTINUE at an even byte count, EXTSST
// entries point at the character count of every bucket's first string, and
// xlrd reads every string back.
TEST(WriteInteropSst, LongStringSplitAndBucketOffsets) {
    ledrix_test::TempDir dir;
    const std::string path = dir.file("sst.xls");
    std::vector<std::u16string> texts;
    // 5000 two-byte characters need 10000 bytes, more than the 8224 a BIFF8 record body may hold,
    // so this string must be split.
    texts.push_back(std::u16string(5000, u'\u3042'));
    // The running number makes all texts distinct, which the unique count below depends on. Every
    // fifth text gets two kanji and so needs UTF-16, and up to 36 dots vary the lengths so that
    // strings fall at many different offsets.
    for (int i = 0; i < 2000; ++i) {
        std::u16string t = u"string " + Utf8ToUtf16(std::to_string(i));
        if (i % 5 == 0) t += u"\u6f22\u5b57";
        t.resize(t.size() + static_cast<std::size_t>(i % 37), u'.');
        texts.push_back(t);
    }
    {
        std::uint32_t id = 0;
        const std::u16string p = Utf8ToUtf16(path);
        RC_OK(XP_CreateVW(p.c_str(), 1, 97, &id));
        // Text i goes to column i % 2, row i / 2. The writing order matters, since the EXTSST
        // check expects the table to hold the strings in that same order.
        for (std::size_t i = 0; i < texts.size(); ++i)
            RC_OK(XP_WriteStrW(id, 0, static_cast<int>(i % 2), static_cast<int>(i / 2), texts[i].c_str()));
        RC_OK(XP_Close(id));
    }
    cfb::Document doc;
    ASSERT_EQ(doc.Load(path), 0);
    const cfb::Stream* st = doc.Root().OpenStream(u"Workbook");
    ASSERT_NE(st, nullptr);
    const std::vector<std::uint8_t>& s = st->Data();
    const auto recs = Walk(s);
    // The record count stands for "not found". Only the first match of each id is kept, and the
    // two ASSERTs below guard the indexing that follows.
    std::size_t iSst = recs.size(), iExt = recs.size();
    for (std::size_t i = 0; i < recs.size(); ++i) {
        if (recs[i].id == 0x00FC && iSst == recs.size()) iSst = i;
        if (recs[i].id == 0x00FF && iExt == recs.size()) iExt = i;
    }
    ASSERT_LT(iSst, recs.size());
    ASSERT_LT(iExt, recs.size());
    // The body holds 8 bytes of counts, 3 bytes of string header and 8212 bytes of text, 8223 in
    // all. Using the full 8224 would leave 8213 for text, half a character too many. 4106
    // characters fit here and the other 894 follow in CONTINUE.
    EXPECT_EQ(recs[iSst].len, 8u + 3u + 8212u) << "the first record ends one byte short, no unit cut";
    ASSERT_EQ(recs[iSst + 1].id, 0x003C);
    // When a string is split inside its characters, the CONTINUE body opens with a fresh flag
    // byte, and bit 0 set means two bytes per character.
    EXPECT_EQ(s[recs[iSst + 1].at + 4], 1) << "the continued characters are UTF-16";
    // Offset 8 skips the 4-byte record header and the 4-byte total count.
    EXPECT_EQ(GetU32(s.data() + recs[iSst].at + 8), texts.size()) << "unique count";

    // EXTSST: bucket size grows to 16 for 2001 strings; entry k names
    // string 16 k by stream offset and by offset in its record.
    const std::uint8_t* ext = s.data() + recs[iExt].at + 4;
    const std::uint16_t size = GetU16(ext);
    EXPECT_EQ(size, 16u);
    // For 2001 strings this is 125 * 8 + 322 = 1322. The loop below reads 126 entries, k = 0 to
    // 125, and needs only 2 + 8 * 126 = 1010 bytes of it.
    EXPECT_EQ(recs[iExt].len, (texts.size() / 16) * 8 + 322);
    for (std::size_t k = 0; k * size < texts.size(); ++k) {
        // Entries are 8 bytes each after the 2-byte bucket size: a 4-byte stream position, then a
        // 2-byte offset within the record. The last two bytes are not checked.
        const std::uint32_t pos = GetU32(ext + 2 + 8 * k);
        const std::uint16_t inRec = GetU16(ext + 6 + 8 * k);
        std::size_t holder = recs.size();
        // Only the SST record and those up to EXTSST are searched, so a position anywhere else
        // leaves holder at its "not found" value.
        for (std::size_t i = iSst; i < iExt; ++i)
            if (recs[i].at <= pos && pos < recs[i].at + 4 + recs[i].len) holder = i;
        ASSERT_LT(holder, recs.size()) << "entry " << k << " points outside the table";
        // The offset is counted from the record's header, not its body, so it includes the 4
        // header bytes.
        EXPECT_EQ(inRec, pos - recs[holder].at) << k;
        const std::u16string& want = texts[k * size];
        // Covers the 2-byte count, the flag byte and at least one byte per character, so the reads
        // below stay within the stream.
        ASSERT_LE(pos + 3 + want.size(), s.size());
        EXPECT_EQ(GetU16(s.data() + pos), want.size()) << k;
        // Both widths occur among the bucket heads. texts[16] is "string 15" with kanji and 15
        // dots, stored wide with a count of 26, while texts[32] is "string 31" with dots only.
        const bool wide = s[pos + 2] & 1;
        const char16_t first = wide ? static_cast<char16_t>(GetU16(s.data() + pos + 3)) : s[pos + 3];
        EXPECT_EQ(first, want[0]) << k;
    }

    // xlrd reads every string intact.
    const Facts f = ReadFacts(path);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string key = "sheet.0.cell." + std::to_string(i / 2) + "." + std::to_string(i % 2);
        // ASSERT stops at the first wrong string, since one misplaced split could otherwise report
        // a failure for each string after it.
        ASSERT_EQ(Get(f, key), "1:" + Utf16ToUtf8(texts[i])) << key;
    }
}

// The default font change: font 0 takes the new face and size, the small
// companion font 5 follows the face's kind, fonts 1-3 stay, and the column
// width unit is measured again.
TEST(WriteInteropDefFont, FontZeroAndCompanion) {
    struct {
        const char* why;
        int culture;
        bool biff5;
        const char16_t* name;
        double size;
        // Fields are name, height in twentieths of a point, weight, italic and colour, then one
        // more: 12 pt gives 240, and the 140 and 120 of the companions are 7 and 6 pt. Null means
        // not checked.
        const char* font0;
        const char* font5;  // null: not checked (BIFF5 has no companion change)
    } cases[] = {
        {"Mincho, Japanese culture", 0, false, u"ＭＳ 明朝", 12, "ＭＳ 明朝/240/400/0/32767/1", "ＭＳ Ｐ明朝/140/400/0/32767/1"},
        {"Mincho, other culture", 1, false, u"ＭＳ 明朝", 12, "ＭＳ 明朝/240/400/0/32767/1", "Arial/140/400/0/32767/1"},
        {"Gothic face: 6 pt companion", 0, false, u"ＭＳ ゴシック", 9, nullptr, "ＭＳ Ｐゴシック/120/400/0/32767/"},
        {"BIFF5: font 0 only, CP932 name", 0, true, u"ＭＳ 明朝", 12, "ＭＳ 明朝/240/400/0/32767/1", nullptr},
    };
    for (const auto& c : cases) {
        ledrix_test::TempDir dir;
        const std::string path = dir.file("font.xls");
        // The culture is set without naming a book, before the book is created, and is put back to
        // 0 after the loop so that later tests do not inherit it.
        XP_SetCulture(c.culture);
        std::uint32_t id = 0;
        const std::u16string p = Utf8ToUtf16(path);
        ASSERT_GE(XP_CreateVW(p.c_str(), 1, c.biff5 ? 95 : 97, &id), 0) << c.why;
        // The reference book uses the same culture and version but never changes its default font,
        // so any difference in fonts 1-3 comes from XP_SetDefFontW. EXPECT is used because the
        // lambda returns a value.
        const Facts before = [&] {
            // Fonts 1-3 as created, read back from a closed copy.
            const std::string copy = dir.file("before.xls");
            std::uint32_t id2 = 0;
            const std::u16string p2 = Utf8ToUtf16(copy);
            EXPECT_GE(XP_CreateVW(p2.c_str(), 1, c.biff5 ? 95 : 97, &id2), 0);
            EXPECT_GE(XP_Close(id2), 0);
            return ReadFacts(copy);
        }();
        ASSERT_EQ(XP_SetDefFontW(id, c.name, c.size), 0) << c.why;
        CFCB* book = XM_Book(id);
        ASSERT_NE(book, nullptr);
        EXPECT_EQ(book->m_strDefFontName, c.name) << c.why;
        EXPECT_EQ(book->m_dDefFontSize, c.size) << c.why;
        // The unit follows the measured digit: 2048 / px + 2048.
        EXPECT_EQ(book->m_dwColWidthUnit,
                  static_cast<std::uint32_t>(ComputeColWidthUnit(DefaultFontMetrics(), c.name, c.size)))
            << c.why;
        ASSERT_GE(XP_WriteStrW(id, 0, 0, 0, u"x"), 0);
        ASSERT_GE(XP_Close(id), 0) << c.why;
        const Facts f = ReadFacts(path);
        if (c.font0) {
            EXPECT_EQ(Get(f, "font.0"), c.font0) << c.why;
        }
        if (c.font5) {
            // rfind with position 0 can match only at the start, so this is a prefix test. It lets
            // the Gothic case leave out the last field.
            EXPECT_EQ(Get(f, "font.5").rfind(c.font5, 0), 0u) << c.why << ": " << Get(f, "font.5");
        }
        for (const char* k : {"font.1", "font.2", "font.3"}) EXPECT_EQ(Get(f, k), Get(before, k)) << c.why << " " << k;
    }
    XP_SetCulture(0);
}

TEST(WriteInteropDefFont, InjectedMetricsAndNameRoom) {
    ledrix_test::TempDir dir;
    const std::u16string p = Utf8ToUtf16(dir.file("m.xls"));
    std::uint32_t id = 0;
    ASSERT_GE(XP_CreateVW(p.c_str(), 1, 97, &id), 0);
    CFCB* book = XM_Book(id);
    ASSERT_NE(book, nullptr);
    // A fixed digit width of 7 pixels replaces measuring the face, so the unit is predictable:
    // 2048 / 7 is 292 in integer division, plus 2048 gives 2340.
    const TFixedMetrics seven(7);
    ASSERT_EQ(SetDefFont(*book, u"Verdana", 10, 1, seven), 0);
    EXPECT_EQ(book->m_dwColWidthUnit, 2048u / 7 + 2048);
    // A UTF-16 name longer than the record's room (31 units) is cut.
    const std::u16string longJp(40, u'\u660e');
    // Too long a name is not an error: the call still returns 0, and 31 of the 40 characters are
    // kept.
    ASSERT_EQ(SetDefFont(*book, longJp, 10, 0, seven), 0);
    EXPECT_EQ(book->m_strDefFontName, longJp.substr(0, 31));
    ASSERT_GE(XP_Close(id), 0);
    const Facts f = ReadFacts(dir.file("m.xls"));
    // The slash directly after the 31st character shows that no more of the name was stored; 200
    // is 10 pt.
    EXPECT_EQ(Get(f, "font.0").rfind(Utf16ToUtf8(longJp.substr(0, 31)) + "/200/", 0), 0u) << Get(f, "font.0");
    // A number that is not the handle of an open book must yield XE_HANDLE.
    EXPECT_EQ(XP_SetDefFontW(0x7777, u"Arial", 10), XE_HANDLE);
}

TEST(WriteInteropDemo, LedrixDemoWritesTheSampleBook) {
    struct {
        const char* args;
        const char* biff;
    } cases[] = {{"", "80"}, {"--biff5", "70"}};
    for (const auto& c : cases) {
        ledrix_test::TempDir dir;
        const std::string out = dir.file("demo.xls");
        // For the BIFF8 case args is empty and adds only a trailing space to the command.
        ASSERT_EQ(RunCommand(ShellQuote(ledrix_test::CliPath()) + " demo " + ShellQuote(out) + " " + c.args).exitCode, 0);
        const Facts f = ReadFacts(out);
        // Built inside the loop because the expected version comes from the current case; the
        // other facts must hold for both formats.
        const Expect want[] = {
            {"biff", c.biff, "version"},
            {"nsheets", "3", ""},
            {"sheet.0.name", "Sales", ""},
            {"sheet.1.name", "価格表", "Japanese sheet name"},
            {"sheet.0.cell.0.0", "1:Quarterly sales / 四半期売上", "title"},
            {"sheet.0.cell.3.1", "1:北部", "Japanese text"},
            {"sheet.0.cell.3.2", "2:12500.5", "number"},
            {"sheet.0.cell.3.2.fmt", "#,##0.00", "format"},
            {"sheet.0.cell.2.0.fill", "1,18", "header fill"},
            {"sheet.1.cell.3.0", "1:ぶどう（巨峰）", ""},
            {"sheet.1.cell.3.1", "2:980", ""},
            {"sheet.0.row.0", "540,0,1", "title row 27 pt"},
            {"sheet.2.grid", "0", "gridlines off"},
        };
        for (const Expect& e : want) EXPECT_EQ(Get(f, e.key), e.value) << c.args << " " << e.key << ": " << e.why;
        // Merges are checked only for the default BIFF8 output, as BIFF5 has no merge record. The
        // half-open range 0,1,0,6 is A1:F1.
        if (std::string(c.args).empty()) {
            EXPECT_EQ(Get(f, "sheet.0.merged"), "0,1,0,6") << "merged title";
        }
    }
}
