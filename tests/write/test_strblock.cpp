// Shared string table writer: dedup, record splits, EXTSST positions,
// template continuation, failure without loss.  Tables are proven with xlrd
// reading a minimal workbook built around them, and EXTSST offsets by
// looking at the bytes they point to.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "common/TestPaths.h"
#include "common/TestUtil.h"
#include "engine/io/ByteIO.h"
#include "engine/io/Cfb.h"
#include "engine/text/Unicnv.h"
#include "engine/write/StrBlock.h"

using namespace LedrixR;

namespace {

struct Rec {
    std::uint16_t id;
    std::size_t at;   // offset of the record header in the buffer
    std::size_t len;  // data length
};

// Splits framed records, checking that they tile the buffer exactly.
std::vector<Rec> Frame(std::span<const std::uint8_t> b) {
    std::vector<Rec> out;
    std::size_t at = 0;
    while (at + 4 <= b.size()) {
        const std::uint16_t id = GetU16(b.data() + at), len = GetU16(b.data() + at + 2);
        out.push_back({id, at, len});
        at += 4 + len;
    }
    EXPECT_EQ(at, b.size()) << "records do not tile the buffer";
    return out;
}

std::u16string Repeat(char16_t c, std::size_t n) { return std::u16string(n, c); }

// A minimal BIFF8 workbook: globals (BOF, CODEPAGE, BOUNDSHEET, the table,
// EXTSST, EOF) and one sheet whose row i holds a LABELSST naming string
// cells[i].  Returns the workbook stream; sstAt receives the SST's offset.
std::vector<std::uint8_t> MiniBook(StrBlock& sb, const std::vector<std::uint32_t>& cells, std::size_t& sstAt) {
    EXPECT_EQ(sb.Close(), SB_OK);
    std::vector<std::uint8_t> s;
    TLeWriter w(s);
    auto rec = [&](std::uint16_t id, std::initializer_list<std::uint8_t> data) {
        w.u16(id);
        w.u16(static_cast<std::uint16_t>(data.size()));
        for (auto b : data) w.u8(b);
    };
    rec(0x0809, {0x00, 0x06, 0x05, 0x00, 0xBB, 0x0D, 0xCC, 0x07, 0xC9, 0x80, 0, 0, 0x06, 0x03, 0, 0});
    rec(0x0042, {0xB0, 0x04});
    const std::size_t bsAt = s.size() + 4;
    rec(0x0085, {0, 0, 0, 0, 0, 0, 1, 0, 'S'});
    sstAt = s.size();
    w.bytes(sb.Records());
    EXPECT_EQ(sb.AppendExtSstRecord(sstAt, s), SB_OK);
    rec(0x000A, {});
    w.patch_u32(bsAt, static_cast<std::uint32_t>(s.size()));
    rec(0x0809, {0x00, 0x06, 0x10, 0x00, 0xBB, 0x0D, 0xCC, 0x07, 0xC9, 0x80, 0, 0, 0x06, 0x03, 0, 0});
    w.u16(0x0200);
    w.u16(14);
    w.u32(0);
    w.u32(static_cast<std::uint32_t>(cells.size()));
    w.u16(0);
    w.u16(1);
    w.u16(0);
    for (std::size_t r = 0; r < cells.size(); ++r) {
        w.u16(0x00FD);
        w.u16(10);
        w.u16(static_cast<std::uint16_t>(r));
        w.u16(0);
        w.u16(0);
        w.u32(cells[r]);
    }
    rec(0x000A, {});
    return s;
}

std::string Hex(const std::string& s) {
    std::string h;
    char buf[3];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        h += buf;
    }
    return h;
}

// What xlrd reads in column A of the first sheet, one UTF-8 hex line per
// row (empty when xlrd cannot open the file).
std::vector<std::string> XlrdColumnA(const std::vector<std::uint8_t>& stream) {
    ledrix_test::TempDir dir;
    cfb::Document doc;
    doc.Root().CreateStream(u"Workbook")->Data() = stream;
    const std::string path = dir.file("t.xls");
    EXPECT_EQ(doc.Save(path), 0);
    const std::string script =
        "import sys,xlrd\n"
        "b=xlrd.open_workbook(sys.argv[1])\n"
        "s=b.sheet_by_index(0)\n"
        "for r in range(s.nrows): print(s.cell_value(r,0).encode('utf-8').hex())\n";
    const std::string py = dir.file("r.py");
    ledrix_test::WriteFile(py, std::vector<std::uint8_t>(script.begin(), script.end()));
    auto res = ledrix_test::RunCommand(ledrix_test::SystemPython() + " " + ledrix_test::ShellQuote(py) + " " +
                                       ledrix_test::ShellQuote(path));
    EXPECT_EQ(res.exitCode, 0) << "xlrd failed";
    std::vector<std::string> lines;
    std::size_t p = 0;
    while (p < res.out.size()) {
        std::size_t e = res.out.find('\n', p);
        if (e == std::string::npos) e = res.out.size();
        lines.push_back(res.out.substr(p, e - p));
        p = e + 1;
    }
    return lines;
}

