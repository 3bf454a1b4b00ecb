// LISTSY: a pick list of the files of a directory that match a pattern,
// shown without their extension, with the descriptions of LISTFILE mode 1;
// the program uses it to choose a system (pattern "*.SY").
#pragma once

#include <cstdint>
#include <string>

#include "applib/suite/key_table.h"

namespace korvan::applib {

// Up to this many names are listed.
inline constexpr int kMaxListedFiles = 256;

// Lists the files matching directory + pattern, in the order the directory
// search returns them (SEARCH, SEARCHNEXT), the first 256 at most, each as
// its name up to the first "." padded with spaces or cut to 10 characters;
// then LISTFILE mode 1 in the box, reading descriptions on `channel`.
// result := the chosen name up to its first space (no padding, no
// description), or empty when the user abandoned the list, when no file
// matches (nothing is shown then) or when the box is not usable.
void LISTSY(const int16_t& top, const int16_t& left, const int16_t& bottom,
            const int16_t& right, const std::string& directory, const std::string& pattern,
            std::string& result, const int16_t& channel, const KeyTable& keys);

}  // namespace korvan::applib
