#include "engine/vars/VarEngine.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/ByteIO.h"
#include "engine/model/BookTable.h"
#include "engine/model/XlCodes.h"
#include "engine/text/BiffString.h"
#include "engine/text/Unicnv.h"
#include "engine/write/Engine.h"

namespace LedrixR {

namespace {

template <class F>
std::int32_t Guard(F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return XE_ADDREC;
    }
}

std::u16string_view View(const char16_t* s) { return s ? std::u16string_view(s, U16Len(s)) : std::u16string_view(); }

// The sheet's table, or null (no sheet, or no variable registered).
const CVarName* Vars(CFCB* book, std::int32_t SheetNo) {
    const CSCB* s = book->Sheet(SheetNo);
    return s ? FindSheetVars(*s) : nullptr;
}

// Walks the occurrences of a name in table order and writes each with
// `write(col, row)`: the first failure is returned, and after the last one
// the book is marked as filling its variables.
template <class W>
std::int32_t ForEachOccurrence(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName,
                               std::int32_t x, std::int32_t y, W&& write) {
    return Guard([&]() -> std::int32_t {
        CFCB* book = LookupBook(dwID);
        if (!book) return XE_HANDLE;
        const CVarName* t = Vars(book, SheetNo);
        const std::u16string_view name = View(szVarName);
        if (!t || name.empty()) return XE_NOVAR;
        const auto [first, last] = t->Occurrences(name);
        if (first == last) return XE_NOVAR;
        // Writing cells never changes the table, so the indexes stay valid.
        for (std::size_t i = first; i < last; ++i) {
            const XLRec_VarName& r = t->At(i);
            const std::int64_t cx = static_cast<std::int64_t>(r.col) + x;
            const std::int64_t cy = static_cast<std::int64_t>(r.row) + y;
            if (cx < 0 || cy < 0 || cx > 0xFFFF || cy > 0xFFFFF) return XE_ADDRESS;
            const std::int32_t rc = write(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy));
            if (rc != 0) return rc;
        }
        MarkVarWrite(*book);
        return XE_OK;
    });
}

// ---- Text boxes in the drawing list ----------------------------------------------------
//
// TXO 0x01B6 (BIFF5 and BIFF8), the fields used here:
//  off size
//    0    2  option flags
//    2    2  orientation
//    4    6  reserved
//   10    2  text length: characters (BIFF8), bytes (BIFF5)
//   12    2  byte length of the formatting runs
//   14    4  reserved (font index of an empty box in BIFF8)
// The text follows in CONTINUE records right after the TXO:
//   BIFF8: each piece is an option byte (0: one byte per character, the low
//          byte of a unit below U+0100; 1: UTF-16LE) and its characters;
//   BIFF5: the 8-bit (code page 932) bytes, no option byte.
// Then one CONTINUE with the formatting runs, 8 bytes each: first
// character (u16), font index (u16), 4 reserved bytes; the last run starts
// at the text length.
constexpr std::uint16_t kRecTXO = 0x01B6;
constexpr std::uint16_t kRecCONTINUE = 0x003C;
constexpr std::size_t kTxoCchOff = 10;

// Largest characters per text piece: 8224 data bytes with the option byte
// for 8-bit text, 8223 for 16-bit text (an even count of character bytes).
constexpr std::size_t kPiece8 = 8223;
constexpr std::size_t kPiece16 = 4111;
// BIFF5 readers take records of at most 2080 data bytes.
constexpr std::size_t kPiece5 = 2080;
// The TXO's length field is 16-bit.
constexpr std::size_t kMaxBoxText = 0xFFFF;

struct TextBox {
    std::size_t txo = 0;          // index of the TXO in the drawing list
    std::size_t ordinal = 0;      // text boxes before it in the list
    std::size_t firstPiece = 0;   // first text CONTINUE
    std::size_t pieces = 0;       // text CONTINUE records
    std::size_t runs = 0;         // formatting-runs CONTINUE, when hasRuns
    bool hasRuns = false;
    std::u16string text;
};

