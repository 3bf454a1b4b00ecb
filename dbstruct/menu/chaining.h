// Program chaining: this program ends and another starts in its place.
#pragma once

#include <source_location>
#include <string>
#include <vector>

#include "platform/result.h"

namespace korvan::dbstruct {

// Replaces this program by the executable `path`, run with `args` (args[0]
// its name) and the current environment, every descriptor above 2 closed
// and the screen left as it is. Returns only when that failed.
using ChainFunction = platform::Failure (*)(const std::string& path,
                                            const std::vector<std::string>& args);

// Closes every file the program has open and chains to `path` through
// program_variables.chain_program (platform::ChainProgram unless a test
// set another). A chain that failed is a run-time error, raised at the
// caller's place.
[[noreturn]] void ChainTo(const std::string& path,
                          std::source_location where = std::source_location::current());

}  // namespace korvan::dbstruct
