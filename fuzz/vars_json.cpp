// The values reader of `ledrix fill` on arbitrary bytes: it accepts or
// refuses without reading past the input or recursing past its depth bound,
// an error always has a place inside the input, and what it accepts parses
// the same way again when written back out in a canonical form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/FillJson.h"
#include "engine/text/Unicnv.h"

using namespace ledrix_cli;

namespace {

// Turns a parsed value back into JSON text and compares two parsed values, so that the entry point
// can parse, write, parse again and compare. Put emits no spaces and writes each string unit as an
// escape, so quotes and control characters need no special case. Put and Same recurse once per
// nesting level, which the depth limit of 8 given to Parse keeps small.
void Put(const json::Value& v, std::string& out) {
    switch (v.kind) {
    case json::Value::Null: out += "null"; break;
    case json::Value::Bool: out += v.b ? "true" : "false"; break;
    case json::Value::Number: {
        char b[40];
        // Seventeen significant digits are enough to get the same finite double back, which the
        // exact comparison in Same relies on.
        std::snprintf(b, sizeof b, "%.17g", v.num);
        out += b;
        break;
    }
    case json::Value::String: {
        out += '"';
        for (char16_t c : v.str) {
            char b[8];
            // Each UTF-16 unit gets its own escape, so a surrogate pair becomes two and a lone
            // half survives. Six characters and the terminator fit in b.
            std::snprintf(b, sizeof b, "\\u%04x", static_cast<unsigned>(c));
            out += b;
        }
        out += '"';
        break;
    }
    case json::Value::Array:
        out += '[';
        for (std::size_t i = 0; i < v.items.size(); ++i) {
            if (i) out += ',';
            Put(v.items[i], out);
        }
        out += ']';
        break;
    case json::Value::Object:
        out += '{';
        for (std::size_t i = 0; i < v.members.size(); ++i) {
            if (i) out += ',';
            json::Value k;
            k.kind = json::Value::String;
            // The name goes through the String case to get the same escaping as a value.
            k.str = v.members[i].first;
            Put(k, out);
            out += ':';
            Put(v.members[i].second, out);
        }
        out += '}';
        break;
    }
}

bool Same(const json::Value& a, const json::Value& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case json::Value::Bool: return a.b == b.b;
    case json::Value::Number: return a.num == b.num;
    case json::Value::String: return a.str == b.str;
    case json::Value::Array:
        if (a.items.size() != b.items.size()) return false;
        for (std::size_t i = 0; i < a.items.size(); ++i)
            if (!Same(a.items[i], b.items[i])) return false;
        return true;
    case json::Value::Object:
        if (a.members.size() != b.members.size()) return false;
        // Members are compared by position, so order and duplicate names must survive the round
        // trip too.
        for (std::size_t i = 0; i < a.members.size(); ++i)
            if (a.members[i].first != b.members[i].first || !Same(a.members[i].second, b.members[i].second))
                return false;
        return true;
    default: return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    json::Value v;
    json::Error e;
    if (!json::Parse(text, v, e, 8)) {
        if (e.line < 1 || e.column < 1 || e.what.empty()) std::abort();
        return 0;
    }
    std::string again;
    Put(v, again);
    json::Value w;
    // Put keeps the nesting depth, so the same limit must accept the text again.
    if (!json::Parse(again, w, e, 8) || !Same(v, w)) std::abort();
    return 0;
}
