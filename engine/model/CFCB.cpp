/*
 * Manages the in-memory workbook: the sheet table with its unique names, and the records that open
 * the globals and each sheet. Default naming, inserting and copying of sheets depend on one name
 * check, which compares through one-unit case folding. A new sheet gets page-setup defaults from
 * its constructor. InitSheetStart later turns the sheet's plain fields into records, so the fields
 * must be final by then. Of the two globals builders, one writes the BIFF8 form and the other the
 * BIFF5 form. All three builders return -1 when a record could not be added.
 */
#include "engine/model/CFCB.h"

#include <algorithm>
#include <string>

#include "engine/io/ByteIO.h"

namespace LedrixR {

// ---- Case folding -------------------------------------------------------------

char16_t FoldCase(char16_t c) {
    // Maps one UTF-16 unit to one unit, so folding never changes a length. The first test that
    // matches decides the result; surrogates match none and come back unchanged.
    const unsigned u = c;
    if (u < 0x80) return (u >= 'A' && u <= 'Z') ? static_cast<char16_t>(u + 32) : c;
    // 0xD7 is the multiplication sign, which sits among the capitals but has no small letter.
    if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return static_cast<char16_t>(u + 32);
    // The micro sign folds to the Greek small mu, so the two look-alikes compare equal.
    if (u == 0xB5) return 0x03BC;
    if (u >= 0x0100 && u <= 0x017F) {
        if (u == 0x0130 || u == 0x0131 || u == 0x0138 || u == 0x0149) return c;
        if (u == 0x0178) return 0x00FF;
        if (u == 0x017F) return 0x0073;
        // Capital and small letters alternate in this block. The capital is odd in these two
        // ranges, as in 0x0141 to 0x0142, and even elsewhere, as in 0x0100 to 0x0101.
        const bool oddUpper = (u >= 0x0139 && u <= 0x0148) || (u >= 0x0179 && u <= 0x017E);
        if (oddUpper) return (u & 1) ? static_cast<char16_t>(u + 1) : c;
        return (u & 1) ? c : static_cast<char16_t>(u + 1);
    }
    // 0x03A2 is an unassigned gap between the capitals rho and sigma.
    if (u >= 0x0391 && u <= 0x03A9 && u != 0x03A2) return static_cast<char16_t>(u + 32);
    if (u == 0x0386) return 0x03AC;
    // The accented Greek capitals lie at other distances from their small letters than the plain
    // ones: 0x0388 + 37 gives 0x03AD.
    if (u >= 0x0388 && u <= 0x038A) return static_cast<char16_t>(u + 37);
    if (u == 0x038C) return 0x03CC;
    if (u == 0x038E || u == 0x038F) return static_cast<char16_t>(u + 63);
    // Final sigma folds to the ordinary small sigma, so both forms match the capital.
    if (u == 0x03C2) return 0x03C3;
    if (u >= 0x0400 && u <= 0x040F) return static_cast<char16_t>(u + 80);
    if (u >= 0x0410 && u <= 0x042F) return static_cast<char16_t>(u + 32);
    // The hole from 0x0482 to 0x0489 holds a sign and combining marks, which must not be paired.
    if ((u >= 0x0460 && u <= 0x0481) || (u >= 0x048A && u <= 0x04BF)) return (u & 1) ? c : static_cast<char16_t>(u + 1);
    if (u >= 0x0531 && u <= 0x0556) return static_cast<char16_t>(u + 48);
    if ((u >= 0x1E00 && u <= 0x1E95) || (u >= 0x1EA0 && u <= 0x1EFF)) return (u & 1) ? c : static_cast<char16_t>(u + 1);
    if (u >= 0xFF21 && u <= 0xFF3A) return static_cast<char16_t>(u + 32);
    return c;
}

// Unequal sizes can be refused at once because folding keeps the length. For the same reason a
// sharp s never equals "ss".
bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

// ---- CSCB ---------------------------------------------------------------------

CSCB::CSCB() {
    SetRec00A1();
    m_txoFlags.SetBitSize(1024);
}

// Eight words, two doubles and one word make 16 + 16 + 2 = 34 bytes, exactly the size of m_setup.
// The final copy has no bounds check, so a field added here needs a larger array.
void CSCB::SetRec00A1() {
    std::vector<std::uint8_t> b;
    TLeWriter w(b);
    w.u16(9);      // paper size: A4
    w.u16(100);    // scale %
    w.u16(1);      // first page number
    w.u16(1);      // fit width
    w.u16(1);      // fit height
    // This is the sixth word, at byte offset 10. InitSheetStart reads it from that offset to merge
    // the page flags, so nothing may be added before it.
    w.u16(0);      // option flags
    w.u16(0);      // horizontal resolution
    w.u16(0);      // vertical resolution
    w.f64(0.5);    // header margin (inches)
    w.f64(0.5);    // footer margin
    w.u16(1);      // copies
    std::copy(b.begin(), b.end(), m_setup.begin());
}

// The length counts UTF-16 units, so a character stored as a surrogate pair uses two of the 31.
int CSCB::IsValidSheetNameW(std::u16string_view name) {
    if (name.size() > 31) return 0;
    for (char16_t c : name)
        if (c == u'\\' || c == u'/' || c == u':' || c == u'[' || c == u']' || c == u'?' || c == u'*') return 0;
    return 1;
}

// Written out member by member, so a new field must be added here or copied sheets silently lose
// it. The name is left alone on purpose of uniqueness: the caller has to give the copy its own.
CSCB& CSCB::operator=(const CSCB& s) {
    if (this == &s) return *this;
    m_lstStart = s.m_lstStart;
    m_lstKept = s.m_lstKept;
    m_lstCol = s.m_lstCol;
    m_merges = s.m_merges;
    m_lstRow = s.m_lstRow;
    m_lstDbCell = s.m_lstDbCell;
    m_cells = s.m_cells;
    m_rows = s.m_rows;
    m_lstDraw = s.m_lstDraw;
    m_lstNote = s.m_lstNote;
    m_lstFilter = s.m_lstFilter;
    m_lstEnd = s.m_lstEnd;
    m_lstValid = s.m_lstValid;
    m_wWin2Flags = s.m_wWin2Flags;
    m_wLeftCol = s.m_wLeftCol;
    m_wTopRow = s.m_wTopRow;
    m_wZoomPageBreak = s.m_wZoomPageBreak;
    m_wZoomNormal = s.m_wZoomNormal;
    m_setup = s.m_setup;
    m_wPortrait = s.m_wPortrait;
    m_wUseFirstPage = s.m_wUseFirstPage;
    m_wPrintNotes = s.m_wPrintNotes;
    m_wBlackWhite = s.m_wBlackWhite;
    m_wDraft = s.m_wDraft;
    m_wNotesAtEnd = s.m_wNotesAtEnd;
    m_wLeftToRight = s.m_wLeftToRight;
    m_pane = s.m_pane;
    m_gcw = s.m_gcw;
    m_dLeftMargin = s.m_dLeftMargin;
    m_dRightMargin = s.m_dRightMargin;
    m_dTopMargin = s.m_dTopMargin;
    m_dBottomMargin = s.m_dBottomMargin;
    m_wWsBool = s.m_wWsBool;
    m_wDefRowFlags = s.m_wDefRowFlags;
    m_wDefRowHeight = s.m_wDefRowHeight;
    m_wDefColWidth = s.m_wDefColWidth;
    m_wSclNum = s.m_wSclNum;
    m_wSclDen = s.m_wSclDen;
    m_guts = s.m_guts;
    m_dwFirstKey = s.m_dwFirstKey;
    m_nLastKey = s.m_nLastKey;
    m_nNextCol = s.m_nNextCol;
    m_nNextRow = s.m_nNextRow;
    m_wFirstCol = s.m_wFirstCol;
    m_wLastCol1 = s.m_wLastCol1;
    m_dwFirstRow = s.m_dwFirstRow;
    m_dwLastRow1 = s.m_dwLastRow1;
    m_dwSheetSize = s.m_dwSheetSize;
    m_nRowCount = s.m_nRowCount;
    m_nBlockCount = s.m_nBlockCount;
    m_dbcellOffsets = s.m_dbcellOffsets;
    m_wGridLines = s.m_wGridLines;
    m_wStdWidth = s.m_wStdWidth;
    m_wSheetState = s.m_wSheetState;
    m_bFitToPage = s.m_bFitToPage;
    m_hBreaks = s.m_hBreaks;
    m_vBreaks = s.m_vBreaks;
    m_wPrintGrid = s.m_wPrintGrid;
    m_wPrintHeaders = s.m_wPrintHeaders;
    m_wHCenter = s.m_wHCenter;
    m_wVCenter = s.m_wVCenter;
    m_txoFlags = s.m_txoFlags;
    m_codeName = s.m_codeName;
    m_header = s.m_header;
    m_footer = s.m_footer;
    m_bHasHeader = s.m_bHasHeader;
    m_bHasFooter = s.m_bHasFooter;
    m_pls = s.m_pls;
    m_lstPlsCont = s.m_lstPlsCont;
    m_selection = s.m_selection;
    m_strRefSheetList = s.m_strRefSheetList;
    m_refSheets = s.m_refSheets;
    m_bTabSelected = 0;
    m_bProtected = s.m_bProtected;
    // The variables are cloned because each sheet owns its object. The copy ends up with none when
    // the source has none or its Clone() answers null.
    m_pVars = s.m_pVars ? s.m_pVars->Clone() : nullptr;
    return *this;
}

// ---- CSCBCtrl -----------------------------------------------------------------

int CSCBCtrl::CheckSheetNameW(std::u16string_view name, std::int64_t except) const {
    for (std::size_t i = 0; i < m_sheets.size(); ++i) {
        // The exempt sheet lets a rename be checked without the sheet clashing with itself. The
        // default of -1 matches no index, so every sheet is compared.
        if (static_cast<std::int64_t>(i) == except) continue;
        if (EqualNoCase(m_sheets[i]->Name(), name)) return 1;
    }
    return 0;
}

std::u16string CSCBCtrl::GetDefaultSheetNameW() {
    // The counter moves by one per call, while the search runs on the local n. With Sheet1 and
    // Sheet2 present and the counter at 0, the counter becomes 1 and the answer is Sheet3. A
    // second call gives Sheet3 again unless that sheet was added in between.
    std::int64_t n = ++m_nDefNameCounter;
    for (;;) {
        std::string a = "Sheet" + std::to_string(n);
        std::u16string name(a.begin(), a.end());
        if (!CheckSheetNameW(name)) return name;
        ++n;
    }
}

namespace {
// 0x3000 is the ideographic space of East Asian text.
bool IsBlank(char16_t c) { return c == u' ' || c == 0x3000; }
int DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    // Full-width digits count as digits too, so a name numbered with them is continued rather than
    // given a second suffix.
    if (c >= 0xFF10 && c <= 0xFF19) return c - 0xFF10;
    return -1;
}
}  // namespace

