/*
 * Compiles the text of a spreadsheet formula into the token bytes of a BIFF5 or BIFF8 formula.
 * Compile pulls lexemes one at a time and alternates between operand and operator positions,
 * writing tokens in postfix order while operators, brackets and calls wait on a stack. Operand
 * classes are settled when an argument or the whole formula ends, because they depend on the
 * enclosing call. Encode then writes tokens, appends array data and fills in sheet indexes. The
 * pools, stack and flags are members reset by Compile, so one object can serve many formulas, but
 * only one at a time.
 */
#include "engine/formula/SikiCnv.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#include "engine/formula/Ptg.h"
#include "engine/io/ByteIO.h"
#include "engine/text/BiffString.h"

namespace LedrixR {
namespace {

// Precedence levels, tightest last.
enum : std::uint8_t {
    // Signs and "%" have no level here: they are emitted as soon as their operand is complete and
    // so bind tighter than any binary operator. "-2^2" is therefore (-2)^2.
    kPrecCompare = 1,
    kPrecConcat = 2,
    kPrecAdd = 3,
    kPrecMul = 4,
    kPrecPower = 5,
};

// Characters with a role of their own; everything else (letters, digits,
// ".", "$", "?", "_", "@", any non-ASCII unit) is an operand character.
constexpr std::array<bool, 128> MakeSpecial() {
    std::array<bool, 128> t{};
    for (char c : std::string_view(" \"'#+-*/^&=<>%(),:!{};")) t[static_cast<unsigned char>(c)] = true;
    return t;
}
constexpr std::array<bool, 128> kSpecial = MakeSpecial();

// The range test comes first so that a unit of 128 or more never indexes the table. Such units
// count as operand characters, which lets a Japanese sheet name be typed without quotes.
bool IsSpecial(char16_t c) { return c < 128 && kSpecial[c]; }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
// Changes only a to z and ignores the locale; accented and full-width letters pass through as they
// are.
char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; }

bool EqualsAsciiNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

// Operand text that is a number's mantissa followed by an exponent mark
// ("1.5E"), so that a following sign belongs to the exponent.
bool IsMantissaE(std::u16string_view s) {
    // Needs at least one unit before the mark, so a lone "E" stays a name and "E+3" is an
    // addition.
    if (s.size() < 2 || (s.back() != u'E' && s.back() != u'e')) return false;
    bool digit = false, dot = false;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (IsDigit(s[i])) digit = true;
        else if (s[i] == u'.' && !dot) dot = true;
        else return false;
    }
    // Without a digit the text is no mantissa: ".E" fails here.
    return digit;
}

struct ErrorLiteral {
    std::u16string_view text;
    std::uint8_t code;
};
// Stands for "#REF!", which is not written as an error value but as a reference token of its own;
// OperandPosition tells the two apart by this mark.
constexpr std::uint8_t kRefErrMark = 0xFF;
constexpr ErrorLiteral kErrorLiterals[] = {
    {u"#NULL!", kErrNull}, {u"#DIV/0!", kErrDiv0}, {u"#VALUE!", kErrValue}, {u"#REF!", kRefErrMark},
    {u"#NAME?", kErrName}, {u"#NUM!", kErrNum},    {u"#N/A", kErrNA},
};

// Writes into the caller's buffer and never past its end; once the stream
// is longer than the room it only counts, and the caller fails the compile.
class TBoundWriter {
public:
    // A null buffer gets no room at all, so every write is only counted and over() turns true with
    // the first byte.
    TBoundWriter(std::uint8_t* p, std::size_t room) : m_p(p), m_room(p ? room : 0) {}
    void u8(std::uint8_t v) {
        if (m_n < m_room) m_p[m_n] = v;
        ++m_n;
    }
    // Writes both bytes or neither. The count moves on in either case, so once a value did not
    // fit, nothing after it can be written either.
    void u16(std::uint16_t v) {
        if (m_n + 2 <= m_room) PutU16(m_p + m_n, v);
        m_n += 2;
    }
    void f64(double v) {
        if (m_n + 8 <= m_room) PutF64(m_p + m_n, v);
        m_n += 8;
    }
    void zeros(std::size_t k) {
        for (std::size_t i = 0; i < k; ++i) u8(0);
    }
    // The emptiness test keeps memcpy from being handed the null pointer that an empty vector may
    // return.
    void bytes(const std::vector<std::uint8_t>& b) {
        if (m_n + b.size() <= m_room && !b.empty()) std::memcpy(m_p + m_n, b.data(), b.size());
        m_n += b.size();
    }
    // Overwrites a field already emitted and leaves the count alone. Encode uses it for sheet
    // indexes that are asked for last.
    void patch_u16(std::size_t at, std::uint16_t v) {
        if (at + 2 <= m_room) PutU16(m_p + at, v);
    }
    std::size_t size() const { return m_n; }
    bool over() const { return m_n > m_room; }

private:
    std::uint8_t* m_p;
    std::size_t m_room;
    std::size_t m_n = 0;
};

}  // namespace

// Buffers start small (a typical formula has a dozen tokens) and grow with
// the text; the limits above bound them.
TSikiCnv::TSikiCnv() {
    m_toks.reserve(16);
    m_stack.reserve(16);
    m_opPool.reserve(64);
}

// Returns the full byte count, array data included, while m_nTokenBytes keeps the length of the
// token part alone. On failure the negative code is also kept in m_nError and both lengths are 0,
// but `dat` may already hold part of the stream.
int TSikiCnv::STRtoSIKI(std::u16string_view text, bool bIs97, IFormulaContext* ctx, std::uint8_t* dat,
                        std::size_t size) {
    m_bIs97 = bIs97;
    m_pCtx = ctx;
    // ParseRefPart checks rows against this limit, and whole-column ranges end at it. For BIFF5 it
    // also guarantees that a row index fits the 14 bits left beside the two relative flags.
    m_nMaxRow = bIs97 ? 65536 : 16384;
    m_nLimit = std::min(kMaxBytes, size);
    m_nEncoded = 0;
    m_nTokenBytes = 0;
    int rc;
    try {
        rc = Compile(text);
        // Encoding runs only on text that compiled completely, since it relies on every operand
        // class being settled. From here on a non-negative rc is the byte count.
        if (rc >= 0) rc = Encode(dat);
    } catch (...) {   // std::bad_alloc from a buffer
        rc = FE_MEMORY;
    }
    if (rc < 0) {
        m_nError = rc;
        m_nEncoded = 0;
        m_nTokenBytes = 0;
        return rc;
    }
    m_nError = 0;
    m_nEncoded = rc;
    return rc;
}

// ---------------------------------------------------------------------------
// Lexer
// ---------------------------------------------------------------------------

void TSikiCnv::SkipSpaces() {
    while (m_pos < m_text.size() && m_text[m_pos] == u' ') ++m_pos;
}

// Hands out a peeked lexeme before reading further, so looking ahead never loses or reorders
// input.
int TSikiCnv::Next(Lexeme& lx) {
    if (m_bPeeked) {
        m_bPeeked = false;
        lx = m_peek;
        return 0;
    }
    return Lex(lx);
}

// Looks one lexeme ahead. The pointer refers to m_peek, whose content is replaced the next time a
// lexeme has to be read here, so callers ask again after moving on.
int TSikiCnv::Peek(const Lexeme*& lx) {
    if (!m_bPeeked) {
        int rc = Lex(m_peek);
        // m_bPeeked stays false on an error, so a half-filled lexeme is never handed out by Next.
        if (rc < 0) return rc;
        m_bPeeked = true;
    }
    lx = &m_peek;
    return 0;
}

