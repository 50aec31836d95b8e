// The reader's engine entry points over book handles, and books written by
// this library's own writer read back (through the reader and through
// xlrd).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/TestPaths.h"
#include "common/TestUtil.h"
#include "engine/read/BookReader.h"
#include "engine/read/ReadEngine.h"
#include "engine/text/Unicnv.h"
#include "engine/write/Engine.h"
#include "read/PeerTruth.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

// Checks the reader's XP_ calls from outside, through return codes, output pointers and
// caller-supplied buffers. A peer file is opened by path and compared with its JSON truth, first
// cell by cell and then in sequence through the offsets the calls return. The last test goes the
// other way: cells are written through a handle, read back while that handle is open, and after
// the close read again from the file by CBookReader and by an outside dump tool. The calls take
// the column before the row while truth cells are keyed row first, so lookups swap the two.
std::u16string U16(const std::string& s) { return Utf8ToUtf16(s); }

TEST(ReadEngine, OpenFailures) {
    // Starts nonzero so that the check for 0 shows a refused open clearing the handle, not merely
    // leaving it alone.
    std::uint32_t id = 99;
    EXPECT_EQ(XP_Open2W(nullptr, &id), -9);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(XP_Open2W(u"", &id), -9);
    std::u16string dual = U16(PeersDir() + "/gnm-dual-a.xls");
    EXPECT_EQ(XP_Open2W(dual.c_str(), &id), -11) << "both workbook streams";
    std::u16string pass = U16(PeersDir() + "/lo-pass-a.xls");
    EXPECT_EQ(XP_Open2W(pass.c_str(), &id), -1) << "protected, no password";
    EXPECT_EQ(XP_Open2PW(pass.c_str(), u"lo-Pass-7", &id), 0) << "protected, with its password";
    EXPECT_EQ(XP_ReadClose(id), 0);
    std::u16string missing = U16(PeersDir() + "/no-such-file.xls");
    // A missing file gives the same -1 as a protected one opened without its password, so the code
    // alone does not tell the two apart.
    EXPECT_EQ(XP_Open2W(missing.c_str(), &id), -1);
    EXPECT_EQ(id, 0u);
}

