// The cursor grammar on arbitrary texts: every item resolves to something
// (or to "unresolved") without overflow or a hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "api/detail/ExcelCtrl.h"

using namespace LedrixR;

namespace {

// Answers every lookup from the length of the name alone, so arbitrary text reaches both the
// resolved and the unresolved paths.
class AnyBook : public CursorLookup {
public:
    std::int32_t GetCellName(std::u16string_view name, CursorArea& area) override {
        // An empty name also lands here, since 0 % 3 is 0.
        if (name.size() % 3 == 0) return -32;
        area = {static_cast<std::int32_t>(name.size()), 1, -1, 70000};
        return 0;
    }
    std::int32_t GetHensuPos(std::u16string_view name, std::int32_t& x, std::int32_t& y) override {
        x = static_cast<std::int32_t>(name.size());
        // The largest 32-bit value, so any offset added to it without a range check would
        // overflow.
        y = 2147483647;
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (text.size() > 512) return 0;
    AnyBook book;
    std::int32_t x = 0, y = 0;
    CExcelCtrl::GetCurrentPos(&book, text, u"**", x, y);
    CExcelCtrl::GetCurrentPos(nullptr, text, u"**", x, y);
    long visited = 0;
    // The visitor answers 0 for 2000 positions and -32 from the 2001st on, which bounds a walk
    // that ends on a nonzero answer.
    WalkCursor(
        &book, text, u"**", -32, [](std::u16string_view, CursorOffset) { return 0; },
        [&](std::int32_t, std::int32_t) { return ++visited > 2000 ? -32 : 0; });
    CExcelCtrl ctrl;
    ctrl.SetCell(text, x, y);
    CExcelCtrl::StrToOff(ctrl.szCell);
    return 0;
}