// Skips spaces, then picks the reader by the first character. At the end of the text it keeps
// answering End, so it may be called again there.
int TSikiCnv::Lex(Lexeme& lx) {
    lx = Lexeme{};
    SkipSpaces();
    if (m_pos >= m_text.size()) {
        lx.kind = Lx::End;
        return 0;
    }
    char16_t c = m_text[m_pos];
    switch (c) {
        case u'"':
            return LexString(lx);
        case u'#':
            return LexError(lx);
        case u'\'':
            return LexOperand(lx);
        case u'<':
            ++m_pos;
            // Spaces may split a two-character operator: "< =" reads as "<=". The reverse spelling
            // "=<" gives two operators and fails in OperandPosition.
            SkipSpaces();
            lx.kind = Lx::Op;
            lx.op = u'<';
            if (m_pos < m_text.size() && m_text[m_pos] == u'=') {
                lx.op = kOpLE;
                ++m_pos;
            } else if (m_pos < m_text.size() && m_text[m_pos] == u'>') {
                lx.op = kOpNE;
                ++m_pos;
            }
            return 0;
        case u'>':
            ++m_pos;
            SkipSpaces();
            lx.kind = Lx::Op;
            lx.op = u'>';
            if (m_pos < m_text.size() && m_text[m_pos] == u'=') {
                lx.op = kOpGE;
                ++m_pos;
            }
            return 0;
        default:
            if (IsSpecial(c)) {
                // A single-character operator or separator is represented by its own character
                // code. A space cannot arrive here, because SkipSpaces has run.
                lx.kind = Lx::Op;
                lx.op = c;
                ++m_pos;
                return 0;
            }
            // The character is not special, so LexOperand takes at least this one and the parser
            // cannot stall on it.
            return LexOperand(lx);
    }
}

// Operand characters and quoted parts, spaces dropped.  A sign directly
// after a number's exponent mark ("1.5E+3") belongs to the number.
int TSikiCnv::LexOperand(Lexeme& lx) {
    lx.kind = Lx::Operand;
    // The text is remembered by offset and length, not by pointer, because the pool may move its
    // storage when later operands are appended.
    lx.off = static_cast<std::uint32_t>(m_opPool.size());
    // Gathers pieces until a character with another role appears. Spaces between pieces vanish, so
    // "A 1" becomes "A1" and a space never acts as an operator.
    for (;;) {
        SkipSpaces();
        if (m_pos >= m_text.size()) break;
        char16_t c = m_text[m_pos];
        if (c == u'\'') {
            // One quoted piece marks the whole operand. The parser then accepts it only as a sheet
            // name.
            lx.bQuoted = true;
            ++m_pos;
            for (;;) {
                if (m_pos >= m_text.size()) return FE_SYNTAX;   // quote not closed
                char16_t q = m_text[m_pos++];
                if (q == u'\'') {
                    // Two quotes in a row stand for one: 'It''s' gives It's. Spaces inside the
                    // quotes are kept, unlike those outside.
                    if (m_pos < m_text.size() && m_text[m_pos] == u'\'') {
                        m_opPool.push_back(u'\'');
                        ++m_pos;
                        continue;
                    }
                    break;
                }
                m_opPool.push_back(q);
            }
            continue;
        }
        if (!IsSpecial(c)) {
            const std::size_t from = m_pos;
            while (m_pos < m_text.size() && !IsSpecial(m_text[m_pos])) ++m_pos;
            // Copies the run in one step; it ends at the first special character or at the end of
            // the text.
            m_opPool.append(m_text.substr(from, m_pos - from));
            continue;
        }
        if ((c == u'+' || c == u'-') && !lx.bQuoted &&
            IsMantissaE(std::u16string_view(m_opPool).substr(lx.off))) {
            // The sign joins the number only when a digit follows, spaces aside. "1E+3" becomes
            // one operand, while in "1E+A1" the "+" stays an addition. After the sign is appended
            // the text no longer ends in an exponent mark, so a second sign cannot be absorbed.
            std::size_t p = m_pos + 1;
            while (p < m_text.size() && m_text[p] == u' ') ++p;
            if (p < m_text.size() && IsDigit(m_text[p])) {
                m_opPool.push_back(c);
                ++m_pos;
                continue;
            }
        }
        break;
    }
    lx.len = static_cast<std::uint32_t>(m_opPool.size() - lx.off);
    return 0;
}

// A string literal: a doubled quote stands for one quote; a literal that is
// not closed runs to the end of the text.
int TSikiCnv::LexString(Lexeme& lx) {
    lx.kind = Lx::String;
    lx.off = static_cast<std::uint32_t>(m_strPool.size());
    ++m_pos;   // opening quote
    std::size_t n = 0;
    while (m_pos < m_text.size()) {
        char16_t c = m_text[m_pos++];
        if (c == u'"') {
            if (m_pos < m_text.size() && m_text[m_pos] == u'"') {
                ++m_pos;
            } else {
                break;
            }
        }
        // Counts the characters of the value, not of the source: a doubled quote counts once.
        // Exactly kMaxString characters still pass.
        if (++n > kMaxString) return FE_STRLEN;
        m_strPool.push_back(c);
    }
    lx.len = static_cast<std::uint32_t>(n);
    return 0;
}

// An error literal, matched without regard to case.  It must not run on
// into operand characters ("#N/AX"); "/" after it is a division.
int TSikiCnv::LexError(Lexeme& lx) {
    std::u16string_view rest = m_text.substr(m_pos);
    for (const ErrorLiteral& e : kErrorLiterals) {
        // The length is tested first, so a text that ends early, such as "#N/", cannot match.
        if (rest.size() < e.text.size() || !EqualsAsciiNoCase(rest.substr(0, e.text.size()), e.text)) continue;
        // An operand character after the literal rejects it, so "#REF!A1" ends as a syntax error
        // instead of an error value followed by a cell.
        if (rest.size() > e.text.size() && !IsSpecial(rest[e.text.size()])) continue;
        lx.kind = Lx::Error;
        lx.err = e.code;
        m_pos += e.text.size();
        return 0;
    }
    return FE_SYNTAX;
}

// ---------------------------------------------------------------------------
// Parser: operator precedence over the lexemes, with an explicit stack of
// pending operators, parentheses and calls.
// ---------------------------------------------------------------------------

int TSikiCnv::Compile(std::u16string_view text) {
    // Everything left by the previous formula goes, including after a failure part way. Clearing
    // the containers keeps their storage for the next text.
    m_toks.clear();
    m_stack.clear();
    m_arrays.clear();
    m_elems.clear();
    m_rowLens.clear();
    m_opPool.clear();
    m_strPool.clear();
    m_refs3d.clear();
    m_bPeeked = false;
    m_bExpectOperand = true;
    m_bArgStart = false;
    m_bySign = 0;

    // Checked before anything is read, and counted with a leading "=".
    if (text.size() > kMaxText) return FE_TEXTLEN;
    m_text = text;
    m_pos = 0;
    SkipSpaces();
    // One leading "=" is optional. A second one is read as an operator where an operand must stand
    // and fails.
    if (m_pos < m_text.size() && m_text[m_pos] == u'=') ++m_pos;

    // m_bExpectOperand holds the parser's whole grammar state. The end of the text is accepted
    // only in operator position; in operand position it goes to OperandPosition, which turns it
    // into the fitting error.
    for (;;) {
        Lexeme lx;
        int rc = Next(lx);
        if (rc < 0) return rc;
        if (m_bExpectOperand) {
            rc = OperandPosition(lx);
        } else {
            if (lx.kind == Lx::End) break;
            rc = OperatorPosition(lx);
        }
        if (rc < 0) return rc;
    }
    // The operators still waiting are written out now. Whatever remains below them is an open
    // bracket or an open call.
    int rc = PopBinary();
    if (rc < 0) return rc;
    if (!m_stack.empty()) return FE_PAREN;
    FinishTopLevel();
    return 0;
}