// Writes every text, returning the indexes.
std::vector<std::uint32_t> WriteAll(StrBlock& sb, const std::vector<std::u16string>& texts) {
    std::vector<std::uint32_t> idx;
    for (const auto& t : texts) {
        std::uint32_t i = 0xDEAD;
        EXPECT_EQ(sb.WrtStr(t, i), SB_OK);
        idx.push_back(i);
    }
    return idx;
}

// The data of each framed record, as a template loader hands them over.
std::vector<std::span<const std::uint8_t>> Blocks(std::span<const std::uint8_t> framed) {
    std::vector<std::span<const std::uint8_t>> out;
    for (const Rec& r : Frame(framed)) out.push_back(framed.subspan(r.at + 4, r.len));
    return out;
}

}  // namespace

TEST(StrBlock, DedupGivesRepeatsTheFirstIndex) {
    StrBlock sb;
    EXPECT_EQ(WriteAll(sb, {u"A", u"B", u"A", u"", u"B", u""}), (std::vector<std::uint32_t>{0, 1, 0, 2, 1, 2}));
    EXPECT_EQ(sb.LastIndex(), 2u);
    ASSERT_EQ(sb.Close(), SB_OK);
    const auto recs = Frame(sb.Records());
    ASSERT_EQ(recs.size(), 1u);
    const std::uint8_t* d = sb.Records().data() + 4;
    EXPECT_EQ(GetU32(d), 3u);      // total
    EXPECT_EQ(GetU32(d + 4), 3u);  // unique
    // "A" and "B" compressed, "" header only.
    const std::vector<std::uint8_t> body(d + 8, d + recs[0].len);
    EXPECT_EQ(body, (std::vector<std::uint8_t>{1, 0, 0, 'A', 1, 0, 0, 'B', 0, 0, 0}));
}

TEST(StrBlock, SameUnitsInOtherWidthAreDifferentStrings) {
    // Units below U+0100 are stored compressed, others not; a string is
    // the same only when every unit is.
    StrBlock sb;
    EXPECT_EQ(WriteAll(sb, {u"\u00e9t\u00e9", u"\u0129t\u00e9", u"\u00e9t\u00e9", u"\u0129t\u00e9", u"\u00e9t"}),
              (std::vector<std::uint32_t>{0, 1, 0, 1, 2}));
    std::u16string back;
    ASSERT_TRUE(sb.GetWritten(1, back));
    EXPECT_EQ(back, u"\u0129t\u00e9");
    EXPECT_FALSE(sb.GetWritten(3, back));
}

TEST(StrBlock, EmptyTableHasHeaderOnlyAndEmptyIndex) {
    StrBlock sb;
    ASSERT_EQ(sb.Close(), SB_OK);
    const std::vector<std::uint8_t> rec(sb.Records().begin(), sb.Records().end());
    EXPECT_EQ(rec, (std::vector<std::uint8_t>{0xFC, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    std::vector<std::uint8_t> ext;
    ASSERT_EQ(sb.BuildExtSst(1234, ext), SB_OK);
    ASSERT_EQ(ext.size(), 322u);
    EXPECT_EQ(GetU16(ext.data()), 8u);
    for (std::size_t i = 2; i < ext.size(); ++i) ASSERT_EQ(ext[i], 0) << i;
}

TEST(StrBlock, Long16BitStringSplitsAtEvenByteCount) {
    StrBlock sb;
    const std::u16string big = Repeat(u'\u3042', 5000);
    std::uint32_t i = 9;
    ASSERT_EQ(sb.WrtStr(big, i), SB_OK);
    EXPECT_EQ(i, 0u);
    ASSERT_EQ(sb.Close(), SB_OK);
    const auto recs = Frame(sb.Records());
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].id, 0x00FC);
    EXPECT_EQ(recs[0].len, 8u + 3u + 8212u);  // 8223: one byte short, no half unit
    EXPECT_EQ(recs[1].id, 0x003C);
    EXPECT_EQ(recs[1].len, 1u + 10000u - 8212u);
    EXPECT_EQ(sb.Records()[recs[1].at + 4], 1);  // option byte: UTF-16 goes on

    std::size_t sstAt = 0;
    const auto lines = XlrdColumnA(MiniBook(sb, {0}, sstAt));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], Hex(Utf16ToUtf8(big)));
}

