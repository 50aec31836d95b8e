// Font, number-format, XF and style tables of a book, and cell attributes.
//
// Cell formatting goes through three tables in the workbook globals: FONT
// (0x0031), FORMAT (0x041E) and XF (0x00E0) records; every cell record names
// one XF by index.  The tables live in the book's lists (CFCB::m_lstFnt,
// m_lstFmt, m_lstXF, m_lstStl) in file form, so the serializer writes their
// bytes as they are; CFCB::m_lstAttr holds one attribute set per XF from 21
// on (entry k describes XF 21 + k).
//
// Numbering:
//   font  the FONT record at list position p has index p (p < 4), p + 1 (p >= 4):
//         index 4 does not exist in BIFF files;
//   XF    list position = index; XFs 0..20 are the default style/cell XFs;
//   format numbers are stored in the FORMAT record; user formats start at 176.
//
// For colleagues:
//  - new book: InitGlobalTables(book, culture) after InitGlobalStart97/95
//    (fonts, formats, styles, XFs, in that order);
//  - cell writing: XM_GetXfno (XF 15 -> row/column default), GetXfPtr +
//    GetXfor to merge a record's XF into an existing cell's XF;
//  - template loader: SetXfToAttr for each XF from the 22nd on, appended to
//    CFCB::m_lstAttr (the reuse index follows the list by itself);
//  - queries: SetXfToAttr, GetXfPtr, FontIndexToPos;
//  - public attributes: XP_FontNoW, XP_FmtNoW, XP_SetAttr2, XP_SetAttrExt2.
//  - XP_SetAttrExt and the line functions declared in engine/write/Engine.h
//    are thin shells over SetXfExtXf / SetLineExt / BoxLineExt below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/CFCB.h"
#include "engine/model/List.h"
#include "engine/model/XlCodes.h"

namespace LedrixR {

// Record identifiers of the tables.
enum : std::uint16_t {
    kRecFONT = 0x0031,
    kRecFORMAT = 0x041E,
    kRecXF = 0x00E0,
    kRecSTYLE = 0x0293,
};

// Cell attribute set: 26 signed 16-bit fields.  -1 means "not specified" in a
// request (rotation: 999).  The order is the order of AttrSet (CFCB.h) and of
// the public CellAttr record.
struct CELLATTR_t {
    std::int16_t FntNo = -1;    // font index (XP_FontNoW numbering)
    std::int16_t FmtNo = -1;    // number-format number
    std::int16_t alcH = -1;     // horizontal: 0 general 1 left 2 centre 3 right 4 fill 5 justify
                                //   6 centre across selection 7 distributed 8 distributed + justify last
    std::int16_t alcK = -1;     // wrap 0/1
    std::int16_t alcV = -1;     // vertical: 0 top 1 centre 2 bottom 3 justify 4 distributed
    std::int16_t alcO = -1;     // orientation, BIFF5: 0..3
    std::int16_t sTop = -1;     // border styles: BIFF8 0..13, BIFF5 0..7; 255 explicitly none
    std::int16_t sBtm = -1;
    std::int16_t sLft = -1;
    std::int16_t sRit = -1;
    std::int16_t pTop = -1;     // border colours: palette 8..63, 64 automatic
    std::int16_t pBtm = -1;
    std::int16_t pLft = -1;
    std::int16_t pRit = -1;
    std::int16_t fPat = -1;     // fill pattern: 0 none, 1 solid, 2.. hatches
    std::int16_t fPatFG = -1;   // pattern colour 8..63, 64 automatic
    std::int16_t fPatBG = -1;   // background colour 8..63, 65 automatic; 0 in a request removes the fill
    std::int16_t fSFit = -1;    // shrink to fit, BIFF8
    std::int16_t fMCell = -1;   // merged, BIFF8
    std::int16_t sgDiag = -1;   // diagonal lines, BIFF8: 0 none 1 down 2 up 3 both
    std::int16_t sDiag = -1;    // diagonal style, BIFF8: 0..13, 255 none
    std::int16_t pDiag = -1;    // diagonal colour, BIFF8: 8..63, 64 automatic
    std::int16_t sIdnt = -1;    // indent, BIFF8: 0..15 (left alignment only)
    std::int16_t alcO97 = 999;  // rotation, BIFF8: 0..180 (91..180 downwards), -90..-1, 255 vertical
    std::int16_t Locked = -1;   // 0/1
    std::int16_t Hidden = -1;   // formula hidden 0/1

