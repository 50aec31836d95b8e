// Text boxes showing a variable: the text records after a TXO are matched
// (trimmed, without case) and replaced, long texts split over CONTINUE
// records, the formatting runs rewritten, empty texts flagged for the
// writer; damaged drawing records never read past their bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/io/ByteIO.h"
#include "engine/vars/VarEngine.h"
#include "vars/VarTestUtil.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

// Builds drawing record lists by hand, runs the text-box calls on them and decodes what the calls
// leave behind. Txo, Piece8 and Runs make the payloads that AddBox appends in file order, while
// TxoIndexes and SeeBox find a box again and read its text back. Most tests look at the sheet's
// list in memory; two close the book first and check the records that reached the file. The insert
// mode is set through a static call, not on a book, so it applies beyond the book under test.
constexpr std::uint16_t kOBJ = 0x005D, kTXO = 0x01B6, kCONT = 0x003C, kMSODRAWING = 0x00EC;

// Both lengths are stored as given and never compared with the records that follow, which lets a
// test claim more text than it supplies.
std::vector<std::uint8_t> Txo(std::uint16_t cch, std::uint16_t cbRuns) {
    std::vector<std::uint8_t> d(18, 0);
    PutU16(d.data(), 0x0212);   // left aligned, top, locked text
    PutU16(d.data() + 10, cch);
    PutU16(d.data() + 12, cbRuns);
    return d;
}

// A BIFF8 text piece: option byte and characters.
std::vector<std::uint8_t> Piece8(std::u16string_view text, bool wide) {
    // The narrow form cuts each unit to its low byte, so it suits only text up to U+00FF. "**M"
    // narrow gives 4 bytes, "emo" wide gives 7.
    std::vector<std::uint8_t> d;
    TLeWriter w(d);
    w.u8(wide ? 1 : 0);
    for (char16_t c : text) {
        if (wide)
            w.u16(c);
        else
            w.u8(static_cast<std::uint8_t>(c));
    }
    return d;
}

// Two runs of 8 bytes each: the first starts at character 0 with the given font, the second only
// marks the end of the text. Its position must therefore equal the text length.
std::vector<std::uint8_t> Runs(std::uint16_t font, std::uint16_t cch) {
    std::vector<std::uint8_t> d(16, 0);
    PutU16(d.data() + 2, font);
    PutU16(d.data() + 8, cch);
    return d;
}

// A shape record, a TXO and its text and runs.
void AddBox(List& draw, std::u16string_view text, std::uint16_t font = 5, bool wide = false) {
    // The order matters, because a box's text is looked for in the records right after its TXO. A
    // failed ASSERT here leaves only this helper; the calling test goes on.
    ASSERT_EQ(draw.apd(kMSODRAWING, std::vector<std::uint8_t>(8, 0)), 0);
    ASSERT_EQ(draw.apd(kOBJ, std::vector<std::uint8_t>(26, 0)), 0);
    ASSERT_EQ(draw.apd(kTXO, Txo(static_cast<std::uint16_t>(text.size()), 16)), 0);
    ASSERT_EQ(draw.apd(kCONT, Piece8(text, wide)), 0);
    ASSERT_EQ(draw.apd(kCONT, Runs(font, static_cast<std::uint16_t>(text.size()))), 0);
}

// The text of the TXO at index i: each piece decoded from its own option
// byte, and the pieces' data sizes.
struct BoxSeen {
    std::uint16_t cch = 0, cbRuns = 0;
    std::u16string text;
    std::vector<std::size_t> pieceSizes;
    std::vector<std::uint8_t> runs;
};
// Collects pieces until cch characters are read and takes the next CONTINUE as the runs, so a
// wrong cch would show up as wrong runs too. The TXO needs at least 14 bytes and each text piece
// its option byte, since neither is checked here.
BoxSeen SeeBox(const List& draw, std::size_t i) {
    BoxSeen b;
    const ListRec& t = draw.At(i);
    b.cch = GetU16(t.bytes.data() + 10);
    b.cbRuns = GetU16(t.bytes.data() + 12);
    std::size_t j = i + 1;
    while (b.text.size() < b.cch && j < draw.Count() && draw.At(j).id == kCONT) {
        const ListRec& c = draw.At(j++);
        b.pieceSizes.push_back(c.len);
        const bool wide = c.bytes[0] & 1;
        // For 16-bit text the bound also covers the second byte of the unit, so half a unit at the
        // end is not read.
        for (std::size_t k = 1; k + (wide ? 1 : 0) < c.len; k += wide ? 2 : 1)
            b.text.push_back(wide ? GetU16(c.bytes.data() + k) : c.bytes[k]);
    }
    if (j < draw.Count() && draw.At(j).id == kCONT) b.runs.assign(draw.At(j).bytes.begin(), draw.At(j).bytes.end());
    return b;
}

