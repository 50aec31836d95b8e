// The sheet's cell list.
//
// Cell records are kept per row, in file form, one byte buffer per row
// holding the row's records back to back in column order, plus a small table
// of (offset, identifier, first column, last column) per record.  Rows live
// in 256 blocks of 256 rows, created when their first cell arrives, so that
// "the record covering column c of row r" is one block lookup and one binary
// search over at most 256 records, and a write anywhere costs at most the
// bytes of its own row.  No cell has a heap allocation of its own.
//
// Cell records (data starts with row, column, XF, each 16-bit):
//   BLANK 0x0201 (6) NUMBER 0x0203 (14) LABEL 0x0204 (8 + n) BOOLERR 0x0205 (8)
//   RK 0x027E (10) LABELSST 0x00FD (10) RSTRING 0x00D6 FORMULA 0x0006
//   MULBLANK 0x00BE: row, first col, n x XF, last col          (6 + 2n)
//   MULRK    0x00BD: row, first col, n x (XF, RK), last col    (6 + 6n)
// A FORMULA with a text result stores its STRING record (header and data)
// as trailing bytes; the row's byte buffer holds both records.
//
// Rules kept by Insert: records of a row never overlap and stay in column
// order; a cell written into a MULBLANK/MULRK run splits it (a run of one
// cell becomes BLANK/RK); a record over the same cell(s) replaces the old
// one.  Byte totals are kept incrementally.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace LedrixR {

enum : std::uint16_t {
    kRecFORMULA = 0x0006,
    kRecRSTRING = 0x00D6,
    kRecLABELSST = 0x00FD,
    kRecMULRK = 0x00BD,
    kRecMULBLANK = 0x00BE,
    kRecBLANK = 0x0201,
    kRecNUMBER = 0x0203,
    kRecLABEL = 0x0204,
    kRecBOOLERR = 0x0205,
    kRecSTRING = 0x0207,
    kRecROW = 0x0208,
    kRecRK = 0x027E,
};

// One record's place in its row's byte buffer.
struct CellSlot {
    std::uint32_t off = 0;     // offset of the record header
    std::uint16_t id = 0;
    std::uint8_t first = 0;    // first column covered
    std::uint8_t last = 0;     // last column covered
};

struct CellRow {
    std::vector<std::uint8_t> bytes;   // records in file form, column order
    std::vector<CellSlot> slots;

    bool Empty() const { return slots.empty(); }
    // Bytes of record i (header + stored bytes).
    std::uint32_t RecSize(std::size_t i) const {
        std::uint32_t end = i + 1 < slots.size() ? slots[i + 1].off : static_cast<std::uint32_t>(bytes.size());
        return end - slots[i].off;
    }
    const std::uint8_t* Rec(std::size_t i) const { return bytes.data() + slots[i].off; }
    std::uint8_t* Rec(std::size_t i) { return bytes.data() + slots[i].off; }
    // Index of the record covering column c, or -1.
    int Covering(std::uint32_t c) const;
};

// What a lookup found.  Pointers stay valid until the next change of the list.
struct CellHit {
    std::uint16_t id = 0;            // the record's identifier (MULBLANK/MULRK for cells in a run)
    const std::uint8_t* rec = nullptr;   // record header
    std::uint32_t size = 0;          // header + stored bytes
    std::uint16_t xf = 0;            // the cell's XF
    std::uint32_t rk = 0;            // the cell's RK value (RK, MULRK)
    std::uint8_t first = 0, last = 0;
    int slot = -1;                   // index of the record in its row
};

// Value kinds of CellDataGetEx.
enum : int {
    kCellNone = -1,
    kCellBlank = 0,
    kCellInteger = 1,    // RK (or MULRK cell) holding a whole number
    kCellFloat = 2,      // NUMBER, fractional RK, FORMULA with a number result
    kCellBoolErr = 3,    // BOOLERR, FORMULA with a Boolean or error result
    kCellText = 4,       // LABEL, LABELSST: text points at the data after row, column, XF
    kCellFormulaText = 5 // FORMULA with a text result: text points at the STRING data
};

// Decodes an RK value: bit 1 set = 30-bit signed integer in bits 2-31,
// otherwise the high 30 bits of a double; bit 0 set divides by 100.
double RkToDouble(std::uint32_t rk);
// True when the RK is an integer RK, or its float equals its 32-bit truncation.
bool RkIsWhole(std::uint32_t rk, std::int32_t& whole);
// RK form of an integer in [-536870912, 536870911].
constexpr std::uint32_t IntToRk(std::int32_t v) { return (static_cast<std::uint32_t>(v) << 2) | 2u; }
// BOOLERR error codes 0,7,15,23,29,36,42 -> 1..7, anything else 8.
int ErrorCodeKind(std::uint8_t code);

class ListEx {
public:
    static constexpr std::uint32_t kRows = 65536;

