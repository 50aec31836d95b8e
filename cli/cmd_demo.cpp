// ledrix demo OUT.xls [--biff5] [--template]: writes a small sample workbook
// through the public class LedrixR::Ledrix, as a program using the library
// would: a sales sheet with a merged title, Western and Japanese text,
// numbers in several formats, borders, a fill, column widths and row
// heights; a Japanese price list; a notes sheet.  BIFF8 by default, BIFF5
// (Excel 95, CP932 text) with --biff5.  --template writes the invoice
// template for `ledrix fill` instead (demo_template.cpp).
#include <cstdio>
#include <string>

#include "Ledrix.h"
#include "cli/Commands.h"
#include "cli/DemoSteps.h"

namespace ledrix_cli {

namespace {

using namespace LedrixR;

using TDemo = TDemoSteps;

void SalesSheet(TDemo& d) {
    Ledrix& xl = d.xl;
    xl.SheetNo(0);
    xl.SheetName(u"Sales");
    d.Ok("SheetName");

    // Title over A1:F1: merged (BIFF8 keeps merged areas), centred, a large
    // bold blue font.
    xl.Cell(u"A1").Str(u"Quarterly sales / 四半期売上");
    d.Ok("Str");
    std::int32_t biff8 = 1;
    xl.GetVersion(biff8);
    xl.Cell(u"A1:F1");
    if (biff8) xl.Joint(true);
    xl.FontName(u"Arial");
    xl.FontPoint(16);
    xl.FontColor(clBlue);
    xl.FontStyle(fsBold);
    xl.PosHorz(phCenter);
    xl.PosVert(pvCenter);
    d.Ok("title format");
    xl.Cell(u"A1").RowHeight(27);
    d.Ok("RowHeight");

    // Header row with a dark blue fill, white bold text.
    static const char16_t* const kHead[6] = {u"Region", u"地域", u"Q1", u"Q2", u"Q3", u"Share"};
    for (int c = 0; c < 6; ++c) xl.Pos(c, 2).Str(kHead[c]);
    d.Ok("Str");
    xl.Cell(u"A3:F3");
    xl.FontName(u"Arial");
    xl.FontPoint(10);
    xl.FontColor(clWhite);
    xl.FontStyle(fsBold);
    xl.BackColor(18);
    xl.PosHorz(phCenter);
    xl.RowHeight(18);
    d.Ok("header format");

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
        xl.Pos(0, y).Str(r.west);
        xl.Pos(1, y).Str(r.jp);
        xl.Pos(2, y).Double(r.q1);
        xl.Pos(3, y).Double(r.q2);
        xl.Pos(4, y).Double(r.q3);
        xl.Pos(5, y).Double((r.q1 + r.q2 + r.q3) / total);
        d.Ok("Double");
        ++y;
    }
    xl.Pos(0, y).Str(u"Total");
    xl.Pos(1, y).Str(u"合計");
    for (int c = 2; c <= 4; ++c) {
        double sum = 0;
        for (const Row& r : kRows) sum += c == 2 ? r.q1 : c == 3 ? r.q2 : r.q3;
        xl.Pos(c, y).Double(sum);
    }
    xl.Pos(5, y).Double(1.0);
    d.Ok("totals");

    xl.Pos(2, 3, 4, y).Format(u"#,##0.00");
    xl.Pos(5, 3, 5, y).Format(u"0.0%");
    xl.Pos(0, y, 5, y);
    xl.FontName(u"Arial");
    xl.FontPoint(10);
    xl.FontStyle(fsBold);
    d.Ok("number formats");

    // A medium box around the table, a double rule above the totals.
    xl.Pos(0, 2, 5, y).Box(lsMedium, btBox);
    xl.Pos(0, y, 5, y).Box(lsDouble, btOver);
    d.Ok("Box");

    // Date of the report: the serial number of 2023-12-31 with a date format.
    xl.Pos(0, y + 2).Str(u"As of");
    xl.Pos(1, y + 2).Long(45291);
    xl.Format(u"yyyy/mm/dd");
    xl.PosHorz(phLeft);
    d.Ok("date");

    xl.Cell(u"A1").ColWidthEx(14);
    xl.Cell(u"B1").ColWidthEx(10);
    xl.Cell(u"C1:E1").ColWidthEx(12.5);
    xl.Cell(u"F1").ColWidthEx(9);
    d.Ok("ColWidthEx");
    xl.Zoom(120);
    d.Ok("Zoom");
}

void PriceSheet(TDemo& d) {
    Ledrix& xl = d.xl;
    xl.SheetNo(1);
    xl.SheetName(u"価格表");
    d.Ok("SheetName");
    xl.Cell(u"A1").Str(u"商品名");
    xl.Cell(u"B1").Str(u"単価（円）");
    xl.Cell(u"C1").Str(u"在庫");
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
        xl.Pos(0, y).Str(it.name);
        xl.Pos(1, y).Long(it.price);
        xl.Pos(2, y).Long(it.stock);
        d.Ok("Long");
        ++y;
    }
    xl.Cell(u"A1:C1").FontStyle(fsBold);
    xl.BackColor(22);
    xl.Pos(1, 1, 1, y - 1).Format(u"\"¥\"#,##0");
    xl.Pos(0, 0, 2, y - 1).Box(lsThin, btBox);
    d.Ok("price format");
    xl.Cell(u"A1").ColWidthEx(20);
    xl.Cell(u"B1:C1").ColWidthEx(11);
    d.Ok("ColWidthEx");
}

void NotesSheet(TDemo& d) {
    Ledrix& xl = d.xl;
    xl.SheetNo(2);
    xl.SheetName(u"Notes");
    d.Ok("SheetName");
    static const char16_t* const kLines[] = {
        u"Written by the ledrix demo.",
        u"Figures are invented.",
        u"数値は架空のものです。",
        u"Line one\nline two (wrapped)",  // a line feed turns on wrapping
    };
    int y = 0;
    for (const char16_t* l : kLines) xl.Pos(0, y++).Str(l);
    d.Ok("Str");
    xl.Cell(u"A4").RowHeight(30);
    xl.Cell(u"A1").ColWidthEx(40);
    xl.ModeGrid(false);
    d.Ok("sheet view");
}

}  // namespace

int CmdDemo(const Args& args) {
    std::string out;
    bool bBiff5 = false, bTemplate = false;
    for (const auto& a : args) {
        if (a == "--biff5") {
            bBiff5 = true;
        } else if (a == "--template") {
            bTemplate = true;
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
    if (d.xl.CreateBook(U16(out), 3, bBiff5 ? ver95 : ver2003) < 0) {
        std::fprintf(stderr, "ledrix demo: %s: cannot create the workbook (error %d)\n", out.c_str(),
                     static_cast<int>(d.xl.ErrorNo()));
        return 1;
    }
    SalesSheet(d);
    PriceSheet(d);
    NotesSheet(d);
    if (d.failed) {
        std::fprintf(stderr, "ledrix demo: %s failed (error %d)\n", d.failed, d.error);
        d.xl.CloseBook(false);
        return 1;
    }
    if (d.xl.CloseBook(true) != 0) {
        std::fprintf(stderr, "ledrix demo: %s: cannot write the workbook (error %d)\n", out.c_str(),
                     static_cast<int>(d.xl.ErrorNo()));
        return 1;
    }
    return 0;
}

}  // namespace ledrix_cli
