// How deep a TOML text nests, found from the text alone before any parser
// sees it. A parser that recurses once per level of the tree it builds runs
// out of stack on a table header or a dotted key of 50,000 parts; a reader
// asks this first and refuses such a text instead.
//
// A level is one part of a table header or of a dotted key (also inside an
// inline table) or one array: `[a.b]` then `c.d = [1]` reaches 5 at the 1,
// and `[[a.b]]` counts one more for its array. Strings and comments are
// skipped. On text that is not TOML the scan goes on at the next line; the
// parser reports what is wrong, and a parser stops at its first error, so
// everything it builds lies in text this scan reads as it does.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace korvan::sydict {

// The line (from 1) where `text` first nests deeper than `limit` levels, or
// nothing when it never does. Linear in the text; recurses nowhere.
std::optional<int> LineNestedDeeperThan(std::string_view text, size_t limit);

}  // namespace korvan::sydict
