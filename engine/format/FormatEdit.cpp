// The number-format renderer.
//
// A call works entirely on fixed arrays on the stack: the code is copied
// into a 255-unit working buffer, the chosen section is cut into at most 256
// tokens, the number into a digit string, and the result is written through
// a bounded writer.  No heap allocation happens except for the caller's
// result string.
#include "engine/format/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "engine/format/EraDate.h"
#include "engine/format/U16Out.h"

namespace LedrixR {
namespace {

// Turns a number or a text into display text under a spreadsheet format code. Render drives the
// work: Prepare strips numeral and locale brackets, SplitSections cuts the code at semicolons, one
// section is picked by condition, sign or input type, and Tokenize turns it into tokens. A date,
// fraction or number renderer then walks those tokens from left to right, leaving the shared ones
// to PutLiteral. Tokens hold offsets rather than text, so the section text must outlive rendering.
// FormatNumber, FormatText and FormatEdit supply the output buffer and turn exceptions into an
// error code.
constexpr size_t kMaxTok = 256;

enum TkKind : uint8_t {
    tkLit,       // a character shown as itself (pos/len: the character)
    tkQuote,     // "text" (pos/len: the text inside the quotes)
    tkBracket,   // [..] with no meaning for display (conditions, locales)
    tkColour,    // [Red], [Color12]: colour in tok.arg
    tkCurrency,  // [$€-407]: pos/len: the text between "$" and "-"
    tkElapsedH,  // [h], [hh]: count letters
    tkElapsedM,
    tkElapsedS,
    tkEsc,       // \x: pos/len the character
    tkFill,      // *x
    tkSkip,      // _x
    tkZero,      // 0
    tkHash,      // #
    tkQuest,     // ?
    tkDigitRun,  // 16 (a fixed denominator, or digits shown as themselves)
    tkDot,
    tkComma,
    tkPercent,
    tkSlash,
    tkAt,
    tkExpSign,   // E+ E- e+ e-
    tkAmPm,      // AM/PM or A/P, any case
    tkAaa,       // aa, aaa, aaaa (Japanese weekday)
    tkYear,
    tkMonth,
    tkMinute,
    tkDay,
    tkHour,
    tkSecond,
    tkEraYear,
    tkEraName,
    tkGeneral,
};

// One piece of a section. The text itself stays in Section::src, and pos and len select it. What
// they cover depends on the kind: a quoted run excludes its quotes, while a date run covers all
// its letters.
struct Token {
    uint8_t kind;
    uint8_t count;  // letters in a date run
    uint16_t pos;   // offset of the token's text in the section
    uint16_t len;
    int16_t arg;    // colour index
};

// The tokens of one section together with facts gathered while cutting it, so that the renderers
// can decide before they write. For example, an AM/PM at the end must already affect the hour at
// the start.
struct Section {
    std::u16string_view src;
    Token tok[kMaxTok];
    int n = 0;
    // isDate and isNumber exclude each other: whichever kind of token comes first sets its flag
    // and blocks the other. Render takes the date path only when isDate is set.
    bool isDate = false;
    bool isNumber = false;
    bool hasAt = false;
    bool hasUnderscore = false;
    bool ampm = false;
    bool hasGeneral = false;
    // Number of "%" tokens; RenderNumber multiplies by 100 once for each of them.
    int percent = 0;
    int colour = -1;
    // dot, slash and exp are indexes into tok, not offsets into src. They keep the first
    // occurrence, and -1 means there is none.
    int dot = -1;
    int slash = -1;
    int exp = -1;
};

// Only ASCII letters are folded; other units come back unchanged, so Japanese text compares
// exactly.
char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

bool StartsNoCase(std::u16string_view s, size_t at, std::u16string_view word) {
    // The length is tested first so that a word running past the end of s counts as no match.
    if (at + word.size() > s.size()) return false;
    return EqualsNoCase(s.substr(at, word.size()), word);
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Units taken by the character at i (2 for a surrogate pair).
size_t CharLen(std::u16string_view s, size_t i) {
    if (i + 1 < s.size() && IsHigh(s[i]) && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) return 2;
    return 1;
}

// "General" in any case, or the Japanese "G/標準": the length matched, or 0.
size_t GeneralAt(std::u16string_view s, size_t i) {
    if (i >= s.size() || Upper(s[i]) != u'G') return 0;
    if (StartsNoCase(s, i, u"General")) return 7;
    if (i + 4 <= s.size() && Upper(s[i]) == u'G' && s[i + 1] == u'/' && s[i + 2] == u'標' &&
        s[i + 3] == u'準')
        return 4;
    return 0;
}

// Index just past a bracket or quote that starts at i (the end of the text
// when it is not closed).
size_t SkipClosed(std::u16string_view s, size_t i, char16_t close) {
    // The scan starts after the opening character, so a quote cannot close itself. The result is
    // at least i + 1, which keeps a loop that continues from it moving even when the opener is the
    // last unit.
    size_t j = i + 1;
    while (j < s.size() && s[j] != close) ++j;
    return j < s.size() ? j + 1 : j;
}

struct ColourName {
    std::u16string_view name;
    int index;
};
constexpr ColourName kColours[] = {
    {u"Black", 8},   {u"White", 9},    {u"Red", 10},     {u"Green", 11},
    {u"Blue", 12},   {u"Yellow", 13},  {u"Magenta", 14}, {u"Cyan", 15},
};

// Colour of a bracket's content ("Red", "Color12"), or -1.
int ColourOf(std::u16string_view in) {
    for (const ColourName& c : kColours) {
        if (EqualsNoCase(in, c.name)) return c.index;
    }
    // One or two digits may follow "Color". The numbers 1 to 56 are shifted by 7 to line up with
    // the named colours: Color3 gives 10, the same index as Red.
    if (in.size() > 5 && in.size() <= 7 && StartsNoCase(in, 0, u"Color")) {
        int n = 0;
        for (size_t i = 5; i < in.size(); ++i) {
            if (in[i] < u'0' || in[i] > u'9') return -1;
            n = n * 10 + (in[i] - u'0');
        }
        if (n >= 1 && n <= 56) return n + 7;
    }
    return -1;
}

bool IsDateLetter(char16_t u) {
    switch (u) {
        case u'G': case u'E': case u'N': case u'Y': case u'D': case u'S': case u'H': case u'M':
            return true;
        default:
            return false;
    }
}

// The first of Y, D, H, S after position i (outside quotes, brackets other
// than elapsed-time ones, and escapes), or 0.
char16_t NextYdhs(std::u16string_view s, size_t i) {
    // Tokenize calls this just after a run of M to decide between month and minute. In "m:ss" the
    // answer is S and the run is minutes; in "m/d" it is D and the run is the month.
    while (i < s.size()) {
        const char16_t c = s[i];
        if (c == u'"') {
            i = SkipClosed(s, i, u'"');
            continue;
        }
        // Only the first letter inside the bracket is looked at. [h] and [ss] count as time
        // letters, while a bracket such as [Red] is passed over so that its "d" is not taken for a
        // day.
        if (c == u'[') {
            const size_t j = SkipClosed(s, i, u']');
            if (i + 1 < s.size()) {
                const char16_t u = Upper(s[i + 1]);
                if (u == u'H' || u == u'S') return u;
            }
            i = j;
            continue;
        }
        // The mark and the unit after it are stepped over together, so an escaped letter such as
        // \d does not count as a date letter.
        if (c == u'\\' || c == u'_' || c == u'*') {
            i += 2;
            continue;
        }
        // "General" must be skipped as a whole, or a scan continuing letter by letter would read
        // the code's own word as possible format letters.
        if (const size_t g = GeneralAt(s, i)) {
            i += g;
            continue;
        }
        const char16_t u = Upper(c);
        if (u == u'Y' || u == u'D' || u == u'H' || u == u'S') return u;
        ++i;
    }
    return 0;
}

void Add(Section& sec, uint8_t kind, size_t pos, size_t len, int count = 0, int arg = 0) {
    // A full token array drops further tokens silently. Callers may therefore read tok[n - 1]
    // after an Add, but must not assume that a new entry was made.
    if (sec.n >= static_cast<int>(kMaxTok)) return;
    Token& t = sec.tok[sec.n++];
    t.kind = kind;
    // The letter count is held in a byte and stops at 255 rather than wrapping to a small number.
    t.count = static_cast<uint8_t>(count > 255 ? 255 : count);
    t.pos = static_cast<uint16_t>(pos);
    t.len = static_cast<uint16_t>(len);
    t.arg = static_cast<int16_t>(arg);
}

// Cuts a section into tokens in one pass. The order of the tests matters: quotes, brackets and
// escapes come first so their content is not read as format letters, and General and AM/PM are
// tried before the single letters they contain.
void Tokenize(std::u16string_view s, Section& sec) {
    sec.src = s;
    bool hourSeen = false;
    // Literals between date tokens do not change this, so in "h:mm" the M run still counts as
    // following the hour.
    uint8_t lastDate = tkLit;  // kind of the previous date token
    size_t i = 0;
    while (i < s.size() && sec.n < static_cast<int>(kMaxTok)) {
        const char16_t c = s[i];
        const char16_t u = Upper(c);
        if (c == u'"') {
            const size_t j = SkipClosed(s, i, u'"');
            // The closing quote is left out of the token when there is one. Without one, the text
            // runs to the end of the section. The length test keeps a lone opening quote from
            // being taken as its own closer.
            const size_t end = (j > i + 1 && s[j - 1] == u'"' && j - 1 > i) ? j - 1 : j;
            Add(sec, tkQuote, i + 1, end - (i + 1));
            i = j;
            continue;
        }
        if (c == u'[') {
            const size_t j = SkipClosed(s, i, u']');
            const size_t end = (s[j - 1] == u']' && j - 1 > i) ? j - 1 : j;
            const std::u16string_view in = s.substr(i + 1, end - (i + 1));
            // An elapsed-time bracket holds one letter repeated, in either case: [h], [HH] and
            // [mm] qualify, [hm] does not. An empty bracket never qualifies, which also guards the
            // reads of in[0].
            bool same = !in.empty();
            for (char16_t x : in) same = same && Upper(x) == Upper(in[0]);
            const char16_t l = in.empty() ? 0 : Upper(in[0]);
            if (same && (l == u'H' || l == u'M' || l == u'S')) {
                Add(sec, l == u'H' ? tkElapsedH : (l == u'M' ? tkElapsedM : tkElapsedS), i, j - i,
                    static_cast<int>(in.size()));
                if (l == u'H') hourSeen = true;
                lastDate = sec.tok[sec.n - 1].kind;
                if (!sec.isNumber) sec.isDate = true;
            } else if (const int col = ColourOf(in); col >= 0) {
                Add(sec, tkColour, i, j - i, 0, col);
                // When a section has several colour brackets, the last one wins.
                sec.colour = col;
            } else if (!in.empty() && in[0] == u'$') {
                size_t k = 1;
                while (k < in.size() && in[k] != u'-') ++k;
                // The text starts two units after "[" to step over "[$". For [$€-407] the loop
                // stops at k = 2, giving a length of 1, just the "€". Without a "-" all the text
                // after "$" is kept.
                Add(sec, tkCurrency, i + 2, k - 1);
            } else {
                Add(sec, tkBracket, i, j - i);
            }
            i = j;
            continue;
        }
        if (c == u'\\' || c == u'*' || c == u'_') {
            const uint8_t kind = c == u'\\' ? tkEsc : (c == u'*' ? tkFill : tkSkip);
            if (c == u'_') sec.hasUnderscore = true;
            // A surrogate pair after the mark is kept together as one character. A mark at the
            // very end yields an empty token, since nothing follows it.
            const size_t l = i + 1 < s.size() ? CharLen(s, i + 1) : 0;
            Add(sec, kind, i + 1, l);
            i += 1 + l;
            continue;
        }
        // A run starts with 1 to 9 but may contain zeros, so the 10 in "?/10" is one token, while
        // a leading 0 is a placeholder. A run does not make the section a number format by itself.
        if (c >= u'1' && c <= u'9') {
            size_t j = i + 1;
            while (j < s.size() && s[j] >= u'0' && s[j] <= u'9') ++j;
            Add(sec, tkDigitRun, i, j - i);
            i = j;
            continue;
        }
        if (c == u'0' || c == u'#' || c == u'?') {
            Add(sec, c == u'0' ? tkZero : (c == u'#' ? tkHash : tkQuest), i, 1);
            if (!sec.isDate) sec.isNumber = true;
            ++i;
            continue;
        }
        // This comes before the date letters because the G of "General" would otherwise start an
        // era name.
        if (const size_t g = GeneralAt(s, i)) {
            Add(sec, tkGeneral, i, g);
            sec.hasGeneral = true;
            if (!sec.isDate) sec.isNumber = true;
            i += g;
            continue;
        }
        // AM/PM and A/P are recognised first, since a plain scan would take their M for a month or
        // minute. They set ampm without deciding whether the section is a date.
        if (u == u'A') {
            if (StartsNoCase(s, i, u"AM/PM")) {
                Add(sec, tkAmPm, i, 5);
                sec.ampm = true;
                i += 5;
                continue;
            }
            if (StartsNoCase(s, i, u"A/P")) {
                Add(sec, tkAmPm, i, 3);
                sec.ampm = true;
                i += 3;
                continue;
            }
            // Two or more A's form a weekday token; a single A falls through and becomes a
            // literal.
            if (i + 1 < s.size() && Upper(s[i + 1]) == u'A') {
                size_t j = i + 1;
                while (j < s.size() && Upper(s[j]) == u'A') ++j;
                Add(sec, tkAaa, i, j - i, static_cast<int>(j - i));
                if (!sec.isNumber) sec.isDate = true;
                i = j;
                continue;
            }
        }
        // E has two meanings. After a number placeholder it is an exponent when a sign follows and
        // a plain letter otherwise; in a section not yet known to be a number it is the era year
        // handled below.
        if (u == u'E' && sec.isNumber) {
            if (i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-')) {
                if (sec.exp < 0) sec.exp = sec.n;
                Add(sec, tkExpSign, i, 2);
                i += 2;
                continue;
            }
            Add(sec, tkLit, i, 1);
            ++i;
            continue;
        }
        if (IsDateLetter(u)) {
            size_t j = i + 1;
            while (j < s.size() && Upper(s[j]) == u) ++j;
            const int count = static_cast<int>(j - i);
            uint8_t kind = tkLit;
            switch (u) {
                case u'Y': kind = tkYear; break;
                case u'D': kind = tkDay; break;
                case u'S': kind = tkSecond; break;
                case u'E': kind = tkEraYear; break;
                case u'G': kind = tkEraName; break;
                case u'N': kind = tkMinute; break;
                case u'H': kind = tkHour; hourSeen = true; break;
                case u'M': {
                    // Minutes when seconds come next, when the run follows an
                    // hour, or when nothing of Y/D/H follows and an hour came
                    // before; otherwise the month.
                    const char16_t next = NextYdhs(s, j);
                    // Elapsed hours count as an hour too, so the "mm" in "[h]:mm" is minutes.
                    const bool afterHour = lastDate == tkHour || lastDate == tkElapsedH;
                    kind = (next == u'S' || afterHour || (next == 0 && hourSeen)) ? tkMinute : tkMonth;
                    break;
                }
                default: break;
            }
            Add(sec, kind, i, count, count);
            // The kind as finally decided is stored, so a later M run sees whether an hour came
            // directly before it among the date tokens.
            lastDate = kind;
            if (!sec.isNumber) sec.isDate = true;
            i = j;
            continue;
        }
        switch (c) {
            case u'.':
                if (sec.dot < 0) sec.dot = sec.n;
                Add(sec, tkDot, i, 1);
                break;
            case u',': Add(sec, tkComma, i, 1); break;
            case u'%':
                Add(sec, tkPercent, i, 1);
                ++sec.percent;
                break;
            case u'/':
                if (sec.slash < 0) sec.slash = sec.n;
                Add(sec, tkSlash, i, 1);
                break;
            case u'@':
                Add(sec, tkAt, i, 1);
                sec.hasAt = true;
                break;
            default: {
                // A surrogate pair becomes one literal token. This branch advances i itself and
                // continues, so the shared increment below must not run for it.
                const size_t l = CharLen(s, i);
                Add(sec, tkLit, i, l);
                i += l;
                continue;
            }
        }
        ++i;
    }
}

bool IsPlaceholder(uint8_t k) { return k == tkZero || k == tkHash || k == tkQuest; }

// ---------------------------------------------------------------------------
// Digit strings
// ---------------------------------------------------------------------------

// The significant digits of |v| (12 in mode 0, 15 in mode 1, the last of
// 13 / 16 rounded digits dropped), trailing zeros removed, and the decimal
// exponent of the first digit.
struct Digits {
    char d[20];
    int n = 0;  // digits in d (at least 1; "0" for zero)
    int e = 0;
};

// Produces the decimal digits that the renderers cut and place. For 12.5 it gives d = "125", n = 3
// and e = 1; for 0.001 it gives "1" and e = -3. The sign is dropped here and must be written by
// the caller.
void MakeDigits(double v, int mode, Digits& out) {
    const int prec = mode == 1 ? 15 : 12;
    char buf[40];
    // Scientific form with prec decimals prints prec + 1 digits: one before the point and prec
    // after it.
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, prec);
    // buf: d.ddddddddddddde[+-]xxx
    out.n = 0;
    const char* p = buf;
    while (p < r.ptr && *p != 'e') {
        if (*p >= '0' && *p <= '9') out.d[out.n++] = *p;
        ++p;
    }
    // The extra digit is cut, not rounded again. RenderNumber relies on this by adding half a unit
    // beforehand where rounding is wanted.
    if (out.n > prec) out.n = prec;  // drop the last printed digit
    int e = 0;
    // from_chars does not accept a leading "+", so that sign is stepped over, while "-" is left in
    // place for it to read.
    if (p < r.ptr) std::from_chars(p + (p[1] == '+' ? 2 : 1), r.ptr, e);
    out.e = e;
    if (out.n == 0) {
        out.d[0] = '0';
        out.n = 1;
    }
    while (out.n > 1 && out.d[out.n - 1] == '0') --out.n;
    // Zero gets exponent 0 and the single digit "0", the form that DigitsZero tests for.
    if (out.n == 1 && out.d[0] == '0') out.e = 0;
}

bool DigitsZero(const Digits& d) { return d.n == 1 && d.d[0] == '0'; }

// Integer and fraction digit texts of a digit string with intDigits digits
// before the point.
constexpr int kIntCap = 640;
constexpr int kFracCap = 700;
// Both texts are character counts plus arrays without a terminator. An empty integer part means a
// value below 1, and the placeholders decide whether a "0" is shown for it.
struct Split {
    char i[kIntCap];
    int ni = 0;
    char f[kFracCap];
    int nf = 0;
};

// Places the decimal point in a digit string. With digits "125", an intDigits of 2 gives "12" and
// "5", while -2 gives an empty integer part and the fraction "00125". Zero leaves both parts
// empty.
void SplitDigits(const Digits& d, int intDigits, Split& s) {
    s.ni = 0;
    s.nf = 0;
    if (DigitsZero(d)) return;
    if (intDigits > 0) {
        // Trailing zeros were removed from the digits, so positions beyond them are filled again:
        // 1200 arrives as "12" with intDigits 4 and becomes "1200".
        for (int k = 0; k < intDigits && s.ni < kIntCap; ++k) s.i[s.ni++] = k < d.n ? d.d[k] : '0';
        for (int k = intDigits; k < d.n && s.nf < kFracCap; ++k) s.f[s.nf++] = d.d[k];
    } else {
        for (int k = 0; k < -intDigits && s.nf < kFracCap; ++k) s.f[s.nf++] = '0';
        for (int k = 0; k < d.n && s.nf < kFracCap; ++k) s.f[s.nf++] = d.d[k];
    }
}

// The plain digit text of a number ("12.5", "0.001", "-3"): what "@" and
// General show.
void PutPlain(TU16Out& out, const Split& s, bool neg) {
    if (neg) out.Put(u'-');
    // An empty integer part still shows a "0", which turns the fraction "001" into "0.001" and a
    // zero value into "0".
    if (s.ni == 0) out.Put(u'0');
    for (int k = 0; k < s.ni; ++k) out.Put(static_cast<char16_t>(s.i[k]));
    if (s.nf > 0) {
        out.Put(u'.');
        for (int k = 0; k < s.nf; ++k) out.Put(static_cast<char16_t>(s.f[k]));
    }
}

// Writes a signed integer padded with zeros to width digits. The sign is not counted in the width:
// -5 at width 2 gives "-05". Longer numbers are written in full.
void PutInt(TU16Out& out, long long v, int width) {
    char b[24];
    auto r = std::to_chars(b, b + sizeof b, v < 0 ? -v : v);
    const int n = static_cast<int>(r.ptr - b);
    if (v < 0) out.Put(u'-');
    for (int k = n; k < width; ++k) out.Put(u'0');
    for (int k = 0; k < n; ++k) out.Put(static_cast<char16_t>(b[k]));
}

// ---------------------------------------------------------------------------
// Rendering
// ---------------------------------------------------------------------------

struct Ctx {
    const Section& sec;
    TU16Out& out;
    bool numberInput;
    std::u16string_view text;  // the text value (text input)
    // Points into a local of RenderNumber and is valid only while that call runs. It stays null in
    // the date and fraction paths, where "@" and General then show nothing for a number.
    const Split* plain = nullptr;  // digits for "@" and General
    // Set by Render from the value that is left after section choice, so it is false when the
    // second section was picked by sign.
    bool neg = false;
};

// The tokens every kind of section shows the same way.
void PutLiteral(Ctx& c, const Token& t) {
    const std::u16string_view s = c.sec.src;
    switch (t.kind) {
        case tkQuote:
        case tkCurrency:
        case tkEsc:
        case tkLit:
        case tkDigitRun:
            c.out.Put(s.substr(t.pos, t.len));
            break;
        case tkSkip:
            c.out.Put(u' ');
            break;
        case tkFill:
            // The mark is written ahead of the fill character, so the text carries the request to
            // fill and the one character to repeat.
            c.out.Put(kFmtFillMark);
            c.out.Put(s.substr(t.pos, t.len));
            break;
        case tkBracket:
        case tkColour:
        // These tokens steer the rendering and have no text of their own. Commas belong here
        // because grouping commas are written along with the digits.
        case tkComma:
        case tkElapsedH:
        case tkElapsedM:
        case tkElapsedS:
            break;
        case tkAt:
            if (!c.numberInput) c.out.Put(c.text);
            else if (c.plain) PutPlain(c.out, *c.plain, false);
            break;
        case tkGeneral:
            if (c.numberInput && c.plain) PutPlain(c.out, *c.plain, false);
            break;
        case tkDot: c.out.Put(u'.'); break;
        case tkPercent: c.out.Put(u'%'); break;
        case tkSlash: c.out.Put(u'/'); break;
        default:
            // Date letters and placeholders met outside their own renderer, as in a text section,
            // are shown as written in the code.
            c.out.Put(s.substr(t.pos, t.len));
            break;
    }
}

constexpr std::u16string_view kMonthLong[12] = {u"January", u"February", u"March",     u"April",
                                                u"May",     u"June",     u"July",      u"August",
                                                u"September", u"October", u"November", u"December"};
// Weekdays indexed by (serial day mod 7), 0 = Saturday.
constexpr std::u16string_view kDayLong[7] = {u"Saturday", u"Sunday",   u"Monday", u"Tuesday",
                                             u"Wednesday", u"Thursday", u"Friday"};
constexpr std::u16string_view kDayJa[7] = {u"土", u"日", u"月", u"火", u"水", u"木", u"金"};

// A numeric date field, converted for the numeral mode.
void PutField(TU16Out& out, long long v, int width, int mode, bool digitWise) {
    // The number is first written as plain digits to a small local buffer, because the numeral
    // converters take text. digitWise keeps years digit by digit, so 2024 in mode 1 becomes 二〇二四,
    // whereas a day of 12 is written with place values.
    char16_t b[32];
    TU16Out t(b, 32);
    PutInt(t, v, width);
    if (mode == 0) out.Put(t.View());
    else if (mode == 3) SetDBNum3(out, t.View(), 0);
    else if (digitWise) SetDBNum3(out, t.View(), mode);
    else SetDBNum(out, t.View(), static_cast<double>(v), mode);
}

void RenderDate(Ctx& c, double value, int mode) {
    const Section& sec = c.sec;
    // Fraction digits of the seconds: zeros after a "." that follows seconds.
    int fracDigits = 0;
    for (int k = 0; k + 1 < sec.n; ++k) {
        const uint8_t kind = sec.tok[k].kind;
        // Fraction digits must be known before SetDate is called, because they set the unit it
        // rounds to. "ss.00" rounds to hundredths and "ss" to whole seconds, so a carry reaches
        // the minutes and hours before any field is written.
        if ((kind == tkSecond || kind == tkElapsedS) && sec.tok[k + 1].kind == tkDot) {
            int z = 0;
            for (int j = k + 2; j < sec.n && sec.tok[j].kind == tkZero; ++j) ++z;
            if (z > fracDigits) fracDigits = z;
        }
    }
    if (fracDigits > 3) fracDigits = 3;
    CEraDateTime dt;
    if (!dt.SetDate(value, fracDigits)) return;  // out of range: nothing shown
    // Elapsed time counts from |value| so the units agree with each other.
    CEraDateTime el;
    if (!el.SetDate(std::fabs(value), fracDigits)) return;
    // Each total builds on the larger unit, so they cover the whole span: 1.5 days gives 36 hours,
    // 2160 minutes and 129600 seconds.
    const long long elH = el.wholeDays * 24 + el.hour;
    const long long elM = elH * 60 + el.minute;
    const long long elS = elM * 60 + el.second;
    const bool pm = dt.hour >= 12;
    const std::u16string_view s = sec.src;

    for (int k = 0; k < sec.n; ++k) {
        const Token& t = sec.tok[k];
        const int cnt = t.count;
        switch (t.kind) {
            case tkYear:
                if (cnt <= 2) PutField(c.out, dt.year % 100, 2, mode, true);
                else PutField(c.out, dt.year, 4, mode, true);
                break;
            case tkMonth:
                if (cnt <= 2) PutField(c.out, dt.month, cnt, mode, false);
                else if (cnt == 3) c.out.Put(kMonthLong[dt.month - 1].substr(0, 3));
                else if (cnt == 5) c.out.Put(kMonthLong[dt.month - 1].substr(0, 1));
                else c.out.Put(kMonthLong[dt.month - 1]);
                break;
            case tkDay:
                if (cnt <= 2) PutField(c.out, dt.day, cnt, mode, false);
                else if (cnt == 3) c.out.Put(kDayLong[dt.weekday].substr(0, 3));
                else c.out.Put(kDayLong[dt.weekday]);
                break;
            case tkHour: {
                int h = dt.hour;
                // Midnight and noon show as 12: hour 0 becomes 12, hour 12 stays 12 and hour 13
                // becomes 1. The flag covers the whole section, wherever AM/PM stands in it.
                if (sec.ampm) {
                    h %= 12;
                    if (h == 0) h = 12;
                }
                PutField(c.out, h, cnt >= 2 ? 2 : 1, mode, false);
                break;
            }
            case tkMinute: PutField(c.out, dt.minute, cnt >= 2 ? 2 : 1, mode, false); break;
            case tkSecond: PutField(c.out, dt.second, cnt >= 2 ? 2 : 1, mode, false); break;
            case tkEraYear: PutField(c.out, dt.GetWareki(), cnt >= 2 ? 2 : 1, mode, false); break;
            case tkEraName:
                // Three or more letters ask for the long name, one and two for the shorter forms.
                c.out.Put(dt.GetNengo(cnt >= 3 ? 3 : cnt));
                if (k + 1 < sec.n && sec.tok[k + 1].kind == tkYear) {
                    // "gy" / "gyy": the era year takes the place of the year.
                    PutField(c.out, dt.GetWareki(), sec.tok[k + 1].count >= 2 ? 2 : 1, mode, false);
                    // The year token has been written as the era year and is skipped here, or the
                    // Gregorian year would follow it.
                    ++k;
                }
                break;
            case tkAmPm: {
                // The letter case written in the code: "am/pm" shows "pm".
                if (t.len == 5) {
                    // The offsets pick from the code's own text: in "AM/PM" the afternoon part
                    // starts at 3, and in "A/P" at 2.
                    c.out.Put(s.substr(t.pos + (pm ? 3 : 0), 2));
                } else {
                    c.out.Put(s[t.pos + (pm ? 2 : 0)]);
                }
                break;
            }
            case tkAaa:
                // Two letters are not a weekday code and are shown as written. Three give the
                // single kanji, such as 月, and four or more add 曜日.
                if (cnt == 2) c.out.Put(s.substr(t.pos, t.len));
                else {
                    c.out.Put(kDayJa[dt.weekday]);
                    if (cnt >= 4) c.out.Put(u"曜日");
                }
                break;
            case tkElapsedH:
            case tkElapsedM:
            case tkElapsedS: {
                // The totals were computed from the absolute value, so the sign is written here,
                // in front of the elapsed field.
                if (value < 0) c.out.Put(u'-');
                const long long v = t.kind == tkElapsedH ? elH : (t.kind == tkElapsedM ? elM : elS);
                PutField(c.out, v, cnt, mode, false);
                break;
            }
            case tkDot:
                // A point is a fraction of seconds only between a seconds token and a zero. Any
                // other point in a date, as in "d.m.yyyy", is plain text.
                if (fracDigits > 0 && k > 0 &&
                    (sec.tok[k - 1].kind == tkSecond || sec.tok[k - 1].kind == tkElapsedS) &&
                    k + 1 < sec.n && sec.tok[k + 1].kind == tkZero) {
                    c.out.Put(u'.');
                    char b[4] = {'0', '0', '0', '0'};
                    int f = dt.fraction;
                    // The fraction is filled in from the right so that leading zeros are kept: a
                    // fraction of 5 with three digits gives "005".
                    for (int q = fracDigits - 1; q >= 0; --q) {
                        b[q] = static_cast<char>('0' + f % 10);
                        f /= 10;
                    }
                    int q = 0;
                    while (k + 1 < sec.n && sec.tok[k + 1].kind == tkZero) {
                        // Zeros beyond the three supported digits still take a place and show "0".
                        // The loop consumes those tokens so the main loop does not write them
                        // again.
                        const char16_t ch = q < fracDigits ? static_cast<char16_t>(b[q]) : u'0';
                        if (mode == 0) c.out.Put(ch);
                        else SetDBNum3(c.out, std::u16string_view(&ch, 1), mode == 3 ? 0 : mode);
                        ++q;
                        ++k;
                    }
                } else {
                    c.out.Put(u'.');
                }
                break;
            case tkComma: c.out.Put(u','); break;
            case tkZero: c.out.Put(u'0'); break;
            case tkHash: c.out.Put(u'#'); break;
            case tkQuest: c.out.Put(u'?'); break;
            default: PutLiteral(c, t); break;
        }
    }
}

// Writes the integer placeholders' digits: `ph` are the placeholder token
// indexes from the left, `digits` the integer digits (empty for a value
// below 1).  Grouping puts "," after every third digit from the right.
struct IntPlan {
    // Token indexes of the integer placeholders, from left to right. There can be no more of them
    // than tokens, so the array needs no separate bound check.
    int ph[kMaxTok];
    int np = 0;
};

// Characters placeholder k writes.
int PlaceholderChars(const Section& sec, const IntPlan& p, int k, int ndig) {
    // j is the digit that falls on placeholder k when both are aligned on the right; a negative j
    // means there are more placeholders than digits. For "000" and the digits "12", k = 0 gives -1
    // and k = 1 gives 0.
    const int j = ndig - (p.np - k);
    // The first placeholder also takes the digits that have no placeholder of their own. For "000"
    // and "12345" it writes "123", and the other two write "4" and "5".
    if (k == 0 && j >= 0) return j + 1;
    if (j >= 0) return 1;
    return sec.tok[p.ph[k]].kind == tkHash ? 0 : 1;
}

void PutPlaceholders(TU16Out& out, const Section& sec, const IntPlan& p, int k, const char* digits,
                     int ndig, bool grouping, int& rpos) {
    // This must use the same alignment as PlaceholderChars: the caller adds up those counts to
    // start rpos, and the commas shift if the two disagree.
    const int j = ndig - (p.np - k);
    auto put = [&](char16_t ch) {
        out.Put(ch);
        // rpos is the number of integer characters still to come after this one. For 1234567 under
        // "#,##0" it starts at 6, so a comma follows "1", and another follows "4" at 3. Blanks
        // from "?" get a blank in place of the comma, which keeps columns aligned.
        if (grouping && rpos > 0 && rpos % 3 == 0) out.Put(ch == u' ' ? u' ' : u',');
        --rpos;
    };
    if (j >= 0) {
        const int from = k == 0 ? 0 : j;
        for (int q = from; q <= j; ++q) put(static_cast<char16_t>(digits[q]));
        return;
    }
    switch (sec.tok[p.ph[k]].kind) {
        case tkZero: put(u'0'); break;
        case tkQuest: put(u' '); break;
        case tkGeneral: put(u'0'); break;
        default: break;
    }
}

// Renders an integer through a run of placeholders (a numerator).
void PutIntThrough(TU16Out& out, const Section& sec, int from, int to, long long v) {
    // A zero or negative v has no digits here, so only the padding of the placeholders appears.
    // The caller uses this only for a numerator that is not zero.
    IntPlan p;
    for (int k = from; k < to; ++k) {
        if (IsPlaceholder(sec.tok[k].kind)) p.ph[p.np++] = k;
    }
    char digits[24];
    int nd = 0;
    if (v > 0) {
        auto r = std::to_chars(digits, digits + sizeof digits, v);
        nd = static_cast<int>(r.ptr - digits);
    }
    int total = 0;
    for (int k = 0; k < p.np; ++k) total += PlaceholderChars(sec, p, k, nd);
    int rpos = total - 1;
    for (int k = 0; k < p.np; ++k) PutPlaceholders(out, sec, p, k, digits, nd, false, rpos);
}

long long DigitsOf(long long v) {
    long long n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

void RenderFraction(Ctx& c, double value) {
    const Section& sec = c.sec;
    const int slash = sec.slash;
    // The numerator is the unbroken run of placeholders just before "/". Placeholders further
    // left, separated by a literal as in "# ?/?", form the whole-number part.
    int numFrom = slash;
    while (numFrom > 0 && IsPlaceholder(sec.tok[numFrom - 1].kind)) --numFrom;
    // Denominator: a digit run, or placeholders right after "/".
    long long fixedDen = 0;
    int denFrom = slash + 1, denTo = slash + 1;
    if (denFrom < sec.n && sec.tok[denFrom].kind == tkDigitRun) {
        const Token& t = sec.tok[denFrom];
        long long d = 0;
        // Stopping once d reaches 10^11 keeps it below 10^12, far from overflow, however long the
        // digit run is.
        for (size_t q = 0; q < t.len && d < 100000000000LL; ++q) d = d * 10 + (sec.src[t.pos + q] - u'0');
        fixedDen = d;
        denTo = denFrom + 1;
    } else {
        while (denTo < sec.n && IsPlaceholder(sec.tok[denTo].kind)) ++denTo;
    }
    IntPlan ip;
    for (int k = 0; k < numFrom; ++k) {
        if (IsPlaceholder(sec.tok[k].kind)) ip.ph[ip.np++] = k;
    }
    const double av = std::fabs(value);
    // Without a whole-number part the fraction carries the entire value: 1.5 under "?/?" is 3/2,
    // but under "# ?/?" it is 1 1/2.
    const bool improper = ip.np == 0;
    double whole = improper ? 0 : std::floor(av);
    // The limit keeps the later conversion to a 64-bit integer in range.
    if (whole > 1e15) whole = 1e15;
    const double f = improper ? av : av - whole;
    long long num = 0, den = 0;
    int d = 0;
    if (fixedDen > 0) {
        d = static_cast<int>(DigitsOf(fixedDen));
        // Adding a half and truncating rounds the numerator to the nearest. For 2.97 under "#
        // ?/16", 0.97 * 16 + 0.5 = 16.02 gives 16, so the test below carries it into the whole
        // part and shows 3 without a fraction.
        double nn = std::trunc(static_cast<double>(fixedDen) * f + 0.5);
        if (nn > 1e15) nn = 1e15;
        num = static_cast<long long>(nn);
        den = fixedDen;
        if (!improper && num >= den) {
            whole += 1;
            num = 0;
        }
    } else {
        d = denTo - denFrom;
        // The number of denominator placeholders is the number of digits the denominator may have.
        if (d < 1) d = 1;
        int64_t n64 = 0, d64 = 0;
        GetFraction(f, d, &d64, &n64);
        num = n64;
        den = d64;
        // A fraction that rounds to 1/1 is carried into the whole part: 2.99 under "# ?/?" becomes
        // 3 with a blank fraction. An improper fraction keeps it, as it has no whole part to carry
        // to.
        if (!improper && num != 0 && num >= den) {
            whole += 1;
            num = 0;
            den = 0;
        }
    }
    if (num == 0 && fixedDen == 0) den = 0;

    // Integer part.
    char wd[24];
    int nwd = 0;
    if (whole >= 1) {
        auto r = std::to_chars(wd, wd + sizeof wd, static_cast<long long>(whole));
        nwd = static_cast<int>(r.ptr - wd);
    }
    // True when nothing would be visible, either because the value is 0 or because it rounds to 0.
    // One "0" is then forced out so the cell is not blank.
    const bool zeroAll = whole < 1 && num == 0;
    int total = 0;
    for (int k = 0; k < ip.np; ++k) total += PlaceholderChars(sec, ip, k, nwd);
    int rpos = total - 1;
    int phk = 0;
    // Without a whole-number placeholder to carry the sign, it goes in front of everything,
    // literals included.
    if (ip.np == 0 && c.neg) c.out.Put(u'-');
    if (ip.np == 0 && zeroAll) c.out.Put(u'0');  // "?/?" of a value near 0: 0 and blanks
    for (int k = 0; k < numFrom; ++k) {
        const Token& t = sec.tok[k];
        if (phk < ip.np && ip.ph[phk] == k) {
            if (phk == 0 && c.neg) c.out.Put(u'-');
            // "#" writes nothing when it has no digit, so the last one is replaced by "0" when the
            // whole result is zero. "0" and "?" go through the normal path.
            if (zeroAll && phk == ip.np - 1 && sec.tok[k].kind == tkHash && nwd == 0) {
                c.out.Put(u'0');  // a zero value shows "0" and blanks
                --rpos;
            } else {
                PutPlaceholders(c.out, sec, ip, phk, wd, nwd, false, rpos);
            }
            ++phk;
            continue;
        }
        PutLiteral(c, t);
    }
    // Numerator, "/", denominator: blanks when there is no fraction to show.
    bool numHasZQ = false;
    // A "0" or "?" in the numerator reserves its width when there is no fraction; a numerator of
    // "#" alone disappears together with the slash.
    for (int k = numFrom; k < slash; ++k) numHasZQ = numHasZQ || sec.tok[k].kind != tkHash;
    const bool showFrac = num != 0;
    if (showFrac) {
        PutIntThrough(c.out, sec, numFrom, slash, num);
    } else if (numHasZQ || zeroAll) {
        for (int k = numFrom; k < slash; ++k) c.out.Put(u' ');
    }
    // "/"
    if (showFrac) c.out.Put(u'/');
    else if (numHasZQ || zeroAll) c.out.Put(u' ');
    // Denominator.
    if (fixedDen > 0) {
        const Token& t = sec.tok[denFrom];
        // A fixed denominator is copied from the code as written. Without a fraction, blanks of
        // the same length keep the columns aligned.
        if (showFrac) c.out.Put(sec.src.substr(t.pos, t.len));
        else c.out.Repeat(u' ', t.len);
    } else {
        char dd[24];
        int ndd = 0;
        if (showFrac && den > 0) {
            auto r = std::to_chars(dd, dd + sizeof dd, den);
            ndd = static_cast<int>(r.ptr - dd);
        }
        const int width = denTo - denFrom;
        const bool left = denFrom < denTo && sec.tok[denFrom].kind == tkQuest;
        // Right-aligned in `width` positions unless the first placeholder is
        // "?", which shows the number plainly from the left.
        int pad = left ? 0 : (width > ndd ? width - ndd : 0);
        int q = 0;
        for (int k = denFrom; k < denTo; ++k) {
            const uint8_t kind = sec.tok[k].kind;
            char ch = ' ';
            if (pad > 0) --pad;
            else if (q < ndd) ch = dd[q++];
            if (ch == ' ') {
                // Only a shown fraction gets padding zeros. Without one, each position becomes a
                // blank, even for "0" and "#".
                if (kind == tkZero && showFrac) c.out.Put(u'0');
                else if (kind == tkQuest || !showFrac) c.out.Put(u' ');
            } else {
                c.out.Put(static_cast<char16_t>(ch));
            }
            if (k == denTo - 1) {
                while (q < ndd) c.out.Put(static_cast<char16_t>(dd[q++]));
            }
        }
    }
    for (int k = denTo; k < sec.n; ++k) PutLiteral(c, sec.tok[k]);
}

void RenderEmptyNumber(Ctx& c, double value, int mode, int dbMode) {
    Digits dg;
    // Renders a number whose first section is empty. Render returns straight after this call, so
    // sign and numerals are handled here and not by the later steps.
    MakeDigits(value, mode, dg);
    char16_t b[80];
    TU16Out t(b, 80);
    if (!DigitsZero(dg) && (dg.e > 10 || dg.e < -6)) {
        // Large values keep five decimals and small ones three: 123456789012 becomes "1.23457E+11"
        // and 0.00000012 becomes "1.200E-07". An exponent of 10 or of -6 still shows plainly.
        const int prec = dg.e > 10 ? 5 : 3;
        char buf[40];
        // The signed value is passed, so a minus sign comes out as part of the text, as PutPlain
        // does in the other branch.
        auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, prec);
        for (const char* p = buf; p < r.ptr; ++p) {
            if (*p == 'e') {
                t.Put(u'E');
                ++p;
                t.Put(static_cast<char16_t>(*p));  // sign
                ++p;
                const char* q = p;
                while (q < r.ptr) ++q;
                if (q - p < 2) t.Put(u'0');
                for (; p < r.ptr; ++p) t.Put(static_cast<char16_t>(*p));
                break;
            }
            t.Put(static_cast<char16_t>(*p));
        }
    } else {
        Split sp;
        SplitDigits(dg, dg.e + 1, sp);
        PutPlain(t, sp, value < 0);
    }
    if (dbMode == 0) c.out.Put(t.View());
    else if (dbMode == 3) SetDBNum(c.out, t.View(), value, 3);
    else SetDBNum3(c.out, t.View(), dbMode);
}

void RenderNumber(Ctx& c, double value, int mode, bool atSection) {
    const Section& sec = c.sec;
    int exp = sec.exp;
    int dot = sec.dot;
    // A point after the exponent is not a decimal point; dropping it leaves split at the exponent.
    if (exp >= 0 && dot > exp) dot = -1;
    // Tokens before split are the integer part, those from split to decEnd the decimals including
    // the point, and those from exp on the exponent.
    const int split = dot >= 0 ? dot : (exp >= 0 ? exp : sec.n);
    const int decEnd = exp >= 0 ? exp : sec.n;

    IntPlan ip;
    for (int k = 0; k < split; ++k) {
        const uint8_t kind = sec.tok[k].kind;
        // General takes a place among the integer placeholders, so the sign and the digits are
        // written through the same path as for "0".
        if (IsPlaceholder(kind) || kind == tkGeneral) ip.ph[ip.np++] = k;
    }
    int nDec = 0;
    for (int k = split; k < decEnd; ++k) nDec += IsPlaceholder(sec.tok[k].kind) ? 1 : 0;
    int nExp = 0;
    if (exp >= 0) {
        for (int k = exp + 1; k < sec.n; ++k) nExp += IsPlaceholder(sec.tok[k].kind) ? 1 : 0;
    }
    // Commas: one with no placeholder to its right scales by 1000; one
    // between integer placeholders turns grouping on.
    bool grouping = false;
    int scale = 0;
    {
        int lastPh = -1;
        for (int k = 0; k < decEnd; ++k) {
            if (IsPlaceholder(sec.tok[k].kind) || sec.tok[k].kind == tkGeneral) lastPh = k;
        }
        const int firstInt = ip.np > 0 ? ip.ph[0] : -1;
        const int lastInt = ip.np > 0 ? ip.ph[ip.np - 1] : -1;
        for (int k = 0; k < decEnd; ++k) {
            if (sec.tok[k].kind != tkComma) continue;
            // In "#,##0,," the first comma lies between placeholders and groups, while the last
            // two have none after them and divide by 1000 each: 1234567 shows as "1". Decimal
            // placeholders count as well, so "0.0,," also scales, to "1.2".
            if (k > lastPh) ++scale;
            else if (k > firstInt && k < lastInt) grouping = true;
        }
    }
    double v = std::fabs(value);
    for (int q = 0; q < scale; ++q) v /= 1000.0;
    for (int q = 0; q < sec.percent && std::isfinite(v); ++q) v *= 100.0;
    // Multiplying for "%" can overflow to infinity, which has no digits to print. The largest
    // finite value takes its place.
    if (!std::isfinite(v)) v = std::numeric_limits<double>::max();

    const bool general = sec.hasGeneral;
    // Rounds by adding half of the last shown place and cutting later: 2.36 under "0.0" becomes
    // 2.41 and shows "2.4". A carry needs no extra step, as 9.96 becomes 10.01. Exponent formats
    // are left out because their last place depends on the exponent, which is rounded below.
    if (v != 0 && exp < 0 && !general && !atSection && sec.n > 0) v += 0.5 * _Pow_int(10.0, -nDec);
    if (!std::isfinite(v)) v = std::numeric_limits<double>::max();

    Digits dg;
    MakeDigits(v, mode, dg);
    int expShown = 0;
    int intDigits = dg.e + 1;
    if (exp >= 0) {
        const int m = ip.np;
        // The shown exponent is a multiple of the number of integer placeholders, rounded down for
        // negative exponents too. With three of them, 12345 (e = 4) gives 3 and 0.5 (e = -1) gives
        // -3, shown as 500E-3. With none, e + 1 puts the first digit just after the point.
        auto expOf = [m](int e) {
            if (m == 0) return e + 1;
            return (e >= 0 ? e / m : -((-e + m - 1) / m)) * m;
        };
        if (!DigitsZero(dg)) {
            expShown = expOf(dg.e);
            v += 0.5 * _Pow_int(10.0, expShown - nDec);
            if (!std::isfinite(v)) v = std::numeric_limits<double>::max();
            MakeDigits(v, mode, dg);
            // Rounding can add a digit, so the exponent is worked out again. For 9.996 under
            // "0.00E+00", adding 0.005 gives 10.001, the exponent moves from 0 to 1 and the result
            // is "1.00E+01".
            expShown = expOf(dg.e);
        }
        // The number of digits left of the point follows from both exponents: 12345 with a shown
        // exponent of 3 gives 4 - 3 + 1 = 2, so "12" goes before the point.
        intDigits = DigitsZero(dg) ? 1 : dg.e - expShown + 1;
    }
    Split sp;
    SplitDigits(dg, intDigits, sp);
    // The full digit text (for "@" and General) before decimals are cut.
    c.plain = &sp;
    // Decimals shown: the fraction digits cut after nDec, trailing zeros off.
    int nfCut = sp.nf < nDec ? sp.nf : nDec;
    while (nfCut > 0 && sp.f[nfCut - 1] == '0') --nfCut;
    // General with a fraction writes the whole number at its own token, since the code has no
    // decimal placeholders for the digits after the point.
    const bool fracGeneral = general && sp.nf > 0;

    // Integer part, left to right.
    int total = 0;
    // The total must be known before the first digit is written, because commas are counted from
    // the right while the text is written from the left.
    for (int k = 0; k < ip.np; ++k) total += PlaceholderChars(sec, ip, k, sp.ni);
    int rpos = total - 1;
    int phk = 0;
    // With no integer placeholder, as in ".00", the sign goes in front of the section.
    if (ip.np == 0 && c.neg) c.out.Put(u'-');
    for (int k = 0; k < split; ++k) {
        const Token& t = sec.tok[k];
        if (phk < ip.np && ip.ph[phk] == k) {
            if (phk == 0 && c.neg) c.out.Put(u'-');
            if (t.kind == tkGeneral && fracGeneral) {
                PutPlain(c.out, sp, false);
                // PutPlain does not touch rpos, so the characters planned for this placeholder are
                // taken off by hand.
                rpos -= PlaceholderChars(sec, ip, phk, sp.ni);
            } else {
                PutPlaceholders(c.out, sec, ip, phk, sp.i, sp.ni, grouping, rpos);
            }
            ++phk;
            continue;
        }
        PutLiteral(c, t);
    }
    // Decimals.
    int fq = 0;
    for (int k = split; k < decEnd; ++k) {
        const Token& t = sec.tok[k];
        switch (t.kind) {
            // Trailing zeros were cut from the decimals, so each kind fills the gap in its own
            // way: for 1.5, "0.00" shows "1.50", "0.##" shows "1.5" and "0.0?" shows "1.5" and a
            // blank.
            case tkZero: c.out.Put(fq < nfCut ? static_cast<char16_t>(sp.f[fq++]) : u'0'); break;
            case tkHash:
                if (fq < nfCut) c.out.Put(static_cast<char16_t>(sp.f[fq++]));
                break;
            case tkQuest: c.out.Put(fq < nfCut ? static_cast<char16_t>(sp.f[fq++]) : u' '); break;
            default: PutLiteral(c, t); break;
        }
    }
    // Exponent.
    if (exp >= 0) {
        const long long ae = expShown < 0 ? -static_cast<long long>(expShown) : expShown;
        char ed[24];
        auto r = std::to_chars(ed, ed + sizeof ed, ae);
        const int ned = static_cast<int>(r.ptr - ed);
        int q = 0;  // exponent placeholder number
        for (int k = exp; k < sec.n; ++k) {
            const Token& t = sec.tok[k];
            if (k == exp) {
                // The letter keeps the case used in the code. A negative exponent shows its sign
                // under both E+ and E-, whereas a plus appears only under E+.
                c.out.Put(sec.src[t.pos]);
                const char16_t sign = sec.src[t.pos + 1];
                if (expShown < 0) c.out.Put(u'-');
                else if (sign == u'+') c.out.Put(u'+');
                continue;
            }
            if (!IsPlaceholder(t.kind)) {
                PutLiteral(c, t);
                continue;
            }
            // Exponent digits are aligned on the right like the integer digits.
            const int j = ned - (nExp - q);
            if (q == 0 && j > 0) {
                // The first placeholder takes the surplus digits, so an exponent of 100 under
                // "E+00" writes "10" here and the last "0" at the second placeholder.
                for (int z = 0; z <= j; ++z) c.out.Put(static_cast<char16_t>(ed[z]));
            } else if (j >= 0) {
                c.out.Put(static_cast<char16_t>(ed[j]));
            } else if (t.kind == tkZero) {
                c.out.Put(u'0');
            } else if (t.kind == tkQuest) {
                c.out.Put(u' ');
            }
            ++q;
        }
    }
}

// Section texts of a code: split at ";" outside quotes and escapes.
struct Sections {
    std::u16string_view s[4];
    int n = 0;      // sections present (at most 4 kept)
    int at = -1;    // first section with "@"
};

void SplitSections(std::u16string_view code, Sections& out) {
    size_t start = 0;
    size_t i = 0;
    int count = 0;
    auto close = [&](size_t end) {
        // Sections past the fourth are counted but not stored, and the "@" test below also ignores
        // them.
        if (count < 4) out.s[count] = code.substr(start, end - start);
        ++count;
    };
    while (i < code.size()) {
        const char16_t c = code[i];
        if (c == u'"') {
            i = SkipClosed(code, i, u'"');
            continue;
        }
        if (c == u'\\' || c == u'_' || c == u'*') {
            i += 2;
            continue;
        }
        // Brackets are skipped whole, so a ";" or "@" inside one has no effect.
        if (c == u'[') {
            i = SkipClosed(code, i, u']');
            continue;
        }
        if (c == u'@' && out.at < 0 && count < 4) out.at = count;
        if (c == u';') {
            close(i);
            start = i + 1;
        }
        ++i;
    }
    if (start > code.size()) start = code.size();
    // The last section has no ";" after it and is closed here. An empty code therefore gives one
    // empty section, and "0;" gives two, the second one empty.
    close(code.size());
    out.n = count < 4 ? count : 4;
}

// The condition of a section ("[>=100]"): true when found, with op and
// number.
bool FindCondition(std::u16string_view s, int& op, double& limit) {
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == u'"') {
            i = SkipClosed(s, i, u'"');
            continue;
        }
        if (s[i] == u'\\' || s[i] == u'_' || s[i] == u'*') {
            i += 2;
            continue;
        }
        if (s[i] != u'[') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        // Two-character operators stand first, or "<=" would match "<" and leave "=" in front of
        // the number. The position in this list is the op value that Holds switches on.
        static constexpr std::u16string_view kOps[] = {u"<=", u">=", u"<>", u"<", u">", u"="};
        int found = -1;
        for (int o = 0; o < 6; ++o) {
            if (s.substr(j, kOps[o].size()) == kOps[o]) {
                found = o;
                j += kOps[o].size();
                break;
            }
        }
        if (found >= 0) {
            char b[64];
            int n = 0;
            while (j < s.size() && n < 63) {
                const char16_t c = s[j];
                if ((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' ||
                    c == u'E') {
                    b[n++] = static_cast<char>(c);
                    ++j;
                } else {
                    break;
                }
            }
            // from_chars rejects a leading "+", so it is stepped over.
            const char* p = b;
            if (n > 0 && *p == '+') ++p;
            double x = 0;
            auto r = std::from_chars(p, b + n, x);
            // The whole collected text must parse. Something like "1-2" stops early and is not
            // accepted as a condition.
            if (r.ec == std::errc() && r.ptr == b + n && n > 0) {
                op = found;
                limit = x;
                return true;
            }
            return false;  // a condition whose number does not parse holds nothing
        }
        // A bracket without an operator, such as [Red], is passed over, so the condition may stand
        // after it.
        i = SkipClosed(s, i, u']');
    }
    return false;
}

// The op numbers are indexes into kOps of FindCondition; both must change together.
bool Holds(int op, double v, double limit) {
    switch (op) {
        case 0: return v <= limit;
        case 1: return v >= limit;
        case 2: return v != limit;
        case 3: return v < limit;
        case 4: return v > limit;
        default: return v == limit;
    }
}

// An exact match with kSysDate or kSysTime is replaced by the code that follows it, before any
// parsing. A code that differs in a single unit takes the normal path.
constexpr std::u16string_view kSysDate = u"[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy";
constexpr std::u16string_view kSysDateTo = u"yyyy\"年\"m\"月\"d\"日\";@";
constexpr std::u16string_view kSysTime = u"[$-F400]h:mm:ss\\ AM/PM";
constexpr std::u16string_view kSysTimeTo = u"h:mm:ss;@";

// Copies the code without its [DBNumN] and [$-...] tokens (outside quotes
// and escapes) and finds the numeral mode.
size_t Prepare(std::u16string_view code, char16_t* w, int& dbMode, bool& offMode) {
    // Each unit of the code is copied at most once and nothing is added, so w needs no more room
    // than the code has units. Render checks the length before calling.
    size_t n = 0;
    size_t i = 0;
    bool m1 = false, m2 = false, m3 = false;
    while (i < code.size()) {
        const char16_t c = code[i];
        if (c == u'"') {
            // Quoted text is copied with its quotes, because SplitSections and Tokenize still need
            // them to recognise it.
            const size_t j = SkipClosed(code, i, u'"');
            for (size_t k = i; k < j; ++k) w[n++] = code[k];
            i = j;
            continue;
        }
        if (c == u'\\' || c == u'_' || c == u'*') {
            w[n++] = c;
            if (i + 1 < code.size()) w[n++] = code[i + 1];
            i += 2;
            continue;
        }
        if (c == u'[') {
            const size_t j = SkipClosed(code, i, u']');
            const std::u16string_view in = code.substr(i + 1, j - i - 1);
            if (StartsNoCase(in, 0, u"DBNum") && in.size() >= 6) {
                // Any character other than 1 or 2 at this place selects mode 3.
                if (in[5] == u'1') m1 = true;
                else if (in[5] == u'2') m2 = true;
                else m3 = true;
                i = j;
                continue;
            }
            // Only brackets with "-" directly after "$" are dropped. One with currency text, such
            // as [$€-407], is kept for Tokenize, which shows the "€".
            if (in.size() >= 2 && in[0] == u'$' && in[1] == u'-') {
                if (StartsNoCase(in, 0, u"$-FFFF")) offMode = true;
                i = j;
                continue;
            }
            for (size_t k = i; k < j; ++k) w[n++] = code[k];
            i = j;
            continue;
        }
        w[n++] = c;
        ++i;
    }
    // When several numeral brackets appear, the lowest mode wins, whatever their order in the
    // code.
    dbMode = m1 ? 1 : (m2 ? 2 : (m3 ? 3 : 0));
    return n;
}

// Minus zero: "-" followed only by zeros becomes "0".
void FixMinusZero(TU16Out& out, size_t from, bool underscore) {
    // Runs after RenderNumber because a small negative value can round to zero: -0.3 under "0"
    // first comes out as "-0". Only text from offset from onwards is looked at.
    const std::u16string_view v = out.View().substr(from);
    if (v.size() < 2 || v[0] != u'-') return;
    bool zero = false;
    for (size_t k = 1; k < v.size(); ++k) {
        if (v[k] == u'0') zero = true;
        else if (!(v[k] == u' ' && underscore)) return;
    }
    if (!zero) return;
    out.Truncate(from);
    out.Put(u'0');
    if (underscore) out.Put(u' ');
}

// Numeral codes rewrite the digits of the finished text: full width in
// mode 3, place values for General in modes 1 and 2, else digit by digit.
[[gnu::noinline]] void ApplyNumerals(TU16Out& out, size_t start, int dbMode, bool general, double value) {
    // The text is copied first, because the converters write into the same buffer that the view
    // reads from.
    std::u16string tmp(out.View().substr(start));
    out.Truncate(start);
    // Mode 3 here corresponds to mode 0 of SetDBNum3, which gives full-width digits.
    if (dbMode == 3) SetDBNum3(out, tmp, 0);
    else if (general) SetDBNum(out, tmp, value, dbMode);
    else SetDBNum3(out, tmp, dbMode);
}

// The core: renders into `out` (bounded) and returns the marker.
int Render(bool numberInput, double value, std::u16string_view textValue, std::u16string_view code,
           int mode, TU16Out& out, char16_t& marker, int* colour) {
    // The marker is set before the first check, so an early error return leaves it defined.
    marker = kFmtMarkEmpty;
    if (code.size() > kFormatMaxCode) return kFmtErrCodeTooLong;
    // Infinity and NaN are refused here; the renderers below rely on a finite value for their
    // digit strings and comparisons.
    if (numberInput && !std::isfinite(value)) return kFmtErrBadValue;
    if (code == kSysDate) code = kSysDateTo;
    else if (code == kSysTime) code = kSysTimeTo;

    char16_t work[kFormatMaxCode + 1];
    int dbMode = 0;
    bool offMode = false;
    const size_t wn = Prepare(code, work, dbMode, offMode);
    // Numeral modes apply to numbers only, and a [$-FFFF...] bracket switches them off again.
    if (!numberInput || offMode) dbMode = 0;
    const std::u16string_view w(work, wn);

    Sections secs;
    SplitSections(w, secs);

    static constexpr std::u16string_view kAtOnly = u"@";
    std::u16string_view chosen;
    int chosenIndex = 0;
    if (numberInput) {
        bool condChosen = false;
        // Conditions are looked for only when the first section starts with a bracket. They are
        // tried in order and the first that holds wins. If the brackets hold no condition, as with
        // [Red], the choice by sign below applies.
        if (!secs.s[0].empty() && secs.s[0][0] == u'[') {
            bool any = false;
            for (int k = 0; k < secs.n; ++k) {
                int op = 0;
                double limit = 0;
                if (FindCondition(secs.s[k], op, limit)) {
                    any = true;
                    if (Holds(op, value, limit)) {
                        chosenIndex = k;
                        condChosen = true;
                        break;
                    }
                }
            }
            if (any && !condChosen) {
                // When no condition holds, the last of the first three sections is used: with two
                // sections the second, with four the third, because the fourth is for text.
                chosenIndex = (secs.n < 3 ? secs.n : 3) - 1;
                condChosen = true;
            }
        }
        if (!condChosen) {
            if (value < 0 && secs.n >= 2) chosenIndex = 1;
            else if (value == 0 && secs.n >= 3) chosenIndex = 2;
            else chosenIndex = 0;
            // The second section supplies its own sign, so -5 under "0;(0)" shows "(5)". A section
            // chosen by condition keeps the signed value and gets an automatic minus.
            if (chosenIndex == 1) value = std::fabs(value);
        }
        chosen = secs.s[chosenIndex];
    } else {
        // Text prefers the first section with "@", then the fourth section. Without either it is
        // shown unchanged, so a text under "0.00" appears as it is.
        if (secs.at >= 0) {
            chosenIndex = secs.at;
            chosen = secs.s[secs.at];
        } else if (secs.n >= 4) {
            chosenIndex = 3;
            chosen = secs.s[3];
        } else {
            chosenIndex = 3;
            chosen = kAtOnly;
        }
    }

    Section sec;
    Tokenize(chosen, sec);
    // The caller's colour is written only when the section names one, and otherwise keeps its
    // value.
    if (sec.colour >= 0 && colour) *colour = sec.colour;

    Ctx c{sec, out, numberInput, textValue};
    // Everything below judges emptiness by comparing with this offset instead of assuming that the
    // writer started empty.
    const size_t start = out.Size();
    if (!numberInput && code.empty()) return kFmtOk;  // an empty code shows no text
    if (!numberInput) {
        for (int k = 0; k < sec.n; ++k) PutLiteral(c, sec.tok[k]);
        marker = out.Size() > start ? kFmtMarkText : kFmtMarkEmpty;
        return kFmtOk;
    }

    c.neg = value < 0;
    const bool atSection = sec.hasAt;
    if (sec.n == 0) {
        // An empty negative or zero section shows nothing.
        if (chosenIndex == 0) RenderEmptyNumber(c, value, mode, dbMode);
        marker = out.Size() > start ? kFmtMarkNumber : kFmtMarkEmpty;
        return kFmtOk;
    }
    if (sec.isDate) {
        RenderDate(c, value, dbMode);
    } else {
        // The slash needs a placeholder directly before it and a placeholder or digit run directly
        // after it. "0/0" is a fraction, while "0 / 0" is a number with a literal slash.
        const bool fraction = sec.slash > 0 && IsPlaceholder(sec.tok[sec.slash - 1].kind) &&
                              sec.slash + 1 < sec.n &&
                              (IsPlaceholder(sec.tok[sec.slash + 1].kind) ||
                               sec.tok[sec.slash + 1].kind == tkDigitRun) &&
                              (sec.exp < 0);
        if (fraction) {
            RenderFraction(c, value);
        } else {
            RenderNumber(c, value, mode, atSection);
            FixMinusZero(out, start, sec.hasUnderscore);
        }
        // Dates are not converted here, because RenderDate has already applied the numeral mode
        // field by field.
        if (dbMode != 0) ApplyNumerals(out, start, dbMode, sec.hasGeneral, value);
    }
    if (out.Size() == start) marker = kFmtMarkEmpty;
    else marker = atSection ? kFmtMarkText : kFmtMarkNumber;
    return kFmtOk;
}

}  // namespace