// Reads the text box whose TXO is at index i.  The pieces are taken while
// they follow the TXO and the text length is not reached; every length comes
// from the record being read, never from the TXO alone.
void ReadTextBox(const List& draw, std::size_t i, bool b8, TextBox& tb) {
    const auto& recs = draw.Recs();
    const ListRec& txo = recs[i];
    tb.txo = i;
    tb.firstPiece = i + 1;
    tb.pieces = 0;
    tb.hasRuns = false;
    tb.text.clear();
    const std::size_t cch = txo.len >= kTxoCchOff + 2 && txo.bytes.size() >= kTxoCchOff + 2
                                ? GetU16(txo.bytes.data() + kTxoCchOff)
                                : 0;
    std::size_t got = 0;
    std::size_t j = i + 1;
    std::string sj;   // BIFF5 bytes
    while (got < cch && j < recs.size() && recs[j].id == kRecCONTINUE) {
        const ListRec& c = recs[j];
        const std::size_t n = std::min<std::size_t>(c.len, c.bytes.size());
        const std::uint8_t* d = c.bytes.data();
        if (b8) {
            if (n < 1) break;
            const bool wide = (d[0] & 1) != 0;
            const std::size_t avail = wide ? (n - 1) / 2 : n - 1;
            const std::size_t take = std::min(avail, cch - got);
            for (std::size_t k = 0; k < take; ++k)
                tb.text.push_back(wide ? static_cast<char16_t>(GetU16(d + 1 + 2 * k)) : static_cast<char16_t>(d[1 + k]));
            got += take;
        } else {
            const std::size_t take = std::min(n, cch - got);
            sj.append(reinterpret_cast<const char*>(d), take);
            got += take;
        }
        ++tb.pieces;
        ++j;
        if (n == 0) break;   // an empty piece never moves the text on
    }
    if (!b8) tb.text = Cp932ToUtf16(sj);
    if (tb.pieces > 0 && j < recs.size() && recs[j].id == kRecCONTINUE) {
        tb.runs = j;
        tb.hasRuns = true;
    }
}

// Calls f(TextBox&) for each text box of the drawing list, in order.  f
// returns the index to go on from (after the records it may have changed).
template <class F>
void ForEachTextBox(List& draw, bool b8, F&& f) {
    TextBox tb;
    std::size_t ordinal = 0;
    for (std::size_t i = 0; i < draw.Count(); ++i) {
        if (draw.At(i).id != kRecTXO) continue;
        ReadTextBox(draw, i, b8, tb);
        tb.ordinal = ordinal++;
        const std::size_t next = f(tb);
        if (next == static_cast<std::size_t>(-1)) return;
        i = next - 1;   // the loop's ++i
    }
}

std::size_t AfterBox(const TextBox& tb) { return tb.hasRuns ? tb.runs + 1 : tb.firstPiece + tb.pieces; }

