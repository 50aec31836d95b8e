#include "engine/read/BookReader.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/io/ByteIO.h"
#include "engine/io/Cfb.h"
#include "engine/read/BookCrypt.h"
#include "engine/text/Unicnv.h"

namespace LedrixR {

// ---------------------------------------------------------------------------
// Values

double RkToDouble(std::uint32_t rk, bool& bInteger, std::int32_t& nInt) {
    double v;
    if (rk & 0x02) {
        v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        std::uint8_t b[8] = {};
        PutU32(b + 4, rk & 0xFFFFFFFCu);
        v = GetF64(b);
    }
    if (rk & 0x01) v /= 100.0;
    bInteger = false;
    nInt = 0;
    if ((rk & 0x03) == 0x02) {
        bInteger = true;
        nInt = static_cast<std::int32_t>(rk) >> 2;
    } else if (std::isfinite(v) && v >= -2147483648.0 && v <= 2147483647.0) {
        auto i = static_cast<std::int32_t>(v);
        if (static_cast<double>(i) == v) {
            bInteger = true;
            nInt = i;
        }
    }
    return v;
}

int ErrorCodeNumber(std::uint8_t code) {
    switch (code) {
        case 0x00: return 1;
        case 0x07: return 2;
        case 0x0F: return 3;
        case 0x17: return 4;
        case 0x1D: return 5;
        case 0x24: return 6;
        case 0x2A: return 7;
        default: return 8;
    }
}

const char16_t* ErrorNumberText(int number) {
    static constexpr const char16_t* kTexts[] = {u"#NULL!", u"#DIV/0!", u"#VALUE!", u"#REF!",
                                                 u"#NAME?", u"#NUM!",   u"#N/A"};
    return number >= 1 && number <= 7 ? kTexts[number - 1] : u"";
}

// ---------------------------------------------------------------------------
// Opening

CBookReader::CBookReader() = default;
CBookReader::~CBookReader() = default;

int CBookReader::Open(const std::string& utf8Path, std::u16string_view password) {
    Close();
    try {
        cfb::Document doc;
        if (doc.Load(utf8Path) < 0) return RD_E_OPEN;
        return OpenDocument(doc, password);
    } catch (const std::bad_alloc&) {
        Close();
        return RD_E_NOMEM;
    }
}

int CBookReader::OpenBytes(std::span<const std::uint8_t> document, std::u16string_view password) {
    Close();
    try {
        cfb::Document doc;
        if (doc.LoadBytes(document) < 0) return RD_E_OPEN;
        return OpenDocument(doc, password);
    } catch (const std::bad_alloc&) {
        Close();
        return RD_E_NOMEM;
    }
}

int CBookReader::OpenDocument(cfb::Document& doc, std::u16string_view password) {
    Close();
    // The version is decided by the stream name alone: "Book" is BIFF5,
    // "Workbook" BIFF8.  A document with both is refused rather than guessed
    // at (Gnumeric's dual-format export writes such files).
    cfb::Stream* book = doc.Root().OpenStream(u"Book");
    cfb::Stream* workbook = doc.Root().OpenStream(u"Workbook");
    if (book && workbook) return RD_E_DUAL;
    cfb::Stream* s = book ? book : workbook;
    if (!s) return RD_E_NOBOOK;
    return OpenStream(std::move(s->Data()), workbook != nullptr, password);
}

int CBookReader::OpenStream(std::vector<std::uint8_t> stream, bool bBiff8, std::u16string_view password) {
    Close();
    try {
        // Offsets in the file are 32-bit; the stream must fit them.
        if (stream.size() > 0x7FFFFFFFu) return RD_E_OPEN;
        m_stream = std::move(stream);
        m_bBiff8 = bBiff8;
        if (!password.empty()) {
            switch (DecryptWorkbookStream(m_stream, bBiff8, password)) {
                case CRYPT_NOT_ENCRYPTED:
                    break;
                case CRYPT_DECRYPTED:
                    m_bDecrypted = true;
                    break;
                case CRYPT_E_PASSWORD:
                case CRYPT_E_NOPASSWORD:
                    Close();
                    return RD_E_PASSWORD;
                default:
                    Close();
                    return RD_E_ENCRYPTED;
            }
        }
        int n = LoadSheetList();
        if (n <= 0) {
            int why = m_nOpenFailure ? m_nOpenFailure : RD_E_NOBOOK;
            Close();
            return why;
        }
        m_state.assign(m_sheets.size(), SheetState{});
        m_bOpen = true;
        return RD_OK;
    } catch (const std::bad_alloc&) {
        Close();
        return RD_E_NOMEM;
    }
}

void CBookReader::Close() {
    m_stream = {};
    m_bOpen = false;
    m_sheets.clear();
    m_state.clear();
    m_sst = CSstReader{};
    m_wCodePage = 0;
    m_xfSample.fill(0);
    m_recalcId.reset();
    m_nOpenFailure = 0;
    m_bDecrypted = false;
    m_rb = ReadBinState{};
    m_pCache.reset();
}

// One pass over the globals, from offset 0 to the first EOF.  A record that
// cannot be read (a header or data past the end, a length above 8224) ends
// the pass as quietly as EOF does: the sheets found so far stay usable.
int CBookReader::LoadSheetList() {
    std::span<const std::uint8_t> s(m_stream);
    std::size_t pos = 0;
    std::uint16_t lastId = 0;     // last record that was not CONTINUE
    bool sstTaken = false;        // the first SST starts the table; a second is ignored
    BiffRecord r;
    while (ReadRecordAt(s, pos, r)) {
        pos = r.Next();
        if (r.id == rec::kEof) break;
        switch (r.id) {
            case rec::kFilePass:
                // Protected workbook: every later record's data is
                // encrypted.  Without the password nothing after this record
                // can be read; fail cleanly.
                if (m_bDecrypted) break;
                m_nOpenFailure = RD_E_ENCRYPTED;
                return 0;
            case rec::kXf:
                // The sample is the first XF whose type/parent word (bytes
                // 4-5) is non-zero: in practice the file's first XF.
                if (m_xfSample[4] == 0 && m_xfSample[5] == 0) {
                    m_xfSample.fill(0);
                    std::copy_n(r.data, std::min<std::size_t>(r.len, 20), m_xfSample.begin());
                }
                break;
            case rec::kSst:
                if (!sstTaken) {
                    m_sst.AddBlock({r.data, r.len});
                    sstTaken = true;
                } else {
                    lastId = 0xFFFF;  // neither it nor its CONTINUEs reach the table
                    continue;
                }
                break;
            case rec::kContinue:
                if (lastId == rec::kSst) m_sst.AddBlock({r.data, r.len});
                continue;
            case rec::kExtSst:
                if (!m_sst.SetExtSst({r.data, r.len})) {
                    m_nOpenFailure = RD_E_EXTSST;
                    return 0;
                }
                break;
            case rec::kRecalcId:
                if (!m_recalcId && r.len >= 8) {
                    std::array<std::uint8_t, 8> a;
                    std::copy_n(r.data, 8, a.begin());
                    m_recalcId = a;
                }
                break;
            case rec::kCodePage:
                if (r.len >= 2) m_wCodePage = GetU16(r.data);
                break;
            case rec::kBoundSheet: {
                // The directory is bounded by the 16-bit sheet count.
                if (m_sheets.size() >= 0xFFFF) break;
                TLeReader rd = r.Reader();
                Sheet sh;
                sh.m_dwBofPos = rd.u32();
                sh.m_wOptions = rd.u16();
                std::uint8_t cch = rd.u8();
                if (!rd.ok()) break;  // shorter than 7 bytes: no entry
                if (m_bBiff8) {
                    std::uint8_t opt = rd.u8();
                    if (!rd.ok()) break;
                    std::size_t avail = rd.remaining();
                    const std::uint8_t* p = r.data + 8;
                    // Compressed names are the low bytes of UTF-16 units,
                    // not code-page text.  A name cut by the record's end
                    // keeps the characters that are there.
                    std::size_t n = (opt & 1) ? std::min<std::size_t>(cch, avail / 2) : std::min<std::size_t>(cch, avail);
                    sh.m_strName.resize(n);
                    for (std::size_t i = 0; i < n; ++i)
                        sh.m_strName[i] = (opt & 1) ? static_cast<char16_t>(GetU16(p + 2 * i)) : p[i];
                } else {
                    std::size_t n = std::min<std::size_t>(cch, rd.remaining());
                    sh.m_strName = DecodeCodePage(std::string_view(reinterpret_cast<const char*>(r.data + 7), n), m_wCodePage);
                }
                m_sheets.push_back(std::move(sh));
                break;
            }
            default:
                break;
        }
        lastId = r.id;
    }
    // A damaged table leaves the strings after the damage absent; the book
    // still opens.
    m_sst.Decode();
    return static_cast<int>(m_sheets.size());
}

bool CBookReader::SheetBof(int sheet, std::uint32_t& pos) const {
    if (sheet < 0 || sheet >= SheetCount()) return false;
    BiffRecord r;
    std::uint32_t p = m_sheets[static_cast<std::size_t>(sheet)].m_dwBofPos;
    if (!ReadRecordAt(m_stream, p, r) || r.id != rec::kBof) return false;
    pos = p;
    return true;
}

std::int64_t CBookReader::SeekSheetTop(int n) const {
    std::uint32_t pos;
    return SheetBof(n, pos) ? static_cast<std::int64_t>(pos) : -1;
}

bool CBookReader::SharedString(std::uint32_t n, std::u16string_view& out) const {
    // m_scratch2 is the shared-string scratch; cell texts use m_scratch.
    return m_sst.GetString(n, m_scratch2, out);
}

// ---------------------------------------------------------------------------
// Decoding single records

void CBookReader::SetText8(const std::uint8_t* p, std::size_t n) {
    bool ascii = true;
    for (std::size_t i = 0; i < n && ascii; ++i) ascii = p[i] < 0x80;
    if (ascii) {
        m_scratch.resize(n);
        for (std::size_t i = 0; i < n; ++i) m_scratch[i] = p[i];
    } else {
        m_scratch = DecodeCodePage(std::string_view(reinterpret_cast<const char*>(p), n), m_wCodePage);
    }
}

void CBookReader::SetTextBiff8(const std::uint8_t* p, std::size_t avail, std::size_t cch) {
    m_scratch.clear();
    if (avail == 0) return;
    std::uint8_t opt = p[0];
    ++p;
    --avail;
    if (opt & 1) {
        std::size_t n = std::min(cch, avail / 2);
        m_scratch.resize(n);
        for (std::size_t i = 0; i < n; ++i) m_scratch[i] = static_cast<char16_t>(GetU16(p + 2 * i));
    } else {
        std::size_t n = std::min(cch, avail);
        m_scratch.resize(n);
        for (std::size_t i = 0; i < n; ++i) m_scratch[i] = p[i];
    }
}

// LABEL / RSTRING: a BIFF8 file stores a BIFF8 string (count, option byte,
// characters) even in these records; a BIFF5 file stores code-page bytes.
bool CBookReader::DecodeLabel(const BiffRecord& r, CellValue& out) {
    if (r.len < 8) return false;
    std::size_t cch = GetU16(r.data + 6);
    if (m_bBiff8) {
        SetTextBiff8(r.data + 8, r.len - 8u, cch);
    } else {
        SetText8(r.data + 8, std::min<std::size_t>(cch, r.len - 8u));
    }
    out.m_nType = CELL_TEXT;
    out.m_text = m_scratch;
    return true;
}

// STRING 0x0207: the text result of the FORMULA before it.  BIFF8: count
// (u16), option byte, characters, which may go on in CONTINUE records (each
// starting with a fresh option byte); BIFF5: count (u16), code-page bytes.
void CBookReader::DecodeStringRecord(const BiffRecord& r) {
    m_scratch.clear();
    if (r.len < 2) return;
    std::size_t cch = GetU16(r.data);
    if (!m_bBiff8) {
        SetText8(r.data + 2, std::min<std::size_t>(cch, r.len - 2u));
        return;
    }
    SetTextBiff8(r.data + 2, r.len - 2u, cch);
    BiffRecord c;
    std::size_t pos = r.Next();
    while (m_scratch.size() < cch && ReadRecordAt(m_stream, pos, c) && c.id == rec::kContinue) {
        pos = c.Next();
        if (c.len == 0) continue;
        std::u16string got;
        got.swap(m_scratch);
        SetTextBiff8(c.data, c.len, cch - got.size());
        got += m_scratch;
        m_scratch.swap(got);
    }
}

std::uint32_t CBookReader::FormulaString(std::uint32_t after, CellValue& out) {
    BiffRecord r;
    std::uint32_t pos = after;
    out.m_nType = CELL_TEXT;
    out.m_text = {};
    while (ReadRecordAt(m_stream, pos, r)) {
        if (r.id == rec::kString) {
            DecodeStringRecord(r);
            out.m_text = m_scratch;
            return r.Next();
        }
        if (r.id != rec::kArray && r.id != rec::kShrFmla && r.id != rec::kTable) break;
        pos = r.Next();
    }
    // No STRING record follows: the cached result reads as an empty text.
    return 0;
}

std::uint16_t CBookReader::MulCount(const BiffRecord& r, std::size_t entrySize) const {
    // Row, first column, entries, last column: the entry count follows from
    // the length and must agree with the column span; the smaller wins, and
    // no cell goes past column 255.
    if (r.len < 6 + entrySize) return 0;
    std::size_t byLen = (r.len - 6u) / entrySize;
    std::uint16_t first = GetU16(r.data + 2), last = GetU16(r.data + r.len - 2);
    if (last < first) return 0;
    std::size_t bySpan = static_cast<std::size_t>(last - first) + 1;
    std::size_t n = std::min(byLen, bySpan);
    if (first > 255) return 0;
    n = std::min<std::size_t>(n, 256u - first);
    return static_cast<std::uint16_t>(n);
}

// Cell records other than MULRK / MULBLANK.  A FORMULA whose result is a
// string leaves the type CELL_NONE: the text comes from the STRING record.
bool CBookReader::DecodeCell(const BiffRecord& r, CellValue& out) {
    if (r.len < 6) return false;
    out = CellValue{};
    out.m_wRow = GetU16(r.data);
    out.m_wCol = GetU16(r.data + 2);
    out.m_wXf = GetU16(r.data + 4);
    switch (r.id) {
        case rec::kNumber:
            if (r.len < 14) return false;
            out.m_nType = CELL_DOUBLE;
            out.m_dbl = GetF64(r.data + 6);
            return true;
        case rec::kRk: {
            if (r.len < 10) return false;
            bool isInt;
            out.m_dbl = RkToDouble(GetU32(r.data + 6), isInt, out.m_nInt);
            out.m_nType = isInt ? CELL_INT : CELL_DOUBLE;
            return true;
        }
        case rec::kLabelSst: {
            if (r.len < 10) return false;
            out.m_nType = CELL_TEXT;
            std::u16string_view t;
            if (m_sst.GetString(GetU32(r.data + 6), m_scratch, t)) out.m_text = t;
            return true;
        }
        case rec::kLabel:
        case rec::kRString:
            return DecodeLabel(r, out);
        case rec::kBoolErr:
            if (r.len < 8) return false;
            out.m_nType = CELL_BOOLERR;
            if (r.data[7] == 0) {
                out.m_dbl = r.data[6] ? -1.0 : 0.0;
            } else {
                out.m_bError = true;
                int num = ErrorCodeNumber(r.data[6]);
                out.m_dbl = num;
                out.m_text = ErrorNumberText(num);
            }
            return true;
        case rec::kBlank:
            out.m_nType = CELL_BLANK;
            return true;
        case rec::kFormula: {
            if (r.len < 14) return false;
            out.m_bFormula = true;
            if (GetU16(r.data + 12) != 0xFFFF) {
                out.m_nType = CELL_DOUBLE;
                out.m_dbl = GetF64(r.data + 6);
                return true;
            }
            switch (r.data[6]) {
                case 1:
                    out.m_nType = CELL_BOOLERR;
                    out.m_dbl = r.data[8] ? -1.0 : 0.0;
                    return true;
                case 2: {
                    out.m_nType = CELL_BOOLERR;
                    out.m_bError = true;
                    int num = ErrorCodeNumber(r.data[8]);
                    out.m_dbl = num;
                    out.m_text = ErrorNumberText(num);
                    return true;
                }
                case 3:
                    out.m_nType = CELL_TEXT;
                    return true;
                default:
                    out.m_nType = CELL_NONE;  // the STRING record follows
                    return true;
            }
        }
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------
// Locating rows

void CBookReader::BuildRows(int sheet) {
    SheetState& st = m_state[static_cast<std::size_t>(sheet)];
    if (st.m_bRowsBuilt) return;
    st.m_bRowsBuilt = true;
    st.m_rows.clear();
    std::uint32_t pos;
    if (!SheetBof(sheet, pos)) return;
    // INDEX, when present, stands between BOF and the first ROW.
    BiffRecord r;
    std::uint32_t p = pos;
    bool first = true;
    while (ReadRecordAt(m_stream, p, r)) {
        if (r.id == rec::kBof && !first) break;
        first = false;
        if (r.id == rec::kEof || r.id == rec::kRow || IsCellRecord(r.id)) break;
        if (r.id == rec::kIndex) {
            if (RowsFromIndex(sheet, r.pos, st)) {
                st.m_bFromIndex = true;
                return;
            }
            break;
        }
        p = r.Next();
    }
    RowsByScan(sheet, st);
}

// Rows from INDEX and DBCELL.  Every DBCELL offset must point inside the
// stream and after the sheet's BOF at a DBCELL record, its back offset at a
// ROW record; anything else makes the whole table untrusted (false), and the
// sheet is scanned instead.
bool CBookReader::RowsFromIndex(int sheet, std::uint32_t indexPos, SheetState& st) {
    BiffRecord ir;
    IndexRec index;
    if (!ReadRecordAt(m_stream, indexPos, ir) || !ReadIndexRec(ir, m_bBiff8, index)) return false;
    std::uint32_t bof = m_sheets[static_cast<std::size_t>(sheet)].m_dwBofPos;
    std::vector<RowSpan> rows;
    std::size_t nBlocks = index.m_dbCells.size() / 4;
    for (std::size_t b = 0; b < nBlocks; ++b) {
        std::uint32_t d = GetU32(index.m_dbCells.data() + 4 * b);
        BiffRecord dr;
        DbCellRec db;
        if (d <= bof || !ReadRecordAt(m_stream, d, dr) || dr.id != rec::kDbCell || !ReadDbCellRec(dr, db)) return false;
        if (db.m_dwRowOffset > d || d - db.m_dwRowOffset <= bof) return false;
        std::uint32_t firstRow = d - db.m_dwRowOffset;
        // The block's ROW records, then its cells up to the DBCELL.
        std::uint32_t p = firstRow;
        BiffRecord rr;
        std::size_t nRowsBefore = rows.size();
        while (p < d && ReadRecordAt(m_stream, p, rr) && rr.id == rec::kRow && rr.len >= 2) {
            rows.push_back(RowSpan{GetU16(rr.data), 0, d, 0});
            p = rr.Next();
        }
        std::size_t nRows = rows.size() - nRowsBefore;
        if (nRows == 0) return false;
        std::uint32_t cellStart = p;
        // Each row's first cell from the DBCELL offsets, used only when a
        // cell record of that row really starts there (some writers leave the
        // offsets zero); otherwise the row is read from the block's first cell.
        std::uint64_t at = std::uint64_t{firstRow} + 20;
        std::size_t nOff = db.m_cellOffsets.size() / 2;
        for (std::size_t k = 0; k < nRows; ++k) {
            RowSpan& span = rows[nRowsBefore + k];
            span.m_dwStart = cellStart;
            span.m_dwBlock = cellStart;
            if (k < nOff) {
                at += GetU16(db.m_cellOffsets.data() + 2 * k);
                BiffRecord cr;
                if (at >= cellStart && at < d && ReadRecordAt(m_stream, static_cast<std::size_t>(at), cr) &&
                    IsCellRecord(cr.id) && cr.len >= 2 && GetU16(cr.data) == span.m_dwRow)
                    span.m_dwStart = static_cast<std::uint32_t>(at);
            }
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const RowSpan& a, const RowSpan& b) { return a.m_dwRow < b.m_dwRow; });
    // A row listed twice keeps the widest span.
    std::vector<RowSpan> merged;
    merged.reserve(rows.size());
    for (const RowSpan& s : rows) {
        if (!merged.empty() && merged.back().m_dwRow == s.m_dwRow) {
            merged.back().m_dwStart = std::min(merged.back().m_dwStart, s.m_dwStart);
            merged.back().m_dwEnd = std::max(merged.back().m_dwEnd, s.m_dwEnd);
            merged.back().m_dwBlock = std::min(merged.back().m_dwBlock, s.m_dwBlock);
        } else {
            merged.push_back(s);
        }
    }
    st.m_rows = std::move(merged);
    return true;
}

// One linear pass over the sheet: each run of consecutive cell records of
// one row becomes a span; runs of the same row are then joined.  Queries
// afterwards read only their row's span, so reading cell after cell never
// goes back to the sheet's start.
void CBookReader::RowsByScan(int sheet, SheetState& st) {
    std::vector<RowSpan> runs;
    bool found = WalkSheet(sheet, [&](const BiffRecord& r, int depth) {
        ++m_nRecordsRead;
        if (depth != 0 || !IsCellRecord(r.id) || r.len < 2) return;
        std::uint16_t row = GetU16(r.data);
        if (!runs.empty() && runs.back().m_dwRow == row && runs.back().m_dwEnd == r.pos) {
            runs.back().m_dwEnd = r.Next();
        } else {
            runs.push_back(RowSpan{row, r.pos, r.Next(), r.pos});
        }
    });
    if (!found) return;
    std::stable_sort(runs.begin(), runs.end(), [](const RowSpan& a, const RowSpan& b) { return a.m_dwRow < b.m_dwRow; });
    std::vector<RowSpan> merged;
    merged.reserve(runs.size());
    for (const RowSpan& s : runs) {
        if (!merged.empty() && merged.back().m_dwRow == s.m_dwRow) {
            merged.back().m_dwStart = std::min(merged.back().m_dwStart, s.m_dwStart);
            merged.back().m_dwEnd = std::max(merged.back().m_dwEnd, s.m_dwEnd);
        } else {
            merged.push_back(s);
        }
    }
    st.m_rows = std::move(merged);
}

// ---------------------------------------------------------------------------
// Positional reading

int CBookReader::GetCell(int sheet, int col, int row, CellValue& out) {
    out = CellValue{};
    if (!m_bOpen || sheet < 0 || sheet >= SheetCount()) return RD_E_ARG;
    if (col < 0 || col > 255 || row < 0 || row >= MaxRows()) return RD_E_NOTFOUND;
    BuildRows(sheet);
    const SheetState& st = m_state[static_cast<std::size_t>(sheet)];
    const auto& rows = st.m_rows;
    auto it = std::lower_bound(rows.begin(), rows.end(), static_cast<std::uint32_t>(row),
                               [](const RowSpan& s, std::uint32_t r) { return s.m_dwRow < r; });
    if (it != rows.end() && it->m_dwRow == static_cast<std::uint32_t>(row)) {
        int rc = ScanRow(*it, col, row, out);
        if (rc == RD_OK || !st.m_bFromIndex) return rc;
        // The row's own span may start late (DBCELL offsets that point at a
        // cell of the row, with more of its cells earlier): read its block.
        RowSpan whole = *it;
        whole.m_dwStart = whole.m_dwBlock;
        return ScanRow(whole, col, row, out);
    }
    if (!st.m_bFromIndex || rows.empty()) return RD_E_NOTFOUND;
    // Cells of a row that has no ROW record (Gnumeric writes MULBLANK for
    // merged areas without one) lie in the block of the listed row before
    // or after it.
    if (it != rows.begin()) {
        RowSpan before = *std::prev(it);
        before.m_dwStart = before.m_dwBlock;
        if (ScanRow(before, col, row, out) == RD_OK) return RD_OK;
    }
    if (it != rows.end() && (it == rows.begin() || it->m_dwBlock != std::prev(it)->m_dwBlock)) {
        RowSpan after = *it;
        after.m_dwStart = after.m_dwBlock;
        if (ScanRow(after, col, row, out) == RD_OK) return RD_OK;
    }
    out = CellValue{};
    return RD_E_NOTFOUND;
}

int CBookReader::ScanRow(const RowSpan& span, int col, int row, CellValue& out) {
    std::uint32_t pos = span.m_dwStart;
    BiffRecord r;
    while (pos < span.m_dwEnd && ReadRecordAt(m_stream, pos, r)) {
        pos = r.Next();
        ++m_nRecordsRead;
        if (r.id == rec::kDbCell || r.id == rec::kEof || r.id == rec::kBof) break;
        if (!IsCellRecord(r.id) || r.len < 6) continue;
        if (GetU16(r.data) != row) continue;  // every cell record answers only for its own row
        std::uint16_t c0 = GetU16(r.data + 2);
        if (r.id == rec::kMulRk || r.id == rec::kMulBlank) {
            bool rk = r.id == rec::kMulRk;
            std::uint16_t n = MulCount(r, rk ? 6 : 2);
            if (col < c0 || col >= c0 + n) continue;
            const std::uint8_t* e = r.data + 4 + (rk ? 6 : 2) * static_cast<std::size_t>(col - c0);
            out = CellValue{};
            out.m_wRow = static_cast<std::uint16_t>(row);
            out.m_wCol = static_cast<std::uint16_t>(col);
            out.m_wXf = GetU16(e);
            if (rk) {
                bool isInt;
                out.m_dbl = RkToDouble(GetU32(e + 2), isInt, out.m_nInt);
                out.m_nType = isInt ? CELL_INT : CELL_DOUBLE;
            } else {
                out.m_nType = CELL_BLANK;
            }
            return RD_OK;
        }
        if (c0 != col) continue;
        if (!DecodeCell(r, out)) continue;
        if (r.id == rec::kFormula && out.m_nType == CELL_NONE) FormulaString(pos, out);
        return RD_OK;
    }
    out = CellValue{};
    return RD_E_NOTFOUND;
}

// ---------------------------------------------------------------------------
// Sequential reading
//
// The caller starts with offset 0 (an offset below the sheet's BOF counts
// from the BOF) and passes back each returned offset.  A MULRK or MULBLANK
// is handed out one cell per call: the returned offset stays at the record
// until its last cell, then moves past it.  A negative offset resets the
// reader.  The multi-cell state belongs to the record's offset and sheet: a
// call with any other offset starts afresh there.

std::int64_t CBookReader::GetReadBin(int sheet, std::int64_t offset, CellValue& out) {
    out = CellValue{};
    if (!m_bOpen || sheet < 0 || sheet >= SheetCount()) return 1;
    if (m_rb.m_nSheet != sheet) {
        m_rb = ReadBinState{};
        m_rb.m_nSheet = sheet;
    }
    if (offset < 0) {
        m_rb.m_bActive = false;
        return m_rb.m_dwRecPos;
    }
    std::uint32_t bof = m_sheets[static_cast<std::size_t>(sheet)].m_dwBofPos;
    if (offset < bof) offset += bof;
    if (offset >= static_cast<std::int64_t>(m_stream.size())) return -1;
    auto pos = static_cast<std::uint32_t>(offset);
    BiffRecord r;
    if (m_rb.m_bActive && m_rb.m_dwRecPos == pos && ReadRecordAt(m_stream, pos, r)) {
        std::uint16_t i = m_rb.m_wNext;
        bool rk = m_rb.m_bRk;
        const std::uint8_t* e = r.data + 4 + (rk ? 6 : 2) * static_cast<std::size_t>(i);
        out.m_wRow = GetU16(r.data);
        out.m_wCol = static_cast<std::uint16_t>(GetU16(r.data + 2) + i);
        out.m_wXf = GetU16(e);
        if (rk) {
            bool isInt;
            out.m_dbl = RkToDouble(GetU32(e + 2), isInt, out.m_nInt);
            out.m_nType = READBIN_NUMBER;
        } else {
            out.m_nType = READBIN_BLANK;
        }
        if (++m_rb.m_wNext >= m_rb.m_wCount) {
            m_rb.m_bActive = false;
            return r.Next();
        }
        return pos;
    }
    m_rb.m_bActive = false;
    bool atBof = true;
    while (ReadRecordAt(m_stream, pos, r)) {
        std::uint32_t here = pos;
        pos = r.Next();
        m_rb.m_dwRecPos = pos;
        if (r.id == rec::kBof) {
            if (atBof && here == bof) {
                atBof = false;
                continue;
            }
            return -1;  // an embedded substream: the cell table is over
        }
        atBof = false;
        switch (r.id) {
            case rec::kEof:
                m_rb.m_dwRecPos = 0;
                return 0;
            case rec::kObj:
            case rec::kImData:
            case rec::kMsoDrawing:
                return -1;
            case rec::kMulRk:
            case rec::kMulBlank: {
                bool rk = r.id == rec::kMulRk;
                std::uint16_t n = MulCount(r, rk ? 6 : 2);
                if (n == 0) continue;
                m_rb.m_bActive = true;
                m_rb.m_bRk = rk;
                m_rb.m_dwRecPos = here;
                m_rb.m_wNext = 0;
                m_rb.m_wCount = n;
                return GetReadBin(sheet, here, out);
            }
            default:
                break;
        }
        if (!IsCellRecord(r.id)) continue;
        if (!DecodeCell(r, out)) continue;
        switch (out.m_nType) {
            case CELL_INT:
            case CELL_DOUBLE:
                out.m_nType = READBIN_NUMBER;
                break;
            case CELL_BOOLERR:
                if (!out.m_bError) {
                    out.m_text = out.m_dbl != 0.0 ? std::u16string_view(u"TRUE") : std::u16string_view(u"FALSE");
                } else if (out.m_text.empty()) {
                    out.m_text = u"#NULL!";  // an unknown error code
                }
                out.m_nType = READBIN_TEXT;
                break;
            case CELL_TEXT:
                out.m_nType = READBIN_TEXT;
                break;
            case CELL_NONE: {
                std::uint32_t next = FormulaString(pos, out);
                out.m_nType = READBIN_TEXT;
                if (next) pos = next;
                break;
            }
            default:
                out.m_nType = READBIN_BLANK;
                break;
        }
        m_rb.m_dwRecPos = pos;
        return pos;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Last used cell

int CBookReader::GetLastPos(int sheet, bool bDataOnly, bool bLargestColumn, int& col, int& row) {
    if (!m_bOpen) return -1;
    bool any = false;
    int lastCol = 0, lastRow = 0;
    bool found = WalkSheet(sheet, [&](const BiffRecord& r, int depth) {
        if (depth != 0 || !IsCellRecord(r.id) || r.len < 6) return;
        int c = GetU16(r.data + 2);
        int rw = GetU16(r.data);
        switch (r.id) {
            case rec::kMulRk:
            case rec::kMulBlank: {
                if (bDataOnly && r.id == rec::kMulBlank) return;
                std::uint16_t n = MulCount(r, r.id == rec::kMulRk ? 6 : 2);
                if (n == 0) return;
                c += n - 1;
                break;
            }
            case rec::kBlank:
                if (bDataOnly) return;
                break;
            default:
                break;
        }
        // Writers do not always store rows in order (Spreadsheet::WriteExcel
        // writes them as the caller made them): the last row is the largest
        // one, and its column that of the last record in that row (or the
        // largest column of the sheet).
        if (!any || rw > lastRow) {
            lastRow = rw;
            if (!bLargestColumn) lastCol = c;
        } else if (rw == lastRow && !bLargestColumn) {
            lastCol = c;
        }
        if (bLargestColumn) lastCol = any ? std::max(lastCol, c) : c;
        any = true;
    });
    if (!found || !any) return -1;
    col = lastCol;
    row = lastRow;
    return RD_OK;
}

}  // namespace LedrixR
