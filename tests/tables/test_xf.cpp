// Attribute merging, XF records and XF reuse; XF decoding of real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "read/PeerTruth.h"
#include "tables/MiniBook.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

// Field access by name, for compact case tables ("sTop=1 pTop=10").
std::int16_t CELLATTR_t::*FieldOf(const std::string& n) {
    // Built on the first call and then shared by Apply and Check, so the case texts set and
    // compare fields under the same names. A new field has to be added here before a case can name
    // it.
    static const std::map<std::string, std::int16_t CELLATTR_t::*> m = {
        {"FntNo", &CELLATTR_t::FntNo},   {"FmtNo", &CELLATTR_t::FmtNo},   {"alcH", &CELLATTR_t::alcH},
        {"alcK", &CELLATTR_t::alcK},     {"alcV", &CELLATTR_t::alcV},     {"alcO", &CELLATTR_t::alcO},
        {"sTop", &CELLATTR_t::sTop},     {"sBtm", &CELLATTR_t::sBtm},     {"sLft", &CELLATTR_t::sLft},
        {"sRit", &CELLATTR_t::sRit},     {"pTop", &CELLATTR_t::pTop},     {"pBtm", &CELLATTR_t::pBtm},
        {"pLft", &CELLATTR_t::pLft},     {"pRit", &CELLATTR_t::pRit},     {"fPat", &CELLATTR_t::fPat},
        {"fPatFG", &CELLATTR_t::fPatFG}, {"fPatBG", &CELLATTR_t::fPatBG}, {"fSFit", &CELLATTR_t::fSFit},
        {"fMCell", &CELLATTR_t::fMCell}, {"sgDiag", &CELLATTR_t::sgDiag}, {"sDiag", &CELLATTR_t::sDiag},
        {"pDiag", &CELLATTR_t::pDiag},   {"sIdnt", &CELLATTR_t::sIdnt},   {"alcO97", &CELLATTR_t::alcO97},
        {"Locked", &CELLATTR_t::Locked}, {"Hidden", &CELLATTR_t::Hidden},
    };
    auto it = m.find(n);
    // A misspelt name in a case throws, so the test fails instead of quietly leaving the field
    // out.
    if (it == m.end()) throw std::runtime_error("no field " + n);
    return it->second;
}

// Sets the fields named in the text and leaves the others as they are, so an empty text changes
// nothing. Items are separated by blanks and split at the equals sign: "sTop=1 pTop=10" sets two
// fields.
void Apply(CELLATTR_t& a, const char* fields) {
    std::istringstream in(fields);
    std::string kv;
    while (in >> kv) {
        auto eq = kv.find('=');
        a.*FieldOf(kv.substr(0, eq)) = static_cast<std::int16_t>(std::stoi(kv.substr(eq + 1)));
    }
}

// Mismatches between a set and the fields a request text names ("" when none).
std::string Check(const CELLATTR_t& a, const char* fields) {
    // All mismatches are gathered in one string, so a failing case shows each wrong field with its
    // value, such as "sTop=0 (got 2)". Fields that the text does not name are not compared.
    std::istringstream in(fields);
    std::string kv, bad;
    while (in >> kv) {
        auto eq = kv.find('=');
        const int want = std::stoi(kv.substr(eq + 1));
        const int got = a.*FieldOf(kv.substr(0, eq));
        if (got != want) bad += kv + " (got " + std::to_string(got) + ") ";
    }
    return bad;
}

// With merge set, the request is laid over the base; without it, the request alone makes the
// result. want lists just the fields that the case is about.
struct MergeCase {
    const char* why;
    bool is97;
    const char* base;   // applied over the default set of XFs below 21, then normalized
    const char* req;    // over the empty request
    bool merge;
    const char* want;
};

