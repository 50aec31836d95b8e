// The engine functions the public class calls, in one place.
//
// Each wrapper forwards to the engine's flat XP_ function of the same name.
// Texts are NUL-terminated UTF-16 (null where the engine takes "none");
// areas are start column, start row, end column, end row.  While an engine
// area is not part of the build, its wrappers return kNoEngine and the
// public class reports error 50 (no engine) or, for formulas, the
// compiler's own "could not be built" code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace LedrixR::eng {

// The wrapped engine function is not available in this build.
constexpr std::int32_t kNoEngine = -50;
// The formula compiler could not be built (also used while it is absent).
constexpr std::int32_t kNoCompiler = -101;

struct Area {
    std::int32_t sx = -1, sy = -1, ex = -1, ey = -1;
};

// Cached result handed with a formula: kind 0 number, 3 text.
struct FuncAnswer {
    double num = 0;
    std::int16_t kind = 0;
    const char16_t* text = nullptr;  // kind 3
    std::int32_t textLen = 0;
};

// Process settings.
void SetCulture(std::int32_t nCulture);

// Book life.
std::int32_t CreateVW(const char16_t* szFileName, std::int32_t sheetMax, std::int32_t version, std::uint32_t& id);
std::int32_t Close(std::uint32_t id);
std::int32_t Cancel(std::uint32_t id);
std::int32_t ReadOpen(const char16_t* szFileName, std::uint32_t& id);
std::int32_t ReadClose(std::uint32_t id);
// szTemplate: the workbook to open; szOutput: the file to write, or null to
// write back over szTemplate through a temporary file in szFolder.
std::int32_t Open(const char16_t* szTemplate, const char16_t* szOutput, std::uint32_t& id,
                  const char16_t* szPassword, const char16_t* szFolder);
std::int32_t OpenClose(std::uint32_t id, std::int32_t save);
std::int32_t GetVersion(std::uint32_t id);
std::int32_t GetVersionEx(std::uint32_t id);

// Cell writing; xf 15 = no format of its own.
std::int32_t WriteStr2(std::uint32_t id, std::int32_t sheet, std::int32_t x, std::int32_t y, const char16_t* s,
                       std::int32_t xf);
std::int32_t WriteInt2(std::uint32_t id, std::int32_t sheet, std::int32_t x, std::int32_t y, std::int32_t v,
                       std::int32_t xf);
std::int32_t WriteDouble2(std::uint32_t id, std::int32_t sheet, std::int32_t x, std::int32_t y, double v,
                          std::int32_t xf);
std::int32_t WriteFunc3(std::uint32_t id, std::int32_t sheet, std::int32_t x, std::int32_t y, const char16_t* f,
                        std::int32_t xf, const FuncAnswer* answer);

// The same at every occurrence of a template variable, shifted by (x, y).
std::int32_t WriteStr2h(std::uint32_t id, std::int32_t sheet, const char16_t* var, std::int32_t x, std::int32_t y,
                        const char16_t* s, std::int32_t xf);
std::int32_t WriteInt2h(std::uint32_t id, std::int32_t sheet, const char16_t* var, std::int32_t x, std::int32_t y,
                        std::int32_t v, std::int32_t xf);
std::int32_t WriteDouble2h(std::uint32_t id, std::int32_t sheet, const char16_t* var, std::int32_t x,
                           std::int32_t y, double v, std::int32_t xf);
std::int32_t WriteFunc3h(std::uint32_t id, std::int32_t sheet, const char16_t* var, std::int32_t x, std::int32_t y,
                         const char16_t* f, std::int32_t xf, const FuncAnswer* answer);
// Puts the text into the text boxes showing the variable: 0 when at least
// one was replaced.
std::int32_t HensuToStr(std::uint32_t id, std::int32_t sheet, const char16_t* var, const char16_t* s);

// Lookups used by the cursor.
std::int32_t GetCellName(std::uint32_t id, std::int32_t sheet, const char16_t* name, Area& area);
std::int32_t GetHensuPos(std::uint32_t id, std::int32_t sheet, const char16_t* var, std::int32_t& x,
                         std::int32_t& y);
std::int32_t GetLastPos(std::uint32_t id, std::int32_t& x, std::int32_t& y, std::int32_t dataOnly);
std::int32_t GetLastX(std::uint32_t id, std::int32_t& x, std::int32_t dataOnly);
std::int32_t GetMergeCount(std::uint32_t id, std::int32_t sheet);
std::int32_t GetMergeScope(std::uint32_t id, std::int32_t sheet, Area* areas, std::int32_t count);

// The longest cell text the readers hand back, in UTF-16 units.
constexpr std::int32_t kMaxCellText = 32768;

// Cell reading: the type (1 integer, 2 float, 3 bool/error code, 4 text,
// else none) with the value in the matching output.
std::int32_t GetCellData(std::uint32_t id, std::int32_t sheet, std::int32_t x, std::int32_t y, std::int32_t& i,
                         double& d, std::u16string& text, std::int32_t& xf);
// What the number in a cell is: 1 integer, 2 float, 3 date or time, 0
// anything else.
std::int32_t GetDataType(std::uint32_t id, std::int32_t sheet, std::int32_t x, std::int32_t y);
// Text of a number format; negative when the book has none of that number.
std::int32_t GetFormat(std::uint32_t id, std::int32_t fmtNo, std::u16string& text);

struct Validation {
    std::int32_t type = 0, op = 0, allowBlank = 0, showInputMessage = 0, showErrorMessage = 0;
    std::u16string errorTitle, error, promptTitle, prompt, data;
    double min = 0, max = 0;
    std::vector<Area> ranges;
};
std::int32_t GetValidationCount(std::uint32_t id, std::int32_t sheet);
std::int32_t GetValidation(std::uint32_t id, std::int32_t sheet, std::int32_t index, Validation& out);

// Shared strings of a read BIFF8 book: the count, and string index (its
// length, or -1 when absent).
std::int32_t SharedStringCount(std::uint32_t id);
std::int32_t SharedStringData(std::uint32_t id, std::int32_t index, std::u16string& text);
// One cell record of a read book's sheet from offset on: the offset of the
// next record (0 at the sheet's end, -1 when the table is over).
std::int32_t GetReadBin(std::uint32_t id, std::int32_t sheet, std::int32_t& x, std::int32_t& y, std::int32_t& xf,
                        std::u16string& text, std::int32_t& type, double& d, std::int32_t& l, std::int32_t offset);

}  // namespace LedrixR::eng
