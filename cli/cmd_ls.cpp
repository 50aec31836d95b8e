// ledrix ls FILE: the storages and streams of a compound document, one per
// line, depth first in directory order:
//
//   storage<TAB>PATH
//   stream<TAB>PATH<TAB>SIZE
//
// PATH joins element names with "/" (the root is not listed).  Control
// characters, '/' and '\' inside a name are written as \xNN so that each
// line stays one line and a path splits back into its names.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "engine/io/Cfb.h"
#include "engine/text/Unicnv.h"

namespace ledrix_cli {

namespace {

std::string EscapeName(const std::u16string& name) {
    std::string raw = LedrixR::Utf16ToUtf8(name);
    std::string out;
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

void List(const LedrixR::cfb::Storage& sg, const std::string& prefix) {
    // Streams and storages together in directory order.
    struct Kid {
        const LedrixR::cfb::Stream* stream;
        const LedrixR::cfb::Storage* storage;
        const std::u16string* name;
    };
    std::vector<Kid> kids;
    for (const auto& s : sg.Streams()) kids.push_back({s.get(), nullptr, &s->Name()});
    for (const auto& s : sg.Storages()) kids.push_back({nullptr, s.get(), &s->Name()});
    std::sort(kids.begin(), kids.end(),
              [](const Kid& a, const Kid& b) { return LedrixR::cfb::CompareNames(*a.name, *b.name) < 0; });
    for (const Kid& k : kids) {
        std::string path = prefix + EscapeName(*k.name);
        if (k.stream) {
            std::printf("stream\t%s\t%zu\n", path.c_str(), k.stream->Data().size());
        } else {
            std::printf("storage\t%s\n", path.c_str());
            List(*k.storage, path + "/");
        }
    }
}

}  // namespace

int CmdLs(const Args& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: ledrix ls FILE\n");
        return 2;
    }
    LedrixR::cfb::Document doc;
    int rc = doc.Load(args[0]);
    if (rc < 0) {
        std::fprintf(stderr, "ledrix ls: %s: %s\n", args[0].c_str(), LedrixR::cfb::ResultText(rc));
        return 1;
    }
    List(doc.Root(), "");
    return 0;
}

}  // namespace ledrix_cli
