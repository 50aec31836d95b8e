// The inside of the workbook object: its bridge, book records and settings.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "Ledrix.h"
#include "api/detail/ExcelCtrl.h"

namespace LedrixR {

// One book of the object.
struct tagBOOKINFO {
    std::uint32_t dwID = 0;       // engine book handle, 0 = no book
    std::int32_t nResult = -1;    // result of the last create or open
    std::int32_t nOpenMode = -1;  // xlOpenMode
    std::int32_t nSheetNo = 0;    // current sheet
    std::optional<std::u16string> szFileName;      // output, read or staging file
    std::optional<std::u16string> szTempTemplate;  // our copy of an embedded template
    std::int32_t bStream = 0;     // 1: the output is a staging file for a caller stream

    void Clear();
};

struct Ledrix::State {
    State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    CExcelCtrl bridge;
    std::u16string strCell;
    std::u16string strDefFont;
    double dblDefFont = 11.0;
    std::int32_t nCulture = 1;
    tagBOOKINFO workBook;                 // the default record
    tagBOOKINFO* pBookInfo;               // the current record
    std::map<std::uint32_t, std::unique_ptr<tagBOOKINFO>> exBooks;
    std::uint32_t nextExId = 1;
    std::uint32_t dwTimeout = 5000;
    std::u16string strPassword;
    std::u16string strTempPath;
    std::u16string strLogFilePath;

    bool MutexSet() const;
    void MutexReset() const;
};

// Runs an operation, turning an escaping exception into error 40 (memory)
// or 50 and the given neutral result.
template <class R, class F>
R Ledrix::Guard(R neutral, F&& f) noexcept {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        m_nErrorNo = errMemory1;
    } catch (...) {
        m_nErrorNo = errOther;
    }
    return neutral;
}

std::timed_mutex& ProcessMutex();

// Name and variable lookups of the cursor on one book and sheet.
class BookLookup final : public CursorLookup {
public:
    BookLookup(std::uint32_t id, std::int32_t sheet) : m_id(id), m_sheet(sheet) {}
    std::int32_t GetCellName(std::u16string_view name, CursorArea& area) override;
    std::int32_t GetHensuPos(std::u16string_view name, std::int32_t& x, std::int32_t& y) override;

private:
    std::uint32_t m_id;
    std::int32_t m_sheet;
};

}  // namespace LedrixR
