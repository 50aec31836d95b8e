// Loading a template's records into a write book (TempToNewFile).
//
// The reader holds the template's workbook stream in memory, decrypted when
// it was protected; records are read from it with ReadRecordAt, which never
// hands out a record longer than 8224 bytes or one running past the stream.
// Every fixed-offset field below is read only after the record's length
// was checked against the field's end; a record too short for its layout is
// dropped as a whole (or, for cells, not stored).
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/io/ByteIO.h"
#include "engine/model/CFCB.h"
#include "engine/model/ListEx.h"
#include "engine/model/VarName.h"
#include "engine/model/XlCodes.h"
#include "engine/read/BookReader.h"
#include "engine/read/Loader.h"
#include "engine/read/ReadRecords.h"
#include "engine/read/TemplateFormula.h"
#include "engine/read/TemplateVars.h"
#include "engine/tables/Tables.h"
#include "engine/text/BiffString.h"
#include "engine/text/Unicnv.h"
#include "engine/write/BookFcb.h"
#include "engine/write/FontMetrics.h"
#include "engine/write/StrBlock.h"

namespace LedrixR {

namespace {

// Record identifiers the loader looks at.
enum : std::uint16_t {
    kFORMULA = 0x0006,
    kEOF = 0x000A,
    kPRECISION = 0x000E,
    kPROTECT = 0x0012,
    kPASSWORD = 0x0013,
    kHEADER = 0x0014,
    kFOOTER = 0x0015,
    kEXTERNCOUNT = 0x0016,
    kEXTERNSHEET = 0x0017,
    kNAME = 0x0018,
    kWINDOWPROTECT = 0x0019,
    kVERTICALPAGEBREAKS = 0x001A,
    kHORIZONTALPAGEBREAKS = 0x001B,
    kNOTE = 0x001C,
    kSELECTION = 0x001D,
    kDATEMODE = 0x0022,
    kEXTERNNAME = 0x0023,
    kLEFTMARGIN = 0x0026,
    kRIGHTMARGIN = 0x0027,
    kTOPMARGIN = 0x0028,
    kBOTTOMMARGIN = 0x0029,
    kPRINTHEADERS = 0x002A,
    kPRINTGRIDLINES = 0x002B,
    kFILEPASS = 0x002F,
    kFONT = 0x0031,
    kCONTINUE = 0x003C,
    kWINDOW1 = 0x003D,
    kBACKUP = 0x0040,
    kPANE = 0x0041,
    kCODEPAGE = 0x0042,
    kPLS = 0x004D,
    kDEFCOLWIDTH = 0x0055,
    kXCT = 0x0059,
    kCRN = 0x005A,
    kWRITEACCESS = 0x005C,
    kOBJ = 0x005D,
    kOBJPROTECT = 0x0063,
    kCOLINFO = 0x007D,
    kIMDATA = 0x007F,
    kGUTS = 0x0080,
    kWSBOOL = 0x0081,
    kHCENTER = 0x0083,
    kVCENTER = 0x0084,
    kHIDEOBJ = 0x008D,
    kSORT = 0x0090,
    kPALETTE = 0x0092,
    kLHRECORD = 0x0094,
    kSTANDARDWIDTH = 0x0099,
    kFILTERMODE = 0x009B,
    kFNGROUPCOUNT = 0x009C,
    kAUTOFILTERINFO = 0x009D,
    kAUTOFILTER = 0x009E,
    kSCL = 0x00A0,
    kSETUP = 0x00A1,
    kCOORDLIST = 0x00A9,
    kGCW = 0x00AB,
    kBOOKBOOL = 0x00DA,
    kSCENPROTECT = 0x00DD,
    kXF = 0x00E0,
    kINTERFACEHDR = 0x00E1,
    kINTERFACEEND = 0x00E2,
    kMERGEDCELLS = 0x00E5,
    kBITMAP = 0x00E9,
    kMSODRAWINGGROUP = 0x00EB,
    kMSODRAWING = 0x00EC,
    kMSODRAWINGSELECTION = 0x00ED,
    kOBPROJ = 0x00D3,
    kTABID = 0x013D,
    kLABELRANGES = 0x015F,
    kDSF = 0x0161,
    kXL5MODIFY = 0x0162,
    kSUPBOOK = 0x01AE,
    kPROT4REV = 0x01AF,
    kCONDFMT = 0x01B0,
    kCF = 0x01B1,
    kDVAL = 0x01B2,
    kTXO = 0x01B6,
    kREFRESHALL = 0x01B7,
    kHLINK = 0x01B8,
    kCODENAME = 0x01BA,
    kPROT4REVPASS = 0x01BC,
    kOBNOMACROS = 0x01BD,
    kDV = 0x01BE,
    kEXCEL9FILE = 0x01C0,
    kARRAY = 0x0221,
    kDEFAULTROWHEIGHT = 0x0225,
    kTABLE = 0x0236,
    kWINDOW2 = 0x023E,
    kSTYLE = 0x0293,
    kSHRFMLA = 0x04BC,
    kFORMAT = 0x041E,
    kBOF = 0x0809,
    kPALETTE2 = 0x105C,
};

constexpr std::size_t kFirstConvertedXf = 21;   // XFs from here on get an attribute set
constexpr std::size_t kFontRoom = 79;           // data bytes reserved per FONT record
constexpr std::size_t kMaxDefFontName = 64;     // units kept of the default font name

// Records of the globals kept unchanged in the globals start list.
bool IsKeptGlobal(std::uint16_t id) {
    switch (id) {
        case kPRECISION: case kPROTECT: case kPASSWORD: case kWINDOWPROTECT: case kDATEMODE: case kBACKUP:
        case kCODEPAGE: case kWRITEACCESS: case kHIDEOBJ: case kFNGROUPCOUNT: case 0x00A4: case 0x00BF:
        case 0x00C0: case 0x00C1: case 0x00C2: case 0x00C3: case kBOOKBOOL: case kINTERFACEHDR:
        case kINTERFACEEND: case 0x00EA: case kTABID: case kXL5MODIFY: case kPROT4REV: case kREFRESHALL:
        case kPROT4REVPASS:
            return true;
        default:
            return false;
    }
}

// Records of later versions that older readers skip: identifier 0x0800 or
// above, data starting with the identifier itself and a flags word using
// only its two low bits.
bool IsFutureRecord(const BiffRecord& r) {
    return r.id >= 0x0800 && r.len >= 4 && GetU16(r.data) == r.id && (GetU16(r.data + 2) & ~0x0003u) == 0;
}

bool IsDrawingRecord(std::uint16_t id) {
    switch (id) {
        case kOBJ: case kMSODRAWING: case kMSODRAWINGSELECTION: case kTXO: case kIMDATA: case kCOORDLIST:
        case kBITMAP: case kCONTINUE:
            return true;
        default:
            return false;
    }
}

void Check(int rc) {
    if (rc < 0) throw std::bad_alloc();
}

// One SHRFMLA of a sheet: its range and where its record lies.
//  off size
//    0    2  first row
//    2    2  last row
//    4    1  first column
//    5    1  last column
//    6    2  reserved (use count)
//    8    2  token length cce
//   10  cce  tokens, then the data of array constants
struct SharedFmla {
    std::uint16_t m_wRow1, m_wRow2;
    std::uint8_t m_byCol1, m_byCol2;
    std::uint32_t m_dwPos;   // stream offset of the record header
};

// FORMULA 0x0006 fields the loader uses (BIFF5 and BIFF8):
//    0  2  row        2  2  column       4  2  XF
//    6  8  cached result: a double unless bytes 12-13 are FF FF; then byte 6
//          is 0 text (a STRING record follows), 1 boolean, 2 error, 3 empty
//   14  2  options: bit 0 always calculate, bit 3 part of a shared formula
//   16  4  reserved
//   20  2  token length cce
//   22 cce tokens (ptgExp 0x01: row u16, column u16 of the formula's first
//          cell), then the data of array constants
constexpr std::size_t kFmlaTokens = 22;

bool FormulaWantsString(const std::uint8_t* d) { return GetU16(d + 12) == 0xFFFF && d[6] == 0; }

class CTemplateLoad {
public:
    CTemplateLoad(CFCB& book, TBookFcb& fcb, CBookReader& rd)
        : m_book(book), m_fcb(fcb), m_rd(rd), m_stream(rd.StreamBytes()), m_b8(rd.IsBiff8()),
          m_maxRow(rd.IsBiff8() ? 65536u : 16384u), m_kw(CVarKeyword::Current()),
          m_strKeyword(m_kw.KeyWord()), m_nInsertMode(m_kw.Mode()) {}