// Handles a lexeme where an operand must start: an operand, a sign, an opening bracket, an array,
// or the "," or ")" that follows an empty argument.
int TSikiCnv::OperandPosition(const Lexeme& lx) {
    const bool argStart = m_bArgStart;
    // The flag is true only for the first lexeme of an argument. Clearing it at once lets
    // "SUM(-,2)" fail: the sign uses it up, so the comma no longer counts as an empty argument.
    m_bArgStart = false;
    switch (lx.kind) {
        case Lx::End:
            // "1+", "-", "", or a call or group left open.
            for (const StackEnt& e : m_stack)
                if (e.kind != SK::Op) return FE_PAREN;
            return FE_SYNTAX;
        case Lx::Operand:
            return OperandText(lx);
        case Lx::String: {
            Tok t;
            t.kind = TK::Str;
            t.off = lx.off;
            t.len = lx.len;
            int rc = PushTok(t);
            if (rc < 0) return rc;
            m_bExpectOperand = false;
            // The sign token follows its operand because the stream is postfix. The exchange also
            // clears the sign, so that it cannot apply to the next operand too.
            return ApplySign(std::exchange(m_bySign, 0));
        }
        case Lx::Error: {
            Tok t;
            if (lx.err == kRefErrMark) {
                t.kind = TK::RefErr;
            } else {
                t.kind = TK::Err;
                t.s1 = lx.err;
            }
            int rc = PushTok(t);
            if (rc < 0) return rc;
            m_bExpectOperand = false;
            return ApplySign(std::exchange(m_bySign, 0));
        }
        case Lx::Op:
            break;
    }
    switch (lx.op) {
        case u'+':
        case u'-':
            // One sign per operand: "--1" is refused, while "1--1" passes, since its first "-" is
            // the binary operator.
            if (m_bySign) return FE_SYNTAX;   // a doubled sign
            m_bySign = static_cast<std::uint8_t>(lx.op);
            return 0;
        case u'(': {
            StackEnt e;
            e.kind = SK::Paren;
            // The sign waits with the bracket, not in m_bySign, or the first operand inside would
            // take it. "-(1+2)" gives 1, 2, add, bracket, minus.
            e.sign = std::exchange(m_bySign, 0);
            int rc = PushStack(e);
            if (rc < 0) return rc;
            return 0;
        }
        case u'{': {
            int rc = ArrayConstant();
            if (rc < 0) return rc;
            m_bExpectOperand = false;
            return ApplySign(std::exchange(m_bySign, 0));
        }
        case u',':
            // The reason for the error depends on the place: "(,1)" has a stray comma, while an
            // incomplete operand inside a call is a syntax error.
            if (!InsideCall()) return FE_COMMA;
            if (!argStart || m_bySign) return FE_SYNTAX;   // "SUM(1+,2)", "SUM(-,2)"
            {
                // An empty argument still gets a token, so "IF(A1,,2)" hands three arguments to
                // the call. Comma then closes and counts it like any other.
                Tok t;
                t.kind = TK::Miss;
                int rc = PushTok(t);
                if (rc < 0) return rc;
            }
            return Comma();
        case u')':
            if (argStart && !m_bySign && !m_stack.empty() && m_stack.back().kind == SK::Call) {
                // Nothing has been counted or emitted since the opening bracket, so the call has
                // zero arguments and no placeholder is added. FinishCall still checks the minimum:
                // "PI()" passes, "SUM()" does not.
                if (m_stack.back().argc == 0 && m_stack.back().argStart == m_toks.size()) {
                    // "PI()": no arguments at all.
                    return FinishCall();
                }
                Tok t;   // "SUM(1,)": the last argument is missing
                t.kind = TK::Miss;
                int rc = PushTok(t);
                if (rc < 0) return rc;
                return CloseParen();
            }
            return FE_SYNTAX;   // "()", "(1+)", "SUM(-)": an operand is missing
        default:
            return FE_SYNTAX;   // an operator where an operand must come ("*1", "=<")
    }
}

// Handles a lexeme that follows a complete operand: a binary operator, "%", "," or ")". The first
// of these switches back to operand position, as does a comma in a call.
int TSikiCnv::OperatorPosition(const Lexeme& lx) {
    if (lx.kind != Lx::Op) return FE_SYNTAX;   // two operands in a row
    switch (lx.op) {
        case u'+': return BinaryOp(kPtgAdd, kPrecAdd);
        case u'-': return BinaryOp(kPtgSub, kPrecAdd);
        case u'*': return BinaryOp(kPtgMul, kPrecMul);
        case u'/': return BinaryOp(kPtgDiv, kPrecMul);
        case u'^': return BinaryOp(kPtgPower, kPrecPower);
        case u'&': return BinaryOp(kPtgConcat, kPrecConcat);
        case u'=': return BinaryOp(kPtgEQ, kPrecCompare);
        case u'<': return BinaryOp(kPtgLT, kPrecCompare);
        case u'>': return BinaryOp(kPtgGT, kPrecCompare);
        case kOpLE: return BinaryOp(kPtgLE, kPrecCompare);
        case kOpGE: return BinaryOp(kPtgGE, kPrecCompare);
        case kOpNE: return BinaryOp(kPtgNE, kPrecCompare);
        // The percent sign follows its operand, so it is emitted at once and the parser stays in
        // operator position; "5%%" is accepted.
        case u'%': return PushOp(kPtgPercent);
        case u')': return CloseParen();
        case u',': return Comma();
        default:
            return FE_SYNTAX;   // "(1)(2)", "A1:B2:C3", ";" or "}" outside an array
    }
}

// Looks for the nearest open bracket or call, passing over pending operators. A plain bracket
// hides the call around it: in "SUM((,1))" the answer is false.
bool TSikiCnv::InsideCall() const {
    for (std::size_t i = m_stack.size(); i-- > 0;) {
        if (m_stack[i].kind == SK::Call) return true;
        if (m_stack[i].kind == SK::Paren) return false;
    }
    return false;
}

// The one place that appends tokens, so the token limit holds for operands, operators and calls
// alike.
int TSikiCnv::PushTok(const Tok& t) {
    if (m_toks.size() >= kMaxTokens) return FE_MEMORY;
    m_toks.push_back(t);
    return 0;
}

int TSikiCnv::PushOp(std::uint8_t code) {
    Tok t;
    t.kind = TK::Op;
    t.code = code;
    return PushTok(t);
}

int TSikiCnv::PushStack(const StackEnt& e) {
    // Pending operators, brackets and calls share this one depth limit.
    if (m_stack.size() >= kMaxStack) return FE_SYNTAX;   // nesting deeper than the stack
    m_stack.push_back(e);
    return 0;
}

// Writes the unary token after the operand, bracket or call it belongs to, and nothing when there
// was no sign. A sign before a plain number never gets here, since NumberText takes it into the
// value.
int TSikiCnv::ApplySign(std::uint8_t sign) {
    if (sign == u'-') return PushOp(kPtgUminus);
    if (sign == u'+') return PushOp(kPtgUplus);
    return 0;
}

// Empties the pending operators down to the nearest bracket or call, highest on the stack first.
// This completes the expression inside that bracket, argument or formula.
int TSikiCnv::PopBinary() {
    while (!m_stack.empty() && m_stack.back().kind == SK::Op) {
        int rc = PushOp(m_stack.back().code);
        if (rc < 0) return rc;
        m_stack.pop_back();
    }
    return 0;
}

