#include <cstdio>

#include "cli/Commands.h"

namespace ledrix_cli {

int CmdDump(const Args&) {
    std::fprintf(stderr, "ledrix dump: not available in this build\n");
    return 1;
}

}  // namespace ledrix_cli
