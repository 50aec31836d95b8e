// Engine entry points of the reader.
//
// A book opened for reading is an ordinary book handle (BookTable.h) whose
// CFCB has m_bReadMode = 1 and carries the reader (CBookReader) as its read
// attachment; the workbook stays in memory until XP_ReadClose.  Texts are
// UTF-16; a text buffer of size n receives at most n - 1 units and a NUL.
// Nothing is thrown out of these functions.
#pragma once

#include <cstdint>

namespace LedrixR {

class CBookReader;
class CFCB;

// Opens a workbook read-only.  0; -9 the name is null or empty (or pID is
// null); -11 the file holds both a "Book" and a "Workbook" stream; -1 any
// other failure (not a workbook, damaged, protected, no memory).  *pID is 0
// on failure.
std::int32_t XP_Open2W(const char16_t* szFileName, std::uint32_t* pID);
// The same with the password of a protected workbook (null or empty: none).
std::int32_t XP_Open2PW(const char16_t* szFileName, const char16_t* szPassword, std::uint32_t* pID);
std::int32_t XP_ReadOpenW(const char16_t* szFileName, std::uint32_t* pID);

// The cell (x, y) of a read book.  0 with *pType one of 0 blank, 1
// integer (*pInt and *pDbl), 2 number (*pDbl), 3 boolean or error (*pDbl:
// -1 TRUE, 0 FALSE, 1..8 the error number; errors also give their text), 4
// text; -2 no book; -6 not a read book; -34 sheet out of range; -7 no cell
// record there.  Any output may be null.
std::int32_t XP_ReadW(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y, std::int32_t* pType,
                      std::int32_t* pInt, double* pDbl, char16_t* szBuf, std::int32_t nBufSize);

// The cell's type (as XP_ReadW) for read books and for books being edited;
// -3 no book; -34 sheet out of range; -7 (read books) no cell record; -1
// no cell (edited books) or a text cell without a usable buffer.  *pXf gets
// the cell's XF for edited books.
std::int32_t XP_GetCellDataW(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y,
                             std::int32_t* pInt, double* pDbl, char16_t* szBuf, std::int32_t nBufSize,
                             std::int32_t* pXf);

// One step of the sequential reader of a read book (CBookReader::GetReadBin):
// the offset for the next call, 0 at the sheet's end, -1 when the cell table
// is over, 1 for a sheet out of range, -3 no book.  *pType: 0 blank, 1 text
// (booleans and errors as their text), 2 number.  *pLong is never set.
std::int32_t XP_GetReadBinW(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t* pX, std::int32_t* pY,
                            std::int32_t* pXf, char16_t* szBuf, std::int32_t nBufSize, std::int32_t* pType,
                            double* pDbl, std::int32_t* pLong, std::int32_t nOffset);

// Last used cell of the current sheet: the largest row holding a counted
// cell and the column of its last record (XP_GetLastX: the largest column).
// bDataOnly leaves out BLANK and MULBLANK.  0; -1 no cell; -3 no book.
std::int32_t XP_GetLastPos(std::uint32_t dwID, std::int32_t* pX, std::int32_t* pY, std::int32_t bDataOnly);
std::int32_t XP_GetLastX(std::uint32_t dwID, std::int32_t* pX, std::int32_t bDataOnly);

// Shared strings of a read BIFF8 book: the unique count of the table (-3 no
// book, -6 not a read book); string n into the buffer, returning its
// length (without a buffer: the length), -1 when absent.
std::int32_t XP_GetSharedStringCount(std::uint32_t dwID);
std::int32_t XP_GetSharedStringData(std::uint32_t dwID, std::int32_t nIndex, char16_t* szBuf, std::int32_t nBufSize);

// Closes a read book.  0; -2 unknown handle or not a read book.
std::int32_t XP_ReadClose(std::uint32_t dwID);

// The reader of a read book, or null (for the other reading areas).
CBookReader* XM_Reader(CFCB* book);

}  // namespace LedrixR
