// Forwarders from the public class to the engine.  An engine area that is not
// yet part of the build answers kNoEngine here, so the public class reports
// "no engine" (50) instead of failing to link: template opening, defined
// names and merged areas for now.
#include "api/detail/EngineCalls.h"

#include <string>

#include "engine/read/Loader.h"
#include "engine/read/ReadEngine.h"
#include "engine/vars/VarEngine.h"
#include "engine/write/FormulaWrite.h"
#include "engine/write/Engine.h"

namespace LedrixR::eng {

void SetCulture(std::int32_t nCulture) { XP_SetCulture(nCulture); }

std::int32_t CreateVW(const char16_t* szFileName, std::int32_t sheetMax, std::int32_t version, std::uint32_t& id) {
    id = 0;
    return XP_CreateVW(szFileName, sheetMax, version, &id);
}
std::int32_t Close(std::uint32_t id) { return XP_Close(id); }
std::int32_t Cancel(std::uint32_t id) { return XP_Cancel(id); }
std::int32_t ReadOpen(const char16_t* szFileName, std::uint32_t& id) {
    id = 0;
    return XP_ReadOpenW(szFileName, &id);
}
std::int32_t ReadClose(std::uint32_t id) { return XP_ReadClose(id); }
std::int32_t Open(const char16_t* szTemplate, const char16_t* szOutput, std::uint32_t& id, const char16_t* szPassword,
                  const char16_t* szFolder) {
    id = 0;
    return XP_OpenW(szTemplate, szOutput, &id, szPassword, szFolder);
}
std::int32_t OpenClose(std::uint32_t id, std::int32_t save) { return XP_OpenClose(id, save); }
std::int32_t GetVersion(std::uint32_t id) { return XP_GetVersion(id); }
std::int32_t GetVersionEx(std::uint32_t id) { return XP_GetVersionEx(id); }

std::int32_t WriteStr2(std::uint32_t id, std::int32_t sheet, std::int32_t x, std::int32_t y, const char16_t* s,
                       std::int32_t xf) {
    return XP_WriteStr2W(id, sheet, x, y, s, xf);
}
std::int32_t WriteInt2(std::uint32_t id, std::int32_t sheet, std::int32_t x, std::int32_t y, std::int32_t v,
                       std::int32_t xf) {
    return XP_WriteInt2(id, sheet, x, y, v, xf);
}
std::int32_t WriteDouble2(std::uint32_t id, std::int32_t sheet, std::int32_t x, std::int32_t y, double v,
                          std::int32_t xf) {
    return XP_WriteDouble2(id, sheet, x, y, v, xf);
}
std::int32_t WriteFunc3(std::uint32_t id, std::int32_t sheet, std::int32_t x, std::int32_t y, const char16_t* f,
                        std::int32_t xf, const FuncAnswer* answer) {
    if (!answer) return XP_WriteFunc3W(id, sheet, x, y, f, xf, nullptr);
    FUNCANSERW_t a;
    a.dValue = answer->num;
    a.nType = answer->kind;
    a.nLen = static_cast<std::int16_t>(answer->textLen);
    a.szText = answer->text;
    return XP_WriteFunc3W(id, sheet, x, y, f, xf, &a);
}
std::int32_t WriteStr2h(std::uint32_t id, std::int32_t sheet, const char16_t* var, std::int32_t x, std::int32_t y,
                        const char16_t* s, std::int32_t xf) {
    return XP_WriteStr2hW(id, sheet, var, x, y, s, xf);
}
std::int32_t WriteInt2h(std::uint32_t id, std::int32_t sheet, const char16_t* var, std::int32_t x, std::int32_t y,
                        std::int32_t v, std::int32_t xf) {
    return XP_WriteInt2hW(id, sheet, var, x, y, v, xf);
}
std::int32_t WriteDouble2h(std::uint32_t id, std::int32_t sheet, const char16_t* var, std::int32_t x,
                           std::int32_t y, double v, std::int32_t xf) {
    return XP_WriteDouble2hW(id, sheet, var, x, y, v, xf);
}
std::int32_t WriteFunc3h(std::uint32_t id, std::int32_t sheet, const char16_t* var, std::int32_t x, std::int32_t y,
                         const char16_t* f, std::int32_t xf, const FuncAnswer* answer) {
    if (!answer) return XP_WriteFunc3hW(id, sheet, var, x, y, f, xf, nullptr);
    FUNCANSERW_t a;
    a.dValue = answer->num;
    a.nType = answer->kind;
    a.nLen = static_cast<std::int16_t>(answer->textLen);
    a.szText = answer->text;
    return XP_WriteFunc3hW(id, sheet, var, x, y, f, xf, &a);
}
std::int32_t HensuToStr(std::uint32_t id, std::int32_t sheet, const char16_t* var, const char16_t* s) {
    return XP_HensuToStrW(id, sheet, var, s);
}

std::int32_t GetCellName(std::uint32_t, std::int32_t, const char16_t*, Area&) { return kNoEngine; }
std::int32_t GetHensuPos(std::uint32_t id, std::int32_t sheet, const char16_t* var, std::int32_t& x,
                         std::int32_t& y) {
    return XP_GetHensuPosW(id, sheet, var, &x, &y);
}
std::int32_t GetLastPos(std::uint32_t id, std::int32_t& x, std::int32_t& y, std::int32_t dataOnly) {
    return XP_GetLastPos(id, &x, &y, dataOnly);
}
std::int32_t GetLastX(std::uint32_t id, std::int32_t& x, std::int32_t dataOnly) { return XP_GetLastX(id, &x, dataOnly); }
std::int32_t GetMergeCount(std::uint32_t, std::int32_t) { return 0; }
std::int32_t GetMergeScope(std::uint32_t, std::int32_t, Area*, std::int32_t) { return kNoEngine; }
std::int32_t GetCellData(std::uint32_t id, std::int32_t sheet, std::int32_t x, std::int32_t y, std::int32_t& i,
                         double& d, std::u16string& text, std::int32_t& xf) {
    // Most texts are short: try a small buffer first and go to the full
    // 32768 units only when the text filled it.
    char16_t small[256];
    small[0] = 0;
    std::int32_t r = XP_GetCellDataW(id, sheet, x, y, &i, &d, small, 256, &xf);
    if (r != 4) return r;
    std::size_t n = 0;
    while (n < 256 && small[n]) ++n;
    if (n < 255) {
        text.assign(small, n);
        return r;
    }
    text.assign(kMaxCellText + 1, u'\0');
    r = XP_GetCellDataW(id, sheet, x, y, &i, &d, text.data(), kMaxCellText + 1, &xf);
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return r;
}

std::int32_t SharedStringCount(std::uint32_t id) { return XP_GetSharedStringCount(id); }

std::int32_t SharedStringData(std::uint32_t id, std::int32_t index, std::u16string& text) {
    text.assign(kMaxCellText + 1, u'\0');
    const std::int32_t r = XP_GetSharedStringData(id, index, text.data(), kMaxCellText + 1);
    text.resize(r < 0 ? 0 : std::char_traits<char16_t>::length(text.c_str()));
    return r;
}

std::int32_t GetReadBin(std::uint32_t id, std::int32_t sheet, std::int32_t& x, std::int32_t& y, std::int32_t& xf,
                        std::u16string& text, std::int32_t& type, double& d, std::int32_t& l, std::int32_t offset) {
    text.assign(kMaxCellText + 1, u'\0');
    const std::int32_t r = XP_GetReadBinW(id, sheet, &x, &y, &xf, text.data(), kMaxCellText + 1, &type, &d, &l, offset);
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return r;
}

}  // namespace LedrixR::eng
