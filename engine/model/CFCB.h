// Book and sheet control blocks: the in-memory workbook.
//
// CFCB holds the workbook globals as record lists plus a few plain values;
// one CSCB per sheet holds the sheet's lists and the values turned into
// records when the book is closed.  Lists keep records in file form (List.h,
// ListEx.h).
//
// For colleagues:
//  - tables: the font, format, XF and style lists are plain Lists of FONT,
//    FORMAT, XF and STYLE records in file form; m_lstAttr holds one attribute
//    set per XF from 21 on (26 signed 16-bit fields in CELLATTR_t order).
//    Book facts you need: Is97(), Version(), MaxRow(), m_strDefFontName,
//    m_dDefFontSize, m_nNextFmtNo, GetCulture() (BookTable.h).
//  - reader: a read book is a CFCB with m_bReadMode = 1 and your reader
//    object in m_pReadAttach; register it with RegisterBook (BookTable.h).
//  - template loader: TBookFcb::CopyStrm on the copied file, then
//    XM_NewBook (engine/write/Engine.h) with the tables left out; records
//    go into the lists here, cells through ListEx::Insert.
//  - row and column operations: ListEx::RowInsert / RowDelete /
//    ColumnShift rewrite the row and column fields of moved records;
//    ListEs::Shift re-keys the attribute rows.
//  - formula: m_lstSupBook, m_lstXti, m_lstNames; CSCB::m_refSheets,
//    m_strRefSheetList; a FORMULA cell with its STRING goes into the cell
//    list with ListEx::Insert(kRecFORMULA, data, stringRecord).
//  - vars / names / page setup: owned extension objects m_pVars (CSCB),
//    m_pNames (CFCB).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/List.h"
#include "engine/model/ListEx.h"

namespace LedrixR {

// An object a colleague's area attaches to a book or sheet (reader state,
// defined names, template variables); owned and destroyed with the block.
struct IBookAttachment {
    virtual ~IBookAttachment() = default;
    // A deep copy for sheet copies; null when the object cannot be copied.
    virtual std::unique_ptr<IBookAttachment> Clone() const { return nullptr; }
};

// Keyword test of template variables (engine/vars provides it).
struct IVarKeyword : IBookAttachment {
    virtual bool IsKeywordText(std::u16string_view text) const = 0;
};

class TBookFcb;   // the write side's file object (engine/write/BookFcb.h)

// File-side facts of a book that every area may read.  The write side's
// TBookFcb derives from it and adds the compound document and the stream.
struct TBookFcbBase {
    virtual ~TBookFcbBase() = default;
    virtual TBookFcb* AsWriter() { return nullptr; }

    std::uint16_t m_wIs97 = 1;          // 1 BIFF8 ("Workbook"), 0 BIFF5 ("Book")
    std::int32_t m_nVersion = 97;       // 97, 2000, 2002, 2003; -1 for a book made from a template
    std::uint32_t m_dwMaxRow = 65536;   // 65536 BIFF8, 16384 BIFF5
    std::vector<std::uint8_t> m_recalcId;   // a template's RECALCID data (empty: none)
    std::vector<std::uint8_t> m_xfSample;   // a template's sample XF record data
    std::int32_t m_bSheetsDeleted = 0;  // sheets were deleted: close rewrites the document
    std::int32_t m_bTemplateLink = 0;   // the template has a SUPBOOK of an external book
};

// BIFF8 EXTERNSHEET entry (XTI).
struct XTI_t {
    std::uint16_t iSupBook = 0;
    std::uint16_t itabFirst = 0;
    std::uint16_t itabLast = 0;
};

using AttrSet = std::array<std::int16_t, 26>;   // CELLATTR_t field order

class CSCB {
public:
    CSCB();
    CSCB(const CSCB&) = delete;
    // Copies everything but the name and the BOUNDSHEET position; the copy
    // is not tab-selected.
    CSCB& operator=(const CSCB& src);

    void SetSheetNameW(std::u16string_view name) { m_strName = name; }
    const std::u16string& Name() const { return m_strName; }
    // 1 when the name has at most 31 units and none of \ / : [ ] ? *;
    // an empty name passes here (callers reject it).
    static int IsValidSheetNameW(std::u16string_view name);
    void SetRec00A1();   // page-setup defaults

    List m_lstStart;         // BOF .. DIMENSIONS, built at close
    List m_lstKept;          // PROTECT, PASSWORD, OBJPROTECT, SCENPROTECT (+ BIFF5 extern records)
    List m_lstCol;           // COLINFO, sorted by (first, last) column
    std::vector<std::array<std::uint16_t, 4>> m_merges;   // first row, last row, first col, last col
    List m_lstRow;           // ROW records built at close
    List m_lstDbCell;        // DBCELL records built at close
    ListEx m_cells;          // the cell records
    ListEs m_rows;           // ROW records carrying row attributes, keyed by row
    List m_lstDraw;          // MSODRAWING, OBJ, TXO, CONTINUE ... in stream order
    List m_lstNote;          // NOTE records
    List m_lstFilter;        // SORT, AUTOFILTERINFO: end of the start list
    List m_lstEnd;           // template CONDFMT, CF, HLINK ...; WINDOW2 .. EOF appended at close
    List m_lstValid;         // DVAL, DV

