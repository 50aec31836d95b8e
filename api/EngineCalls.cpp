// Forwarders from the public class to the engine.  An engine area that is not
// yet part of the build answers kNoEngine here, so the public class reports
// "no engine" (50) instead of failing to link: defined names for now.
#include "api/detail/EngineCalls.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/edit/Names.h"
#include "engine/read/Loader.h"
#include "engine/read/Query.h"
#include "engine/read/ReadEngine.h"
#include "engine/vars/VarEngine.h"
#include "engine/write/FormulaWrite.h"
#include "engine/write/Engine.h"

namespace LedrixR::eng {

namespace {
// Format texts are at most 255 units (the FORMAT record's limit).
constexpr std::int32_t kFormatBuffer = 512;
}  // namespace

// Takes no workbook id, so the setting is not tied to one book. The Ledrix constructor calls it
// with 0 or 1 for each object it builds.
void SetCulture(std::int32_t nCulture) { XP_SetCulture(nCulture); }

std::int32_t CreateVW(const char16_t* szFileName, std::int32_t sheetMax, std::int32_t version, std::uint32_t& id) {
    // Zeroed first, so an engine call that fails before it writes the handle leaves 0, the value
    // the public class reads as "no book open".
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
// DoOpen uses this call in two ways. For a template it passes the template and an output name with
// a null folder. For an update it passes the file itself as szTemplate and a null szOutput, plus a
// folder when a temporary path was set. A null szPassword stands for no password, which is
// different from an empty one.
std::int32_t Open(const char16_t* szTemplate, const char16_t* szOutput, std::uint32_t& id, const char16_t* szPassword,
                  const char16_t* szFolder) {
    id = 0;
    return XP_OpenW(szTemplate, szOutput, &id, szPassword, szFolder);
}
std::int32_t OpenClose(std::uint32_t id, std::int32_t save) { return XP_OpenClose(id, save); }
std::int32_t GetVersion(std::uint32_t id) { return XP_GetVersion(id); }
// Has its own failure rule: the public GetVersionExA takes -1 as an answer and treats only results
// below -1 as errors, while GetVersion treats every negative result as one.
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
    // The cached answer is optional, and a missing one must reach the engine as a null pointer,
    // not as a record of zeros.
    if (!answer) return XP_WriteFunc3W(id, sheet, x, y, f, xf, nullptr);
    // The caller's answer is repacked field by field into the engine's own record. That record
    // lives on this stack frame, so it is valid just for the length of the call.
    FUNCANSERW_t a;
    a.dValue = answer->num;
    a.nType = answer->kind;
    // The engine's length field is 16 bits wide, so textLen has to stay within 32767 to arrive
    // unchanged.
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
    // Same repacking as in WriteFunc3, with the same 16-bit length. The two copies have to change
    // together when FuncAnswer gets a new field.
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

// Returns the engine's result as it is. The area is written for result 0 and for no other, so
// after any other result the caller still holds what it passed in.
std::int32_t GetCellName(std::uint32_t id, std::int32_t sheet, const char16_t* name, Area& area) {
    XlNameRect rc;
    const std::int32_t r = XP_GetCellNameW(id, sheet, name, &rc);
    if (r == 0) area = {rc.left, rc.top, rc.right, rc.bottom};
    return r;
}
std::int32_t GetHensuPos(std::uint32_t id, std::int32_t sheet, const char16_t* var, std::int32_t& x,
                         std::int32_t& y) {
    return XP_GetHensuPosW(id, sheet, var, &x, &y);
}
std::int32_t GetLastPos(std::uint32_t id, std::int32_t& x, std::int32_t& y, std::int32_t dataOnly) {
    return XP_GetLastPos(id, &x, &y, dataOnly);
}
std::int32_t GetLastX(std::uint32_t id, std::int32_t& x, std::int32_t dataOnly) { return XP_GetLastX(id, &x, dataOnly); }
std::int32_t GetMergeCount(std::uint32_t id, std::int32_t sheet) { return XP_GetfMCellCnt(id, sheet); }
std::int32_t GetMergeScope(std::uint32_t id, std::int32_t sheet, Area* areas, std::int32_t count) {
    // The engine fills its own rectangle type, so the areas pass through a temporary array. A zero
    // or negative count gives an empty array, and the copy loop then never touches areas.
    std::vector<MCELLRECT_t> rects(count > 0 ? static_cast<std::size_t>(count) : 0);
    const std::int32_t r = XP_GetfMCellScope(id, sheet, rects.data(), count);
    // Copies all count entries whatever the result was, so areas must have room for count elements
    // and its contents mean something only after the result was checked. GetMergeTop does both: it
    // sizes the array from GetMergeCount and drops it on a negative result.
    for (std::size_t i = 0; i < rects.size(); ++i)
        areas[i] = Area{rects[i].left, rects[i].top, rects[i].right, rects[i].bottom};
    return r;
}

std::int32_t GetDataType(std::uint32_t id, std::int32_t sheet, std::int32_t x, std::int32_t y) {
    return XM_GetDataType(id, sheet, x, y);
}

std::int32_t GetFormat(std::uint32_t id, std::int32_t fmtNo, std::u16string& text) {
    char16_t buf[kFormatBuffer];
    // Makes the buffer a valid empty text in case the engine returns without writing to it.
    buf[0] = 0;
    const std::int32_t r = XP_GetFmtW(id, fmtNo, buf, kFormatBuffer);
    // A negative result gives an empty text, so a format left in the caller's string by an earlier
    // call cannot be taken for this one.
    text.assign(r < 0 ? u"" : buf);
    return r;
}

std::int32_t GetValidationCount(std::uint32_t id, std::int32_t sheet) { return XP_GetDataValidationCount(id, sheet); }

std::int32_t GetValidation(std::uint32_t id, std::int32_t sheet, std::int32_t index, Validation& out) {
    // The engine record is created on the heap for this call and freed on every way out. Its texts
    // and ranges are copied into out before that happens.
    auto dv = std::make_unique<tagDATAVALIDATION>();
    const std::int32_t r = XP_GetDataValidation(id, sheet, index, dv.get());
    // Leaves before the first assignment, so a failed call does not change out at all.
    if (r < 0) return r;
    out.type = dv->type;
    out.op = dv->op;
    out.allowBlank = dv->allowBlank;
    out.showInputMessage = dv->showInputMessage;
    out.showErrorMessage = dv->showErrorMessage;
    out.errorTitle = dv->errorTitle;
    out.error = dv->errorText;
    out.promptTitle = dv->promptTitle;
    out.prompt = dv->prompt;
    out.data = dv->listData;
    out.min = dv->minimum;
    out.max = dv->maximum;
    // The caller may pass the same object for one index after another; without the clear, the
    // ranges of the previous rule would stay in front of the new ones. Each range is stored column
    // first: left, top, right, bottom.
    out.ranges.clear();
    for (const auto& rg : dv->ranges) out.ranges.push_back(Area{rg.colFirst, rg.rwFirst, rg.colLast, rg.rwLast});
    return r;
}
std::int32_t GetCellData(std::uint32_t id, std::int32_t sheet, std::int32_t x, std::int32_t y, std::int32_t& i,
                         double& d, std::u16string& text, std::int32_t& xf) {
    // Most texts are short: try a small buffer first and go to the full
    // 32768 units only when the text filled it.
    char16_t small[256];
    small[0] = 0;
    std::int32_t r = XP_GetCellDataW(id, sheet, x, y, &i, &d, small, 256, &xf);
    // Result 4 is the one that comes with a text. For any other result the text argument keeps its
    // old content, so callers must look at the result before they use it.
    if (r != 4) return r;
    std::size_t n = 0;
    while (n < 256 && small[n]) ++n;
    // With 256 units, a text of 254 ends at index 254 and is taken from here. A count of 255 could
    // be a complete text or a cut one, and the two look the same, so it is read again in full. The
    // scan stops at 256 even if no terminator is found.
    if (n < 255) {
        text.assign(small, n);
        return r;
    }
    // The string itself serves as the buffer, with one unit more than the longest text for the
    // terminator. The resize after the call trims it from the full buffer length to the real text.
    text.assign(kMaxCellText + 1, u'\0');
    r = XP_GetCellDataW(id, sheet, x, y, &i, &d, text.data(), kMaxCellText + 1, &xf);
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return r;
}

std::int32_t SharedStringCount(std::uint32_t id) { return XP_GetSharedStringCount(id); }

namespace {

// The engine fills a caller buffer big enough for the longest cell text.
// Reading cell after cell reuses one such buffer per thread instead of
// clearing 64 KB for every cell; the engine terminates what it writes.
char16_t* TextScratch() {
    // The buffer belongs to the thread and is shared by SharedStringData and GetReadBin. The
    // returned pointer is good until the next call on the same thread, so both copy the text out
    // before they return.
    thread_local std::vector<char16_t> buf(kMaxCellText + 1, u'\0');
    // Without this, an engine call that writes no text would hand back the text of the previous
    // cell.
    buf[0] = u'\0';
    return buf.data();
}

}  // namespace

// On a negative result the text is emptied and the scratch content is ignored, so a failed index
// never yields a string.
std::int32_t SharedStringData(std::uint32_t id, std::int32_t index, std::u16string& text) {
    char16_t* buf = TextScratch();
    const std::int32_t r = XP_GetSharedStringData(id, index, buf, kMaxCellText + 1);
    if (r < 0)
        text.clear();
    else
        text.assign(buf);
    return r;
}

std::int32_t GetReadBin(std::uint32_t id, std::int32_t sheet, std::int32_t& x, std::int32_t& y, std::int32_t& xf,
                        std::u16string& text, std::int32_t& type, double& d, std::int32_t& l, std::int32_t offset) {
    char16_t* buf = TextScratch();
    const std::int32_t r = XP_GetReadBinW(id, sheet, &x, &y, &xf, buf, kMaxCellText + 1, &type, &d, &l, offset);
    // Copied whatever the result is. This relies on TextScratch having emptied the buffer: a
    // record without a text then gives an empty string.
    text.assign(buf);
    return r;
}

}  // namespace LedrixR::eng
