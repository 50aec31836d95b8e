// Text-box variables over arbitrary drawing records: TXO, CONTINUE and
// other records in any order and with any lengths.  The check and the
// replacement never read past a record, the list's byte total stays equal
// to its records, and a replaced box reads back as the new text.  Also the
// variable table against a plain model: random additions, moves and
// deletions keep (name, row, column) order with the last addition winning.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/io/ByteIO.h"
#include "engine/model/VarName.h"
#include "engine/text/Unicnv.h"
#include "engine/vars/VarEngine.h"
#include "engine/write/Engine.h"

using namespace LedrixR;

namespace {

std::uint32_t Book(bool b8) {
    static std::uint32_t ids[2] = {0, 0};
    std::uint32_t& id = ids[b8 ? 1 : 0];
    if (!id) {
        const std::string path = "/tmp/ledrix-fuzz-vars-" + std::to_string(b8) + ".xls";
        if (XP_CreateVW(Utf8ToUtf16(path).c_str(), 1, b8 ? 97 : 95, &id) != 0) std::abort();
    }
    return id;
}

void CheckTotal(const List& l) {
    std::uint32_t total = 0;
    for (const ListRec& r : l.Recs()) {
        if (r.bytes.size() < r.len) std::abort();
        total += r.FileSize();
    }
    if (total != l.ByteTotal()) std::abort();
}

void TextBoxes(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return;
    const bool b8 = data[0] & 1;
    const std::uint32_t id = Book(b8);
    CSCB* s = XM_Book(id)->Sheet(0);
    s->m_lstDraw.Release();
    s->m_txoFlags.SetBitSize(4);
    const std::u16string names[] = {u"**Memo", u"**M", u"Memo", u"**"};
    const std::u16string name = names[(data[0] >> 1) & 3];
    const std::size_t textLen = static_cast<std::size_t>(data[1]) * 97;   // up to 24735 units
    const bool wide = data[2] & 1;
    std::size_t p = 3;
    while (p + 2 <= size && s->m_lstDraw.Count() < 64) {
        static const std::uint16_t ids[] = {0x01B6, 0x003C, 0x003C, 0x005D, 0x00EC};
        const std::uint16_t rid = ids[data[p] % 5];
        std::size_t len = data[p + 1];
        p += 2;
        std::vector<std::uint8_t> rec;
        if (data[p - 2] & 0x80) {
            // A well-formed text piece of the name, so that matches happen.
            TLeWriter w(rec);
            w.u8(0);
            for (char16_t c : name) w.u8(static_cast<std::uint8_t>(c));
        } else {
            len = std::min(len, size - p);
            rec.assign(data + p, data + p + len);
            p += len;
        }
        if (rid == 0x01B6 && rec.size() >= 12 && (data[p - 1] & 1)) PutU16(rec.data() + 10, static_cast<std::uint16_t>(name.size()));
        if (s->m_lstDraw.apd(rid, rec) < 0) std::abort();
    }
    XP_CheckHensuTextBoxW(id, 0, name.c_str());
    std::u16string text(textLen, wide ? u'\u3042' : u'x');
    const std::int32_t rc = XP_HensuToStrW(id, 0, name.c_str(), text.c_str());
    CheckTotal(s->m_lstDraw);
    if (rc == 0 && !text.empty() && text.size() <= 0xFFFF) {
        // The replaced text is found again under its own name.
        if (b8 && text[0] == u'x' && XP_HensuToStrW(id, 0, text.c_str(), u"y") != 0) std::abort();
    }
    CheckTotal(s->m_lstDraw);
}

void Table(const std::uint8_t* data, std::size_t size) {
    CVarName t;
    std::map<std::tuple<std::u16string, std::uint32_t, std::uint32_t>, std::int32_t> model;   // folded name, row, col
    static const std::u16string names[] = {u"**a", u"**A", u"**b", u"**\u00C4", u"**\u00E4", u"**ab", u"**"};
    auto fold = [](const std::u16string& n) {
        std::u16string f;
        for (char16_t c : n) f.push_back(FoldCase(c));
        return f;
    };
    for (std::size_t p = 0; p + 3 <= size; p += 3) {
        const std::u16string& n = names[data[p] % 7];
        const std::uint32_t row = data[p + 1] % 8, col = data[p + 2] % 4;
        if (data[p] & 0x80 && t.Count() > 0) {
            const std::size_t i = (data[p + 1] * 7u + data[p + 2]) % t.Count();
            const XLRec_VarName r = t.At(i);
            const std::u16string key = fold(std::u16string(t.Name(i)));
            model.erase({key, r.row, r.col});
            t.Delete(i);
            continue;
        }
        if (t.AppendAddress(col, row, static_cast<std::int32_t>(p), n) != 0) std::abort();
        model[{fold(n), row, col}] = static_cast<std::int32_t>(p);
    }
    if (t.Count() != model.size()) std::abort();
    std::size_t i = 0;
    for (const auto& [k, xf] : model) {
        const XLRec_VarName& r = t.At(i);
        if (fold(std::u16string(t.Name(i))) != std::get<0>(k) || r.row != std::get<1>(k) || r.col != std::get<2>(k) ||
            r.ixfe != static_cast<std::int16_t>(xf))
            std::abort();
        ++i;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    if (size > 0 && (data[0] & 0x10)) {
        Table(data + 1, size - 1);
    } else {
        TextBoxes(data, size);
    }
    return 0;
}
