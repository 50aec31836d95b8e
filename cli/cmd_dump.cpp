// ledrix dump FILE [--json]
//
// Prints every sheet's cells.  CSV: one block per sheet, a header line
// "# sheet N: NAME" (plus "(hidden)" / "(very hidden)"), then the sheet's
// used area row by row (numbers in shortest round-trip form, booleans TRUE /
// FALSE, errors as their text, blanks empty), a blank line after each block.
// --json: one document {"file", "biff", "sheets": [{"name", "visibility",
// "cells": [[row, col, kind, value], ...]}]} with kind one of "number",
// "text", "bool", "error", "blank" (value null for blanks and for numbers
// that JSON cannot hold).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/Commands.h"
#include "engine/read/BookReader.h"
#include "engine/text/Unicnv.h"

namespace ledrix_cli {

namespace {

using LedrixR::CBookReader;
using LedrixR::CellValue;

// Prints the contents of a workbook file to standard output as CSV or JSON. CmdDump checks the
// arguments, opens the file with a CBookReader and hands it to DumpCsv or DumpJson. Both walk the
// sheets and take their cells from SheetCells, which converts reader values with MakeCell, sorts
// them and drops repeats. Number formats numeric values for both outputs, while CsvField and
// JsonString each quote text for one. DumpCsv relies on the sorted order to lay out its rows.
const char* OpenFailureText(int rc) {
    switch (rc) {
        case LedrixR::RD_E_OPEN: return "not a compound document, or damaged";
        case LedrixR::RD_E_NOBOOK: return "no workbook stream, or no sheet in it";
        case LedrixR::RD_E_DUAL: return "holds both a BIFF5 and a BIFF8 workbook stream";
        case LedrixR::RD_E_ENCRYPTED: return "protected with a password";
        case LedrixR::RD_E_EXTSST: return "the shared string index (EXTSST) is unusable";
        case LedrixR::RD_E_NOMEM: return "out of memory";
        default: return "cannot be read";
    }
}

std::string Number(double v) {
    char buf[40];
    // Whole numbers below 1e15 print as plain digits, and negative zero as 0. 1e15 itself falls
    // through to the loop and prints as 1e+15.
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
        if (std::string(buf) == "-0") return "0";
        return buf;
    }
    // Takes the fewest digits that read back as the same double: 0.1 is settled at 15, 1/3 needs
    // 16 and 0.1 + 0.2 needs 17, which is enough for every finite double.
    for (int prec = 15; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

enum Kind { kNumber, kText, kBool, kError, kBlank };

struct Cell {
    // Putting the row above the column makes plain integer order equal to row, then column order:
    // row 5, column 3 gives 0x503. The column must fit in 8 bits.
    std::uint32_t key;  // row << 8 | column
    Kind kind;
    double num;
    std::string text;   // UTF-8
};

Cell MakeCell(const CellValue& v) {
    // Starts as a blank, so a type without a case below comes out as an empty cell.
    Cell c{static_cast<std::uint32_t>(v.m_wRow) << 8 | (v.m_wCol & 0xFF), kBlank, 0, {}};
    switch (v.m_nType) {
        case LedrixR::CELL_INT:
        case LedrixR::CELL_DOUBLE:
            c.kind = kNumber;
            c.num = v.m_dbl;
            break;
        case LedrixR::CELL_BOOLERR:
            c.kind = v.m_bError ? kError : kBool;
            c.num = v.m_dbl;
            c.text = v.m_bError ? LedrixR::Utf16ToUtf8(LedrixR::ErrorNumberText(static_cast<int>(v.m_dbl)))
                                : (v.m_dbl != 0 ? "TRUE" : "FALSE");
            break;
        case LedrixR::CELL_TEXT:
            c.kind = kText;
            c.text = LedrixR::Utf16ToUtf8(v.m_text);
            break;
        default:
            break;
    }
    return c;
}

// The cells of a sheet in row and column order; a cell stored twice keeps
// the later record, as spreadsheet programs do.
std::vector<Cell> SheetCells(CBookReader& rd, int sheet) {
    std::vector<Cell> cells;
    rd.ForEachCell(sheet, [&](const CellValue& v) { cells.push_back(MakeCell(v)); });
    // The sort must be stable: cells with equal keys stay in the order they were read, so the loop
    // below can let the last one win.
    std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.key < b.key; });
    std::vector<Cell> out;
    out.reserve(cells.size());
    for (auto& c : cells) {
        if (!out.empty() && out.back().key == c.key)
            out.back() = std::move(c);
        else
            out.push_back(std::move(c));
    }
    return out;
}

std::string CsvField(const Cell& c) {
    std::string s = c.kind == kNumber ? Number(c.num) : c.text;
    // Only a field with a comma, quote or line break needs quoting; inner quotes are doubled, so
    // a"b becomes "a""b".
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char ch : s) {
        if (ch == '"') q += '"';
        q += ch;
    }
    return q + "\"";
}

std::string JsonString(const std::string& s) {
    std::string q = "\"";
    // Bytes from 0x80 up pass through as UTF-8. The unsigned type keeps them from comparing below
    // 0x20 and being escaped as control characters.
    for (unsigned char ch : s) {
        switch (ch) {
            case '"': q += "\\\""; break;
            case '\\': q += "\\\\"; break;
            case '\n': q += "\\n"; break;
            case '\r': q += "\\r"; break;
            case '\t': q += "\\t"; break;
            default:
                if (ch < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", ch);
                    q += buf;
                } else {
                    q += static_cast<char>(ch);
                }
        }
    }
    return q + "\"";
}