    int Run();

private:
    // ---- globals ----
    int TakeStrings();
    void Globals();
    void GlobalXti(const std::uint8_t* p, std::size_t n);
    void FirstFont(const BiffRecord& r);

    // ---- sheets ----
    void Sheet(int n);
    void CollectShared(std::uint32_t bof);
    void SheetRecord(CSCB& s, const BiffRecord& r, std::size_t& pos);
    void StoreCell(CSCB& s, std::uint16_t id, std::span<const std::uint8_t> data,
                   std::span<const std::uint8_t> trailer = {});
    void Widen(CSCB& s, std::uint32_t key);
    void TextCell(CSCB& s, const BiffRecord& r);
    void Formula(CSCB& s, const BiffRecord& r);
    void FormulaString(CSCB& s, const BiffRecord& r, std::size_t& pos);
    void StoreHeld(CSCB& s);
    bool ExpandShared(std::uint32_t col, std::uint32_t row, std::uint32_t acol, std::uint32_t arow);
    void Drawing(CSCB& s, const BiffRecord& r, std::size_t& pos);
    void AppendDrawing(CSCB& s, const BiffRecord& r, std::uint32_t textFlag, std::span<const std::uint8_t> data);
    void TxoBookkeeping(CSCB& s, const BiffRecord& r);
    void ColInfo(CSCB& s, const BiffRecord& r);
    void PageBreaks(std::vector<std::uint16_t>& out, const BiffRecord& r);
    bool IsKeyword(std::u16string_view text) const { return m_kw.IsKeyWord(text); }
    bool TextIsKeyword(const std::uint8_t* body, std::size_t avail, std::size_t cch, std::u16string& full);
    bool CellTextIsKeyword(const BiffRecord& r, std::u16string& full);

    CFCB& m_book;
    TBookFcb& m_fcb;
    CBookReader& m_rd;
    std::span<const std::uint8_t> m_stream;
    bool m_b8;
    std::uint32_t m_maxRow;
    // The process keyword and insert mode, as they were when the load began.
    CVarKeyword m_kw;
    std::u16string_view m_strKeyword;
    std::int32_t m_nInsertMode;
    std::uint32_t m_dwStrings = 0;   // strings of the template's table actually present

    // Globals: the record that last set the continuation tracker.
    enum class Tracker { None, Xti, DrawGroup, Other };
    Tracker m_tracker = Tracker::None;
    std::uint32_t m_dwXtiLeft = 0;            // XTI entries the EXTERNSHEET count still announces
    std::vector<std::uint8_t> m_xtiPiece;     // an entry cut by a record boundary
    bool m_bFirstFont = true;