// Renders into a stack buffer and copies to text afterwards, so text holds whatever was written,
// which is nothing when Render stops at its first checks. Memory failure during the copy or the
// numeral step is caught and returned as a code.
int FormatNumber(double value, std::u16string_view code, int mode, std::u16string& text,
                 char16_t& marker, int* colour) {
    try {
        char16_t buf[kFormatMaxText];
        TU16Out out(buf, kFormatMaxText);
        const int rc = Render(true, value, {}, code, mode, out, marker, colour);
        text.assign(out.Data(), out.Size());
        return rc;
    } catch (const std::bad_alloc&) {
        marker = kFmtMarkEmpty;
        return kFmtErrNoMemory;
    } catch (...) {
        marker = kFmtMarkEmpty;
        return kFmtErrNoMemory;
    }
}

// The mode is passed as 0 because text input does not reach the digit code that uses it.
int FormatText(std::u16string_view value, std::u16string_view code, std::u16string& text,
               char16_t& marker, int* colour) {
    try {
        char16_t buf[kFormatMaxText];
        TU16Out out(buf, kFormatMaxText);
        const int rc = Render(false, 0, value, code, 0, out, marker, colour);
        text.assign(out.Data(), out.Size());
        return rc;
    } catch (...) {
        marker = kFmtMarkEmpty;
        return kFmtErrNoMemory;
    }
}

