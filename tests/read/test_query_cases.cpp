// The attribute and sheet-state queries on hand-made books (QueryBook.h),
// read and, where the records survive loading, as templates: the bounds of
// caller buffers, palettes that claim more than they hold, the standard
// width walk over INDEX, column and row answers that do not depend on the
// order of the questions, the default-height flag of ROW, PROTECT with value
// 0, embedded chart substreams, the built-in number formats of both
// cultures and what counts as a date format.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/TestPaths.h"
#include "common/TestUtil.h"
#include "engine/model/BookTable.h"
#include "engine/model/CFCB.h"
#include "engine/read/Loader.h"
#include "engine/read/Query.h"
#include "engine/read/ReadEngine.h"
#include "engine/tables/Tables.h"
#include "engine/text/Unicnv.h"
#include "engine/write/Engine.h"
#include "read/QueryBook.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

// A book of a hand-made stream, opened for reading or loaded as a
// template; closed by the destructor.
class Book {
public:
    // The saved path goes straight into the open call, and the call's result is kept in m_rc
    // instead of being checked here, because a constructor cannot stop a test. Each test therefore
    // asserts rc() before it asks the book anything. A template also needs an output path, which
    // the reading call does not take.
    Book(const Bytes& stream, bool asTemplate, bool biff8 = true) : m_bTemplate(asTemplate) {
        const std::u16string in = Utf8ToUtf16(SaveBook(m_dir, "in.xls", stream, biff8));
        if (asTemplate) {
            const std::u16string out = Utf8ToUtf16(m_dir.file("out.xls"));
            m_rc = XP_CreateTW(out.c_str(), in.c_str(), &m_id, nullptr);
        } else {
            m_rc = XP_Open2W(in.c_str(), &m_id);
        }
    }
    ~Book() {
        // An open that gave no handle leaves m_id at 0, and then there is nothing to close. The
        // two kinds of book have their own closing calls, so the flag from the constructor decides
        // which one gets the handle.
        if (m_id) m_bTemplate ? XP_OpenClose(m_id, 0) : XP_ReadClose(m_id);
    }
    std::uint32_t id() const { return m_id; }
    int rc() const { return m_rc; }

private:
    // Declared first, so it is built before the constructor body writes into it and destroyed
    // after the destructor body has closed the book that uses its files.
    TempDir m_dir;
    bool m_bTemplate;
    std::uint32_t m_id = 0;
    int m_rc = -1;
};

// Switches the culture, a setting that lives outside any book, for one scope. The destructor puts
// the old value back even when an ASSERT leaves the test early, so later tests do not inherit it.
class CultureGuard {
public:
    // The old culture is read in the initializer list, which runs before the body changes it;
    // reading it afterwards would save the new value.
    explicit CultureGuard(int c) : m_old(GetCulture()) { SetCulture(c); }
    ~CultureGuard() { SetCulture(m_old); }

private:
    int m_old;
};

// A new BIFF8 book being written (not saved), for the edited side.
class NewBook {
public:
    // Version 97 gives a BIFF8 book and 95 a BIFF5 one. The tests rely on the 2 giving sheets 0
    // and 1: the validation test gets 0 for the count on sheet 1 and QY_E_SHEET for sheet 2.
    explicit NewBook(int version = 97) {
        m_rc = XP_CreateVW(Utf8ToUtf16(m_dir.file("new.xls")).c_str(), 2, version, &m_id);
    }
    ~NewBook() {
        // The book is dropped, not closed with a save, so new.xls is just a name the creating call
        // needs.
        if (m_id) XP_Cancel(m_id);
    }
    std::uint32_t id() const { return m_id; }
    // Looks the handle up on each call and dereferences the result, so it may be used only after
    // rc() was 0.
    CFCB& book() const { return *LookupBook(m_id); }
    int rc() const { return m_rc; }

private:
    TempDir m_dir;
    std::uint32_t m_id = 0;
    int m_rc = -1;
};

// ---- Caller buffers ---------------------------------------------------------

TEST(QueryBuffers, TextsStopAtTheCapacity) {
    // Format 170 has 17 characters and the sheet name 18, so both are cut at capacity 5 and fit at
    // 64.
    const Bytes s = BookStream(true, [](BiffBuilder& b) { b.Rec(0x041E, Format8(170, "0.000;[Red]-0.000")); },
                               {{u"A rather long name", 0, nullptr}});
    for (bool tmpl : {false, true}) {
        SCOPED_TRACE(tmpl ? "template" : "read");
        Book bk(s, tmpl);
        ASSERT_EQ(bk.rc(), 0);
        struct Case {
            // Counted in UTF-16 units with the terminating NUL included: 5 leaves room for four
            // characters.
            std::int32_t capacity;
            std::u16string want;
        } cases[] = {
            {1, u""},                          // room for the NUL only
            {5, u"A ra"},                      // cut, NUL at the end
            {64, u"A rather long name"},       // fits
        };
        for (const Case& c : cases) {
            // Larger than the largest capacity, 64, so that the unit just behind the allowed part,
            // buf[64], still lies inside the array and can be checked.
            std::array<char16_t, 70> buf;
            buf.fill(u'#');
            // The buffer is filled with # before each call; whatever the call did not write is
            // still # and shows up in the check behind the capacity.
            ASSERT_EQ(XP_GetSheetNameW(bk.id(), 0, buf.data(), c.capacity), 0);
            EXPECT_EQ(std::u16string(buf.data()), c.want) << c.capacity;
            EXPECT_EQ(buf[static_cast<std::size_t>(c.capacity)], u'#') << "wrote past the capacity";
            buf.fill(u'#');
            ASSERT_EQ(XP_GetFmtW(bk.id(), 170, buf.data(), c.capacity), 0);
            // substr clamps its length, so one expression serves all capacities: 1 gives an empty
            // text, 5 gives "0.00" and 64 gives the whole format.
            EXPECT_EQ(std::u16string(buf.data()), std::u16string(u"0.000;[Red]-0.000").substr(0, c.capacity - 1));
            EXPECT_EQ(buf[static_cast<std::size_t>(c.capacity)], u'#');
            // Font names: the capacity is in bytes.
            buf.fill(u'#');
            // An odd byte count on purpose: the spare byte must not count as a character. Capacity
            // 5 passes 11 bytes, which hold five whole units, so the result is "Aria" and the NUL;
            // the largest case passes 129 of the buffer's 140 bytes.
            ASSERT_EQ(XP_GetFontW(bk.id(), 0, buf.data(), 2 * c.capacity + 1, nullptr, nullptr, nullptr, nullptr), 0);
            EXPECT_EQ(std::u16string(buf.data()), std::u16string(u"Arial").substr(0, c.capacity - 1));
            EXPECT_EQ(buf[static_cast<std::size_t>(c.capacity)], u'#');
        }
        char16_t one[4];
        // A null buffer or a capacity of 0 leaves no room even for the NUL and is an argument
        // error. A negative sheet is not found, while the index equal to the sheet count answers a
        // plain 1, which callers must tell apart from success.
        EXPECT_EQ(XP_GetSheetNameW(bk.id(), 0, nullptr, 10), QY_E_ARG);
        EXPECT_EQ(XP_GetSheetNameW(bk.id(), 0, one, 0), QY_E_ARG);
        EXPECT_EQ(XP_GetSheetNameW(bk.id(), -1, one, 4), QY_E_NOTFOUND);
        EXPECT_EQ(XP_GetSheetNameW(bk.id(), 1, one, 4), 1) << "sheet of the count";
    }
}

// PALETTE: at most 56 colours, no more than the record holds, no more than
// the caller's array takes; colours come out as 0x00BBGGRR.
TEST(QueryBuffers, PaletteBounds) {
    struct Case {
        // count is what the record claims and stored what it really holds; want is the smallest of
        // count, stored, capacity and 56, or 0 when count is -1 and no record is written.
        int count, stored, capacity, want;
        const char* why;
    } cases[] = {
        {56, 56, 64, 56, "a full palette"},
        {300, 300, 400, 56, "a count above 56: the file format has 56 palette colours"},
        {56, 10, 64, 10, "a count above what the record holds"},
        {56, 56, 5, 5, "a caller's array of 5"},
        {0, 0, 64, 0, "an empty palette"},
        {-1, 0, 64, 0, "no PALETTE record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Bytes s = BookStream(true, [&](BiffBuilder& b) {
            if (c.count >= 0) b.Rec(0x0092, Palette(c.count, c.stored));
        }, {{u"S", 0, nullptr}});
        for (bool tmpl : {false, true}) {
            Book bk(s, tmpl);
            ASSERT_EQ(bk.rc(), 0);
            // One element more than the capacity, all set to a marker. No wanted count exceeds the
            // capacity, so out[want] exists in each case, even when the caller's array is filled
            // to the end.
            std::vector<std::uint32_t> out(static_cast<std::size_t>(c.capacity) + 1, 0xDEADBEEF);
            EXPECT_EQ(XP_GetPalette(bk.id(), out.data(), c.capacity), c.want);
            // Entry i has red i, green 2i and blue 3i, so swapped channels or shifted entries
            // show. Entry 10 must read 0x001E140A. The largest component is 3 * 55 = 165, which
            // still fits its byte.
            for (int i = 0; i < c.want; ++i)
                EXPECT_EQ(out[static_cast<std::size_t>(i)], static_cast<std::uint32_t>(i | (2 * i) << 8 | (3 * i) << 16));
            EXPECT_EQ(out[static_cast<std::size_t>(c.want)], 0xDEADBEEFu) << "wrote past what it reported";
        }
    }
}