TEST(ReadEngine, ReadsAPeerBook) {
    std::string path = PeersDir() + "/lo-values-a.xls";
    Json truth = Json::Parse(ReadTruthText(path));
    std::u16string name = U16(path);
    std::uint32_t id = 0;
    ASSERT_EQ(XP_ReadOpenW(name.c_str(), &id), 0);
    ASSERT_NE(id, 0u);

    TruthCells cells = TruthCellsOf(truth["sheets"][0]);
    char16_t buf[64];
    for (const auto& [key, t] : cells) {
        // Reset for each cell, so a value left from the previous cell cannot satisfy the
        // comparisons below.
        std::int32_t type = -9, iv = 0;
        double dv = 0;
        ASSERT_EQ(XP_ReadW(id, 0, key.second, key.first, &type, &iv, &dv, buf, 64), 0);
        // This call returns the cell type itself, where XP_ReadW returns a status and stores the
        // type through a pointer. Both must agree on the type.
        EXPECT_EQ(XP_GetCellDataW(id, 0, key.second, key.first, &iv, &dv, buf, 64, nullptr), type);
        switch (t.ctype) {
            case XL_TEXT: {
                EXPECT_EQ(type, 4);
                std::u16string want = U16(t.text).substr(0, 63);  // cut to the buffer
                // The 64 units include the terminating zero, so a 70-character text comes back as
                // its first 63.
                EXPECT_EQ(std::u16string(buf), want);
                break;
            }
            case XL_NUMBER:
            case XL_DATE: EXPECT_EQ(dv, t.num); break;
            // TRUE is -1.0 here, not 1.0; a caller testing for equality with 1 would miss it.
            case XL_BOOL: EXPECT_EQ(dv, t.b ? -1.0 : 0.0); break;
            case XL_ERROR: EXPECT_EQ(Utf16ToUtf8(buf), t.text); break;
            default: break;
        }
    }
    std::int32_t type;
    EXPECT_EQ(XP_ReadW(id, 0, 200, 60000, &type, nullptr, nullptr, nullptr, 0), -7) << "no cell there";
    EXPECT_EQ(XP_ReadW(id, 9, 0, 0, &type, nullptr, nullptr, nullptr, 0), -34) << "no sheet 9";

    // In sequence through the handle, with a small buffer.
    std::int32_t off = 0, n = 0;
    // Each positive result is the offset to pass to the next call, and 0 or less ends the walk.
    // The buffer is given as 4 units, which leaves room for three characters and the terminator.
    for (;;) {
        std::int32_t x, y, xf, t2, lng;
        double d;
        std::int32_t next = XP_GetReadBinW(id, 0, &x, &y, &xf, buf, 4, &t2, &d, &lng, off);
        if (next <= 0) break;
        ASSERT_TRUE(cells.count({y, x}));
        EXPECT_LE(std::u16string(buf).size(), 3u);
        off = next;
        ++n;
    }
    // Every step was found in the truth, so an equal count shows that the walk neither stopped
    // early nor ran on past the last cell.
    EXPECT_EQ(static_cast<std::size_t>(n), cells.size());
    // A missing sheet gives 1, which is positive: a loop that stops only at 0 or less would take
    // it for an offset.
    EXPECT_EQ(XP_GetReadBinW(id, 7, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0), 1);

    // Last position of the current sheet (the last one addressed: 0).
    std::int32_t x = -1, y = -1;
    // The calls on sheets 9 and 7 failed, and the answers expected here are still those of sheet
    // 0.
    ASSERT_EQ(XP_GetLastPos(id, &x, &y, 0), 0);
    // The truth holds counts while positions start at 0, so 10 rows mean a last row of 9.
    EXPECT_EQ(y, static_cast<int>(truth["sheets"][0]["nrows"].num) - 1);
    ASSERT_EQ(XP_GetLastX(id, &x, 0), 0);
    EXPECT_EQ(x, static_cast<int>(truth["sheets"][0]["ncols"].num) - 1);

    // Shared strings.
    std::int32_t count = XP_GetSharedStringCount(id);
    EXPECT_GT(count, 1000);
    // With no buffer the call returns the length without the terminator, hence the extra unit
    // allocated below.
    std::int32_t len = XP_GetSharedStringData(id, 0, nullptr, 0);
    ASSERT_GT(len, 0);
    std::vector<char16_t> s(static_cast<std::size_t>(len) + 1);
    EXPECT_EQ(XP_GetSharedStringData(id, 0, s.data(), len + 1), len);
    char16_t one[1] = {u'x'};
    EXPECT_EQ(XP_GetSharedStringData(id, 0, one, 1), 0) << "a buffer of one unit gets an empty text";
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(XP_GetSharedStringData(id, count, s.data(), len + 1), -1);
    EXPECT_EQ(XP_GetSharedStringData(id, -1, s.data(), len + 1), -1);

    EXPECT_EQ(XP_ReadClose(id), 0);
    EXPECT_EQ(XP_ReadClose(id), -2) << "the handle is gone";
    // A closed handle gives -2 from some calls and -3 from others, so callers cannot test for one
    // common code.
    EXPECT_EQ(XP_ReadW(id, 0, 0, 0, &type, nullptr, nullptr, nullptr, 0), -2);
    EXPECT_EQ(XP_GetCellDataW(id, 0, 0, 0, nullptr, nullptr, nullptr, 0, nullptr), -3);
    EXPECT_EQ(XP_GetLastPos(id, &x, &y, 0), -3);
}

