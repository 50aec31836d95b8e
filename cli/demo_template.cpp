// The sample template of `ledrix demo --template OUT.xlt`: an invoice whose
// places to fill are template variables ("**Customer", "**Item", ...), for
// `ledrix fill`.
//
//   A1:D1  "Invoice" (merged title)
//   A3:B5  Customer **Customer, Date **Date (yyyy-mm-dd), Invoice no. **Number
//   A7:D7  Item, Qty, Unit price, Amount (header with a fill)
//   A8:C8  **Item, **Qty, **Price: arrays fill the rows below (to row 17)
//   D8:D17 =IF(B8="","",B8*C8) ...
//   C19    "Total", D19 =SUM(D8:D17)
//   A21    **Note
//   A23    "Thank you, " in A23 and **Customer again in B23
#include <cstdio>
#include <string>

#include "Ledrix.h"
#include "cli/Commands.h"
#include "cli/DemoSteps.h"

namespace ledrix_cli {

namespace {

using namespace LedrixR;

struct TTemplate : TDemoSteps {
    // Arial of the given size and style on the cursor's cells.
    void Font(double pt, std::int32_t style) {
        xl.FontName(u"Arial");
        xl.FontPoint(pt);
        xl.FontStyle(style);
        Ok("font");
    }
};

std::u16string Row(int r) { return U16(std::to_string(r + 1)); }

void Invoice(TTemplate& t) {
    Ledrix& xl = t.xl;
    xl.SheetName(u"Invoice");
    t.Ok("SheetName");
    xl.Cell(u"A1").Str(u"Invoice");
    std::int32_t biff8 = 1;
    xl.GetVersion(biff8);
    xl.Cell(u"A1:D1");
    if (biff8) xl.Joint(true);
    t.Font(16, fsBold);
    xl.PosHorz(phCenter);
    xl.RowHeight(24);
    t.Ok("title");

    xl.Cell(u"A3").Str(u"Customer");
    xl.Cell(u"B3").Str(u"**Customer");
    xl.Cell(u"A4").Str(u"Date");
    xl.Cell(u"B4").Str(u"**Date");
    xl.Cell(u"A5").Str(u"Invoice no.");
    xl.Cell(u"B5").Str(u"**Number");
    t.Ok("Str");
    // Variable cells are bold, so the filled values are too.
    xl.Cell(u"B3:B5");
    t.Font(10, fsBold);
    xl.Cell(u"B4").Format(u"yyyy-mm-dd");
    xl.PosHorz(phLeft);
    t.Ok("date format");

    static const char16_t* const kHead[4] = {u"Item", u"Qty", u"Unit price", u"Amount"};
    for (int c = 0; c < 4; ++c) xl.Pos(c, 6).Str(kHead[c]);
    xl.Cell(u"A7:D7");
    t.Font(10, fsBold);
    xl.BackColor(22);
    xl.PosHorz(phCenter);
    t.Ok("header");

    xl.Cell(u"A8").Str(u"**Item");
    xl.Cell(u"B8").Str(u"**Qty");
    xl.Cell(u"C8").Str(u"**Price");
    for (int r = 7; r < 17; ++r)
        xl.Pos(3, r).Func(u"=IF(B" + Row(r) + u"=\"\",\"\",B" + Row(r) + u"*C" + Row(r) + u")");
    t.Ok("Func");
    xl.Cell(u"C8:D19").Format(u"#,##0.00");
    xl.Cell(u"A7:D17").Box(lsThin, btBox);
    t.Ok("table format");

    xl.Cell(u"C19").Str(u"Total");
    xl.Cell(u"D19").Func(u"=SUM(D8:D17)");
    xl.Cell(u"C19:D19");
    t.Font(10, fsBold);
    xl.Box(lsDouble, btOver);
    t.Ok("total");

    xl.Cell(u"A21").Str(u"**Note");
    xl.Cell(u"A23").Str(u"Thank you,");
    xl.Cell(u"B23").Str(u"**Customer");
    t.Font(10, fsBold);
    t.Ok("note");

    xl.Cell(u"A1").ColWidthEx(26);
    xl.Cell(u"B1").ColWidthEx(18);
    xl.Cell(u"C1:D1").ColWidthEx(14);
    t.Ok("ColWidthEx");
}

}  // namespace

int WriteSampleTemplate(const std::string& out, bool bBiff5) {
    TTemplate t;
    if (t.xl.CreateBook(U16(out), 1, bBiff5 ? ver95 : ver2003) < 0) {
        std::fprintf(stderr, "ledrix demo: %s: cannot create the template (error %d)\n", out.c_str(),
                     static_cast<int>(t.xl.ErrorNo()));
        return 1;
    }
    Invoice(t);
    if (t.failed) {
        std::fprintf(stderr, "ledrix demo: %s failed (error %d)\n", t.failed, t.error);
        t.xl.CloseBook(false);
        return 1;
    }
    if (t.xl.CloseBook(true) != 0) {
        std::fprintf(stderr, "ledrix demo: %s: cannot write the template (error %d)\n", out.c_str(),
                     static_cast<int>(t.xl.ErrorNo()));
        return 1;
    }
    return 0;
}

}  // namespace ledrix_cli
