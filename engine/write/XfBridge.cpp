/*
 * Thin adapters that convert between AttrSet and the tables' own CELLATTR_t and hand the work to
 * the table functions, keeping no state.
 */
#include "engine/write/XfBridge.h"

#include "engine/model/BookTable.h"
#include "engine/tables/Tables.h"

namespace LedrixR {

// Any negative result becomes XE_ADDREC, so the specific code is lost; zero or above becomes 0.
int XB_InitTables(CFCB& book) { return InitGlobalTables(book, GetCulture()) < 0 ? XE_ADDREC : 0; }

void XB_InitAttr(AttrSet& a) {
    CELLATTR_t c;
    XM_InitAttr(c);
    a = c.ToSet();
}

int XB_MergeXf(CFCB& book, std::uint16_t existing, std::uint16_t request) {
    return GetXfor(book, GetXfPtr(book, existing), GetXfPtr(book, request), true);
}

// The casts wrap negatives: a col of -1 arrives as 4294967295, so pass 0-based positions.
int XB_DefaultXf(CFCB& book, int sheet, std::uint16_t xf, int col, int row) {
    return XM_GetXfno(&book, sheet, xf, static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(row));
}

int XB_SetXf(CFCB& book, int sheet, int col, int row, const AttrSet& req, bool merge) {
    return SetXf(book, sheet, col, row, CELLATTR_t::FromSet(req), merge);
}

int XB_SetXfExt(CFCB& book, int sheet, int sx, int sy, int ex, int ey, const AttrSet& req, bool merge) {
    return SetXfExt(book, sheet, sx, sy, ex, ey, CELLATTR_t::FromSet(req), merge);
}

void XB_AttrOfXf(const CFCB& book, int xf, AttrSet& out) { out = GetXfPtr(book, xf).ToSet(); }

}  // namespace LedrixR