// Books written by this library read back to the values written: through
// the handle while the book is being edited, then from the file with this
// reader and with xlrd.
TEST(ReadEngine, OwnWriterReadsBack) {
    for (int version : {97, 95}) {
        TempDir dir;
        std::string path = dir.file(version == 97 ? "own8.xls" : "own5.xls");
        std::u16string name = U16(path);
        std::uint32_t id = 0;
        ASSERT_EQ(XP_CreateVW(name.c_str(), 2, version, &id), 0);
        struct Cell {
            int sheet, x, y;
            int kind;  // 1 int, 2 double, 4 text
            double num;
            std::u16string text;
        };
        std::vector<Cell> cells = {
            {0, 0, 0, 1, 42, u""},
            {0, 1, 0, 1, -536870912, u""},
            {0, 2, 0, 1, 2147483647, u""},
            {0, 0, 1, 2, 3.25, u""},
            {0, 1, 1, 2, -1e-300, u""},
            {0, 0, 2, 4, 0, u"plain"},
            {0, 1, 2, 4, 0, u"\u65E5\u672C\u8A9E"},
            {0, 2, 2, 4, 0, u"caf\u00E9"},
            {1, 5, 300, 2, 0.1, u""},
            {1, 255, 16383, 4, 0, u"far corner"},
        };
        // The erase goes by position: index 7 is the accented text in the list above. Inserting a
        // cell before it means changing this number.
        if (version == 95) cells.erase(cells.begin() + 7);  // é has no code page 932 form
        for (const auto& c : cells) {
            std::int32_t rc = c.kind == 1   ? XP_WriteInt(id, c.sheet, c.x, c.y, static_cast<std::int32_t>(c.num))
                              : c.kind == 2 ? XP_WriteDouble(id, c.sheet, c.x, c.y, c.num)
                                            : XP_WriteStrW(id, c.sheet, c.x, c.y, c.text.c_str());
            ASSERT_EQ(rc, 0) << c.x << "," << c.y;
        }
        char16_t buf[64];
        // Runs before the close, so these values come from the open book and not from a finished
        // file.
        for (const auto& c : cells) {
            std::int32_t iv = 0;
            double dv = 0;
            std::int32_t xf = -1;
            std::int32_t type = XP_GetCellDataW(id, c.sheet, c.x, c.y, &iv, &dv, buf, 64, &xf);
            if (c.kind == 4) {
                EXPECT_EQ(type, 4);
                EXPECT_EQ(std::u16string(buf), c.text) << "edited book, " << c.x << "," << c.y;
            } else {
                // The stored type may be either numeric one; the double output must hold the value
                // in both cases.
                EXPECT_TRUE(type == 1 || type == 2);
                EXPECT_EQ(dv, c.num) << "edited book, " << c.x << "," << c.y;
            }
        }
        ASSERT_EQ(XP_Close(id), 0);

        CBookReader rd;
        ASSERT_EQ(rd.Open(path), RD_OK) << version;
        EXPECT_EQ(rd.IsBiff8(), version == 97);
        for (const auto& c : cells) {
            CellValue v;
            ASSERT_EQ(rd.GetCell(c.sheet, c.x, c.y, v), RD_OK) << version << ": " << c.x << "," << c.y;
            if (c.kind == 4) {
                EXPECT_EQ(std::u16string(v.m_text), c.text);
            } else {
                EXPECT_EQ(v.m_dbl, c.num);
                // Integers of 30 bits are stored as RK and read as integers;
                // larger ones need a NUMBER record, which reads as a float.
                bool rk = c.kind == 1 && c.num >= -536870912 && c.num <= 536870911;
                // With these cells, -536870912 must come back as CELL_INT and 2147483647 as
                // CELL_DOUBLE, though both were written as integers. m_dbl holds the value either
                // way.
                EXPECT_EQ(v.m_nType, rk ? CELL_INT : CELL_DOUBLE) << c.num;
            }
        }
        // xlrd reads the same file.
        CommandResult r = RunCommand(SystemPython() + " " + ShellQuote(PeerTool("peer-dump")) + " --no-formatting " +
                                     ShellQuote(path));
        // Checked before parsing, because a failed run need not have printed any JSON.
        ASSERT_EQ(r.exitCode, 0);
        Json truth = Json::Parse(r.out);
        for (const auto& c : cells) {
            TruthCells tc = TruthCellsOf(truth["sheets"][static_cast<std::size_t>(c.sheet)]);
            auto it = tc.find({c.y, c.x});
            ASSERT_NE(it, tc.end()) << "xlrd: " << c.x << "," << c.y;
            if (c.kind == 4)
                EXPECT_EQ(U16(it->second.text), c.text);
            else
                EXPECT_EQ(it->second.num, c.num);
        }
    }
}

}  // namespace
