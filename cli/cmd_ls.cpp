#include <cstdio>

#include "cli/Commands.h"

namespace ledrix_cli {

int CmdLs(const Args&) {
    std::fprintf(stderr, "ledrix ls: not available in this build\n");
    return 1;
}

}  // namespace ledrix_cli