std::vector<std::size_t> TxoIndexes(const List& draw) {
    std::vector<std::size_t> v;
    for (std::size_t i = 0; i < draw.Count(); ++i)
        if (draw.At(i).id == kTXO) v.push_back(i);
    return v;
}

// The sizes include the option byte that starts each piece, so they are one more than the
// character bytes.
struct SplitCase {
    std::u16string text;
    std::vector<std::size_t> pieces;   // data bytes of each text CONTINUE
    const char* why;
};

TEST(VarTextBox, ReplacesMatchingBoxesAndSplitsLongTexts) {
    // The sizes follow from the characters per record. 10000 narrow characters split into 8223 and
    // 1777, giving 8224 and 1778 bytes; 5000 wide ones split into 4111 and 889, giving 2*4111+1 =
    // 8223 and 2*889+1 = 1779.
    const SplitCase cases[] = {
        {u"Short memo", {11}, "one piece"},
        {std::u16string(10000, u'x'), {8224, 1778}, "8-bit: 8223 characters and the option byte per record"},
        {std::u16string(8223, u'y'), {8224}, "8-bit exact fit"},
        {std::u16string(8224, u'y'), {8224, 2}, "8-bit one over"},
        {std::u16string(5000, u'\u3042'), {8223, 1779}, "16-bit: 4111 characters per record"},
        {std::u16string(8000, u'a') + u"\u00E9\u20AC", {8223, 7783}, "one unit above U+00FF makes it all 16-bit"},
        {u"caf\u00E9", {5}, "Latin-1 stays 8-bit"},
    };
    for (const SplitCase& c : cases) {
        VarBook b;
        List& draw = b.sheet()->m_lstDraw;
        AddBox(draw, u"  **Memo\n", 5);
        AddBox(draw, u"**Other", 6);
        AddBox(draw, u"\t**MEMO ", 7, true);   // a 16-bit piece, other case
        // A single call has to fill both matching boxes, although a long text inserts records into
        // the list while later boxes are still to be visited.
        ASSERT_EQ(XP_HensuToStrW(b.id, 0, u"**memo", c.text.c_str()), 0) << c.why;

        // Looked up only after the replacement, since extra CONTINUE records shift the boxes
        // behind them.
        const std::vector<std::size_t> txos = TxoIndexes(draw);
        ASSERT_EQ(txos.size(), 3u);
        for (std::size_t k : {0u, 2u}) {
            const BoxSeen s = SeeBox(draw, txos[k]);
            EXPECT_EQ(s.cch, c.text.size()) << c.why;
            EXPECT_EQ(s.text, c.text) << c.why;
            EXPECT_EQ(s.pieceSizes, c.pieces) << c.why;
            ASSERT_EQ(s.runs.size(), 16u) << c.why << ": the runs record keeps its length";
            std::vector<std::uint8_t> want(16, 0);
            PutU16(want.data() + 2, k == 0 ? 5 : 7);   // first run: the box's old font
            PutU16(want.data() + 8, static_cast<std::uint16_t>(c.text.size()));
            EXPECT_EQ(s.runs, want) << c.why;
            EXPECT_EQ(s.cbRuns, 16) << c.why;
            // The flag index counts text boxes, not records, so the third box is bit 2 wherever
            // its TXO lies in the list.
            EXPECT_EQ(b.sheet()->m_txoFlags.GetBit(k), 0) << c.why;
        }
        const BoxSeen other = SeeBox(draw, txos[1]);
        EXPECT_EQ(other.text, u"**Other") << c.why;
        EXPECT_EQ(other.runs, Runs(6, 7)) << c.why;
        // The list's byte total follows the records.
        std::uint32_t total = 0;
        for (const ListRec& r : draw.Recs()) total += r.FileSize();
        EXPECT_EQ(draw.ByteTotal(), total) << c.why;
    }
}