// Continues an existing "(number)" ending or starts at 2: "Sales" gives "Sales (2)", and "Sales
// (2)" gives "Sales (3)". Numbers already in use are skipped.
std::u16string CSCBCtrl::GetCopySheetNameW(std::u16string_view s) const {
    std::u16string base(s);
    std::int64_t n = 2;
    if (!s.empty() && s.back() == u')') {
        std::size_t lp = s.rfind(u'(');
        if (lp != std::u16string_view::npos) {
            // The name ends in ")", so lp is at most size - 2 and the length cannot go below zero.
            // For "Sales (2)", lp is 6 and the length is 9 - 6 - 2 = 1.
            std::u16string_view inner = s.substr(lp + 1, s.size() - lp - 2);
            while (!inner.empty() && IsBlank(inner.front())) inner.remove_prefix(1);
            while (!inner.empty() && IsBlank(inner.back())) inner.remove_suffix(1);
            std::int64_t m = 0;
            // Nine digits at most keep the number far from overflow. Empty brackets, longer
            // numbers and other text count as part of the name, so "Sales ()" becomes "Sales ()
            // (2)".
            bool ok = !inner.empty() && inner.size() <= 9;
            for (char16_t c : inner) {
                int d = DigitValue(c);
                if (d < 0) {
                    ok = false;
                    break;
                }
                m = m * 10 + d;
            }
            if (ok) {
                base.assign(s.substr(0, lp));
                n = m + 1;
            }
        }
    }
    // The base cut from "Sales (2)" still ends in its blank, so no second one is added.
    const std::u16string sep = base.empty() || !IsBlank(base.back()) ? u" " : u"";
    for (;; ++n) {
        std::string num = "(" + std::to_string(n) + ")";
        std::u16string suffix(num.begin(), num.end());
        // Each pass cuts afresh from the full base, because a longer number needs more room.
        std::u16string stem = base;
        // The whole name must fit the 31 units of a sheet name: the base is
        // shortened, never splitting a surrogate pair.
        const std::size_t fixed = sep.size() + suffix.size();
        if (stem.size() + fixed > 31) {
            // With a 31-unit base, a blank and "(2)" take 4 units and leave 27 for the stem;
            // "(10)" leaves 26.
            stem.resize(fixed < 31 ? 31 - fixed : 0);
            if (!stem.empty() && stem.back() >= 0xD800 && stem.back() <= 0xDBFF) stem.pop_back();
        }
        std::u16string cand = stem + sep + suffix;
        if (!CheckSheetNameW(cand)) return cand;
    }
}

