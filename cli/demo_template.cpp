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

#include "cli/Commands.h"
#include "engine/tables/Tables.h"
#include "engine/text/Unicnv.h"
#include "engine/write/ColRow.h"
#include "engine/write/Engine.h"
#include "engine/write/FormulaWrite.h"

namespace ledrix_cli {

namespace {

using namespace LedrixR;

struct TTemplate {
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
    void Str(int x, int y, const char16_t* s) { Ok(XP_WriteStrW(id, 0, x, y, s), "XP_WriteStrW"); }
    void Func(int x, int y, const std::u16string& f) { Ok(XP_WriteFuncW(id, 0, x, y, f.c_str()), "XP_WriteFuncW"); }
    std::int16_t Font(double pt, int style) {
        const std::int32_t f = XP_FontNoW(id, u"Arial", pt, -1, style, 0);
        Ok(f, "XP_FontNoW");
        return static_cast<std::int16_t>(f < 0 ? 0 : f);
    }
    std::int16_t Format(const char16_t* code) {
        const std::int32_t f = XP_FmtNoW(id, code);
        Ok(f, "XP_FmtNoW");
        return static_cast<std::int16_t>(f < 0 ? 0 : f);
    }
    void Attr(int sx, int sy, int ex, int ey, const CELLATTR_t& a) {
        Ok(XP_SetAttrExt2(id, 0, sx, sy, ex, ey, &a), "XP_SetAttrExt2");
    }
};

CELLATTR_t Empty() {
    CELLATTR_t a;
    XM_InitAttr(a);
    return a;
}

std::u16string Row(int r) { return Utf8ToUtf16(std::to_string(r + 1)); }

void Invoice(TTemplate& t) {
    t.Ok(XP_SheetNameW(t.id, 0, u"Invoice"), "XP_SheetNameW");
    t.Str(0, 0, u"Invoice");
    CELLATTR_t title = Empty();
    title.FntNo = t.Font(16.0, kFontBold);
    title.alcH = 2;
    title.fMCell = 1;
    t.Attr(0, 0, 3, 0, title);
    t.Ok(XP_SetRowHeight(t.id, 0, 0, 24.0), "XP_SetRowHeight");

    t.Str(0, 2, u"Customer");
    t.Str(1, 2, u"**Customer");
    t.Str(0, 3, u"Date");
    t.Str(1, 3, u"**Date");
    t.Str(0, 4, u"Invoice no.");
    t.Str(1, 4, u"**Number");
    // Variable cells are bold, so the filled values are too.
    CELLATTR_t var = Empty();
    var.FntNo = t.Font(10.0, kFontBold);
    t.Attr(1, 2, 1, 4, var);
    CELLATTR_t date = Empty();
    date.FmtNo = t.Format(u"yyyy-mm-dd");
    date.alcH = 1;
    t.Attr(1, 3, 1, 3, date);

    static const char16_t* const kHead[4] = {u"Item", u"Qty", u"Unit price", u"Amount"};
    for (int c = 0; c < 4; ++c) t.Str(c, 6, kHead[c]);
    CELLATTR_t head = Empty();
    head.FntNo = t.Font(10.0, kFontBold);
    head.fPat = 1;
    head.fPatBG = 22;
    head.alcH = 2;
    t.Attr(0, 6, 3, 6, head);

    t.Str(0, 7, u"**Item");
    t.Str(1, 7, u"**Qty");
    t.Str(2, 7, u"**Price");
    for (int r = 7; r < 17; ++r)
        t.Func(3, r, u"=IF(B" + Row(r) + u"=\"\",\"\",B" + Row(r) + u"*C" + Row(r) + u")");
    CELLATTR_t money = Empty();
    money.FmtNo = t.Format(u"#,##0.00");
    t.Attr(2, 7, 3, 18, money);
    t.Ok(XP_BoxLine(t.id, 0, 0, 6, 3, 16, 1), "XP_BoxLine");

    t.Str(2, 18, u"Total");
    t.Func(3, 18, u"=SUM(D8:D17)");
    CELLATTR_t total = Empty();
    total.FntNo = t.Font(10.0, kFontBold);
    t.Attr(2, 18, 3, 18, total);
    t.Ok(XP_OverLine(t.id, 0, 2, 18, 3, 18, 6), "XP_OverLine");

    t.Str(0, 20, u"**Note");
    t.Str(0, 22, u"Thank you,");
    t.Str(1, 22, u"**Customer");
    t.Attr(1, 22, 1, 22, var);

    t.Ok(XP_SetColWidthEx(t.id, 0, 0, 0, 2600), "XP_SetColWidthEx");
    t.Ok(XP_SetColWidthEx(t.id, 0, 1, 1, 1800), "XP_SetColWidthEx");
    t.Ok(XP_SetColWidthEx(t.id, 0, 2, 3, 1400), "XP_SetColWidthEx");
}

}  // namespace

int WriteSampleTemplate(const std::string& out, bool bBiff5) {
    TTemplate t;
    const std::u16string path = LedrixR::Utf8ToUtf16(out);
    if (int rc = LedrixR::XP_CreateVW(path.c_str(), 1, bBiff5 ? 95 : 2003, &t.id); rc < 0) {
        std::fprintf(stderr, "ledrix demo: %s: cannot create the template (%d)\n", out.c_str(), rc);
        return 1;
    }
    Invoice(t);
    if (t.rc < 0) {
        std::fprintf(stderr, "ledrix demo: %s failed (%d)\n", t.what, t.rc);
        LedrixR::XP_Cancel(t.id);
        return 1;
    }
    if (int rc = LedrixR::XP_Close(t.id); rc < 0) {
        std::fprintf(stderr, "ledrix demo: %s: cannot write the template (%d)\n", out.c_str(), rc);
        return 1;
    }
    return 0;
}

}  // namespace ledrix_cli
