// Loading the peer corpus' truth files (what xlrd reads in each workbook).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "read/MiniJson.h"

namespace ledrix_test {

// NAME.truth.json, or NAME.truth.json.gz for the big files.
inline std::string ReadTruthText(const std::string& xlsPath) {
    std::string plain = xlsPath + ".truth.json";
    std::string gz = plain + ".gz";
    std::string path = std::filesystem::exists(plain) ? plain : gz;
    gzFile f = gzopen(path.c_str(), "rb");  // reads plain files as they are, too
    if (!f) throw std::runtime_error("cannot open " + path);
    std::string out;
    char buf[1 << 16];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    gzclose(f);
    return out;
}

// xlrd's cell kinds.
enum XlrdType { XL_TEXT = 1, XL_NUMBER = 2, XL_DATE = 3, XL_BOOL = 4, XL_ERROR = 5, XL_BLANK = 6 };

struct TruthCell {
    int ctype = 0;
    double num = 0;
    bool b = false;
    std::string text;  // UTF-8 (text and error cells)
    int xf = 0;
};

using TruthCells = std::map<std::pair<int, int>, TruthCell>;  // (row, col)

inline TruthCells TruthCellsOf(const Json& sheet) {
    TruthCells cells;
    for (const Json& c : sheet["cells"].arr) {
        TruthCell t;
        t.ctype = static_cast<int>(c[2].num);
        const Json& v = c[3];
        if (v.kind == Json::Number) t.num = v.num;
        if (v.kind == Json::Bool) t.b = v.b;
        if (v.kind == Json::String) t.text = v.str;
        t.xf = c.size() > 4 ? static_cast<int>(c[4].num) : 0;
        cells[{static_cast<int>(c[0].num), static_cast<int>(c[1].num)}] = t;
    }
    return cells;
}

}  // namespace ledrix_test
