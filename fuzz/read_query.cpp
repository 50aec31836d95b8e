// Fuzzes the attribute, font and sheet-state queries: the input becomes a
// workbook file, which is opened for reading and then loaded as a template,
// and every query of engine/read/Query.h is asked of both books (fonts,
// formats and XFs by number, columns and rows at the edges, sheet state,
// protection, palette, validations, merged ranges, data types).  An input
// with the compound-document signature is the file itself; any other input
// is a bare workbook stream put into a compound document here: one starting
// with a BOF record is BIFF8 when the BOF says version 0x0600, else BIFF5;
// for any other the first byte picks (even: BIFF8) and is left out.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "engine/io/Cfb.h"
#include "engine/model/BookTable.h"
#include "engine/read/Loader.h"
#include "engine/read/Query.h"
#include "engine/read/ReadEngine.h"
#include "engine/text/Unicnv.h"
#include "engine/write/Engine.h"

namespace {

using namespace LedrixR;

const std::string& Folder() {
    static const std::string dir = [] {
        std::string t = "/tmp/ledrix-fuzz-query-XXXXXX";
        return std::string(::mkdtemp(t.data()) ? t : "/tmp");
    }();
    return dir;
}

void AskEverything(std::uint32_t id) {
    char16_t buf[40];
    double pt;
    std::int32_t a, b, c, d, e;
    CELLATTR_t attr;

    std::int32_t xfs = 0, fmts = 0, fnts = 0;
    XP_GetAttrCnt(id, &xfs, &fmts, &fnts);
    for (std::int32_t xf = -1; xf <= std::min(xfs, 70); ++xf) {
        XP_GetAttr(id, xf, &attr);
        for (std::int32_t item = 0; item <= 17; ++item) XP_GetAttrDetails(id, xf, item, &a);
        XM_GetCellFntNo(id, xf);
    }
    for (std::int32_t f : {-1, 0, 3, 4, 5, 6, 9, 0xFFFF, fnts, fnts + 1}) {
        XP_GetFontW(id, f, buf, sizeof buf, &pt, &a, &b, &c);
        XP_GetFontW(id, f, buf, 3, &pt, &a, &b, &c);
    }
    for (std::int32_t n = -1; n <= 60; ++n) XP_GetFmtW(id, n, buf, 40);
    for (std::int32_t n : {164, 165, 170, 200, 0xFFFF}) XP_GetFmtW(id, n, buf, 2);

    std::uint32_t pal[64];
    XP_GetPalette(id, pal, 64);
    XP_GetPalette(id, pal, 3);
    XP_CheckProtectedSheet(id);
    XP_GetActiveSheet(id);
    XP_GetTabSelected(id, &a);

    const std::int32_t sheets = std::min(XP_GetSheetCount(id), 6);
    for (std::int32_t s = -1; s <= sheets; ++s) {
        XP_GetSheetNameW(id, s, buf, 40);
        XP_GetSheetNameW(id, s, buf, 2);
        XP_GetSheetState(id, s);
        XP_IsProtectedSheet(id, s, &a);
        XP_GetDspZeros(id, s);
        GetStandWidth(id, s);
        // Columns and rows out of order and at the edges.
        for (std::int32_t x : {300, 255, 3, 0, -1, 256, 1}) {
            XP_GetColWidth(id, s, x);
            XP_GetColXfNo(id, s, x);
        }
        for (std::int32_t y : {65535, 1, 0, -1, 65536, 40, 2, 16383}) XP_GetRowHeight(id, s, y);
        const std::int32_t merges = XP_GetfMCellCnt(id, s);
        std::vector<MCELLRECT_t> rects(static_cast<std::size_t>(std::clamp(merges, 0, 64)) + 1);
        XP_GetfMCellScope(id, s, rects.data(), static_cast<std::int32_t>(rects.size()));
        const std::int32_t dvs = XP_GetDataValidationCount(id, s);
        for (std::int32_t k = -1; k <= std::min(dvs, 16); ++k) {
            tagDATAVALIDATION v;
            XP_GetDataValidation(id, s, k, &v);
        }
        for (std::int32_t y = 0; y < 4; ++y)
            for (std::int32_t x = 0; x < 4; ++x) {
                XM_GetDataType(id, s, x, y);
                XP_GetFontItemW(id, s, x, y, buf, sizeof buf, &pt, &a, &b, &c, &d);
            }
        if (XP_SelSheetNo(id, s) == 0) {
            for (std::int32_t x = 0; x < 3; ++x) XP_GetCellAttr(id, x, 0, &e);
            XP_GetTabSelected(id, &a);
        }
    }
    for (std::uint32_t v : {0x10000011u, 0x10000001u, 0x10FF0200u, 0x0800FFFFu, 0x12345678u}) GetPaletteRGB(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string in = Folder() + "/in.xls", out = Folder() + "/out.xls";
    std::span<const std::uint8_t> bytes(data, size);
    if (cfb::HasSignature(bytes)) {
        FILE* f = std::fopen(in.c_str(), "wb");
        if (!f) return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        cfb::Document doc;
        bool biff8 = !(data[0] & 1);
        std::size_t skip = 1;
        if (size >= 6 && data[0] == 0x09 && data[1] == 0x08) {
            biff8 = data[4] == 0x00 && data[5] == 0x06;
            skip = 0;
        }
        doc.Root().CreateStream(biff8 ? u"Workbook" : u"Book")->Data().assign(data + skip, data + size);
        if (doc.Save(in) != cfb::CFB_OK) return 0;
    }
    const std::u16string win = Utf8ToUtf16(in), wout = Utf8ToUtf16(out);
    std::uint32_t id = 0;
    if (XP_Open2W(win.c_str(), &id) == 0) {
        AskEverything(id);
        XP_ReadClose(id);
    }
    if (XP_CreateTW(wout.c_str(), win.c_str(), &id, nullptr) == 0) {
        AskEverything(id);
        XP_OpenClose(id, 0);
    }
    ::unlink(in.c_str());
    ::unlink(out.c_str());
    if (OpenBookCount() != 0) __builtin_trap();   // a book left open leaks
    return 0;
}
