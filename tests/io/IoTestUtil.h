// Helpers for the compound-document tests: olefile's view of a file (through
// tests/io/olecheck.py) and the same view of one of our documents.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestPaths.h"
#include "common/TestUtil.h"
#include "engine/io/Cfb.h"
#include "engine/text/Unicnv.h"

namespace ledrix_test {

struct ElementInfo {
    bool bStorage = false;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::string where;  // olefile only: "mini" or "regular"
    std::string clsid;  // olefile only, storages
    // Leaves out where and clsid, which only one side fills in. This lets a map from Elements be
    // compared directly with one from RunOleCheck.
    bool operator==(const ElementInfo& o) const {
        return bStorage == o.bStorage && size == o.size && crc == o.crc;
    }
};

struct OleView {
    // True when the script exited with 0. The other fields are filled from whatever it printed, so
    // check this first.
    bool bRan = false;
    std::string rootClsid;
    // Stays -1 when the script printed no such header line, which keeps that apart from a real
    // count of 0.
    int nDifatSectors = -1;
    std::map<std::string, ElementInfo> elements;  // by escaped path
    std::vector<std::string> issues;
    std::string raw;

    // Issues other than the sibling-tree checks, which only our own writer
    // is held to (LibreOffice and Gnumeric write unbalanced or all-red
    // trees that every reader accepts).
    std::vector<std::string> ReaderIssues() const {
        // Searching backwards from position 0 can match only at the start, so this drops just the
        // issues that begin with "tree:".
        std::vector<std::string> v;
        for (const auto& i : issues)
            if (i.rfind("tree:", 0) != 0) v.push_back(i);
        return v;
    }
};

// Empty data gives 0, the same value that a storage entry carries by default.
inline std::uint32_t Crc32(const std::vector<std::uint8_t>& d) {
    return static_cast<std::uint32_t>(crc32(0L, d.data(), static_cast<uInt>(d.size())));
}

inline std::string OleCheckScript() { return SourceDir() + "/tests/io/olecheck.py"; }

// The script prints one tab-separated line per finding, with its kind in the first field. A stream
// line has five fields: kind, escaped path, decimal size, checksum in hex, and where the data
// lies. Lines of another kind or with too few fields are skipped.
inline OleView RunOleCheck(const std::string& path) {
    OleView v;
    CommandResult r = RunCommand(ShellQuote(SystemPython()) + " " + ShellQuote(OleCheckScript()) + " " + ShellQuote(path));
    v.raw = r.out;
    v.bRan = r.exitCode == 0;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::string cell;
        std::istringstream ls(line);
        while (std::getline(ls, cell, '\t')) f.push_back(cell);
        if (f.empty()) continue;
        if (f[0] == "root" && f.size() >= 1) {
            // Splitting with getline yields no field after a final tab, so an empty class id
            // leaves only one field here. The storage and issue lines need the same size check.
            v.rootClsid = f.size() > 1 ? f[1] : "";
        } else if (f[0] == "header" && f.size() == 3 && f[1] == "num_difat_sectors") {
            v.nDifatSectors = std::stoi(f[2]);
        } else if (f[0] == "storage" && f.size() >= 2) {
            ElementInfo e;
            e.bStorage = true;
            e.clsid = f.size() > 2 ? f[2] : "";
            v.elements[f[1]] = e;
        } else if (f[0] == "stream" && f.size() == 5) {
            ElementInfo e;
            e.size = std::stoull(f[2]);
            // The checksum is printed in hex, hence base 16. Text that is not a number would throw
            // and so fail the test.
            e.crc = static_cast<std::uint32_t>(std::stoul(f[3], nullptr, 16));
            e.where = f[4];
            v.elements[f[1]] = e;
        } else if (f[0] == "issue") {
            v.issues.push_back(f.size() > 1 ? f[1] : "");
        }
    }
    return v;
}

// The escaping of "ledrix ls" and olecheck.py.
inline std::string EscapeName(const std::u16string& name) {
    std::string raw = LedrixR::Utf16ToUtf8(name);
    std::string out;
    // The loop variable must be unsigned: as a signed char, the UTF-8 bytes from 0x80 up would
    // compare below 0x20 and be escaped. Escaping the slash keeps it free as the path separator,
    // and escaping the backslash keeps escapes unambiguous.
    for (unsigned char c : raw) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Adds everything below sg, with storages listed under their own path and their contents under
// that path plus "/". The storage passed in is not listed itself.
inline void CollectElements(const LedrixR::cfb::Storage& sg, const std::string& prefix,
                            std::map<std::string, ElementInfo>& out) {
    for (const auto& s : sg.Streams()) {
        ElementInfo e;
        e.size = s->Data().size();
        e.crc = Crc32(s->Data());
        out[prefix + EscapeName(s->Name())] = e;
    }
    for (const auto& s : sg.Storages()) {
        ElementInfo e;
        e.bStorage = true;
        std::string p = prefix + EscapeName(s->Name());
        out[p] = e;
        CollectElements(*s, p + "/", out);
    }
}

// The root does not appear in the map, and paths start without a slash, as in "Pool/inner".
inline std::map<std::string, ElementInfo> Elements(const LedrixR::cfb::Document& doc) {
    std::map<std::string, ElementInfo> m;
    CollectElements(doc.Root(), "", m);
    return m;
}

// olefile's text form of a class id ("" for the zero id, as olefile gives).
inline std::string ClsidText(const LedrixR::cfb::Clsid& c) {
    bool zero = true;
    for (auto b : c) zero = zero && b == 0;
    if (zero) return "";
    char buf[40];
    // The first three groups are stored as little-endian numbers, so their bytes are printed in
    // reverse; the last eight bytes are printed in stored order. The text has 36 characters and a
    // terminator.
    std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", c[3], c[2],
                  c[1], c[0], c[5], c[4], c[7], c[6], c[8], c[9], c[10], c[11], c[12], c[13], c[14], c[15]);
    return buf;
}

inline std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += x + "\n";
    return s;
}

}  // namespace ledrix_test