// Operators of equal or higher precedence are written first, which makes equal ones group from the
// left: "8-3-2" gives 8, 3, subtract, 2, subtract, that is 3, and "2^3^2" is 64. A looser one
// keeps waiting: in "1+2*3" the "+" stays on the stack and the result is 1, 2, 3, multiply, add.
int TSikiCnv::BinaryOp(std::uint8_t code, std::uint8_t prec) {
    while (!m_stack.empty() && m_stack.back().kind == SK::Op && m_stack.back().prec >= prec) {
        int rc = PushOp(m_stack.back().code);
        if (rc < 0) return rc;
        m_stack.pop_back();
    }
    StackEnt e;
    e.kind = SK::Op;
    e.code = code;
    e.prec = prec;
    int rc = PushStack(e);
    if (rc < 0) return rc;
    m_bExpectOperand = true;
    return 0;
}

// Ends one argument and opens the next. It serves both an argument with content and the
// placeholder of an empty one.
int TSikiCnv::Comma() {
    int rc = PopBinary();
    if (rc < 0) return rc;
    if (m_stack.empty() || m_stack.back().kind != SK::Call) return FE_COMMA;   // "(1,2)", "1,2"
    // Must run before the count and argStart change: it takes argc as the index of the ended
    // argument and argStart as its first token.
    CloseArgument(m_stack.size() - 1);
    StackEnt& call = m_stack.back();
    // Keeps the count within the single byte of the call token; the function's own limits are
    // checked when the call closes.
    if (call.argc >= 0xFF) return FE_ARGCOUNT;
    ++call.argc;
    call.argStart = static_cast<std::uint32_t>(m_toks.size());
    // Tells OperandPosition that a "," or ")" coming next means an empty argument.
    m_bArgStart = true;
    m_bExpectOperand = true;
    return 0;
}

// The stack entry under the finished expression decides whether ")" ends a plain group or the last
// argument of a call.
int TSikiCnv::CloseParen() {
    int rc = PopBinary();
    if (rc < 0) return rc;
    if (m_stack.empty()) return FE_PAREN;
    if (m_stack.back().kind == SK::Paren) {
        // Copied out because pop_back discards the entry that holds it.
        std::uint8_t sign = m_stack.back().sign;
        m_stack.pop_back();
        // The brackets get a token of their own although the postfix order already fixes the
        // calculation. It also makes "(A1)" two tokens, so CloseArgument does not treat it as a
        // lone reference.
        rc = PushOp(kPtgParen);
        if (rc < 0) return rc;
        m_bExpectOperand = false;
        return ApplySign(sign);
    }
    // The last argument has no comma to close it, so it is closed and counted here, in the same
    // order as in Comma.
    CloseArgument(m_stack.size() - 1);
    if (m_stack.back().argc >= 0xFF) return FE_ARGCOUNT;
    ++m_stack.back().argc;
    return FinishCall();
}

// The call on top of the stack is complete: check its argument count and
// emit the call token.
int TSikiCnv::FinishCall() {
    StackEnt call = m_stack.back();
    // Counts are checked only now, when the total is known: IF takes 2 or 3 arguments, so "IF(A1)"
    // fails here.
    if (call.argc < call.fn->byMinArgs || call.argc > call.fn->byMaxArgs) return FE_ARGCOUNT;
    m_stack.pop_back();
    Tok t;
    t.kind = TK::Func;
    t.fn = call.fn;
    t.argc = static_cast<std::uint8_t>(call.argc);
    // The class of a call is settled here. The mark keeps CloseArgument of an outer call and
    // FinishTopLevel from changing it.
    t.flags = kFinal;
    // The call has already been popped, so any call left on the stack encloses it, even across
    // brackets and operators, as ROW in "SUM(1+ROW())".
    bool nested = false;
    for (const StackEnt& e : m_stack)
        if (e.kind == SK::Call) nested = true;
    t.code = nested ? NestedCallClass(call.fn->wNumber) : static_cast<std::uint8_t>(kClassV);
    int rc = PushTok(t);
    if (rc < 0) return rc;
    m_bExpectOperand = false;
    return ApplySign(call.sign);
}

int TSikiCnv::FunctionCall(std::u16string_view name) {
    // A leading "@" is dropped, so "@SUM(" and "SUM(" mean the same; "@" alone leaves an empty
    // name, which is refused.
    if (!name.empty() && name[0] == u'@') name.remove_prefix(1);
    char16_t upper[32];
    // Every name in the function table is far shorter than this buffer, so a longer text cannot be
    // a function.
    if (name.empty() || name.size() > std::size(upper)) return FE_SYNTAX;
    // FindFunction compares exactly and its names are in upper case.
    for (std::size_t i = 0; i < name.size(); ++i) upper[i] = AsciiUpper(name[i]);
    const FUNCTBL_t* fn = FindFunction(std::u16string_view(upper, name.size()));
    if (!fn) return FE_SYNTAX;
    StackEnt e;
    e.kind = SK::Call;
    e.fn = fn;
    // The sign before the name waits in the call's entry until the call token is out, so the first
    // argument does not take it.
    e.sign = std::exchange(m_bySign, 0);
    e.argStart = static_cast<std::uint32_t>(m_toks.size());
    int rc = PushStack(e);
    if (rc < 0) return rc;
    m_bArgStart = true;
    return 0;
}

// Operand text: a function name, a sheet name, a reference, a number,
// TRUE / FALSE or a defined name.
int TSikiCnv::OperandText(const Lexeme& lx) {
    // The next lexeme decides what the operand is: "(" makes it a function, "!" a sheet, ":" the
    // first half of a sheet range or cell range. Otherwise it stands alone and is tried as a cell,
    // a number, a logical value and a defined name, in that order.
    const Lexeme* next = nullptr;
    int rc = Peek(next);
    if (rc < 0) return rc;
    if (next->kind == Lx::Op && next->op == u'(') {
        if (lx.bQuoted) return FE_SYNTAX;
        Lexeme paren;
        // Takes the lexeme just peeked, which cannot fail; the same holds for the "!" and ":"
        // taken below.
        Next(paren);
        return FunctionCall(OpText(lx));
    }
    if (next->kind == Lx::Op && next->op == u'!') {
        Lexeme bang;
        Next(bang);
        int first = -1, last = -1;
        rc = Sheets(lx, nullptr, first, last);
        if (rc < 0) return rc;
        return Reference3d(first, last);
    }
    if (next->kind == Lx::Op && next->op == u':') {
        Lexeme colon, b;
        Next(colon);
        rc = Next(b);
        if (rc < 0) return rc;
        if (b.kind != Lx::Operand) return FE_SYNTAX;
        // Only the lexeme after the second operand separates the two meanings of ":":
        // "Sheet1:Sheet3!A1" has a "!" here, "A1:B2" does not.
        rc = Peek(next);
        if (rc < 0) return rc;
        if (next->kind == Lx::Op && next->op == u'!') {
            Lexeme bang;
            Next(bang);
            int first = -1, last = -1;
            rc = Sheets(lx, &b, first, last);
            if (rc < 0) return rc;
            return Reference3d(first, last);
        }
        if (lx.bQuoted || b.bQuoted) return FE_SYNTAX;
        return CellOrRange(OpText(lx), OpText(b), true, false, 0, 0);
    }
    if (lx.bQuoted) return FE_SYNTAX;   // quoting names a sheet; here no sheet follows

    std::u16string_view s = OpText(lx);
    Tok t;
    RefPart p;
    // Both halves are required here. "5" alone would parse as a row and "A" as a column, yet they
    // are a number and a possible name. "IW1" lies beyond the last column and is therefore looked
    // up as a name.
    if (ParseRefPart(s, p) && p.bCol && p.bRow) return CellOrRange(s, {}, false, false, 0, 0);
    // The sign goes in with the digits, so "-5" is one number token without a minus operator
    // behind it.
    if (NumberText(s, m_bySign, t)) {
        m_bySign = 0;   // the sign is part of the number
        m_bExpectOperand = false;
        return PushTok(t);
    }
    // Only the bare words arrive here; "TRUE()" has gone to FunctionCall and becomes a function
    // token.
    if (EqualsAsciiNoCase(s, u"TRUE") || EqualsAsciiNoCase(s, u"FALSE")) {
        t.kind = TK::Bool;
        t.s1 = EqualsAsciiNoCase(s, u"TRUE") ? 1 : 0;
    } else {
        int idx = m_pCtx ? m_pCtx->NameIndex(s) : -1;
        // Valid name indexes start at 1 and must fit the 16-bit field of the token.
        if (idx <= 0 || idx > 0xFFFF) return FE_SYNTAX;
        t.kind = TK::Name;
        t.s1 = static_cast<std::uint16_t>(idx);
        // Recorded so that CloseArgument gives a signed name the value class; the sign token
        // itself follows below.
        if (m_bySign) t.flags |= kSigned;
    }
    rc = PushTok(t);
    if (rc < 0) return rc;
    m_bExpectOperand = false;
    return ApplySign(std::exchange(m_bySign, 0));
}

