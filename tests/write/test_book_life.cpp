// Book life through the engine entry points: create, close, cancel, handles,
// the active sheet at close, version queries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/model/BookTable.h"
#include "engine/text/Unicnv.h"
#include "engine/write/BookFcb.h"
#include "engine/write/Engine.h"
#include "write/BookStream.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

// Takes books through their whole life, from creation over writes to close or cancel, and judges
// the result from outside. A handle from a create call serves the writes and settings until
// XP_Close or XP_Cancel ends it; the file is read back only after that, by walking its records or
// through xlrd. Where the entry points do not reach, tests change the model through XM_Book,
// register a book built by hand or drive TBookFcb directly. Each test works in its own temporary
// folder, and the handle table is what books share.
std::u16string U16(const std::string& s) { return Utf8ToUtf16(s); }

bool Exists(const std::string& p) { return std::filesystem::exists(p); }

TEST(BookLife, SheetCountDefaultsByVersion) {
    TempDir d;
    struct {
        int version;
        int sheetMax;
        int sheets;
        bool biff8;   // xlrd says 70 for BIFF5 with the Excel 95 build year
    } cases[] = {
        {95, 0, 16, false},    // BIFF5 default
        {97, 0, 3, true},      // BIFF8 default
        {2003, -5, 3, true},   // negative counts as none
        {97, 5, 5, true},
    };
    for (const auto& c : cases) {
        // The sheet count is part of the name because version 97 occurs twice; the files become
        // n97_0.xls and n97_5.xls.
        std::string f = d.file("n" + std::to_string(c.version) + "_" + std::to_string(c.sheetMax) + ".xls");
        std::uint32_t id = 0;
        ASSERT_EQ(XP_CreateVW(U16(f).c_str(), c.sheetMax, c.version, &id), 0);
        // Must be asked before the close, which ends the handle. The answer is only the family, 1
        // for BIFF8 and 0 for BIFF5.
        EXPECT_EQ(XP_GetVersion(id), c.biff8 ? 1 : 0);
        ASSERT_EQ(XP_Close(id), 0);
        bool b8 = false;
        ASSERT_FALSE(WorkbookStream(f, &b8).empty());
        // b8 comes from the stream name, "Workbook" or "Book", so the container is checked apart
        // from what xlrd finds in the records.
        EXPECT_EQ(b8, c.biff8);
        EXPECT_EQ(Xlrd(f, "print(book.nsheets, book.biff_version)"),
                  std::to_string(c.sheets) + " " + (c.biff8 ? "80" : "70") + "\n")
            << c.version;
    }
}

TEST(BookLife, VersionNumbers) {
    TempDir d;
    // XP_GetVersion tells only the family while XP_GetVersionEx keeps the year asked for. Version
    // 0 falls back to 95, and an unknown number such as 50 becomes 97.
    struct {
        int asked;
        int biff;
        int versionEx;
    } cases[] = {{95, 0, 95}, {0, 0, 95}, {97, 1, 97}, {2000, 1, 2000}, {2002, 1, 2002}, {2003, 1, 2003}, {50, 1, 97}};
    for (const auto& c : cases) {
        std::uint32_t id = 0;
        ASSERT_EQ(XP_Create9597W(U16(d.file("v.xls")).c_str(), 1, c.asked, &id), 0);
        EXPECT_EQ(XP_GetVersion(id), c.biff) << c.asked;
        EXPECT_EQ(XP_GetVersionEx(id), c.versionEx) << c.asked;
        EXPECT_EQ(XP_Cancel(id), 0);
    }
}

