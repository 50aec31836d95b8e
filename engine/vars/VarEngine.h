// Template variables: lookups, writers by variable name and text-box
// replacement.
//
// A variable name is the whole marked text, keyword included ("**Total");
// names compare without regard to case.  The table of a sheet and the
// process-wide keyword and insert mode are engine/model/VarName.h.
//
// Codes: 0 success; -3 unknown book handle; -34 a bad argument, or no text
// box shows the variable; -37 the variable has no occurrence (also for a
// sheet outside the book); the cell writers' codes for the writers.
#pragma once

#include <cstdint>

#include "engine/model/VarName.h"
#include "engine/write/FormulaWrite.h"

namespace LedrixR {

// ---- Process-wide --------------------------------------------------------------
// Sets the keyword (at most 64 units; a null, empty or longer text leaves it
// unchanged).  0.
std::int32_t XM_SetKeyWordW(const char16_t* szKeyWord);
// Sets the insert mode (kVimNoFormula | kVimNoTextBox | kVimNoCell); returns it.
std::int32_t XM_SetVarInsertMode(std::int32_t nMode);
// The current keyword, copied into buf (room for nSize units, NUL included);
// returns its length, or -34 when it does not fit.
std::int32_t XM_GetKeyWordW(char16_t* buf, std::int32_t nSize);
std::int32_t XM_GetVarInsertMode();

// ---- Lookups ----------------------------------------------------------------------
// The occurrence after index *pix (*pix = -1: the first one): 0 with its
// column, row, XF index and *pix = its index; -37 when there is none; -3.
std::int32_t XP_GetVarNameInfoW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName,
                                std::int32_t* wx, std::int32_t* wy, std::int32_t* wxfno, std::int32_t* pix);
// The first occurrence: 0 and its column and row; -37; -3.
std::int32_t XP_GetHensuPosW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName,
                             std::int32_t* px, std::int32_t* py);
// Walks the occurrences from the last to the first.  *nPos = -1 starts at
// the last one; a later call passes the index returned minus 1.
//   found:                       0, (*px, *py), *nFlg = 1, *nPos = its index
//   no occurrence at all:        -37 (the call began with *nPos = -1)
//   no further occurrence:       0 with *nPos = -1 (and *nFlg = 0)
//   a negative index below -1:   -37
std::int32_t XP_GetHensuPos2W(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName,
                              std::int32_t* px, std::int32_t* py, std::int32_t* nPos, std::int32_t* nFlg);
// Number of occurrences in the sheet's table; -1 for a sheet outside the
// book; -3.
std::int32_t XP_GetVarNameCount(std::uint32_t dwID, std::int32_t SheetNo);
// Copies, in table order, each name shorter than nLength units into the
// next slot of nLength units of szNames (NUL-terminated), with its column
// and row in px[k], py[k]; at most nSlots names.  Returns the number copied;
// -34 for a null buffer or a size below 1; -3; -1 for a sheet outside.
std::int32_t XP_GetAllVarNames(std::uint32_t dwID, std::int32_t SheetNo, char16_t* szNames, std::int32_t nLength,
                               std::int32_t* px, std::int32_t* py, std::int32_t nSlots);

// ---- Text boxes -----------------------------------------------------------------
// Puts szCnvString (null: empty) into every text box of the sheet whose
// text, trimmed of blanks and line breaks, equals the variable name.  0
// when at least one was replaced; -34 when none (or the insert mode has
// kVimNoTextBox); -3; -37 for a sheet outside the book; -40 no memory.
std::int32_t XP_HensuToStrW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName,
                            const char16_t* szCnvString);
// 0 when a text box of the sheet shows the variable (trimmed text begins
// with the keyword and equals the name); -34 otherwise; -3.
std::int32_t XP_CheckHensuTextBoxW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName);

// ---- Writers by variable name ---------------------------------------------------------
// Each writes the value at every occurrence of the variable, at the
// occurrence's cell shifted by (x, y), in table order; the first failure
// ends the walk and is returned (-37 when the name has no occurrence).
// After the last occurrence the book is marked "variables being filled":
// from then on a keyword text written into a cell becomes a blank.
// xfno as for the cell writers (15: keep the cell's format).
std::int32_t XP_WriteStrhW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName, std::int32_t x,
                           std::int32_t y, const char16_t* wstr);
std::int32_t XP_WriteStr2hW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName, std::int32_t x,
                            std::int32_t y, const char16_t* wstr, std::int32_t xfno);
std::int32_t XP_WriteInthW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName, std::int32_t x,
                           std::int32_t y, std::int32_t dt);
std::int32_t XP_WriteInt2hW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName, std::int32_t x,
                            std::int32_t y, std::int32_t dt, std::int32_t xfno);
std::int32_t XP_WriteDoublehW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName, std::int32_t x,
                              std::int32_t y, double dt);
std::int32_t XP_WriteDouble2hW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName, std::int32_t x,
                               std::int32_t y, double dt, std::int32_t xfno);
std::int32_t XP_WriteFunchW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName, std::int32_t x,
                            std::int32_t y, const char16_t* str);
std::int32_t XP_WriteFunc3hW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName, std::int32_t x,
                             std::int32_t y, const char16_t* str, std::int32_t xfno, const FUNCANSERW_t* pWAns);

}  // namespace LedrixR
