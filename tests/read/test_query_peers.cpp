// Every workbook of the peer corpus asked through the attribute and
// sheet-state queries, compared with what xlrd reads in it (formatting
// info, the .truth.json beside each file): fonts, FORMAT texts, each cell's
// XF with its number format and font, column widths and hidden columns,
// row heights, merged ranges, the palette, sheet names and visibility.
// Each file is asked twice: opened for reading, and loaded as a template
// (a book being edited, answering from its control blocks).
//
// Expected differences, and why:
//  - Font 4: xlrd fills the gap in the font numbering with a "Dummy Font";
//    a read book has no font 4 (QY_E_NOTFOUND) and an edited book answers
//    the fifth FONT record for it, as for 5.  Not compared.
//  - Bold: the style bit follows the weight (anything but 400 is bold);
//    xlrd's "bold" follows option bit 0, which BIFF8 writers leave clear,
//    so the bit is compared with xlrd's weight.
//  - Built-in number formats without a FORMAT record (kBuiltinDiffs): the
//    US table here quotes the dollar sign of 5-8, 42 and 44 as the
//    spreadsheet stores them, and shows four-digit years in 14 and 22; xlrd's
//    table writes "$" bare and "yy".  Every other built-in text is equal.
//  - gnm-dual-a.xls holds a "Book" and a "Workbook" stream and is refused by
//    the open (the reader's own tests cover it); skipped.
//  - The protected books are opened with their passwords; the XOR book's
//    truth describes its unencrypted twin, which no independent reader
//    decrypts it to, so it is skipped (see the reader's corpus test).
//  - Sheet visibility is compared for the low two bits of the option word;
//    the high byte is the sheet type.
//  - A column covered by two COLINFO records answers from the first (xlrd
//    keeps the last); no file of the corpus has such records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestPaths.h"
#include "common/TestUtil.h"
#include "engine/model/BookTable.h"
#include "engine/read/BookReader.h"
#include "engine/read/Loader.h"
#include "engine/read/Query.h"
#include "engine/read/ReadEngine.h"
#include "engine/text/Unicnv.h"
#include "engine/write/Engine.h"
#include "read/PeerTruth.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

struct PeerFile {
    const char* file;
    const char16_t* password;   // null: not protected
};

// Files left out, with the reason (see the file comment).
const char* const kSkipped[] = {"gnm-dual-a.xls", "poi-xor-a.xls"};

const PeerFile kPasswords[] = {
    {"lo-pass-a.xls", u"lo-Pass-7"},
    {"poi-rc4-a.xls", u"rc4-Pass2"},
    {"poi-cryptoapi-a.xls", u"capi-Pass3"},
    {"poi-cryptoapi2-a.xls", u"capi2-Pass4"},
};

// Built-in format texts that differ from xlrd's table on purpose: number,
// this library's text.
const std::map<int, std::u16string> kBuiltinDiffs = {
    {5, uR"x("$"#,##0_);("$"#,##0))x"},
    {6, uR"x("$"#,##0_);[Red]("$"#,##0))x"},
    {7, uR"x("$"#,##0.00_);("$"#,##0.00))x"},
    {8, uR"x("$"#,##0.00_);[Red]("$"#,##0.00))x"},
    {14, u"m/d/yyyy"},
    {22, u"m/d/yyyy h:mm"},
    {42, uR"x(_("$"* #,##0_);_("$"* (#,##0);_("$"* "-"_);_(@_))x"},
    {44, uR"x(_("$"* #,##0.00_);_("$"* (#,##0.00);_("$"* "-"??_);_(@_))x"},
};

std::u16string U16(const std::string& s) { return Utf8ToUtf16(s); }
std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