// 64 and 65 are the automatic pattern and background colours. Negative rotations are stored as 90
// minus the angle, so -45 becomes 135 and -90 becomes 180. For many fields 0 is a real request and
// differs from a field left out: background 0 removes a fill and indent 0 resets an indent. Border
// colour 0 is an exception and keeps the old colour.
const MergeCase kMergeCases[] = {
    {"a border request on a filled cell keeps the fill", true, "fPat=1 fPatBG=10", "sTop=1", true,
     "fPat=1 fPatFG=64 fPatBG=10 sTop=1 pTop=64 sBtm=0 pBtm=0"},
    {"background 0 removes the fill", true, "fPat=1 fPatBG=10 sLft=2 pLft=12", "fPatBG=0", true,
     "fPat=0 fPatFG=64 fPatBG=65 sLft=2 pLft=12"},
    {"a background colour alone gives a solid fill", true, "", "fPatBG=13", true, "fPat=1 fPatFG=64 fPatBG=13"},
    {"a hatch keeps its pattern colour", true, "", "fPat=3 fPatFG=10 fPatBG=13", true, "fPat=3 fPatFG=10 fPatBG=13"},
    {"rotation -45 is stored as 135", true, "", "alcO97=-45", true, "alcO97=135"},
    {"rotation -90 is stored as 180", true, "", "alcO97=-90", true, "alcO97=180"},
    {"rotation 255 (stacked) is taken", true, "alcO97=45", "alcO97=255", true, "alcO97=255"},
    {"rotation 999 leaves the rotation", true, "alcO97=45", "", true, "alcO97=45"},
    {"rotation outside -90..180 leaves the rotation", true, "alcO97=30", "alcO97=200", true, "alcO97=30"},
    {"rotation 0 resets a rotation", true, "alcO97=30", "alcO97=0", true, "alcO97=0"},
    {"centre across selection drops the rotation", true, "alcO97=30", "alcH=6", true, "alcH=6 alcO97=0"},
    {"fill alignment drops the rotation", true, "alcO97=30", "alcH=4", true, "alcH=4 alcO97=0"},
    {"diagonal 1 merged into diagonal 2 gives both", true, "sgDiag=2 sDiag=1", "sgDiag=1", true,
     "sgDiag=3 sDiag=1 pDiag=64"},
    {"diagonal 0 removes the diagonals", true, "sgDiag=2 sDiag=1", "sgDiag=0", true, "sgDiag=0 pDiag=0"},
    {"a diagonal on a cell without one", true, "", "sgDiag=2 sDiag=3 pDiag=10", true, "sgDiag=2 sDiag=3 pDiag=10"},
    {"the same diagonal again changes nothing", true, "sgDiag=1 sDiag=1", "sgDiag=1", true, "sgDiag=1"},
    {"diagonal colour outside 8..63 becomes automatic", true, "", "sgDiag=1 sDiag=1 pDiag=3", true, "pDiag=64"},
    {"border style 255 removes the border and its colour", true, "sTop=2 pTop=10", "sTop=255", true, "sTop=0 pTop=0"},
    {"border colour 0 in a request keeps the colour", true, "sTop=2 pTop=10", "pTop=0", true, "sTop=2 pTop=10"},
    {"a border without colour is automatic", true, "", "sBtm=5", true, "sBtm=5 pBtm=64"},
    {"a border style above 13 is no style: the line is gone", true, "sRit=2 pRit=11", "sRit=14", true,
     "sRit=-1 pRit=0"},
    {"indent 0 resets an indent (0 is a request)", true, "alcH=1 sIdnt=3", "sIdnt=0", true, "alcH=1 sIdnt=0"},
    {"indent needs left alignment", true, "", "alcH=2 sIdnt=4", true, "alcH=2 sIdnt=0"},
    {"indent with left alignment", true, "", "alcH=1 sIdnt=4", true, "alcH=1 sIdnt=4"},
    {"indent above 15 is dropped", true, "alcH=1", "sIdnt=16", true, "sIdnt=0"},
    {"format 0 resets to General", true, "FmtNo=176", "FmtNo=0", true, "FmtNo=0"},
    {"font 0 resets the font", true, "FntNo=6", "FntNo=0", true, "FntNo=0"},
    {"hidden 0 resets hidden", true, "Hidden=1", "Hidden=0", true, "Hidden=0"},
    {"merge 0 resets merge", true, "fMCell=1", "fMCell=0", true, "fMCell=0"},
    {"orientation 0 resets orientation", false, "alcO=2", "alcO=0", true, "alcO=0"},
    {"unset fields keep the base", true, "FntNo=6 FmtNo=176 alcH=3 Locked=0 Hidden=1", "", true,
     "FntNo=6 FmtNo=176 alcH=3 Locked=0 Hidden=1"},
    {"wrap 1 is taken", true, "", "alcK=1", true, "alcK=1"},
    {"wrap outside 0..1 is ignored", true, "alcK=1", "alcK=5", true, "alcK=1"},
    {"an unset wrap becomes 0", true, "", "", true, "alcK=0 fSFit=0"},
    {"shrink 1 is taken", true, "", "fSFit=1", true, "fSFit=1"},
    {"locked out of range becomes locked", true, "", "Locked=7", true, "Locked=1"},
    {"vertical out of range is the default (bottom before 2002)", true, "alcV=0", "alcV=9", true, "alcV=2"},
    {"pattern colour out of range becomes automatic", true, "", "fPat=2 fPatFG=70 fPatBG=12", true,
     "fPat=2 fPatFG=64 fPatBG=12"},
    {"distributed with justified last line", true, "", "alcH=8", true, "alcH=8"},
    {"replace: the request alone, a fill of the base is gone", true, "fPat=1 fPatBG=10 FntNo=6", "sTop=1", false,
     "fPat=0 fPatFG=64 fPatBG=65 FntNo=0 sTop=1 pTop=64 Locked=1"},
    {"replace: rotation outside -90..90 becomes 0", true, "alcO97=30", "alcO97=120", false, "alcO97=0"},
    {"BIFF5: an indent turns into general alignment", false, "", "alcH=1 sIdnt=2", true, "alcH=0 sIdnt=0"},
    {"BIFF5: orientation 3 is kept", false, "", "alcO=3", true, "alcO=3"},
    {"BIFF5: border style above 7 is not a style", false, "", "sTop=9", true, "sTop=-1 pTop=0"},
};