// The sheets before "!": one name, or two joined by ":" (outside quotes or,
// as 'Sheet 1:Sheet 3', inside them).  Each must be a reference sheet.
int TSikiCnv::Sheets(const Lexeme& a, const Lexeme* b, int& first, int& last) {
    // Sheet names can be resolved only through the book, so without a context every sheet
    // reference fails.
    if (!m_pCtx) return FE_SYNTAX;
    std::u16string_view na = OpText(a), nb;
    if (b) {
        nb = OpText(*b);
    } else if (a.bQuoted) {
        std::size_t colon = na.find(u':');   // ":" is never part of a sheet name
        if (colon != std::u16string_view::npos) {
            nb = na.substr(colon + 1);
            na = na.substr(0, colon);
            // From here on b only says that a second name exists; its text is already in nb.
            b = &a;
        }
    }
    if (na.empty() || (b && nb.empty())) return FE_SYNTAX;
    first = m_pCtx->RefSheet(na);
    if (first < 0 || first > 0xFFFF) return FE_SYNTAX;
    last = first;
    if (b) {
        last = m_pCtx->RefSheet(nb);
        if (last < 0 || last > 0xFFFF) return FE_SYNTAX;
        // Puts the sheets in ascending order, so "Sheet3:Sheet1!A1" and "Sheet1:Sheet3!A1" give
        // the same reference.
        if (first > last) std::swap(first, last);
    }
    return 0;
}

// After "Sheet!": a cell or a range.
int TSikiCnv::Reference3d(int first, int last) {
    Lexeme a;
    int rc = Next(a);
    if (rc < 0) return rc;
    // A quoted text may name a sheet but never a cell.
    if (a.kind != Lx::Operand || a.bQuoted) return FE_SYNTAX;
    const Lexeme* next = nullptr;
    rc = Peek(next);
    if (rc < 0) return rc;
    if (next->kind == Lx::Op && next->op == u':') {
        Lexeme colon, b;
        Next(colon);
        rc = Next(b);
        if (rc < 0) return rc;
        if (b.kind != Lx::Operand || b.bQuoted) return FE_SYNTAX;
        return CellOrRange(OpText(a), OpText(b), true, true, first, last);
    }
    // A function name after a sheet is refused. A defined name there fails too, since CellOrRange
    // accepts nothing but cell text.
    if (next->kind == Lx::Op && next->op == u'(') return FE_SYNTAX;
    return CellOrRange(OpText(a), {}, false, true, first, last);
}

// Column part: optional "$", ASCII letters read as bijective base 26 (A = 0,
// IV = 255).  Row part: optional "$", digits, 1 to the format's row count.
// Nothing may follow the row digits.
bool TSikiCnv::ParseRefPart(std::u16string_view s, RefPart& p) const {
    p = RefPart{};
    std::size_t i = 0, n = s.size();
    // Remembers a "$" until the part it precedes is known. In "$5" no letters follow, so it ends
    // up with the row.
    bool dollar = false;
    if (i < n && s[i] == u'$') {
        dollar = true;
        ++i;
    }
    std::uint32_t col = 0;
    std::size_t letters = 0;
    while (i < n && IsLetter(s[i])) {
        // With A as 1, "AB" gives 1 * 26 + 2 = 28, stored as column 27 after the subtraction
        // below.
        col = col * 26 + static_cast<std::uint32_t>(AsciiUpper(s[i]) - u'A' + 1);
        // Tested after each letter, so a long word stops early and cannot overflow col. "IV"
        // reaches exactly 256 and passes.
        if (col > 256) return false;
        ++i;
        ++letters;
    }
    if (letters) {
        p.bCol = true;
        p.bColAbs = dollar;
        p.col = static_cast<std::uint16_t>(col - 1);
        // The first "$" now belongs to the column; the row needs its own.
        dollar = false;
        if (i < n && s[i] == u'$') {
            dollar = true;
            ++i;
        }
    }
    std::uint32_t row = 0;
    std::size_t digits = 0;
    while (i < n && IsDigit(s[i])) {
        row = row * 10 + static_cast<std::uint32_t>(s[i] - u'0');
        // Testing inside the loop also keeps a long run of digits from overflowing.
        if (row > m_nMaxRow) return false;
        ++i;
        ++digits;
    }
    if (digits) {
        // Rows are typed from 1 and stored from 0, so row 0 has no index.
        if (row == 0) return false;
        p.bRow = true;
        p.bRowAbs = dollar;
        p.row = row - 1;
    } else if (dollar) {
        return false;   // "$" with nothing after it
    }
    // Leftover characters spoil the whole text: "A1B" is no reference. At least one half must be
    // present, so an empty text fails as well.
    return i == n && (p.bCol || p.bRow);
}