TEST(BookLife, TemplateFlagLeavesTheTablesToTheTemplate) {
    TempDir d;
    std::uint32_t id = 0;
    // The template flag travels in a high bit of the sheet count, so the low part still asks for 2
    // sheets.
    ASSERT_EQ(XP_Create9597W(U16(d.file("t.xls")).c_str(), 0x40000000 + 2, 97, &id), 0);
    CFCB* b = XM_Book(id);
    EXPECT_EQ(b->SheetCount(), 2u);
    EXPECT_EQ(b->m_lstFnt.Count(), 0u);
    EXPECT_EQ(b->m_lstXF.Count(), 0u);
    EXPECT_EQ(b->m_lstGlobStart.At(0).id, 0x0809) << "the start records are still made";
    EXPECT_EQ(b->m_lstGlobEnd.Count(), 1u);
    EXPECT_EQ(XP_Cancel(id), 0);
    // The same call without the flag, for contrast: the font table is filled, and a count of 0
    // gives the 16 sheets of version 95.
    ASSERT_EQ(XP_Create9597W(U16(d.file("t.xls")).c_str(), 0, 95, &id), 0);
    EXPECT_EQ(XM_Book(id)->SheetCount(), 16u);
    EXPECT_EQ(XM_Book(id)->m_lstFnt.Count(), 5u);
    EXPECT_EQ(XP_Cancel(id), 0);
}

TEST(BookLife, CreateErrors) {
    TempDir d;
    // Starts at a value that is no default, so the later check for 0 proves that the failed call
    // cleared it.
    std::uint32_t id = 77;
    EXPECT_EQ(XP_Create9597W(nullptr, 1, 97, &id), XE_NOFILENAME);
    EXPECT_EQ(XP_Create9597W(u"", 1, 97, &id), XE_NOFILENAME);
    std::string bad = d.file("no/such/folder/x.xls");
    EXPECT_EQ(XP_Create9597W(U16(bad).c_str(), 1, 97, &id), XE_CREATE);
    EXPECT_EQ(id, 0u) << "no handle is delivered on failure";
    EXPECT_EQ(XP_Create9597W(U16(d.file("x.xls")).c_str(), 1, 97, nullptr), XE_VALUE);
}

TEST(BookLife, HandlesOfClosedOrForgedBooksGiveMinus3) {
    TempDir d;
    // Only the difference is checked, so books left open elsewhere in the process do not disturb
    // the result.
    const std::size_t before = OpenBookCount();
    std::uint32_t id = 0;
    ASSERT_EQ(XP_CreateVW(U16(d.file("h.xls")).c_str(), 1, 97, &id), 0);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(OpenBookCount(), before + 1);
    ASSERT_EQ(XP_Close(id), 0);
    EXPECT_EQ(OpenBookCount(), before);
    // Every entry point refuses the closed handle, a null one and a made-up one.
    for (std::uint32_t h : {id, 0u, id ^ 0x5A5A5A5Au, 0xFFFFFFFFu}) {
        EXPECT_EQ(XP_Close(h), XE_HANDLE);
        EXPECT_EQ(XP_Cancel(h), XE_HANDLE);
        EXPECT_EQ(XP_WriteInt(h, 0, 0, 0, 1), XE_HANDLE);
        EXPECT_EQ(XP_WriteStrW(h, 0, 0, 0, u"x"), XE_HANDLE);
        EXPECT_EQ(XP_GetVersion(h), XE_HANDLE);
        EXPECT_EQ(XP_SetZoom(h, 0, 100), XE_HANDLE);
        // The selection and naming calls report a bad handle with a constant of their own, unlike
        // the calls above.
        EXPECT_EQ(XP_SelSheetNo(h, 0), XE_NULLBOOK2);
        EXPECT_EQ(XP_SheetNameW(h, 0, u"A"), XE_NULLBOOK2);
    }
}

TEST(BookLife, CancelDeletesTheFileOfABookNeverWritten) {
    TempDir d;
    std::string f = d.file("c.xls");
    std::uint32_t id = 0;
    ASSERT_EQ(XP_CreateVW(U16(f).c_str(), 2, 97, &id), 0);
    EXPECT_TRUE(Exists(f)) << "creation makes the file at once";
    // Cells already accepted do not save the file; cancel drops them together with it.
    ASSERT_EQ(XP_WriteInt(id, 0, 0, 0, 5), 0);
    ASSERT_EQ(XP_Cancel(id), 0);
    EXPECT_FALSE(Exists(f));
}