class Merge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(Merge, Result) {
    const MergeCase& c = GetParam();
    // The 2 is the default vertical alignment, bottom. The same value goes to the three calls of
    // this test, since an alignment out of range falls back to it.
    CELLATTR_t base = DefaultAttr(2);
    Apply(base, c.base);
    // Normalizing fills in what the base text leaves open, such as the automatic colour of a
    // border given by style alone. The request is passed as written, because its unset fields must
    // still be recognizable as unset in MergeAttr.
    MdfCellAttr(base, c.is97, 2);
    CELLATTR_t req;
    Apply(req, c.req);
    const CELLATTR_t r = MergeAttr(base, req, c.merge, c.is97, 2);
    EXPECT_EQ(Check(r, c.want), "") << c.why;
}

INSTANTIATE_TEST_SUITE_P(Tables, Merge, ::testing::ValuesIn(kMergeCases));

// ---- XF records ------------------------------------------------------------------

std::string HexOf(std::span<const std::uint8_t> d) {
    // The result is compared with the literal text of a case, so the last space is removed again,
    // unlike in a comparison where both sides are formatted.
    std::string s;
    char buf[4];
    for (std::uint8_t b : d) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        s += buf;
    }
    // pop_back on an empty string is undefined, so an empty record has to skip it.
    if (!s.empty()) s.pop_back();
    return s;
}

// set is applied over the default set and normalized before encoding; hex is the whole record
// without its four-byte header.
struct EncodeCase {
    const char* why;
    bool is97;
    const char* set;   // over the default set, normalized
    const char* hex;
};

