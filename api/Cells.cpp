// Cell values through the cursor: the setters, Value/Func dispatch and the
// getters of the cursor's first cell.
#include <cmath>
#include <limits>

#include "Ledrix.h"
#include "api/detail/EngineCalls.h"
#include "api/detail/Errors.h"
#include "api/detail/ExcelCtrl.h"
#include "api/detail/LedrixState.h"
#include "api/detail/ValueDispatch.h"
#include "engine/format/NumberFormat.h"

namespace LedrixR {

namespace {

// Writes values into the places named by the cursor string and reads values back from the first of
// them. Text, numbers and formulas all end in WriteWalk, which resolves the cursor item by item
// and calls one callback for a template variable or another for plain coordinates. Value and
// Value2 first turn a Variant into a plan, then call the matching typed setter. The reading
// methods for the cursor share ReadFirstCell and switch on the type code it returns. The error
// number is shared state: a walk replaces it, while a successful read leaves an older one
// standing.
constexpr std::int32_t kDefaultXf = 15;

}  // namespace

// The walk every setter shares: the result of the last call becomes the
// error number (0 after success); an unresolved item gives 32.
template <class OnVar, class OnCell>
void Ledrix::WriteWalk(OnVar&& onVar, OnCell&& onCell) {
    // m_state is used without a test, so callers must have checked IsValid first, as each setter
    // below does.
    const tagBOOKINFO& b = *m_state->pBookInfo;
    BookLookup lookup(b.dwID, b.nSheetNo);
    // The callbacks return engine codes, 0 for success and negative for failure. An item that does
    // not resolve is given -errLocate in the same form, so -32 ends as error number 32 in the next
    // step.
    const std::int32_t r = WalkCursor(&lookup, m_state->strCell, m_state->bridge.szKeyWord, -errLocate, onVar, onCell);
    m_nErrorNo = ErrorFromResult(r);
}

void Ledrix::Str(std::optional<std::u16string_view> value) noexcept { Str2(value, kDefaultXf); }

// An absent value and an empty string are different requests here: the first reaches the cell
// write as a null pointer, the second as a pointer to empty text.
void Ledrix::Str2(std::optional<std::u16string_view> value, std::int32_t attr) noexcept {
    Guard<int>(0, [&] {
        if (IsReadMode() || !IsValid()) return 0;
        const tagBOOKINFO& b = *m_state->pBookInfo;
        // The engine calls take a bare pointer with no length, and a string view need not end in a
        // zero. The copy supplies the terminator and lives until the walk is over.
        const std::u16string text = value ? std::u16string(*value) : std::u16string();
        const char16_t* s = value ? text.c_str() : nullptr;
        WriteWalk(
            [&](std::u16string_view name, CursorOffset off) {
                const std::u16string var(name);
                // Both engine calls run whatever the first one returns. A cell write that fails
                // with, say, -37 still ends as 0 if the text box call succeeds, and a failing text
                // box call leaves r alone, so an error is reported only when both fail.
                std::int32_t r = eng::WriteStr2h(b.dwID, b.nSheetNo, var.c_str(), off.x, off.y, s, attr);
                // A variable shown only in text boxes is filled there.
                if (eng::HensuToStr(b.dwID, b.nSheetNo, var.c_str(), text.c_str()) == 0) r = 0;
                return r;
            },
            [&](std::int32_t x, std::int32_t y) { return eng::WriteStr2(b.dwID, b.nSheetNo, x, y, s, attr); });
        return 0;
    });
}

void Ledrix::Long(std::int32_t value) noexcept { Long2(value, kDefaultXf); }

void Ledrix::Long2(std::int32_t value, std::int32_t attr) noexcept {
    Guard<int>(0, [&] {
        if (IsReadMode() || !IsValid()) return 0;
        const tagBOOKINFO& b = *m_state->pBookInfo;
        WriteWalk(
            [&](std::u16string_view name, CursorOffset off) {
                const std::u16string var(name);
                return eng::WriteInt2h(b.dwID, b.nSheetNo, var.c_str(), off.x, off.y, value, attr);
            },
            [&](std::int32_t x, std::int32_t y) { return eng::WriteInt2(b.dwID, b.nSheetNo, x, y, value, attr); });
        return 0;
    });
}

void Ledrix::Double(double value) noexcept { Double2(value, kDefaultXf); }

void Ledrix::Double2(double value, std::int32_t attr) noexcept {
    Guard<int>(0, [&] {
        if (IsReadMode() || !IsValid()) return 0;
        // NaN and the infinities are refused before the walk starts, so no cell is changed and the
        // error is errDataCat even if the cursor would not have resolved.
        if (!std::isfinite(value)) {
            m_nErrorNo = errDataCat;
            return 0;
        }
        const tagBOOKINFO& b = *m_state->pBookInfo;
        WriteWalk(
            [&](std::u16string_view name, CursorOffset off) {
                const std::u16string var(name);
                return eng::WriteDouble2h(b.dwID, b.nSheetNo, var.c_str(), off.x, off.y, value, attr);
            },
            [&](std::int32_t x, std::int32_t y) {
                return eng::WriteDouble2(b.dwID, b.nSheetNo, x, y, value, attr);
            });
        return 0;
    });
}

void Ledrix::Value(const Variant& value) noexcept {
    Guard<int>(0, [&] {
        if (IsReadMode() || !IsValid()) return 0;
        ValuePlan p = PlanValue(value, true);
        switch (p.kind) {
        // No setter runs for this plan, so the cells and the error number both stay as they were.
        case ValuePlan::Nothing: break;
        case ValuePlan::Integer: Long(p.integer); break;
        case ValuePlan::Number: Double(p.number); break;
        case ValuePlan::Text: Str(std::u16string_view(p.text)); break;
        case ValuePlan::Formula: Func(p.text); break;
        case ValuePlan::BadValue: m_nErrorNo = errDataCat; break;
        }
        return 0;
    });
}

void Ledrix::Value2(const Variant& value, std::int32_t attr) noexcept {
    Guard<int>(0, [&] {
        if (IsReadMode() || !IsValid()) return 0;
        ValuePlan p = PlanValue(value, false);
        switch (p.kind) {
        case ValuePlan::Nothing: break;
        case ValuePlan::Integer: Long2(p.integer, attr); break;
        case ValuePlan::Number: Double2(p.number, attr); break;
        case ValuePlan::Text:
        // A formula plan is written as text here. Sending it through Func would lose attr, because
        // Func2 writes with kDefaultXf.
        case ValuePlan::Formula: Str2(std::u16string_view(p.text), attr); break;
        case ValuePlan::BadValue: m_nErrorNo = errDataCat; break;
        }
        return 0;
    });
}

void Ledrix::Func(std::u16string_view func) noexcept { Func2(func, Variant{}); }

// The formula and the answer are both checked before the walk, so a refused call writes nothing.
// Each place of the cursor then gets the same formula text and the same answer; nothing here
// shifts references from one cell to the next.
void Ledrix::Func2(std::u16string_view func, const Variant& answer) noexcept {
    Guard<int>(0, [&] {
        if (IsReadMode() || !IsValid()) return 0;
        if (func.empty()) {
            m_nErrorNo = errParam;
            return 0;
        }
        const AnswerPlan a = PlanAnswer(answer);
        if (a.kind == AnswerPlan::BadValue) {
            m_nErrorNo = errDataCat;
            return 0;
        }
        if (a.kind == AnswerPlan::TooLong) {
            m_nErrorNo = errLength;
            return 0;
        }
        eng::FuncAnswer ans;
        // Stays null unless the plan holds a number or a text; null tells the engine call that no
        // answer comes with the formula.
        const eng::FuncAnswer* pAns = nullptr;
        if (a.kind == AnswerPlan::Number) {
            ans.kind = 0;
            ans.num = a.number;
            pAns = &ans;
        } else if (a.kind == AnswerPlan::Text) {
            ans.kind = 3;
            // Only the pointer is stored, so the plan a must outlive the walk. The length counts
            // UTF-16 units without the terminator: "abc" gives 3.
            ans.text = a.text.c_str();
            ans.textLen = static_cast<std::int32_t>(a.text.size());
            pAns = &ans;
        }
        const tagBOOKINFO& b = *m_state->pBookInfo;
        const std::u16string f(func);
        WriteWalk(
            [&](std::u16string_view name, CursorOffset off) {
                const std::u16string var(name);
                return eng::WriteFunc3h(b.dwID, b.nSheetNo, var.c_str(), off.x, off.y, f.c_str(), kDefaultXf, pAns);
            },
            [&](std::int32_t x, std::int32_t y) {
                return eng::WriteFunc3(b.dwID, b.nSheetNo, x, y, f.c_str(), kDefaultXf, pAns);
            });
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Getters
// ---------------------------------------------------------------------------

bool Ledrix::ReadFirstCell(std::int32_t& type, std::int32_t& i, double& d, std::u16string& text) {
    // The outputs are reset before the validity check, so they hold defined values even when the
    // result is false.
    type = 0;
    i = 0;
    d = 0;
    text.clear();
    if (!IsValid()) return false;
    const tagBOOKINFO& b = *m_state->pBookInfo;
    // Parsing starts at offset 0 and item.next is ignored, so later items of the cursor are not
    // read. Of an area, only the start cell counts.
    BookLookup lookup(b.dwID, b.nSheetNo);
    // Names resolve, variables do not: a variable cursor reads (-1, -1).
    CursorItem item = CExcelCtrl::StrToPos(&lookup, m_state->strCell, 0, m_state->bridge.szKeyWord, false);
    std::int32_t xf = 0;
    // The callers read type 1 from i, types 2 and 3 from d and type 4 from text, and treat any
    // other code as no value. True therefore means only that the book was valid, not that the cell
    // held something.
    type = eng::GetCellData(b.dwID, b.nSheetNo, item.area.sx, item.area.sy, i, d, text, xf);
    return true;
}

namespace {

// Cuts towards zero and clamps, since casting a double outside the int32 range is undefined in
// C++. 3.9 gives 3, -3.9 gives -3 and 3e9 gives 2147483647.
std::int32_t TruncToInt32(double d) {
    // NaN is the only value that differs from itself; it would pass both range tests below and
    // reach the cast.
    if (!(d == d)) return 0;
    d = std::trunc(d);
    if (d <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (d >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(d);
}

std::u16string IntText(std::int32_t v) {
    std::u16string s;
    // Widened to 64 bits because -2147483648 has no positive counterpart in 32 bits.
    std::int64_t w = v;
    const bool neg = w < 0;
    if (neg) w = -w;
    // Digits come out lowest first and go in at the front: -120 builds "0", "20", "120", then gets
    // its sign. The body runs at least once, so 0 gives "0" and not an empty string.
    do {
        s.insert(s.begin(), static_cast<char16_t>(u'0' + w % 10));
        w /= 10;
    } while (w);
    if (neg) s.insert(s.begin(), u'-');
    return s;
}

}  // namespace

std::u16string Ledrix::Str() noexcept {
    return Guard<std::u16string>(std::u16string(), [&] {
        std::int32_t type, i;
        double d;
        std::u16string text;
        if (!ReadFirstCell(type, i, d, text)) return std::u16string();
        switch (type) {
        case 1: return IntText(i);
        case 2: return NumberToText(d);
        // For type 3 the code of the boolean or error arrives in d, hence the cast before the text
        // lookup.
        case 3: return std::u16string(BoolErrText(static_cast<std::int32_t>(d)));
        case 4: return text;
        default: return std::u16string();
        }
    });
}

// A result of 0 can be a real zero, an empty cell or text that is no integer; only the last sets
// errDataCat. Success does not clear the error number, so an earlier error can still be there
// afterwards.
std::int32_t Ledrix::Long() noexcept {
    return Guard<std::int32_t>(0, [&] {
        std::int32_t type, i;
        double d;
        std::u16string text;
        if (!ReadFirstCell(type, i, d, text)) return 0;
        switch (type) {
        case 1: return i;
        case 2:
        case 3: return TruncToInt32(d);
        case 4: {
            std::int32_t v = 0;
            if (TextToInteger(text, v)) return v;
            m_nErrorNo = errDataCat;
            return 0;
        }
        default: return 0;
        }
    });
}

double Ledrix::Double() noexcept {
    return Guard<double>(0.0, [&] {
        std::int32_t type, i;
        double d;
        std::u16string text;
        if (!ReadFirstCell(type, i, d, text)) return 0.0;
        switch (type) {
        case 1: return static_cast<double>(i);
        case 2:
        case 3: return d;
        // Text is parsed as a number; if that fails, the result is 0.0 with errDataCat, as in
        // Long.
        case 4: {
            double v = 0;
            if (TextToNumber(text, v)) return v;
            m_nErrorNo = errDataCat;
            return 0.0;
        }
        default: return 0.0;
        }
    });
}

Variant Ledrix::Value() noexcept {
    return Guard<Variant>(Variant(std::u16string()), [&] {
        std::int32_t type, i;
        double d;
        std::u16string text;
        if (!ReadFirstCell(type, i, d, text)) return Variant(std::u16string());
        switch (type) {
        case 1: return Variant(i);
        case 2: return Variant(d);
        case 3: return Variant(std::u16string(BoolErrText(static_cast<std::int32_t>(d))));
        case 4: return Variant(std::move(text));
        // A cell without a value gives a Variant holding an empty string, not an empty Variant;
        // the fallbacks for an invalid book do the same.
        default: return Variant(std::u16string());
        }
    });
}

std::int32_t Ledrix::SharedStringCount() noexcept {
    return Guard<std::int32_t>(-1, [&] {
        if (!IsValid()) return -1;
        return eng::SharedStringCount(m_state->pBookInfo->dwID);
    });
}

std::u16string Ledrix::SharedStringData(std::int32_t index) noexcept {
    return Guard<std::u16string>(std::u16string(), [&] {
        if (!IsValid()) return std::u16string();
        // Only a negative index sets an error here. The result of the engine call is not examined,
        // so an index it has no string for does not change the error number.
        if (index < 0) {
            m_nErrorNo = errParam;
            return std::u16string();
        }
        std::u16string text;
        eng::SharedStringData(m_state->pBookInfo->dwID, index, text);
        return text;
    });
}

std::int32_t Ledrix::GetReadBin(std::int32_t& cx, std::int32_t& cy, std::int32_t& xfno, std::u16string& data,
                                std::int32_t& typedata, double& dbldata, std::int32_t& longdata, std::int32_t offset,
                                std::int32_t& poffset) noexcept {
    return Guard<std::int32_t>(-1, [&] {
        if (!IsValid()) return -1;
        const tagBOOKINFO& b = *m_state->pBookInfo;
        // l starts from the caller's longdata, which makes that parameter input as well as output:
        // if the engine leaves l alone, the caller's value survives. The other outputs start from
        // zero or empty.
        std::int32_t x = 0, y = 0, xf = 0, type = 0, l = longdata;
        double d = 0;
        std::u16string text;
        const std::int32_t r = eng::GetReadBin(b.dwID, b.nSheetNo, x, y, xf, text, type, d, l, offset);
        // The outputs are assigned whatever r is, and poffset receives the same value as the
        // return. With an invalid book none of them is touched.
        cx = x;
        cy = y;
        xfno = xf;
        data = std::move(text);
        typedata = type;
        dbldata = d;
        longdata = l;
        poffset = r;
        return r;
    });
}

std::int32_t Ledrix::GetDataType(std::int32_t x, std::int32_t y) noexcept {
    return Guard<std::int32_t>(0, [&] {
        if (!IsValid()) return 0;
        const tagBOOKINFO& b = *m_state->pBookInfo;
        const std::int32_t r = eng::GetDataType(b.dwID, b.nSheetNo, x, y);
        // Negative engine codes become 0, the same answer as for an invalid book, so a caller
        // cannot tell a failure from type 0.
        return r < 0 ? 0 : r;
    });
}

std::u16string Ledrix::GetFormat(std::int32_t formatno) noexcept {
    return Guard<std::u16string>(std::u16string(), [&] {
        if (!IsValid()) return std::u16string();
        std::u16string text;
        eng::GetFormat(m_state->pBookInfo->dwID, formatno, text);
        return text;
    });
}

std::int32_t Ledrix::GetDataValidationCount() noexcept {
    return Guard<std::int32_t>(0, [&] {
        if (!IsValid()) return 0;
        const tagBOOKINFO& b = *m_state->pBookInfo;
        const std::int32_t r = eng::GetValidationCount(b.dwID, b.nSheetNo);
        // A failure counts as no validations, so a loop up to this count simply does not run.
        return r < 0 ? 0 : r;
    });
}

DataValidation Ledrix::GetDataValidation(std::int32_t index) noexcept {
    return Guard<DataValidation>(DataValidation{}, [&] {
        DataValidation out;
        if (!IsValid()) return out;
        const tagBOOKINFO& b = *m_state->pBookInfo;
        eng::Validation v;
        // An engine failure gives the empty record, without an error.
        if (eng::GetValidation(b.dwID, b.nSheetNo, index, v) < 0) return out;
        out.type = v.type;
        out._operator = v.op;
        out.allowBlank = v.allowBlank;
        out.showInputMessage = v.showInputMessage;
        out.showErrorMessage = v.showErrorMessage;
        out.errorTitle = std::move(v.errorTitle);
        out.error = std::move(v.error);
        out.promptTitle = std::move(v.promptTitle);
        out.prompt = std::move(v.prompt);
        out.min = v.min;
        out.max = v.max;
        out.data = std::move(v.data);
        std::vector<Rect> sqref;
        // One Rect for each range, in the engine's order, with x before y and start before end. A
        // validation covering two separate blocks gives two entries.
        for (const auto& a : v.ranges) sqref.push_back(Rect{a.sx, a.sy, a.ex, a.ey});
        out.sqref = std::move(sqref);
        return out;
    });
}

std::u16string Ledrix::FormatCellData(std::int32_t typedata, std::u16string_view data, double dbl,
                                      std::u16string_view format, std::int32_t mode, std::int32_t& pColor) noexcept {
    return Guard<std::u16string>(std::u16string(), [&] {
        // Only m_state is tested, not IsValid, because the formatting works on the arguments alone
        // and uses no book data.
        if (!m_state) return std::u16string();
        std::u16string out;
        // -1 marks that no colour was set. In that case, and on failure, pColor keeps the value
        // the caller put in.
        int colour = -1;
        // The namespace must be spelled out: inside the class the plain name finds this method and
        // hides the free function.
        if (LedrixR::FormatCellData(typedata, data, dbl, format, mode, &colour, out) < 0) return std::u16string();
        if (colour != -1) pColor = colour;
        return out;
    });
}

}  // namespace LedrixR
