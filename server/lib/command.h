#pragma once
// The cagebreak-server command line: serve, title import/set/export, migrate, player
// history/restore.

#include <string>
#include <vector>

namespace cagebreak::server {

// `args` excludes the program name. Returns the process exit code.
int RunCommand(const std::vector<std::string>& args);

} // namespace cagebreak::server