std::vector<std::string> PeerFiles() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(PeersDir())) {
        const std::string name = e.path().filename().string();
        const std::string ext = e.path().extension().string();
        if (ext != ".xls" && ext != ".xlt") continue;
        if (std::find(std::begin(kSkipped), std::end(kSkipped), name) != std::end(kSkipped)) continue;
        out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

const char16_t* PasswordOf(const std::string& name) {
    for (const auto& p : kPasswords)
        if (name == p.file) return p.password;
    return nullptr;
}

// Collects mismatches; a file's report names at most 30 of them.
struct Faults {
    std::vector<std::string> list;
    void Add(const std::string& where, const std::string& what) {
        if (list.size() < 30) list.push_back(where + ": " + what);
    }
};

template <class A, class B>
void Same(Faults& f, const std::string& where, const A& got, const B& want) {
    if (!(got == want)) {
        std::ostringstream o;
        o << "got " << got << ", xlrd " << want;
        f.Add(where, o.str());
    }
}

// Cells of a sheet whose XFs are compared: all of them up to kAllCells,
// every 16th beyond (the two big xlwt books hold 650 000 and 210 000 cells
// of a handful of XFs).
constexpr std::size_t kAllCells = 50000;

// The cells' XFs as the book itself has them, keyed by row * 256 + column
// and ordered: through the reader for a read book, through XP_GetCellAttr
// for an edited one (the cells asked for only).
std::vector<std::pair<std::uint32_t, int>> CellXfs(std::uint32_t id, int sheet, bool edited, const Json& cells,
                                                   std::size_t step) {
    std::vector<std::pair<std::uint32_t, int>> out;
    if (edited) {
        XP_SelSheetNo(id, sheet);
        for (std::size_t i = 0; i < cells.size(); i += step) {
            const int row = static_cast<int>(cells[i][0].num), col = static_cast<int>(cells[i][1].num);
            std::int32_t xf = -1;
            if (XP_GetCellAttr(id, col, row, &xf) == 0) out.emplace_back(static_cast<std::uint32_t>(row) * 256 + col, xf);
        }
    } else if (CBookReader* rd = XM_Reader(LookupBook(id))) {
        rd->ForEachCell(sheet, [&](const CellValue& v) { out.emplace_back(v.m_wRow * 256u + v.m_wCol, v.m_wXf); });
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

void CompareBook(std::uint32_t id, const Json& truth, bool edited, Faults& f) {
    // Fonts.
    for (const Json& tf : truth["fonts"].arr) {
        const int no = static_cast<int>(tf["index"].num);
        if (no == 4) continue;
        char16_t name[128];
        double pt = -9;
        std::int32_t colour = -9, style = -9, uline = -9;
        const std::string where = "font " + std::to_string(no);
        if (XP_GetFontW(id, no, name, sizeof name, &pt, &colour, &style, &uline) != 0) {
            f.Add(where, "not found");
            continue;
        }
        const int wantColour = tf["colour_index"].num == 0x7FFF ? 0 : static_cast<int>(tf["colour_index"].num);
        const int esc = static_cast<int>(tf["escapement"].num);
        const int wantStyle = (tf["weight"].num != 400 ? 1 : 0) | (tf["italic"].b ? 2 : 0) | (tf["struck_out"].b ? 4 : 0) |
                              (esc == 1 ? 8 : 0) | (esc == 2 ? 16 : 0);
        Same(f, where + " name", U8(name), tf["name"].str);
        Same(f, where + " size", pt, tf["height"].num / 20.0);
        Same(f, where + " colour", colour, wantColour);
        Same(f, where + " style", style, wantStyle);
        Same(f, where + " underline", uline, static_cast<int>(tf["underline_type"].num));
    }

    // FORMAT records (the first of a number counts).
    std::map<int, std::string> formats;
    for (const Json& fm : truth["formats"].arr) formats.emplace(static_cast<int>(fm["key"].num), fm["format"].str);
    char16_t text[256];
    for (const auto& [key, want] : formats) {
        if (XP_GetFmtW(id, key, text, 256) != 0) f.Add("format " + std::to_string(key), "not found");
        Same(f, "format " + std::to_string(key), U8(text), want);
    }

    // XFs: number format (index and text) and font.
    const auto& xfs = truth["xfs"].arr;
    for (std::size_t i = 0; i < xfs.size(); ++i) {
        const Json& x = xfs[i];
        const std::string where = "xf " + std::to_string(i);
        const int key = static_cast<int>(x["format_key"].num);
        std::int32_t fmt = -9, fnt = -9;
        XP_GetAttrDetails(id, static_cast<int>(i), 0, &fmt);
        XP_GetAttrDetails(id, static_cast<int>(i), 1, &fnt);
        Same(f, where + " format", fmt, key);
        Same(f, where + " font", fnt, static_cast<int>(x["font"].num));
        XP_GetFmtW(id, key, text, 256);
        std::string want = x["format"].str;
        if (!formats.count(key) && kBuiltinDiffs.count(key)) want = U8(kBuiltinDiffs.at(key));
        Same(f, where + " format text", U8(text), want);
        CELLATTR_t a;
        if (XP_GetAttr(id, static_cast<int>(i), &a) == 0) Same(f, where + " attr format", a.FmtNo, key);
        else if (edited ? LookupBook(id)->Is97() : true) f.Add(where, "XP_GetAttr failed");
    }

    // Palette.
    std::uint32_t pal[64];
    const std::int32_t n = XP_GetPalette(id, pal, 64);
    const Json& tp = truth["palette"];
    if (tp.kind == Json::Null) {
        Same(f, "palette entries", n, 0);
    } else {
        Same(f, "palette entries", n, static_cast<std::int32_t>(tp.size()));
        for (std::int32_t i = 0; i < n && i < static_cast<std::int32_t>(tp.size()); ++i) {
            const Json& c = tp[static_cast<std::size_t>(i)];
            const std::uint32_t want = static_cast<std::uint32_t>(c[0].num) | (static_cast<std::uint32_t>(c[1].num) << 8) |
                                       (static_cast<std::uint32_t>(c[2].num) << 16);
            Same(f, "palette " + std::to_string(i), pal[i], want);
        }
    }

    // Sheets.
    const auto& sheets = truth["sheets"].arr;
    Same(f, "sheet count", XP_GetSheetCount(id), static_cast<std::int32_t>(sheets.size()));
    for (std::size_t si = 0; si < sheets.size(); ++si) {
        const Json& ts = sheets[si];
        const int s = static_cast<int>(si);
        const std::string where = "sheet " + std::to_string(s);
        char16_t name[64];
        XP_GetSheetNameW(id, s, name, 64);
        Same(f, where + " name", U8(name), ts["name"].str);
        const std::string vis = ts["visibility"].str;
        Same(f, where + " state", XP_GetSheetState(id, s) & 3, vis == "hidden" ? 1 : vis == "very_hidden" ? 2 : 0);

        // Columns: [first, last, width, hidden, xf, outline].
        for (const Json& c : ts["columns"].arr) {
            for (int x = static_cast<int>(c[0].num); x <= static_cast<int>(c[1].num) && x <= 255; ++x) {
                const std::string w = where + " column " + std::to_string(x);
                Same(f, w + " width", XP_GetColWidth(id, s, x), c[3].b ? 0 : static_cast<int>(c[2].num));
                Same(f, w + " xf", XP_GetColXfNo(id, s, x), static_cast<int>(c[4].num));
            }
        }
        if (ts["standard_width"].kind == Json::Number)
            Same(f, where + " standard width", GetStandWidth(id, s), static_cast<int>(ts["standard_width"].num));

        // Rows: [row, height, hidden, custom height, xf, outline].
        int lastRow = -1;
        for (const Json& r : ts["rows"].arr) {
            const int y = static_cast<int>(r[0].num);
            lastRow = std::max(lastRow, y);
            Same(f, where + " row " + std::to_string(y), XP_GetRowHeight(id, s, y), r[2].b ? 0.0 : r[1].num / 20.0);
        }
        if (ts["default_row_height"].kind == Json::Number && lastRow + 1 < 65536)
            Same(f, where + " default row height", XP_GetRowHeight(id, s, lastRow + 1),
                 ts["default_row_height"].num / 20.0);

        // Merged ranges: [first row, last row + 1, first col, last col + 1].
        std::vector<std::array<int, 4>> want, got;
        for (const Json& m : ts["merged"].arr)
            want.push_back({static_cast<int>(m[0].num), static_cast<int>(m[1].num) - 1, static_cast<int>(m[2].num),
                            static_cast<int>(m[3].num) - 1});
        const std::int32_t nm = XP_GetfMCellCnt(id, s);
        std::vector<MCELLRECT_t> rects(static_cast<std::size_t>(std::max(nm, 0)));
        XP_GetfMCellScope(id, s, rects.data(), nm);
        for (const auto& r : rects) got.push_back({r.top, r.bottom, r.left, r.right});
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        if (got != want)
            f.Add(where, "merged ranges: " + std::to_string(got.size()) + " here, " + std::to_string(want.size()) +
                             " for xlrd");

        // Each cell's XF: [row, col, type, value, xf].
        const Json& cells = ts["cells"];
        const std::size_t step = cells.size() > kAllCells ? 16 : 1;
        const auto xfOf = CellXfs(id, s, edited, cells, step);
        int missing = 0;
        for (std::size_t i = 0; i < cells.size(); i += step) {
            const Json& c = cells[i];
            const std::uint32_t key = static_cast<std::uint32_t>(c[0].num) * 256 + static_cast<std::uint32_t>(c[1].num);
            auto it = std::lower_bound(xfOf.begin(), xfOf.end(), key, [](const auto& e, std::uint32_t k) { return e.first < k; });
            if (it == xfOf.end() || it->first != key) {
                ++missing;
                continue;
            }
            const int want = static_cast<int>(c[4].num);
            if (it->second != want)
                Same(f, where + " cell " + std::to_string(key / 256) + "," + std::to_string(key % 256) + " xf", it->second,
                     want);
        }
        if (missing) f.Add(where, std::to_string(missing) + " cells without XF");
    }
}

class QueryPeers : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        m_culture = GetCulture();
        SetCulture(1);
    }
    void TearDown() override { SetCulture(m_culture); }
    std::int32_t m_culture = 0;
};

TEST_P(QueryPeers, ReadBookEqualsXlrd) {
    const std::string path = PeersDir() + "/" + GetParam();
    const Json truth = Json::Parse(ReadTruthText(path));
    const std::u16string name = U16(path);
    std::uint32_t id = 0;
    ASSERT_EQ(XP_Open2PW(name.c_str(), PasswordOf(GetParam()), &id), 0);
    Faults f;
    CompareBook(id, truth, false, f);
    EXPECT_EQ(XP_ReadClose(id), 0);
    for (const auto& s : f.list) ADD_FAILURE() << s;
}

TEST_P(QueryPeers, TemplateBookEqualsXlrd) {
    const std::string path = PeersDir() + "/" + GetParam();
    const Json truth = Json::Parse(ReadTruthText(path));
    TempDir tmp;
    const std::u16string out = U16(tmp.file("out.xls"));
    const std::u16string name = U16(path);
    std::uint32_t id = 0;
    ASSERT_EQ(XP_CreateTW(out.c_str(), name.c_str(), &id, PasswordOf(GetParam())), 0);
    Faults f;
    CompareBook(id, truth, true, f);
    EXPECT_EQ(XP_OpenClose(id, 0), 0);
    for (const auto& s : f.list) ADD_FAILURE() << s;
}

INSTANTIATE_TEST_SUITE_P(Corpus, QueryPeers, ::testing::ValuesIn(PeerFiles()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                             std::string n = i.param;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
