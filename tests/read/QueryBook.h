// Hand-made workbooks for the query tests: a globals substream and sheet
// substreams whose records the test spells out, saved as a compound
// document so that the book opens through the engine's entry points (read
// or as a template).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "engine/io/ByteIO.h"
#include "engine/io/Cfb.h"
#include "engine/text/Unicnv.h"
#include "read/BiffBuilder.h"

namespace ledrix_test {

using Bytes = std::vector<std::uint8_t>;

// Little-endian words.
inline Bytes W16(std::initializer_list<int> words) {
    Bytes d;
    LedrixR::TLeWriter w(d);
    for (int v : words) w.u16(static_cast<std::uint16_t>(v));
    return d;
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes d;
    for (const Bytes& p : parts) d.insert(d.end(), p.begin(), p.end());
    return d;
}
inline Bytes W32(std::uint32_t v) {
    Bytes d;
    LedrixR::TLeWriter(d).u32(v);
    return d;
}

// FONT: height (twips), options, colour, weight, escapement, underline,
// then the name (BIFF8 short string compressed; BIFF5 bytes as given).
inline Bytes Font(int twips, int options, int colour, int weight, int esc, int uline, const std::string& name,
                  bool biff8 = true) {
    Bytes d = W16({twips, options, colour, weight, esc});
    d.push_back(static_cast<std::uint8_t>(uline));
    d.push_back(0);   // family
    d.push_back(0);   // character set
    d.push_back(0);   // reserved
    d.push_back(static_cast<std::uint8_t>(name.size()));
    if (biff8) d.push_back(0);
    d.insert(d.end(), name.begin(), name.end());
    return d;
}
// FORMAT (BIFF8): number, 16-bit count, option byte 0, characters.
inline Bytes Format8(int number, const std::string& text) {
    Bytes d = W16({number, static_cast<int>(text.size())});
    d.push_back(0);
    d.insert(d.end(), text.begin(), text.end());
    return d;
}
// XF (BIFF8, 20 bytes): font, format, protection word 1 (locked), the
// rest 0 but the background colour word 0x20C0.
inline Bytes Xf8(int font, int format) {
    Bytes d = W16({font, format, 1, 0x20, 0, 0, 0, 0, 0, 0x20C0});
    return d;
}
// PALETTE with count entries (r, g, b = i, 2i, 3i) but `stored` entries present.
inline Bytes Palette(int count, int stored) {
    Bytes d = W16({count});
    for (int i = 0; i < stored; ++i) {
        d.push_back(static_cast<std::uint8_t>(i));
        d.push_back(static_cast<std::uint8_t>(2 * i));
        d.push_back(static_cast<std::uint8_t>(3 * i));
        d.push_back(0);
    }
    return d;
}

struct SheetSpec {
    std::u16string name;
    std::uint16_t options = 0;   // BOUNDSHEET options (0x0200 chart)
    std::function<void(BiffBuilder&)> body;   // records after the sheet's BOF, before its EOF
};

// The workbook stream: BOF, the given globals records, a default font and
// XF table when bTables (5 fonts, 21 XFs of format 0), BOUNDSHEETs, EOF,
// then each sheet's BOF, body and EOF.
inline Bytes BookStream(bool biff8, const std::function<void(BiffBuilder&)>& globals,
                        const std::vector<SheetSpec>& sheets, bool bTables = true) {
    BiffBuilder b;
    b.Bof(biff8, true);
    if (bTables) {
        for (int i = 0; i < 5; ++i) b.Rec(0x0031, Font(200, 0, 0x7FFF, 400, 0, 0, "Arial", biff8));
        for (int i = 0; i < 21; ++i) b.Rec(0x00E0, biff8 ? Xf8(0, 0) : Bytes(16, 0));
    }
    if (globals) globals(b);
    std::vector<std::size_t> dir;
    for (const SheetSpec& s : sheets)
        dir.push_back(biff8 ? b.BoundSheet8(s.name, s.options) : b.BoundSheet5(LedrixR::Utf16ToUtf8(s.name), s.options));
    b.Eof();
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        b.SetBofPos(dir[i], b.size());
        b.Bof(biff8, false);
        if (sheets[i].body) sheets[i].body(b);
        b.Eof();
    }
    return b.bytes();
}

// Saves the stream as a compound document; returns the file's path.
inline std::string SaveBook(const TempDir& dir, const std::string& name, const Bytes& stream, bool biff8 = true) {
    LedrixR::cfb::Document doc;
    doc.Root().CreateStream(biff8 ? u"Workbook" : u"Book")->Data() = stream;
    const std::string path = dir.file(name);
    doc.Save(path);
    return path;
}

}  // namespace ledrix_test
