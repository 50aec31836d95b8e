// Attribute properties as requests: which fields of the attribute set each
// property fills (everything else stays "unchanged"), how a font property
// changes a font description, the General format name, box line codes and
// the palette colours.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Ledrix.h"
#include "api/detail/AttrRequest.h"
#include "engine/write/XfBridge.h"

using namespace LedrixR;

namespace {

// One property call and its expected effect. A field missing from set is not ignored: the test
// demands that it still holds the "unchanged" value, so a row must name each field that the
// property fills.
struct RequestCase {
    const char* why;
    std::int32_t sel;
    std::int64_t value;
    std::vector<std::pair<int, int>> set;   // field (AttrField) -> value; all others unchanged
};

// Line and pattern values pack the style into the top byte and the colour into the low 16 bits.
// 0x13000000 + 5 is pattern 19, which is above 18 and so becomes 0, with colour 5. In lsThin +
// 0x00AB0010 the AB lies between the two parts and is lost, which leaves style 1 and colour 16.
// Horizontal positions split at 20: 3 is an indent, 20 and up are alignments. Turns from -90 to 90
// are angles, and other values count only if they are one of the tr codes.
const RequestCase kRequestCases[] = {
    {"format number into FmtNo", kSelFormat, 176, {{kAtFmt, 176}}},
    {"right line: style byte and colour", kSelLineRight, lsThin + 10, {{kAtSRit, 1}, {kAtPRit, 10}}},
    {"left line", kSelLineLeft, lsDouble + 12, {{kAtSLft, 6}, {kAtPLft, 12}}},
    {"top line, no colour", kSelLineTop, lsHair, {{kAtSTop, 7}, {kAtPTop, 0}}},
    {"bottom line with the largest style and colour", kSelLineBottom, lsSlantDashDot + 63,
     {{kAtSBtm, 13}, {kAtPBtm, 63}}},
    {"no line is stored as 255, an explicit removal", kSelLineTop, lsNone, {{kAtSTop, 255}, {kAtPTop, 0}}},
    {"colour takes the low 16 bits only", kSelLineLeft, lsThin + 0x00AB0010, {{kAtSLft, 1}, {kAtPLft, 16}}},
    {"diagonal up is direction 2", kSelLineRightUp, lsThin + 10, {{kAtSgDiag, 2}, {kAtSDiag, 1}, {kAtPDiag, 10}}},
    {"diagonal down is direction 1", kSelLineLeftUp, lsDashed, {{kAtSgDiag, 1}, {kAtSDiag, 3}, {kAtPDiag, 0}}},
    {"no diagonal clears both directions", kSelLineRightUp, lsNone,
     {{kAtSgDiag, 0}, {kAtSDiag, 255}, {kAtPDiag, 0}}},
    {"no down diagonal likewise", kSelLineLeftUp, lsNone + 12, {{kAtSgDiag, 0}, {kAtSDiag, 255}, {kAtPDiag, 12}}},
    {"hatch pattern and its colour", kSelPattern, ptn3 + 11, {{kAtFPat, 3}, {kAtFPatFG, 11}}},
    {"solid pattern", kSelPattern, ptnSolid + 13, {{kAtFPat, 1}, {kAtFPatFG, 13}}},
    {"pattern 18 is the last hatch", kSelPattern, ptn18, {{kAtFPat, 18}, {kAtFPatFG, 0}}},
    {"a pattern above 18 means none", kSelPattern, 0x13000000 + 5, {{kAtFPat, 0}, {kAtFPatFG, 5}}},
    {"background colour", kSelBackColor, 22, {{kAtFPatBG, 22}}},
    {"background colour 0 removes a fill", kSelBackColor, 0, {{kAtFPatBG, 0}}},
    {"20 and up are alignments: centre", kSelPosHorz, phCenter, {{kAtAlcH, 2}}},
    {"general alignment", kSelPosHorz, phGeneral, {{kAtAlcH, 0}}},
    {"centre across selection", kSelPosHorz, phCenterAcross, {{kAtAlcH, 6}}},
    {"below 20: left with an indent", kSelPosHorz, 3, {{kAtAlcH, 1}, {kAtSIdnt, 3}}},
    {"indent 0 is plain left", kSelPosHorz, 0, {{kAtAlcH, 1}, {kAtSIdnt, 0}}},
    {"vertical code unchanged", kSelPosVert, pvCenter, {{kAtAlcV, 1}}},
    {"vertical justify", kSelPosVert, pvJustify, {{kAtAlcV, 3}}},
    {"an angle is a rotation", kSelPosTurn, 45, {{kAtAlcO97, 45}}},
    {"a negative angle stays negative here (the tables store 90 - r)", kSelPosTurn, -45, {{kAtAlcO97, -45}}},
    {"90 is the last angle", kSelPosTurn, 90, {{kAtAlcO97, 90}}},
    {"91 is no angle: horizontal", kSelPosTurn, 91, {{kAtAlcO97, 0}}},
    {"below -90 likewise", kSelPosTurn, -91, {{kAtAlcO97, 0}}},
    {"horizontal orientation", kSelPosTurn, trHorizontal, {{kAtAlcO, 0}, {kAtAlcO97, 0}}},
    {"stacked is rotation 255", kSelPosTurn, trStacked, {{kAtAlcO, 1}, {kAtAlcO97, 255}}},
    {"turned up", kSelPosTurn, trUp, {{kAtAlcO, 2}, {kAtAlcO97, 90}}},
    {"turned down", kSelPosTurn, trDown, {{kAtAlcO, 3}, {kAtAlcO97, -90}}},
    {"104 is no orientation: horizontal", kSelPosTurn, 104, {{kAtAlcO97, 0}}},
    {"wrap on", kSelOverReturn, 1, {{kAtAlcK, 1}}},
    {"wrap off", kSelOverReturn, 0, {{kAtAlcK, 0}}},
    {"shrink to fit", kSelFit, 1, {{kAtFSFit, 1}}},
    {"merge", kSelJoint, 1, {{kAtFMCell, 1}}},
    {"unlocked", kSelLocked, 0, {{kAtLocked, 0}}},
    {"locked", kSelLocked, 1, {{kAtLocked, 1}}},
    {"formula hidden", kSelHidden, 1, {{kAtHidden, 1}}},
    {"font name: worked out per cell, nothing here", kSelFontName, 0, {}},
    {"font size likewise", kSelFontPoint, 0, {}},
    {"font colour likewise", kSelFontColor, 10, {}},
    {"font style likewise", kSelFontStyle, fsBold, {}},
    {"underline likewise", kSelFontULine, ulDouble, {}},
};

class PropertyRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(PropertyRequest, SetsExactlyItsFields) {
    const RequestCase& c = GetParam();
    // XM_InitAttr marks the fields as unchanged. The expected set starts from that state and the
    // row's fields are laid over it, so the test needs no copy of the marker value.
    CELLATTR_t empty;
    XM_InitAttr(empty);
    AttrSet want = empty.ToSet();
    for (auto [field, value] : c.set) want[field] = static_cast<std::int16_t>(value);
    const AttrSet got = AttrRequestOf(c.sel, c.value).ToSet();
    // Comparing the whole set, not just the listed fields, catches a property that also touches a
    // neighbour's field.
    for (int f = 0; f < 26; ++f) EXPECT_EQ(got[f], want[f]) << c.why << ": field " << f;
}

// Test names carry only the index of the row, so why in the failure message tells which row it
// was.
INSTANTIATE_TEST_SUITE_P(Table, PropertyRequest, ::testing::ValuesIn(kRequestCases));

TEST(FontChange, ComparesWithTheCellsFont) {
    struct Case {
        const char* why;
        std::int32_t sel;
        // Holds a name, a size and a number. A row fills just the member that its property reads
        // and leaves the others empty or 0.
        FontArg arg;
        FontDesc before;
        // The expected return value: false means that the cell can keep the font it has, and then
        // after equals before.
        bool changes;
        FontDesc after;
    };
    const FontDesc arial{u"Arial", 11.0, 0, 0, 0};
    // The description of a cell without a font. Unknown parts read as an empty name, size -1 and
    // style and underline -1, so asking for style -1 counts as no change.
    const FontDesc none{};
    const Case cases[] = {
        {"same name keeps the font", kSelFontName, {u"Arial", 0, 0}, arial, false, arial},
        {"names compare exactly", kSelFontName, {u"arial", 0, 0}, arial, true, {u"arial", 11.0, 0, 0, 0}},
        {"new size", kSelFontPoint, {{}, 14.5, 0}, arial, true, {u"Arial", 14.5, 0, 0, 0}},
        {"same size", kSelFontPoint, {{}, 11.0, 0}, arial, false, arial},
        {"colour only", kSelFontColor, {{}, 0, 10}, arial, true, {u"Arial", 11.0, 10, 0, 0}},
        {"automatic colour reads as 0: asking 0 keeps it", kSelFontColor, {{}, 0, 0}, arial, false, arial},
        {"style bits replace the style", kSelFontStyle, {{}, 0, fsBold | fsItalic}, arial, true,
         {u"Arial", 11.0, 0, 3, 0}},
        {"underline", kSelFontULine, {{}, 0, ulSingle}, arial, true, {u"Arial", 11.0, 0, 0, 1}},
        {"a cell without a font: only the property is known", kSelFontColor, {{}, 0, 12}, none, true,
         {u"", -1.0, 12, -1, -1}},
        {"a cell without a font asked for the unknown value", kSelFontStyle, {{}, 0, -1}, none, false, none},
    };
    for (const Case& c : cases) {
        // FontChange edits the description in place, so each case works on its own copy.
        FontDesc f = c.before;
        EXPECT_EQ(FontChange(c.sel, c.arg, f), c.changes) << c.why;
        EXPECT_EQ(f, c.after) << c.why;
    }
}

TEST(GeneralFormat, JapaneseNameBecomesGeneral) {
    // The G matches in either case, but the name must be unbroken: in the last row a closing quote
    // stands between the slash and the rest, so nothing is replaced.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"G/標準", u"General"},
        {u"g/標準", u"General"},
        {u"G/標準;[赤]-G/標準", u"General;[赤]-General"},   // every occurrence
        {u"0.0", u"0.0"},
        {u"G/標", u"G/標"},                                   // a partial name is text
        {u"\"G/\"標準", u"\"G/\"標準"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(GeneralFormatText(in), out);
}

TEST(BoxLine, CodeIsColourTimes256PlusStyle) {
    // lsThin + 10 gives 10 * 256 + 1 = 2561. With lsNone the style part is 0, so lsNone + 63 gives
    // 63 * 256 = 16128. The attribute fields differ here, as they store 255 for no line.
    const std::pair<std::uint32_t, std::int32_t> cases[] = {
        {lsThin, 1},
        {lsThin + 10, 10 * 256 + 1},
        {lsSlantDashDot + 10, 10 * 256 + 13},   // the last style with a colour is a valid line
        {lsNone + 63, 63 * 256},
    };
    for (const auto& [line, code] : cases) EXPECT_EQ(BoxLineCode(line), code) << std::hex << line;
}

TEST(Palette, FixedColoursThenTheRecordThenWhite) {
    // The record keeps red in the lowest byte, while the result has red above green and blue under
    // an opaque alpha. 0x00000080 is therefore a dark red, 0xFF800000.
    const std::uint32_t entries[] = {0x00332211, 0x00FFFFFF, 0x00000080};
    const auto p = PaletteArgb(entries, 3);
    const std::uint32_t fixed[8] = {0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00,
                                    0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF};
    // The first eight slots do not come from the record. Its entry 0 lands in slot 8.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], fixed[i]) << i;
    EXPECT_EQ(p[8], 0xFF112233u);   // 0x00BBGGRR read as red 0x11, green 0x22, blue 0x33
    EXPECT_EQ(p[9], 0xFFFFFFFFu);
    EXPECT_EQ(p[10], 0xFF800000u);
    // Three entries fill slots 8 to 10, and the slots left over up to 63 are white.
    for (int i = 11; i < 64; ++i) EXPECT_EQ(p[i], 0xFFFFFFFFu) << i;

    // More than 56 entries are not read past the table.
    std::vector<std::uint32_t> many(70, 0x00010203);
    // 64 slots less the 8 fixed ones leave room for 56 entries, so slot 63 holds entry 55 and the
    // other 14 of the 70 must be ignored. 0x00010203 has red 3, green 2 and blue 1.
    const auto q = PaletteArgb(many.data(), many.size());
    EXPECT_EQ(q[63], 0xFF030201u);
}

}  // namespace
