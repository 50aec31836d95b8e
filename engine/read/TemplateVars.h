// Template variables as the loader finds them.
//
// A template marks the cells to be filled with a keyword followed by a
// name ("**Total" with the keyword "**"), typed as a cell's text or as the
// text result of a formula.  Loading registers each occurrence on its sheet
// and removes the marker from the cell; text boxes are flagged for the
// drawing writer.
//
// These are the loader's names for the sheet's variable table and the
// process-wide keyword and insert mode, all kept in engine/model/VarName.h
// (one state for the whole process, behind one lock; the table ordered by
// name, row and column).  The lookups and the writers by name are
// engine/vars.  Insert-mode bits (kVimNoFormula 1, kVimNoTextBox 2,
// kVimNoCell 4) switch the registration off.
//
// A load tests many texts: take one snapshot of the keyword and the mode
// with CVarKeyword::Current() and test with it (no lock per cell).  Text
// boxes: SetTextBoxFlag(sheet, n, isKeyword) for the n-th TXO of the sheet
// (the flags grow past the 1024 a CBitTable starts with).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/model/CFCB.h"
#include "engine/model/VarName.h"

namespace LedrixR {

// Longest keyword in UTF-16 units.
inline constexpr std::size_t kMaxKeywordLength = kMaxKeyWordLength;

// Sets the keyword; an empty text or one longer than kMaxKeywordLength is
// ignored.  Returns 0.
std::int32_t SetTemplateKeyword(std::u16string_view keyword);
std::u16string GetTemplateKeyword();
// Sets the insert mode; returns it.
std::int32_t SetTemplateInsertMode(std::int32_t mode);
std::int32_t GetTemplateInsertMode();

// True when text begins with keyword (compared unit by unit); an empty
// keyword matches nothing, a text shorter than the keyword never matches.
bool StartsWithKeyword(std::u16string_view text, std::u16string_view keyword);
// Leading and trailing units of code 32 or less removed (blanks, tabs,
// line breaks), as text boxes are compared.
inline std::u16string_view TrimBlanks(std::u16string_view text) { return TrimCtl(text); }

// The sheet's variable table, or null when nothing was registered.
inline const CVarName* TemplateVarsOf(const CSCB& sheet) { return FindSheetVars(sheet); }
// Adds an occurrence (creating the sheet's table); the same name, row and
// column registered again replaces the earlier one.  0, or -40 without
// memory (or for an empty name).
std::int32_t RegisterTemplateVar(CSCB& sheet, std::u16string_view name, std::uint16_t row, std::uint16_t col,
                                 std::int16_t xf);

// The keyword test of books whose variables are being filled: a text that
// starts with the process keyword (CFCB::m_pVarKeyword).  MarkVarWrite()
// sets the flag and this test together.
class CProcessKeyword final : public IVarKeyword {
public:
    bool IsKeywordText(std::u16string_view text) const override;
};

}  // namespace LedrixR
