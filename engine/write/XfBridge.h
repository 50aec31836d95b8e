// The write path's calls into the format tables (engine/tables).
//
// Cell writing and book creation reach the font, format, XF and style
// tables only through these functions, so the write path has one place
// that knows how the tables are asked.
#pragma once

#include <cstdint>

#include "engine/model/CFCB.h"

namespace LedrixR {

// Field positions in an attribute set (CELLATTR_t order).
enum AttrField : int {
    kAtFnt = 0, kAtFmt, kAtAlcH, kAtAlcK, kAtAlcV, kAtAlcO, kAtSTop, kAtSBtm, kAtSLft, kAtSRit,
    kAtPTop, kAtPBtm, kAtPLft, kAtPRit, kAtFPat, kAtFPatFG, kAtFPatBG, kAtFSFit, kAtFMCell,
    kAtSgDiag, kAtSDiag, kAtPDiag, kAtSIdnt, kAtAlcO97, kAtLocked, kAtHidden
};

// Default FONT, FORMAT, STYLE and XF tables of a new book.  0, or -40.
int XB_InitTables(CFCB& book);
// The empty request: every field -1, rotation 999.
void XB_InitAttr(AttrSet& a);
// The XF of `existing` merged with the attributes of XF `request`
// (XF reuse or a new XF).  XF index, or -40 / -41.
int XB_MergeXf(CFCB& book, std::uint16_t existing, std::uint16_t request);
// The cell's default XF when xf is 15 (row, then column default), else xf.
int XB_DefaultXf(CFCB& book, int sheet, std::uint16_t xf, int col, int row);
// Applies a request to one cell / a range.  0, or a negative code.
int XB_SetXf(CFCB& book, int sheet, int col, int row, const AttrSet& req, bool merge);
int XB_SetXfExt(CFCB& book, int sheet, int sx, int sy, int ex, int ey, const AttrSet& req, bool merge);
// The attribute set of an XF (the default set below 21 and past the list).
void XB_AttrOfXf(const CFCB& book, int xf, AttrSet& out);

}  // namespace LedrixR