// The keyword is spread over an 8-bit and a 16-bit piece, 3 + 3 = 6 characters. It matches only if
// each piece is decoded by its own option byte and the parts are joined before comparing.
TEST(VarTextBox, TextInSeveralPiecesIsReplacedWhole) {
    VarBook b;
    List& draw = b.sheet()->m_lstDraw;
    ASSERT_EQ(draw.apd(kTXO, Txo(6, 16)), 0);
    ASSERT_EQ(draw.apd(kCONT, Piece8(u"**M", false)), 0);
    ASSERT_EQ(draw.apd(kCONT, Piece8(u"emo", true)), 0);
    ASSERT_EQ(draw.apd(kCONT, Runs(9, 6)), 0);
    ASSERT_EQ(draw.apd(kOBJ, std::vector<std::uint8_t>(26, 0)), 0);
    ASSERT_EQ(XP_CheckHensuTextBoxW(b.id, 0, u"**memo"), 0);
    ASSERT_EQ(XP_HensuToStrW(b.id, 0, u"**Memo", u"done"), 0);
    ASSERT_EQ(draw.Count(), 4u) << "two pieces became one";
    const BoxSeen s = SeeBox(draw, 0);
    EXPECT_EQ(s.text, u"done");
    EXPECT_EQ(s.runs, Runs(9, 4));
    // The shape record behind the runs must survive; removing one record too many would take it
    // away.
    EXPECT_EQ(draw.At(3).id, kOBJ);
}

TEST(VarTextBox, EmptyTextIsLeftOutByTheWriter) {
    VarBook b;
    CSCB* sh = b.sheet();
    AddBox(sh->m_lstDraw, u"plain");
    AddBox(sh->m_lstDraw, u"**Memo");
    // AddBox bypasses the loader, so the flag is set by hand. Index 1 is the second box.
    SetTextBoxFlag(*sh, 1, true);   // as the loader flags a keyword text box
    ASSERT_EQ(XP_HensuToStrW(b.id, 0, u"**Memo", nullptr), 0);
    EXPECT_EQ(sh->m_txoFlags.GetBit(1), 1);
    b.Close();
    const std::vector<StreamRec> recs = SheetStream(b.path, 0);
    std::vector<std::uint16_t> ids;
    std::vector<std::uint16_t> cch;
    for (const StreamRec& r : recs) {
        if (r.id == kTXO || r.id == kCONT) ids.push_back(r.id);
        if (r.id == kTXO) cch.push_back(GetU16(r.data.data() + 10));
    }
    // The flagged box is written as a bare TXO with length 0 and neither text nor runs, whereas
    // "plain" keeps both of its CONTINUE records.
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{kTXO, kCONT, kCONT, kTXO}));
    EXPECT_EQ(cch, (std::vector<std::uint16_t>{5, 0}));
}

TEST(VarTextBox, FilledBoxIsWrittenWithItsText) {
    VarBook b;
    CSCB* sh = b.sheet();
    AddBox(sh->m_lstDraw, u"**Memo");
    SetTextBoxFlag(*sh, 0, true);
    ASSERT_EQ(XP_HensuToStrW(b.id, 0, u"**Memo", std::u16string(9000, u'z').c_str()), 0);
    EXPECT_EQ(sh->m_txoFlags.GetBit(0), 0) << "a box with text is written with it";
    b.Close();
    std::vector<std::size_t> sizes;
    for (const StreamRec& r : SheetStream(b.path, 0))
        if (r.id == kCONT) sizes.push_back(r.data.size());
    // 9000 characters make 8223 + 1 and 777 + 1 bytes, followed by the 16 bytes of runs.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{8224, 778, 16}));
}

TEST(VarTextBox, ModeAndMisses) {
    ScopedVarState keep;
    VarBook b;
    AddBox(b.sheet()->m_lstDraw, u"**Memo");
    AddBox(b.sheet()->m_lstDraw, u"Memo");
    // The rows run in order on the same two boxes. Mode 2 turns text boxes off, and mode 5
    // combines the cell and formula flags without touching them.
    static const struct {
        std::int32_t mode;
        const char16_t* name;
        std::int32_t check, replace;
        const char* why;
    } cases[] = {
        {0, u"**memo", 0, 0, "found"},
        {0, u"**Mem", XE_VALUE, XE_VALUE, "a prefix"},
        {0, u"Memo", XE_VALUE, 0, "the check wants the keyword; the replacement compares the text only"},
        {2, u"**Memo", XE_VALUE, XE_VALUE, "text boxes switched off"},
        {5, u"**memo", 0, 0, "the other flags change nothing here"},
    };
    for (const auto& c : cases) {
        CVarName::SetInsertMode(c.mode);
        EXPECT_EQ(XP_CheckHensuTextBoxW(b.id, 0, c.name), c.check) << c.why;
        // Replacing with the same text keeps the box matching for the next case.
        EXPECT_EQ(XP_HensuToStrW(b.id, 0, c.name, c.name), c.replace) << c.why;
    }
    CVarName::SetInsertMode(0);
    EXPECT_EQ(XP_HensuToStrW(0, 0, u"**Memo", u"x"), XE_HANDLE);
    // For a sheet number the book lacks, the two calls answer with different codes, so a caller
    // cannot test both for the same one.
    EXPECT_EQ(XP_HensuToStrW(b.id, 3, u"**Memo", u"x"), XE_NOVAR);
    EXPECT_EQ(XP_CheckHensuTextBoxW(b.id, 3, u"**Memo"), XE_VALUE);
}

