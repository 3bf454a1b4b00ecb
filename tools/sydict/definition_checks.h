// What a definition may hold but xstruc would not use as its author likely
// meant: warnings, never errors. Each is one line, "SOURCE:LINE: warning: ...".
#pragma once

#include <string>
#include <vector>

#include "tools/sydict/definition.h"

namespace korvan::sydict {

// The bytes the fields of `db` take in a record of the table that xstruc
// writes, the deletion flag not counted: the field list in key order, up to
// the first listed field without a definition, each repeated field once per
// occurrence (at least once).
long FieldBytes(const DatabaseDefinition& db);

std::vector<std::string> CheckDefinition(const SystemDefinition& system, const std::string& source);

}  // namespace korvan::sydict