// Where a string lands relative to the 8208-byte start limit and the
// 8224-byte record end.  Each case pads the first record with compressed
// strings to `fill` bytes of data, then writes `probe`.
struct SplitCase {
    const char* why;
    std::size_t fill;        // data bytes used before the probe (>= 8 + 3)
    std::u16string probe;
    std::vector<std::size_t> lens;  // expected record data lengths
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.why; }

class StrBlockSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(StrBlockSplit, RecordsAndReadBack) {
    const auto& c = GetParam();
    StrBlock sb;
    std::vector<std::u16string> texts;
    // Pad with strings of at most 1000 characters (3-byte headers).
    std::size_t used = 8;
    for (int n = 0; used < c.fill; ++n) {
        const std::size_t room = c.fill - used - 3;
        const std::size_t len = std::min<std::size_t>(room, 1000);
        std::u16string t = u"p" + std::u16string(u"0123456789").substr(0, n % 10 + 1);
        t.resize(len, u'x');
        if (len < 11) t = Repeat(u'a' + static_cast<char16_t>(n % 26), len);
        texts.push_back(t);
        used += 3 + len;
    }
    ASSERT_EQ(used, c.fill) << c.why;
    texts.push_back(c.probe);
    texts.push_back(u"after");
    auto idx = WriteAll(sb, texts);
    ASSERT_EQ(sb.Close(), SB_OK);
    std::vector<std::size_t> lens;
    for (const Rec& r : Frame(sb.Records())) lens.push_back(r.len);
    // The trailing "after" (8 bytes) lands in the last record.
    EXPECT_EQ(lens, c.lens) << c.why;

    std::size_t sstAt = 0;
    const auto lines = XlrdColumnA(MiniBook(sb, idx, sstAt));
    ASSERT_EQ(lines.size(), texts.size()) << c.why;
    for (std::size_t k = 0; k < texts.size(); ++k) EXPECT_EQ(lines[k], Hex(Utf16ToUtf8(texts[k]))) << c.why << " " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrBlockSplit,
    ::testing::Values(
        SplitCase{"fill 8208 is not past the limit: the header stays, the characters split", 8208,
                  Repeat(u'q', 100), {8224, 1 + 100 - 13 + 8}},
        SplitCase{"fill 8209 is past the limit: a new CONTINUE starts with the header", 8209, Repeat(u'q', 100),
                  {8209, 103 + 8}},
        SplitCase{"16-bit characters at an odd fill: 12 bytes fit, not 13", 8208, Repeat(u'\u00ff', 1) + Repeat(u'\u4e00', 20),
                  {8208 + 3 + 12, 1 + 42 - 12 + 8}},
        SplitCase{"exact fit to 8224, nothing continued", 8200, Repeat(u'z', 21), {8224, 8}},
        SplitCase{"one byte over the record: one character continues", 8200, Repeat(u'z', 22), {8224, 1 + 1 + 8}},
        SplitCase{"a string longer than two records continues twice", 20, Repeat(u'\u3042', 9000),
                  {8223, 8223, 1 + 18000 - 8200 - 8222 + 8}}));

TEST(StrBlock, ExtSstEntriesPointAtTheirStrings) {
    // 2000 strings of varied length and width: the bucket size grows to 16,
    // and entry k points at the character count of string 16 k.
    StrBlock sb;
    std::vector<std::u16string> texts;
    for (int i = 0; i < 2000; ++i) {
        std::u16string t = u"s" + Utf8ToUtf16(std::to_string(i));
        if (i % 7 == 0) t += u"\u65e5\u672c";
        t.resize(t.size() + static_cast<std::size_t>(i % 53), u'-');
        texts.push_back(t);
    }
    const auto idx = WriteAll(sb, texts);
    std::size_t sstAt = 0;
    const auto stream = MiniBook(sb, idx, sstAt);
    EXPECT_EQ(sb.ExtSstBucketSize(), 16u);

    // Find the EXTSST after the table.
    const std::size_t extAt = sstAt + sb.ByteTotal();
    ASSERT_EQ(GetU16(stream.data() + extAt), 0x00FF);
    const std::size_t extLen = GetU16(stream.data() + extAt + 2);
    EXPECT_EQ(extLen, (2000u / 16u) * 8u + 322u);
    const std::uint8_t* ext = stream.data() + extAt + 4;
    EXPECT_EQ(GetU16(ext), 16u);
    const auto recs = Frame(sb.Records());
    for (std::size_t k = 0; k * 16 < 2000; ++k) {
        const std::uint32_t pos = GetU32(ext + 2 + 8 * k);
        const std::uint16_t inRec = GetU16(ext + 2 + 8 * k + 4);
        ASSERT_LT(pos + 3, stream.size());
        // The record holding pos, and pos - its start.
        std::size_t start = 0;
        for (const Rec& r : recs)
            if (sstAt + r.at <= pos) start = sstAt + r.at;
        EXPECT_EQ(inRec, pos - start) << k;
        const std::u16string& want = texts[k * 16];
        EXPECT_EQ(GetU16(stream.data() + pos), want.size()) << k;
        EXPECT_EQ(stream[pos + 3], static_cast<std::uint8_t>(want[0])) << k;
    }
    const auto lines = XlrdColumnA(stream);
    ASSERT_EQ(lines.size(), texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) ASSERT_EQ(lines[k], Hex(Utf16ToUtf8(texts[k]))) << k;
}

