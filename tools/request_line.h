// The request shell's line protocol: `name=value` words that update one
// request block, and the result line printed after each request.
#pragma once

#include <string>
#include <string_view>

#include "index/request.h"

namespace korvan::tools {

enum class LineKind { kEmpty, kRequest, kError };

struct [[nodiscard]] ParsedLine {
  LineKind kind = LineKind::kEmpty;
  std::string error;  // for kError: the reason
};

// Applies the words of `line` to `block` (names a line omits keep their
// values). On an error the block is left unchanged.
ParsedLine ParseRequestLine(std::string_view line, index::RequestBlock& block);

// "err=E ch=C dup=D len=L rec=R key=K" from the written-back fields.
std::string FormatResult(const index::RequestBlock& block);

}  // namespace korvan::tools
