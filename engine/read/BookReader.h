// Read-only access to a BIFF5 or BIFF8 workbook.
//
// The reader takes the workbook stream out of its compound document and
// keeps it in memory in file form; records are views of it.  Opening makes
// one pass over the globals (the records up to the first EOF): the sheet
// directory (BOUNDSHEET), the shared string table (SST, CONTINUE, EXTSST),
// the first XF as a sample, the first RECALCID and the CODEPAGE.  Cell
// queries then read the sheet's records on demand:
//
// - by position: the sheet's rows are located once, from INDEX and DBCELL
//   where the file has them and they check out, otherwise by one linear
//   pass over the sheet (xlwt and other writers omit INDEX); each query
//   then reads only the records of its row's block;
// - in sequence (GetReadBin): cell after cell in file order, MULRK and
//   MULBLANK expanded, driven by the stream offset the caller hands back;
// - every cell of a sheet with full types (ForEachCell).
//
// Nothing here trusts a length, offset or count from the file: a damaged
// stream gives negative codes or fewer cells, never a read outside the
// stream, a loop or an allocation larger than the stream.
//
// One reader serves one caller at a time (queries keep small scratch state
// and the sequential reader's position); separate readers share nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/read/ReadCodes.h"
#include "engine/read/ReadRecords.h"
#include "engine/read/SstReader.h"

namespace LedrixR {

namespace cfb {
class Document;
}

// Cell types of the positional reader.
enum : int {
    CELL_NONE = -1,   // no cell record
    CELL_BLANK = 0,   // BLANK, MULBLANK
    CELL_INT = 1,     // an RK value that is a whole number fitting 32 bits
    CELL_DOUBLE = 2,  // NUMBER, other RK values, numeric formula results
    CELL_BOOLERR = 3, // BOOLERR or a boolean/error formula result: -1.0 TRUE, 0.0 FALSE, 1..8 errors
    CELL_TEXT = 4,    // LABEL, RSTRING, LABELSST, string formula results
};

// Cell types of the sequential reader.
enum : int {
    READBIN_BLANK = 0,
    READBIN_TEXT = 1,    // strings, and booleans and errors as "TRUE", "FALSE", "#N/A", ...
    READBIN_NUMBER = 2,  // NUMBER, RK, MULRK, numeric formula results
};

struct CellValue {
    int m_nType = CELL_NONE;
    std::int32_t m_nInt = 0;
    double m_dbl = 0.0;
    std::u16string_view m_text;  // valid until the reader's next query
    std::uint16_t m_wCol = 0;
    std::uint16_t m_wRow = 0;
    std::uint16_t m_wXf = 0;
    bool m_bError = false;       // type 3: an error (m_dbl is its number), not a boolean
    bool m_bFormula = false;     // the value is a formula's cached result
};

// State another reading area keeps per book on top of the reader: the
// attribute and sheet-state queries (engine/read/QueryScan.h) cache there
// what they scanned.  Owned by the reader and dropped when it closes or
// opens another stream.
struct IReaderCache {
    virtual ~IReaderCache() = default;
};

class CBookReader {
public:
    struct Sheet {
        std::uint32_t m_dwBofPos = 0;
        std::uint16_t m_wOptions = 0;  // BOUNDSHEET option word as stored
        std::u16string m_strName;
        int Visibility() const { return m_wOptions & 3; }
        int Type() const { return m_wOptions >> 8; }
    };

    CBookReader();
    ~CBookReader();
    CBookReader(const CBookReader&) = delete;
    CBookReader& operator=(const CBookReader&) = delete;

    // Opens a workbook file (UTF-8 path) or a compound document held in
    // memory.  RD_OK; RD_E_OPEN the compound document cannot be read;
    // RD_E_DUAL it holds both "Book" and "Workbook"; RD_E_NOBOOK neither
    // stream, or no sheet in the globals; RD_E_ENCRYPTED a protected
    // workbook (FILEPASS) opened without a password, or of an unknown
    // scheme; RD_E_PASSWORD the password does not fit; RD_E_EXTSST an
    // unusable EXTSST; RD_E_NOMEM.
    //
    // A protected workbook is decrypted in memory when it is opened with its
    // password; the password is not kept.
    int Open(const std::string& utf8Path, std::u16string_view password = {});
    int OpenBytes(std::span<const std::uint8_t> document, std::u16string_view password = {});
    // Takes the workbook stream's bytes out of doc.
    int OpenDocument(cfb::Document& doc, std::u16string_view password = {});
    // Opens a bare workbook stream (BIFF8 when bBiff8).
    int OpenStream(std::vector<std::uint8_t> stream, bool bBiff8, std::u16string_view password = {});
    void Close();

