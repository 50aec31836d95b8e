// The cell list fed with arbitrary cell records (as a template could hold
// them): every insertion either succeeds or is refused, lookups stay inside
// the stored bytes, and the byte total always equals what is written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/io/ByteIO.h"
#include "engine/model/ListEx.h"

using namespace LedrixR;

namespace {
// An insertion picks its record type from here by op modulo the table size.
const std::uint16_t kIds[] = {kRecBLANK, kRecNUMBER, kRecLABEL, kRecBOOLERR, kRecRK,
                              kRecLABELSST, kRecFORMULA, kRecMULBLANK, kRecMULRK, kRecRSTRING};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ListEx l;
    TLeReader r(data, size);
    while (r.remaining() >= 2) {
        const std::uint8_t op = r.u8();
        const std::uint8_t len = r.u8();
        // The length byte is cut to what is left: a length of 200 with 5 bytes remaining gives a
        // 5-byte body.
        auto body = r.view(std::min<std::size_t>(len, r.remaining()));
        // Keep rows and columns small so that records meet each other.
        std::vector<std::uint8_t> d(body.begin(), body.end());
        // Bodies under 4 bytes skip this and go in unchanged, so that records too short for a row
        // and column are tried as well.
        if (d.size() >= 4) {
            d[1] = 0;
            d[0] &= 3;
            d[3] = 0;
            d[2] &= 15;
        }
        if (op & 0x80) {
            // The low nibble is the first column and the high nibble the extra width: 0x35 erases
            // columns 5 to 8. The end can reach 30, past the columns used above.
            if (d.size() >= 2) l.Erase(d[0] & 3, d[1] & 15, (d[1] >> 4) + (d[1] & 15));
        } else if ((op & 0x40) && d.size() >= 2) {
            switch (op & 0x30) {
            case 0x00: l.RowInsert(d[0] & 3, 4); break;
            case 0x10: l.RowDelete(d[0] & 3, true); break;
            // One byte gives both the column and a signed shift from -16 to 15: 0xF0 means column
            // 0 shifted by -2.
            default: l.ColumnShift(d[0] & 3, d[1] & 15, static_cast<int>(static_cast<std::int8_t>(d[1])) / 8); break;
            }
        } else {
            const std::uint16_t id = kIds[op % (sizeof kIds / sizeof kIds[0])];
            std::vector<std::uint8_t> trailer;
            if (id == kRecFORMULA && (op & 0x10)) trailer = {0x07, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00};
            l.Insert(id, d, trailer);
        }
        for (std::uint32_t row = 0; row < 4; ++row) {
            for (std::uint32_t col = 0; col < 16; ++col) {
                std::int32_t i = 0;
                double v = 0;
                const std::uint8_t* t = nullptr;
                std::size_t avail = 0;
                std::uint16_t xf = 0;
                l.CellDataGetEx(col, row, i, v, t, avail, xf);
                if (t) {
                    // Being volatile, it keeps the reads from being optimised away, so a sanitizer
                    // sees any access beyond the stored bytes.
                    volatile std::uint8_t sink = 0;
                    for (std::size_t k = 0; k < avail; ++k) sink = sink + t[k];
                }
            }
        }
    }
    std::vector<std::uint8_t> out;
    l.WriteTo(out);
    if (out.size() != l.ByteTotal()) std::abort();
    std::size_t recs = 0;
    // Goes over every row, not just the first four, because row insertion can move records further
    // down.
    for (std::uint32_t row = l.NextRow(0); row < ListEx::kRows; row = l.NextRow(row + 1)) {
        const CellRow* cr = l.Row(row);
        for (std::size_t k = 0; k < cr->slots.size(); ++k) {
            // Slots must be strictly ascending: after one covering columns 2 to 5, the next may
            // start at 6 but not at 5.
            if (k && cr->slots[k].first <= cr->slots[k - 1].last) std::abort();   // overlap or disorder
            // The row number is also stored inside each record, after its 4-byte header, and must
            // follow when rows move.
            if (GetU16(cr->Rec(k) + 4) != row) std::abort();
        }
        recs += cr->slots.size();
    }
    if (recs != l.Count()) std::abort();
    return 0;
}