TEST(VarTextBox, Biff5PiecesHaveNoOptionByte) {
    VarBook b(95);
    List& draw = b.sheet()->m_lstDraw;
    const std::string memo = "  **Memo";
    ASSERT_EQ(draw.apd(kTXO, Txo(static_cast<std::uint16_t>(memo.size()), 16)), 0);
    ASSERT_EQ(draw.apd(kCONT, memo.data(), memo.size()), 0);
    ASSERT_EQ(draw.apd(kCONT, Runs(5, 8)), 0);
    // Lengths count code-page bytes here: 1500 * 2 + 1 = 3001. The first record takes 2080 bytes,
    // or 1040 whole characters, and the second the other 460 plus the "x", 921 bytes.
    const std::u16string text = std::u16string(1500, u'\u3042') + u"x";   // 3001 code-page bytes
    ASSERT_EQ(XP_HensuToStrW(b.id, 0, u"**memo", text.c_str()), 0);
    ASSERT_EQ(draw.Count(), 4u);
    EXPECT_EQ(GetU16(draw.At(0).bytes.data() + 10), 3001);
    EXPECT_EQ(draw.At(1).len, 2080);
    EXPECT_EQ(draw.At(2).len, 921);
    std::string sj(draw.At(1).bytes.begin(), draw.At(1).bytes.end());
    sj.append(draw.At(2).bytes.begin(), draw.At(2).bytes.end());
    EXPECT_EQ(Cp932ToUtf16(sj), text);
    // The end position of the runs is in bytes as well, 3001 and not the 1501 characters.
    EXPECT_EQ(draw.At(3).bytes, Runs(5, 3001));
}

TEST(VarTextBox, DamagedRecordsAreReadWithinTheirBytes) {
    // Lengths that promise more than the records hold: nothing matches,
    // nothing is read past a record, nothing changes.
    VarBook b;
    List& draw = b.sheet()->m_lstDraw;
    // Each TXO below is broken in a different way, and the search has to get past all of them to
    // the end of the list.
    ASSERT_EQ(draw.apd(kTXO, Txo(60000, 16)), 0);                 // claims 60000 characters
    ASSERT_EQ(draw.apd(kCONT, Piece8(u"**Me", false)), 0);
    ASSERT_EQ(draw.apd(kTXO, std::vector<std::uint8_t>(4, 0)), 0);   // too short for its length field
    ASSERT_EQ(draw.apd(kCONT, std::vector<std::uint8_t>{}), 0);     // an empty piece
    ASSERT_EQ(draw.apd(kTXO, Txo(6, 16)), 0);
    ASSERT_EQ(draw.apd(kCONT, std::vector<std::uint8_t>{1, '*'}), 0);   // a 16-bit piece cut inside a unit
    ASSERT_EQ(draw.apd(kTXO, Txo(6, 16)), 0);                        // the last record of the list
    // A copy taken before the calls, so that every record can be compared byte by byte afterwards.
    const List before = draw;
    EXPECT_EQ(XP_HensuToStrW(b.id, 0, u"**Memo", u"x"), XE_VALUE);
    EXPECT_EQ(XP_CheckHensuTextBoxW(b.id, 0, u"**Memo"), XE_VALUE);
    ASSERT_EQ(draw.Count(), before.Count());
    for (std::size_t i = 0; i < draw.Count(); ++i) EXPECT_EQ(draw.At(i).bytes, before.At(i).bytes);
    // A box whose runs record is missing is still filled.
    VarBook c;
    // The TXO announces 16 bytes of runs that never come; the text alone is enough to match and
    // replace.
    ASSERT_EQ(c.sheet()->m_lstDraw.apd(kTXO, Txo(6, 16)), 0);
    ASSERT_EQ(c.sheet()->m_lstDraw.apd(kCONT, Piece8(u"**Memo", false)), 0);
    EXPECT_EQ(XP_HensuToStrW(c.id, 0, u"**Memo", u"abc"), 0);
    EXPECT_EQ(SeeBox(c.sheet()->m_lstDraw, 0).text, u"abc");
}

}  // namespace