// Builds the token for a cell or a range, with or without sheets. bHaveB tells a single cell from
// a range, and without a sheet first and last are both 0 and never encoded.
int TSikiCnv::CellOrRange(std::u16string_view a, std::u16string_view b, bool bHaveB, bool b3d, int first,
                          int last) {
    RefPart pa, pb;
    if (!ParseRefPart(a, pa)) return FE_SYNTAX;
    Tok t;
    if (m_bySign) t.flags |= kSigned;
    t.s1 = static_cast<std::uint16_t>(first);
    t.s2 = static_cast<std::uint16_t>(last);
    if (first != last) t.flags |= kSheetRange;
    if (!bHaveB) {
        // A column or row by itself is meaningful only as half of a range such as "A:A".
        if (!pa.bCol || !pa.bRow) return FE_SYNTAX;   // a lone column or row
        t.kind = b3d ? TK::Ref3d : TK::Ref;
        t.c1 = t.c2 = pa.col;
        t.r1 = t.r2 = static_cast<std::uint16_t>(pa.row);
        t.abs = (pa.bColAbs ? kAbsC1 : 0) | (pa.bRowAbs ? kAbsR1 : 0);
    } else {
        if (!ParseRefPart(b, pb)) return FE_SYNTAX;
        // Both halves need the same shape: "A1:B2", "A:B" and "1:2" pass, "A1:B" does not.
        if (pa.bCol != pb.bCol || pa.bRow != pb.bRow) return FE_SYNTAX;   // halves of different form
        t.kind = b3d ? TK::Area3d : TK::Area;
        bool c1Abs = pa.bColAbs, c2Abs = pb.bColAbs, r1Abs = pa.bRowAbs, r2Abs = pb.bRowAbs;
        std::uint32_t c1 = pa.col, c2 = pb.col, r1 = pa.row, r2 = pb.row;
        // The format has no token for whole columns, so "A:C" is stored as rows 0 to the last one.
        // They are absolute, which keeps the rows from shifting.
        if (!pa.bRow) {   // whole columns
            r1 = 0;
            r2 = m_nMaxRow - 1;
            r1Abs = r2Abs = true;
        }
        if (!pa.bCol) {   // whole rows
            c1 = 0;
            c2 = 255;
            c1Abs = c2Abs = true;
        }
        // Corners are put in ascending order axis by axis, and each absolute flag moves with its
        // coordinate: "B$2:A1" becomes A1:B$2.
        if (c1 > c2) {
            std::swap(c1, c2);
            std::swap(c1Abs, c2Abs);
        }
        if (r1 > r2) {
            std::swap(r1, r2);
            std::swap(r1Abs, r2Abs);
        }
        t.c1 = static_cast<std::uint16_t>(c1);
        t.c2 = static_cast<std::uint16_t>(c2);
        t.r1 = static_cast<std::uint16_t>(r1);
        t.r2 = static_cast<std::uint16_t>(r2);
        t.abs = (c1Abs ? kAbsC1 : 0) | (r1Abs ? kAbsR1 : 0) | (c2Abs ? kAbsC2 : 0) | (r2Abs ? kAbsR2 : 0);
    }
    // Notes the index the token is about to get, so this must precede PushTok. Encode pairs these
    // entries by position with the byte offsets of the sheet fields.
    if (b3d) m_refs3d.push_back(static_cast<std::uint32_t>(m_toks.size()));
    int rc = PushTok(t);
    if (rc < 0) return rc;
    m_bExpectOperand = false;
    return ApplySign(std::exchange(m_bySign, 0));
}

// Integer: digits only (a "+" sign may stand before them), at most 65535.
// Number: digits with at most one ".", then an optional exponent; the whole
// text must form the number.  Returns false for anything else.
bool TSikiCnv::NumberText(std::u16string_view s, std::uint8_t sign, Tok& t) {
    // The upper limit keeps the copy inside buf, as each input character yields at most one byte.
    // Longer digit strings are not taken as numbers.
    if (s.empty() || s.size() > 400) return false;
    bool allDigits = true;
    for (char16_t c : s)
        if (!IsDigit(c)) allDigits = false;
    // The integer token holds 0 to 65535 without a sign, so "65535" uses it while "65536" and "-5"
    // become floating-point numbers.
    if (allDigits && sign != u'-') {
        std::uint32_t v = 0;
        bool small = true;
        for (char16_t c : s) {
            v = v * 10 + static_cast<std::uint32_t>(c - u'0');
            // Stopping at the first excess keeps v from overflowing on long input.
            if (v > 0xFFFF) {
                small = false;
                break;
            }
        }
        if (small) {
            t.kind = TK::Int;
            t.s1 = static_cast<std::uint16_t>(v);
            return true;
        }
    }
    // digits [. digits] [e [+-] digits], at least one mantissa digit.
    char buf[408];
    // Copies the text while checking its form. The conversion below therefore sees only digits,
    // one point and an exponent, never words such as "inf" that it would accept.
    std::size_t n = 0, i = 0;
    bool mant = false;
    while (i < s.size() && IsDigit(s[i])) buf[n++] = static_cast<char>(s[i++]), mant = true;
    if (i < s.size() && s[i] == u'.') {
        buf[n++] = '.';
        ++i;
        while (i < s.size() && IsDigit(s[i])) buf[n++] = static_cast<char>(s[i++]), mant = true;
    }
    if (!mant) return false;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        buf[n++] = 'e';
        ++i;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) buf[n++] = static_cast<char>(s[i++]);
        bool expDigit = false;
        while (i < s.size() && IsDigit(s[i])) buf[n++] = static_cast<char>(s[i++]), expDigit = true;
        // An exponent mark needs digits after it, so "1E" is left for the name lookup.
        if (!expDigit) return false;
    }
    if (i != s.size()) return false;
    double v = 0;
    auto res = std::from_chars(buf, buf + n, v, std::chars_format::general);
    // from_chars ignores the C locale. A value out of range, such as "1E999", is reported through
    // ec and rejected.
    if (res.ec != std::errc() || res.ptr != buf + n || !std::isfinite(v)) return false;
    t.kind = TK::Num;
    t.num = sign == u'-' ? -v : v;
    return true;
}

// "{" elements "}": numbers (signed or not), strings, TRUE / FALSE; ","
// between elements, ";" between rows.  A shorter later row is padded.
int TSikiCnv::ArrayConstant() {
    ArrayInfo a;
    // The arrays of a formula share m_elems and m_rowLens; each one remembers where its own part
    // starts.
    a.firstElem = static_cast<std::uint32_t>(m_elems.size());
    a.firstRow = static_cast<std::uint32_t>(m_rowLens.size());
    std::uint32_t rowLen = 0;
    for (;;) {
        Lexeme e;
        int rc = Next(e);
        if (rc < 0) return rc;
        std::uint8_t sign = 0;
        // A sign is allowed only before a number; with a string or a logical value it leads to a
        // syntax error below.
        if (e.kind == Lx::Op && (e.op == u'+' || e.op == u'-')) {
            sign = static_cast<std::uint8_t>(e.op);
            rc = Next(e);
            if (rc < 0) return rc;
        }
        Element el;
        if (e.kind == Lx::Operand && !e.bQuoted) {
            const Lexeme* next = nullptr;
            rc = Peek(next);
            if (rc < 0) return rc;
            // An operand that continues as a call, range or sheet reference is refused here,
            // before its first half could pass as a constant.
            if (next->kind == Lx::Op && (next->op == u'(' || next->op == u':' || next->op == u'!'))
                return FE_SYNTAX;
            std::u16string_view s = OpText(e);
            Tok t;
            if (NumberText(s, sign, t)) {
                el.type = kElemNum;
                // Array elements have no integer form, so a small integer is widened to a double.
                el.num = t.kind == TK::Int ? static_cast<double>(t.s1) : t.num;
            } else if (!sign && (EqualsAsciiNoCase(s, u"TRUE") || EqualsAsciiNoCase(s, u"FALSE"))) {
                el.type = kElemBool;
                el.num = EqualsAsciiNoCase(s, u"TRUE") ? 1 : 0;
            } else {
                return FE_SYNTAX;
            }
        } else if (e.kind == Lx::String && !sign) {
            el.type = kElemStr;
            el.off = e.off;
            el.len = e.len;
        } else if (e.kind == Lx::End) {
            return FE_PAREN;
        } else {
            return FE_SYNTAX;   // empty element, reference, error, call, nested "{"
        }
        // m_elems is shared, so the limit applies to all arrays of the formula together.
        if (m_elems.size() >= kMaxElements) return FE_MEMORY;
        m_elems.push_back(el);
        ++rowLen;

        Lexeme sep;
        rc = Next(sep);
        if (rc < 0) return rc;
        if (sep.kind == Lx::End) return FE_PAREN;
        if (sep.kind != Lx::Op) return FE_SYNTAX;
        if (sep.op == u',') continue;
        if (sep.op != u';' && sep.op != u'}') return FE_SYNTAX;
        // The first row fixes the width. "{1,2;3}" has 2 columns and row lengths 2 and 1; Encode
        // later writes an empty element for the gap.
        if (a.rows == 0) a.cols = static_cast<std::uint16_t>(rowLen);
        else if (rowLen > a.cols) return FE_SYNTAX;   // a row longer than the first
        m_rowLens.push_back(static_cast<std::uint16_t>(rowLen));
        ++a.rows;
        rowLen = 0;
        if (sep.op == u'}') break;
    }
    Tok t;
    t.kind = TK::Array;
    // An array constant is always array class, so no enclosing call may decide it.
    t.flags = kFinal;
    t.code = kClassA;
    // The index that the array gets from the push_back below; Encode finds its size through it.
    t.off = static_cast<std::uint32_t>(m_arrays.size());
    int rc = PushTok(t);
    if (rc < 0) return rc;
    m_arrays.push_back(a);
    return 0;
}