// Indexed by Visibility(). Value 3 reads as visible, which agrees with DumpCsv, where only 1 and 2
// add a note.
const char* kVisibility[] = {"visible", "hidden", "very_hidden", "visible"};

void DumpCsv(CBookReader& rd, FILE* out) {
    for (int s = 0; s < rd.SheetCount(); ++s) {
        const auto& sh = rd.GetSheet(s);
        int vis = sh.Visibility();
        std::fprintf(out, "# sheet %d: %s%s\n", s, LedrixR::Utf16ToUtf8(sh.m_strName).c_str(),
                     vis == 1 ? " (hidden)" : vis == 2 ? " (very hidden)" : "");
        std::vector<Cell> cells = SheetCells(rd, s);
        // Stays -1 for a sheet without cells, which then prints just its header and the blank
        // line.
        int maxCol = -1;
        for (const auto& c : cells) maxCol = std::max(maxCol, static_cast<int>(c.key & 0xFF));
        std::size_t i = 0;
        std::uint32_t row = 0;
        std::string line;
        // Rows are counted from 0, so rows without cells still print their commas and positions
        // are kept. The loop ends after the last row that has a cell. It needs ascending keys: a
        // cell of an earlier row would never match and i would stop advancing.
        while (i < cells.size()) {
            line.clear();
            int col = 0;
            for (; i < cells.size() && (cells[i].key >> 8) == row; ++i) {
                int c = static_cast<int>(cells[i].key & 0xFF);
                // col is the column the line has reached, so commas fill only the gap. With cells
                // a in column 0 and d in column 3 and maxCol 4, the line is a,,,d, with the last
                // comma added after the inner loop.
                for (; col < c; ++col) line += ',';
                line += CsvField(cells[i]);
            }
            for (; col < maxCol; ++col) line += ',';
            std::fprintf(out, "%s\n", line.c_str());
            ++row;
        }
        std::fprintf(out, "\n");
    }
}

void DumpJson(CBookReader& rd, const std::string& file, FILE* out) {
    std::fprintf(out, "{\"file\": %s, \"biff\": %d, \"sheets\": [", JsonString(file).c_str(), rd.IsBiff8() ? 8 : 5);
    for (int s = 0; s < rd.SheetCount(); ++s) {
        const auto& sh = rd.GetSheet(s);
        std::fprintf(out, "%s\n {\"name\": %s, \"visibility\": \"%s\", \"cells\": [", s ? "," : "",
                     JsonString(LedrixR::Utf16ToUtf8(sh.m_strName)).c_str(), kVisibility[sh.Visibility()]);
        std::vector<Cell> cells = SheetCells(rd, s);
        std::string buf;
        // Each cell is written as soon as it is built, so the document is never held in memory as
        // a whole. The separator goes before every cell but the first, which avoids a trailing
        // comma.
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const Cell& c = cells[i];
            buf = i ? ",\n  [" : "\n  [";
            buf += std::to_string(c.key >> 8) + ", " + std::to_string(c.key & 0xFF) + ", ";
            switch (c.kind) {
                case kNumber:
                    buf += "\"number\", ";
                    // JSON has no form for infinity or NaN, so these become null while the kind
                    // stays "number".
                    buf += std::isfinite(c.num) ? Number(c.num) : "null";
                    break;
                case kText: buf += "\"text\", " + JsonString(c.text); break;
                case kBool: buf += std::string("\"bool\", ") + (c.num != 0 ? "true" : "false"); break;
                case kError: buf += "\"error\", " + JsonString(c.text); break;
                case kBlank: buf += "\"blank\", null"; break;
            }
            buf += "]";
            std::fputs(buf.c_str(), out);
        }
        std::fprintf(out, "]}");
    }
    std::fprintf(out, "]}\n");
}

}  // namespace

int CmdDump(const Args& args) {
    std::string file;
    bool json = false;
    for (const auto& a : args) {
        if (a == "--json") {
            json = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            std::fprintf(stderr, "ledrix dump: unknown option '%s'\nusage: ledrix dump FILE [--json]\n", a.c_str());
            return 2;
        } else if (file.empty()) {
            file = a;
        } else {
            std::fprintf(stderr, "usage: ledrix dump FILE [--json]\n");
            return 2;
        }
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: ledrix dump FILE [--json]\n");
        return 2;
    }
    std::error_code ec;
    // The error_code overload reports failure by returning false instead of throwing, so a missing
    // file, a directory and a failed lookup all end here.
    if (!std::filesystem::is_regular_file(file, ec)) {
        std::fprintf(stderr, "ledrix dump: %s: no such file\n", file.c_str());
        return 1;
    }
    CBookReader rd;
    int rc = rd.Open(file);
    if (rc != LedrixR::RD_OK) {
        std::fprintf(stderr, "ledrix dump: %s: %s\n", file.c_str(), OpenFailureText(rc));
        return 1;
    }
    if (json)
        DumpJson(rd, file, stdout);
    else
        DumpCsv(rd, stdout);
    // The dump functions ignore the results of their writes. Flushing first pushes out buffered
    // data, so a full disk, for example, still leads to exit code 1.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "ledrix dump: write error\n");
        return 1;
    }
    return 0;
}

}  // namespace ledrix_cli