    ListEx() = default;
    ListEx(const ListEx& o);
    ListEx& operator=(const ListEx& o);
    ListEx(ListEx&&) noexcept = default;
    ListEx& operator=(ListEx&&) noexcept = default;

    // Inserts a cell record given by its data (row, column and, for
    // MULBLANK/MULRK, the last column are taken from the data).  trailer:
    // complete records stored after it (the STRING of a text FORMULA).
    // Returns 0, or -1 for a malformed record (too short, column above 255,
    // a run whose length does not match its columns) or no memory; the list
    // is unchanged on failure.
    int Insert(std::uint16_t id, std::span<const std::uint8_t> data,
               std::span<const std::uint8_t> trailer = {});

    // True when a record for (col, row) would go after every record of its
    // row (nothing covers the cell; Insert appends without a search).
    bool IsAppend(std::uint32_t col, std::uint32_t row) const {
        const CellRow* r = Row(row);
        return !r || col > r->slots.back().last;
    }
    // The record covering (col, row).  False when none.
    bool Find(std::uint32_t col, std::uint32_t row, CellHit& out) const;
    // Address of the XF field of the cell (inside a run for MULBLANK/MULRK),
    // or null.  Valid until the next change of the list.
    std::uint8_t* XfAddr(std::uint32_t col, std::uint32_t row);
    // Value kind of the cell (table above); outputs as the kind says.
    // text/textAvail: the text bytes and the bytes available after them in
    // the record, for the caller's bounded decoding.
    int CellDataGetEx(std::uint32_t col, std::uint32_t row, std::int32_t& iVal, double& dVal,
                      const std::uint8_t*& text, std::size_t& textAvail, std::uint16_t& xf) const;

    // Removes whatever covers columns first..last of row (runs are cut).
    int Erase(std::uint32_t row, std::uint32_t first, std::uint32_t last);

    // Row access.  Row(r) is null for a row without records.
    const CellRow* Row(std::uint32_t r) const;
    CellRow* Row(std::uint32_t r);
    // First/last row holding records (FirstRow() > LastRow() when empty).
    std::uint32_t FirstRow() const { return m_nFirstRow; }
    std::uint32_t LastRow() const { return m_nLastRow; }
    // Next row >= r holding records, or kRows when none.
    std::uint32_t NextRow(std::uint32_t r) const;

    // Index maintenance for row operations: every row from `row` moves down
    // one (the row pushed past maxRow - 1 is dropped), or the row is removed
    // and, with condense, every later row moves up one.  The row field of
    // every moved record is rewritten.
    void RowInsert(std::uint32_t row, std::uint32_t maxRow = kRows);
    void RowDelete(std::uint32_t row, bool condense);
    // Moves the cells of columns firstCol..255 of a row by shift columns
    // (runs straddling firstCol are cut there).  A left shift drops the
    // cells it moves others onto (columns firstCol .. firstCol - shift - 1);
    // a right shift drops what would pass column 255.  Column fields are
    // rewritten.  0, or -1 (bad arguments, no memory: row unchanged).
    int ColumnShift(std::uint32_t row, std::uint32_t firstCol, int shift);

    std::uint32_t ByteTotal() const { return m_dwTotal; }   // header + stored bytes of all records
    std::size_t Count() const { return m_nCount; }           // number of records
    bool Empty() const { return m_nCount == 0; }
    void Release();

    // Appends every record in (row, column) order in file form to out.
    void WriteTo(std::vector<std::uint8_t>& out) const;

private:
    struct Block {
        std::array<CellRow, 256> rows;
        std::uint32_t used = 0;    // rows of the block holding records
    };
    CellRow* MakeRow(std::uint32_t r);
    void RowEmptied(std::uint32_t r);
    void RowFilled(std::uint32_t r);
    // Replaces slots [i, j) of row r by the records in src (file form) with
    // their slots (offsets relative to src).
    int Splice(std::uint32_t r, CellRow& row, std::size_t i, std::size_t j,
               const std::vector<std::uint8_t>& src, const std::vector<CellSlot>& srcSlots);
    void MoveRowTo(std::uint32_t from, std::uint32_t to);

    std::array<std::unique_ptr<Block>, 256> m_blocks;
    std::uint32_t m_dwTotal = 0;
    std::size_t m_nCount = 0;
    std::uint32_t m_nFirstRow = kRows;
    std::uint32_t m_nLastRow = 0;
    // Reused for the records that replace part of a row.
    std::vector<std::uint8_t> m_scratch;
    std::vector<CellSlot> m_scratchSlots;
    // Size of the row begun before the current one (first reservation of a
    // new row) and the number of the row begun last.
    std::size_t m_nHintBytes = 16, m_nHintSlots = 1;
    std::uint32_t m_nHintRow = kRows;
};

}  // namespace LedrixR