// The text pieces of a new text.
std::vector<std::vector<std::uint8_t>> MakePieces(std::u16string_view text, bool b8, std::size_t& cch) {
    std::vector<std::vector<std::uint8_t>> pieces;
    if (b8) {
        const bool wide = !CanUnicodePack(text);
        const std::size_t per = wide ? kPiece16 : kPiece8;
        cch = text.size();
        std::size_t at = 0;
        do {
            const std::size_t n = std::min(per, text.size() - at);
            std::vector<std::uint8_t> p;
            p.reserve(1 + n * (wide ? 2 : 1));
            TLeWriter w(p);
            w.u8(wide ? 1 : 0);
            for (std::size_t k = 0; k < n; ++k) {
                if (wide)
                    w.u16(static_cast<std::uint16_t>(text[at + k]));
                else
                    w.u8(static_cast<std::uint8_t>(text[at + k]));
            }
            pieces.push_back(std::move(p));
            at += n;
        } while (at < text.size());
        return pieces;
    }
    std::string sj = Utf16ToCp932(text);
    sj.resize(Cp932CutLength(sj, kMaxBoxText));
    cch = sj.size();
    std::size_t at = 0;
    do {
        std::string_view rest(sj.data() + at, sj.size() - at);
        const std::size_t n = Cp932CutLength(rest, kPiece5);
        pieces.emplace_back(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
        at += n;
        if (n == 0) break;
    } while (at < sj.size());
    return pieces;
}

// Puts the text into the text box; returns the index after its records.
std::int32_t ReplaceBox(CSCB& s, bool b8, const TextBox& tb, std::u16string_view text, std::size_t& next) {
    List& draw = s.m_lstDraw;
    // A text box holds at most 65535 characters (16-bit length); a longer
    // text is cut, never in the middle of a surrogate pair.
    if (text.size() > kMaxBoxText) {
        std::size_t n = kMaxBoxText;
        if (text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
        text = text.substr(0, n);
    }
    std::size_t cch = 0;
    std::vector<std::vector<std::uint8_t>> pieces = MakePieces(text, b8, cch);

    // The runs record is read before any piece is inserted: once the text
    // spans two records, "the record after the text" moves.
    std::vector<std::uint8_t> runs;
    if (tb.hasRuns) {
        const ListRec& r = draw.At(tb.runs);
        const std::size_t n = std::min<std::size_t>(r.len, r.bytes.size());
        runs.assign(n, 0);
        // First run: character 0 in the font the box had; the closing run
        // starts at the new length with font 0.
        if (n >= 4) {
            runs[2] = r.bytes[2];
            runs[3] = r.bytes[3];
        }
        if (n >= 10) PutU16(runs.data() + 8, static_cast<std::uint16_t>(cch));
    }

    // Old pieces: the first takes the first new piece, the rest go; new
    // pieces beyond the first are inserted after it.
    if (draw.SetData(tb.firstPiece, pieces[0]) < 0) return XE_ADDREC;
    for (std::size_t k = 1; k < tb.pieces; ++k)
        if (draw.Erase(tb.firstPiece + 1) < 0) return XE_ADDREC;
    for (std::size_t k = 1; k < pieces.size(); ++k)
        if (draw.Insert(tb.firstPiece + k, kRecCONTINUE, pieces[k]) < 0) return XE_ADDREC;
    const std::size_t runsAt = tb.firstPiece + pieces.size();
    if (tb.hasRuns && draw.SetData(runsAt, runs) < 0) return XE_ADDREC;

    std::uint8_t len[2];
    PutU16(len, static_cast<std::uint16_t>(cch));
    if (draw.Patch(tb.txo, kTxoCchOff, len) < 0) return XE_ADDREC;
    // An empty box is written without its text records.
    SetTextBoxFlag(s, tb.ordinal, cch == 0);
    next = tb.hasRuns ? runsAt + 1 : runsAt;
    return XE_OK;
}

}  // namespace

// ---- Process-wide ------------------------------------------------------------------------

std::int32_t XM_SetKeyWordW(const char16_t* szKeyWord) {
    CVarName::SetKeyWord(View(szKeyWord));
    return XE_OK;
}

std::int32_t XM_SetVarInsertMode(std::int32_t nMode) { return CVarName::SetInsertMode(nMode); }

std::int32_t XM_GetKeyWordW(char16_t* buf, std::int32_t nSize) {
    const CVarKeyword k = CVarKeyword::Current();
    const std::u16string_view w = k.KeyWord();
    if (!buf || nSize < 1 || w.size() + 1 > static_cast<std::size_t>(nSize)) return XE_VALUE;
    std::copy(w.begin(), w.end(), buf);
    buf[w.size()] = 0;
    return static_cast<std::int32_t>(w.size());
}

std::int32_t XM_GetVarInsertMode() { return CVarName::GetInsertMode(); }

// ---- Lookups ---------------------------------------------------------------------------------

std::int32_t XP_GetVarNameInfoW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName,
                                std::int32_t* wx, std::int32_t* wy, std::int32_t* wxfno, std::int32_t* pix) {
    return Guard([&]() -> std::int32_t {
        CFCB* book = LookupBook(dwID);
        if (!book) return XE_HANDLE;
        if (!pix) return XE_VALUE;
        const CVarName* t = Vars(book, SheetNo);
        const std::u16string_view name = View(szVarName);
        if (!t || name.empty()) return XE_NOVAR;
        std::size_t i = 0;
        if (*pix < 0) {
            if (!t->Start(name, i)) return XE_NOVAR;
        } else {
            i = static_cast<std::size_t>(*pix) + 1;
        }
        if (!t->IsName(i, name)) return XE_NOVAR;
        const XLRec_VarName& r = t->At(i);
        if (wx) *wx = r.col;
        if (wy) *wy = r.row;
        if (wxfno) *wxfno = r.ixfe;
        *pix = static_cast<std::int32_t>(i);
        return XE_OK;
    });
}

