// What a key does in the suite menu, apart from the screen.
#pragma once

#include <string>

#include "applib/suite/key_table.h"

namespace korvan::dbstruct {

struct MenuMove {
  int selection;  // 1 to 11 after WrapSelection; may lie just outside before
  bool carry_out;
};

// A selection moved below 1 is 11, one above 11 is 1.
int WrapSelection(int selection);

// What `key` does with entry `selection` highlighted:
//   - a one-character key whose upper case ("a"-"z" only) is the letter of
//     an item selects that item and carries it out;
//   - the whole key equal to entry 15 carries out the selection, to entry
//     12 chooses "X. End Session";
//   - otherwise its last character: entry 19 moves down, 18 up, 5 or 23 to
//     the first item, 6 or 24 to the last; anything else changes nothing.
MenuMove MenuKey(int selection, const std::string& key, const applib::KeyTable& keys);

}  // namespace korvan::dbstruct
