// Fuzzes the template loader: the input becomes a template file, which is
// opened as a template, edited a little and written to another file.  An
// input with the compound-document signature is the template file itself;
// any other input is taken as a bare workbook stream inside a compound
// document made here: one starting with a BOF record is BIFF8 when the BOF
// says version 0x0600, else BIFF5; for any other, the first byte picks
// (even: BIFF8) and is left out.  Both files live in
// a folder of this process and are removed after each input.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/io/Cfb.h"
#include "engine/model/BookTable.h"
#include "engine/read/Loader.h"
#include "engine/text/Unicnv.h"
#include "engine/write/Engine.h"

namespace {

// The process's folder, removed (it is empty by then) when the process ends.
struct TFolder {
    std::string m_path;
    TFolder() {
        std::string t = "/tmp/ledrix-fuzz-loader-XXXXXX";
        if (::mkdtemp(t.data())) m_path = t;
    }
    ~TFolder() {
        if (!m_path.empty()) ::rmdir(m_path.c_str());
    }
};

const std::string& Folder() {
    static const TFolder dir;
    static const std::string fallback = "/tmp";
    return dir.m_path.empty() ? fallback : dir.m_path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace LedrixR;
    if (size == 0) return 0;
    const std::string in = Folder() + "/in.xls", out = Folder() + "/out.xls";
    std::span<const std::uint8_t> bytes(data, size);
    if (cfb::HasSignature(bytes)) {
        FILE* f = std::fopen(in.c_str(), "wb");
        if (!f) return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        cfb::Document doc;
        bool biff8 = !(data[0] & 1);
        std::size_t skip = 1;
        if (size >= 6 && data[0] == 0x09 && data[1] == 0x08) {
            biff8 = data[4] == 0x00 && data[5] == 0x06;
            skip = 0;
        }
        doc.Root().CreateStream(biff8 ? u"Workbook" : u"Book")->Data().assign(data + skip, data + size);
        if (doc.Save(in) != cfb::CFB_OK) return 0;
    }
    const std::u16string win = Utf8ToUtf16(in), wout = Utf8ToUtf16(out);
    std::uint32_t id = 0;
    if (XP_CreateTW(wout.c_str(), win.c_str(), &id, nullptr) == 0) {
        // A few edits over what was loaded: a text (shared strings), a number
        // over whatever the first cell is, a border around a block.
        XP_WriteStrW(id, 0, 0, 0, u"fuzz");
        XP_WriteDouble(id, 0, 3, 2, 1.5);
        XP_BoxLine(id, 0, 0, 0, 4, 4, 1);
        XP_OpenClose(id, 1);
    }
    ::unlink(in.c_str());
    ::unlink(out.c_str());
    if (OpenBookCount() != 0) __builtin_trap();   // a book left open leaks
    return 0;
}
