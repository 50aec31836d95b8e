// Engine entry points of the write path.
//
// Flat functions over a book handle (a non-zero id from the table of open
// books, engine/model/BookTable.h).  Conventions:
//  - the handle comes first, then the sheet number, then column x and row
//    y, then values;
//  - the result is a signed 32-bit code: >= 0 success, negative failure
//    (engine/model/XlCodes.h); nothing is thrown out of these functions;
//  - a function taking a sheet number makes that sheet the current sheet;
//  - a function changing a book refuses a read book with -6;
//  - texts are UTF-16, NUL-terminated, owned by the caller.
//
// Attribute requests (XP_SetAttr2, XP_SetAttrExt2, XP_FontNoW, XP_FmtNoW)
// are declared in engine/tables; writers by variable name (XP_Write*hW) in
// engine/vars, on top of the cell writers below.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "engine/model/CFCB.h"
#include "engine/model/XlCodes.h"

namespace LedrixR {

// ---- Process-wide --------------------------------------------------------
// 0: Japanese user environment, 1: otherwise.  Other values are ignored.
void XP_SetCulture(std::int32_t nCulture);

// ---- Book life -------------------------------------------------------------
// nVersion 95 (BIFF5), 97, 2000, 2002, 2003 (BIFF8).  SheetMax below 1
// becomes 16 for versions below 97 and 3 otherwise.  0; -9; -300.
std::int32_t XP_CreateVW(const char16_t* szFileName, std::int32_t SheetMax, std::int32_t nVersion,
                         std::uint32_t* pID);
// SheetMax bit 30 (a value above 0x40000000): the default tables are not
// built (a template supplies them).  A count below 1 becomes 16.
// ExcelVerNo: 95 or 0 BIFF5; above 95 BIFF8 with that version number; any
// other value BIFF8 version 97.  0; -9; -300.
std::int32_t XP_Create9597W(const char16_t* szFileName, std::int32_t SheetMax, std::int32_t ExcelVerNo,
                            std::uint32_t* pID);
// Writes the workbook and frees the book.  0; -1 no visible sheet; -3; -5.
std::int32_t XP_Close(std::uint32_t dwID);
// Frees the book; deletes the file of a book never written.  0; -3; -5.
std::int32_t XP_Cancel(std::uint32_t dwID);

// ---- Selection and queries -------------------------------------------------
std::int32_t XP_SelSheetNo(std::uint32_t dwID, std::int32_t SheetNo);              // 0; -2; -4
std::int32_t XP_SetActiveSheet(std::uint32_t dwID, std::int32_t nSheetNo);         // 0; -3; -6; -34
std::int32_t XP_SetTabSelected(std::uint32_t dwID, std::int32_t tabSelected);      // 0; -3; -6
std::int32_t XP_GetVersion(std::uint32_t dwID);     // 1 BIFF8, 0 BIFF5; -3
std::int32_t XP_GetVersionEx(std::uint32_t dwID);   // 97/2000/2002/2003, -1 template, 95 BIFF5; -3

// ---- Cell writing ------------------------------------------------------------
// xfno: 15 = the value brings no formatting; another non-negative XF is
// merged into the cell's formatting; -n = XF n is used as it is.
std::int32_t XP_WriteStrW(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y,
                          const char16_t* wstr);
std::int32_t XP_WriteInt(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y,
                         std::int32_t dt);
std::int32_t XP_WriteDouble(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y,
                            double dt);
std::int32_t XP_WriteStr2W(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y,
                           const char16_t* wstr, std::int32_t xfno);
std::int32_t XP_WriteInt2(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y,
                          std::int32_t dt, std::int32_t xfno);
std::int32_t XP_WriteDouble2(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y,
                             double dt, std::int32_t xfno);

// Applies the attribute set of XF |xfno| to a range (merging for xfno >= 0,
// replacing otherwise).  0; -3; -4; -5; -6; -32.
std::int32_t XP_SetAttrExt(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t sx, std::int32_t sy,
                           std::int32_t ex, std::int32_t ey, std::int32_t xfno);
// Borders.  LStyl: bits 0-3 line style, bits 8-15 colour index.
std::int32_t XP_OverLine(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t sx, std::int32_t sy,
                         std::int32_t ex, std::int32_t ey, std::int32_t LStyl);
std::int32_t XP_UnderLine(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t sx, std::int32_t sy,
                          std::int32_t ex, std::int32_t ey, std::int32_t LStyl);
std::int32_t XP_LeftLine(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t sx, std::int32_t sy,
                         std::int32_t ex, std::int32_t ey, std::int32_t LStyl);
std::int32_t XP_RightLine(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t sx, std::int32_t sy,
                          std::int32_t ex, std::int32_t ey, std::int32_t LStyl);
std::int32_t XP_LtcLine(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t sx, std::int32_t sy,
                        std::int32_t ex, std::int32_t ey, std::int32_t LStyl);
std::int32_t XP_BoxLine(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t sx, std::int32_t sy,
                        std::int32_t ex, std::int32_t ey, std::int32_t LStyl);

// ---- Sheet settings ------------------------------------------------------------
std::int32_t XP_SetGridMode(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t fGridMode);
// 10 .. 400 percent (checked first: -34).
std::int32_t XP_SetZoom(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t ZoomPercent);
// 1..31 units, none of \ / : [ ] ? *, not another sheet's name (case-
// insensitive).  0; -2; -4; -6; -31; -34.
std::int32_t XP_SheetNameW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szSheetName);

