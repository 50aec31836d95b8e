// Fuzzes the workbook reader: opens the input, then reads every cell of
// every sheet by position, in sequence and in file order, the last
// positions and every shared string.  An input with the compound-document
// signature is opened as a file; any other input is taken as a bare
// workbook stream, once as BIFF8 and once as BIFF5.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/io/Cfb.h"
#include "engine/read/BookReader.h"

namespace {

void ReadAll(LedrixR::CBookReader& rd) {
    using namespace LedrixR;
    std::size_t budget = rd.StreamBytes().size() / 4 + 16;  // a cell needs at least one 4-byte header
    for (int s = 0; s < rd.SheetCount(); ++s) {
        int maxRow = 0, maxCol = 0;
        rd.ForEachCell(s, [&](const CellValue& v) {
            maxRow = std::max<int>(maxRow, v.m_wRow);
            maxCol = std::max<int>(maxCol, v.m_wCol);
        });
        CellValue v;
        for (int r = 0; r <= std::min(maxRow, 63); ++r)
            for (int c = 0; c <= std::min(maxCol, 15); ++c) rd.GetCell(s, c, r, v);
        rd.GetCell(s, maxCol, maxRow, v);
        std::int64_t off = 0;
        for (std::size_t i = 0; i < budget * 2; ++i) {
            std::int64_t next = rd.GetReadBin(s, off, v);
            if (next <= 1) break;
            off = next;
        }
        int col, row;
        rd.GetLastPos(s, false, false, col, row);
        rd.GetLastPos(s, true, true, col, row);
    }
    for (std::uint32_t i = 0; i < rd.Sst().DecodedCount(); ++i) {
        std::u16string_view t;
        rd.SharedString(i, t);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> in(data, size);
    LedrixR::CBookReader rd;
    if (LedrixR::cfb::HasSignature(in)) {
        if (rd.OpenBytes(in) == LedrixR::RD_OK) ReadAll(rd);
        return 0;
    }
    for (bool biff8 : {true, false}) {
        if (rd.OpenStream(std::vector<std::uint8_t>(in.begin(), in.end()), biff8) == LedrixR::RD_OK) ReadAll(rd);
    }
    return 0;
}