// Formats a buffer in place. Its first unit tells the input type: the number marker means value is
// used, and anything else makes the whole buffer the text. An empty buffer is left alone.
int FormatEdit(std::u16string& buffer, double value, std::u16string_view code, int* colour,
               int mode) {
    if (buffer.empty()) return kFmtOk;
    try {
        char16_t buf[kFormatMaxText];
        TU16Out out(buf, kFormatMaxText);
        char16_t marker = kFmtMarkEmpty;
        const bool number = buffer[0] == kFmtMarkNumber;
        const int rc = Render(number, value, buffer, code, mode, out, marker, colour);
        // Render reads the buffer as its text value, so the result is built separately and stored
        // only after success. On a negative code the buffer is unchanged.
        if (rc < 0) return rc;
        if (marker == kFmtMarkEmpty) {
            buffer.clear();
        } else {
            buffer.assign(1, marker);
            buffer.append(out.Data(), out.Size());
        }
        return rc;
    } catch (...) {
        return kFmtErrNoMemory;
    }
}

int FormatCellData(int typedata, std::u16string_view data, double dbl, std::u16string_view code,
                   int mode, int* pColor, std::u16string& result) {
    char16_t marker = kFmtMarkEmpty;
    // -1 stands for no colour, so pColor is written only when the chosen section names one and
    // formatting succeeded.
    int colour = -1;
    int rc;
    // Types 2 and 3 use dbl and ignore data; all other types use data and ignore dbl.
    if (typedata == 2 || typedata == 3) rc = FormatNumber(dbl, code, mode, result, marker, &colour);
    else rc = FormatText(data, code, result, marker, &colour);
    if (rc < 0) {
        result.clear();
        return rc;
    }
    if (colour != -1 && pColor) *pColor = colour;
    return rc;
}