// ---------------------------------------------------------------------------
// Operand classes
// ---------------------------------------------------------------------------

// The argument just ended belongs to the call at m_stack[callPos]: decide
// the class of every reference in it that no inner call has claimed.
void TSikiCnv::CloseArgument(std::size_t callPos) {
    const StackEnt& call = m_stack[callPos];
    const FUNCTBL_t& fn = *call.fn;
    // The call has not counted this argument yet, so its count equals the argument's 0-based
    // index.
    const int arg = call.argc;
    const std::size_t start = call.argStart, end = m_toks.size();
    // True when the argument is a single token, that is a lone operand. "-A1", "(A1)" and "A1+1"
    // all have more tokens.
    const bool whole = end - start == 1;
    const FUNCTBL_t* outer = nullptr;
    // Finds the nearest call around this one, needed because SUMPRODUCT also changes the class of
    // criteria in calls directly inside it.
    for (std::size_t i = callPos; i-- > 0;) {
        if (m_stack[i].kind == SK::Call) {
            outer = m_stack[i].fn;
            break;
        }
    }
    const bool outerSumProduct = outer && outer->wNumber == kFnSumProduct;
    const bool sumProduct = fn.wNumber == kFnSumProduct;
    for (std::size_t i = start; i < end; ++i) {
        Tok& t = m_toks[i];
        // Tokens claimed by an inner call lie in the same stretch of m_toks and must keep their
        // class.
        if (t.flags & kFinal) continue;
        std::uint8_t cls = kClassR;
        switch (t.kind) {
            case TK::Ref:
            case TK::Name:
                if (t.flags & kSigned) {
                    cls = kClassV;
                    break;
                }
                // The lone criteria of SUMIF and COUNTIF and the numeric arguments of OFFSET are
                // wanted as values: in "SUMIF(A1:A9,B1)" B1 gets the value class, and the array
                // class when SUMPRODUCT is around the call.
                if (whole && ArgClassStep(fn.wNumber, arg, false)) {
                    cls = outerSumProduct ? kClassA : kClassV;
                    break;
                }
                // A function that takes values or arrays imposes its class on every cell in the
                // argument. One that takes references gets them only for a lone cell: "SUM(A1)"
                // keeps the reference, code 0x24, while in "SUM(A1+1)" the cell is a value, code
                // 0x44.
                if (fn.byArgClass != kClassR) cls = fn.byArgClass;
                else cls = whole ? kClassR : kClassV;
                break;
            case TK::Area:
                // Ranges ignore byArgClass: they stay references, 0x25, even for functions that
                // take values, and turn into arrays, 0x65, only under SUMPRODUCT.
                if (whole && ArgClassStep(fn.wNumber, arg, true)) cls = outerSumProduct ? kClassA : kClassV;
                else cls = sumProduct ? kClassA : kClassR;
                break;
            case TK::Ref3d:
                // A cell on one sheet is a value even in "SUM(Sheet2!A1)". It stays a reference
                // when it spans several sheets or stands in OFFSET's first argument.
                cls = (t.flags & kSheetRange) || (fn.wNumber == kFnOffset && arg == 0) ? kClassR : kClassV;
                break;
            case TK::Area3d:
                cls = sumProduct ? kClassA : kClassR;
                break;
            // t.code must stay untouched here, since for an operator token it is the operator
            // itself.
            default:   // no class of its own
                t.flags |= kFinal;
                continue;
        }
        t.code = cls;
        t.flags |= kFinal;
    }
}

// References outside every call.
void TSikiCnv::FinishTopLevel() {
    // Every closed call has marked the tokens of its arguments, so the unmarked references left
    // are those outside calls, such as A1 in "A1+SUM(B1)". Cells and names become values, ranges
    // and sheet ranges stay references.
    for (Tok& t : m_toks) {
        if (t.flags & kFinal) continue;
        switch (t.kind) {
            case TK::Ref:
            case TK::Name:
                t.code = kClassV;
                break;
            case TK::Ref3d:
                t.code = (t.flags & kSheetRange) ? kClassR : kClassV;
                break;
            case TK::Area:
            case TK::Area3d:
                t.code = kClassR;
                break;
            default:
                break;
        }
        t.flags |= kFinal;
    }
}

// ---------------------------------------------------------------------------
// Encoder
// ---------------------------------------------------------------------------

