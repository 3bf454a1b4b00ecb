// Starting the program that kelm serves.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace korvan::host {

// The environment of this process with KELM_SOCKET set to `socket_path`
// (an inherited KELM_SOCKET is replaced), as "NAME=value" entries.
std::vector<std::string> ChildEnvironment(const std::string& socket_path);

// Starts executable `path` with `args` (args[0] is the program's own name),
// environment `environment`, this process's descriptors that are not
// close-on-exec, signal mask `mask`, and the signals of `defaults` set back
// to their default action. The pid, or -1 when it could not be started.
pid_t StartChild(const std::string& path, const std::vector<std::string>& args,
                 const std::vector<std::string>& environment, const sigset_t& mask,
                 const sigset_t& defaults);

}  // namespace korvan::host