    bool operator==(const CELLATTR_t&) const = default;

    AttrSet ToSet() const;
    static CELLATTR_t FromSet(const AttrSet& s);
};
static_assert(sizeof(CELLATTR_t) == 26 * sizeof(std::int16_t), "CELLATTR_t is 26 packed int16 fields");

// The empty request: every field -1, rotation 999.  Returns 0.
int XM_InitAttr(CELLATTR_t& a);

// ---- Default tables of a new book -------------------------------------------

// Name of font 0 of a new book: BIFF8 "ＭＳ Ｐゴシック" (culture 0) or "Arial"
// (any other culture); BIFF5 "明朝".
std::u16string DefaultFontName(bool is97, std::int32_t culture);

// Build the default records into an empty list.  0, or XE_ADDREC.
//   fonts:   5 FONT records (indexes 0, 1, 2, 3, 5), each with room for 79
//            data bytes (rewritten in place when the default font changes);
//   formats: 12 FORMAT records, numbers 5-8, 42, 41, 44, 43, 23-26;
//   XFs:     21 XF records (15 = the default cell XF); version >= 2002 gives
//            vertical centre in BIFF8, else bottom;
//   styles:  6 STYLE records for XFs 16..20 and 0.
int InitGlobalFnt(bool is97, List& lst, std::u16string_view defFontName);
int InitGlobalFmt(bool is97, List& lst);
int InitGlobalXF(bool is97, List& lst, std::int32_t version);
int InitGlobalStl(bool is97, List& lst);
// All four into the book's lists (fonts, formats, styles, XFs) with the
// book's default font name (set from the culture when empty).  Also sets
// m_nNextFmtNo to 176.  0, or XE_ADDREC.
int InitGlobalTables(CFCB& book, std::int32_t culture);

// ---- Fonts -------------------------------------------------------------------

// Font index <-> list position (index 4 has no position: -1).
constexpr std::int32_t FontPosToIndex(std::size_t pos) {
    return pos < 4 ? static_cast<std::int32_t>(pos) : static_cast<std::int32_t>(pos + 1);
}
constexpr std::int64_t FontIndexToPos(std::int64_t idx) {
    return idx < 0 || idx == 4 ? -1 : (idx < 4 ? idx : idx - 1);
}

// Font style bits of requests.
enum : std::int32_t {
    kFontBold = 1,
    kFontItalic = 2,
    kFontStrike = 4,
    kFontSuper = 8,
    kFontSub = 16,   // wins over kFontSuper
};

// FONT record data of a request (sizes already clamped by the caller):
// height = point x 20 (16-bit), options italic 0x02 / strike 0x08, colour
// (<= 0: 0x7FFF automatic), weight 700/400, escapement 1/2, underline,
// family 0, character set 128, reserved byte 0xA2, the name.
// BIFF8: short BIFF string with 1..32 body bytes; BIFF5: 1..32 CP932 bytes.
// 0, or XE_TEXTLEN for a bad name length.
int SetFontRec97(std::vector<std::uint8_t>& out, std::u16string_view name, double point,
                 std::int32_t col, std::int32_t styl, std::int32_t underline);
int SetFontRec95(std::vector<std::uint8_t>& out, std::string_view nameCp932, double point,
                 std::int32_t col, std::int32_t styl, std::int32_t underline);
int SetFontRec95W(std::vector<std::uint8_t>& out, std::u16string_view name, double point,
                  std::int32_t col, std::int32_t styl, std::int32_t underline);

// Lookup-or-append of a font.  name empty: the book's default font name
// ("明朝" when that is empty too); point -1.0: the book's default size;
// sizes <= 0 -> 11, < 1 -> 1, > 409 -> 409.  The font index, XE_TEXTLEN,
// or XE_ADDREC (no memory, or the font index would pass 0xFFFF).
std::int32_t XM_FontNo(CFCB& book, std::u16string_view name, double point, std::int32_t col,
                       std::int32_t styl, std::int32_t underline);
// Engine entry: XE_HANDLE for an unknown handle, XE_READBOOK for a read book.
std::int32_t XP_FontNoW(std::uint32_t dwID, const char16_t* szFontName, double Point, std::int32_t col,
                        std::int32_t styl, std::int32_t UnderLine);

// ---- Number formats ------------------------------------------------------------

// Colour names right after "[" outside double quotes: 赤 色 青 緑 黄 白 黒 水 紫 ->
// Red Color Blue Green Yellow White Black Cyan Magenta.
std::u16string TranslateFmtColours(std::u16string_view fmt);
// Lookup-or-append of a format text.  Limits: 128 units (BIFF8) / 127 (BIFF5)
// as given, 255 units / CP932 bytes after translation.  The format number,
// XE_TEXTLEN (empty or too long), XE_ADDREC.
std::int32_t XM_FmtNo(CFCB& book, std::u16string_view fmt);
std::int32_t XP_FmtNoW(std::uint32_t dwID, const char16_t* szFmt);
// Text of a FORMAT record of the book's list (BIFF8 or BIFF5 form).  True
// when the list has the number.
bool FindFmtText(const CFCB& book, std::int32_t number, std::u16string& out);

// ---- XF records and attribute sets ---------------------------------------------

// The book's default vertical alignment: template books (version -1) from
// the template's XF sample (alignment word 0x0010 at offset 6: centre),
// BIFF8 books of version 2002 and later centre (1), others bottom (2).
std::int16_t DefaultVAlign(const CFCB& book);
// The attribute set of every XF below 21: font 0, format 0, horizontal 0,
// vertical the default, orientation 0, locked 1, hidden 0, rest unspecified.
CELLATTR_t DefaultAttr(std::int16_t defVAlign);
CELLATTR_t DefaultAttr(const CFCB& book);

// Normalizes a set in place (ranges, BIFF5/BIFF8 specifics, colour rules).
void MdfCellAttr(CELLATTR_t& a, bool is97, std::int16_t defVAlign);
int MdfCellAttr(CELLATTR_t* a, const CFCB* book);   // 0; XE_HANDLE for a null book

// The merged set of a request over a base (merge) or of the completed
// request alone (replace), normalized; no table change.
CELLATTR_t MergeAttr(const CELLATTR_t& base, const CELLATTR_t& req, bool merge, bool is97,
                     std::int16_t defVAlign);

// XF record data from a normalized set: BIFF8 20 bytes, BIFF5 16 bytes.
std::array<std::uint8_t, 20> EncodeXf97(const CELLATTR_t& a);
std::array<std::uint8_t, 16> EncodeXf95(const CELLATTR_t& a, std::int16_t defVAlign);
// XF record data -> attribute set (fields the version lacks are 0).  Solid
// fills swap pattern and background colour back.  0, or -1 for data shorter
// than the version's XF (20 / 16 bytes); `out` is then all zero.
int SetXfToAttr(std::span<const std::uint8_t> data, bool is97, CELLATTR_t& out);

// Attribute set of an XF index: the default set below 21 and past the list,
// else the attribute list entry.
CELLATTR_t GetXfPtr(const CFCB& book, std::int32_t xf);

// Merges a request into a base and returns the XF of the result, reusing an
// XF whose attribute set equals it (hash lookup) or appending attribute set
// and XF record.  XE_ADDREC (no memory, or 65536 XFs reached), XE_ADDXF.
// Note: Excel 97-2003 itself opens books with up to about 4000 XFs.
std::int32_t GetXfor(CFCB& book, const CELLATTR_t& base, const CELLATTR_t& req, bool merge);

// The default XF of a cell when its record XF is 15: a ROW record of the row
// with the custom-format bit (0x0080) and an XF other than 15 (low 12 bits),
// else a COLINFO covering the column with an XF other than 15, else 15.
std::uint16_t DefaultCellXf(std::span<const std::uint8_t> rowData, const List& colList, std::uint32_t col);
std::uint16_t DefaultCellXf(const CSCB& sheet, std::uint32_t col, std::uint32_t row);
// xf 15 -> the cell's default XF, anything else unchanged.  XE_NULLBOOK2 for
// a null book, XE_SHEETNO for a bad sheet.
std::int32_t XM_GetXfno(const CFCB* book, std::int32_t sheet, std::int32_t xf, std::uint32_t col,
                        std::uint32_t row);

// ---- Applying requests to cells --------------------------------------------------

// One cell: the covering record's XF becomes GetXfor(its set, req) (replace
// mode: from XF 15's set); an empty cell gets a BLANK with GetXfor(default
// XF's set, req).  0, XE_ADDRESS, XE_SHEETNO, XE_ADDREC, XE_ADDXF.
std::int32_t SetXf(CFCB& book, std::int32_t sheet, std::int32_t col, std::int32_t row,
                   const CELLATTR_t& req, bool merge);
// A range (bounds in any order).  Existing records keep their place, gaps
// become BLANK / MULBLANK records.  A merge request (fMCell 1) over more than
// one cell adds the range to the sheet's merge list.  0, XE_ADDRESS,
// XE_SHEETNO, XE_WRITE when it failed part way (rows done keep the change).
std::int32_t SetXfExt(CFCB& book, std::int32_t sheet, std::int32_t sx, std::int32_t sy, std::int32_t ex,
                      std::int32_t ey, const CELLATTR_t& req, bool merge);

// The attribute set of XF |xfno| applied to a range: merging for xfno >= 0,
// replacing for a negative one (body of XP_SetAttrExt).
std::int32_t SetXfExtXf(CFCB& book, std::int32_t sheet, std::int32_t sx, std::int32_t sy,
                        std::int32_t ex, std::int32_t ey, std::int32_t xfno);

// Border sides for line requests.
enum : std::uint32_t {
    kLineTop = 1,
    kLineBottom = 2,
    kLineLeft = 4,
    kLineRight = 8,
    kLineAll = 15,
};
// The merge request of a line: LStyl bits 0-3 style, bits 8-15 colour.
CELLATTR_t LineRequest(std::int32_t LStyl, std::uint32_t sides);
// Sets the given sides on every cell of the range (XP_OverLine, XP_UnderLine,
// XP_LeftLine, XP_RightLine: one side; XP_LtcLine: kLineAll).
std::int32_t SetLineExt(CFCB& book, std::int32_t sheet, std::int32_t sx, std::int32_t sy, std::int32_t ex,
                        std::int32_t ey, std::int32_t LStyl, std::uint32_t sides);
// A box: top on the first row, left on the first column, right on the last
// column, bottom on the last row.  XE_ADDRESS checked before anything.
std::int32_t BoxLineExt(CFCB& book, std::int32_t sheet, std::int32_t sx, std::int32_t sy, std::int32_t ex,
                        std::int32_t ey, std::int32_t LStyl);

// Engine entries (merging).  XE_HANDLE, XE_READBOOK, then as SetXf / SetXfExt.
std::int32_t XP_SetAttr2(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t x, std::int32_t y,
                         const CELLATTR_t* pCell);
std::int32_t XP_SetAttrExt2(std::uint32_t dwID, std::int32_t SheetNo, std::int32_t sx, std::int32_t sy,
                            std::int32_t ex, std::int32_t ey, const CELLATTR_t* pCell);

}  // namespace LedrixR