    // Sheet state.
    std::vector<SharedFmla> m_shared;
    std::unordered_map<std::uint32_t, std::uint32_t> m_sharedAt;   // (row << 8 | col) -> first index
    std::size_t m_nSharedBudget = 0;   // steps left for searches that miss the first-cell index
    std::uint16_t m_wLastId = 0;       // last record that was not CONTINUE
    // The formula being assembled: FORMULA data, then its ARRAY or TABLE
    // and its STRING records in file form.
    bool m_bHeld = false;
    bool m_bHeldWantsString = false;
    bool m_bHeldHasArray = false;
    bool m_bHeldArrayFormula = false;   // ptgExp without the shared bit: widened by its ARRAY only
    std::vector<std::uint8_t> m_held;
    std::vector<std::uint8_t> m_heldTrail;
    std::uint32_t m_dwArrayFirst = 0, m_dwArrayLast = 0;
    // Drawings.
    std::uint32_t m_dwDrawCounter = 0;
    std::size_t m_nTxo = 0;            // text boxes (TXO records) met so far
    int m_nTxoStage = 0;               // 0 none, 1 text CONTINUE expected, 2 runs CONTINUE expected
    std::size_t m_nTxoIndex = 0;       // the TXO's place in the drawing list
    std::size_t m_nTxoBox = 0;         // its text-box number
    std::uint16_t m_wTxoTextLen = 0, m_wTxoRunLen = 0;
    std::u16string m_txoText;
    bool m_bTxoKeyword = false;
    std::vector<std::uint8_t> m_scratch;
    std::u16string m_text;
};

// ---------------------------------------------------------------------------
// Globals

int CTemplateLoad::TakeStrings() {
    StrBlock* sst = m_fcb.Sst();
    if (!m_b8) return 0;
    if (!sst) return -1;
    const auto& blocks = m_rd.Sst().Blocks();
    if (sst->TakeOverTemplate(blocks, m_rd.Sst().BucketSize()) != SB_OK) {
        // A table too damaged to keep (an SST shorter than its header):
        // the book starts a table of its own and the string cells of the
        // template keep only their formats.
        if (sst->TakeOverTemplate({}, m_rd.Sst().BucketSize()) != SB_OK) return -1;
    }
    m_dwStrings = sst->BaseCount();
    return 0;
}

void CTemplateLoad::GlobalXti(const std::uint8_t* p, std::size_t n) {
    // EXTERNSHEET data after its count: 6-byte entries (SUPBOOK index, first
    // sheet, last sheet), going on in CONTINUE records.
    while (n > 0 && m_dwXtiLeft > 0) {
        const std::size_t take = std::min(n, 6 - m_xtiPiece.size());
        m_xtiPiece.insert(m_xtiPiece.end(), p, p + take);
        p += take;
        n -= take;
        if (m_xtiPiece.size() == 6) {
            const std::uint8_t* e = m_xtiPiece.data();
            m_book.m_lstXti.push_back(XTI_t{GetU16(e), GetU16(e + 2), GetU16(e + 4)});
            m_xtiPiece.clear();
            --m_dwXtiLeft;
        }
    }
}

// FONT 0x0031 (BIFF5 and BIFF8):
//    0  2  height (twips)      2  2  options     4  2  colour    6  2  weight
//    8  2  escapement         10  1  underline  11  1  family   12  1  charset
//   13  1  reserved           14  1  name length in characters
//   15     BIFF8: option byte, characters; BIFF5: code-page bytes
void CTemplateLoad::FirstFont(const BiffRecord& r) {
    if (r.len < 15) return;
    const std::uint16_t twips = GetU16(r.data);
    std::u16string name = DecodeBiffBody(r.data + 15, r.len - 15u, r.data[14], m_b8);
    if (name.size() > kMaxDefFontName) name.resize(kMaxDefFontName);
    if (!name.empty()) m_book.m_strDefFontName = name;
    if (twips > 0) m_book.m_dDefFontSize = twips / 20.0;
}

void CTemplateLoad::Globals() {
    const std::size_t sheets = m_book.SheetCount();
    bool bFirst = true;
    BiffRecord r;
    std::size_t pos = 0;
    while (ReadRecordAt(m_stream, pos, r)) {
        pos = r.Next();
        if (r.id == kEOF) break;
        const std::span<const std::uint8_t> data(r.data, r.len);
        Tracker set = m_tracker;   // unchanged unless the row says so
        if (bFirst && r.id == kBOF) {
            // The globals' BOF: the history flags' byte 8 and, in BIFF8, the
            // lowest BIFF version byte 13 say "saved by a BIFF8 writer".  A
            // BIFF5 BOF is 8 bytes long and keeps what it has.
            m_scratch.assign(data.begin(), data.end());
            if (m_scratch.size() > 8) m_scratch[8] = 0xC9;
            if (m_b8 && m_scratch.size() > 13) m_scratch[13] = 0x03;
            Check(m_book.m_lstGlobStart.apd(kBOF, m_scratch));
            bFirst = false;
            continue;
        }
        bFirst = false;
        switch (r.id) {
            case kWINDOW1:
                Check(m_book.m_lstGlobStart.apd(r.id, data));
                if (r.len >= 12) {
                    const std::uint16_t active = GetU16(r.data + 10);
                    m_book.m_wActiveSheet = active < sheets ? active : 0;
                }
                break;
            case kOBPROJ:
                Check(m_book.m_lstGlobStart.apd(r.id, data));
                m_book.m_dwProjectFlags |= 1;
                break;
            case kOBNOMACROS:
                Check(m_book.m_lstGlobStart.apd(r.id, data));
                m_book.m_dwProjectFlags |= 2;
                break;
            case kCODENAME:
                if (m_book.m_dwProjectFlags)
                    Check(m_book.m_lstGlobStart.apd(r.id, data));
                else
                    set = Tracker::Other;
                break;
            case kDSF:
                Check(m_book.m_lstGlobStart.apd(r.id, data));
                if (m_b8) Check(m_book.m_lstGlobStart.apd(kEXCEL9FILE));
                break;
            case kFONT:
                Check(m_book.m_lstFnt.fontapd(r.id, data, kFontRoom));
                if (m_bFirstFont) FirstFont(r);
                m_bFirstFont = false;
                break;
            case kFORMAT:
                Check(m_book.m_lstFmt.apd(r.id, data));
                if (r.len >= 2 && GetU16(r.data) >= m_book.m_nNextFmtNo) m_book.m_nNextFmtNo = GetU16(r.data) + 1;
                break;
            case kXF: {
                // Each XF keeps its number (its place in the list); from 21 on
                // its attribute set is the list entry of the same number.
                const std::size_t number = m_book.m_lstXF.Count();
                Check(m_book.m_lstXF.apd(r.id, data));
                if (number >= kFirstConvertedXf) {
                    CELLATTR_t a;
                    SetXfToAttr(data, m_b8, a);   // a record too short converts to all zero
                    m_book.m_lstAttr.push_back(a.ToSet());
                }
                break;
            }
            case kSTYLE:
                Check(m_book.m_lstStl.apd(r.id, data));
                break;
            case kPALETTE:
            case kPALETTE2:
                Check(m_book.m_lstPalette.apd(r.id, data));
                break;
            case rec::kBoundSheet:
            case rec::kRecalcId:
                // Taken from the reader's directory and copy.
                break;
            case kMSODRAWINGGROUP:
                Check(m_book.m_lstDrawGroup.apd(r.id, data));
                set = Tracker::DrawGroup;
                break;
            case kNAME:
                Check(m_book.m_lstNames.apd(r.id, data));
                break;
            case kEXTERNSHEET:
                if (m_b8) {
                    m_xtiPiece.clear();
                    m_dwXtiLeft = r.len >= 2 ? GetU16(r.data) : 0;
                    if (r.len > 2) GlobalXti(r.data + 2, r.len - 2u);
                    m_book.m_nExtSheetCount = 0;
                    set = Tracker::Xti;
                } else {
                    ++m_book.m_nExtSheetCount;
                    m_book.m_extSheetCopy.assign(data.begin(), data.end());
                    Check(m_book.m_lstNames.apd(r.id, data));
                }
                break;
            case kEXTERNCOUNT:
            case kEXTERNNAME:
            case kXCT:
            case kCRN:
            case kSUPBOOK:
                if (m_b8) {
                    Check(m_book.m_lstSupBook.apd(r.id, data));
                    // SUPBOOK: sheet count (u16), then 0x0401 for the own
                    // book, 0x3A01 for add-in functions, or the length of the
                    // path of another workbook (or DDE / OLE source).
                    if (r.id == kSUPBOOK && r.len >= 4) {
                        const std::uint16_t kind = GetU16(r.data + 2);
                        if (kind != 0x0401 && kind != 0x3A01) m_fcb.m_bTemplateLink = 1;
                    }
                } else {
                    Check(m_book.m_lstNames.apd(r.id, data));
                }
                break;
            case kCONTINUE:
                // Goes with the record that last set the tracker; leaves it.
                if (m_tracker == Tracker::Xti)
                    GlobalXti(r.data, r.len);
                else if (m_tracker == Tracker::DrawGroup)
                    Check(m_book.m_lstDrawGroup.apd(r.id, data));
                break;
            default:
                if (IsKeptGlobal(r.id)) {
                    Check(m_book.m_lstGlobStart.apd(r.id, data));
                } else if (m_b8 && IsFutureRecord(r)) {
                    Check(m_book.m_lstFuture.apd(r.id, data));
                    set = Tracker::Other;
                } else {
                    // FILEPASS (the stream is decrypted), SST, EXTSST,
                    // BOUNDSHEET, USESELFS, COUNTRY, EXCEL9FILE, ...: rebuilt
                    // by the writer or not written.
                    set = Tracker::Other;
                }
                break;
        }
        m_tracker = set;
    }
}

// ---------------------------------------------------------------------------
// Sheets

void CTemplateLoad::Widen(CSCB& s, std::uint32_t key) {
    if (key < s.m_dwFirstKey) s.m_dwFirstKey = key;
    if (static_cast<std::int64_t>(key) > s.m_nLastKey) s.m_nLastKey = static_cast<std::int32_t>(key);
}

void CTemplateLoad::StoreCell(CSCB& s, std::uint16_t id, std::span<const std::uint8_t> data,
                              std::span<const std::uint8_t> trailer) {
    if (data.size() < 6) return;
    const std::uint32_t row = GetU16(data.data());
    if (row >= m_maxRow) return;
    // ListEx refuses a malformed cell (column above 255, a run whose span
    // does not match its length) and leaves the list as it was.
    if (s.m_cells.Insert(id, data, trailer) < 0) return;
    std::uint32_t last = GetU16(data.data() + 2);
    if (id == kRecMULRK || id == kRecMULBLANK) last = GetU16(data.data() + data.size() - 2);
    Widen(s, row * 256 + GetU16(data.data() + 2));
    Widen(s, row * 256 + last);
}

// A stored text's first characters against the keyword, without decoding
// the text; the whole text into `full` only when it is a keyword.  body:
// BIFF8 an option byte and the characters, BIFF5 code-page bytes; cch the
// character count (BIFF5: bytes).
bool CTemplateLoad::TextIsKeyword(const std::uint8_t* body, std::size_t avail, std::size_t cch, std::u16string& full) {
    const std::size_t k = m_strKeyword.size();
    if (k == 0) return false;
    if (m_b8) {
        if (cch < k || avail < 1) return false;
        const bool wide = body[0] & 1;
        if (avail - 1 < (wide ? 2 * k : k)) return false;
        for (std::size_t i = 0; i < k; ++i) {
            const char16_t c = wide ? static_cast<char16_t>(GetU16(body + 1 + 2 * i)) : body[1 + i];
            if (c != m_strKeyword[i]) return false;
        }
    } else {
        // Code page 932: a keyword of ASCII characters is its own bytes.
        const std::size_t n = std::min(cch, avail);
        bool ascii = true;
        for (char16_t c : m_strKeyword) ascii = ascii && c < 0x80;
        if (ascii) {
            if (n < k) return false;
            for (std::size_t i = 0; i < k; ++i)
                if (body[i] != m_strKeyword[i]) return false;
        } else {
            const std::size_t pre = Cp932CutLength(std::string_view(reinterpret_cast<const char*>(body), n),
                                                   std::min(n, 2 * k));
            if (!IsKeyword(Cp932ToUtf16(std::string_view(reinterpret_cast<const char*>(body), pre)))) return false;
        }
    }
    full = DecodeBiffBody(body, avail, cch, m_b8);
    return IsKeyword(full);
}

//   LABEL 0x0204, RSTRING 0x00D6: row, column, XF, character count (u16) at
//   6, the text from 8 (RSTRING's formatting runs follow it).
bool CTemplateLoad::CellTextIsKeyword(const BiffRecord& r, std::u16string& full) {
    if (r.len < 8) return false;
    return TextIsKeyword(r.data + 8, r.len - 8u, GetU16(r.data + 6), full);
}

void CTemplateLoad::TextCell(CSCB& s, const BiffRecord& r) {
    const std::span<const std::uint8_t> data(r.data, r.len);
    if (r.id == rec::kLabelSst) {
        // LABELSST 0x00FD: row, column, XF, string index (u32).
        if (r.len < 10) return;
        const std::uint32_t n = GetU32(r.data + 6);
        bool blank = n >= m_dwStrings;   // a string the table does not hold: keep the cell's format only
        if (!blank && !(m_nInsertMode & kVimNoCell)) {
            std::u16string_view text;
            if (m_rd.SharedString(n, text) && IsKeyword(text)) {
                Check(RegisterTemplateVar(s, text, GetU16(r.data), GetU16(r.data + 2),
                                          static_cast<std::int16_t>(GetU16(r.data + 4))));
                blank = true;
            }
        }
        if (blank) {
            StoreCell(s, kRecBLANK, data.first(6));
            return;
        }
        StoreCell(s, r.id, data);
        return;
    }
    if (r.len < 8) return;
    if (!(m_nInsertMode & kVimNoCell) && CellTextIsKeyword(r, m_text)) {
        Check(RegisterTemplateVar(s, m_text, GetU16(r.data), GetU16(r.data + 2),
                                  static_cast<std::int16_t>(GetU16(r.data + 4))));
        StoreCell(s, kRecBLANK, data.first(6));
        return;
    }
    StoreCell(s, r.id, data);
}

void CTemplateLoad::CollectShared(std::uint32_t bof) {
    m_shared.clear();
    m_sharedAt.clear();
    BiffRecord r;
    std::size_t pos = bof;
    int depth = 0;
    bool first = true;
    while (ReadRecordAt(m_stream, pos, r)) {
        pos = r.Next();
        if (r.id == kBOF) {
            if (!first) ++depth;
            first = false;
            continue;
        }
        first = false;
        if (r.id == kEOF) {
            if (depth == 0) break;
            --depth;
            continue;
        }
        if (depth != 0 || r.id != kSHRFMLA || r.len < 10) continue;
        if (10u + GetU16(r.data + 8) > r.len) continue;
        SharedFmla f{GetU16(r.data), GetU16(r.data + 2), r.data[4], r.data[5], r.pos};
        if (f.m_wRow1 > f.m_wRow2 || f.m_byCol1 > f.m_byCol2) continue;
        m_sharedAt.emplace((static_cast<std::uint32_t>(f.m_wRow1) << 8) | f.m_byCol1,
                           static_cast<std::uint32_t>(m_shared.size()));
        m_shared.push_back(f);
    }
    // Searches for anchors that are not a shared formula's first cell (which
    // real files never need) get a bounded number of steps per sheet.
    m_nSharedBudget = 1u << 20;
}

// Replaces the held formula's expression by the shared one whose range
// holds the anchor (arow, acol), expanded for the cell (col, row).  False
// when there is none or it cannot be expanded.
bool CTemplateLoad::ExpandShared(std::uint32_t col, std::uint32_t row, std::uint32_t acol, std::uint32_t arow) {
    const SharedFmla* hit = nullptr;
    if (arow <= 0xFFFF && acol <= 0xFF) {
        if (auto it = m_sharedAt.find((arow << 8) | acol); it != m_sharedAt.end()) hit = &m_shared[it->second];
    }
    if (!hit) {
        // The first record in file order whose range contains the anchor,
        // stopping at one that starts after it.
        for (const SharedFmla& f : m_shared) {
            if (m_nSharedBudget == 0) break;
            --m_nSharedBudget;
            if (f.m_wRow1 > arow || (f.m_wRow1 == arow && f.m_byCol1 > acol)) break;
            if (arow >= f.m_wRow1 && arow <= f.m_wRow2 && acol >= f.m_byCol1 && acol <= f.m_byCol2) {
                hit = &f;
                break;
            }
        }
    }
    if (!hit) return false;
    BiffRecord sr;
    if (!ReadRecordAt(m_stream, hit->m_dwPos, sr) || sr.len < 10) return false;
    const std::size_t cce = GetU16(sr.data + 8);
    // Tokens and the array constants after them.
    const std::size_t extra = sr.len - 10u;
    if (cce > extra || kFmlaTokens + extra > kMaxRecordData) return false;
    m_scratch.assign(m_held.begin(), m_held.begin() + kFmlaTokens);
    m_scratch.insert(m_scratch.end(), sr.data + 10, sr.data + sr.len);
    if (ExpandSharedTokens(std::span<std::uint8_t>(m_scratch.data() + kFmlaTokens, cce), col, row, m_b8) != 0)
        return false;   // an unknown token
    m_scratch[14] = 0x03;   // always calculate, calculate on load; no longer shared
    m_scratch[15] = 0x00;
    PutU32(m_scratch.data() + 16, 0);
    PutU16(m_scratch.data() + 20, static_cast<std::uint16_t>(cce));
    m_held.swap(m_scratch);
    return true;
}

void CTemplateLoad::Formula(CSCB& s, const BiffRecord& r) {
    StoreHeld(s);
    if (r.len < kFmlaTokens) return;
    const std::size_t cce = GetU16(r.data + 20);
    if (kFmlaTokens + cce > r.len) return;
    const std::uint32_t row = GetU16(r.data), col = GetU16(r.data + 2);
    if (row >= m_maxRow || col > 255) return;
    m_held.assign(r.data, r.data + r.len);
    m_heldTrail.clear();
    m_bHeld = true;
    m_bHeldHasArray = false;
    m_bHeldArrayFormula = false;
    const bool exp = cce >= 5 && r.data[kFmlaTokens] == 0x01;
    if (r.data[14] & 0x08) {
        // Part of a shared formula.  The SHRFMLA records are not written, so
        // a cell whose shared formula is missing (or cannot be expanded)
        // loses the mark and keeps its cached result; readers would
        // otherwise refuse the sheet looking for the shared formula.
        if (!exp || !ExpandShared(col, row, GetU16(r.data + 25), GetU16(r.data + 23))) m_held[14] &= 0xF7;
    } else if (exp) {
        m_bHeldArrayFormula = true;
    }
    m_held[14] |= 0x01;   // always calculate
    m_bHeldWantsString = FormulaWantsString(m_held.data());
}

void CTemplateLoad::FormulaString(CSCB& s, const BiffRecord& r, std::size_t& pos) {
    // STRING 0x0207: character count (u16); BIFF8 an option byte and the
    // characters, going on in CONTINUE records that each start with an
    // option byte; BIFF5 code-page bytes.  The CONTINUEs that carry the
    // rest of its characters travel with it; any after them are dropped.
    std::size_t end = pos, next = pos;
    if (m_b8 && r.len >= 3) {
        const std::size_t cch = GetU16(r.data);
        std::size_t have = (r.len - 3u) / ((r.data[2] & 1) ? 2 : 1);
        BiffRecord c;
        while (have < cch && ReadRecordAt(m_stream, end, c) && c.id == kCONTINUE && c.len >= 1) {
            end = c.Next();
            have += (c.len - 1u) / ((c.data[0] & 1) ? 2 : 1);
        }
    }
    next = end;
    BiffRecord c;
    while (ReadRecordAt(m_stream, next, c) && c.id == kCONTINUE) next = c.Next();
    if (!m_bHeld || !m_bHeldWantsString) {
        pos = next;   // a STRING of no formula: dropped with its CONTINUEs
        return;
    }
    bool keyword = false;
    if (!(m_nInsertMode & kVimNoFormula) && r.len >= 2) {
        keyword = TextIsKeyword(r.data + 2, r.len - 2u, GetU16(r.data), m_text);
        if (keyword)
            Check(RegisterTemplateVar(s, m_text, GetU16(m_held.data()), GetU16(m_held.data() + 2),
                                      static_cast<std::int16_t>(GetU16(m_held.data() + 4))));
    }
    if (keyword) {
        std::memset(m_held.data() + 6, 0, 8);   // the cached result becomes the number 0
    } else {
        m_heldTrail.insert(m_heldTrail.end(), m_stream.begin() + r.pos, m_stream.begin() + end);
    }
    m_bHeldWantsString = false;
    pos = next;
    StoreHeld(s);
}

void CTemplateLoad::StoreHeld(CSCB& s) {
    if (!m_bHeld) return;
    m_bHeld = false;
    if (m_bHeldWantsString) {
        // A text result whose STRING never came: an empty text is cached, so
        // that readers do not look for a STRING record that is not there.
        m_held[6] = 3;
        std::memset(m_held.data() + 7, 0, 5);
    }
    const std::uint32_t row = GetU16(m_held.data()), col = GetU16(m_held.data() + 2);
    if (s.m_cells.Insert(kRecFORMULA, m_held, m_heldTrail) < 0) return;
    if (m_bHeldArrayFormula) {
        if (m_bHeldHasArray) {
            Widen(s, m_dwArrayFirst);
            Widen(s, m_dwArrayLast);
        }
    } else {
        Widen(s, row * 256 + col);
    }
}

void CTemplateLoad::ColInfo(CSCB& s, const BiffRecord& r) {
    // COLINFO 0x007D: first column, last column, width, XF, options,
    // reserved (12 bytes; some writers end after the options).  Excel
    // writes a last column of 256 for "to the end": kept as 255, so column
    // bit fields stay within 256 columns.
    if (r.len < 10) return;
    const std::uint16_t first = GetU16(r.data);
    const std::uint16_t last = std::min<std::uint16_t>(GetU16(r.data + 2), 255);
    if (first > last) return;
    // Records stay ordered and apart, as column width changes expect.
    for (const ListRec& o : s.m_lstCol.Recs()) {
        if (o.len < 4) continue;
        const std::uint16_t of = GetU16(o.bytes.data()), ol = GetU16(o.bytes.data() + 2);
        if (first <= ol && last >= of) return;   // overlaps a column range already there
    }
    std::array<std::uint8_t, 12> d{};
    std::memcpy(d.data(), r.data, std::min<std::size_t>(r.len, 12));
    PutU16(d.data() + 2, last);
    Check(s.m_lstCol.srtapd(kCOLINFO, d, 0, first, last, false));
}

void CTemplateLoad::PageBreaks(std::vector<std::uint16_t>& out, const BiffRecord& r) {
    // HORIZONTALPAGEBREAKS 0x001B / VERTICALPAGEBREAKS 0x001A: count (u16),
    // then per break BIFF8 the row or column and its extent (6 bytes), BIFF5
    // the row or column (2 bytes).
    if (r.len < 2) return;
    const std::size_t size = m_b8 ? 6 : 2;
    const std::size_t n = std::min<std::size_t>(GetU16(r.data), (r.len - 2u) / size);
    out.clear();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(GetU16(r.data + 2 + i * size));
}

void CTemplateLoad::AppendDrawing(CSCB& s, const BiffRecord& r, std::uint32_t textFlag,
                                  std::span<const std::uint8_t> data) {
    Check(s.m_lstDraw.Imgapd(r.id, data, m_dwDrawCounter++, textFlag, true));
}

// TXO 0x01B6 (text box), BIFF5 and BIFF8:
//    0  2  options      2  2  rotation     4  6  reserved
//   10  2  text length in characters      12  2  bytes of formatting runs
//   14  4  reserved (font of an empty box)
// The text follows in CONTINUE records (BIFF8: each starting with an
// option byte, bit 0 UTF-16; BIFF5: code-page bytes), then one CONTINUE of
// formatting runs, 8 bytes per run (first character, font, reserved).
void CTemplateLoad::TxoBookkeeping(CSCB& s, const BiffRecord& r) {
    if (r.id == kTXO) {
        m_nTxoBox = m_nTxo++;
        m_nTxoStage = 0;
        if (r.len < 14) {
            AppendDrawing(s, r, 1, {r.data, r.len});
            return;
        }
        m_nTxoIndex = s.m_lstDraw.Count();
        m_wTxoTextLen = GetU16(r.data + 10);
        m_wTxoRunLen = GetU16(r.data + 12);
        m_txoText.clear();
        m_bTxoKeyword = false;
        m_nTxoStage = 1;
        AppendDrawing(s, r, 1, {r.data, r.len});
        return;
    }
    if (r.id == kMSODRAWING) {
        // A text box whose TXO had no text carries no variable.
        if (m_nTxoStage == 1) SetTextBoxFlag(s, m_nTxoBox, false);
        m_nTxoStage = 0;
        AppendDrawing(s, r, 0, {r.data, r.len});
        return;
    }
    if (r.id == kCONTINUE && m_nTxoStage == 1) {
        // The text (or a piece of it).
        if (m_b8) {
            if (r.len >= 1)
                m_txoText += DecodeBiffBody(r.data, r.len, m_wTxoTextLen - std::min<std::size_t>(m_wTxoTextLen, m_txoText.size()), true);
        } else {
            m_txoText += DecodeBiffBody(r.data, r.len, r.len, false);
        }
        if (m_txoText.size() >= m_wTxoTextLen || !m_b8) {
            m_bTxoKeyword = !(m_nInsertMode & kVimNoTextBox) && IsKeyword(TrimBlanks(m_txoText));
            SetTextBoxFlag(s, m_nTxoBox, m_bTxoKeyword);
            m_nTxoStage = 2;
        }
        AppendDrawing(s, r, 1, {r.data, r.len});
        return;
    }
    if (r.id == kCONTINUE && m_nTxoStage == 2) {
        // The formatting runs.  A variable's text is replaced as a whole
        // later, so only the first run's font is worth keeping.
        m_nTxoStage = 0;
        if (m_bTxoKeyword && r.len > 16 && r.len == m_wTxoRunLen) {
            m_scratch.assign(r.data, r.data + 16);
            std::memset(m_scratch.data() + 8, 0, 8);
            std::uint8_t v[2];
            PutU16(v, 16);
            Check(s.m_lstDraw.Patch(m_nTxoIndex, 12, v));
            AppendDrawing(s, r, 1, m_scratch);
            return;
        }
        AppendDrawing(s, r, 1, {r.data, r.len});
        return;
    }
    m_nTxoStage = 0;
    AppendDrawing(s, r, 0, {r.data, r.len});
}

void CTemplateLoad::Drawing(CSCB& s, const BiffRecord& r, std::size_t& pos) {
    // OBJ 0x005D starts with the common object data: BIFF8 sub-record
    // ft = 0x15, cb, object type at offset 4; BIFF5 object count (u32) and
    // the object type at offset 4.  A chart (type 5) is followed by its own
    // BOF .. EOF substream, kept with the drawing in file order.
    if (r.id == kOBJ && r.len >= 6 && GetU16(r.data + 4) == 5) {
        AppendDrawing(s, r, 0, {r.data, r.len});
        BiffRecord c;
        if (!ReadRecordAt(m_stream, pos, c) || c.id != kBOF) return;
        int depth = 0;
        while (ReadRecordAt(m_stream, pos, c)) {
            pos = c.Next();
            if (c.id == kBOF) ++depth;
            if (c.id == kMSODRAWING || c.id == kTXO || c.id == kCONTINUE)
                TxoBookkeeping(s, c);
            else {
                m_nTxoStage = 0;
                AppendDrawing(s, c, 0, {c.data, c.len});
            }
            if (c.id == kEOF && --depth == 0) break;
        }
        return;
    }
    TxoBookkeeping(s, r);
}

void CTemplateLoad::SheetRecord(CSCB& s, const BiffRecord& r, std::size_t& pos) {
    const std::span<const std::uint8_t> data(r.data, r.len);
    // The formula being assembled ends at any record but its own.
    if (m_bHeld && r.id != kSHRFMLA && r.id != kARRAY && r.id != kTABLE && r.id != rec::kString) StoreHeld(s);
    const std::uint16_t lastId = m_wLastId;
    if (r.id != kCONTINUE) m_wLastId = r.id;

    switch (r.id) {
        case rec::kBlank:
        case rec::kNumber:
        case rec::kBoolErr:
        case rec::kRk:
        case rec::kMulRk:
        case rec::kMulBlank: {
            // Shortest data of each: row, column, XF and the value.
            const std::size_t min = r.id == rec::kNumber ? 14 : r.id == rec::kBoolErr ? 8 : r.id == rec::kRk ? 10 : 6;
            if (r.len >= min) StoreCell(s, r.id, data);
            break;
        }
        case rec::kLabelSst:
        case rec::kLabel:
        case rec::kRString:
            TextCell(s, r);
            break;
        case kFORMULA:
            Formula(s, r);
            break;
        case kARRAY:
        case kTABLE:
            // ARRAY: range (first row, last row u16, first column, last
            // column u8), options, reserved, the shared tokens.  TABLE: the
            // range and the input cells of a data table.  Both belong to the
            // FORMULA before them and are written right after it.
            if (m_bHeld && !m_bHeldHasArray && m_heldTrail.empty() && r.len >= 6) {
                m_heldTrail.insert(m_heldTrail.end(), m_stream.begin() + r.pos, m_stream.begin() + r.Next());
                m_bHeldHasArray = true;
                m_dwArrayFirst = GetU16(r.data) * 256u + r.data[4];
                m_dwArrayLast = GetU16(r.data + 2) * 256u + r.data[5];
            }
            break;
        case rec::kString:
            FormulaString(s, r, pos);
            break;
        case kSHRFMLA:
            break;
        case rec::kRow:
            if (r.len >= 16 && GetU16(r.data) < m_maxRow) Check(s.m_rows.srtapd(r.id, data.first(16), GetU16(r.data)));
            break;
        case kCOLINFO:
            ColInfo(s, r);
            break;
        case kMERGEDCELLS:
            // Count (u16), then 8-byte ranges: first row, last row, first
            // column, last column.  BIFF5 has no merged cells of its own;
            // Gnumeric writes the BIFF8 record there too, which readers
            // honour: kept as it is.
            if (!m_b8) {
                Check(s.m_lstEnd.apd(r.id, data));
            } else if (r.len >= 2) {
                const std::size_t n = std::min<std::size_t>(GetU16(r.data), (r.len - 2u) / 8);
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint8_t* e = r.data + 2 + 8 * i;
                    const std::uint16_t r1 = GetU16(e), r2 = GetU16(e + 2), c1 = GetU16(e + 4), c2 = GetU16(e + 6);
                    if (r1 > r2 || r2 >= m_maxRow || c1 > c2 || c2 > 255) continue;
                    s.m_merges.push_back({r1, r2, c1, c2});
                }
            }
            break;
        case kPROTECT:
        case kPASSWORD:
        case kOBJPROTECT:
        case kSCENPROTECT:
            Check(s.m_lstKept.apd(r.id, data));
            s.m_bProtected = 1;
            if (r.len >= 2 && GetU16(r.data) == 1) m_book.m_bProtectFlag = 1;
            break;
        case kEXTERNCOUNT:
        case kEXTERNSHEET:
        case kEXTERNNAME:
            if (!m_b8) {
                Check(s.m_lstKept.apd(r.id, data));
                if (r.id == kEXTERNSHEET) ++m_book.m_nExtSheetCount;
            }
            break;
        case kHEADER:
            s.m_header.assign(data.begin(), data.end());
            s.m_bHasHeader = true;
            break;
        case kFOOTER:
            s.m_footer.assign(data.begin(), data.end());
            s.m_bHasFooter = true;
            break;
        case kSELECTION:
            s.m_selection.assign(data.begin(), data.end());
            break;
        case kPLS:
            s.m_pls.assign(data.begin(), data.end());
            s.m_lstPlsCont.Release();
            break;
        case kCODENAME:
            s.m_codeName.assign(data.begin(), data.end());
            break;
        case kHORIZONTALPAGEBREAKS:
            PageBreaks(s.m_hBreaks, r);
            break;
        case kVERTICALPAGEBREAKS:
            PageBreaks(s.m_vBreaks, r);
            break;
        case kLEFTMARGIN:
            if (r.len >= 8) s.m_dLeftMargin = GetF64(r.data);
            break;
        case kRIGHTMARGIN:
            if (r.len >= 8) s.m_dRightMargin = GetF64(r.data);
            break;
        case kTOPMARGIN:
            if (r.len >= 8) s.m_dTopMargin = GetF64(r.data);
            break;
        case kBOTTOMMARGIN:
            if (r.len >= 8) s.m_dBottomMargin = GetF64(r.data);
            break;
        case kSETUP:
            // SETUP 0x00A1: paper, scale, first page, fit width, fit height,
            // options (word 10), resolutions (words 12, 14), header and
            // footer margins (doubles at 16, 24), copies (word 32).
            if (r.len >= 34) {
                std::memcpy(s.m_setup.data(), r.data, 34);
                const std::uint16_t f = GetU16(r.data + 10);
                s.m_wLeftToRight = f & 0x0001;
                s.m_wPortrait = (f & 0x0002) ? 2 : 0;
                s.m_wBlackWhite = (f >> 3) & 1;
                s.m_wDraft = (f >> 4) & 1;
                s.m_wPrintNotes = (f >> 5) & 1;
                s.m_wUseFirstPage = (f >> 7) & 1;
                s.m_wNotesAtEnd = (f >> 9) & 1;
            }
            break;
        case kPRINTHEADERS:
            if (r.len >= 2) s.m_wPrintHeaders = GetU16(r.data);
            break;
        case kPRINTGRIDLINES:
            if (r.len >= 2) s.m_wPrintGrid = GetU16(r.data);
            break;
        case kHCENTER:
            if (r.len >= 2) s.m_wHCenter = GetU16(r.data);
            break;
        case kVCENTER:
            if (r.len >= 2) s.m_wVCenter = GetU16(r.data);
            break;
        case kSTANDARDWIDTH:
            if (r.len >= 2) s.m_wStdWidth = GetU16(r.data);
            break;
        case kWSBOOL:
            if (r.len >= 2) {
                s.m_wWsBool = GetU16(r.data);
                s.m_bFitToPage = (s.m_wWsBool >> 8) & 1;
            }
            break;
        case kDEFCOLWIDTH:
            if (r.len >= 2) s.m_wDefColWidth = GetU16(r.data);
            break;
        case kDEFAULTROWHEIGHT:
            if (r.len >= 4) {
                s.m_wDefRowFlags = GetU16(r.data);
                s.m_wDefRowHeight = GetU16(r.data + 2);
            }
            break;
        case kSCL:
            if (r.len >= 4) {
                s.m_wSclNum = GetU16(r.data);
                s.m_wSclDen = GetU16(r.data + 2);
            }
            break;
        case kGUTS:
            if (r.len >= 8) std::memcpy(s.m_guts.data(), r.data, 8);
            break;
        case kGCW:
            s.m_gcw.fill(0);
            std::memcpy(s.m_gcw.data(), r.data, std::min<std::size_t>(r.len, s.m_gcw.size()));
            break;
        case kPANE:
            if (r.len >= 10) std::memcpy(s.m_pane.data(), r.data, 10);
            break;
        case kWINDOW2:
            // WINDOW2 0x023E: options, top row, left column; BIFF8 then the
            // gridline colour (u32) and the zooms of page break preview (10)
            // and normal view (12).  Options bit 1: gridlines shown; bit 9:
            // tab selected; bit 10: the sheet is the one displayed.
            if (r.len >= 10) {
                const std::uint16_t f = GetU16(r.data);
                s.m_wWin2Flags = f;
                s.m_wTopRow = GetU16(r.data + 2);
                s.m_wLeftCol = GetU16(r.data + 4);
                if (m_b8 && r.len >= 14) {
                    s.m_wZoomPageBreak = GetU16(r.data + 10);
                    s.m_wZoomNormal = GetU16(r.data + 12);
                }
                s.m_wGridLines = (f >> 1) & 1;
                s.m_bTabSelected = (f & 0x0400) ? 0 : ((f >> 9) & 1);
            }
            break;
        case kNOTE:
            Check(s.m_lstNote.Imgapd(r.id, data, m_dwDrawCounter++, 0, true));
            break;
        case kSORT:
        case kFILTERMODE:
        case kAUTOFILTERINFO:
        case kAUTOFILTER:
            Check(s.m_lstFilter.apd(r.id, data));
            break;
        case kDVAL:
        case kDV:
            Check(s.m_lstValid.apd(r.id, data));
            break;
        case kCONDFMT:
        case kCF:
        case kHLINK:
        case kLABELRANGES:
        case kLHRECORD:
        case 0x0867:
        case 0x087B:
            Check(s.m_lstEnd.apd(r.id, data));
            break;
        case kCONTINUE:
            if (lastId == kPLS) {
                Check(s.m_lstPlsCont.apd(r.id, data));
                break;
            }
            Drawing(s, r, pos);
            break;
        case kBOF: {
            // A substream inside the sheet that no chart object announced:
            // skipped to its EOF.
            int depth = 1;
            BiffRecord c;
            while (depth > 0 && ReadRecordAt(m_stream, pos, c)) {
                pos = c.Next();
                if (c.id == kBOF) ++depth;
                if (c.id == kEOF) --depth;
            }
            break;
        }
        default:
            if (IsDrawingRecord(r.id)) {
                Drawing(s, r, pos);
            } else if (IsFutureRecord(r)) {
                Check(s.m_lstEnd.apd(r.id, data));
            }
            // Anything else (DIMENSIONS, INDEX, DBCELL, CALCMODE, REFMODE,
            // GRIDSET, PHONETIC, ...) is rebuilt by the writer or not written.
            break;
    }
}

void CTemplateLoad::Sheet(int n) {
    CSCB& s = *m_book.Sheet(n);
    const CBookReader::Sheet& entry = m_rd.GetSheet(n);
    std::u16string name = entry.m_strName;
    if (name.size() > 255) name.resize(255);
    s.SetSheetNameW(name);
    s.m_wSheetState = entry.m_wOptions;
    // Chart sheets (type 2) and module sheets (type 6) keep their name and
    // options only.
    if (entry.m_wOptions & 0x0200) return;
    const std::int64_t bof = m_rd.SeekSheetTop(n);
    if (bof < 0) return;

    CollectShared(static_cast<std::uint32_t>(bof));
    m_bHeld = false;
    m_wLastId = 0;
    m_dwDrawCounter = 0;
    m_nTxo = 0;
    m_nTxoStage = 0;

    BiffRecord r;
    std::size_t pos = static_cast<std::size_t>(bof);
    if (!ReadRecordAt(m_stream, pos, r)) return;
    pos = r.Next();   // the sheet's BOF
    while (ReadRecordAt(m_stream, pos, r)) {
        pos = r.Next();
        if (r.id == kEOF) break;
        SheetRecord(s, r, pos);
    }
    StoreHeld(s);
    // A drawing list holding nothing but one MSODRAWING draws nothing.
    if (m_dwDrawCounter == 1 && s.m_lstDraw.Count() == 1 && s.m_lstDraw.At(0).id == kMSODRAWING)
        s.m_lstDraw.Release();
    m_shared.clear();
    m_sharedAt.clear();
}

int CTemplateLoad::Run() {
    if (static_cast<std::size_t>(m_rd.SheetCount()) != m_book.SheetCount() || m_book.Is97() != m_b8) return -1;
    // Taken from the reader's pass over the globals.
    const auto& sample = m_rd.XfSample();
    m_fcb.m_xfSample.assign(sample.begin(), sample.end());
    if (m_rd.RecalcId()) m_fcb.m_recalcId.assign(m_rd.RecalcId()->begin(), m_rd.RecalcId()->end());
    if (TakeStrings() != 0) return -1;
    Globals();
    // The column width unit follows the default font (font 0), measured once.
    m_book.m_dwColWidthUnit = static_cast<std::uint32_t>(
        ComputeColWidthUnit(DefaultFontMetrics(), m_book.m_strDefFontName, m_book.m_dDefFontSize));
    for (int i = 0; i < m_rd.SheetCount(); ++i) Sheet(i);
    m_book.m_nCurSheet = 0;
    return 0;
}

}  // namespace

std::int32_t TempToNewFile(CFCB& book, CBookReader& reader) {
    try {
        TBookFcb* fcb = book.Writer();
        if (!fcb || !reader.IsOpen()) return LD_E_LOAD;
        CTemplateLoad load(book, *fcb, reader);
        return load.Run() == 0 ? XE_OK : LD_E_LOAD;
    } catch (...) {
        return LD_E_LOAD;
    }
}

}  // namespace LedrixR
