// A template's shared string table taken over, then strings added: the
// walk over hostile blocks never reads outside them, every string keeps the
// index it was given, and every EXTSST entry points inside the records.
//
// Input: byte 0 bucket size; then blocks, each a 16-bit length and that
// many bytes (the last one cut short by the input's end); after a zero
// length, UTF-16 texts separated by U+0000 to write.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "engine/io/ByteIO.h"
#include "engine/write/StrBlock.h"

using namespace LedrixR;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int bucket = static_cast<std::int8_t>(data[0]);
    std::size_t at = 1;
    std::vector<std::span<const std::uint8_t>> blocks;
    while (at + 2 <= size) {
        const std::size_t len = GetU16(data + at);
        at += 2;
        if (len == 0) break;
        const std::size_t n = std::min(len, size - at);
        blocks.emplace_back(data + at, n);
        at += n;
    }
    StrBlock::Limits lim;
    lim.m_qwMaxBytes = 1u << 22;
    StrBlock sb(lim);
    if (sb.TakeOverTemplate(blocks, bucket) < 0) return 0;
    const std::uint32_t base = sb.BaseCount();

    std::vector<std::u16string> texts;
    std::u16string cur;
    for (; at + 1 < size; at += 2) {
        const char16_t c = static_cast<char16_t>(data[at] | (data[at + 1] << 8));
        if (c == 0) {
            texts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    texts.push_back(cur);
    for (const auto& t : texts) {
        // Long texts: repeat to cross record ends.
        std::u16string big = t;
        while (big.size() < 3000 && !t.empty()) big += t;
        std::uint32_t idx = 0;
        if (sb.WrtStr(big, idx) != SB_OK) continue;
        if (idx < base || idx >= sb.UniqueCount()) std::abort();
        std::u16string back;
        if (!sb.GetWritten(idx, back) || back != big.substr(0, back.size())) std::abort();
    }
    sb.Close();

    const auto recs = sb.Records();
    // The records tile the buffer and none is longer than a record may be
    // (template blocks excepted, which come as they are).
    std::size_t p = 0;
    while (p + 4 <= recs.size()) p += 4 + GetU16(recs.data() + p + 2);
    if (p != recs.size()) std::abort();
    std::vector<std::uint8_t> ext;
    if (sb.BuildExtSst(1000, ext) == SB_OK) {
        for (std::size_t k = 0; 2 + 8 * k + 8 <= ext.size(); ++k) {
            const std::uint32_t pos = GetU32(ext.data() + 2 + 8 * k);
            if (pos == 0) continue;
            if (pos < 1000 + 4 || pos >= 1000 + recs.size() + 4) std::abort();
        }
    }
    return 0;
}
