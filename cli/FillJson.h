// A small, strict JSON reader for the values of `ledrix fill`.
//
// It accepts exactly RFC 8259 JSON in UTF-8: one value, optional blanks
// around it, nothing after it.  Refused: trailing commas, comments, single
// quotes, leading zeros, "+" signs, NaN/Infinity, control characters inside
// strings, invalid UTF-8, unpaired surrogate escapes, duplicate keys in one
// object, nesting deeper than the caller allows.  Strings come out as
// UTF-16 (the library's text form).  Every error carries its line and
// column (1-based, columns in bytes).
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ledrix_cli::json {

// Turns JSON text into a tree of Value nodes in one forward pass of recursive descent. Parse makes
// a Reader, whose cursor m_pos is shared by its parsing methods: ParseValue picks a branch from
// one character, and ParseObject and ParseArray call it again for what they hold. A parsing method
// leaves the cursor just past what it consumed, or returns false through Fail, which records the
// place, and callers pass the false straight up. The kind field tells which other fields of a
// Value carry meaning. The tree owns its strings, so it does not depend on the input text
// afterwards.
struct Value {
    enum Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Null;
    bool b = false;
    double num = 0;
    bool isInteger = false;      // a number written without fraction or exponent
    std::int64_t integer = 0;    // its value, when isInteger and it fits 64 bits
    // Separate from isInteger because a whole number may be too large: 9223372036854775808 has
    // isInteger true and fitsInt64 false, integer stays 0, and num holds it as a double.
    bool fitsInt64 = false;
    std::u16string str;
    std::vector<Value> items;       // Array
    struct Member;
    // Member holds a Value itself, so it can only be declared at this point; std::vector accepts
    // the incomplete type because the definition follows before the vector is used.
    std::vector<Member> members;    // Object, in file order
};

struct Value::Member {
    std::u16string first;   // the key
    Value second;
};

struct Error {
    std::size_t line = 0, column = 0;
    std::string what;
};

// Serves one Parse call: m_pos and m_err are not reset between calls. Only a view of the text is
// kept, so the text must stay alive until Parse returns.
class Reader {
public:
    Reader(std::string_view text, int maxDepth) : m_s(text), m_maxDepth(maxDepth) {}

    // On failure err is filled and out may hold a partly built tree; on success err is left
    // untouched. Items and members are appended without clearing, so out should be a fresh Value.
    bool Parse(Value& out, Error& err) {
        SkipBlanks();
        if (!ParseValue(out, 0)) {
            err = m_err;
            return false;
        }
        SkipBlanks();
        // Literal and ParseNumber stop after their own characters, so the x of a top-level truex,
        // or a second value, is caught here.
        if (m_pos != m_s.size()) {
            Fail("unexpected text after the value");
            err = m_err;
            return false;
        }
        return true;
    }

private:
    bool Fail(const char* what) {
        if (m_err.what.empty()) {
            std::size_t line = 1, col = 1;
            for (std::size_t i = 0; i < m_pos && i < m_s.size(); ++i) {
                if (m_s[i] == '\n') {
                    ++line;
                    col = 1;
                } else {
                    ++col;
                }
            }
            m_err.line = line;
            m_err.column = col;
            m_err.what = what;
        }
        return false;
    }

    void SkipBlanks() {
        while (m_pos < m_s.size() &&
               (m_s[m_pos] == ' ' || m_s[m_pos] == '\t' || m_s[m_pos] == '\n' || m_s[m_pos] == '\r'))
            ++m_pos;
    }

    bool Literal(std::string_view word) {
        // Near the end of the text substr returns a shorter piece, so a cut-off word such as tru
        // compares unequal and nothing is read past the end.
        if (m_s.substr(m_pos, word.size()) != word) return Fail("unknown word (expected true, false or null)");
        m_pos += word.size();
        return true;
    }

    // depth counts the arrays and objects already open around this value. The limit is checked on
    // entry to a container, which also bounds the recursion: with m_maxDepth 1, [1] passes and
    // [[1]] fails at the inner bracket, where depth is 2.
    bool ParseValue(Value& v, int depth) {
        if (m_pos >= m_s.size()) return Fail("a value was expected");
        const char c = m_s[m_pos];
        switch (c) {
        case '{': return ParseObject(v, depth + 1);
        case '[': return ParseArray(v, depth + 1);
        case '"': v.kind = Value::String; return ParseString(v.str);
        case 't': v.kind = Value::Bool; v.b = true; return Literal("true");
        case 'f': v.kind = Value::Bool; v.b = false; return Literal("false");
        case 'n': v.kind = Value::Null; return Literal("null");
        default:
            if (c == '-' || (c >= '0' && c <= '9')) return ParseNumber(v);
            return Fail("a value was expected");
        }
    }

    bool ParseObject(Value& v, int depth) {
        if (depth > m_maxDepth) return Fail("nested too deeply");
        v.kind = Value::Object;
        ++m_pos;   // {
        SkipBlanks();
        if (m_pos < m_s.size() && m_s[m_pos] == '}') {
            ++m_pos;
            return true;
        }
        for (;;) {
            SkipBlanks();
            if (m_pos >= m_s.size() || m_s[m_pos] != '"') return Fail("a key in double quotes was expected");
            const std::size_t keyAt = m_pos;
            std::u16string key;
            if (!ParseString(key)) return false;
            for (const auto& m : v.members)
                if (m.first == key) {
                    m_pos = keyAt;
                    return Fail("the same key twice in one object");
                }
            SkipBlanks();
            if (m_pos >= m_s.size() || m_s[m_pos] != ':') return Fail("':' was expected after the key");
            ++m_pos;
            SkipBlanks();
            Value item;
            if (!ParseValue(item, depth)) return false;
            v.members.push_back(Value::Member{std::move(key), std::move(item)});
            SkipBlanks();
            if (m_pos < m_s.size() && m_s[m_pos] == ',') {
                // After a comma the loop insists on another key, so a closing brace is refused
                // there; only the test before the loop accepts an empty object.
                ++m_pos;
                continue;
            }
            if (m_pos < m_s.size() && m_s[m_pos] == '}') {
                ++m_pos;
                return true;
            }
            return Fail("',' or '}' was expected");
        }
    }

    bool ParseArray(Value& v, int depth) {
        if (depth > m_maxDepth) return Fail("nested too deeply");
        v.kind = Value::Array;
        ++m_pos;   // [
        SkipBlanks();
        if (m_pos < m_s.size() && m_s[m_pos] == ']') {
            ++m_pos;
            return true;
        }
        for (;;) {
            SkipBlanks();
            Value item;
            // A trailing comma fails here, because ParseValue has no case for a closing bracket.
            if (!ParseValue(item, depth)) return false;
            v.items.push_back(std::move(item));
            SkipBlanks();
            if (m_pos < m_s.size() && m_s[m_pos] == ',') {
                ++m_pos;
                continue;
            }
            if (m_pos < m_s.size() && m_s[m_pos] == ']') {
                ++m_pos;
                return true;
            }
            return Fail("',' or ']' was expected");
        }
    }

    // Expects the cursor just after the u. It moves on only when all four digits are good, so an
    // error points at the first of them.
    bool Hex4(std::uint32_t& u) {
        if (m_s.size() - m_pos < 4) return Fail("\\u needs four hexadecimal digits");
        u = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = m_s[m_pos + k];
            u <<= 4;
            if (h >= '0' && h <= '9')
                u |= static_cast<std::uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f')
                u |= static_cast<std::uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                u |= static_cast<std::uint32_t>(h - 'A' + 10);
            else
                return Fail("\\u needs four hexadecimal digits");
        }
        m_pos += 4;
        return true;
    }

    static void PutCodePoint(std::u16string& out, std::uint32_t cp) {
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // For U+1F600, cp becomes 0xF600: its upper bits 0x3D give 0xD83D and its low ten bits
            // 0x200 give 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
    }

    // One UTF-8 sequence starting at m_pos (a lead byte of 0x80 or more).
    bool Utf8(std::u16string& out) {
        const auto b0 = static_cast<unsigned char>(m_s[m_pos]);
        std::size_t n;
        std::uint32_t cp, min;
        // The lead byte fixes the length. Refused are 0x80 to 0xBF (continuation bytes), 0xC0 and
        // 0xC1 (only overlong forms) and 0xF5 upwards (beyond U+10FFFF).
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            n = 2, cp = b0 & 0x1F, min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            n = 3, cp = b0 & 0x0F, min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            n = 4, cp = b0 & 0x07, min = 0x10000;
        } else {
            return Fail("invalid UTF-8");
        }
        if (m_s.size() - m_pos < n) return Fail("invalid UTF-8");
        for (std::size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(m_s[m_pos + k]);
            if ((b & 0xC0) != 0x80) return Fail("invalid UTF-8");
            // Each continuation byte adds six bits: E3 81 82 goes from 0x3 to 0xC1 to 0x3042.
            cp = (cp << 6) | (b & 0x3F);
        }
        // min catches overlong forms that the lead byte lets through: E0 80 80 gives 0, below
        // 0x800. The cursor has not moved yet, so the error points at the lead byte.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Fail("invalid UTF-8");
        m_pos += n;
        PutCodePoint(out, cp);
        return true;
    }

    bool ParseString(std::u16string& out) {
        ++m_pos;   // "
        out.clear();
        for (;;) {
            if (m_pos >= m_s.size()) return Fail("the string is not closed");
            // The unsigned type matters: as a signed char, a byte from 0x80 up would be negative
            // and pass for a control character.
            const auto c = static_cast<unsigned char>(m_s[m_pos]);
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c < 0x20) return Fail("a control character inside a string (write it as an escape)");
            if (c >= 0x80) {
                if (!Utf8(out)) return false;
                continue;
            }
            if (c != '\\') {
                out.push_back(c);
                ++m_pos;
                continue;
            }
            if (++m_pos >= m_s.size()) return Fail("the string is not closed");
            const char e = m_s[m_pos++];
            switch (e) {
            case '"': out.push_back(u'"'); break;
            case '\\': out.push_back(u'\\'); break;
            case '/': out.push_back(u'/'); break;
            case 'b': out.push_back(u'\b'); break;
            case 'f': out.push_back(u'\f'); break;
            case 'n': out.push_back(u'\n'); break;
            case 'r': out.push_back(u'\r'); break;
            case 't': out.push_back(u'\t'); break;
            case 'u': {
                std::uint32_t u;
                if (!Hex4(u)) return false;
                if (u >= 0xDC00 && u <= 0xDFFF) return Fail("a low surrogate escape without its high surrogate");
                if (u >= 0xD800 && u <= 0xDBFF) {
                    std::uint32_t lo;
                    // The two halves must be adjacent escapes. They are stored as they are, since
                    // UTF-16 uses the same pair.
                    if (m_s.substr(m_pos, 2) != "\\u") return Fail("a high surrogate escape without its low surrogate");
                    m_pos += 2;
                    if (!Hex4(lo)) return false;
                    if (lo < 0xDC00 || lo > 0xDFFF) return Fail("a high surrogate escape without its low surrogate");
                    out.push_back(static_cast<char16_t>(u));
                    out.push_back(static_cast<char16_t>(lo));
                } else {
                    out.push_back(static_cast<char16_t>(u));
                }
                break;
            }
            default:
                // The escape letter is already consumed; stepping back makes the error point at
                // it.
                --m_pos;
                return Fail("an unknown escape in a string");
            }
        }
    }

    // Checks the JSON grammar by hand before converting, because from_chars alone would accept
    // forms that JSON refuses, such as 01 or inf.
    bool ParseNumber(Value& v) {
        const std::size_t start = m_pos;
        auto digit = [&] { return m_pos < m_s.size() && m_s[m_pos] >= '0' && m_s[m_pos] <= '9'; };
        if (m_s[m_pos] == '-') ++m_pos;
        if (!digit()) return Fail("a digit was expected");
        if (m_s[m_pos] == '0') {
            ++m_pos;
            if (digit()) return Fail("a number with a leading zero");
        } else {
            while (digit()) ++m_pos;
        }
        bool integer = true;
        if (m_pos < m_s.size() && m_s[m_pos] == '.') {
            integer = false;
            ++m_pos;
            if (!digit()) return Fail("a digit was expected after '.'");
            while (digit()) ++m_pos;
        }
        if (m_pos < m_s.size() && (m_s[m_pos] == 'e' || m_s[m_pos] == 'E')) {
            integer = false;
            ++m_pos;
            if (m_pos < m_s.size() && (m_s[m_pos] == '+' || m_s[m_pos] == '-')) ++m_pos;
            if (!digit()) return Fail("a digit was expected in the exponent");
            while (digit()) ++m_pos;
        }
        const std::string_view tok = m_s.substr(start, m_pos - start);
        v.kind = Value::Number;
        v.isInteger = integer;
        // from_chars reads the C form whatever the process locale says.
        const auto r = std::from_chars(tok.data(), tok.data() + tok.size(), v.num);
        // 1e400 ends here; the cursor returns to the start of the number for the error position.
        if (r.ec == std::errc::result_out_of_range) {
            m_pos = start;
            return Fail("a number out of range");
        }
        if (r.ec != std::errc() || r.ptr != tok.data() + tok.size()) {
            m_pos = start;
            return Fail("a malformed number");
        }
        // The second conversion keeps large whole numbers exact: 9007199254740993 is rounded to
        // 9007199254740992 in num but not in integer.
        if (integer) {
            const auto ri = std::from_chars(tok.data(), tok.data() + tok.size(), v.integer);
            v.fitsInt64 = ri.ec == std::errc() && ri.ptr == tok.data() + tok.size();
        }
        return true;
    }

    std::string_view m_s;
    std::size_t m_pos = 0;
    int m_maxDepth;
    Error m_err;
};

// Parses text into out.  maxDepth bounds the nesting of arrays and objects
// (1 allows one level).
inline bool Parse(std::string_view text, Value& out, Error& err, int maxDepth = 16) {
    return Reader(text, maxDepth).Parse(out, err);
}

}  // namespace ledrix_cli::json