TEST(BookLife, RecalcIdByVersion) {
    TempDir d;
    struct {
        int version;
        const char* data;   // null: no record
    } cases[] = {{97, nullptr},
                 {2000, "\xC1\x01\x00\x00\x60\x69\x01\x00"},
                 {2002, "\xC1\x01\x00\x00\x54\x8D\x01\x00"},
                 {2003, "\xC1\x01\x00\x00\x22\xBE\x01\x00"}};
    for (const auto& c : cases) {
        std::string f = d.file("r" + std::to_string(c.version) + ".xls");
        std::uint32_t id = 0;
        ASSERT_EQ(XP_CreateVW(U16(f).c_str(), 1, c.version, &id), 0);
        ASSERT_EQ(XP_Close(id), 0);
        const StreamRec* rec = nullptr;
        // Kept in a variable because rec points into it; a temporary would leave the pointer
        // dangling after the loop.
        auto recs = WalkRecords(WorkbookStream(f));
        for (const auto& r : recs) {
            if (r.id == 0x01C1) rec = &r;
            // The first EOF closes the workbook globals. Stopping there means that a record found
            // only in a sheet's part would not count.
            if (r.id == 0x000A) break;
        }
        if (!c.data) {
            EXPECT_EQ(rec, nullptr) << c.version;
        } else {
            ASSERT_NE(rec, nullptr) << c.version;
            // The length is given explicitly because the data contains zero bytes, at which a
            // plain C string would end.
            EXPECT_EQ(rec->data, std::vector<std::uint8_t>(c.data, c.data + 8)) << c.version;
        }
    }
}

// WINDOW1 active sheet (data offset 10) and the WINDOW2 flags of each sheet.
struct ActiveInfo {
    // Stays -1 when the stream has no WINDOW1, which no expected sheet number can match.
    int itabCur = -1;
    std::vector<std::uint16_t> win2;
};
// Only the first WINDOW1 counts, while a WINDOW2 is collected for each sheet in stream order, so
// win2[i] belongs to sheet i.
ActiveInfo Active(const std::string& f) {
    ActiveInfo a;
    for (const auto& r : WalkRecords(WorkbookStream(f))) {
        if (r.id == 0x003D && a.itabCur < 0) a.itabCur = GetU16(r.data.data() + 10);
        if (r.id == 0x023E) a.win2.push_back(GetU16(r.data.data()));
    }
    return a;
}