    // WINDOW2.
    std::uint16_t m_wWin2Flags = 0x00B4;
    std::uint16_t m_wLeftCol = 0;
    std::uint16_t m_wTopRow = 0;
    std::uint16_t m_wZoomPageBreak = 0;
    std::uint16_t m_wZoomNormal = 0;

    // SETUP 0x00A1 data (34 bytes) and the flags merged into it at close.
    std::array<std::uint8_t, 34> m_setup{};
    std::uint16_t m_wPortrait = 2, m_wUseFirstPage = 0, m_wPrintNotes = 0, m_wBlackWhite = 0,
                  m_wDraft = 0, m_wNotesAtEnd = 0, m_wLeftToRight = 0;

    std::array<std::uint8_t, 10> m_pane{};   // PANE; written when word 0 or 1 is non-zero
    std::array<std::uint8_t, 34> m_gcw{};    // GCW; written when word 0 is positive
    double m_dLeftMargin = 0.7874015748031497, m_dRightMargin = 0.7874015748031497;
    double m_dTopMargin = 0.984251968503937, m_dBottomMargin = 0.984251968503937;   // inches
    std::uint16_t m_wWsBool = 0x04C1;
    std::uint16_t m_wDefRowFlags = 0, m_wDefRowHeight = 270;   // DEFAULTROWHEIGHT (twips)
    std::uint16_t m_wDefColWidth = 8;
    std::uint16_t m_wSclNum = 0, m_wSclDen = 0;               // SCL; 0 = not set
    std::array<std::uint8_t, 8> m_guts{};

    std::uint32_t m_dwFirstKey = 0x1000000;   // smallest cell key (row * 256 + col) stored
    std::int32_t m_nLastKey = -1;             // largest cell key stored
    std::uint32_t m_nNextCol = 0, m_nNextRow = 0;   // the cell after the last one written

    // Computed at close.
    std::uint16_t m_wFirstCol = 0, m_wLastCol1 = 0;
    std::uint32_t m_dwFirstRow = 0, m_dwLastRow1 = 0;
    std::uint32_t m_dwSheetSize = 0;
    std::uint32_t m_nRowCount = 0, m_nBlockCount = 0;
    std::vector<std::uint32_t> m_dbcellOffsets;   // INDEX entries, relative to the cell area

    std::uint16_t m_wGridLines = 1;
    std::uint16_t m_wStdWidth = 0;       // STANDARDWIDTH; written when non-zero
    std::uint16_t m_wSheetState = 0;     // BOUNDSHEET option word; bit 0 hidden
    std::int32_t m_bFitToPage = 0;
    std::vector<std::uint16_t> m_hBreaks, m_vBreaks;   // page break rows / columns
    std::uint16_t m_wPrintGrid = 0, m_wPrintHeaders = 0, m_wHCenter = 0, m_wVCenter = 0;
    CBitTable m_txoFlags;                // per text box: its text is a variable keyword
    std::vector<std::uint8_t> m_codeName;   // CODENAME data
    std::vector<std::uint8_t> m_header, m_footer;   // HEADER / FOOTER data (empty: no data)
    bool m_bHasHeader = false, m_bHasFooter = false;
    std::vector<std::uint8_t> m_pls;        // PLS data
    List m_lstPlsCont;                      // CONTINUE records after PLS
    std::vector<std::uint8_t> m_selection;  // SELECTION data; empty = default
    std::u16string m_strRefSheetList;       // "/"-separated names formulas may refer to
    std::vector<std::u16string> m_refSheets;   // sheets formulas of this sheet refer to
    std::int32_t m_bTabSelected = 0;
    std::int32_t m_bProtected = 0;

    std::unique_ptr<IBookAttachment> m_pVars;   // template variables of the sheet

private:
    std::u16string m_strName;
};

// The sheet table.  Sheet numbers are always range-checked: Get() answers
// null outside 0 .. Count() - 1 and never creates a sheet.
class CSCBCtrl {
public:
    std::size_t Count() const { return m_sheets.size(); }
    CSCB* Get(std::int64_t n) {
        return n >= 0 && static_cast<std::uint64_t>(n) < m_sheets.size() ? m_sheets[n].get() : nullptr;
    }
    const CSCB* Get(std::int64_t n) const {
        return n >= 0 && static_cast<std::uint64_t>(n) < m_sheets.size() ? m_sheets[n].get() : nullptr;
    }
    // Opens count sheets at pos (0 .. Count()), each with the next default
    // name.  0, or -1 for a bad position.
    int Insert(std::size_t pos, std::size_t count);
    int Delete(std::size_t pos, std::size_t count);
    // 1 after inserting a copy of sheet src at pos named `name` or, when
    // empty, with the copy name; 0 when the name is used or invalid; -1 for
    // a bad sheet number or position.
    int CopyW(std::size_t src, std::size_t pos, std::u16string_view name);