// ---- Column widths ----------------------------------------------------------

// COLINFO: first, last, width, XF, options.
Bytes ColInfo(int first, int last, int width, int xf, int options) {
    // Six words, 12 data bytes; the last is the reserved word that completes the record. The
    // damage test writes a COLINFO without its final words to see it refused.
    return W16({first, last, width, xf, options, 0});
}

// GetStandWidth reads from the sheet's BOF; INDEX lets it jump to the last
// DBCELL it lists.  Each sheet here has a STANDARDWIDTH 0x0300 between INDEX
// and the cells (where no writer puts one) and 0x0500 after the cells, so
// the answer tells whether the walk jumped.
TEST(QueryColumns, StandardWidthJumpsOnlyForwardToADbcell) {
    // Where the INDEX points. Just the first target is one the walk may follow; the others fail on
    // direction, on the record found there or because the INDEX lists no DBCELL at all.
    enum Target { kForwardDbcell, kBackToBof, kIntoIndex, kForwardNotDbcell, kNoDbcellListed };
    struct Case {
        Target target;
        int want;
        const char* why;
    } cases[] = {
        {kForwardDbcell, 0x0500, "the INDEX names the DBCELL after the cells: jumps over them"},
        {kBackToBof, 0x0300, "an offset back to the sheet's BOF is not followed"},
        {kIntoIndex, 0x0300, "an offset to the INDEX itself is not followed"},
        {kForwardNotDbcell, 0x0300, "an offset forward to a record that is not a DBCELL is not followed"},
        {kNoDbcellListed, 0x0300, "an INDEX without DBCELL entries: its last word is no DBCELL offset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The callback fills these in while BookStream builds the book, so they mean nothing
        // before that call returns. They count from the start of the whole stream, which is why
        // they can be used as indexes into s and as INDEX offsets.
        std::size_t indexAt = 0, bofAt = 0, dbcellAt = 0, notDbcellAt = 0;
        SheetSpec sheet{u"S", 0, [&](BiffBuilder& b) {
                            bofAt = b.size() - 20;   // the sheet's BOF (BIFF8: 16 data bytes + header)
                            // The fixed part of INDEX is four dwords, 16 bytes. DBCELL offsets
                            // follow it, so an INDEX of just these 16 bytes lists none.
                            Bytes idx = Cat({W32(0), W32(0), W32(1), W32(0)});
                            // A placeholder for the one DBCELL offset. The DBCELL does not exist
                            // yet at this point, so its position is patched in after the stream is
                            // complete.
                            if (c.target != kNoDbcellListed) idx = Cat({idx, W32(0)});
                            indexAt = b.Rec(0x020B, idx);
                            b.Rec(0x0099, W16({0x0300}));
                            b.Row(0);
                            b.Number(0, 0, 1.0);
                            // A proper record boundary ahead of the INDEX, but with another
                            // identifier. It shows that the walk has to look at the record it
                            // would jump to and cannot rely on the direction alone.
                            notDbcellAt = b.Rec(0x0200, Bytes(14, 0));   // DIMENSIONS, out of place
                            dbcellAt = b.Rec(0x00D7, Cat({W32(40), W16({0})}));
                            b.Rec(0x023E, W16({0x06B6, 0, 0, 0, 0, 0, 0, 0, 0}));
                            // Reached first only by a walk that jumped; one that goes record by
                            // record meets the 0x0300 before the cells and stops there.
                            b.Rec(0x0099, W16({0x0500}));
                        }};
        Bytes s = BookStream(true, nullptr, {sheet});
        // Patch the INDEX's last dword now that the offsets are known.
        const std::size_t last = indexAt + 4 + (c.target == kNoDbcellListed ? 12 : 16);
        // Without a listed DBCELL the patched dword is the fourth, at data offset 12, and it gets
        // the real DBCELL offset. A reader that took the last dword without checking the record's
        // length would jump and answer 0x0500; with an entry the dword sits at offset 16.
        const std::uint32_t target = c.target == kForwardDbcell     ? static_cast<std::uint32_t>(dbcellAt)
                                     : c.target == kBackToBof       ? static_cast<std::uint32_t>(bofAt)
                                     : c.target == kIntoIndex       ? static_cast<std::uint32_t>(indexAt)
                                     : c.target == kForwardNotDbcell ? static_cast<std::uint32_t>(notDbcellAt)
                                                                     : static_cast<std::uint32_t>(dbcellAt);
        PutU32(&s[last], target);
        Book bk(s, false);
        ASSERT_EQ(bk.rc(), 0);
        EXPECT_EQ(GetStandWidth(bk.id(), 0), c.want);
        // Column 7 has no COLINFO, so its width has to come from the same walk and agree with
        // GetStandWidth.
        EXPECT_EQ(XP_GetColWidth(bk.id(), 0, 7), c.want) << "a column without COLINFO";
    }
}

// Column answers must come from the records alone, not from where an earlier question left the
// reader. The same eight questions are put in three orders, each time to a newly opened book so
// that nothing carries over from one order to the next.
TEST(QueryColumns, AnswersDoNotDependOnTheOrderOfTheQuestions) {
    // COLINFOs for 2-3 (width 0x0A00, XF 20), 5 (hidden), 10 (0x0400, XF
    // 21); a standard width 0x0280; a second COLINFO over 3 that the first
    // one wins against.
    const Bytes s = BookStream(true, nullptr, {{u"S", 0, [](BiffBuilder& b) {
        b.Rec(0x007D, ColInfo(2, 3, 0x0A00, 20, 0));
        b.Rec(0x007D, ColInfo(3, 3, 0x0111, 19, 0));
        // Option bit 0 hides the column: the width is reported as 0 although the record says
        // 0x0900, but the XF number 15 is still given.
        b.Rec(0x007D, ColInfo(5, 5, 0x0900, 15, 1));
        b.Rec(0x007D, ColInfo(10, 10, 0x0400, 21, 0));
        b.Row(0);
        b.Number(0, 0, 1.0);
        // Stands behind the columns and cells, so a question about a column without COLINFO has to
        // read past all of them.
        b.Rec(0x0099, W16({0x0280}));
    }}});
    struct Want {
        // An xf of -1 means that no COLINFO covers the column, and the width is then the standard
        // 0x0280.
        int col, width, xf;
    } want[] = {{0, 0x0280, -1}, {2, 0x0A00, 20}, {3, 0x0A00, 20}, {4, 0x0280, -1},
                {5, 0, 15},      {10, 0x0400, 21}, {11, 0x0280, -1}, {255, 0x0280, -1}};
    // Indexes into want, not column numbers. The third order asks for columns 10, 2, 255, 0, 4,
    // 11, 3 and 5, so it keeps jumping back over records that were already passed.
    const int orders[][8] = {{0, 1, 2, 3, 4, 5, 6, 7}, {7, 6, 5, 4, 3, 2, 1, 0}, {5, 1, 7, 0, 3, 6, 2, 4}};
    for (const auto& order : orders) {
        Book bk(s, false);
        ASSERT_EQ(bk.rc(), 0);
        for (int k : order) {
            EXPECT_EQ(XP_GetColWidth(bk.id(), 0, want[k].col), want[k].width) << "column " << want[k].col;
            EXPECT_EQ(XP_GetColXfNo(bk.id(), 0, want[k].col), want[k].xf) << "column " << want[k].col;
        }
        // A negative column has width 0, the same answer as a hidden one. A sheet index equal to
        // the count gives 1 from both functions, the answer XP_GetSheetNameW uses for it too.
        EXPECT_EQ(XP_GetColWidth(bk.id(), 0, -1), 0);
        EXPECT_EQ(XP_GetColWidth(bk.id(), 1, 0), 1) << "sheet of the count";
        EXPECT_EQ(XP_GetColXfNo(bk.id(), 1, 0), 1);
    }
}

// ---- Row heights --------------------------------------------------------------

// ROW: row, columns, height word, two reserved words, options, XF.
Bytes Row(int row, int height, int options) { return W16({row, 0, 1, height, 0, 0, options | 0x0100, 15}); }

TEST(QueryRows, HeightsHiddenRowsAndTheDefaultHeightFlag) {
    const Bytes s = BookStream(true, nullptr, {{u"S", 0, [](BiffBuilder& b) {
        // Heights are stored in twips, twenty to the point, so 300 is 15 points. This is the
        // answer for rows without a record and for rows that carry the default-height flag.
        b.Rec(0x0225, W16({0, 300}));   // DEFAULTROWHEIGHT: 15 points
        b.Rec(0x0208, Row(1, 400, 0x40));
        // Option bit 0x20 hides the row, and the answer is 0 although the record still holds 400
        // twips; 0x40 marks a height set by hand.
        b.Rec(0x0208, Row(2, 400, 0x60));            // hidden
        b.Rec(0x0208, Row(3, 0x8000 | 255, 0));      // default height flag
        b.Rec(0x0208, Row(7, 500, 0x40));
        // Row 5 stands behind row 7, so a search that gives up at the first higher row number
        // would miss it and answer the default 15 instead of 260 / 20 = 13.
        b.Rec(0x0208, Row(5, 260, 0x40));            // out of order
        b.Rec(0x0208, Row(7, 600, 0x40));            // a second ROW for 7
        b.Number(1, 0, 1.0);
    }}});
    struct Case {
        int row;
        // In points. The expected heights are whole numbers, which a double holds exactly, so
        // plain equality is enough.
        double want;
        const char* why;
    } cases[] = {
        {1, 20.0, "400 twips"},
        {2, 0.0, "hidden"},
        {3, 15.0, "bit 15: the sheet's default height, not 0x80FF twips"},
        {4, 15.0, "no ROW record: the default height"},
        {5, 13.0, "a ROW record after a later row's"},
        {7, 25.0, "two ROW records: the first counts (read books; a template keeps the last)"},
        {65535, 15.0, "last row"},
    };
    for (bool tmpl : {false, true}) {
        Book bk(s, tmpl);
        ASSERT_EQ(bk.rc(), 0);
        for (int pass = 0; pass < 2; ++pass)   // the same answers asked again, backwards
            for (std::size_t i = 0; i < std::size(cases); ++i) {
                // The second pass counts down from the last of the seven cases, beginning with row
                // 65535, so rows near the start are asked for after the end of the sheet has been
                // reached.
                const Case& c = cases[pass ? std::size(cases) - 1 - i : i];
                // With two ROW records for row 7 the kinds of book differ on purpose: reading
                // answers 500 twips, a template 600. The table holds the reading answer.
                if (tmpl && c.row == 7) continue;
                EXPECT_EQ(XP_GetRowHeight(bk.id(), 0, c.row), c.want) << (tmpl ? "template: " : "read: ") << c.why;
            }
        // This function returns a double, so special answers share the range of heights: sheet -1
        // gives the built-in default of 13.5 points, the index equal to the sheet count gives 1.0,
        // and below an unknown handle gives -3.0.
        EXPECT_EQ(XP_GetRowHeight(bk.id(), -1, 0), 13.5);
        EXPECT_EQ(XP_GetRowHeight(bk.id(), 1, 0), 1.0);
    }
    EXPECT_EQ(XP_GetRowHeight(0, 0, 0), -3.0);
}

// ---- Damaged sheets -------------------------------------------------------------

// Stream offset of the n-th record with that identifier.
std::size_t FindRecord(const Bytes& s, std::uint16_t id, int n = 0) {
    for (std::size_t pos = 0; pos + 4 <= s.size(); pos += 4 + GetU16(&s[pos + 2]))
        if (GetU16(&s[pos]) == id && n-- == 0) return pos;
    return s.size();
}

TEST(QueryDamage, RecordsThatDoNotHoldTheirFieldsGiveTheDefaults) {
    // The first sheet is sound in itself: its COLINFO sets width 0x0A00 and XF 20 for columns 0 to
    // 255. Once its start is lost, neither value may appear in an answer.
    const Bytes good = BookStream(true, nullptr, {
        {u"Lost", 0, [](BiffBuilder& b) { b.Rec(0x007D, ColInfo(0, 255, 0x0A00, 20, 0)); }},
        {u"Short", 0, [](BiffBuilder& b) {
            b.Rec(0x020B, Cat({W32(0), W32(0), W32(1), W32(0), W32(0x7FFFFFF0)}));   // DBCELL past the end
            // Width and XF are present in these 8 bytes, yet the record counts as unusable as a
            // whole: the checks below expect the default width and -1, not 0x0A00 and 20.
            b.Rec(0x007D, W16({0, 255, 0x0A00, 20}));   // COLINFO without its options
            // The height word 400 is inside the 12 bytes that remain, but a ROW has 16. Taking it
            // would give 20 points; the expected answer is 13.5, since DEFAULTROWHEIGHT is cut
            // short as well.
            b.Rec(0x0208, W16({1, 0, 1, 400, 0, 0}));   // ROW cut short
            b.Rec(0x0225, W16({0}));                    // DEFAULTROWHEIGHT without its height
            b.Rec(0x023E, Bytes{0});                    // WINDOW2 of one byte
            // The single byte is 1, so reading it as the flag would make the sheet protected; a
            // PROTECT needs its whole word.
            b.Rec(0x0012, Bytes{1});                    // PROTECT of one byte
            // A range takes four words. Behind the count there are five, which makes one range and
            // a stray word, so the count has to be cut from 32767 to 1.
            b.Rec(0x00E5, W16({0x7FFF, 1, 2, 3, 4, 5}));   // MERGEDCELLS claiming 32767 ranges, holding 1
            b.Rec(0x0099, Bytes{});                     // STANDARDWIDTH without its word
        }},
    });
    Bytes s = good;
    // The first four data bytes of a BOUNDSHEET are the stream offset of its sheet's BOF; the 4
    // steps over the record header. The change is made in a copy after building, since the builder
    // writes valid offsets.
    PutU32(&s[FindRecord(s, 0x0085, 0) + 4], 0x00FFFFF0);   // sheet 0's BOF beyond the stream
    for (bool tmpl : {false, true}) {
        SCOPED_TRACE(tmpl ? "template" : "read");
        Book bk(s, tmpl);
        if (tmpl && bk.rc() != 0) continue;   // the loader may refuse a sheet it cannot find
        ASSERT_EQ(bk.rc(), 0);
        // Sheet -1 asks for the default width that belongs to no sheet. Taking it from the book
        // keeps a fixed number out of the comparisons below.
        const std::int32_t unit = XP_GetColWidth(bk.id(), -1, 0);
        for (int sheet : {0, 1}) {
            EXPECT_EQ(XP_GetColWidth(bk.id(), sheet, 3), unit) << sheet;
            EXPECT_EQ(XP_GetColXfNo(bk.id(), sheet, 3), -1) << sheet;
            EXPECT_EQ(GetStandWidth(bk.id(), sheet), unit) << sheet;
            EXPECT_EQ(XP_GetRowHeight(bk.id(), sheet, 1), 13.5) << sheet;
            EXPECT_EQ(XP_GetDspZeros(bk.id(), sheet), 1) << sheet;
            std::int32_t flag = -1;
            // The call itself succeeds on a damaged sheet and sets the flag to 0. The start value
            // of -1 shows that the flag really was written.
            EXPECT_EQ(XP_IsProtectedSheet(bk.id(), sheet, &flag), 0);
            EXPECT_EQ(flag, 0) << sheet;
        }
        EXPECT_EQ(XP_GetfMCellCnt(bk.id(), 0), 0);
        // The surviving range is checked for reading alone; a template's answer is left open here.
        if (!tmpl) {
            EXPECT_EQ(XP_GetfMCellCnt(bk.id(), 1), 1) << "the range that is there";
        }
    }
}

// ---- Protection, zero display, tab selection, merged ranges ------------------

TEST(QuerySheetState, ProtectionZerosAndEmbeddedCharts) {
    // Nine words with the options in the first. Bit 0x0010 shows zeros and bit 0x0200 marks the
    // tab as selected: 0x06A6 has the second without the first, 0x00B6 the first without the
    // second.
    auto window2 = [](int flags) { return W16({flags, 0, 0, 0, 0, 0, 0, 0, 0}); };
    // MERGEDCELLS: count, ranges (first row, last row, first col, last col).
    auto merged = [](int count, std::vector<std::array<int, 4>> ranges) {
        // The count is a separate argument, so a record can claim more ranges than it holds.
        Bytes d = W16({count});
        for (const auto& r : ranges) d = Cat({d, W16({r[0], r[1], r[2], r[3]})});
        return d;
    };
    const Bytes s = BookStream(true, nullptr, {
        {u"Zero", 0, [&](BiffBuilder& b) {
            b.Rec(0x0012, W16({0}));                 // PROTECT 0: not protected
            b.Rec(0x023E, window2(0x06A6));          // zeros hidden, tab selected
            b.Rec(0x00E5, merged(3, {{0, 1, 0, 2}, {4, 4, 1, 3}}));   // claims 3, holds 2
        }},
        {u"One", 0, [&](BiffBuilder& b) {
            b.Rec(0x0012, W16({1}));
            b.Rec(0x023E, window2(0x00B6));
        }},
        {u"Chart", 0x0200, [&](BiffBuilder& b) { b.Rec(0x0012, W16({1})); }},   // a protected chart sheet
        {u"Embedded", 0, [&](BiffBuilder& b) {
            b.Rec(0x00E5, merged(1, {{2, 3, 2, 3}}));
            // Opens a substream inside the sheet, which its own EOF ends. The records in between
            // belong to the chart: counted for the sheet they would make it protected and hide its
            // zeros, and the range at row 9 would be a second one. The walk has to step over the
            // whole substream and go on with the sheet.
            b.Bof(true, false);                      // a chart inside the sheet
            b.Rec(0x0012, W16({1}));
            b.Rec(0x00E5, merged(1, {{9, 9, 9, 9}}));
            b.Rec(0x023E, window2(0));
            b.Eof();
        }},
    });
    struct Want {
        // Sheet 2 has no WINDOW2, so it shows the defaults: zeros displayed and tab not selected.
        // Sheet 3 gets the same values, because the WINDOW2 of its chart does not count.
        int sheet, protect, zeros, tab, merges;
    } want[] = {{0, 0, 0, 1, 2}, {1, 1, 1, 0, 0}, {2, 1, 1, 0, 0}, {3, 0, 1, 0, 1}};
    Book bk(s, false);
    ASSERT_EQ(bk.rc(), 0);
    for (const Want& w : want) {
        SCOPED_TRACE(w.sheet);
        std::int32_t flag = -1;
        EXPECT_EQ(XP_IsProtectedSheet(bk.id(), w.sheet, &flag), 0);
        EXPECT_EQ(flag, w.protect);
        EXPECT_EQ(XP_GetDspZeros(bk.id(), w.sheet), w.zeros);
        EXPECT_EQ(XP_GetfMCellCnt(bk.id(), w.sheet), w.merges);
        std::int32_t tab = -1;
        // XP_GetTabSelected takes no sheet number and answers for the current sheet, so this call
        // has to come first. Its own result, -7, is expected for each of the four sheets.
        EXPECT_EQ(XP_ReadW(bk.id(), w.sheet, 0, 0, nullptr, nullptr, nullptr, nullptr, 0), -7);   // makes it current
        EXPECT_EQ(XP_GetTabSelected(bk.id(), &tab), 0);
        EXPECT_EQ(tab, w.tab);
    }
    EXPECT_EQ(XP_CheckProtectedSheet(bk.id()), QY_PROTECTED) << "sheet One";

    std::array<MCELLRECT_t, 3> r;
    r.fill(MCELLRECT_t{7, 7, 7, 7});
    EXPECT_EQ(XP_GetfMCellScope(bk.id(), 0, r.data(), 3), 0);
    // The order changes on the way out. The record holds first row, last row, first column, last
    // column; the structure starts with first column and first row, then last column and last row.
    // So the stored 0, 1, 0, 2 comes out as 0, 0, 2, 1.
    EXPECT_EQ(r[0], (MCELLRECT_t{0, 0, 2, 1}));
    EXPECT_EQ(r[1], (MCELLRECT_t{1, 4, 3, 4}));
    EXPECT_EQ(r[2], MCELLRECT_t{}) << "cleared";
    // Filled again so that the marker in r[1] proves the call stops after the one entry asked for,
    // although the sheet has a second range to give.
    r.fill(MCELLRECT_t{7, 7, 7, 7});
    EXPECT_EQ(XP_GetfMCellScope(bk.id(), 0, r.data(), 1), 0);
    EXPECT_EQ(r[1], (MCELLRECT_t{7, 7, 7, 7})) << "only the given count is touched";
    EXPECT_EQ(XP_IsProtectedSheet(bk.id(), 4, nullptr), QY_E_ARG);
    // Sheet 4 is one past the last and gives an argument error here, unlike the widths and names,
    // which answer 1 for that index.
    EXPECT_EQ(XP_GetDspZeros(bk.id(), 4), QY_E_ARG);
}

// The check of the whole book passes over chart sheets, while XP_IsProtectedSheet reports a chart
// sheet's own flag as 1. Sheet A carries PROTECT 0, so the protected chart is the one thing that
// could wrongly turn the answer to QY_PROTECTED.
TEST(QuerySheetState, AProtectedChartSheetDoesNotCount) {
    const Bytes s = BookStream(true, nullptr, {{u"A", 0, [](BiffBuilder& b) { b.Rec(0x0012, W16({0})); }},
                                               {u"Chart", 0x0200, [](BiffBuilder& b) { b.Rec(0x0012, W16({1})); }}});
    for (bool tmpl : {false, true}) {
        Book bk(s, tmpl);
        ASSERT_EQ(bk.rc(), 0);
        EXPECT_EQ(XP_CheckProtectedSheet(bk.id()), 0) << (tmpl ? "template" : "read");
    }
}

TEST(QuerySheetState, ProtectZeroInTemplates) {
    // Only a PROTECT with value 0 (as xlwt and Gnumeric write on every
    // sheet), and a chart-less book: nothing is protected.
    const Bytes s = BookStream(true, nullptr, {{u"A", 0, [](BiffBuilder& b) { b.Rec(0x0012, W16({0})); }},
                                               {u"B", 0, [](BiffBuilder& b) { b.Rec(0x0012, W16({1})); }}});
    // The value in the record decides, not its presence: A carries a PROTECT and still answers 0.
    // B with value 1 is what makes the check of the whole book answer QY_PROTECTED.
    Book bk(s, true);
    ASSERT_EQ(bk.rc(), 0);
    std::int32_t flag = -1;
    EXPECT_EQ(XP_IsProtectedSheet(bk.id(), 0, &flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(XP_IsProtectedSheet(bk.id(), 1, &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(XP_CheckProtectedSheet(bk.id()), QY_PROTECTED);
}

// ---- Number formats -------------------------------------------------------------

TEST(QueryFormats, BuiltinTablesOfBothCultures) {
    // Number 14 exists in both built-in tables, so one FORMAT record can show that the book's own
    // text goes before the table of either culture.
    const Bytes s = BookStream(true, [](BiffBuilder& b) { b.Rec(0x041E, Format8(14, "dd/mm/yyyy")); },
                               {{u"S", 0, nullptr}});
    struct Case {
        // Culture 1 selects the US table and 0 the Japanese one.
        int culture, number;
        std::u16string want;   // empty: no text (read books: QY_E_NOTFOUND)
        const char* why;
    } cases[] = {
        {1, 0, u"General", "US table 0"},
        {1, 22, u"m/d/yyyy h:mm", "US table 22"},
        {1, 23, u"", "23-36 are East Asian built-ins"},
        {1, 37, u"#,##0_);(#,##0)", "US table 37"},
        {1, 49, u"@", "US table 49, the last"},
        {1, 50, u"", "past the table"},
        {1, 57, u"", "era format: Japanese table only"},
        {1, 14, u"dd/mm/yyyy", "a FORMAT record replaces the built-in text"},
        {0, 57, u"ge.m.d", "Japanese table 57"},
        {0, 5, uR"x("\"#,##0;"\"\-#,##0)x", "Japanese table 5: yen sign as 0x5C"},
        {0, 0, u"", "the Japanese table has no 0"},
        {0, 14, u"dd/mm/yyyy", "FORMAT record over the Japanese 14"},
    };
    for (bool tmpl : {false, true}) {
        Book bk(s, tmpl);
        ASSERT_EQ(bk.rc(), 0);
        for (const Case& c : cases) {
            // The book stays open while the culture changes from case to case, so the table has to
            // be chosen at the time of the question and not when the book is loaded.
            CultureGuard g(c.culture);
            // Starts with a text of its own, so a number without a format must actively store a
            // NUL to pass; leaving the buffer alone would fail the comparison below.
            char16_t buf[64] = u"x";
            const int rc = XP_GetFmtW(bk.id(), c.number, buf, 64);
            EXPECT_EQ(std::u16string(buf), c.want) << c.why;
            // The kinds of book agree on the text but not on the result: for an unknown number a
            // read book answers QY_E_NOTFOUND, a template answers 0 with an empty text.
            EXPECT_EQ(rc, (c.want.empty() && !tmpl) ? QY_E_NOTFOUND : 0) << c.why;
        }
    }
    // The US 14 without a FORMAT record.
    CultureGuard g(1);
    // Asks the tables directly, with the culture as an argument, because in the book above number
    // 14 is covered by the FORMAT record.
    EXPECT_EQ(std::u16string(BuiltinFormatText(1, 14)), u"m/d/yyyy");
    EXPECT_EQ(std::u16string(BuiltinFormatText(0, 14)), u"yyyy/m/d");
}

// What makes a number a date: the format text, scanned outside brackets,
// quotes, escapes and the word General.
TEST(QueryFormats, DataTypeOfNumbers) {
    CultureGuard g(1);
    struct Case {
        const char16_t* format;   // null: General (no format of its own)
        // Tells whether the cell is written as an integer, which answers 1, or as a double, which
        // answers 2. A date format goes before both and gives 3.
        bool integer;
        int want;
        const char* why;
    } cases[] = {
        {u"yyyy/m/d", false, 3, "a date"},
        {u"yyyy/m/d", true, 3, "an integer shown as a date"},
        {u"0.00", false, 2, "no date letter"},
        {u"#,##0;[Red]-#,##0", false, 2, "the bracketed colour is skipped"},
        {u"#,##0;[Red]-#,##0", true, 1, "an integer"},
        {uR"x("Day "0)x", false, 2, "letters inside quotes"},
        {uR"x(\D\a\y 0)x", false, 2, "letters after backslashes"},
        {u"General", false, 2, "General"},
        {u"GENERAL;-General", false, 2, "General in any case"},
        {u"G/標準", false, 2, "the Japanese General"},
        {u"[h]:mm", false, 3, "elapsed hours"},
        {u"mm:ss.0", false, 3, "minutes and seconds"},
        {nullptr, false, 2, "no format of its own"},
    };
    NewBook nb;
    ASSERT_EQ(nb.rc(), 0);
    int row = 0;
    for (const Case& c : cases) {
        // The arguments after the sheet are column, then row, so the cases run down column 0.
        // 43831.25 is 2020-01-01 at six in the morning, a number that makes sense as a date and as
        // a plain value, so the format alone has to decide.
        if (c.integer) ASSERT_EQ(XP_WriteInt(nb.id(), 0, 0, row, 5), 0);
        else ASSERT_EQ(XP_WriteDouble(nb.id(), 0, 0, row, 43831.25), 0);
        if (c.format) {
            CELLATTR_t a;
            // Gives the number under which the book knows this text; a negative result is a
            // failure and must be caught before the number is narrowed to 16 bits.
            const std::int32_t fmt = XP_FmtNoW(nb.id(), c.format);
            ASSERT_GE(fmt, 0) << c.why;
            a.FmtNo = static_cast<std::int16_t>(fmt);
            ASSERT_EQ(XP_SetAttr2(nb.id(), 0, 0, row, &a), 0);
        }
        EXPECT_EQ(XM_GetDataType(nb.id(), 0, 0, row), c.want) << c.why;
        ++row;
    }
    // Column 1 has this text and column 2 nothing at all. Both give 0, so that answer cannot tell
    // text from an empty place.
    ASSERT_EQ(XP_WriteStrW(nb.id(), 0, 1, 0, u"text"), 0);
    EXPECT_EQ(XM_GetDataType(nb.id(), 0, 1, 0), 0) << "text";
    EXPECT_EQ(XM_GetDataType(nb.id(), 0, 2, 0), 0) << "no cell";
}

// ---- Fonts and attributes -----------------------------------------------------------

TEST(QueryFonts, NumberingStyleBitsAndCellFonts) {
    const Bytes s = BookStream(true, [](BiffBuilder& b) {
        // Fonts 5 to 8 (records 5 to 8 after the five defaults; number 4
        // is the fifth record's gap).
        b.Rec(0x0031, Font(240, 0x0002, 10, 700, 1, 1, "Bold Italic Super"));
        // Colour 0x7FFF is the automatic colour and is reported as 0. Weight 400 is not bold,
        // 0x0008 is struck out and the first 2 is subscript, which makes style 4 | 16; 180 twips
        // are 9 points.
        b.Rec(0x0031, Font(180, 0x0008, 0x7FFF, 400, 2, 2, "Strike Sub"));
        b.Rec(0x0031, Font(200, 0, 12, 900, 0, 0x21, "Heavy"));
        b.Rec(0x0031, Font(200, 0, 12, 400, 0, 0, "A name of thirty-three characters"));
        // Font number 4 is never used in the file, so from the fifth record on the number is one
        // more than the record's index. Record 5, the first one added here, therefore has number
        // 6.
        b.Rec(0x00E0, Xf8(6, 0));    // XF 21: font 6
        b.Rec(0x00E0, Xf8(9, 0));    // XF 22: font 9, the long name
        b.Rec(0x00E0, Xf8(40, 0));   // XF 23: a font the book lacks
    }, {{u"S", 0, [](BiffBuilder& b) {
        // Head takes row, column and XF. The cells are BLANK records, since only their XF matters
        // for finding a font.
        Bytes c = BiffBuilder::Head(0, 0, 21);
        b.Rec(0x0201, c);
        b.Rec(0x0201, BiffBuilder::Head(0, 1, 22));
        b.Rec(0x0201, BiffBuilder::Head(0, 2, 23));
        b.Rec(0x0201, BiffBuilder::Head(0, 3, 15));
    }}});
    struct Case {
        int no;
        std::u16string name;
        double point;
        // Style is a sum of bits: 1 bold, 2 italic, 4 struck out, 8 superscript, 16 subscript.
        // Underline is the stored byte as it is, so 0x21 comes back unchanged.
        int colour, style, uline;
    } cases[] = {
        {0, u"Arial", 10.0, 0, 0, 0},
        {6, u"Bold Italic Super", 12.0, 10, 1 | 2 | 8, 1},
        {7, u"Strike Sub", 9.0, 0, 4 | 16, 2},
        {8, u"Heavy", 10.0, 12, 1, 0x21},
    };
    for (bool tmpl : {false, true}) {
        SCOPED_TRACE(tmpl ? "template" : "read");
        Book bk(s, tmpl);
        ASSERT_EQ(bk.rc(), 0);
        for (const Case& c : cases) {
            char16_t name[64];
            double pt = 0;
            // None of the expected values is -9, so an output that the call forgot to set shows in
            // the comparison.
            std::int32_t colour = -9, style = -9, uline = -9;
            ASSERT_EQ(XP_GetFontW(bk.id(), c.no, name, sizeof name, &pt, &colour, &style, &uline), 0) << c.no;
            EXPECT_EQ(std::u16string(name), c.name);
            EXPECT_EQ(pt, c.point);
            EXPECT_EQ(colour, c.colour);
            EXPECT_EQ(style, c.style);
            EXPECT_EQ(uline, c.uline);
        }
        char16_t name[64];
        double pt = 0;
        // Number 4: a read book has none; an edited book answers the fifth
        // record, as for 5.
        EXPECT_EQ(XP_GetFontW(bk.id(), 4, name, sizeof name, &pt, nullptr, nullptr, nullptr), tmpl ? 0 : QY_E_NOTFOUND);
        // A number far beyond the fonts is not found in a read book, while a template still
        // returns 0. Callers cannot take that 0 as proof that the font exists.
        EXPECT_EQ(XP_GetFontW(bk.id(), 40, name, sizeof name, &pt, nullptr, nullptr, nullptr), tmpl ? 0 : QY_E_NOTFOUND);

        // The font of a cell.
        std::int32_t colour, style, uline, no = -9;
        // Goes from the cell to its XF and from there to the font: column 0 has XF 21, which names
        // font 6. The last output gives that font number back.
        ASSERT_EQ(XP_GetFontItemW(bk.id(), 0, 0, 0, name, sizeof name, &pt, &colour, &style, &uline, &no), 0);
        EXPECT_EQ(std::u16string(name), u"Bold Italic Super");
        EXPECT_EQ(no, 6);
        EXPECT_EQ(style, 1 | 2 | 8);
        EXPECT_EQ(XP_GetFontItemW(bk.id(), 0, 1, 0, name, 68, &pt, &colour, &style, &uline, &no), 0)
            << "33 units and the NUL fit 68 bytes";
        // 66 bytes hold the 33 characters but not the NUL. This function then refuses, whereas
        // XP_GetFontW cuts the name to fit.
        EXPECT_EQ(XP_GetFontItemW(bk.id(), 0, 1, 0, name, 66, &pt, &colour, &style, &uline, &no), QY_E_NOTFOUND)
            << "a name longer than the buffer";
        EXPECT_EQ(XP_GetFontItemW(bk.id(), 0, 2, 0, name, sizeof name, &pt, &colour, &style, &uline, &no), QY_E_NOTFOUND)
            << "a font the book lacks";
        for (int col : {3, 9}) {   // XF 15, and no cell
            ASSERT_EQ(XP_GetFontItemW(bk.id(), 0, col, 0, name, sizeof name, &pt, &colour, &style, &uline, &no), 0);
            // A cell with the default XF and a missing cell are both a success without a font: an
            // empty name and -1 in the numbers. The outputs still hold values from the calls
            // above, so they have to be reset.
            EXPECT_EQ(name[0], 0);
            EXPECT_EQ(pt, -1.0);
            EXPECT_EQ(colour, -1);
            EXPECT_EQ(no, -1);
        }
        EXPECT_EQ(XP_GetFontItemW(bk.id(), 5, 0, 0, name, sizeof name, &pt, &colour, &style, &uline, &no), QY_E_NOTFOUND);
    }
}

TEST(QueryFonts, EditedBiff5BooksReadTheirFonts) {
    NewBook nb(95);
    ASSERT_EQ(nb.rc(), 0);
    char16_t name[64];
    double pt = 0;
    std::int32_t style = -9;
    ASSERT_EQ(XP_GetFontW(nb.id(), 1, name, sizeof name, &pt, nullptr, &style, nullptr), 0);
    EXPECT_EQ(style, 1) << "BIFF5 font 1 of a new book is bold";
    // BIFF5 stores font names as bytes of a code page, so a correct Japanese name here also shows
    // that it was converted to UTF-16.
    ASSERT_EQ(XP_GetFontW(nb.id(), 3, name, sizeof name, &pt, nullptr, &style, nullptr), 0);
    EXPECT_EQ(style, 1 | 2);
    EXPECT_EQ(std::u16string(name), u"明朝");
    EXPECT_EQ(pt, 11.0);
}

TEST(QueryAttributes, SetsOfXfsInBothKindsOfBook) {
    // XF 17 carries format 14 and font 5, as the first cell XFs of xlwt's
    // books do below 21; XF 21 format 2 and font 6.
    const Bytes s = BookStream(true, [](BiffBuilder& b) {
        // The last argument of BookStream is false, and the counts checked below come out as
        // exactly these six fonts and 22 XFs. Six records use the numbers 0 to 3, 5 and 6, which
        // makes font 6 the last one.
        for (int i = 0; i < 6; ++i) b.Rec(0x0031, Font(200, 0, 0x7FFF, 400, 0, 0, "Arial"));
        for (int i = 0; i < 22; ++i) b.Rec(0x00E0, i == 17 ? Xf8(5, 14) : i == 21 ? Xf8(6, 2) : Xf8(0, 0));
    }, {{u"S", 0, [](BiffBuilder& b) {
        b.Rec(0x0201, BiffBuilder::Head(0, 0, 21));
        b.Rec(0x0201, BiffBuilder::Head(0, 1, 17));
    }}}, false);
    for (bool tmpl : {false, true}) {
        SCOPED_TRACE(tmpl ? "template" : "read");
        Book bk(s, tmpl);
        ASSERT_EQ(bk.rc(), 0);
        struct Case {
            // Item 0 is the number format and item 1 the font. XF 30 lies beyond the 22 in the
            // book and still succeeds, with 0 for both.
            int xf, item, want;
        } cases[] = {{17, 0, 14}, {17, 1, 5}, {21, 0, 2}, {21, 1, 6}, {30, 0, 0}, {30, 1, 0}};
        for (const Case& c : cases) {
            std::int32_t v = -9;
            EXPECT_EQ(XP_GetAttrDetails(bk.id(), c.xf, c.item, &v), 0);
            EXPECT_EQ(v, c.want) << "xf " << c.xf << " item " << c.item;
        }
        std::int32_t v = -9;
        // Items run from 0 to 16. The next one is no error, but the output keeps what the caller
        // put there.
        EXPECT_EQ(XP_GetAttrDetails(bk.id(), 21, 17, &v), 0);
        EXPECT_EQ(v, -9) << "item 17 leaves the output";
        EXPECT_EQ(XM_GetCellFntNo(bk.id(), 17), 5);
        CELLATTR_t a;
        EXPECT_EQ(XP_GetAttr(bk.id(), 17, &a), 0);
        EXPECT_EQ(a.FmtNo, 14);
        // Here a missing XF is an error, unlike in XP_GetAttrDetails. 22 is the first number past
        // the end, and -1 stands for the default cell format, XF 15.
        EXPECT_EQ(XP_GetAttr(bk.id(), 22, &a), QY_E_NOTFOUND);
        EXPECT_EQ(XP_GetAttr(bk.id(), -1, &a), 0) << "XF 15";
        EXPECT_EQ(XP_GetAttr(bk.id(), 15, nullptr), QY_E_ARG);
        std::int32_t xfs = 0, fmts = -1, fnts = 0;
        // Fonts are counted as records, so the answer is 6 even though the highest font number is
        // also 6 and number 4 is skipped. There are no FORMAT records; fmts starts at -1 to show
        // that the 0 was written.
        EXPECT_EQ(XP_GetAttrCnt(bk.id(), &xfs, &fmts, &fnts), 0);
        EXPECT_EQ(xfs, 22);
        EXPECT_EQ(fmts, 0);
        EXPECT_EQ(fnts, 6);
        std::int32_t xf = -1;
        // XP_GetCellAttr has no sheet argument and works on the selected sheet, so the selection
        // must come first. It answers for edited books; a read book gives QY_E_MODE.
        XP_SelSheetNo(bk.id(), 0);
        EXPECT_EQ(XP_GetCellAttr(bk.id(), 1, 0, &xf), tmpl ? 0 : QY_E_MODE);
        if (tmpl) {
            EXPECT_EQ(xf, 17);
        }
        // A date format below 21 makes a date.
        CultureGuard g(1);
        // The cell has the date format 14 through XF 17, but it is blank and holds no number, so
        // its type stays 0.
        EXPECT_EQ(XM_GetDataType(bk.id(), 0, 1, 0), 0) << "a blank cell";
    }
}

TEST(QueryAttributes, DetailsOfEveryItem) {
    NewBook nb;
    ASSERT_EQ(nb.rc(), 0);
    CELLATTR_t a;
    // The p fields and the two pattern colours get the values 10 to 16, each once, so any two that
    // are swapped on the way into the XF or out of it show up below.
    a.sTop = 2, a.pTop = 10, a.sBtm = 5, a.pBtm = 11, a.sLft = 1, a.pLft = 12, a.sRit = 3, a.pRit = 13;
    a.fPat = 3, a.fPatFG = 14, a.fPatBG = 15, a.sgDiag = 1, a.sDiag = 4, a.pDiag = 16;
    ASSERT_EQ(XP_SetAttr2(nb.id(), 0, 0, 0, &a), 0);
    std::int32_t xf = -1;
    ASSERT_EQ(XP_SelSheetNo(nb.id(), 0), 0);
    ASSERT_EQ(XP_GetCellAttr(nb.id(), 0, 0, &xf), 0);
    // Numbers 0 to 20 are taken by the XFs a new book starts with, so a format made for a cell has
    // to come after them.
    EXPECT_GE(xf, 21);
    // The expected items in order: format, font, then the line styles right, left, top and bottom,
    // sgDiag and sDiag. The colours follow, again right, left, top and bottom, with pDiag twice,
    // and the pattern with its two colours ends the list.
    const int want[17] = {0, 0, 3, 1, 2, 5, 1, 4, 13, 12, 10, 11, 16, 16, 3, 14, 15};
    for (int item = 0; item < 17; ++item) {
        std::int32_t v = -9;
        EXPECT_EQ(XP_GetAttrDetails(nb.id(), xf, item, &v), 0);
        EXPECT_EQ(v, want[item]) << "item " << item;
    }
    // No cell was written at 5, 5, so there is no XF to report; the number found above stays
    // usable for the next call only because this one is expected to leave xf valid.
    EXPECT_EQ(XP_GetCellAttr(nb.id(), 5, 5, &xf), QY_E_NOTFOUND);
    CELLATTR_t b;
    EXPECT_EQ(XP_GetAttr(nb.id(), xf, &b), 0);
    NewBook b5(95);
    EXPECT_EQ(XP_GetAttr(b5.id(), 15, &b), QY_E_MODE) << "edited BIFF5 book";
}

// ---- Data validations -------------------------------------------------------------

// A DV string: count, option byte, characters.
Bytes DvString(const std::u16string& t, bool wide = false) {
    Bytes d = W16({static_cast<int>(t.size())});
    // With option 0 each character is cut to its low byte, so a text with characters above 0xFF
    // must be passed as wide. The length word counts characters in both forms, not bytes.
    d.push_back(wide ? 1 : 0);
    for (char16_t c : t) {
        if (wide) d = Cat({d, W16({c})});
        else d.push_back(static_cast<std::uint8_t>(c));
    }
    return d;
}
// The size word counts the token bytes alone; the reserved word between it and the tokens is not
// part of it. An absent formula is a size of 0 with no tokens.
Bytes Formula(const Bytes& tokens) { return Cat({W16({static_cast<int>(tokens.size()), 0}), tokens}); }
Bytes PtgInt(int v) { return Cat({Bytes{0x1E}, W16({v})}); }
Bytes PtgNum(double v) {
    Bytes d{0x1F};
    // A ptgNum holds its constant as an eight-byte little-endian double, so bounds such as 0.5
    // need it; a ptgInt carries just a 16-bit whole number.
    TLeWriter(d).f64(v);
    return d;
}
Bytes PtgStr(const std::u16string& t, bool wide = false) {
    // Unlike the strings of a DV record, a string token has a length of one byte, so it can hold
    // at most 255 characters.
    Bytes d{0x17, static_cast<std::uint8_t>(t.size()), static_cast<std::uint8_t>(wide ? 1 : 0)};
    for (char16_t c : t) {
        if (wide) d = Cat({d, W16({c})});
        else d.push_back(static_cast<std::uint8_t>(c));
    }
    return d;
}
// DV: options (type | operator << 20 | the message flags), the four
// strings, two formulas, the ranges (claimed count first).
Bytes Dv(int type, int op, const std::u16string& promptTitle, const Bytes& f1, const Bytes& f2,
         std::vector<std::array<int, 4>> ranges, int claimed = -1) {
    // Bit 8 allows blanks, and bits 18 and 19 turn on the input and the error message, which the
    // test expects as three flags of 1. Type 2 with operator 4 gives 0x004C0102.
    const std::uint32_t opt = static_cast<std::uint32_t>(type) | (1u << 8) | (3u << 18) | (static_cast<std::uint32_t>(op) << 20);
    // The record keeps both titles before both texts, in the order prompt title, error title,
    // prompt text, error text. A negative claimed writes the true number of ranges.
    Bytes d = Cat({W32(opt), DvString(promptTitle), DvString(u"Error title"), DvString(u"Prompt text"),
                   DvString(u"Error text"), Formula(f1), Formula(f2),
                   W16({claimed < 0 ? static_cast<int>(ranges.size()) : claimed})});
    for (const auto& r : ranges) d = Cat({d, W16({r[0], r[1], r[2], r[3]})});
    return d;
}

TEST(QueryValidations, RecordsTakenApart) {
    struct Case {
        Bytes dv;
        int rc;
        int type;
        // A rule with one bound reports it in both fields: greater than 3 gives 3 and 3, even when
        // a second formula holds a 0. Lists and rules for any value give 0 and 0.
        double min, max;
        // The list literals in the cases are built with an explicit length of 5 or 3, because a
        // string made from the bare literal would end at its first NUL.
        std::u16string list, promptTitle;
        int ranges;
        const char* why;
    } cases[] = {
        {Dv(3, 0, u"T", PtgStr(std::u16string(u"a\0b\0c", 5)), {}, {{1, 3, 0, 0}}), 0, 3, 0, 0, u"a,b,c", u"T", 1,
         "a list: NUL separators become commas"},
        {Dv(3, 0, u"T", PtgStr(std::u16string(u"赤\0青", 3), true), {}, {{1, 3, 0, 0}}), 0, 3, 0, 0, u"赤,青", u"T", 1,
         "a list of UTF-16 items"},
        {Dv(1, 0, u"T", PtgInt(1), PtgInt(10), {{0, 0, 1, 1}, {4, 6, 3, 4}}), 0, 1, 1, 10, u"", u"T", 2,
         "a whole number between 1 and 10 (ptgInt) over two ranges"},
        {Dv(2, 1, u"T", PtgNum(0.5), PtgNum(2.5), {{0, 0, 1, 1}}), 0, 2, 0.5, 2.5, u"", u"T", 1,
         "a decimal not between 0.5 and 2.5 (ptgNum)"},
        {Dv(2, 4, u"T", PtgNum(3), PtgInt(0), {{0, 0, 1, 1}}), 0, 2, 3, 3, u"", u"T", 1,
         "greater than 3 with a 0 in the second formula: one bound"},
        {Dv(6, 7, u"T", PtgInt(5), {}, {{0, 0, 1, 1}}), 0, 6, 5, 5, u"", u"T", 1, "a text length of at most 5"},
        {Dv(0, 0, u"T", {}, {}, {{0, 0, 1, 1}}), 0, 0, 0, 0, u"", u"T", 1, "any value"},
        {Dv(7, 0, u"T", Bytes{0x1E, 1, 0, 0x1E, 2, 0, 0x03}, {}, {{0, 0, 1, 1}}), QY_E_FORMULA, 0, 0, 0, u"", u"", 0,
         "a custom rule"},
        {Dv(1, 0, u"T", Bytes{0x24, 0, 0, 0, 0}, PtgInt(3), {{0, 0, 1, 1}}), QY_E_FORMULA, 0, 0, 0, u"", u"", 0,
         "a bound given by a reference"},
        {Dv(3, 0, u"T", Bytes{0x25, 0, 0, 4, 0, 0, 0, 0, 0}, {}, {{0, 0, 1, 1}}), QY_E_FORMULA, 0, 0, 0, u"", u"", 0,
         "a list taken from a range"},
        {Dv(1, 0, std::u16string(40, u'x'), PtgInt(1), PtgInt(2), {{0, 0, 1, 1}}), 0, 1, 1, 2, u"",
         std::u16string(32, u'x'), 1, "a prompt title cut to its field"},
        {Dv(1, 0, u"T", PtgInt(1), PtgInt(2), {{0, 0, 1, 1}}, 9), 0, 1, 1, 2, u"", u"T", 1,
         "a range count past the record's end: the ranges that are there"},
        {Bytes{0x01, 0, 0, 0, 5, 0, 0, 'a'}, QY_E_FORMULA, 0, 0, 0, u"", u"", 0, "a string past the record's end"},
        {Cat({Dv(1, 0, u"T", {}, {}, {}), W16({40, 0})}), QY_E_FORMULA, 0, 0, 0, u"", u"", 0,
         "a whole number without its constant"},
    };
    NewBook nb;
    ASSERT_EQ(nb.rc(), 0);
    // The records are put straight into the sheet's list, without a file and its loader, so
    // damaged ones reach the query exactly as written.
    List& valid = nb.book().Sheet(0)->m_lstValid;
    // DVAL: options, position, object id, and a count of 99.
    ASSERT_EQ(valid.apd(0x01B2, Cat({W16({0}), W32(0), W32(0), W32(0xFFFFFFFF), W32(99)})), 0);
    // The position in the list is the validation's index, so the records go in after the DVAL and
    // in the order of the table.
    for (const Case& c : cases) ASSERT_EQ(valid.apd(0x01BE, c.dv), 0);
    // There are 14 records, so the claimed 99 is cut to 14. Rules that cannot be expressed are
    // counted too; they fail later, when they are asked for.
    EXPECT_EQ(XP_GetDataValidationCount(nb.id(), 0), static_cast<std::int32_t>(std::size(cases)))
        << "the count the DVAL claims, cut to the DV records there are";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.why);
        tagDATAVALIDATION v;
        // A value no rule has. The refused cases expect type 0, so the call must clear the
        // structure even when it returns QY_E_FORMULA.
        v.type = 99;
        ASSERT_EQ(XP_GetDataValidation(nb.id(), 0, static_cast<std::int32_t>(i), &v), c.rc);
        EXPECT_EQ(v.type, c.type);
        EXPECT_EQ(v.minimum, c.min);
        EXPECT_EQ(v.maximum, c.max);
        EXPECT_EQ(std::u16string(v.listData), c.list);
        EXPECT_EQ(std::u16string(v.promptTitle), c.promptTitle);
        EXPECT_EQ(v.rangeCount, c.ranges);
        // The number and the list must agree. In the case that claims 9 ranges and holds one, both
        // are 1, so a caller may loop up to rangeCount.
        EXPECT_EQ(v.ranges.size(), static_cast<std::size_t>(c.ranges));
        if (c.rc == 0) {
            EXPECT_EQ(std::u16string(v.errorTitle), u"Error title");
            EXPECT_EQ(std::u16string(v.prompt), u"Prompt text");
            EXPECT_EQ(std::u16string(v.errorText), u"Error text");
            EXPECT_EQ(v.allowBlank, 1);
            EXPECT_EQ(v.showInputMessage, 1);
            EXPECT_EQ(v.showErrorMessage, 1);
        }
    }
    tagDATAVALIDATION v;
    ASSERT_EQ(XP_GetDataValidation(nb.id(), 0, 2, &v), 0);
    // Index 2 is the rule over two ranges. DVRANGE_t keeps the order of the record, first row,
    // last row, first column, last column, which differs from MCELLRECT_t.
    EXPECT_EQ(v.ranges[1], (DVRANGE_t{4, 6, 3, 4}));
    EXPECT_EQ(XP_GetDataValidation(nb.id(), 0, -1, &v), QY_E_INDEX);
    // The count is the first index past the end and is refused like a negative one. Index, pointer
    // and sheet errors each have a code of their own.
    EXPECT_EQ(XP_GetDataValidation(nb.id(), 0, static_cast<std::int32_t>(std::size(cases)), &v), QY_E_INDEX);
    EXPECT_EQ(XP_GetDataValidation(nb.id(), 0, 0, nullptr), QY_E_ARG);
    EXPECT_EQ(XP_GetDataValidation(nb.id(), 2, 0, &v), QY_E_SHEET);
    EXPECT_EQ(XP_GetDataValidationCount(nb.id(), -1), QY_E_SHEET);
    EXPECT_EQ(XP_GetDataValidationCount(nb.id(), 1), 0) << "no DVAL";
    NewBook b5(95);
    // Data validations came with BIFF8, so a BIFF5 book gives QY_E_MODE and not a count of 0.
    EXPECT_EQ(XP_GetDataValidationCount(b5.id(), 0), QY_E_MODE);
}

// The seven validations POI wrote into poi-objects-a.xls, loaded as a
// template: what the file holds (POI reads the same, see the interop test).
TEST(QueryValidations, PoiObjectsBook) {
    TempDir tmp;
    const std::u16string in = Utf8ToUtf16(PeersDir() + "/poi-objects-a.xls");
    const std::u16string out = Utf8ToUtf16(tmp.file("out.xls"));
    std::uint32_t id = 0;
    ASSERT_EQ(XP_CreateTW(out.c_str(), in.c_str(), &id, nullptr), 0);
    struct Case {
        int rc, type, op, style;
        double min, max;
        std::u16string list;
        int col;
    } cases[] = {
        {0, 1, 0, 0, 1, 10, u"", 1},                      // whole number between 1 and 10
        {0, 3, 0, 0, 0, 0, u"Red,Green,Blue", 2},         // list
        {0, 2, 4, 1, 0.5, 0.5, u"", 3},                   // decimal > 0.5, warning
        {0, 6, 7, 2, 5, 5, u"", 4},                       // text length <= 5, information
        {0, 4, 6, 0, 43831, 43831, u"", 5},               // date >= 2020-01-01
        {QY_E_FORMULA, 0, 0, 0, 0, 0, u"", 0},            // custom MOD(G27,2)=0
        {QY_E_FORMULA, 0, 0, 0, 0, 0, u"", 0},            // list from $J$27:$J$29
    };
    // The two rules that cannot be expressed are part of the 7, so a caller has to expect a
    // failure for single indexes below the count.
    EXPECT_EQ(XP_GetDataValidationCount(id, 0), 7);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        tagDATAVALIDATION v;
        ASSERT_EQ(XP_GetDataValidation(id, 0, static_cast<std::int32_t>(i), &v), c.rc);
        // A refused rule has just its result checked here; the cleared fields are covered by the
        // hand-made records above.
        if (c.rc) continue;
        EXPECT_EQ(v.type, c.type);
        EXPECT_EQ(v.op, c.op);
        EXPECT_EQ(v.errorStyle, c.style);
        EXPECT_EQ(v.minimum, c.min);
        EXPECT_EQ(v.maximum, c.max);
        EXPECT_EQ(std::u16string(v.listData), c.list);
        // Titles and error texts end in the index of the rule, which ties each answer to its
        // record. One character is enough because the indexes stay below 10.
        EXPECT_EQ(std::u16string(v.promptTitle), u"Hint " + std::u16string(1, static_cast<char16_t>(u'0' + i)));
        EXPECT_EQ(std::u16string(v.errorTitle), u"Invalid");
        EXPECT_EQ(std::u16string(v.prompt), u"enter a value");
        EXPECT_EQ(std::u16string(v.errorText), u"rule " + std::u16string(1, static_cast<char16_t>(u'0' + i)));
        ASSERT_EQ(v.ranges.size(), 1u);
        // Rows and columns count from 0: row 26 is row 27 of the sheet, and each rule covers a
        // single cell.
        EXPECT_EQ(v.ranges[0], (DVRANGE_t{26, 26, static_cast<std::uint16_t>(c.col), static_cast<std::uint16_t>(c.col)}));
    }
    // Closed by hand, since this test opens the file itself and does not use Book; the result of
    // closing is checked as well.
    EXPECT_EQ(XP_OpenClose(id, 0), 0);
}

// ---- Drawing colours ------------------------------------------------------------

TEST(QueryColours, PaletteRgbOfDrawingColours) {
    struct Case {
        // The high byte picks the meaning. With 0x10, bits 16-23 are an amount of up to 255 on a
        // scale of 510 given in thousandths: 255 gives 500, and on the darker side (510 - 64) *
        // 1000 / 510 is 874 in whole numbers. With 0x08 the low 16 bits are kept and marked with
        // 0x01000000.
        std::uint32_t value, want;
        const char* why;
    } cases[] = {
        {0x10000011u, kWindowBackground, "window background"},
        {0x10000001u, kWindowText, "window text"},
        {0x10FF0000u, 255u * 1000 / 510, "a shade of 255/510"},
        {0x10400200u, (510u - 0x40) * 1000 / 510, "bits 8-15 = 2: the darker side"},
        {0x08000017u, 0x01000017u, "palette index 23"},
        {0x0812FF17u, 0x0100FF17u, "palette index: only the low 16 bits"},
        {0x00123456u, 0x00123456u, "an RGB colour"},
        {0x04123456u, 0x00123456u, "other high bits dropped"},
    };
    for (const Case& c : cases) EXPECT_EQ(GetPaletteRGB(c.value), c.want) << c.why;
}

// ---- No book ----------------------------------------------------------------------

TEST(QueryHandles, UnknownHandles) {
    // The outputs stay uninitialised, as nothing reads them afterwards; only the results count.
    char16_t buf[8];
    double pt;
    std::int32_t v;
    CELLATTR_t a;
    tagDATAVALIDATION dv;
    MCELLRECT_t r;
    std::uint32_t pal[4];
    // Handle 0 belongs to no book. The other arguments are ones the calls could accept, so that
    // the handle is the reason for the error. XP_GetRowHeight is not listed because it returns a
    // double and answers -3.0, checked with the row heights.
    const std::int32_t results[] = {
        XP_GetAttr(0, 15, &a),
        XP_GetAttrCnt(0, &v, &v, &v),
        XP_GetAttrDetails(0, 15, 0, &v),
        XP_GetCellAttr(0, 0, 0, &v),
        XM_GetCellFntNo(0, 15),
        XP_GetFontW(0, 0, buf, 16, &pt, &v, &v, &v),
        XP_GetFontItemW(0, 0, 0, 0, buf, 16, &pt, &v, &v, &v, &v),
        XP_GetFmtW(0, 0, buf, 8),
        XP_GetColWidth(0, 0, 0),
        GetStandWidth(0, 0),
        XP_GetColXfNo(0, 0, 0),
        XP_GetSheetCount(0),
        XP_GetSheetNameW(0, 0, buf, 8),
        XP_GetActiveSheet(0),
        XP_GetTabSelected(0, &v),
        XP_GetSheetState(0, 0),
        XP_CheckProtectedSheet(0),
        XP_IsProtectedSheet(0, 0, &v),
        XP_GetDspZeros(0, 0),
        XP_GetPalette(0, pal, 4),
        XP_GetDataValidationCount(0, 0),
        XP_GetDataValidation(0, 0, 0, &dv),
        XP_GetfMCellCnt(0, 0),
        XP_GetfMCellScope(0, 0, &r, 1),
        XM_GetDataType(0, 0, 0, 0),
    };
    // The number in the message is the position in the list above, counted from 0: call 4 is
    // XM_GetCellFntNo.
    for (std::size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], QY_E_HANDLE) << "call " << i;
}

}  // namespace