// ---- Internal helpers shared with other engine areas ---------------------------
class TBookFcb;
// Builds a book on a file object already created (CreateFileA) or copied
// (CopyStrm) and registers it.  bStart: the default globals start records
// and the EOF of the globals; bTables: the default font, format, style and
// XF tables (a template loader passes false for what the template brings).
// The default font name follows the BIFF version and culture; `sheets` sheet
// blocks with default names are made (below 1: 16).  0 and the handle in
// pID; -34; -40.
std::int32_t XM_NewBook(std::unique_ptr<TBookFcb> fcb, std::u16string_view fileName, std::int32_t sheets,
                        bool bStart, bool bTables, std::uint32_t* pID);
// The book of a handle or null (no read-mode check).
CFCB* XM_Book(std::uint32_t dwID);
// Makes the sheet current.  0; -3; -4.
std::int32_t CheckFS(CFCB* book, std::int32_t SheetNo);
// -32 for a column above 255 or a row outside 0 .. MaxRow() - 1, then CheckFS.
std::int32_t CheckFSM(CFCB* book, std::int32_t SheetNo, std::int32_t x, std::int32_t y);
// Sets a sheet name without the character and duplicate checks (template
// loader).  0; -3; -4; -31.
std::int32_t Set_SheetNameW(CFCB* book, std::int32_t SheetNo, std::u16string_view name);
// Writes one cell record: address check, merge of the record's XF with the
// cell's existing formatting (bMerge), default XF of the cell for XF 15,
// insertion (replacing / splitting what covers the cell).  data is the
// record data starting with row, column, XF; trailer complete records kept
// after it (a FORMULA's STRING).  0; -3; -4; -32; -40; -41.
std::int32_t RecWrt(CFCB* book, std::int32_t SheetNo, std::int32_t x, std::int32_t y, std::uint16_t id,
                    std::span<std::uint8_t> data, bool bMerge, std::span<const std::uint8_t> trailer = {});
// The cell writers without handle lookup (used by the variable-name writers).
std::int32_t WriteStrCell(CFCB* book, std::int32_t SheetNo, std::int32_t x, std::int32_t y,
                          const char16_t* wstr, std::int32_t xfno);
std::int32_t WriteIntCell(CFCB* book, std::int32_t SheetNo, std::int32_t x, std::int32_t y, std::int32_t dt,
                          std::int32_t xfno);
std::int32_t WriteDoubleCell(CFCB* book, std::int32_t SheetNo, std::int32_t x, std::int32_t y, double dt,
                             std::int32_t xfno);

}  // namespace LedrixR