std::int32_t XP_GetHensuPosW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName,
                             std::int32_t* px, std::int32_t* py) {
    std::int32_t x = -1, y = -1, xf = 0, ix = -1;
    const std::int32_t rc = XP_GetVarNameInfoW(dwID, SheetNo, szVarName, &x, &y, &xf, &ix);
    if (rc == XE_OK) {
        if (px) *px = x;
        if (py) *py = y;
    }
    return rc;
}

std::int32_t XP_GetHensuPos2W(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName,
                              std::int32_t* px, std::int32_t* py, std::int32_t* nPos, std::int32_t* nFlg) {
    return Guard([&]() -> std::int32_t {
        CFCB* book = LookupBook(dwID);
        if (!book) return XE_HANDLE;
        if (!nPos) return XE_VALUE;
        const CVarName* t = Vars(book, SheetNo);
        const std::u16string_view name = View(szVarName);
        if (!t || name.empty()) return XE_NOVAR;
        const bool first = *nPos == -1;
        std::int64_t idx = *nPos;
        if (first) {
            // Just after the last occurrence: no cell has column 65535.
            std::size_t after = 0;
            t->Search(name, 0xFFFF, 0xFFFF, after);
            idx = static_cast<std::int64_t>(after) - 1;
        }
        if (idx < 0) return XE_NOVAR;
        if (!t->IsName(static_cast<std::size_t>(idx), name)) {
            if (first) return XE_NOVAR;
            *nPos = -1;
            if (nFlg) *nFlg = 0;
            return XE_OK;
        }
        const XLRec_VarName& r = t->At(static_cast<std::size_t>(idx));
        if (px) *px = r.col;
        if (py) *py = r.row;
        if (nFlg) *nFlg = 1;
        *nPos = static_cast<std::int32_t>(idx);
        return XE_OK;
    });
}

std::int32_t XP_GetVarNameCount(std::uint32_t dwID, std::int32_t SheetNo) {
    return Guard([&]() -> std::int32_t {
        CFCB* book = LookupBook(dwID);
        if (!book) return XE_HANDLE;
        const CSCB* s = book->Sheet(SheetNo);
        if (!s) return -1;
        const CVarName* t = FindSheetVars(*s);
        return t ? static_cast<std::int32_t>(std::min<std::size_t>(t->Count(), 0x7FFFFFFF)) : 0;
    });
}

std::int32_t XP_GetAllVarNames(std::uint32_t dwID, std::int32_t SheetNo, char16_t* szNames, std::int32_t nLength,
                               std::int32_t* px, std::int32_t* py, std::int32_t nSlots) {
    return Guard([&]() -> std::int32_t {
        CFCB* book = LookupBook(dwID);
        if (!book) return XE_HANDLE;
        const CSCB* s = book->Sheet(SheetNo);
        if (!s) return -1;
        if (!szNames || nLength < 1 || nSlots < 0) return XE_VALUE;
        const CVarName* t = FindSheetVars(*s);
        if (!t) return 0;
        std::int32_t k = 0;
        for (std::size_t i = 0; i < t->Count() && k < nSlots; ++i) {
            const std::u16string_view n = t->Name(i);
            if (n.size() >= static_cast<std::size_t>(nLength)) continue;
            char16_t* slot = szNames + static_cast<std::size_t>(k) * static_cast<std::size_t>(nLength);
            std::copy(n.begin(), n.end(), slot);
            slot[n.size()] = 0;
            if (px) px[k] = t->At(i).col;
            if (py) py[k] = t->At(i).row;
            ++k;
        }
        return k;
    });
}

// ---- Text boxes ------------------------------------------------------------------------------

std::int32_t XP_HensuToStrW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName,
                            const char16_t* szCnvString) {
    return Guard([&]() -> std::int32_t {
        CFCB* book = LookupBook(dwID);
        if (!book) return XE_HANDLE;
        if (book->m_bReadMode) return XE_READBOOK;
        if (CVarName::GetInsertMode() & kVimNoTextBox) return XE_VALUE;
        CSCB* s = book->Sheet(SheetNo);
        if (!s) return XE_NOVAR;
        const std::u16string_view name = View(szVarName);
        const std::u16string_view text = View(szCnvString);
        if (name.empty()) return XE_VALUE;
        const bool b8 = book->Is97();
        bool any = false;
        std::int32_t err = XE_OK;
        ForEachTextBox(s->m_lstDraw, b8, [&](TextBox& tb) -> std::size_t {
            if (tb.pieces == 0 || !EqualNoCase(TrimCtl(tb.text), name)) return AfterBox(tb);
            std::size_t next = 0;
            err = ReplaceBox(*s, b8, tb, text, next);
            if (err < 0) return static_cast<std::size_t>(-1);
            any = true;
            return next;
        });
        if (err < 0) return err;
        return any ? XE_OK : XE_VALUE;
    });
}