// Answers from the code alone, over all its sections, without tokenizing. It stops at the first
// date or time letter outside quotes, escapes and brackets, so "0;yyyy" counts as a date format
// although its first section is a number.
bool IsDateFormat(std::u16string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const char16_t c = s[i];
        if (c == u'"') {
            i = SkipClosed(s, i, u'"');
            continue;
        }
        if (c == u'\\' || c == u'_' || c == u'*') {
            i += 2;
            continue;
        }
        if (c == u'[') {
            // Brackets nest; an elapsed-time bracket is a time format.
            size_t j = i + 1;
            int depth = 1;
            while (j < s.size() && depth > 0) {
                if (s[j] == u'[') ++depth;
                else if (s[j] == u']') --depth;
                ++j;
            }
            // The closing bracket is left out of the content when it was found; otherwise the
            // content runs to the end of the code.
            const size_t end = (depth == 0) ? j - 1 : j;
            const std::u16string_view in = s.substr(i + 1, end - (i + 1));
            bool same = !in.empty();
            for (char16_t x : in) same = same && Upper(x) == Upper(in[0]);
            // [h], [mm] or [ss] settles the answer at once. Other brackets are skipped whole, or
            // the "d" of [Red] would count as a day.
            if (same && (Upper(in[0]) == u'H' || Upper(in[0]) == u'M' || Upper(in[0]) == u'S')) return true;
            i = j;
            continue;
        }
        // Skipping the word keeps its G from counting as an era letter, so plain General is not
        // reported as a date.
        if (const size_t g = GeneralAt(s, i)) {
            i += g;
            continue;
        }
        switch (Upper(c)) {
            // E is not in this list, because it also appears in number codes such as "0.00E+00".
            case u'G': case u'Y': case u'M': case u'D': case u'H': case u'S':
                return true;
            default:
                break;
        }
        ++i;
    }
    return false;
}

}  // namespace LedrixR