// The BIFF8 fill colours share the last word, the background above the low seven bits: colour 10
// on 13 is 13 * 128 + 10 = 0x068A, written 8A 06. A solid fill swaps them, so fill colour 10 gives
// 64 * 128 + 10 = 0x200A, written 0A 20. The pattern number starts at bit 2 of the byte before
// that word: pattern 1 gives 04 and pattern 5 gives 14.
const EncodeCase kEncodeCases[] = {
    {"solid fill: the fill colour goes to the pattern colour field; thin top border", true,
     "fPatBG=10 sTop=1 pTop=12", "00 00 00 00 01 00 20 00 00 70 00 01 00 00 0C 00 00 04 0A 20"},
    {"font and format: used bits 0x0400 (font) and 0x0800 (format)", true, "FntNo=6 FmtNo=176",
     "06 00 B0 00 01 00 20 00 00 1C 00 00 00 00 00 00 00 00 C0 20"},
    {"distributed + justify last, wrap, top, rotation 90, indent ignored", true, "alcH=8 alcK=1 alcV=0 alcO97=90",
     "00 00 00 00 01 00 8F 5A 00 10 00 00 00 00 00 00 00 00 C0 20"},
    {"left indent 3, shrink, merged, unlocked, hidden", true, "alcH=1 sIdnt=3 fSFit=1 fMCell=1 Locked=0 Hidden=1",
     "00 00 00 00 02 00 21 00 33 10 00 00 00 00 00 00 00 00 C0 20"},
    {"four borders with colours and both diagonals in colour 0x35", true,
     "sLft=1 sRit=2 sTop=3 sBtm=4 pLft=8 pRit=9 pTop=10 pBtm=11 sgDiag=3 sDiag=13 pDiag=53",
     "00 00 00 00 01 00 20 00 00 30 21 43 88 C4 8A 45 AD 01 C0 20"},
    {"hatch pattern 5 in colour 10 on 13", true, "fPat=5 fPatFG=10 fPatBG=13",
     "00 00 00 00 01 00 20 00 00 50 00 00 00 00 00 00 00 14 8A 06"},
    {"BIFF5: solid fill and borders in their 16-byte places", false,
     "fPatBG=10 sTop=1 pTop=12 sBtm=2 pBtm=13 sLft=3 pLft=14 sRit=4 pRit=15",
     "00 00 00 00 01 00 20 60 0A 20 81 1A 19 19 8E 07"},
    {"BIFF5: orientation 2 and centre alignment set the alignment bit", false, "alcO=2 alcH=2",
     "00 00 00 00 01 00 22 12 C0 20 00 00 00 00 00 00"},
    {"BIFF5: default alignment leaves the alignment bit clear", false, "FmtNo=9", "00 00 09 00 01 00 20 08 C0 20 00 00 00 00 00 00"},
};

