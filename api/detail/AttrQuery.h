// Attribute, font and palette answers for the getters and for the font
// worked out by the attribute setters.
//
// The getters' answers come from the engine's queries (engine/read/Query.h),
// which answer for books being written and for books opened with ReadBook.
// What the attribute walk needs on top of them lives here: the XF of a cell
// of a given sheet and the font of an XF, for books being written.
//
// Codes: 0 success; -1 not found; -3 unknown book; -6 a request the book's
// kind does not answer (see each function).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "api/detail/AttrRequest.h"
#include "engine/tables/Tables.h"

namespace LedrixR::attrq {

// The XF of the cell record at (x, y) of the sheet: 0, or -1 when the sheet
// holds no record there (also for a sheet outside the book or a position
// off the sheet); -6 for a read book.
std::int32_t GetCellAttr(std::uint32_t id, std::int32_t sheet, std::int32_t x, std::int32_t y, std::int32_t& xf);

// 0 when the area lies on the book's sheets (columns 0 to 255, rows below
// the book's row count), else -32; -3 for an unknown book.
std::int32_t CheckArea(std::uint32_t id, std::int32_t sx, std::int32_t sy, std::int32_t ex, std::int32_t ey);

// Columns x0..x1 of a row whose cells have the same format of their own:
// xf is the XF of their records, -1 for cells without a record or with XF
// 15 (both take the row's, the column's or the default format).
struct XfRun {
    std::int32_t x0 = 0, x1 = 0, xf = -1;
};
// The runs of columns sx..ex (on the sheet) of row y, left to right.  A
// read book, or a sheet outside the book, gives one run without format.
std::int32_t RowXfRuns(std::uint32_t id, std::int32_t sheet, std::int32_t y, std::int32_t sx, std::int32_t ex,
                       std::vector<XfRun>& out);

// The font of XF xf as the attribute walk compares it: 0 with the
// description and the font index; xf 15 or negative gives the empty
// description and index -1 (the cell has no font of its own).  -1 when
// the XF names a font the book does not have.
std::int32_t XfFont(std::uint32_t id, std::int32_t xf, FontDesc& font, std::int32_t& fontNo);

// The attribute set the tables hold for XF xf: the default set for XFs
// below 21 and past the table (always answers for a known book).
std::int32_t GetXfSet(std::uint32_t id, std::int32_t xf, CELLATTR_t& out);

// The getters' queries (engine/read/Query.h), with the public class's
// output forms.
std::int32_t GetAttr(std::uint32_t id, std::int32_t xf, CELLATTR_t& out);
std::int32_t GetAttrDetails(std::uint32_t id, std::int32_t xf, std::int32_t item, std::int32_t& value);
std::int32_t GetAttrCnt(std::uint32_t id, std::int32_t& xfs, std::int32_t& formats, std::int32_t& fonts);
// Font fontNo, its name cut to maxName units; the outputs a failed query
// leaves are those given.
std::int32_t GetFont(std::uint32_t id, std::int32_t fontNo, std::size_t maxName, FontDesc& font);
// The entries of the book's PALETTE record as 0x00BBGGRR: their number, 0
// without a record.
std::int32_t GetPalette(std::uint32_t id, std::array<std::uint32_t, 56>& out);

}  // namespace LedrixR::attrq