// The new sheets are completed in a separate vector first, so a failure while building them leaves
// the sheet table as it was.
int CSCBCtrl::Insert(std::size_t pos, std::size_t count) {
    if (pos > m_sheets.size()) return -1;
    try {
        std::vector<std::unique_ptr<CSCB>> fresh;
        fresh.reserve(count);
        const std::int32_t savedCounter = m_nDefNameCounter;
        for (std::size_t i = 0; i < count; ++i) {
            auto s = std::make_unique<CSCB>();
            // Default names must also avoid the sheets made in this call.
            std::u16string name;
            // GetDefaultSheetNameW sees only the table, so it can repeat a name given to a sheet
            // still waiting in fresh. Every call advances the counter, so the loop gets past the
            // clash: after a waiting Sheet3, the counter reaches 4 and yields Sheet4.
            for (;;) {
                name = GetDefaultSheetNameW();
                bool clash = false;
                for (auto& f : fresh)
                    if (EqualNoCase(f->Name(), name)) clash = true;
                if (!clash) break;
            }
            s->SetSheetNameW(name);
            fresh.push_back(std::move(s));
        }
        (void)savedCounter;
        m_sheets.insert(m_sheets.begin() + static_cast<std::ptrdiff_t>(pos), std::make_move_iterator(fresh.begin()),
                        std::make_move_iterator(fresh.end()));
        return 0;
    } catch (...) {
        return -1;
    }
}

