// Helpers of the template loader tests: hand-made templates in compound
// documents, and the records of a written workbook split into substreams.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/TestUtil.h"
#include "engine/io/ByteIO.h"
#include "engine/io/Cfb.h"
#include "engine/read/Loader.h"
#include "engine/text/Unicnv.h"
#include "read/BiffBuilder.h"

namespace ledrix_test {

struct LoadedRec {
    std::uint16_t id = 0;
    std::vector<std::uint8_t> data;
};

// A workbook stream split at its top-level BOF records: [0] the globals,
// then the sheets in stream order (a chart's BOF .. EOF inside a sheet stays
// in the sheet).
inline std::vector<std::vector<LoadedRec>> Substreams(const std::vector<std::uint8_t>& s) {
    std::vector<std::vector<LoadedRec>> out;
    std::size_t pos = 0;
    int depth = 0;
    while (pos + 4 <= s.size()) {
        const std::uint16_t id = LedrixR::GetU16(&s[pos]), len = LedrixR::GetU16(&s[pos + 2]);
        if (pos + 4 + len > s.size()) break;
        LoadedRec r{id, std::vector<std::uint8_t>(s.begin() + pos + 4, s.begin() + pos + 4 + len)};
        pos += 4u + len;
        if (id == 0x0809) {
            if (depth == 0) out.emplace_back();
            ++depth;
        }
        if (!out.empty()) out.back().push_back(std::move(r));
        if (id == 0x000A && depth > 0) --depth;
    }
    return out;
}

// The workbook stream of a compound document file ("Workbook", else
// "Book"); empty when the file cannot be read.
inline std::vector<std::uint8_t> WorkbookStreamOf(const std::string& path) {
    LedrixR::cfb::Document doc;
    if (doc.Load(path) != LedrixR::cfb::CFB_OK) return {};
    for (const char16_t* n : {u"Workbook", u"Book"})
        if (auto* st = doc.Root().OpenStream(n)) return st->Data();
    return {};
}

inline std::size_t CountId(const std::vector<LoadedRec>& recs, std::uint16_t id) {
    std::size_t n = 0;
    for (const auto& r : recs) n += r.id == id;
    return n;
}
inline const LoadedRec* FindId(const std::vector<LoadedRec>& recs, std::uint16_t id, std::size_t nth = 0) {
    for (const auto& r : recs)
        if (r.id == id && nth-- == 0) return &r;
    return nullptr;
}

// Saves a workbook stream as a compound document, with one more stream
// whose bytes must survive loading.
inline void SaveBook(const std::string& path, const std::vector<std::uint8_t>& stream, bool biff8,
                     const std::vector<std::uint8_t>& extra = {1, 2, 3, 4, 5}) {
    LedrixR::cfb::Document doc;
    doc.Root().CreateStream(biff8 ? u"Workbook" : u"Book")->Data() = stream;
    doc.Root().CreateStream(u"\x05SummaryInformation")->Data() = extra;
    doc.Save(path);
}

// A small template: globals (BOF, CODEPAGE, one FONT, XFs, what `globals`
// adds, one BOUNDSHEET per sheet, EOF) and the sheets (BOF, what `sheet`
// adds, EOF).  BIFF8 FONTs and XFs are 20-byte records; XF 0-14 style,
// from 15 cell XFs.
class TemplateBuilder {
public:
    using Fill = std::function<void(BiffBuilder&)>;
    explicit TemplateBuilder(bool biff8 = true, int xfCount = 21) : m_b8(biff8), m_nXf(xfCount) {}

    TemplateBuilder& Globals(Fill f) {
        m_globals = std::move(f);
        return *this;
    }
    TemplateBuilder& Sheet(Fill f, const std::u16string& name = u"", std::uint16_t options = 0) {
        m_sheets.push_back({std::move(f), name.empty() ? u"S" + std::u16string(1, u'1' + m_sheets.size()) : name,
                            options});
        return *this;
    }

    std::vector<std::uint8_t> Build() const {
        BiffBuilder b;
        b.Bof(m_b8, true);
        b.Rec(0x0042, {m_b8 ? std::uint8_t{0xB0} : std::uint8_t{0xA4}, m_b8 ? std::uint8_t{0x04} : std::uint8_t{0x03}});
        b.Rec(0x0031, Font(u"Arial", 200));
        for (int i = 0; i < m_nXf; ++i) b.Rec(0x00E0, Xf(0, 0, i < 15));
        if (m_globals) m_globals(b);
        std::vector<std::size_t> bs;
        for (const auto& s : m_sheets) {
            if (m_b8)
                bs.push_back(b.BoundSheet8(s.name, s.options));
            else
                bs.push_back(b.BoundSheet5(LedrixR::Utf16ToUtf8(s.name), s.options));
        }
        b.Eof();
        for (std::size_t i = 0; i < m_sheets.size(); ++i) {
            b.SetBofPos(bs[i], b.size());
            b.Bof(m_b8, false);
            if (m_sheets[i].fill) m_sheets[i].fill(b);
            b.Eof();
        }
        return b.bytes();
    }
    void Save(const std::string& path) const { SaveBook(path, Build(), m_b8); }

    std::vector<std::uint8_t> Font(const std::u16string& name, std::uint16_t twips) const {
        std::vector<std::uint8_t> d;
        LedrixR::TLeWriter w(d);
        w.u16(twips);
        w.u16(0);
        w.u16(0x7FFF);
        w.u16(400);
        w.u16(0);
        w.u8(0);
        w.u8(0);
        w.u8(0);
        w.u8(0);
        w.u8(static_cast<std::uint8_t>(name.size()));
        if (m_b8) w.u8(0);
        for (char16_t c : name) w.u8(static_cast<std::uint8_t>(c));
        return d;
    }
    // XF data: font, format, style or cell XF; everything else zero.
    std::vector<std::uint8_t> Xf(std::uint16_t font, std::uint16_t fmt, bool style) const {
        std::vector<std::uint8_t> d;
        LedrixR::TLeWriter w(d);
        w.u16(font);
        w.u16(fmt);
        w.u16(style ? 0xFFF5 : 0x0001);
        w.u8(0x20);   // bottom aligned
        w.zeros(m_b8 ? 13 : 9);
        return d;
    }

private:
    struct SheetDef {
        Fill fill;
        std::u16string name;
        std::uint16_t options;
    };
    bool m_b8;
    int m_nXf;
    Fill m_globals;
    std::vector<SheetDef> m_sheets;
};

// Opens a template onto an output file and closes it with save.  Returns
// XP_CreateTW's code, or the close's.
inline int LoadAndSave(const std::string& tpl, const std::string& out, const char16_t* password = nullptr) {
    std::u16string t = LedrixR::Utf8ToUtf16(tpl), o = LedrixR::Utf8ToUtf16(out);
    std::uint32_t id = 0;
    int rc = LedrixR::XP_OpenW(t.c_str(), o.c_str(), &id, password, nullptr);
    if (rc != 0) return rc;
    return LedrixR::XP_OpenClose(id, 1);
}

}  // namespace ledrix_test
