#include <cstdio>

#include "cli/Commands.h"

namespace ledrix_cli {

int CmdFill(const Args&) {
    std::fprintf(stderr, "ledrix fill: not available in this build\n");
    return 1;
}

}  // namespace ledrix_cli