TEST(StrBlock, OverlongTextIsCutBetweenSurrogatePairs) {
    struct {
        const char* why;
        std::u16string text;
        std::size_t cch;
    } cases[] = {
        {"plain text cut at 32767 units", Repeat(u'a', 40000), 32767},
        {"a pair across 32767 is left out whole", Repeat(u'a', 32766) + u"\U0001F600" + u"b", 32766},
        {"a pair ending at 32767 is kept", Repeat(u'a', 32765) + u"\U0001F600" + u"b", 32767},
    };
    for (const auto& c : cases) {
        StrBlock sb;
        std::uint32_t i = 0;
        ASSERT_EQ(sb.WrtStr(c.text, i), SB_OK) << c.why;
        std::u16string back;
        ASSERT_TRUE(sb.GetWritten(i, back)) << c.why;
        EXPECT_EQ(back, c.text.substr(0, c.cch)) << c.why;
    }
}

TEST(StrBlock, FullTableRefusesNewStringsAndKeepsEverything) {
    struct {
        const char* why;
        StrBlock::Limits lim;
    } cases[] = {
        {"unique count limit", {3, 0x7FF00000u}},
        {"byte budget", {0xFFFFFFF0u, 12 + 3 * 4 + 40}},
    };
    for (const auto& c : cases) {
        StrBlock sb(c.lim);
        EXPECT_EQ(WriteAll(sb, {u"a", u"b", u"c"}), (std::vector<std::uint32_t>{0, 1, 2})) << c.why;
        const std::vector<std::uint8_t> before(sb.Records().begin(), sb.Records().end());
        std::uint32_t i = 77;
        EXPECT_EQ(sb.WrtStr(u"a much longer string that cannot fit anywhere", i), SB_E_FAIL) << c.why;
        EXPECT_EQ(i, 77u) << c.why;
        EXPECT_EQ(sb.LastIndex(), 2u) << c.why;
        EXPECT_EQ(sb.UniqueCount(), 3u) << c.why;
        EXPECT_EQ(std::vector<std::uint8_t>(sb.Records().begin(), sb.Records().end()), before) << c.why;
        // Strings already present are still found.
        EXPECT_EQ(sb.WrtStr(u"b", i), SB_OK) << c.why;
        EXPECT_EQ(i, 1u) << c.why;
    }
}

