// A small JSON reader for the tests: the peer truth files and the CLI's
// --json output.  Strings stay UTF-8; \u escapes (surrogate pairs included)
// become UTF-8.  Throws std::runtime_error on malformed input (tests only).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ledrix_test {

// Parses JSON text by recursive descent into a tree of nodes that own their children by value.
// Parse starts ParseValue at offset 0. ParseValue calls itself for nested arrays and objects and
// hands strings and keys to ParseString. One cursor p, passed by reference through the helpers, is
// the only parsing state, and each helper leaves it just past what it consumed. Callers then walk
// the tree with the two index operators, which treat a missing entry differently.
struct Json {
    // kind tells which of the fields below holds the value; the others keep their defaults, and a
    // default-built node is null.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool b = false;
    double num = 0;
    std::string str;
    std::vector<Json> arr;
    std::vector<std::pair<std::string, Json>> obj;  // objects are small: a list is cheaper than a map

    // A missing key, or a node that isn't an object, gives a shared static null, so chained
    // lookups don't throw and the reference stays valid. With duplicate keys the first one wins.
    const Json& operator[](const std::string& k) const {
        static const Json kNull;
        for (const auto& [key, v] : obj)
            if (key == k) return v;
        return kNull;
    }
    // Unlike the key lookup, an index past the end throws std::out_of_range.
    const Json& operator[](std::size_t i) const { return arr.at(i); }
    std::size_t size() const { return kind == Array ? arr.size() : obj.size(); }
    // Tells a key stored with null from an absent one, which operator[] returns alike.
    bool has(const std::string& k) const {
        for (const auto& kv : obj)
            if (kv.first == k) return true;
        return false;
    }

    static Json Parse(const std::string& text) {
        std::size_t p = 0;
        Json j = ParseValue(text, p);
        SkipWs(text, p);
        if (p != text.size()) throw std::runtime_error("json: trailing bytes");
        return j;
    }

private:
    static void SkipWs(const std::string& s, std::size_t& p) {
        while (p < s.size() && (s[p] == ' ' || s[p] == '\n' || s[p] == '\r' || s[p] == '\t')) ++p;
    }
    // Lead byte carries the top bits, each following byte six more: 0x3042 becomes E3 81 82.
    static void PutUtf8(std::string& out, std::uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    static std::uint32_t Hex4(const std::string& s, std::size_t& p) {
        if (p + 4 > s.size()) throw std::runtime_error("json: short \\u");
        std::uint32_t v = static_cast<std::uint32_t>(std::stoul(s.substr(p, 4), nullptr, 16));
        p += 4;
        return v;
    }
    // Expects p on the opening quote and leaves it after the closing one.
    static std::string ParseString(const std::string& s, std::size_t& p) {
        if (s[p] != '"') throw std::runtime_error("json: string expected");
        ++p;
        std::string out;
        while (p < s.size() && s[p] != '"') {
            char c = s[p++];
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last byte ends the loop here and is reported below as
            // unterminated.
            if (p >= s.size()) break;
            char e = s[p++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    std::uint32_t u = Hex4(s, p);
                    if (u >= 0xD800 && u < 0xDC00 && p + 6 <= s.size() && s[p] == '\\' && s[p + 1] == 'u') {
                        // The second escape is read through its own cursor, so p moves on only if
                        // it really is a low surrogate; otherwise the loop decodes that escape by
                        // itself.
                        std::size_t q = p + 2;
                        std::uint32_t lo = Hex4(s, q);
                        if (lo >= 0xDC00 && lo < 0xE000) {
                            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                            p = q;
                        }
                    }
                    PutUtf8(out, u);
                    break;
                }
                // Covers the escaped quote, backslash and slash, which stand for themselves.
                default: out += e; break;
            }
        }
        if (p >= s.size()) throw std::runtime_error("json: unterminated string");
        ++p;
        return out;
    }
    static Json ParseValue(const std::string& s, std::size_t& p) {
        SkipWs(s, p);
        if (p >= s.size()) throw std::runtime_error("json: value expected");
        Json j;
        char c = s[p];
        if (c == '{') {
            j.kind = Object;
            ++p;
            SkipWs(s, p);
            // The empty object needs its own test because the loop below insists on a key. At the
            // end of the text s[p] reads as NUL, which matches no punctuation, so truncated input
            // ends in a throw.
            if (s[p] == '}') {
                ++p;
                return j;
            }
            for (;;) {
                SkipWs(s, p);
                std::string k = ParseString(s, p);
                SkipWs(s, p);
                if (s[p++] != ':') throw std::runtime_error("json: ':' expected");
                j.obj.emplace_back(std::move(k), ParseValue(s, p));
                SkipWs(s, p);
                if (s[p] == ',') {
                    ++p;
                    continue;
                }
                if (s[p++] != '}') throw std::runtime_error("json: '}' expected");
                return j;
            }
        }
        if (c == '[') {
            j.kind = Array;
            ++p;
            SkipWs(s, p);
            if (s[p] == ']') {
                ++p;
                return j;
            }
            for (;;) {
                j.arr.push_back(ParseValue(s, p));
                SkipWs(s, p);
                if (s[p] == ',') {
                    ++p;
                    continue;
                }
                if (s[p++] != ']') throw std::runtime_error("json: ']' expected");
                return j;
            }
        }
        if (c == '"') {
            j.kind = String;
            j.str = ParseString(s, p);
            return j;
        }
        // compare clamps the length to what is left, so a short tail just fails to match.
        if (s.compare(p, 4, "true") == 0) {
            j.kind = Bool;
            j.b = true;
            p += 4;
            return j;
        }
        if (s.compare(p, 5, "false") == 0) {
            j.kind = Bool;
            p += 5;
            return j;
        }
        if (s.compare(p, 4, "null") == 0) {
            p += 4;
            return j;
        }
        if (s.compare(p, 3, "NaN") == 0 || s.compare(p, 8, "Infinity") == 0 || s.compare(p, 9, "-Infinity") == 0) {
            j.kind = Number;
            const char* b = s.c_str() + p;
            char* e = nullptr;
            j.num = std::strtod(b, &e);
            p += static_cast<std::size_t>(e - b);
            return j;
        }
        j.kind = Number;
        const char* b = s.c_str() + p;
        char* e = nullptr;
        j.num = std::strtod(b, &e);
        // Nothing consumed means no number starts here; stray characters end up here too, such as
        // the ']' after the comma in "[1,]".
        if (e == b) throw std::runtime_error("json: bad value");
        p += static_cast<std::size_t>(e - b);
        return j;
    }
};

}  // namespace ledrix_test
