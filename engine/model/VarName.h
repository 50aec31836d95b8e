// Template variables: the per-sheet table of keyword cells, the process-wide
// keyword and insert mode, and the tests the template loader makes.
//
// A template marks the places to fill with a keyword ("**" unless changed)
// followed by a name, typed as a cell text, as the text result of a formula
// or as the text of a text box.  Loading registers each marked cell of a
// sheet here (the cell itself becomes a blank keeping its XF); callers then
// write by name (engine/vars).
//
// The table lives in the sheet's attachment slot CSCB::m_pVars; SheetVars()
// creates it on first use.  Order: name compared without regard to case
// (simple case folding, FoldCase), then row, then column.  The same (name,
// row, column) never occurs twice: adding it again replaces the record.
// The occurrence index callers see is the position in that order.
//
// For the template loader (per sheet, cell by cell):
//   const CVarKeyword kw = CVarKeyword::Current();   // one snapshot per load
//   if (!(kw.Mode() & kVimNoCell) && kw.IsKeyWord(text))
//       SheetVars(sheet).AppendAddress(col, row, xf, text);   // store a BLANK
//   formula STRING result: the same test with kVimNoFormula
//   text box: SetTextBoxFlag(sheet, n, !(kw.Mode() & kVimNoTextBox) &&
//                                        kw.IsKeyWord(TrimCtl(text)))
// Appending is cheap (the table is put in order once, on first lookup), so
// registration during a load never shifts the table.
//
// A book opened onto a separate output file carries the "variables being
// filled" mark from the start: call MarkVarWrite(book).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model/CFCB.h"

namespace LedrixR {

// Insert-mode flags (process-wide, see SetInsertMode).
enum : std::int32_t {
    kVimAll = 0,
    kVimNoFormula = 1,   // formula text results that begin with the keyword are not registered
    kVimNoTextBox = 2,   // text boxes are not variables (replacement and check refuse)
    kVimNoCell = 4,      // cell texts that begin with the keyword are not registered
};

// Longest keyword the engine keeps, in UTF-16 units.
inline constexpr std::size_t kMaxKeyWordLength = 64;

// A copy of the process-wide keyword and insert mode, taken once by a
// caller that tests many texts (a template load), so the lock is taken once.
class CVarKeyword {
public:
    static CVarKeyword Current();

    // The text begins with the keyword (unit by unit, case-sensitive).  A
    // text shorter than the keyword never matches.
    bool IsKeyWord(std::u16string_view text) const {
        if (text.size() < m_len) return false;
        for (std::size_t i = 0; i < m_len; ++i)
            if (text[i] != m_units[i]) return false;
        return m_len != 0;
    }
    std::u16string_view KeyWord() const { return {m_units, m_len}; }
    std::int32_t Mode() const { return m_mode; }

private:
    char16_t m_units[kMaxKeyWordLength] = {};
    std::size_t m_len = 0;
    std::int32_t m_mode = 0;
};

// One occurrence of a variable.
struct XLRec_VarName {
    std::uint16_t row = 0;
    std::uint16_t col = 0;
    std::int16_t ixfe = 0;        // XF index of the cell when it was registered
    std::uint32_t nameOff = 0;    // the name's units in the table's pool
    std::uint32_t nameLen = 0;    // followed by the same count of folded units
};

class CVarName final : public IBookAttachment {
public:
    CVarName() = default;
    CVarName(const CVarName& o);
    CVarName& operator=(const CVarName& o);
    std::unique_ptr<IBookAttachment> Clone() const override;

    // ---- Process-wide keyword and insert mode (guarded by one mutex) ----
    // 1 when the text begins with the keyword.
    static int IsKeyWord(std::u16string_view text);
    // Sets the keyword; a null or empty text, or one longer than
    // kMaxKeyWordLength units, is ignored.  0 when set, -34 when ignored.
    static int SetKeyWord(std::u16string_view text);
    static std::u16string GetKeyWord();
    // Sets the insert mode (flags above); returns it.
    static std::int32_t SetInsertMode(std::int32_t mode);
    static std::int32_t GetInsertMode();

    // ---- The table ----
    // Adds an occurrence (the name includes the keyword), replacing one
    // with the same name, row and column.  0; -1 when no memory is left or
    // the name is empty or longer than 32767 units.
    int AppendAddress(std::uint32_t col, std::uint32_t row, std::int32_t ixfe, std::u16string_view name);
    // Binary search for (name, row, col): 1 and its index, else 0 and the
    // index where it would go.
    int Search(std::u16string_view name, std::uint32_t col, std::uint32_t row, std::size_t& idx) const;
    // 1 and the index of the first occurrence of the name, else 0.
    int Start(std::u16string_view name, std::size_t& idx) const;
    // The occurrences of the name: indexes [first, last) (empty when none).
    std::pair<std::size_t, std::size_t> Occurrences(std::u16string_view name) const;
    // Removes record idx; an index beyond the table is ignored.
    void Delete(std::size_t idx);
    // Moves occurrence idx to another cell (row and column operations); the
    // table is put back in order on the next lookup, so indexes taken
    // before a move are stale afterwards.
    void SetPos(std::size_t idx, std::uint32_t col, std::uint32_t row);

    std::size_t Count() const;
    const XLRec_VarName& At(std::size_t idx) const;   // idx < Count()
    std::u16string_view Name(std::size_t idx) const;  // idx < Count()
    // The record at idx belongs to the name (case-insensitive).
    bool IsName(std::size_t idx, std::u16string_view name) const;

private:
    void Order() const;
    std::u16string_view Folded(const XLRec_VarName& r) const {
        return {m_pool.data() + r.nameOff + r.nameLen, r.nameLen};
    }
    // The folded name into buf when it fits, else into big.
    static std::u16string_view Fold(std::u16string_view name, char16_t (&buf)[256], std::u16string& big);
    std::size_t LowerBound(std::u16string_view folded, std::uint32_t col, std::uint32_t row) const;
    // <0, 0, >0 comparing record r with (folded name, row, col).
    int Compare(const XLRec_VarName& r, std::u16string_view folded, std::uint32_t row, std::uint32_t col) const;

    mutable std::vector<XLRec_VarName> m_recs;
    mutable bool m_bOrdered = true;
    // Names and their folded forms, back to back.  Replaced and deleted
    // records leave their units behind; a table never holds more than the
    // units of the names ever added to it.
    std::u16string m_pool;
};

// The sheet's table, created on first use (may throw std::bad_alloc).
CVarName& SheetVars(CSCB& sheet);
// The sheet's table, or null when the sheet has none.
CVarName* FindSheetVars(CSCB& sheet);
const CVarName* FindSheetVars(const CSCB& sheet);

// Removes leading and trailing units whose code is 32 or less (blanks,
// tabs, line feeds, carriage returns).
std::u16string_view TrimCtl(std::u16string_view text);

// Sets the flag of text box n of the sheet (text boxes counted in drawing
// order): its text is a variable, and the serializer leaves the text out
// until a value is put into it.  The flags grow with n; a sheet may hold any
// number of text boxes.
void SetTextBoxFlag(CSCB& sheet, std::size_t n, bool on);

// Marks the book as one whose variables are being filled: from then on a
// keyword text written into a cell becomes a blank keeping the cell's XF.
void MarkVarWrite(CFCB& book);

}  // namespace LedrixR