// Pointers obtained from Get() for the erased sheets are dead afterwards. The other sheets keep
// their addresses, since the table holds pointers, but their numbers move down.
int CSCBCtrl::Delete(std::size_t pos, std::size_t count) {
    if (pos >= m_sheets.size()) return -1;
    // Clamping by subtraction avoids overflow in pos + count. With 5 sheets, deleting 10 from
    // position 3 removes 2.
    count = std::min(count, m_sheets.size() - pos);
    m_sheets.erase(m_sheets.begin() + static_cast<std::ptrdiff_t>(pos),
                   m_sheets.begin() + static_cast<std::ptrdiff_t>(pos + count));
    return 0;
}

int CSCBCtrl::CopyW(std::size_t src, std::size_t pos, std::u16string_view name) {
    if (src >= m_sheets.size() || pos > m_sheets.size()) return -1;
    std::u16string nm;
    if (name.empty()) {
        nm = GetCopySheetNameW(m_sheets[src]->Name());
    } else {
        // A name that is taken or malformed is answered with 0, before any sheet is built, so
        // callers can tell it from the -1 of a bad position.
        if (CheckSheetNameW(name) || !CSCB::IsValidSheetNameW(name)) return 0;
        nm.assign(name);
    }
    try {
        auto s = std::make_unique<CSCB>();
        *s = *m_sheets[src];
        s->SetSheetNameW(nm);
        m_sheets.insert(m_sheets.begin() + static_cast<std::ptrdiff_t>(pos), std::move(s));
        return 1;
    } catch (...) {
        return -1;
    }
}

// ---- CFCB ---------------------------------------------------------------------

CFCB::CFCB(std::unique_ptr<TBookFcbBase> pFcb, std::u16string_view fileName, std::size_t sheetMax)
    : m_pFcb(std::move(pFcb)), m_strFileName(fileName), m_nSheetMax(sheetMax) {}

// Members die in reverse order of declaration, so the attachments go before m_pFcb, which is
// declared first.
CFCB::~CFCB() = default;