    std::u16string GetDefaultSheetNameW();
    std::u16string GetCopySheetNameW(std::u16string_view src) const;
    // 1 when a sheet other than `except` has the name, compared without
    // regard to case (simple case folding), else 0.
    int CheckSheetNameW(std::u16string_view name, std::int64_t except = -1) const;

    std::int32_t m_nDefNameCounter = 0;

private:
    std::vector<std::unique_ptr<CSCB>> m_sheets;
};

// Simple case folding of one UTF-16 unit (Latin, Greek, Cyrillic, Armenian,
// full-width Latin); other units are returned unchanged.
char16_t FoldCase(char16_t c);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);

class CFCB {
public:
    CFCB(std::unique_ptr<TBookFcbBase> pFcb, std::u16string_view fileName, std::size_t sheetMax);
    ~CFCB();
    CFCB(const CFCB&) = delete;
    CFCB& operator=(const CFCB&) = delete;

    bool Is97() const { return m_pFcb && m_pFcb->m_wIs97 != 0; }
    std::int32_t Version() const { return m_pFcb ? m_pFcb->m_nVersion : 97; }
    std::uint32_t MaxRow() const { return m_pFcb ? m_pFcb->m_dwMaxRow : 65536; }
    std::size_t SheetCount() const { return m_sheets.Count(); }
    CSCB* Sheet(std::int64_t n) { return m_sheets.Get(n); }
    TBookFcb* Writer() { return m_pFcb ? m_pFcb->AsWriter() : nullptr; }
    const CSCB* Sheet(std::int64_t n) const { return m_sheets.Get(n); }
    int GetSheetNameW(std::int64_t n, std::u16string& out) const;

    std::unique_ptr<TBookFcbBase> m_pFcb;
    CSCBCtrl m_sheets;

    List m_lstGlobStart;   // BOF .. BOOKBOOL
    List m_lstFnt;         // FONT
    List m_lstFmt;         // FORMAT
    List m_lstXF;          // XF, in XF-number order
    std::vector<AttrSet> m_lstAttr;   // attribute set of XF 21 + k
    List m_lstStl;         // STYLE
    List m_lstPalette;     // PALETTE, 0x105C
    List m_lstBoundSheet;  // BOUNDSHEET, built at close
    List m_lstNames;       // BIFF8 NAME; BIFF5 EXTERNCOUNT, EXTERNSHEET, NAME, EXTERNNAME, XCT, CRN
    List m_lstDrawGroup;   // MSODRAWINGGROUP + CONTINUE
    List m_lstFuture;      // BIFF8 future records (ids from 0x0800) from a template
    List m_lstGlobEnd;     // EOF
    List m_lstExtSst;      // EXTSST, built at close
    List m_lstUseSelfs;    // USESELFS, built at close
    List m_lstCountry;     // COUNTRY, RECALCID, built at close
    List m_lstSupBook;     // BIFF8 SUPBOOK, EXTERNNAME, XCT, CRN
    std::vector<XTI_t> m_lstXti;   // BIFF8 EXTERNSHEET table
    List m_lstExternSheet; // EXTERNSHEET + CONTINUE, built at close

    std::int32_t m_bWritten = 0;
    std::int32_t m_bReadMode = 0;
    std::u16string m_strFileName;
    std::size_t m_nSheetMax = 0;       // sheet count asked for at creation (TABID)
    std::int32_t m_nNextFmtNo = 176;
    std::int32_t m_nCurSheet = 0;
    std::vector<std::uint8_t> m_extSheetCopy;   // BIFF5 template's last EXTERNSHEET data
    std::int32_t m_nExtSheetCount = 0;
    std::u16string m_strDefFontName;   // font 0 name (at most 64 units)
    double m_dDefFontSize = 11.0;      // points
    std::uint16_t m_wActiveSheet = 0;
    std::uint32_t m_dwProjectFlags = 0;
    std::int32_t m_bProtectFlag = 0;
    std::int32_t m_bVarWrite = 0;
    std::uint32_t m_dwColWidthUnit = 0x900;

    std::unique_ptr<IBookAttachment> m_pReadAttach;   // reader state of a read book
    std::unique_ptr<IBookAttachment> m_pNames;        // defined names controller
    std::unique_ptr<IBookAttachment> m_pOverFile;     // update-open overlay
    // Set by the variable-name writers together with m_bVarWrite: tells
    // whether a text is a template variable keyword (written as an empty cell).
    std::unique_ptr<IVarKeyword> m_pVarKeyword;
    // Lookup index of the attribute list kept by engine/tables (XF reuse);
    // it follows m_lstAttr by itself, so other areas may append to the list.
    std::unique_ptr<IBookAttachment> m_pXfIndex;
};

// Default records of a new book's globals start list (BOF .. BOOKBOOL) and
// of a sheet's start list (built at close; needs the sheet's INDEX data).
int InitGlobalStart97(CFCB& book);
int InitGlobalStart95(CFCB& book);
// index: the INDEX record data built by the serializer.
int InitSheetStart(const CFCB& book, CSCB& sheet, std::span<const std::uint8_t> index);

}  // namespace LedrixR
