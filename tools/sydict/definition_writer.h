// Writes a system definition as TOML in the format of docs/sydict.md, so
// that reading it back gives the same definition.
#pragma once

#include <string>

#include "tools/sydict/definition.h"

namespace korvan::sydict {

// `title` goes into the opening comment line.
std::string WriteDefinition(const SystemDefinition& system, const std::string& title);

}  // namespace korvan::sydict