int CFCB::GetSheetNameW(std::int64_t n, std::u16string& out) const {
    const CSCB* s = Sheet(n);
    if (!s) return -1;
    // Only reached for an existing sheet; for a bad number the caller's string keeps its old
    // content.
    out = s->Name();
    return 0;
}

// ---- Default records ------------------------------------------------------------

namespace {

// Both globals builders write the length as a literal 16, so a text of another length needs those
// numbers changed as well.
const char kAuthor[] = "Orvandel Kestrum";   // 16 characters

int Apd(List& l, std::uint16_t id, std::initializer_list<std::uint8_t> bytes) {
    std::vector<std::uint8_t> v(bytes);
    return l.apd(id, v);
}

std::vector<std::uint8_t> TabIds(std::size_t sheets, std::uint16_t firstId) {
    std::vector<std::uint8_t> v;
    TLeWriter w(v);
    // One 16-bit id per sheet, for 255 sheets at most. Three sheets give 1, 2, 3 when firstId is 1
    // and 0, 1, 2 when it is 0.
    const std::size_t n = std::min<std::size_t>(sheets, 255);
    for (std::size_t i = 0; i < n; ++i) w.u16(static_cast<std::uint16_t>(firstId + i));
    return v;
}

}  // namespace

// Appends without clearing the list, so a second call on the same book would double the records.
// The records must stay in this order.
int InitGlobalStart97(CFCB& book) {
    List& l = book.m_lstGlobStart;
    int rc = 0;
    rc |= Apd(l, 0x0809, {0x00, 0x06, 0x05, 0x00, 0xEC, 0x15, 0xCD, 0x07, 0xC1, 0xC0, 0x00, 0x00, 0x06, 0x03, 0x00, 0x00});
    rc |= l.apd(0x00E1, 1200);   // INTERFACEHDR: code page
    // A value of 0 still writes two data bytes, unlike the call with an id alone, which writes a
    // record with no data.
    rc |= l.apd(0x00C1, 0);      // MMS
    rc |= l.apd(0x00E2);         // INTERFACEEND
    {
        std::vector<std::uint8_t> v;
        TLeWriter w(v);
        // The BIFF8 string has a 16-bit length and a flag byte, 0 for one byte per character.
        // These 19 bytes are then filled up with blanks to 112.
        w.u16(16);
        w.u8(0);
        w.bytes(kAuthor, 16);
        v.resize(112, 0x20);
        rc |= l.apd(0x005C, v);   // WRITEACCESS
    }
    rc |= l.apd(0x0042, 1200);   // CODEPAGE
    rc |= l.apd(0x0161, 0);      // DSF
    rc |= l.apd(0x01C0);         // EXCEL9FILE
    rc |= l.apd(0x013D, TabIds(book.m_nSheetMax, 1));   // TABID
    rc |= l.apd(0x009C, 14);     // FNGROUPCOUNT
    rc |= l.apd(0x0019, 0);      // WINDOWPROTECT
    rc |= l.apd(0x0012, 0);      // PROTECT
    rc |= l.apd(0x0013, 0);      // PASSWORD
    rc |= l.apd(0x01AF, 0);      // PROT4REV
    rc |= l.apd(0x01BC, 0);      // PROT4REVPASS
    rc |= Apd(l, 0x003D, {0xF0, 0x00, 0x2D, 0x00, 0x6B, 0x3A, 0x01, 0x1D, 0x38, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                          0x58, 0x02});   // WINDOW1
    rc |= l.apd(0x0040, 0);      // BACKUP
    rc |= l.apd(0x008D, 0);      // HIDEOBJ
    rc |= l.apd(0x0022, 0);      // DATEMODE: 1900
    rc |= l.apd(0x000E, 1);      // PRECISION
    rc |= l.apd(0x01B7, 0);      // REFRESHALL
    rc |= l.apd(0x00DA, 0);      // BOOKBOOL
    // apd answers 0 or -1, and -1 has every bit set, so one failure survives all later ORs. The
    // remaining records are still tried, so the list may be incomplete on -1.
    return rc < 0 ? -1 : 0;
}

