// ixsh's readable mode: a comment after each result line that names
// the function and the error code, shows the key as text where it is
// printable, and adds a note where an answer is easy to misread.
#pragma once

#include <string>

#include "index/request.h"

namespace korvan::tools {

// "read key", "close all", ...; nullptr for a code outside 1 to 17.
const char* FunctionName(int code);
// "success", "key not found", ..., "no service" for -1; nullptr for a code
// the service does not answer.
const char* ErrorName(int code);

// The comment, as lines of at most 79 characters that start with "# ",
// joined by newlines (none at the end), for the request
// `sent` (the block as it went out; `given` the names its line set, as
// index::FieldBit) answered with `answered`.
std::string ExplainResult(const index::RequestBlock& sent, unsigned given,
                          const index::RequestBlock& answered);

}  // namespace korvan::tools
