// ledrix demo OUT.xls [--biff5]: writes a compound document with the class
// id of the chosen version and an empty workbook stream ("Workbook", or
// "Book" with --biff5).
#include <cstdio>
#include <string>

#include "cli/Commands.h"
#include "engine/io/Cfb.h"
#include "engine/io/CompoFil.h"

namespace ledrix_cli {

int CmdDemo(const Args& args) {
    std::string out;
    bool bBiff5 = false;
    for (const auto& a : args) {
        if (a == "--biff5") {
            bBiff5 = true;
        } else if (out.empty() && !a.empty() && a[0] != '-') {
            out = a;
        } else {
            std::fprintf(stderr, "usage: ledrix demo OUT.xls [--biff5]\n");
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "usage: ledrix demo OUT.xls [--biff5]\n");
        return 2;
    }
    const int is97 = bBiff5 ? 0 : 1;
    LedrixR::TCompoFil file;
    if (file.CreateFileA(out) < 0 || file.SetClass(LedrixR::kWorkbookClsidText[is97]) < 0 ||
        !file.ResetStream(LedrixR::kWorkbookStreamName[is97]) || file.CloseFile() < 0) {
        std::fprintf(stderr, "ledrix demo: %s: %s\n", out.c_str(), LedrixR::cfb::ResultText(file.m_nStatus));
        return 1;
    }
    return 0;
}

}  // namespace ledrix_cli