int InitGlobalStart95(CFCB& book) {
    List& l = book.m_lstGlobStart;
    int rc = 0;
    rc |= Apd(l, 0x0809, {0x00, 0x05, 0x05, 0x00, 0x31, 0x0C, 0xCA, 0x07});
    rc |= l.apd(0x00C1, 0);      // MMS
    rc |= l.apd(0x00BF);         // TOOLBARHDR
    rc |= Apd(l, 0x00A4, {0x01, 0x00, 0x10, 0x0F, 0x00, 0x00});
    rc |= l.apd(0x00C0);         // TOOLBAREND
    rc |= l.apd(0x00E2);         // INTERFACEEND
    {
        std::vector<std::uint8_t> v;
        TLeWriter w(v);
        // BIFF5 has an 8-bit length and no flag byte. The 17 bytes are filled up to 54, here with
        // zeros instead of blanks.
        w.u8(16);
        w.bytes(kAuthor, 16);
        v.resize(54, 0);
        rc |= l.apd(0x005C, v);   // WRITEACCESS
    }
    // Code page 932 is Japanese Shift-JIS, while the BIFF8 list names 1200, which is UTF-16.
    rc |= l.apd(0x0042, 932);    // CODEPAGE
    rc |= l.apd(0x013D, TabIds(book.m_nSheetMax, 0));   // TABID
    rc |= Apd(l, 0x00EA, {0xFF, 0xFF});                 // TABIDCONF
    rc |= l.apd(0x009C, 14);     // FNGROUPCOUNT
    rc |= l.apd(0x0019, 0);
    rc |= l.apd(0x0012, 0);
    rc |= l.apd(0x0013, 0);
    rc |= Apd(l, 0x003D, {0xE0, 0x01, 0x3C, 0x00, 0x39, 0x30, 0xAC, 0x17, 0x38, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                          0x58, 0x02});
    rc |= l.apd(0x0040, 0);
    rc |= l.apd(0x008D, 0);
    rc |= l.apd(0x0022, 0);
    rc |= l.apd(0x000E, 1);
    rc |= l.apd(0x00DA, 0);
    return rc < 0 ? -1 : 0;
}

