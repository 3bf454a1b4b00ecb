// Starting one program of the chain and waiting for it.
#pragma once

#include <string>
#include <vector>

namespace korvan::launcher {

// Runs executable `path` with argument vector `args` (args[0] is the
// program's own name) and this process's environment and descriptors, and
// waits until it ends. False when it could not be started; how it ended is
// not reported.
bool RunAndWait(const std::string& path, const std::vector<std::string>& args);

}  // namespace korvan::launcher
