// A book as the formula compiler sees it, for tests: five sheets, the
// writing sheet's reference-sheet list, the BIFF8 EXTERNSHEET table, the
// BIFF5 EXTERNSHEET records of the writing sheet and the defined names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/formula/SikiCnv.h"

namespace ledrix_test {

inline bool SameNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
}

class TestBook : public LedrixR::IFormulaContext {
public:
    std::vector<std::u16string> sheets{u"Sheet1", u"Sheet2", u"Sheet3", u"Sheet 4", u"It's"};
    std::vector<std::u16string> declared;      // reference-sheet list of the writing sheet
    std::vector<std::array<int, 2>> xti;       // BIFF8 EXTERNSHEET entries (first, last)
    std::vector<int> externs;                  // BIFF5: sheet named by each EXTERNSHEET record
    std::vector<std::u16string> names;         // defined names, NAME index - 1

    // Declares reference sheets the way XP_SetRefSheetW does: the list is
    // replaced, BIFF5 EXTERNSHEET records are appended.
    void Declare(std::vector<std::u16string> list) {
        declared = list;
        for (const auto& n : list)
            for (std::size_t i = 0; i < sheets.size(); ++i)
                if (SameNoCase(sheets[i], n)) externs.push_back(static_cast<int>(i));
    }

    int RefSheet(std::u16string_view name) override {
        bool listed = false;
        for (const auto& d : declared) listed |= SameNoCase(d, name);
        if (!listed) return -1;
        for (std::size_t i = 0; i < sheets.size(); ++i)
            if (SameNoCase(sheets[i], name)) return static_cast<int>(i);
        return -1;
    }
    int XtiIndex(int first, int last) override {
        for (std::size_t i = 0; i < xti.size(); ++i)
            if (xti[i][0] == first && xti[i][1] == last) return static_cast<int>(i);
        xti.push_back({first, last});
        return static_cast<int>(xti.size() - 1);
    }
    int ExternSheetIndex(int sheet) override {
        for (std::size_t i = 0; i < externs.size(); ++i)
            if (externs[i] == sheet) return static_cast<int>(i + 1);
        return -1;
    }
    int NameIndex(std::u16string_view name) override {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (SameNoCase(names[i], name)) return static_cast<int>(i + 1);
        return -1;
    }
};

}  // namespace ledrix_test
