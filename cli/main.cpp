// The ledrix command: ledrix SUBCOMMAND [ARGS...]
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/Commands.h"

namespace {

struct Command {
    const char* name;
    // What run returns becomes the exit status of the process.
    int (*run)(const ledrix_cli::Args&);
    const char* usage;
};

// main looks names up in this table and Usage prints its usage column, so one new row adds a
// command to both.
const Command kCommands[] = {
    {"demo", ledrix_cli::CmdDemo, "demo OUT.xls [--biff5] [--template]  write the sample workbook (or template)"},
    {"ls", ledrix_cli::CmdLs, "ls FILE                  list the storages and streams of a compound document"},
    {"dump", ledrix_cli::CmdDump, "dump FILE [--json]       print every sheet's cells (CSV, or JSON)"},
    {"fill", ledrix_cli::CmdFill, "fill TEMPLATE OUT [VALUES.json]  fill a template's variables by name"},
};

void Usage(FILE* f) {
    std::fprintf(f, "usage: ledrix COMMAND [ARGS...]\n\ncommands:\n");
    for (const auto& c : kCommands) std::fprintf(f, "  %s\n", c.usage);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help")) {
        // Requested help goes to standard output with status 0; a missing command is an error,
        // status 2.
        Usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    // argc is at least 2 here, so the range is valid, and it is empty when only a command name was
    // given.
    ledrix_cli::Args args(argv + 2, argv + argc);
    for (const auto& c : kCommands)
        if (!std::strcmp(argv[1], c.name)) return c.run(args);
    std::fprintf(stderr, "ledrix: unknown command '%s'\n", argv[1]);
    Usage(stderr);
    return 2;
}
