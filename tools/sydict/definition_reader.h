// Reads a system definition from its TOML text (the format of
// docs/sydict.md) and checks every item against the key layout.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sydict/definition.h"

namespace korvan::sydict {

struct ReadOutcome {
  std::optional<SystemDefinition> system;  // set only when there are no errors
  // One line each, "SOURCE:LINE: ITEM: what is wrong".
  std::vector<std::string> errors;
};

// `source` names the text in messages.
ReadOutcome ReadDefinition(std::string_view toml_text, const std::string& source);

}  // namespace korvan::sydict
