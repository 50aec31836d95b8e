// Fuzzes the compound-document reader and writer: load the bytes as a
// document; if they load, read every stream (directly and through the
// CFileIO block cache), save the tree, load the saved bytes again and check
// that the same tree comes back and saves to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/io/Cfb.h"
#include "engine/io/FileIO.h"

namespace {

using namespace LedrixR;

[[noreturn]] void Fail() { __builtin_trap(); }

std::uint32_t Walk(cfb::Storage& sg) {
    std::uint32_t h = 0;
    for (const auto& s : sg.Streams()) {
        for (std::uint8_t b : s->Data()) h = h * 31 + b;
        // The cache must give back exactly the stream's bytes.
        CFileIO io(s.get());
        std::vector<std::uint8_t> buf(s->Data().size() + 1);
        std::uint32_t got = io.Read(buf.data(), static_cast<std::uint32_t>(buf.size()));
        if (got != s->Data().size() || (got && std::memcmp(buf.data(), s->Data().data(), got) != 0)) Fail();
    }
    for (const auto& s : sg.Storages()) h ^= Walk(*s);
    return h;
}

void Same(const cfb::Storage& a, const cfb::Storage& b) {
    if (a.Streams().size() != b.Streams().size() || a.Storages().size() != b.Storages().size()) Fail();
    if (a.m_clsid != b.m_clsid || a.m_dwStateBits != b.m_dwStateBits) Fail();
    for (const auto& s : a.Streams()) {
        const cfb::Stream* t = b.OpenStream(s->Name());
        if (!t || t->Name() != s->Name() || t->Data() != s->Data()) Fail();
    }
    for (const auto& s : a.Storages()) {
        const cfb::Storage* t = b.OpenStorage(s->Name());
        if (!t || t->Name() != s->Name()) Fail();
        Same(*s, *t);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cfb::Document doc;
    if (doc.LoadBytes({data, size}) < 0) return 0;
    volatile std::uint32_t sink = Walk(doc.Root());
    (void)sink;

    std::vector<std::uint8_t> saved;
    if (doc.SaveBytes(saved) < 0) Fail();  // whatever loaded must save
    cfb::Document again;
    if (again.LoadBytes(saved) < 0) Fail();
    Same(doc.Root(), again.Root());
    std::vector<std::uint8_t> resaved;
    if (again.SaveBytes(resaved) < 0 || resaved != saved) Fail();
    return 0;
}
