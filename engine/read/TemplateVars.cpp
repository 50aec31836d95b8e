/*
 * Forwards keyword, insert-mode and registration calls to the process-wide CVarName state and the
 * sheet's table, turning exceptions from reading the keyword or registering into an empty text or
 * XE_ADDREC.
 */
#include "engine/read/TemplateVars.h"

#include <new>

#include "engine/model/XlCodes.h"

namespace LedrixR {

std::int32_t SetTemplateKeyword(std::u16string_view keyword) {
    CVarName::SetKeyWord(keyword);
    return 0;
}

std::u16string GetTemplateKeyword() {
    try {
        return CVarName::GetKeyWord();
    } catch (...) {
        return std::u16string();
    }
}

std::int32_t SetTemplateInsertMode(std::int32_t mode) { return CVarName::SetInsertMode(mode); }

std::int32_t GetTemplateInsertMode() { return CVarName::GetInsertMode(); }

bool StartsWithKeyword(std::u16string_view text, std::u16string_view keyword) {
    // Without the empty test, a zero-length prefix would equal the start of every text.
    return !keyword.empty() && text.size() >= keyword.size() && text.substr(0, keyword.size()) == keyword;
}

std::int32_t RegisterTemplateVar(CSCB& sheet, std::u16string_view name, std::uint16_t row, std::uint16_t col,
                                 std::int16_t xf) {
    try {
        // Column goes before row here, the reverse of this function's parameters; both are 16-bit,
        // so a swap would still compile.
        return SheetVars(sheet).AppendAddress(col, row, xf, name) < 0 ? XE_ADDREC : XE_OK;
    } catch (...) {
        return XE_ADDREC;
    }
}

bool CProcessKeyword::IsKeywordText(std::u16string_view text) const { return CVarName::IsKeyWord(text) != 0; }

}  // namespace LedrixR
