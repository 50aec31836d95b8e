// Test helpers of the tables area: new in-memory books, and a bare workbook
// writer so that independent readers (xlrd, LibreOffice) can judge the
// tables and cell XFs this area builds without waiting for the serializer.
//
// The bare writer emits the globals start list, FONT, FORMAT, XF and STYLE
// lists as they are, one BOUNDSHEET per sheet, EOF; each sheet is BOF,
// DIMENSIONS, the cell records in order, WINDOW2, MERGECELLS (BIFF8), EOF.
// No INDEX/ROW/DBCELL: the readers used here do not need them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestPaths.h"
#include "common/TestUtil.h"
#include "engine/io/ByteIO.h"
#include "engine/io/Cfb.h"
#include "engine/model/CFCB.h"
#include "engine/tables/Tables.h"
#include "engine/text/BiffString.h"

namespace ledrix_test {

inline std::unique_ptr<LedrixR::CFCB> NewBook(bool is97, std::int32_t version = 97, std::size_t sheets = 1,
                                              std::int32_t culture = 0) {
    using namespace LedrixR;
    auto fcb = std::make_unique<TBookFcbBase>();
    fcb->m_wIs97 = is97 ? 1 : 0;
    fcb->m_nVersion = is97 ? version : 95;
    fcb->m_dwMaxRow = is97 ? 65536 : 16384;
    auto b = std::make_unique<CFCB>(std::move(fcb), u"test.xls", sheets);
    b->m_sheets.Insert(0, sheets);
    if (is97)
        InitGlobalStart97(*b);
    else
        InitGlobalStart95(*b);
    InitGlobalTables(*b, culture);
    return b;
}

namespace mini {

inline void Rec(std::vector<std::uint8_t>& out, std::uint16_t id, const std::vector<std::uint8_t>& data) {
    LedrixR::TLeWriter w(out);
    w.u16(id);
    w.u16(static_cast<std::uint16_t>(data.size()));
    w.bytes(data.data(), data.size());
}

inline std::vector<std::uint8_t> SheetStream(const LedrixR::CFCB& book, const LedrixR::CSCB& s) {
    using namespace LedrixR;
    const bool b8 = book.Is97();
    std::vector<std::uint8_t> out, d;
    TLeWriter w(d);
    if (b8) {
        Rec(out, 0x0809, {0x00, 0x06, 0x10, 0x00, 0xEC, 0x15, 0xCD, 0x07, 0xC9, 0xC0, 0x00, 0x00, 0x06, 0x03, 0x00, 0x00});
    } else {
        Rec(out, 0x0809, {0x00, 0x05, 0x10, 0x00, 0x31, 0x0C, 0xCA, 0x07});
    }
    std::uint32_t r0 = 0, r1 = 0;
    std::uint16_t c0 = 0, c1 = 0;
    if (!s.m_cells.Empty()) {
        r0 = s.m_cells.FirstRow();
        r1 = s.m_cells.LastRow() + 1;
        c0 = 255;
        for (std::uint32_t r = r0; r < r1; r = s.m_cells.NextRow(r + 1)) {
            const CellRow* row = s.m_cells.Row(r);
            if (!row || row->Empty()) continue;
            c0 = std::min<std::uint16_t>(c0, row->slots.front().first);
            c1 = std::max<std::uint16_t>(c1, static_cast<std::uint16_t>(row->slots.back().last + 1));
        }
    }
    if (b8) {
        w.u32(r0);
        w.u32(r1);
    } else {
        w.u16(static_cast<std::uint16_t>(r0));
        w.u16(static_cast<std::uint16_t>(r1));
    }
    w.u16(c0);
    w.u16(c1);
    w.u16(0);
    Rec(out, 0x0200, d);
    s.m_cells.WriteTo(out);
    if (b8)
        Rec(out, 0x023E, {0xB6, 0x06, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    else
        Rec(out, 0x023E, {0xB6, 0x06, 0, 0, 0, 0, 0, 0, 0, 0});
    if (b8 && !s.m_merges.empty()) {
        d.clear();
        w.u16(static_cast<std::uint16_t>(s.m_merges.size()));
        for (const auto& m : s.m_merges)
            for (std::uint16_t v : m) w.u16(v);
        Rec(out, 0x00E5, d);
    }
    Rec(out, 0x000A, {});
    return out;
}

inline std::vector<std::uint8_t> BookStream(const LedrixR::CFCB& book) {
    using namespace LedrixR;
    const bool b8 = book.Is97();
    std::vector<std::uint8_t> g;
    book.m_lstGlobStart.WriteTo(g);
    book.m_lstFnt.WriteTo(g);
    book.m_lstFmt.WriteTo(g);
    book.m_lstXF.WriteTo(g);
    book.m_lstStl.WriteTo(g);
    std::vector<std::vector<std::uint8_t>> sheets;
    std::vector<std::vector<std::uint8_t>> bounds;
    for (std::size_t i = 0; i < book.SheetCount(); ++i) {
        sheets.push_back(SheetStream(book, *book.Sheet(static_cast<std::int64_t>(i))));
        std::vector<std::uint8_t> d;
        TLeWriter w(d);
        w.u32(0);
        w.u16(0);
        if (b8)
            PutBiff8ShortString(w, book.Sheet(static_cast<std::int64_t>(i))->Name());
        else
            PutBiff5ShortText(w, book.Sheet(static_cast<std::int64_t>(i))->Name());
        bounds.push_back(d);
    }
    std::size_t pos = g.size() + 4;   // EOF
    for (const auto& b : bounds) pos += 4 + b.size();
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        PutU32(bounds[i].data(), static_cast<std::uint32_t>(pos));
        pos += sheets[i].size();
    }
    for (const auto& b : bounds) Rec(g, 0x0085, b);
    Rec(g, 0x000A, {});
    for (const auto& s : sheets) g.insert(g.end(), s.begin(), s.end());
    return g;
}

}  // namespace mini

inline bool SaveMiniBook(const LedrixR::CFCB& book, const std::string& path) {
    LedrixR::cfb::Document doc;
    auto* st = doc.Root().CreateStream(book.Is97() ? u"Workbook" : u"Book");
    if (!st) return false;
    st->Data() = mini::BookStream(book);
    return doc.Save(path) == 0;
}

// What xlrd (formatting_info) reads in a workbook: per XF index a map of
// field -> value text, per sheet the cells' XFs and the merged ranges.
struct XlrdView {
    std::map<int, std::map<std::string, std::string>> xfs;
    std::map<std::pair<int, int>, int> cellXf;   // (row, col) of sheet 0
    std::vector<std::string> merged;             // "r0 r1 c0 c1" of sheet 0
    bool ok = false;
};

inline XlrdView ReadWithXlrd(const std::string& path) {
    XlrdView v;
    CommandResult r = RunCommand(SystemPython() + " " + ShellQuote(SourceDir() + "/tests/tables/xlrd_xfs.py") + " " +
                                 ShellQuote(path));
    if (r.exitCode != 0) return v;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string kind;
        ls >> kind;
        if (kind == "XF") {
            int idx;
            ls >> idx;
            std::string kv;
            while (ls >> kv) {
                auto eq = kv.find('=');
                if (eq != std::string::npos) v.xfs[idx][kv.substr(0, eq)] = kv.substr(eq + 1);
            }
        } else if (kind == "CELL") {
            int row, col, xf;
            ls >> row >> col >> xf;
            v.cellXf[{row, col}] = xf;
        } else if (kind == "MERGED") {
            std::string rest;
            std::getline(ls, rest);
            v.merged.push_back(rest.substr(rest.find_first_not_of(' ')));
        }
    }
    v.ok = true;
    return v;
}

}  // namespace ledrix_test
