// ledrix fill TEMPLATE OUT [VALUES.json]: fills a template's variables by
// name and writes the result to OUT.
//
// VALUES is one JSON object (read from standard input when no file is
// given).  Each key names a variable, with or without the keyword ("Total"
// and "**Total" are the same variable with the default keyword "**"); names
// compare without regard to case.  Each value is
//   a string         written as text at every occurrence and put into the
//                    text boxes that show the variable; a string that begins
//                    with "=" is a formula ("'=" writes the text "=...");
//   a number         an integer (RK) when written without fraction or
//                    exponent and within 32 bits, else a floating number;
//   an array         element k goes k rows below each occurrence (element 0
//                    at the occurrence itself), strings, numbers or null;
//   null             nothing is written.
// A variable is looked up on every sheet; it is filled wherever it occurs.
// Every key must name a variable of the template.
//
// Failures (malformed JSON, an unknown variable, a value that cannot be
// written, the template cannot be opened or the result written) give a
// message on standard error and exit status 1, and leave no OUT behind;
// wrong arguments give exit status 2.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/FillJson.h"
#include "engine/model/VarName.h"
#include "engine/read/Loader.h"
#include "engine/text/Unicnv.h"
#include "engine/vars/VarEngine.h"
#include "engine/write/Engine.h"

namespace ledrix_cli {

namespace {

using namespace LedrixR;

// A values file is a few names and short texts; refuse anything absurd
// before reading it into memory.
constexpr std::size_t kMaxValuesBytes = 64u << 20;
// Arrays hold values, objects hold arrays: two levels are all a values
// file needs.
constexpr int kMaxDepth = 2;

void Usage() { std::fprintf(stderr, "usage: ledrix fill TEMPLATE OUT [VALUES.json]\n"); }

bool ReadAll(std::istream& in, std::string& out) {
    out.clear();
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        out.append(buf, static_cast<std::size_t>(in.gcount()));
        if (out.size() > kMaxValuesBytes) return false;
    }
    return !in.bad();
}

std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

// The engine's code as a short reason.
std::string Reason(std::int32_t rc) {
    switch (rc) {
    case XE_ADDRESS: return "the cell is outside the sheet";
    case XE_ADDREC: return "out of memory";
    case XE_READBOOK: return "the book is read-only";
    case -31: return "the text is too long";
    case -34: return "the value is not accepted";
    case -100: return "the formula does not compile";
    case -101: return "out of memory in the formula compiler";
    default: return "engine code " + std::to_string(rc);
    }
}

struct Filler {
    std::uint32_t id = 0;
    std::size_t sheets = 0;

    bool OnSheet(std::int32_t sheet, const std::u16string& var, bool& inCells) const {
        std::int32_t x, y;
        inCells = XP_GetHensuPosW(id, sheet, var.c_str(), &x, &y) == 0;
        return inCells || XP_CheckHensuTextBoxW(id, sheet, var.c_str()) == 0;
    }

    // Writes one scalar at every occurrence shifted down by dy.
    std::int32_t WriteOne(std::int32_t sheet, const std::u16string& var, const json::Value& v, std::int32_t dy,
                          bool textBoxes) const {
        switch (v.kind) {
        case json::Value::Null:
            return 0;
        case json::Value::Number:
            if (v.isInteger && v.fitsInt64 && v.integer >= INT32_MIN && v.integer <= INT32_MAX)
                return XP_WriteInthW(id, sheet, var.c_str(), 0, dy, static_cast<std::int32_t>(v.integer));
            return XP_WriteDoublehW(id, sheet, var.c_str(), 0, dy, v.num);
        case json::Value::String: {
            if (!v.str.empty() && v.str[0] == u'=') return XP_WriteFunchW(id, sheet, var.c_str(), 0, dy, v.str.c_str());
            std::int32_t rc = XP_WriteStrhW(id, sheet, var.c_str(), 0, dy, v.str.c_str());
            if (textBoxes) {
                const std::int32_t t = XP_HensuToStrW(id, sheet, var.c_str(), v.str.c_str());
                if (rc == XE_NOVAR && t == 0) rc = 0;   // a variable shown only in text boxes
                if (t < 0 && t != -34 && rc == 0) rc = t;
            }
            return rc;
        }
        default:
            return -34;
        }
    }
};

// What a key's value may be: a scalar, or an array of scalars.
bool CheckValue(const json::Value& v, std::string& why) {
    auto scalar = [](const json::Value& x) {
        return x.kind == json::Value::Null || x.kind == json::Value::Number || x.kind == json::Value::String;
    };
    if (scalar(v)) return true;
    if (v.kind == json::Value::Array) {
        for (const auto& e : v.items)
            if (!scalar(e)) {
                why = "array elements must be strings, numbers or null";
                return false;
            }
        return true;
    }
    why = v.kind == json::Value::Bool ? "true and false are not values a cell takes here (write them as strings)"
                                      : "objects are not values (use a string, a number or an array)";
    return false;
}

}  // namespace

