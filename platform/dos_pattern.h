// Directory patterns with DOS wildcard rules ("*.SY", "A?C.*").
//
// A pattern with a wildcard is matched the way DOS matches 8.3 names. The
// name and the extension (the text after the first ".") are matched
// separately, 8 and 3 positions wide, both filled with blanks: "*" fills
// the rest of its part with "?", and "?" matches any character or the blank
// past the end of a part, so "?" stands for one character or, at the end of
// a part, for none. Letters match without regard to ASCII case. A pattern
// without "." has an empty extension part and matches only names without
// extension: "*" finds "README" but not "ACCOUNTS.SY", which "*.*" finds.
// Only names that DOS could hold take part: 1 to 8 characters, optionally
// "." and 1 to 3 characters, none of them blank, control or one of
// "*+,./:;<=>?[\]| and the double quote; so dot files and long names never
// match a wildcard.
//
// A pattern without wildcards names one entry and matches it whatever its
// form, without regard to ASCII case, as ResolveDosPath does: a dot file or
// a long name is found when it is named.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/path_result.h"

namespace korvan::platform {

// True when `name` holds "*" or "?".
bool HasDosWildcard(std::string_view name);

// True when directory entry `name` matches `pattern`, the last component of
// a DOS pattern, by the rules above.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);

struct [[nodiscard]] DosMatches {
  PathError error = PathError::kNone;
  std::vector<std::string> names;  // entry names as spelled on Linux

  bool ok() const { return error == PathError::kNone; }
};

// The ordinary files (regular files, also through a symbolic link) of the
// directory that `dos_pattern` names whose names match its last component,
// in ascending order of their upper-case form (then of their bytes). The
// directory part is resolved by ResolveDosPath and may hold no wildcard.
// Errors: kEmptyName and kNulInName for the pattern, kNotFound when the
// directory part holds a wildcard or the directory cannot be read. A
// pattern ending in a separator names no file: no names, no error.
DosMatches FindDosFiles(std::string_view dos_pattern, FileSystem& fs = DefaultFileSystem());

}  // namespace korvan::platform
