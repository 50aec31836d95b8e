// Helpers of the template-variable tests: the process-wide keyword state
// restored after a test, a new book on a temporary file, bold template
// cells registered as variables, the workbook stream's records and what
// xlrd reads in a sheet.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/TestPaths.h"
#include "common/TestUtil.h"
#include "engine/io/ByteIO.h"
#include "engine/io/Cfb.h"
#include "engine/model/VarName.h"
#include "engine/tables/Tables.h"
#include "engine/text/Unicnv.h"
#include "engine/write/Engine.h"
#include "engine/write/XfBridge.h"

namespace ledrix_test {

// Restores the keyword and insert mode a test changes (they are shared by
// the whole process).
struct ScopedVarState {
    std::u16string keyword = LedrixR::CVarName::GetKeyWord();
    std::int32_t mode = LedrixR::CVarName::GetInsertMode();
    ~ScopedVarState() {
        LedrixR::CVarName::SetKeyWord(keyword);
        LedrixR::CVarName::SetInsertMode(mode);
    }
};

// A new book on a temporary file; cancelled unless closed.
struct VarBook {
    TempDir dir;
    std::string path;
    std::uint32_t id = 0;
    explicit VarBook(int version = 97, int sheets = 1) {
        path = dir.file("b.xls");
        EXPECT_EQ(LedrixR::XP_CreateVW(LedrixR::Utf8ToUtf16(path).c_str(), sheets, version, &id), 0);
    }
    ~VarBook() {
        if (LedrixR::XM_Book(id)) LedrixR::XP_Cancel(id);
    }
    LedrixR::CFCB* book() { return LedrixR::XM_Book(id); }
    LedrixR::CSCB* sheet(int n = 0) { return book()->Sheet(n); }
    void Close() { ASSERT_EQ(LedrixR::XP_Close(id), 0); }

    // A bold blank at (col, row), registered as an occurrence of name, the
    // way a loaded template leaves a keyword cell.  Returns the cell's XF.
    int AddVariableCell(std::u16string_view name, int col, int row, int sheetNo = 0) {
        LedrixR::CFCB* b = book();
        const std::int32_t font = LedrixR::XM_FontNo(*b, u"", -1.0, 0, LedrixR::kFontBold, 0);
        EXPECT_GE(font, 0);
        LedrixR::AttrSet req;
        LedrixR::XB_InitAttr(req);
        req[LedrixR::kAtFnt] = static_cast<std::int16_t>(font);
        EXPECT_EQ(LedrixR::XP_WriteStr2W(id, sheetNo, col, row, nullptr, 15), 0);
        EXPECT_EQ(LedrixR::XB_SetXf(*b, sheetNo, col, row, req, true), 0);
        LedrixR::CellHit h;
        EXPECT_TRUE(b->Sheet(sheetNo)->m_cells.Find(col, row, h));
        EXPECT_EQ(LedrixR::SheetVars(*b->Sheet(sheetNo)).AppendAddress(col, row, h.xf, name), 0);
        return h.xf;
    }
};

struct StreamRec {
    std::uint16_t id = 0;
    std::vector<std::uint8_t> data;
};

// The records of sheet n of a written file (BOF of a worksheet .. EOF).
inline std::vector<StreamRec> SheetStream(const std::string& path, int n) {
    LedrixR::cfb::Document doc;
    std::vector<StreamRec> out;
    if (doc.Load(path) != 0) return out;
    auto* s = doc.Root().OpenStream(u"Workbook");
    if (!s) s = doc.Root().OpenStream(u"Book");
    if (!s) return out;
    const std::vector<std::uint8_t> bytes = s->Data();
    LedrixR::TLeReader r(bytes.data(), bytes.size());
    int k = -1;
    bool in = false;
    while (r.remaining() >= 4) {
        StreamRec x;
        x.id = r.u16();
        const std::uint16_t len = r.u16();
        auto d = r.view(len);
        if (!r.ok()) break;
        x.data.assign(d.begin(), d.end());
        if (x.id == 0x0809 && x.data.size() >= 4 && LedrixR::GetU16(x.data.data() + 2) == 0x0010) in = ++k == n;
        if (in) out.push_back(x);
        if (in && x.id == 0x000A) break;
    }
    return out;
}

// What xlrd reads in one sheet (tests/vars/tools/xls_cells.py).
struct XlrdCell {
    int ctype = 0;
    int xf = -1;
    bool bold = false;
    std::string value;
};
struct XlrdSheet {
    bool ok = false;
    std::string raw;
    std::map<std::pair<int, int>, XlrdCell> cells;   // (row, col)
    std::vector<std::pair<int, int>> formulas;       // (row, col) of FORMULA records
    const XlrdCell* at(int row, int col) const {
        auto it = cells.find({row, col});
        return it == cells.end() ? nullptr : &it->second;
    }
};

inline XlrdSheet ReadWithXlrd(const std::string& file, int sheet = 0) {
    XlrdSheet out;
    const std::string tool = SourceDir() + "/tests/vars/tools/xls_cells.py";
    CommandResult r = RunCommand("PYTHONIOENCODING=utf-8 " + SystemPython() + " " + ShellQuote(tool) + " " +
                                 ShellQuote(file) + " " + std::to_string(sheet));
    out.ok = r.exitCode == 0;
    out.raw = r.out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::size_t at = 0;
        for (;;) {
            std::size_t t = line.find('\t', at);
            f.push_back(line.substr(at, t == std::string::npos ? std::string::npos : t - at));
            if (t == std::string::npos) break;
            at = t + 1;
        }
        if (f[0] == "cell" && f.size() >= 7) {
            XlrdCell c;
            c.ctype = std::stoi(f[3]);
            c.xf = std::stoi(f[4]);
            c.bold = f[5] == "1";
            c.value = f[6];
            out.cells[{std::stoi(f[1]), std::stoi(f[2])}] = c;
        } else if (f[0] == "formula" && f.size() >= 3) {
            out.formulas.emplace_back(std::stoi(f[1]), std::stoi(f[2]));
        }
    }
    return out;
}

}  // namespace ledrix_test