TEST(BookLife, HiddenActiveSheetHandsOverToTheNextVisible) {
    TempDir d;
    // The search goes forward from the active sheet and wraps round. With sheet 2 active and 2, 3
    // and 0 hidden, it passes 3, then 0, and ends at 1.
    struct {
        const char* why;
        int active;
        std::vector<int> hidden;
        int expect;   // -1: close fails
    } cases[] = {
        {"visible active sheet stays", 1, {}, 1},
        {"next sheet forward", 1, {1}, 2},
        {"skips hidden sheets forward", 0, {0, 1}, 2},
        {"wraps to the first sheet", 3, {3}, 0},
        {"wraps and skips", 2, {2, 3, 0}, 1},
        {"a very hidden sheet cannot be active either", 0, {-2}, 1},
        {"no visible sheet", 1, {0, 1, 2, 3}, -1},
    };
    for (const auto& c : cases) {
        std::string f = d.file("a.xls");
        std::uint32_t id = 0;
        ASSERT_EQ(XP_CreateVW(U16(f).c_str(), 4, 97, &id), 0);
        ASSERT_EQ(XP_SetActiveSheet(id, c.active), 0);
        CFCB* b = XM_Book(id);
        // Entries from 0 up hide that sheet. Negative ones encode a very hidden sheet as -h - 2,
        // so -2 means sheet 0 and -3 would mean sheet 1.
        for (int h : c.hidden) {
            if (h < 0)
                b->Sheet(-h - 2)->m_wSheetState = 2;   // -2: sheet 0 very hidden
            else
                b->Sheet(h)->m_wSheetState = 1;
        }
        int rc = XP_Close(id);
        if (c.expect < 0) {
            EXPECT_EQ(rc, XE_NOVISIBLE) << c.why;
            // Creation already made the file, so a refused close has to delete it and not just
            // skip the writing.
            EXPECT_FALSE(Exists(f)) << c.why;
            EXPECT_EQ(XP_Close(id), XE_HANDLE) << c.why << ": the book is freed";
            continue;
        }
        ASSERT_EQ(rc, 0) << c.why;
        ActiveInfo a = Active(f);
        EXPECT_EQ(a.itabCur, c.expect) << c.why;
        // Exactly one sheet may carry the two bits 0x0600, selected and displayed. If the old
        // active sheet kept them, two sheets would show as active.
        ASSERT_EQ(a.win2.size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(a.win2[i] & 0x0600, i == c.expect ? 0x0600 : 0) << c.why << " sheet " << i;
        std::filesystem::remove(f);
    }
}

TEST(BookLife, TabSelectedSheetsAndGridlinesInWindow2) {
    TempDir d;
    std::string f = d.file("t.xls");
    std::uint32_t id = 0;
    ASSERT_EQ(XP_CreateVW(U16(f).c_str(), 3, 97, &id), 0);
    // XP_SetTabSelected takes no sheet number and works on the sheet selected here, so this call
    // has to come first. The grid mode names its sheet itself.
    ASSERT_EQ(XP_SelSheetNo(id, 2), 0);
    ASSERT_EQ(XP_SetTabSelected(id, 1), 0);
    ASSERT_EQ(XP_SetGridMode(id, 1, 0), 0);
    ASSERT_EQ(XP_Close(id), 0);
    ActiveInfo a = Active(f);
    ASSERT_EQ(a.win2.size(), 3u);
    // Gridlines are bit 0x0002: 0x00B4 + 0x0002 + 0x0600 = 0x06B6. The sheet that is only
    // tab-selected adds 0x0200 instead, giving 0x02B6.
    EXPECT_EQ(a.win2[0], 0x06B6);   // active: 0x00B4 + gridlines + selected/displayed
    EXPECT_EQ(a.win2[1], 0x00B4);   // gridlines off
    EXPECT_EQ(a.win2[2], 0x02B6);   // tab selected
}

TEST(BookLife, SheetNamesAndZoomChecks) {
    TempDir d;
    std::uint32_t id = 0;
    ASSERT_EQ(XP_CreateVW(U16(d.file("s.xls")).c_str(), 3, 97, &id), 0);
    // The rows share one book, so accepted names stay: sheet 0 ends as "SHEET1" and sheet 1 with
    // the Japanese name, as the dump at the end expects. A sheet may take its own name in another
    // case, but not that of a neighbour.
    struct {
        const char* why;
        int sheet;
        const char16_t* name;
        int rc;
    } names[] = {
        {"another sheet's name", 0, u"Sheet2", XE_VALUE},
        {"another sheet's name in other case", 0, u"SHEET2", XE_VALUE},
        {"its own name", 0, u"Sheet1", XE_OK},
        {"its own name in other case", 0, u"SHEET1", XE_OK},
        {"forbidden character", 1, u"A/B", XE_VALUE},
        {"empty", 1, u"", XE_TEXTLEN},
        {"null", 1, nullptr, XE_TEXTLEN},
        {"32 units", 1, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", XE_TEXTLEN},
        {"sheet number = count", 3, u"X", XE_SHEETNO},
        {"negative sheet number", -1, u"X", XE_SHEETNO},
        {"Japanese name", 1, u"売上", XE_OK},
    };
    for (const auto& c : names) EXPECT_EQ(XP_SheetNameW(id, c.sheet, c.name), c.rc) << c.why;
    EXPECT_EQ(XP_SetZoom(id, 0, 5), XE_VALUE);
    EXPECT_EQ(XP_SetZoom(id, 0, 401), XE_VALUE);
    EXPECT_EQ(XP_SetZoom(id, 3, 100), XE_SHEETNO);
    EXPECT_EQ(XP_SetZoom(id, 0, 75), 0);
    EXPECT_EQ(XP_SetZoom(id, 1, 33), 0);
    EXPECT_EQ(XP_SetZoom(id, 2, 150), 0);
    // A sheet number equal to the count is refused with XE_VALUE here, whereas naming and zoom
    // answer XE_SHEETNO.
    EXPECT_EQ(XP_SetActiveSheet(id, 3), XE_VALUE);
    EXPECT_EQ(XP_SetActiveSheet(id, 2), 0);
    // Fetched while the book still exists, because the close frees it together with its writer.
    std::string f = XM_Book(id)->Writer()->PathUtf8();
    ASSERT_EQ(XP_Close(id), 0);
    std::vector<std::vector<std::uint8_t>> scl;
    for (const auto& r : WalkRecords(WorkbookStream(f)))
        if (r.id == 0x00A0) scl.push_back(r.data);
    ASSERT_EQ(scl.size(), 3u);
    // The zoom is stored as a fraction in lowest terms: 75 becomes 3/4, 33 stays 33/100 and 150
    // becomes 3/2.
    EXPECT_EQ(scl[0], (std::vector<std::uint8_t>{3, 0, 4, 0}));
    EXPECT_EQ(scl[1], (std::vector<std::uint8_t>{33, 0, 100, 0}));
    EXPECT_EQ(scl[2], (std::vector<std::uint8_t>{3, 0, 2, 0}));
    EXPECT_EQ(Xlrd(f, "print([s.name for s in book.sheets()], [s.scl_mag_factor for s in book.sheets()],"
                      " [s.sheet_selected for s in book.sheets()])"),
              "['SHEET1', '売上', 'Sheet3'] [75, 33, 150] [0, 0, 1]\n");
}

TEST(BookLife, ReadBooksRefuseWritesAndKeepTheirFile) {
    TempDir d;
    std::string f = d.file("read.xls");
    // Four bytes that form no workbook, so any attempt to write the book back would show in the
    // final comparison.
    WriteFile(f, {1, 2, 3, 4});
    auto book = std::make_unique<CFCB>(std::make_unique<TBookFcbBase>(), U16(f), 1);
    book->m_bReadMode = 1;
    book->m_sheets.Insert(0, 1);
    // The table takes over ownership; from here on the book is reached only by its handle, and
    // book is empty.
    std::uint32_t id = RegisterBook(std::move(book));
    ASSERT_NE(id, 0u);
    EXPECT_EQ(XP_WriteInt(id, 0, 0, 0, 1), XE_READBOOK);
    EXPECT_EQ(XP_WriteStrW(id, 0, 0, 0, u"x"), XE_READBOOK);
    EXPECT_EQ(XP_WriteDouble(id, 0, 0, 0, 1.0), XE_READBOOK);
    EXPECT_EQ(XP_SheetNameW(id, 0, u"New"), XE_READBOOK);
    EXPECT_EQ(XP_SetZoom(id, 0, 100), XE_READBOOK);
    EXPECT_EQ(XP_SetActiveSheet(id, 0), XE_READBOOK);
    EXPECT_EQ(XP_SelSheetNo(id, 0), 0) << "selection is no change";
    EXPECT_EQ(XP_Close(id), 0) << "closing a read book only frees it";
    EXPECT_EQ(ReadFile(f), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(XP_Cancel(id), XE_HANDLE);
}

TEST(BookLife, CopyStrmKeepsEveryOtherElementOfTheCopy) {
    TempDir d;
    std::string f = d.file("tpl.xls");
    {
        cfb::Document doc;
        doc.Root().CreateStream(u"Workbook")->Data() = {9, 9, 9};
        // The \x05 is a control character that belongs to the stream name. The escape ends before
        // the S because S is no hex digit.
        doc.Root().CreateStream(u"\x05SummaryInformation")->Data() = {1, 2};
        doc.Root().CreateStorage(u"_VBA_PROJECT_CUR")->CreateStream(u"dir")->Data() = {7};
        ASSERT_EQ(doc.Save(f), 0);
    }
    TBookFcb fcb;
    // Works on the file in place: the workbook stream is opened empty for new records, and its old
    // 9, 9, 9 must not come back.
    ASSERT_EQ(fcb.CopyStrm(U16(f), 1), 0);
    ASSERT_NE(fcb.StreamData(), nullptr);
    EXPECT_TRUE(fcb.StreamData()->empty());
    // A record without data is just its header, the id and a zero length in 2 bytes each, hence
    // the four bytes expected below.
    ASSERT_EQ(fcb.WriteRec(0x000A, 0, nullptr), 0);
    ASSERT_EQ(fcb.CloseFile(), 0);
    cfb::Document back;
    ASSERT_EQ(back.Load(f), 0);
    EXPECT_EQ(back.Root().OpenStream(u"Workbook")->Data(), (std::vector<std::uint8_t>{0x0A, 0, 0, 0}));
    ASSERT_NE(back.Root().OpenStream(u"\x05SummaryInformation"), nullptr);
    EXPECT_EQ(back.Root().OpenStream(u"\x05SummaryInformation")->Data(), (std::vector<std::uint8_t>{1, 2}));
    ASSERT_NE(back.Root().OpenStorage(u"_VBA_PROJECT_CUR"), nullptr);
    EXPECT_EQ(back.Root().OpenStorage(u"_VBA_PROJECT_CUR")->OpenStream(u"dir")->Data(), (std::vector<std::uint8_t>{7}));
}

// Separate books on separate threads share nothing but the handle table.
TEST(BookLife, BooksOnSeparateThreads) {
    TempDir d;
    constexpr int kThreads = 6;
    // Each thread writes only its own element, so no lock is needed. The start value shows up if a
    // thread never stored a result.
    std::vector<int> results(kThreads, -999);
    std::vector<std::thread> th;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads are already running.
        th.emplace_back([&, t] {
            std::u16string f = U16(d.file("t" + std::to_string(t) + ".xls"));
            std::uint32_t id = 0;
            // Odd threads write BIFF5 and even ones BIFF8, so both formats are produced at the
            // same time.
            int rc = XP_CreateVW(f.c_str(), 2, t % 2 ? 95 : 97, &id);
            for (int r = 0; rc == 0 && r < 2000; ++r) {
                rc = XP_WriteInt(id, r % 2, r % 256, r, t * 100000 + r);
                // Column 255 of sheet 0 is free for the text: r % 256 is 255 only for odd r, and
                // odd rows put their number on sheet 1.
                if (rc == 0) rc = XP_WriteStrW(id, 0, 255, r, u"共有しない");
            }
            results[t] = rc == 0 ? XP_Close(id) : rc;
        });
    }
    // All threads must have ended before the results and files are read; the checks run on the
    // main thread alone.
    for (auto& x : th) x.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(results[t], 0) << "thread " << t;
        // The last row, r = 1999, is odd and so lies on sheet 1, in column 1999 % 256 = 207. The
        // thread number in the value reveals cells that strayed into another book.
        EXPECT_EQ(Xlrd(d.file("t" + std::to_string(t) + ".xls"),
                       "s = book.sheet_by_index(1)\nprint(int(s.cell_value(1999, 1999 % 256)), book.sheet_by_index(0).cell_value(4, 255))"),
                  std::to_string(t * 100000 + 1999) + " 共有しない\n");
    }
}

}  // namespace