TEST(StrBlock, TemplateTableContinuesAfterItsStrings) {
    // A table written by one book becomes the template of another: its
    // records pass unchanged, new strings follow in new CONTINUE records
    // and are numbered after the template's, and the buckets the walk
    // finds equal the ones the first writer recorded.
    StrBlock first;
    std::vector<std::u16string> texts;
    for (int i = 0; i < 700; ++i) texts.push_back(u"tmpl " + Utf8ToUtf16(std::to_string(i)) + Repeat(u'\u30a2', i % 40));
    WriteAll(first, texts);
    ASSERT_EQ(first.Close(), SB_OK);
    const std::vector<std::uint8_t> tmpl(first.Records().begin(), first.Records().end());

    StrBlock sb;
    ASSERT_EQ(sb.TakeOverTemplate(Blocks(tmpl), 8), SB_OK);
    EXPECT_EQ(sb.BaseCount(), 700u);
    ASSERT_EQ(sb.Buckets().size(), first.Buckets().size());
    for (std::size_t k = 0; k < sb.Buckets().size(); ++k) {
        EXPECT_EQ(sb.Buckets()[k].m_dwRecordOffset, first.Buckets()[k].m_dwRecordOffset) << k;
        EXPECT_EQ(sb.Buckets()[k].m_wInRecord, first.Buckets()[k].m_wInRecord) << k;
    }
    // Template strings are not looked up: writing one again adds it.
    auto idx = WriteAll(sb, {u"new one", texts[3], u"new one"});
    EXPECT_EQ(idx, (std::vector<std::uint32_t>{700, 701, 700}));
    ASSERT_EQ(sb.Close(), SB_OK);
    EXPECT_EQ(sb.UniqueCount(), 702u);
    // The template's records are a prefix of the new table (but the header
    // counts).
    const auto recs = Frame(sb.Records());
    EXPECT_EQ(recs[recs.size() - 1].id, 0x003C);
    std::vector<std::uint8_t> prefix(sb.Records().begin(), sb.Records().begin() + tmpl.size());
    PutU32(prefix.data() + 8, 700);
    PutU32(prefix.data() + 4, 700);
    EXPECT_EQ(prefix, tmpl);

    std::vector<std::uint32_t> cells;
    for (std::uint32_t k = 0; k < 702; ++k) cells.push_back(k);
    texts.push_back(u"new one");
    texts.push_back(texts[3]);
    std::size_t sstAt = 0;
    const auto lines = XlrdColumnA(MiniBook(sb, cells, sstAt));
    ASSERT_EQ(lines.size(), texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) ASSERT_EQ(lines[k], Hex(Utf16ToUtf8(texts[k]))) << k;
}

TEST(StrBlock, DamagedTemplateKeepsOnlyWholeStrings) {
    // The template header claims more strings than are present, and its last
    // string is cut short: the base is what is really there and the broken
    // tail goes, so new strings get the numbers readers will give them.
    StrBlock first;
    WriteAll(first, {u"one", u"two", u"three"});
    ASSERT_EQ(first.Close(), SB_OK);
    std::vector<std::uint8_t> data(first.Records().begin() + 4, first.Records().end());
    PutU32(data.data(), 50);
    PutU32(data.data() + 4, 50);
    data.resize(data.size() - 2);  // "three" loses two characters
    struct {
        const char* why;
        std::vector<std::uint8_t> block;
        int rc;
        std::uint32_t base;
    } cases[] = {
        {"cut last string", data, SB_OK, 2},
        {"header only", std::vector<std::uint8_t>(data.begin(), data.begin() + 8), SB_OK, 0},
        {"shorter than the header", std::vector<std::uint8_t>(data.begin(), data.begin() + 7), SB_E_TEMPLATE, 0},
        {"negative count", {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0}, SB_OK, 0},
    };
    for (const auto& c : cases) {
        StrBlock sb;
        const std::vector<std::span<const std::uint8_t>> blocks{c.block};
        ASSERT_EQ(sb.TakeOverTemplate(blocks, 8), c.rc) << c.why;
        if (c.rc < 0) continue;
        EXPECT_EQ(sb.BaseCount(), c.base) << c.why;
        std::uint32_t i = 0;
        ASSERT_EQ(sb.WrtStr(u"fresh", i), SB_OK);
        EXPECT_EQ(i, c.base) << c.why;
    }
    // And xlrd agrees on the cut-string case.
    StrBlock sb;
    const std::vector<std::span<const std::uint8_t>> blocks{data};
    ASSERT_EQ(sb.TakeOverTemplate(blocks, 8), SB_OK);
    std::uint32_t i = 0;
    ASSERT_EQ(sb.WrtStr(u"fresh", i), SB_OK);
    std::size_t sstAt = 0;
    const auto lines = XlrdColumnA(MiniBook(sb, {0, 1, 2}, sstAt));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], Hex("fresh"));
}

TEST(StrBlock, StringsAfterCloseStayCorrectWithoutLookup) {
    // Close frees the lookup; a later string (even a repeat) is appended
    // under a new index in a new CONTINUE, and readers find it there.
    StrBlock sb;
    EXPECT_EQ(WriteAll(sb, {u"A", u"B"}), (std::vector<std::uint32_t>{0, 1}));
    ASSERT_EQ(sb.Close(), SB_OK);
    std::u16string back;
    EXPECT_FALSE(sb.GetWritten(0, back));
    EXPECT_EQ(WriteAll(sb, {u"A", u"\u65e5"}), (std::vector<std::uint32_t>{2, 3}));
    std::size_t sstAt = 0;
    const auto lines = XlrdColumnA(MiniBook(sb, {0, 1, 2, 3}, sstAt));
    EXPECT_EQ(lines, (std::vector<std::string>{Hex("A"), Hex("B"), Hex("A"), Hex("\xe6\x97\xa5")}));
}
