// Test helpers for written workbooks: the records of the workbook stream
// (read with the compound-document reader and walked record by record) and
// an xlrd dump through the system python.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/TestPaths.h"
#include "common/TestUtil.h"
#include "engine/io/ByteIO.h"
#include "engine/io/Cfb.h"

namespace ledrix_test {

struct StreamRec {
    std::uint16_t id = 0;
    std::uint32_t off = 0;   // stream offset of the header
    std::vector<std::uint8_t> data;
};

// The workbook stream ("Workbook" or "Book") of a file, or empty.
inline std::vector<std::uint8_t> WorkbookStream(const std::string& path, bool* isBiff8 = nullptr) {
    LedrixR::cfb::Document doc;
    if (doc.Load(path) != 0) return {};
    if (auto* s = doc.Root().OpenStream(u"Workbook")) {
        if (isBiff8) *isBiff8 = true;
        return s->Data();
    }
    if (auto* s = doc.Root().OpenStream(u"Book")) {
        if (isBiff8) *isBiff8 = false;
        return s->Data();
    }
    return {};
}

// Every record of the stream; a record running past the end ends the walk
// with an id of 0xFFFF.
inline std::vector<StreamRec> WalkRecords(const std::vector<std::uint8_t>& s) {
    std::vector<StreamRec> v;
    LedrixR::TLeReader r(s.data(), s.size());
    while (r.remaining() >= 4) {
        StreamRec x;
        x.off = static_cast<std::uint32_t>(r.pos());
        x.id = r.u16();
        std::uint16_t len = r.u16();
        auto d = r.view(len);
        if (!r.ok()) {
            x.id = 0xFFFF;
            v.push_back(x);
            break;
        }
        x.data.assign(d.begin(), d.end());
        v.push_back(std::move(x));
    }
    return v;
}

// Runs a python snippet with xlrd over `file` (bound to the name `book`,
// opened with formatting info) and returns its standard output.
inline std::string Xlrd(const std::string& file, const std::string& body) {
    TempDir d;
    std::string py = d.file("x.py");
    std::string src = "import xlrd, sys\nbook = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n" + body + "\n";
    WriteFile(py, std::vector<std::uint8_t>(src.begin(), src.end()));
    return RunCommand("PYTHONIOENCODING=utf-8 " + SystemPython() + " " + ShellQuote(py) + " " + ShellQuote(file) + " 2>&1").out;
}

}  // namespace ledrix_test

namespace ledrix_test {

// The records of sheet n's substream (BOF .. EOF), found by walking BOFs
// with substream type 0x0010.
inline std::vector<StreamRec> SheetRecords(const std::vector<StreamRec>& all, int n) {
    std::vector<StreamRec> out;
    int k = -1;
    bool in = false;
    for (const auto& r : all) {
        if (r.id == 0x0809 && r.data.size() >= 4 && LedrixR::GetU16(r.data.data() + 2) == 0x0010) {
            ++k;
            in = k == n;
        }
        if (in) out.push_back(r);
        if (in && r.id == 0x000A) break;
    }
    return out;
}

// The cell record at (col, row) of a sheet's records (one cell record
// types; MULBLANK/MULRK covering it count too), or null.
inline const StreamRec* CellAt(const std::vector<StreamRec>& sheet, int col, int row) {
    for (const auto& r : sheet) {
        if (r.data.size() < 6) continue;
        switch (r.id) {
        case 0x0201: case 0x0203: case 0x0204: case 0x0205: case 0x027E: case 0x00FD: case 0x0006: case 0x00D6:
            if (LedrixR::GetU16(r.data.data()) == row && LedrixR::GetU16(r.data.data() + 2) == col) return &r;
            break;
        case 0x00BE: case 0x00BD: {
            int f = LedrixR::GetU16(r.data.data() + 2), l = LedrixR::GetU16(r.data.data() + r.data.size() - 2);
            if (LedrixR::GetU16(r.data.data()) == row && col >= f && col <= l) return &r;
            break;
        }
        default:
            break;
        }
    }
    return nullptr;
}

}  // namespace ledrix_test