int TSikiCnv::Encode(std::uint8_t* dat) {
    TBoundWriter w(dat, m_nLimit);
    // Strings go through the BIFF string helpers into a scratch buffer.
    auto putString = [&](std::u16string_view s, bool longCount) {
        // One scratch buffer is reused for every string, so it must be emptied first.
        m_scratch.clear();
        TLeWriter sw(m_scratch);
        if (m_bIs97) {
            if (longCount) PutBiff8String(sw, s);
            else PutBiff8ShortString(sw, s);
        } else {
            // BIFF5 strings take the same short form in tokens and in array data, so longCount
            // matters only for BIFF8.
            PutBiff5ShortText(sw, s, 255);
        }
        w.bytes(m_scratch);
    };
    const bool b8 = m_bIs97;
    std::vector<std::uint32_t>& at3d = m_at3d;   // byte offset of each 3D reference's sheet field
    at3d.clear();
    // The flags mark what is relative, so they are set when "$" is absent: "A1" gives 0xC000,
    // "$A$1" gives 0 and "B$3" gives 0x4001.
    auto colWord = [](std::uint16_t col, bool colAbs, bool rowAbs) {
        return static_cast<std::uint16_t>(col | (colAbs ? 0 : kColRelative) | (rowAbs ? 0 : kRowRelative));
    };
    // BIFF5 keeps the same two flags in the row word, above a 14-bit row, and the column in a byte
    // of its own.
    auto rowWord5 = [](std::uint16_t row, bool colAbs, bool rowAbs) {
        return static_cast<std::uint16_t>((row & 0x3FFF) | (colAbs ? 0 : kColRelative) | (rowAbs ? 0 : kRowRelative));
    };
    for (const Tok& t : m_toks) {
        // Every token is at most a few hundred bytes, so checking before
        // each one keeps the buffer within the limit plus one token.
        if (w.over()) return FE_TOOBIG;
        const bool c1a = t.abs & kAbsC1, r1a = t.abs & kAbsR1, c2a = t.abs & kAbsC2, r2a = t.abs & kAbsR2;
        switch (t.kind) {
            case TK::Int:
                w.u8(kPtgInt);
                w.u16(t.s1);
                break;
            case TK::Num:
                w.u8(kPtgNum);
                w.f64(t.num);
                break;
            case TK::Bool:
                w.u8(kPtgBool);
                w.u8(static_cast<std::uint8_t>(t.s1));
                break;
            case TK::Err:
                w.u8(kPtgErr);
                w.u8(static_cast<std::uint8_t>(t.s1));
                break;
            case TK::RefErr:
                w.u8(static_cast<std::uint8_t>(int{kPtgRefErr} + int{kClassV}));
                // Fills the space where a cell reference would hold its row and column: 2 + 2
                // bytes in BIFF8, 2 + 1 in BIFF5.
                w.zeros(b8 ? 4 : 3);
                break;
            case TK::Str: {
                w.u8(kPtgStr);
                putString(std::u16string_view(m_strPool).substr(t.off, t.len), false);
                break;
            }
            case TK::Miss:
                w.u8(kPtgMissArg);
                break;
            case TK::Op:
                w.u8(t.code);
                break;
            case TK::Ref:
                // The class is added to the base code: 0x24 for a reference, 0x44 for a value,
                // 0x64 for an array.
                w.u8(static_cast<std::uint8_t>(kPtgRef + t.code));
                if (b8) {
                    w.u16(t.r1);
                    w.u16(colWord(t.c1, c1a, r1a));
                } else {
                    w.u16(rowWord5(t.r1, c1a, r1a));
                    w.u8(static_cast<std::uint8_t>(t.c1));
                }
                break;
            case TK::Area:
                w.u8(static_cast<std::uint8_t>(kPtgArea + t.code));
                if (b8) {
                    w.u16(t.r1);
                    w.u16(t.r2);
                    w.u16(colWord(t.c1, c1a, r1a));
                    w.u16(colWord(t.c2, c2a, r2a));
                } else {
                    w.u16(rowWord5(t.r1, c1a, r1a));
                    w.u16(rowWord5(t.r2, c2a, r2a));
                    w.u8(static_cast<std::uint8_t>(t.c1));
                    w.u8(static_cast<std::uint8_t>(t.c2));
                }
                break;
            case TK::Ref3d:
            case TK::Area3d: {
                const bool area = t.kind == TK::Area3d;
                w.u8(static_cast<std::uint8_t>((area ? kPtgArea3d : kPtgRef3d) + t.code));
                // Taken after the token code, so it is the offset of the sheet field itself.
                at3d.push_back(static_cast<std::uint32_t>(w.size()));
                w.u16(0);   // EXTERNSHEET index, filled in below
                // BIFF5 names the sheets in the token too: 8 filler bytes, then the first and last
                // sheet. BIFF8 finds both through the index alone.
                if (!b8) {
                    w.zeros(8);
                    w.u16(t.s1);
                    w.u16(t.s2);
                }
                if (b8) {
                    w.u16(t.r1);
                    if (area) w.u16(t.r2);
                    w.u16(colWord(t.c1, c1a, r1a));
                    if (area) w.u16(colWord(t.c2, c2a, r2a));
                } else {
                    w.u16(rowWord5(t.r1, c1a, r1a));
                    if (area) w.u16(rowWord5(t.r2, c2a, r2a));
                    w.u8(static_cast<std::uint8_t>(t.c1));
                    if (area) w.u8(static_cast<std::uint8_t>(t.c2));
                }
                break;
            }
            case TK::Name:
                w.u8(static_cast<std::uint8_t>(kPtgName + t.code));
                w.u16(t.s1);
                w.zeros(b8 ? 2 : 12);
                break;
            case TK::Func:
                // The short form carries no count: an outermost ABS is 41 18 00. An outermost SUM
                // with one argument is 42 01 04 00, where 01 is the count.
                if (IsFixedFuncToken(*t.fn)) {
                    w.u8(static_cast<std::uint8_t>(kPtgFunc + t.code));
                } else {
                    w.u8(static_cast<std::uint8_t>(kPtgFuncVar + t.code));
                    w.u8(t.argc);
                }
                w.u16(t.fn->wNumber);
                break;
            case TK::Array: {
                const ArrayInfo& a = m_arrays[t.off];
                w.u8(static_cast<std::uint8_t>(int{kPtgArray} + int{kClassA}));
                if (b8) {
                    // BIFF8 stores each dimension less one, so 256 columns fit the byte as 255.
                    w.u8(static_cast<std::uint8_t>(a.cols - 1));
                    w.u16(static_cast<std::uint16_t>(a.rows - 1));
                } else {
                    w.u8(static_cast<std::uint8_t>(a.cols));   // 256 columns are stored as 0
                    w.u16(a.rows);
                }
                w.zeros(4);
                break;
            }
        }
    }
    if (w.over()) return FE_TOOBIG;
    // Recorded before the array data follows, since the token part and the total length differ
    // when the formula has arrays.
    m_nTokenBytes = static_cast<int>(w.size());

    // Array data, arrays in the order of their tokens, elements row by row.
    for (const ArrayInfo& a : m_arrays) {
        if (b8) {
            w.u8(static_cast<std::uint8_t>(a.cols - 1));
            w.u16(static_cast<std::uint16_t>(a.rows - 1));
        } else {
            w.u8(static_cast<std::uint8_t>(a.cols));
            w.u16(a.rows);
        }
        // Runs over the stored elements only. Padding does not advance it, so the next row starts
        // at its own first element.
        std::uint32_t e = a.firstElem;
        for (std::uint32_t r = 0; r < a.rows; ++r) {
            const std::uint16_t len = m_rowLens[a.firstRow + r];
            for (std::uint32_t c = 0; c < a.cols; ++c) {
                if (w.over()) return FE_TOOBIG;
                // A row shorter than the first is filled up with empty elements, 9 bytes each,
                // like a number.
                if (c >= len) {
                    w.u8(kElemEmpty);
                    w.zeros(8);
                    continue;
                }
                const Element& el = m_elems[e++];
                w.u8(el.type);
                switch (el.type) {
                    case kElemNum:
                        w.f64(el.num);
                        break;
                    case kElemBool:
                        w.u8(el.num != 0 ? 1 : 0);
                        // Pads the logical value to the 8 bytes that a number takes after its type
                        // byte.
                        w.zeros(7);
                        break;
                    case kElemStr: {
                        putString(std::u16string_view(m_strPool).substr(el.off, el.len), true);
                        break;
                    }
                    default:
                        w.zeros(8);
                        break;
                }
            }
        }
    }
    // Must come before the sheet indexes are patched in: past this point the whole stream is known
    // to lie inside the buffer.
    if (w.over()) return FE_TOOBIG;

    // Sheet indexes of 3D references, asked of the book only now that the
    // text has compiled.
    for (std::size_t k = 0; k < m_refs3d.size(); ++k) {
        const Tok& t = m_toks[m_refs3d[k]];
        int v;
        if (b8) {
            if (!m_pCtx) return FE_SYNTAX;
            // The index stands for the pair of first and last sheet, which are equal for a single
            // sheet.
            v = m_pCtx->XtiIndex(t.s1, t.s2);
            if (v < 0 || v > 0xFFFF) return FE_MEMORY;
        } else {
            // The EXTERNSHEET record of the first sheet, counted from 1 and
            // stored negated (a sheet of this book).  Readers take the first
            // sheet of a sheet range from this record and only the last one
            // from the token: Gnumeric sums Sheet3 alone for
            // Sheet2:Sheet3!A1 when the index names Sheet3.
            int pos = m_pCtx ? m_pCtx->ExternSheetIndex(t.s1) : -1;
            if (pos < 1 || pos > 0x7FFF) return FE_SYNTAX;
            // The upper bound above keeps the negated value within a signed 16-bit field; position
            // 1 is stored as 0xFFFF.
            v = -pos;
        }
        w.patch_u16(at3d[k], static_cast<std::uint16_t>(v));
    }
    return static_cast<int>(w.size());
}

}  // namespace LedrixR