    bool IsOpen() const { return m_bOpen; }
    bool IsBiff8() const { return m_bBiff8; }
    int MaxRows() const { return m_bBiff8 ? 65536 : 16384; }
    // A book that came from a file.
    int Version() const { return -1; }

    int SheetCount() const { return static_cast<int>(m_sheets.size()); }
    const Sheet& GetSheet(int n) const { return m_sheets[static_cast<std::size_t>(n)]; }
    const CSstReader& Sst() const { return m_sst; }
    std::uint16_t CodePage() const { return m_wCodePage; }
    const std::array<std::uint8_t, 20>& XfSample() const { return m_xfSample; }
    const std::optional<std::array<std::uint8_t, 8>>& RecalcId() const { return m_recalcId; }
    std::span<const std::uint8_t> StreamBytes() const { return m_stream; }

    // Raw records.  SeekSheetTop gives the stream offset of sheet n's BOF
    // record, or -1 when there is no such sheet or no BOF at its offset.
    std::int64_t SeekSheetTop(int n) const;
    bool ReadRecord(std::size_t pos, BiffRecord& out) const { return ReadRecordAt(m_stream, pos, out); }

    // Shared string n (BIFF8); false when absent.  The view is valid until
    // the next query.
    bool SharedString(std::uint32_t n, std::u16string_view& out) const;

    // The cell at (col, row) of a sheet.  RD_OK; RD_E_ARG sheet out of
    // range; RD_E_NOTFOUND no cell record there.
    int GetCell(int sheet, int col, int row, CellValue& out);

    // One step of the sequential reader (see BookReader.cpp): returns the
    // offset for the next call, 0 at the sheet's EOF, -1 when the cell
    // table is over (a drawing follows) or the stream ends, 1 for a sheet
    // out of range.  out.m_nType is a READBIN_* type.
    std::int64_t GetReadBin(int sheet, std::int64_t offset, CellValue& out);

    // Last used cell of a sheet (last-record mode; bLargestColumn: the
    // largest column instead of the last record's).  RD_OK, or -1 when no
    // cell counts.
    int GetLastPos(int sheet, bool bDataOnly, bool bLargestColumn, int& col, int& row);

    // Calls f(const CellValue&) for every cell of a sheet in file order,
    // MULRK and MULBLANK expanded, with positional types.  Returns the
    // number of cells, or RD_E_ARG.
    template <class F>
    long ForEachCell(int sheet, F&& f);

    // Records read by positional queries so far, row location included (a
    // diagnostic: reading cell after cell must not go back over the sheet).
    std::uint64_t RecordsRead() const { return m_nRecordsRead; }

    // The per-book cache of another reading area (IReaderCache); null until set.
    IReaderCache* Cache() const { return m_pCache.get(); }
    void SetCache(std::unique_ptr<IReaderCache> cache) { m_pCache = std::move(cache); }

private:
    struct RowSpan {
        std::uint32_t m_dwRow;
        std::uint32_t m_dwStart;  // first record to read
        std::uint32_t m_dwEnd;    // reading stops here (or at DBCELL / EOF)
        std::uint32_t m_dwBlock;  // INDEX tables: the first cell record of the row's block
    };
    struct SheetState {
        bool m_bRowsBuilt = false;
        bool m_bFromIndex = false;
        std::vector<RowSpan> m_rows;  // sorted by row
    };
    struct ReadBinState {
        int m_nSheet = -1;
        bool m_bActive = false;   // a MULRK / MULBLANK is being handed out
        bool m_bRk = false;
        std::uint32_t m_dwRecPos = 0;
        std::uint16_t m_wNext = 0;   // index of the next entry
        std::uint16_t m_wCount = 0;  // entries of the record
    };

    int LoadSheetList();
    void BuildRows(int sheet);
    bool RowsFromIndex(int sheet, std::uint32_t pos, SheetState& st);
    void RowsByScan(int sheet, SheetState& st);
    int ScanRow(const RowSpan& span, int col, int row, CellValue& out);

