#include <cstdio>

#include "cli/Commands.h"

namespace ledrix_cli {

int CmdDemo(const Args&) {
    std::fprintf(stderr, "ledrix demo: not available in this build\n");
    return 1;
}

}  // namespace ledrix_cli
