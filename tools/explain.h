// ixsh's readable mode: a comment after each result line that names
// the function and the error code, shows the key as text where it is
// printable, and adds a note where an answer is easy to misread.
#pragma once

#include <string>

#include "index/request.h"

namespace korvan::tools {

// The comment, as lines of at most 79 characters that start with "# ",
// joined by newlines (none at the end), for the request
// `sent` (the block as it went out; `given` the names its line set, as
// index::FieldBit) answered with `answered`.
std::string ExplainResult(const index::RequestBlock& sent, unsigned given,
                          const index::RequestBlock& answered);

}  // namespace korvan::tools
