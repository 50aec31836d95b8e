// ledrix demo OUT.xls [--biff5]: writes a small sample workbook through the
// engine: a sales sheet with a merged title, Western and Japanese text,
// numbers in several formats, borders, a fill, column widths and row
// heights; a Japanese price list; a notes sheet.  BIFF8 by default, BIFF5
// (Excel 95, CP932 text) with --biff5.
#include <cstdio>
#include <string>

#include "cli/Commands.h"
#include "engine/tables/Tables.h"
#include "engine/text/Unicnv.h"
#include "engine/write/ColRow.h"
#include "engine/write/Engine.h"

namespace ledrix_cli {

namespace {

using namespace LedrixR;

// Stops at the first failing engine call and remembers which one.
struct TDemo {
    std::uint32_t id = 0;
    int rc = 0;
    const char* what = nullptr;

    bool Ok(std::int32_t r, const char* call) {
        if (rc >= 0 && r < 0) {
            rc = r;
            what = call;
        }
        return rc >= 0;
    }
    std::int16_t Font(const char16_t* name, double pt, int colour, int style) {
        const std::int32_t f = XP_FontNoW(id, name, pt, colour, style, 0);
        Ok(f, "XP_FontNoW");
        return static_cast<std::int16_t>(f < 0 ? 0 : f);
    }
    std::int16_t Format(const char16_t* code) {
        const std::int32_t f = XP_FmtNoW(id, code);
        Ok(f, "XP_FmtNoW");
        return static_cast<std::int16_t>(f < 0 ? 0 : f);
    }
    void Attr(int sheet, int sx, int sy, int ex, int ey, const CELLATTR_t& a) {
        Ok(XP_SetAttrExt2(id, sheet, sx, sy, ex, ey, &a), "XP_SetAttrExt2");
    }
};

CELLATTR_t Empty() {
    CELLATTR_t a;
    XM_InitAttr(a);
    return a;
}

void SalesSheet(TDemo& d) {
    const int s = 0;
    d.Ok(XP_SheetNameW(d.id, s, u"Sales"), "XP_SheetNameW");

    // Title over A1:F1: merged (BIFF8), centred, large bold font.
    d.Ok(XP_WriteStrW(d.id, s, 0, 0, u"Quarterly sales / 四半期売上"), "XP_WriteStrW");
    CELLATTR_t title = Empty();
    title.FntNo = d.Font(u"Arial", 16.0, 12, kFontBold);
    title.alcH = 2;
    title.alcV = 1;
    title.fMCell = 1;
    d.Attr(s, 0, 0, 5, 0, title);
    d.Ok(XP_SetRowHeight(d.id, s, 0, 27.0), "XP_SetRowHeight");

    // Header row with a fill and a bottom border.
    static const char16_t* const kHead[6] = {u"Region", u"地域", u"Q1", u"Q2", u"Q3", u"Share"};
    for (int c = 0; c < 6; ++c) d.Ok(XP_WriteStrW(d.id, s, c, 2, kHead[c]), "XP_WriteStrW");
    CELLATTR_t head = Empty();
    head.FntNo = d.Font(u"Arial", 10.0, 9, kFontBold);
    head.fPat = 1;
    head.fPatBG = 18;  // dark blue background, white text
    head.alcH = 2;
    d.Attr(s, 0, 2, 5, 2, head);
    d.Ok(XP_SetRowHeight(d.id, s, 2, 18.0), "XP_SetRowHeight");

    struct Row {
        const char16_t* west;
        const char16_t* jp;
        double q1, q2, q3;
    };
    static const Row kRows[] = {
        {u"North", u"北部", 12500.5, 13120.25, 14890.0},
        {u"South", u"南部", 9800.0, 10230.75, 9950.5},
        {u"East", u"東部", 15320.0, 14780.0, 16020.25},
        {u"West", u"西部", 7210.25, 8090.5, 8800.0},
    };
    double total = 0;
    for (const Row& r : kRows) total += r.q1 + r.q2 + r.q3;
    int y = 3;
    for (const Row& r : kRows) {
        d.Ok(XP_WriteStrW(d.id, s, 0, y, r.west), "XP_WriteStrW");
        d.Ok(XP_WriteStrW(d.id, s, 1, y, r.jp), "XP_WriteStrW");
        d.Ok(XP_WriteDouble(d.id, s, 2, y, r.q1), "XP_WriteDouble");
        d.Ok(XP_WriteDouble(d.id, s, 3, y, r.q2), "XP_WriteDouble");
        d.Ok(XP_WriteDouble(d.id, s, 4, y, r.q3), "XP_WriteDouble");
        d.Ok(XP_WriteDouble(d.id, s, 5, y, (r.q1 + r.q2 + r.q3) / total), "XP_WriteDouble");
        ++y;
    }
    d.Ok(XP_WriteStrW(d.id, s, 0, y, u"Total"), "XP_WriteStrW");
    d.Ok(XP_WriteStrW(d.id, s, 1, y, u"合計"), "XP_WriteStrW");
    for (int c = 2; c <= 4; ++c) {
        double sum = 0;
        for (const Row& r : kRows) sum += c == 2 ? r.q1 : c == 3 ? r.q2 : r.q3;
        d.Ok(XP_WriteDouble(d.id, s, c, y, sum), "XP_WriteDouble");
    }
    d.Ok(XP_WriteDouble(d.id, s, 5, y, 1.0), "XP_WriteDouble");

    CELLATTR_t money = Empty();
    money.FmtNo = d.Format(u"#,##0.00");
    d.Attr(s, 2, 3, 4, y, money);
    CELLATTR_t share = Empty();
    share.FmtNo = d.Format(u"0.0%");
    d.Attr(s, 5, 3, 5, y, share);
    CELLATTR_t bold = Empty();
    bold.FntNo = d.Font(u"Arial", 10.0, -1, kFontBold);
    d.Attr(s, 0, y, 5, y, bold);

    // A thin box around the table, a double rule above the totals.
    d.Ok(XP_BoxLine(d.id, s, 0, 2, 5, y, 2), "XP_BoxLine");
    d.Ok(XP_OverLine(d.id, s, 0, y, 5, y, 6), "XP_OverLine");

    // Date of the report.
    d.Ok(XP_WriteStrW(d.id, s, 0, y + 2, u"As of"), "XP_WriteStrW");
    d.Ok(XP_WriteInt(d.id, s, 1, y + 2, 45291), "XP_WriteInt");  // 2023-12-31
    CELLATTR_t date = Empty();
    date.FmtNo = d.Format(u"yyyy/mm/dd");
    date.alcH = 1;
    d.Attr(s, 1, y + 2, 1, y + 2, date);

    d.Ok(XP_SetColWidthEx(d.id, s, 0, 0, 1400), "XP_SetColWidthEx");
    d.Ok(XP_SetColWidthEx(d.id, s, 1, 1, 1000), "XP_SetColWidthEx");
    d.Ok(XP_SetColWidthEx(d.id, s, 2, 4, 1250), "XP_SetColWidthEx");
    d.Ok(XP_SetColWidthEx(d.id, s, 5, 5, 900), "XP_SetColWidthEx");
    d.Ok(XP_SetZoom(d.id, s, 120), "XP_SetZoom");
}

void PriceSheet(TDemo& d) {
    const int s = 1;
    d.Ok(XP_SheetNameW(d.id, s, u"価格表"), "XP_SheetNameW");
    d.Ok(XP_WriteStrW(d.id, s, 0, 0, u"商品名"), "XP_WriteStrW");
    d.Ok(XP_WriteStrW(d.id, s, 1, 0, u"単価（円）"), "XP_WriteStrW");
    d.Ok(XP_WriteStrW(d.id, s, 2, 0, u"在庫"), "XP_WriteStrW");
    struct Item {
        const char16_t* name;
        int price;
        int stock;
    };
    static const Item kItems[] = {
        {u"りんご", 150, 320}, {u"みかん", 80, 1200}, {u"ぶどう（巨峰）", 980, 45},
        {u"日本茶 100g", 1200, 60}, {u"Coffee beans 200g", 1580, 35},
    };
    int y = 1;
    for (const Item& it : kItems) {
        d.Ok(XP_WriteStrW(d.id, s, 0, y, it.name), "XP_WriteStrW");
        d.Ok(XP_WriteInt(d.id, s, 1, y, it.price), "XP_WriteInt");
        d.Ok(XP_WriteInt(d.id, s, 2, y, it.stock), "XP_WriteInt");
        ++y;
    }
    CELLATTR_t head = Empty();
    head.FntNo = d.Font(u"", -1.0, -1, kFontBold);
    head.fPat = 1;
    head.fPatBG = 22;
    d.Attr(s, 0, 0, 2, 0, head);
    CELLATTR_t yen = Empty();
    yen.FmtNo = d.Format(u"\"¥\"#,##0");
    d.Attr(s, 1, 1, 1, y - 1, yen);
    d.Ok(XP_BoxLine(d.id, s, 0, 0, 2, y - 1, 1), "XP_BoxLine");
    d.Ok(XP_SetColWidthEx(d.id, s, 0, 0, 2000), "XP_SetColWidthEx");
    d.Ok(XP_SetColWidthEx(d.id, s, 1, 2, 1100), "XP_SetColWidthEx");
}

void NotesSheet(TDemo& d) {
    const int s = 2;
    d.Ok(XP_SheetNameW(d.id, s, u"Notes"), "XP_SheetNameW");
    static const char16_t* const kLines[] = {
        u"Written by the ledrix demo.",
        u"Figures are invented.",
        u"数値は架空のものです。",
        u"Line one\nline two (wrapped)",
    };
    int y = 0;
    for (const char16_t* l : kLines) d.Ok(XP_WriteStrW(d.id, s, 0, y++, l), "XP_WriteStrW");
    d.Ok(XP_SetRowHeight(d.id, s, 3, 30.0), "XP_SetRowHeight");
    d.Ok(XP_SetColWidthEx(d.id, s, 0, 0, 4000), "XP_SetColWidthEx");
    d.Ok(XP_SetGridMode(d.id, s, 0), "XP_SetGridMode");
}

}  // namespace

int CmdDemo(const Args& args) {
    std::string out;
    bool bBiff5 = false, bTemplate = false;
    for (const auto& a : args) {
        if (a == "--biff5") {
            bBiff5 = true;
        } else if (a == "--template") {
            bTemplate = true;   // the invoice template for `ledrix fill` (demo_template.cpp)
        } else if (out.empty() && !a.empty() && a[0] != '-') {
            out = a;
        } else {
            std::fprintf(stderr, "usage: ledrix demo OUT.xls [--biff5] [--template]\n");
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "usage: ledrix demo OUT.xls [--biff5] [--template]\n");
        return 2;
    }
    if (bTemplate) return WriteSampleTemplate(out, bBiff5);
    TDemo d;
    const std::u16string path = LedrixR::Utf8ToUtf16(out);
    if (int rc = LedrixR::XP_CreateVW(path.c_str(), 3, bBiff5 ? 95 : 2003, &d.id); rc < 0) {
        std::fprintf(stderr, "ledrix demo: %s: cannot create the workbook (%d)\n", out.c_str(), rc);
        return 1;
    }
    SalesSheet(d);
    PriceSheet(d);
    NotesSheet(d);
    if (d.rc < 0) {
        std::fprintf(stderr, "ledrix demo: %s failed (%d)\n", d.what, d.rc);
        LedrixR::XP_Cancel(d.id);
        return 1;
    }
    if (int rc = LedrixR::XP_Close(d.id); rc < 0) {
        std::fprintf(stderr, "ledrix demo: %s: cannot write the workbook (%d)\n", out.c_str(), rc);
        return 1;
    }
    return 0;
}

}  // namespace ledrix_cli