int InitSheetStart(const CFCB& book, CSCB& s, std::span<const std::uint8_t> index) {
    const bool b8 = book.Is97();
    List& l = s.m_lstStart;
    // Starting from an empty list lets the records be built again without doubling them.
    l.Release();
    int rc = 0;
    if (b8)
        rc |= Apd(l, 0x0809, {0x00, 0x06, 0x10, 0x00, 0xEC, 0x15, 0xCD, 0x07, 0xC9, 0xC0, 0x00, 0x00, 0x06, 0x03, 0x00, 0x00});
    else
        rc |= Apd(l, 0x0809, {0x00, 0x05, 0x10, 0x00, 0x31, 0x0C, 0xCA, 0x07});
    rc |= l.apd(0x020B, index);   // INDEX
    rc |= l.apd(0x000D, 1);       // CALCMODE: automatic
    rc |= l.apd(0x000C, 100);     // CALCCOUNT
    rc |= l.apd(0x000F, 1);       // REFMODE: A1
    rc |= l.apd(0x0011, 0);       // ITERATION
    {
        std::uint8_t d[8];
        PutF64(d, 0.001);
        rc |= l.apd(0x0010, d, 8);   // DELTA
    }
    rc |= l.apd(0x005F, 1);       // SAVERECALC
    rc |= l.apd(0x002A, s.m_wPrintHeaders);
    rc |= l.apd(0x002B, s.m_wPrintGrid);
    rc |= l.apd(0x0082, 1);       // GRIDSET
    rc |= l.apd(0x0080, s.m_guts.data(), s.m_guts.size());   // GUTS
    {
        std::uint8_t d[4];
        PutU16(d, s.m_wDefRowFlags);
        PutU16(d + 2, s.m_wDefRowHeight);
        rc |= l.apd(0x0225, d, 4);   // DEFAULTROWHEIGHT
    }
    if (!b8) rc |= Apd(l, 0x008C, {0x51, 0x00, 0x51, 0x00});   // COUNTRY: Japan, Japan
    // The fit-to-page bit is only added: 0x04C1 becomes 0x05C1. A bit already set in m_wWsBool
    // stays even when m_bFitToPage is 0.
    rc |= l.apd(0x0081, static_cast<std::uint16_t>(s.m_wWsBool | (s.m_bFitToPage ? 0x0100 : 0)));   // WSBOOL
    // Page breaks: at most 1026 horizontal and 256 vertical are written.
    auto breaks = [&](std::uint16_t id, const std::vector<std::uint16_t>& v, std::size_t cap, bool horiz) {
        if (v.empty()) return 0;
        std::vector<std::uint8_t> d;
        TLeWriter w(d);
        const std::size_t n = std::min(v.size(), cap);
        w.u16(static_cast<std::uint16_t>(n));
        for (std::size_t i = 0; i < n; ++i) {
            w.u16(v[i]);
            // BIFF8 adds the span each break crosses. Horizontal breaks at rows 10 and 20 give a
            // count of 2 and then 10, 0, 255 and 20, 0, 255, or 14 bytes; BIFF5 stores the count
            // and the two rows in 6.
            if (b8) {
                w.u16(0);
                w.u16(horiz ? 255 : 65535);
            }
        }
        return l.apd(id, d);
    };
    rc |= breaks(0x001B, s.m_hBreaks, 1026, true);
    rc |= breaks(0x001A, s.m_vBreaks, 256, false);
    rc |= l.apd(0x0014, s.m_header);   // HEADER (no data when empty)
    rc |= l.apd(0x0015, s.m_footer);   // FOOTER
    rc |= l.apd(0x0083, s.m_wHCenter);
    rc |= l.apd(0x0084, s.m_wVCenter);
    auto margin = [&](std::uint16_t id, double inches, double mmDefault) {
        // A margin equal to the default in millimetres needs no record. The comparison is exact:
        // one inch is 25.4 mm, not 25, and is written.
        if (inches * 25.4 == mmDefault) return 0;
        std::uint8_t d[8];
        PutF64(d, inches);
        return l.apd(id, d, 8);
    };
    rc |= margin(0x0026, s.m_dLeftMargin, 20.0);
    rc |= margin(0x0027, s.m_dRightMargin, 20.0);
    rc |= margin(0x0028, s.m_dTopMargin, 25.0);
    rc |= margin(0x0029, s.m_dBottomMargin, 25.0);
    if (!s.m_pls.empty()) {
        rc |= l.apd(0x004D, s.m_pls);
        // CONTINUE records extend the record before them, so they must follow PLS directly.
        if (b8) rc |= l.Copy(s.m_lstPlsCont, true);
    }
    {
        // The flags are merged into a copy, so m_setup keeps its own value and a later build
        // starts from the same data.
        std::array<std::uint8_t, 34> setup = s.m_setup;
        std::uint16_t f = GetU16(setup.data() + 10);
        // Only the two lowest bits are rebuilt from the fields. The others below are added but
        // never cleared, so those already in m_setup survive. The defaults give 0x0002, and with
        // m_wDraft set 0x0012.
        f = static_cast<std::uint16_t>(f & ~0x0003u);
        if (s.m_wLeftToRight) f |= 0x0001;
        if (s.m_wPortrait == 2 && !(f & 0x0004)) f |= 0x0002;
        if (s.m_wBlackWhite) f |= 0x0008;
        if (s.m_wDraft) f |= 0x0010;
        if (s.m_wPrintNotes) f |= 0x0020;
        if (s.m_wUseFirstPage) f |= 0x0080;
        if (s.m_wNotesAtEnd) f |= 0x0200;
        PutU16(setup.data() + 10, f);
        rc |= l.apd(0x00A1, setup.data(), setup.size());   // SETUP
    }
    rc |= l.apd(0x0055, s.m_wDefColWidth);   // DEFCOLWIDTH
    rc |= l.Copy(s.m_lstCol, true);
    rc |= l.Copy(s.m_lstFilter, true);
    {
        std::vector<std::uint8_t> d;
        TLeWriter w(d);
        // BIFF8 rows take 32 bits because a row bound of 65536 does not fit in 16; the record has
        // 14 bytes. BIFF5 stops at 16384 rows and uses 10 bytes.
        if (b8) {
            w.u32(s.m_dwFirstRow);
            w.u32(s.m_dwLastRow1);
        } else {
            w.u16(static_cast<std::uint16_t>(s.m_dwFirstRow));
            w.u16(static_cast<std::uint16_t>(s.m_dwLastRow1));
        }
        w.u16(s.m_wFirstCol);
        w.u16(s.m_wLastCol1);
        w.u16(0);
        rc |= l.apd(0x0200, d);   // DIMENSIONS
    }
    return rc < 0 ? -1 : 0;
}

}  // namespace LedrixR
