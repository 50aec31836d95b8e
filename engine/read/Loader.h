// Template books: open an existing workbook, change it, write it as a new
// workbook (or back over itself).
//
// Opening copies the template file to the output, opens the template with
// the reader (decrypting it with the caller's password), replaces the
// copy's workbook stream by an empty one and loads the template's records
// into an ordinary write book (TempToNewFile).  Every other element of the
// template's compound document (summaries, macro storage, ...) is kept as
// it was; only the workbook stream is written again at close.
//
// How records are loaded, in short: the globals' tables (fonts, formats,
// XFs, styles, palette, names, drawing group, external references) and the
// records the writer does not rebuild are kept in file form in the book's
// lists, in file order; sheet settings become the sheet's fields; cells go
// to the cell list, shared formulas expanded per cell; drawings, notes,
// validations, filters and conditional formats stay as records.  What the
// writer builds at close (BOUNDSHEET, SST position, EXTSST, INDEX, DBCELL,
// DIMENSIONS, WINDOW2, ...) is dropped.  Template variables (cells whose
// text starts with the process keyword) become blank cells and are
// registered on their sheet (TemplateVars.h).
//
// Update in place (no output name): the book is written to a temporary file
// "QLMxxxxxx" in the given folder ($TMPDIR or /tmp without one); closing
// with save copies it over the original, closing without save leaves the
// original untouched.  The same happens when the output names the template
// itself, so the template is never truncated by its own copy.
#pragma once

#include <cstdint>
#include <string>

#include "engine/model/CFCB.h"

namespace LedrixR {

class CBookReader;

// Results of this file's functions besides 0 and the book codes of
// engine/model/XlCodes.h
// (constants, so that they mix with those codes in one expression).
inline constexpr std::int32_t LD_E_LOAD = -1;     // CopyFile2: the source is missing, unreadable or empty;
                                                  // XP_CreateTW: loading failed
inline constexpr std::int32_t LD_E_CLOSE = -2;    // XP_OpenClose: the book could not be written, or not copied back
inline constexpr std::int32_t LD_E_DUAL = -11;    // the template holds both a "Book" and a "Workbook" stream
inline constexpr std::int32_t LD_E_COPY = -301;   // the output cannot be written (or would be the source itself),
                                                  // or reading the source failed part way; nothing is left there
inline constexpr std::int32_t LD_E_OPEN = -302;   // the template is no workbook, is damaged, or its password is
                                                  // missing or wrong
inline constexpr std::int32_t LD_E_STREAM = -303; // the output's compound document cannot be opened or its
                                                  // workbook stream replaced

// Where a template book goes at close.  m_bTemporary: the target is a
// temporary file that replaces the source when the book is saved.
struct COverFile final : IBookAttachment {
    std::u16string m_strSource;
    std::u16string m_strTarget;
    std::int32_t m_bTemporary = 0;
};
// The book's overlay record, or null for a book that was not opened as a
// template.
const COverFile* OverFileOf(const CFCB& book);

// Opens szSource as a template.  szTarget: the file to write, or null to
// write back over szSource through a temporary file in szTempFolder (null or
// empty: $TMPDIR or /tmp).  szPassword: the password of a protected
// template (null or empty: none).  A named target also marks the book as
// one whose variables are being filled.  0; -9 a null or empty source name
// (or pID null); -301 the temporary file cannot be made; the codes of
// XP_CreateTW.  *pID is 0 on failure.
std::int32_t XP_OpenW(const char16_t* szSource, const char16_t* szTarget, std::uint32_t* pID,
                      const char16_t* szPassword, const char16_t* szTempFolder);

// Copies szTemplate to szOutput and loads it as a book written to szOutput.
// 0; -9 a name null or empty; -1, -301 from CopyFile2; -11; -302; -303;
// -1 loading failed.  Every failure removes the copy it made.
std::int32_t XP_CreateTW(const char16_t* szOutput, const char16_t* szTemplate, std::uint32_t* pID,
                         const char16_t* szPassword);

// Closes a template book: bSave non-zero writes it, zero discards it (the
// output is removed).  A book written to a temporary file replaces its
// source on save only.  0; -3 unknown handle; -2 the book could not be
// written or the copy over the source failed (the source is then unchanged
// and the temporary file removed).
std::int32_t XP_OpenClose(std::uint32_t dwID, std::int32_t bSave);

// Byte copy of szExisting to szNew (created or truncated), in 64 KB
// chunks; the new file gets the owner's write bit.  nFlag is ignored.
// 0; -1 the source cannot be opened or is empty; -301 the new file cannot
// be written, is the source itself, or a read of the source failed (the new
// file is then removed).
std::int32_t CopyFile2(const char16_t* szExisting, const char16_t* szNew, std::int32_t nFlag);

// A write book on the compound document at szOutput whose workbook stream
// ("Workbook" when bBiff8, else "Book") is replaced by an empty one.
// nSheets above 0x40000000 marks a template book: 0x40000000 is taken off
// and no default tables are built (the template brings them); below 1 it
// becomes 16.  nVersion: the book's version number (-1 for a book from a
// file).  0; -9; -303; -40 no memory.
std::int32_t GetHandleP(const char16_t* szOutput, std::int32_t nSheets, std::int32_t bBiff8,
                        std::int32_t nVersion, std::uint32_t* pID);

// Loads the open template reader's records into the new book (made by
// GetHandleP with the reader's sheet count and version).  0; -1 the book
// does not fit the reader, or memory ran out.
std::int32_t TempToNewFile(CFCB& book, CBookReader& reader);

}  // namespace LedrixR
