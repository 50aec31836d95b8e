// Template variables through the workbook object: the keyword and insert
// mode (process-wide), whether a variable exists, its places, the list of
// all places of the current sheet.  Writing by name goes through the
// cursor (Cell(u"**Name").Str(...), Cells.cpp).
#include <string>
#include <vector>

#include "Ledrix.h"
#include "api/detail/LedrixState.h"
#include "engine/model/XlCodes.h"
#include "engine/vars/VarEngine.h"

namespace LedrixR {

namespace {

// The cursor's keyword is at most this long; the engine would take 64.
constexpr std::size_t kMaxPublicKeyWord = 32;
// Room per name in the list of GetVarNames.
constexpr std::int32_t kNameSlot = 256;

}  // namespace

void Ledrix::KeyWord(std::u16string_view keyword) noexcept {
    Guard<int>(0, [&] {
        if (!m_state) {
            m_nErrorNo = errOther;
            return 0;
        }
        // A keyword the cursor could not hold is refused rather than
        // dropped without a word.
        if (keyword.empty() || keyword.size() > kMaxPublicKeyWord) {
            m_nErrorNo = errParam;
            return 0;
        }
        const std::u16string k(keyword);
        m_state->bridge.szKeyWord = k;
        XM_SetKeyWordW(k.c_str());
        m_nErrorNo = 0;
        return 0;
    });
}

std::u16string Ledrix::KeyWord() noexcept {
    return Guard<std::u16string>(std::u16string(), [&] {
        if (!m_state) {
            m_nErrorNo = errOther;
            return std::u16string();
        }
        return m_state->bridge.szKeyWord;
    });
}

void Ledrix::VarInsertMode(std::int32_t mode) noexcept {
    if (!m_state) {
        m_nErrorNo = errOther;
        return;
    }
    XM_SetVarInsertMode(mode);
    m_nErrorNo = 0;
}

std::int32_t Ledrix::VarInsertMode() noexcept {
    if (!m_state) {
        m_nErrorNo = errOther;
        return 0;
    }
    return XM_GetVarInsertMode();
}

bool Ledrix::VarCheck(std::u16string_view strVarName) noexcept {
    return Guard<bool>(false, [&] {
        if (!IsValid()) return false;
        if (strVarName.empty()) {
            m_nErrorNo = errParam;
            return false;
        }
        const tagBOOKINFO& b = *m_state->pBookInfo;
        const std::u16string name(strVarName);
        std::int32_t x = -1, y = -1;
        if (XP_GetHensuPosW(b.dwID, b.nSheetNo, name.c_str(), &x, &y) == 0) return true;
        const std::int32_t r = XP_CheckHensuTextBoxW(b.dwID, b.nSheetNo, name.c_str());
        m_nErrorNo = r < 0 ? -r : r;
        return r == 0;
    });
}

Size Ledrix::VarNamePos(std::u16string_view varname, std::int32_t nIndex) noexcept {
    const Size none{-1, -1};
    return Guard<Size>(none, [&] {
        if (!IsValid()) return none;
        if (nIndex < 0) {
            m_nErrorNo = errParam;
            return none;
        }
        const tagBOOKINFO& b = *m_state->pBookInfo;
        const std::u16string name(varname);
        std::int32_t x = -1, y = -1, xf = 0, ix = -1;
        // The first place, then straight to place nIndex: the places of a
        // name are consecutive in the table.
        std::int32_t r = XP_GetVarNameInfoW(b.dwID, b.nSheetNo, name.c_str(), &x, &y, &xf, &ix);
        if (r == 0 && nIndex > 0) {
            const std::int64_t at = static_cast<std::int64_t>(ix) + nIndex - 1;
            if (at > 0x7FFFFFFE) {
                r = XE_NOVAR;
            } else {
                ix = static_cast<std::int32_t>(at);
                r = XP_GetVarNameInfoW(b.dwID, b.nSheetNo, name.c_str(), &x, &y, &xf, &ix);
            }
        }
        m_nErrorNo = r < 0 ? -r : r;
        return r == 0 ? Size{x, y} : none;
    });
}

std::optional<std::vector<CellPositions>> Ledrix::GetVarNames() noexcept {
    using Result = std::optional<std::vector<CellPositions>>;
    return Guard<Result>(std::nullopt, [&]() -> Result {
        if (!IsValid()) return std::nullopt;
        const tagBOOKINFO& b = *m_state->pBookInfo;
        const std::int32_t n = XP_GetVarNameCount(b.dwID, b.nSheetNo);
        if (n <= 0) return std::nullopt;
        std::vector<char16_t> names(static_cast<std::size_t>(n) * kNameSlot);
        std::vector<std::int32_t> xs(static_cast<std::size_t>(n)), ys(static_cast<std::size_t>(n));
        const std::int32_t got = XP_GetAllVarNames(b.dwID, b.nSheetNo, names.data(), kNameSlot, xs.data(), ys.data(), n);
        if (got <= 0) return std::nullopt;
        std::vector<CellPositions> out;
        out.reserve(static_cast<std::size_t>(got));
        for (std::int32_t k = 0; k < got; ++k) {
            const char16_t* s = names.data() + static_cast<std::size_t>(k) * kNameSlot;
            out.push_back(CellPositions{std::u16string(s), xs[static_cast<std::size_t>(k)],
                                        ys[static_cast<std::size_t>(k)], -1, -1});
        }
        return out;
    });
}

}  // namespace LedrixR
