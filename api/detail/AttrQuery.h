// Attribute, font and palette answers for the getters and for the font
// worked out by the attribute setters.
//
// These answer for books being written (new books and, once they load,
// templates): the tables are in memory.  A book opened with ReadBook keeps
// its records in the file; its answers come with the reader's queries, and
// until then these functions give kQueryPending for it.
//
// Codes: 0 success; -1 not found; -3 unknown book; -6 a request the book's
// kind does not answer (see each function); kQueryPending.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "api/detail/AttrRequest.h"
#include "engine/tables/Tables.h"

namespace LedrixR::attrq {

// A read book: the answer comes from the reader's queries (reported by the
// public class as error 50, "no engine").
constexpr std::int32_t kQueryPending = -50;

// The XF of the cell record at (x, y) of the sheet: 0, or -1 when the sheet
// holds no record there (also for a sheet outside the book or a position
// off the sheet); -6 for a read book.
std::int32_t GetCellAttr(std::uint32_t id, std::int32_t sheet, std::int32_t x, std::int32_t y, std::int32_t& xf);

// The font of the cell's own format: 0 with the description and the font
// index; a cell without a record, or whose record has XF 15, gives the
// empty description and font index -1 (also for a read book, whose cells
// take no attributes).  -1 when the XF names a font the book does not have.
std::int32_t GetFontItem(std::uint32_t id, std::int32_t sheet, std::int32_t x, std::int32_t y, FontDesc& font,
                         std::int32_t& fontNo);
// The font of XF xf as GetFontItem describes it (xf 15 or negative: empty
// description, index -1).
std::int32_t XfFont(std::uint32_t id, std::int32_t xf, FontDesc& font, std::int32_t& fontNo);

// The attribute set of XF xf (negative: 15) decoded from its record.  -1
// past the table; -6 for a BIFF5 book being written; kQueryPending.
std::int32_t GetAttr(std::uint32_t id, std::int32_t xf, CELLATTR_t& out);

// The attribute set the tables hold for XF xf: the default set for XFs
// below 21 and past the table (always answers for a known book).
std::int32_t GetXfSet(std::uint32_t id, std::int32_t xf, CELLATTR_t& out);

// One field of GetXfSet by selector: 0 format, 1 font, 2-5 right, left,
// top, bottom border style, 6 diagonal lines, 7 diagonal style, 8-11 right,
// left, top, bottom border colour, 12 and 13 diagonal colour, 14 pattern,
// 15 pattern colour, 16 background colour.  Other selectors leave value.
std::int32_t GetAttrDetails(std::uint32_t id, std::int32_t xf, std::int32_t item, std::int32_t& value);

// Numbers of XF, FORMAT and FONT records.  kQueryPending for a read book.
std::int32_t GetAttrCnt(std::uint32_t id, std::int32_t& xfs, std::int32_t& formats, std::int32_t& fonts);

// Font number fontNo (4 and 5 both name the fifth FONT record, as the file
// format skips index 4), its name cut to maxName units.  A number the book
// does not have leaves the book's default font name and size in font and
// the other fields as they were, and still gives 0.  kQueryPending.
std::int32_t GetFont(std::uint32_t id, std::int32_t fontNo, std::size_t maxName, FontDesc& font);

// The entries of the book's PALETTE record as 0x00BBGGRR (at most 56, never
// more than the record holds): their number, 0 without a record.
// kQueryPending for a read book.
std::int32_t GetPalette(std::uint32_t id, std::array<std::uint32_t, 56>& out);

}  // namespace LedrixR::attrq
