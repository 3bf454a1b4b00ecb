// LISTFILE: a pick list over entries the caller has put in an array, in a
// double box (not in mode 7) with one entry highlighted; the keys of
// picklists/list_keys.h move the highlight, choose and abandon.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "applib/suite/key_table.h"

namespace korvan::applib {

// The box is (top, left)-(bottom, right); entries[1] to entries[count] hold
// the list, which ends at the first empty entry (entries[0] is not used;
// past the end of the array counts as empty). The window shows H = bottom -
// top - 1 entries.
//
//   mode  saves slot 1, blanks the box,  double  help   description    letter
//         restores the screen at the end  box    lines                 chooses
//   1     yes                            yes     yes    ".SY", channel  no
//   2     yes                            yes     yes    ".SD", file     no
//   3     yes                            yes     yes    ".RD", file     no
//   4     yes                            yes     yes    ".PD", channel  no
//   5     no                             yes     no     none            yes
//   6     no                             yes     yes    none            yes
//   7     no                             no      yes    none            yes
//
// Choosing sets result to the highlighted entry's text, and in modes 5 to 7
// count to its index; abandoning leaves both as they were. In modes 5 to 7
// an ordinary key, upper-cased (a-z), chooses at once the first entry of the
// whole array that begins with it, wherever it stands.
//
// Modes 1 to 4 append the highlighted entry's description
// (picklists/descriptions.h, directory + name + extension, name being the
// entry up to its first space) when the entry holds nothing from its 11th
// character on; each entry is tried once per call, and the descriptions stay
// in the array. `channel` is the index channel or file number the reading
// may use. In mode 7 `channel` gives instead the entry to highlight first
// (1 to H; any other value: the first) and is set to 0.
//
// A box that is not usable (ListBox::usable), or a mode outside 1 to 7,
// makes the call do nothing.
void LISTFILE(const int16_t& top, const int16_t& left, const int16_t& bottom,
              const int16_t& right, std::string& result, const KeyTable& keys,
              std::span<std::string> entries, int16_t& count, const std::string& directory,
              int16_t& channel, const int16_t& mode);

}  // namespace korvan::applib