std::int32_t XP_CheckHensuTextBoxW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName) {
    return Guard([&]() -> std::int32_t {
        CFCB* book = LookupBook(dwID);
        if (!book) return XE_HANDLE;
        const CVarKeyword kw = CVarKeyword::Current();
        if (kw.Mode() & kVimNoTextBox) return XE_VALUE;
        CSCB* s = book->Sheet(SheetNo);
        const std::u16string_view name = View(szVarName);
        if (!s || name.empty()) return XE_VALUE;
        bool found = false;
        ForEachTextBox(s->m_lstDraw, book->Is97(), [&](TextBox& tb) -> std::size_t {
            const std::u16string_view t = TrimCtl(tb.text);
            if (kw.IsKeyWord(t) && EqualNoCase(t, name)) {
                found = true;
                return static_cast<std::size_t>(-1);
            }
            return AfterBox(tb);
        });
        return found ? XE_OK : XE_VALUE;
    });
}

// ---- Writers by variable name ----------------------------------------------------------------

std::int32_t XP_WriteStr2hW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName, std::int32_t x,
                            std::int32_t y, const char16_t* wstr, std::int32_t xfno) {
    CFCB* book = LookupBook(dwID);
    return ForEachOccurrence(dwID, SheetNo, szVarName, x, y, [&](std::int32_t cx, std::int32_t cy) {
        return WriteStrCell(book, SheetNo, cx, cy, wstr, xfno);
    });
}

std::int32_t XP_WriteStrhW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName, std::int32_t x,
                           std::int32_t y, const char16_t* wstr) {
    return XP_WriteStr2hW(dwID, SheetNo, szVarName, x, y, wstr, 15);
}

std::int32_t XP_WriteInt2hW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName, std::int32_t x,
                            std::int32_t y, std::int32_t dt, std::int32_t xfno) {
    CFCB* book = LookupBook(dwID);
    return ForEachOccurrence(dwID, SheetNo, szVarName, x, y, [&](std::int32_t cx, std::int32_t cy) {
        return WriteIntCell(book, SheetNo, cx, cy, dt, xfno);
    });
}

std::int32_t XP_WriteInthW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName, std::int32_t x,
                           std::int32_t y, std::int32_t dt) {
    return XP_WriteInt2hW(dwID, SheetNo, szVarName, x, y, dt, 15);
}

std::int32_t XP_WriteDouble2hW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName, std::int32_t x,
                               std::int32_t y, double dt, std::int32_t xfno) {
    CFCB* book = LookupBook(dwID);
    return ForEachOccurrence(dwID, SheetNo, szVarName, x, y, [&](std::int32_t cx, std::int32_t cy) {
        return WriteDoubleCell(book, SheetNo, cx, cy, dt, xfno);
    });
}

std::int32_t XP_WriteDoublehW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName, std::int32_t x,
                              std::int32_t y, double dt) {
    return XP_WriteDouble2hW(dwID, SheetNo, szVarName, x, y, dt, 15);
}

std::int32_t XP_WriteFunc3hW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName, std::int32_t x,
                             std::int32_t y, const char16_t* str, std::int32_t xfno, const FUNCANSERW_t* pWAns) {
    CFCB* book = LookupBook(dwID);
    return ForEachOccurrence(dwID, SheetNo, szVarName, x, y, [&](std::int32_t cx, std::int32_t cy) {
        return WriteFuncCell(book, SheetNo, cx, cy, str, xfno, pWAns);
    });
}

std::int32_t XP_WriteFunchW(std::uint32_t dwID, std::int32_t SheetNo, const char16_t* szVarName, std::int32_t x,
                            std::int32_t y, const char16_t* str) {
    return XP_WriteFunc3hW(dwID, SheetNo, szVarName, x, y, str, 15, nullptr);
}

}  // namespace LedrixR
