// Attribute sets from arbitrary bytes: XF decoding of any record, merging of
// any request, and range requests over a small sheet.  Checks that encoding
// is a fixed point (decode(encode(s)) encodes to the same bytes) and that the
// attribute list stays one entry per XF from 21 on.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "engine/model/CFCB.h"
#include "engine/tables/Tables.h"

using namespace LedrixR;

namespace {

CELLATTR_t TakeSet(const std::uint8_t*& p, std::size_t& n) {
    AttrSet s{};
    for (auto& f : s) {
        if (n >= 2) {
            f = static_cast<std::int16_t>(p[0] | (p[1] << 8));
            // Mostly small values, where the rules live.
            if ((p[1] & 0xC0) != 0xC0) f = static_cast<std::int16_t>(static_cast<std::int8_t>(p[0]) % 70);
            p += 2;
            n -= 2;
        } else {
            f = -1;
        }
    }
    return CELLATTR_t::FromSet(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool is97 = data[0] & 1;
    const bool merge = data[0] & 2;
    const std::uint8_t* p = data + 1;
    std::size_t n = size - 1;

    // Decoding any record, then the fixed point of encoding.
    CELLATTR_t dec;
    const std::size_t recLen = is97 ? 20 : 16;
    SetXfToAttr(std::span<const std::uint8_t>(p, std::min(n, recLen)), is97, dec);
    MdfCellAttr(dec, is97, 2);
    if (is97) {
        auto e1 = EncodeXf97(dec);
        CELLATTR_t back;
        if (SetXfToAttr(e1, true, back) != 0) __builtin_trap();
        if (EncodeXf97(back) != e1) __builtin_trap();
    } else {
        auto e1 = EncodeXf95(dec, 2);
        CELLATTR_t back;
        if (SetXfToAttr(e1, false, back) != 0) __builtin_trap();
        if (EncodeXf95(back, 2) != e1) __builtin_trap();
    }

    auto fcb = std::make_unique<TBookFcbBase>();
    fcb->m_wIs97 = is97 ? 1 : 0;
    fcb->m_dwMaxRow = is97 ? 65536 : 16384;
    CFCB book(std::move(fcb), u"f.xls", 1);
    book.m_sheets.Insert(0, 1);
    InitGlobalTables(book, 1);
    while (n >= 5) {
        const std::uint8_t op = p[0];
        const int sx = p[1] % 12, sy = p[2] % 12, ex = p[3] % 12, ey = p[4] % 12;
        p += 5;
        n -= 5;
        const CELLATTR_t req = TakeSet(p, n);
        switch (op % 4) {
            case 0: SetXf(book, 0, sx, sy, req, merge); break;
            case 1: SetXfExt(book, 0, sx, sy, ex, ey, req, merge); break;
            case 2: BoxLineExt(book, 0, sx, sy, ex, ey, op << 4); break;
            default: SetXfExtXf(book, 0, sx, sy, ex, ey, static_cast<std::int8_t>(op) / 4); break;
        }
        if (book.m_lstXF.Count() != 21 + book.m_lstAttr.size()) __builtin_trap();
    }
    return 0;
}