class EncodeXf : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeXf, Bytes) {
    const EncodeCase& c = GetParam();
    CELLATTR_t a = DefaultAttr(2);
    Apply(a, c.set);
    // The encoders work on a normalized set. The solid fill case names just the colour 10, and its
    // pattern number 1 is not in the text.
    MdfCellAttr(a, c.is97, 2);
    if (c.is97) {
        auto r = EncodeXf97(a);
        EXPECT_EQ(HexOf(r), c.hex) << c.why;
    } else {
        // The BIFF5 encoder also takes the default vertical alignment. The alignment bit 0x10 in
        // the used flags stays clear for a set with default alignment, as the last case shows.
        auto r = EncodeXf95(a, 2);
        EXPECT_EQ(HexOf(r), c.hex) << c.why;
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, EncodeXf, ::testing::ValuesIn(kEncodeCases));

// Every normalized set survives encode + decode in the fields its version
// stores; fields left unspecified come back as the values written for them.
TEST(EncodeXf, RoundTripBothVersions) {
    // Each text runs through both versions, including fields that one of them cannot store; the
    // expected set is adjusted for that below.
    const char* sets[] = {
        "",
        "FntNo=6 FmtNo=176 alcH=3 alcV=0 alcK=1",
        "fPatBG=10",
        "fPat=17 fPatFG=8 fPatBG=63",
        "sLft=7 sRit=6 sTop=5 sBtm=4 pLft=8 pRit=63 pTop=20 pBtm=64",
        "alcH=8 alcV=4",
        "Locked=0 Hidden=1",
        "alcH=1 sIdnt=15 fSFit=1 fMCell=1 alcO97=255",
        "sgDiag=1 sDiag=13 pDiag=63 alcO97=180",
        "alcO=3 alcH=6",
    };
    for (bool is97 : {true, false}) {
        for (const char* s : sets) {
            CELLATTR_t a = DefaultAttr(2);
            Apply(a, s);
            MdfCellAttr(a, is97, 2);
            CELLATTR_t back;
            if (is97) {
                auto r = EncodeXf97(a);
                ASSERT_EQ(SetXfToAttr(r, true, back), 0);
            } else {
                auto r = EncodeXf95(a, 2);
                ASSERT_EQ(SetXfToAttr(r, false, back), 0);
            }
            // Starts from the normalized set and then changes just what the record format is bound
            // to lose.
            CELLATTR_t want = a;
            // An unset field is negative in memory, but a record has no way to say so. It is
            // written as 0 and comes back as 0.
            auto z = [](std::int16_t& f) {
                if (f < 0) f = 0;
            };
            for (auto* f : {&want.alcK, &want.fSFit, &want.sTop, &want.sBtm, &want.sLft, &want.sRit, &want.sDiag}) z(*f);
            if (is97) {
                // Orientation has its place in the BIFF5 record; BIFF8 has the rotation angle
                // instead. For "alcO=3 alcH=6" the BIFF8 result is therefore orientation 0.
                want.alcO = 0;
            } else {
                // The 16-byte record has no room for shrink, merge, diagonals, indent and
                // rotation, so these come back as 0 whatever the set held.
                want.fSFit = want.fMCell = want.sgDiag = want.sDiag = want.pDiag = want.sIdnt = want.alcO97 = 0;
            }
            EXPECT_EQ(back, want) << (is97 ? "BIFF8 " : "BIFF5 ") << s;
        }
    }
}

TEST(EncodeXf, ShortRecordsAreRefused) {
    CELLATTR_t a;
    // One byte less than the 20 of BIFF8, and after the resize one less than the 16 of BIFF5. As
    // the bytes are 0xFF, a font number decoded in spite of the error would not be 0.
    std::vector<std::uint8_t> d(19, 0xFF);
    EXPECT_EQ(SetXfToAttr(d, true, a), -1);
    EXPECT_EQ(a.FntNo, 0);
    d.resize(15);
    EXPECT_EQ(SetXfToAttr(d, false, a), -1);
    EXPECT_EQ(SetXfToAttr({}, true, a), -1);
}

// ---- XF reuse ------------------------------------------------------------------------

TEST(XfReuse, EqualSetsShareAnXf) {
    // A new book has XFs 0 to 20, so the first set that is asked for gets 21. Reuse goes by the
    // merged result and not by the request: different requests that lead to equal sets share one
    // XF.
    for (bool is97 : {true, false}) {
        auto b = NewBook(is97);
        const CELLATTR_t base = DefaultAttr(*b);
        CELLATTR_t top;
        top.sTop = 1;
        CELLATTR_t fill;
        fill.fPatBG = 13;
        EXPECT_EQ(GetXfor(*b, base, top, true), 21);
        EXPECT_EQ(GetXfor(*b, base, fill, true), 22);
        // Asked again after another XF was added, so the search has to reach further back than the
        // latest entry.
        EXPECT_EQ(GetXfor(*b, base, top, true), 21);
        // A different request giving the same set reuses it: colour 64 is automatic.
        CELLATTR_t top64 = top;
        top64.pTop = 64;
        EXPECT_EQ(GetXfor(*b, base, top64, true), 21);
        // Merging the border into XF 22's set is a third set.
        EXPECT_EQ(GetXfor(*b, GetXfPtr(*b, 22), top, true), 23);
        EXPECT_EQ(b->m_lstXF.Count(), 24u);
        // m_lstAttr holds sets for the XFs from 21 on, so 24 records go with three sets, and entry
        // 0 describes XF 21.
        EXPECT_EQ(b->m_lstAttr.size(), 3u);
        // The appended record is the encoding of its set.
        CELLATTR_t dec;
        ASSERT_EQ(SetXfToAttr(b->m_lstXF.At(23).Data(), is97, dec), 0);
        EXPECT_EQ(dec.sTop, 1);
        // The fill came from XF 22, which was used as the base, and the border from the request.
        // The pattern 1 below was not asked for; it follows from a background colour given alone.
        EXPECT_EQ(dec.fPatBG, 13);
        EXPECT_EQ(dec.fPat, 1);
    }
}

// XFs a loader appended (records and attribute sets, or records only) are
// found by later requests; the index follows the list.
TEST(XfReuse, FindsSetsAppendedByALoader) {
    auto b = NewBook(true);
    CELLATTR_t req;
    req.FmtNo = 10;
    // Built with the same default set and vertical alignment that the request to GetXfor uses
    // later, so both sets are equal field by field.
    const CELLATTR_t set = MergeAttr(DefaultAttr(*b), req, true, true, DefaultVAlign(*b));
    auto rec = EncodeXf97(set);
    b->m_lstXF.apd(kRecXF, rec);
    b->m_lstAttr.push_back(set.ToSet());
    // The record and its set were put into the lists directly. The request must find them as XF 21
    // and not append a copy.
    EXPECT_EQ(GetXfor(*b, DefaultAttr(*b), req, true), 21);
    // A record without its attribute set is decoded when needed.
    CELLATTR_t req2;
    req2.FmtNo = 11;
    const CELLATTR_t set2 = MergeAttr(DefaultAttr(*b), req2, true, true, DefaultVAlign(*b));
    CELLATTR_t dec;
    auto rec2 = EncodeXf97(set2);
    SetXfToAttr(rec2, true, dec);
    b->m_lstXF.apd(kRecXF, rec2);
    // XF 22 has a record but no entry in m_lstAttr, so its format number can come from nowhere but
    // the record.
    EXPECT_EQ(GetXfPtr(*b, 22).FmtNo, 11);
    CELLATTR_t req3;
    req3.FmtNo = 12;
    EXPECT_EQ(GetXfor(*b, DefaultAttr(*b), req3, true), 23);
    // XFs 21, 22 and 23 need one entry each. If the gap at 22 had not been filled before the set
    // of 23 was added, that set would stand in the place of XF 22; the last check of this test
    // would then read format 12.
    EXPECT_EQ(b->m_lstAttr.size(), 3u);
    EXPECT_EQ(b->m_lstXF.Count(), 24u);
    EXPECT_EQ(GetXfPtr(*b, 22).FmtNo, 11);
}

// A template with fewer than 21 XFs: the first new XF still gets an index
// whose attribute entry describes it.
TEST(XfReuse, ShortXfListIsFilledUp) {
    // The list is cut down to 16 records. The new XF must still get 21, since attribute entries
    // start at that index, and the final count of 22 shows that records 16 to 20 were added in
    // between.
    auto b = NewBook(true);
    while (b->m_lstXF.Count() > 16) b->m_lstXF.Erase(b->m_lstXF.Count() - 1);
    CELLATTR_t req;
    req.alcH = 2;
    EXPECT_EQ(GetXfor(*b, DefaultAttr(*b), req, true), 21);
    EXPECT_EQ(GetXfPtr(*b, 21).alcH, 2);
    EXPECT_EQ(b->m_lstXF.Count(), 22u);
}

// An index below 21, one past the list and a negative one give the same default set, so a caller
// gets a usable base for a cell whatever the index is.
TEST(XfReuse, DefaultSetBelow21AndPastTheList) {
    auto b = NewBook(true, 2003);
    const CELLATTR_t d = GetXfPtr(*b, 15);
    EXPECT_EQ(d, GetXfPtr(*b, 500));
    EXPECT_EQ(d, GetXfPtr(*b, -3));
    EXPECT_EQ(d.alcV, 1);   // centre from version 2002 on
    EXPECT_EQ(d.FntNo, 0);
    EXPECT_EQ(d.Locked, 1);
    // The default set leaves wrap unset as -1; it becomes 0 once the set has gone through a merge.
    EXPECT_EQ(d.alcK, -1);
}

TEST(XfReuse, TemplateBookVerticalAlignmentFromItsSample) {
    auto b = NewBook(true);
    // With -1 the version does not settle the alignment, so the sample XF is asked and bottom is
    // the fallback.
    b->m_pFcb->m_nVersion = -1;
    EXPECT_EQ(DefaultVAlign(*b), 2);
    // The alignment word is at bytes 6 and 7. Here it is 0x0010, and bits 4 to 6 give 1, centred.
    b->m_pFcb->m_xfSample = {0, 0, 0, 0, 0xF5, 0xFF, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20};
    EXPECT_EQ(DefaultVAlign(*b), 1);
    // Seven bytes leave half of that word, so the sample is ignored and the result is bottom
    // again.
    b->m_pFcb->m_xfSample.resize(7);   // too short to hold the word
    EXPECT_EQ(DefaultVAlign(*b), 2);
}

// ---- Default XF of a cell --------------------------------------------------------------

std::vector<std::uint8_t> RowRec(std::uint16_t options, std::uint16_t xf) {
    // Builds a 16-byte ROW record for row 3. The format options are the seventh word and the XF
    // the eighth; 300 is the height in twips, 15 points.
    std::vector<std::uint8_t> d;
    TLeWriter w(d);
    w.u16(3);
    w.u16(0);
    w.u16(0);
    w.u16(300);
    w.u16(0);
    w.u16(0);
    w.u16(options);
    w.u16(xf);
    return d;
}

// Builds a column record for the columns c0 to c1, both included. The XF is the fourth word, after
// the width.
std::vector<std::uint8_t> ColRec(std::uint16_t c0, std::uint16_t c1, std::uint16_t xf) {
    std::vector<std::uint8_t> d;
    TLeWriter w(d);
    w.u16(c0);
    w.u16(c1);
    w.u16(2335);
    w.u16(xf);
    w.u16(2);
    w.u16(4);
    return d;
}

TEST(DefaultCellXf, RowThenColumnThen15) {
    // The row counts when its options contain 0x0080: 0x0180 has that bit and 0x0100 does not. The
    // low twelve bits of the row's XF word are the number, so 0x101F still means 31. XF 15 in the
    // row is the plain default and lets the column decide; with no column format either, the
    // answer is 15.
    struct Case {
        const char* why;
        std::uint16_t rowOpt, rowXf;   // rowOpt 0: no ROW record
        std::uint32_t col;
        std::uint16_t want;
    } cases[] = {
        {"no row or column format", 0, 0, 0, 15},
        {"column 2-4 has XF 30", 0, 0, 3, 30},
        {"outside the column record", 0, 0, 5, 15},
        {"row with the format bit and XF 31 wins over the column", 0x0180, 31, 3, 31},
        {"the XF word's high bits are flags, not XF", 0x0180, 0x1000 | 31, 3, 31},
        {"row XF without the format bit is not used", 0x0100, 31, 3, 30},
        {"row format bit with XF 15 falls through to the column", 0x0180, 15, 3, 30},
    };
    for (const Case& c : cases) {
        auto b = NewBook(true);
        CSCB& s = *b->Sheet(0);
        // The keys 2 and 4 repeat the column range written in the record, and the two have to
        // agree for the search to find it.
        s.m_lstCol.srtapd(0x007D, ColRec(2, 4, 30), 0, 2, 4, false);
        // The row is filed under 3, the number that RowRec writes into its first word.
        if (c.rowOpt) s.m_rows.srtapd(kRecROW, RowRec(c.rowOpt, c.rowXf), 3);
        EXPECT_EQ(DefaultCellXf(s, c.col, 3), c.want) << c.why;
        // XF 15 as the cell's own number means that it has no format of its own, so the row and
        // column are asked. Any other number, such as 40 below, is returned unchanged.
        EXPECT_EQ(XM_GetXfno(b.get(), 0, 15, c.col, 3), c.want) << c.why;
        EXPECT_EQ(XM_GetXfno(b.get(), 0, 40, c.col, 3), 40) << c.why;
    }
    auto b = NewBook(true);
    EXPECT_EQ(XM_GetXfno(nullptr, 0, 15, 0, 0), XE_NULLBOOK2);
    // The book has sheet 0 alone, so 1 is the first number past the end; a negative number gives
    // the same error.
    EXPECT_EQ(XM_GetXfno(b.get(), 1, 15, 0, 0), XE_SHEETNO);
    EXPECT_EQ(XM_GetXfno(b.get(), -1, 15, 0, 0), XE_SHEETNO);
}

// ---- Real files: our decoding agrees with xlrd's ---------------------------------------

const char* const kHalign[] = {"general", "left", "centre", "right", "fill", "justify", "centre_across", "distributed",
                               "distributed"};
// Indexed by the stored alignment value, so the order of the names must not change. Values above 4
// have no name here, and the test skips them.
const char* const kValign[] = {"top", "centre", "bottom", "justify", "distributed"};

// The XF records of the globals, up to the first EOF.
std::vector<std::vector<std::uint8_t>> GlobalXfs(const std::vector<std::uint8_t>& s) {
    // Walks the stream record by record: a four-byte header with id and length, then the data.
    // Just the data of the XF records is copied, in file order, so the place in the result is the
    // XF number.
    std::vector<std::vector<std::uint8_t>> out;
    std::size_t p = 0;
    while (p + 4 <= s.size()) {
        const std::uint16_t id = GetU16(&s[p]), len = GetU16(&s[p + 2]);
        // A record whose length runs past the end of the stream ends the walk, so the copy below
        // stays within the data.
        if (p + 4 + len > s.size()) break;
        if (id == kRecXF) out.emplace_back(s.begin() + p + 4, s.begin() + p + 4 + len);
        // The first EOF closes the globals; the records of the sheets follow after it.
        if (id == 0x000A) break;
        // Moves on by at least the four header bytes, so a record of length 0 cannot stall the
        // loop.
        p += 4 + len;
    }
    return out;
}

// Decodes the XFs of real files with SetXfToAttr and compares them field by field with stored
// results of xlrd. Files with another extension, without a plain truth file or with encryption are
// skipped.
TEST(PeerXfs, DecodingAgreesWithXlrd) {
    int books = 0;
    for (const auto& e : std::filesystem::directory_iterator(PeersDir())) {
        const std::string path = e.path().string();
        const std::string ext = e.path().extension().string();
        if (ext != ".xls" && ext != ".xlt") continue;
        // The three big books (gzipped truth) add nothing here but parse time.
        if (!std::filesystem::exists(path + ".truth.json")) continue;
        const Json truth = Json::Parse(ReadTruthText(path));
        if (truth["encryption"].kind != Json::Null) continue;   // XF records are encrypted
        cfb::Document doc;
        ASSERT_EQ(doc.Load(path), 0) << path;
        const cfb::Stream* st = doc.Root().OpenStream(u"Workbook");
        // Must be taken before the fallback below assigns st again. A Workbook stream means BIFF8
        // and a Book stream the older format, and this decides how the XF records are read.
        const bool is97 = st != nullptr;
        if (!st) st = doc.Root().OpenStream(u"Book");
        ASSERT_NE(st, nullptr) << path;
        const auto xfs = GlobalXfs(st->Data());
        const Json& want = truth["xfs"];
        // The two lists are paired by index, so their lengths must match before a single XF is
        // compared.
        ASSERT_EQ(xfs.size(), want.size()) << path;
        ++books;
        for (std::size_t i = 0; i < xfs.size(); ++i) {
            CELLATTR_t a;
            ASSERT_EQ(SetXfToAttr(xfs[i], is97, a), 0) << path << " XF " << i;
            const Json& w = want[i];
            const std::string at = path + " XF " + std::to_string(i);
            EXPECT_EQ(a.FntNo, w["font"].num) << at;
            EXPECT_EQ(a.FmtNo, w["format_key"].num) << at;
            // kHalign has nine names, so the value is checked before it is used as an index.
            ASSERT_TRUE(a.alcH >= 0 && a.alcH <= 8) << at;
            // Value 8 is distributed with a justified last line, stored as 7 plus the separate bit
            // 0x80. The truth has one name for both, which is why that name stands twice in
            // kHalign.
            EXPECT_EQ(kHalign[a.alcH], w["halign"].str) << at;
            if (a.alcV <= 4) {
                EXPECT_EQ(kValign[a.alcV], w["valign"].str) << at;
            }
            EXPECT_EQ(a.alcK != 0, w["wrap"].b) << at;
            EXPECT_EQ(a.Locked != 0, w["locked"].b) << at;
            EXPECT_EQ(a.Hidden != 0, w["formula_hidden"].b) << at;
            if (is97) {
                EXPECT_EQ(a.alcO97, w["rotation"].num) << at;
                EXPECT_EQ(a.sIdnt, w["indent"].num) << at;
                EXPECT_EQ(a.fSFit != 0, w["shrink_to_fit"].b) << at;
            } else {
                // Turns the BIFF5 orientation into the rotation values of the truth: 1 is stacked
                // text, 255, 2 is 90 and 3 is 180.
                static const int kOrient[4] = {0, 255, 90, 180};
                EXPECT_EQ(kOrient[a.alcO & 3], w["rotation"].num) << at;
            }
            const Json& bo = w["border"];
            // The order is that of the border array in the truth: four styles for left, right, top
            // and bottom, then the four colours in the same order.
            const int got[8] = {a.sLft, a.sRit, a.sTop, a.sBtm, a.pLft, a.pRit, a.pTop, a.pBtm};
            for (int k = 0; k < 8; ++k) EXPECT_EQ(got[k], bo[k].num) << at << " border " << k;
            // xlrd gives the stored fields; a solid fill's colours come back
            // exchanged in the attribute set.
            const Json& fi = w["fill"];
            EXPECT_EQ(a.fPat, fi[0].num) << at;
            // Undoes the exchange for pattern 1 before comparing. For a solid fill in colour 10
            // the set has fPatBG 10 and fPatFG 64, while the file has 10 as pattern colour and 64
            // as background.
            const int fg = a.fPat == 1 ? a.fPatBG : a.fPatFG, bg = a.fPat == 1 ? a.fPatFG : a.fPatBG;
            EXPECT_EQ(fg, fi[1].num) << at;
            EXPECT_EQ(bg, fi[2].num) << at;
        }
    }
    // Without this check the test would pass when the directory is empty or the files are all
    // skipped.
    EXPECT_GE(books, 10);
}

}  // namespace