    // Decoders of one record into out (positional types).  Return false
    // when the record is too short.
    bool DecodeCell(const BiffRecord& r, CellValue& out);
    bool DecodeLabel(const BiffRecord& r, CellValue& out);
    // The text of the STRING record at r (and CONTINUEs after it) into m_scratch.
    void DecodeStringRecord(const BiffRecord& r);
    // After a FORMULA with a pending string result: finds its STRING record
    // (past ARRAY, SHRFMLA and TABLE).  Sets out.m_text and returns the
    // offset after the STRING, or sets an empty text and returns 0 when
    // none follows.
    std::uint32_t FormulaString(std::uint32_t after, CellValue& out);
    void SetText8(const std::uint8_t* p, std::size_t n);   // code-page bytes
    void SetTextBiff8(const std::uint8_t* p, std::size_t avail, std::size_t cch);  // option byte first
    std::uint16_t MulCount(const BiffRecord& r, std::size_t entrySize) const;
    bool SheetBof(int sheet, std::uint32_t& pos) const;
    // Calls f(record, depth) for every record of a sheet from its BOF to the
    // EOF that closes it; depth is above 0 inside embedded substreams
    // (charts), whose own BOF and EOF are not passed on.  False when the
    // sheet has no BOF.
    template <class F>
    bool WalkSheet(int sheet, F&& f) const;

    std::vector<std::uint8_t> m_stream;
    bool m_bOpen = false;
    bool m_bBiff8 = true;
    std::vector<Sheet> m_sheets;
    std::vector<SheetState> m_state;
    CSstReader m_sst;
    std::uint16_t m_wCodePage = 0;
    std::array<std::uint8_t, 20> m_xfSample{};
    std::optional<std::array<std::uint8_t, 8>> m_recalcId;
    int m_nOpenFailure = 0;
    bool m_bDecrypted = false;  // the stream was decrypted in place; FILEPASS is then skipped
    ReadBinState m_rb;
    std::uint64_t m_nRecordsRead = 0;
    std::u16string m_scratch;
    mutable std::u16string m_scratch2;  // shared strings asked for through SharedString
    std::unique_ptr<IReaderCache> m_pCache;
};

// ---------------------------------------------------------------------------

template <class F>
bool CBookReader::WalkSheet(int sheet, F&& f) const {
    std::uint32_t pos;
    if (!SheetBof(sheet, pos)) return false;
    int depth = 0;
    bool first = true;
    BiffRecord r;
    while (ReadRecordAt(m_stream, pos, r)) {
        pos = r.Next();
        if (r.id == rec::kBof) {
            if (!first) ++depth;
            first = false;
            continue;
        }
        if (r.id == rec::kEof) {
            if (depth == 0) break;
            --depth;
            continue;
        }
        f(r, depth);
    }
    return true;
}

template <class F>
long CBookReader::ForEachCell(int sheet, F&& f) {
    std::uint32_t pos;
    if (sheet < 0 || sheet >= SheetCount()) return RD_E_ARG;
    if (!SheetBof(sheet, pos)) return 0;
    long nCells = 0;
    int depth = 0;
    BiffRecord r;
    bool first = true;
    while (ReadRecord(pos, r)) {
        pos = r.Next();
        if (r.id == rec::kBof) {
            if (!first) ++depth;
            first = false;
            continue;
        }
        if (r.id == rec::kEof) {
            if (depth == 0) break;
            --depth;
            continue;
        }
        if (depth != 0 || !IsCellRecord(r.id)) continue;
        CellValue v;
        if (r.id == rec::kMulRk || r.id == rec::kMulBlank) {
            bool rk = r.id == rec::kMulRk;
            std::uint16_t n = MulCount(r, rk ? 6 : 2);
            std::uint16_t row = GetU16(r.data), col0 = GetU16(r.data + 2);
            for (std::uint16_t i = 0; i < n; ++i) {
                const std::uint8_t* e = r.data + 4 + (rk ? 6 : 2) * i;
                v = CellValue{};
                v.m_wRow = row;
                v.m_wCol = static_cast<std::uint16_t>(col0 + i);
                v.m_wXf = GetU16(e);
                if (rk) {
                    bool isInt;
                    v.m_dbl = RkToDouble(GetU32(e + 2), isInt, v.m_nInt);
                    v.m_nType = isInt ? CELL_INT : CELL_DOUBLE;
                } else {
                    v.m_nType = CELL_BLANK;
                }
                f(static_cast<const CellValue&>(v));
                ++nCells;
            }
            continue;
        }
        if (!DecodeCell(r, v)) continue;
        if (r.id == rec::kFormula && v.m_nType == CELL_NONE) {
            std::uint32_t next = FormulaString(pos, v);
            if (next) pos = next;
        }
        f(static_cast<const CellValue&>(v));
        ++nCells;
    }
    return nCells;
}

}  // namespace LedrixR