int CmdFill(const Args& args) {
    if (args.size() < 2 || args.size() > 3) {
        Usage();
        return 2;
    }
    for (const auto& a : args)
        if (a.empty() || (a[0] == '-' && a != "-")) {
            Usage();
            return 2;
        }
    const std::string& tmpl = args[0];
    const std::string& out = args[1];
    const std::string src = args.size() == 3 && args[2] != "-" ? args[2] : "standard input";

    // 1. The values, read and checked before any file is touched.
    std::string text;
    bool ok;
    if (args.size() == 3 && args[2] != "-") {
        std::ifstream f(args[2], std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "ledrix fill: %s: cannot read the values file\n", args[2].c_str());
            return 1;
        }
        ok = ReadAll(f, text);
    } else {
        ok = ReadAll(std::cin, text);
    }
    if (!ok) {
        std::fprintf(stderr, "ledrix fill: %s: cannot read the values (or more than %zu MB)\n", src.c_str(),
                     kMaxValuesBytes >> 20);
        return 1;
    }
    json::Value values;
    json::Error err;
    if (!json::Parse(text, values, err, kMaxDepth)) {
        std::fprintf(stderr, "ledrix fill: %s:%zu:%zu: malformed JSON: %s\n", src.c_str(), err.line, err.column,
                     err.what.c_str());
        return 1;
    }
    if (values.kind != json::Value::Object) {
        std::fprintf(stderr, "ledrix fill: %s: the values must be one JSON object (name: value, ...)\n", src.c_str());
        return 1;
    }
    const std::u16string keyword = CVarName::GetKeyWord();
    std::vector<std::u16string> names;
    for (const auto& [key, v] : values.members) {
        std::string why;
        if (key.empty()) {
            std::fprintf(stderr, "ledrix fill: %s: an empty variable name\n", src.c_str());
            return 1;
        }
        if (!CheckValue(v, why)) {
            std::fprintf(stderr, "ledrix fill: %s: \"%s\": %s\n", src.c_str(), U8(key).c_str(), why.c_str());
            return 1;
        }
        names.push_back(key.compare(0, keyword.size(), keyword) == 0 ? key : keyword + key);
    }

    // 2. The template.  The output never replaces the template itself.
    std::error_code ec;
    if (std::filesystem::equivalent(tmpl, out, ec)) {
        std::fprintf(stderr, "ledrix fill: OUT must not be the template itself\n");
        return 1;
    }
    const bool existed = std::filesystem::exists(out, ec);
    Filler fl;
    const std::u16string wt = Utf8ToUtf16(tmpl), wo = Utf8ToUtf16(out);
    if (std::int32_t rc = XP_OpenW(wt.c_str(), wo.c_str(), &fl.id, nullptr, nullptr); rc < 0) {
        std::fprintf(stderr, "ledrix fill: %s: cannot open the template (%s)\n", tmpl.c_str(),
                     rc == LD_E_LOAD       ? "missing, empty or not loadable"
                     : rc == LD_E_OPEN     ? "not a workbook, damaged or password-protected"
                     : rc == LD_E_COPY     ? "the output cannot be written"
                     : rc == LD_E_DUAL     ? "it holds both a BIFF5 and a BIFF8 workbook"
                                           : ("code " + std::to_string(rc)).c_str());
        // The loader removes the copy it made; a file that was there before
        // and was not reached stays.
        if (!existed) std::filesystem::remove(out, ec);
        return 1;
    }
    CFCB* book = XM_Book(fl.id);
    fl.sheets = book ? book->SheetCount() : 0;
    auto fail = [&]() {
        XP_OpenClose(fl.id, 0);
        std::filesystem::remove(out, ec);
        return 1;
    };

    // 3. Every name must be a variable somewhere.
    std::vector<std::u16string> unknown;
    for (const auto& n : names) {
        bool any = false, cells;
        for (std::size_t s = 0; s < fl.sheets && !any; ++s) any = fl.OnSheet(static_cast<std::int32_t>(s), n, cells);
        if (!any) unknown.push_back(n);
    }
    if (!unknown.empty()) {
        std::string list;
        for (const auto& n : unknown) list += (list.empty() ? "\"" : ", \"") + U8(n) + "\"";
        std::string known;
        std::size_t shown = 0;
        std::vector<std::u16string> seen;
        for (std::size_t s = 0; s < fl.sheets; ++s) {
            const CVarName* t = FindSheetVars(*book->Sheet(static_cast<std::int64_t>(s)));
            for (std::size_t i = 0; t && i < t->Count() && shown < 20; ++i) {
                const std::u16string n(t->Name(i));
                bool dup = false;
                for (const auto& x : seen) dup |= EqualNoCase(x, n);
                if (dup) continue;
                seen.push_back(n);
                known += (known.empty() ? "" : ", ") + U8(n);
                ++shown;
            }
        }
        std::fprintf(stderr, "ledrix fill: unknown variable%s %s in %s (its cell variables: %s)\n",
                     unknown.size() > 1 ? "s" : "", list.c_str(), tmpl.c_str(),
                     known.empty() ? "none" : known.c_str());
        return fail();
    }

    // 4. The values.
    for (std::size_t k = 0; k < names.size(); ++k) {
        const json::Value& v = values.members[k].second;
        for (std::size_t s = 0; s < fl.sheets; ++s) {
            const std::int32_t sheet = static_cast<std::int32_t>(s);
            bool cells = false;
            if (!fl.OnSheet(sheet, names[k], cells)) continue;
            std::int32_t rc = 0;
            if (v.kind == json::Value::Array) {
                for (std::size_t e = 0; e < v.items.size() && rc == 0 && cells; ++e)
                    rc = fl.WriteOne(sheet, names[k], v.items[e], static_cast<std::int32_t>(std::min<std::size_t>(e, 0x7FFFFFFF)), false);
            } else {
                rc = fl.WriteOne(sheet, names[k], v, 0, true);
            }
            if (rc < 0) {
                std::fprintf(stderr, "ledrix fill: \"%s\" on sheet %zu: %s\n", U8(names[k]).c_str(), s + 1,
                             Reason(rc).c_str());
                return fail();
            }
        }
    }

    // 5. The result.
    if (std::int32_t rc = XP_OpenClose(fl.id, 1); rc < 0) {
        std::fprintf(stderr, "ledrix fill: %s: cannot write the result (%d)\n", out.c_str(), rc);
        std::filesystem::remove(out, ec);
        return 1;
    }
    return 0;
}

}  // namespace ledrix_cli
