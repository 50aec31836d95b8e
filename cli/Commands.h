// Subcommands of the ledrix tool.  Each takes the arguments after its name
// and returns the process exit code.
#pragma once

#include <string>
#include <vector>

namespace ledrix_cli {

using Args = std::vector<std::string>;

int CmdDemo(const Args& args);  // demo OUT.xls [--biff5]
int CmdLs(const Args& args);    // ls FILE
int CmdDump(const Args& args);  // dump FILE [--json]
int CmdFill(const Args& args);  // fill TEMPLATE OUT [VALUES.json]

// The sample template for fill (demo --template OUT.xlt); exit code.
int WriteSampleTemplate(const std::string& out, bool bBiff5);

}  // namespace ledrix_cli
