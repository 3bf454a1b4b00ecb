// LISTFF: a pick list of the databases of the system file open on an index
// channel, read one window at a time (picklists/fill_page.h), so the list
// may be of any length. Same box, highlight, help lines and keys as
// LISTFILE.
#pragma once

#include <cstdint>
#include <string>

#include "applib/suite/key_table.h"

namespace korvan::applib {

// Shows the databases in the box (top, left)-(bottom, right) from the
// first; the screen is saved in slot 1 first and restored at the end.
// result := the chosen database's name, or empty when the user abandoned
// the list, when the file holds no database (nothing is shown then) or when
// the box is not usable (ListBox::usable).
//
// Up on the first row and down on the last fetch the entry before or after
// the window and scroll it by one; page down starts the window at its last
// entry, page up ends it at its first (or starts it at the first database
// when fewer come before); home and end move within the window.
void LISTFF(const int16_t& top, const int16_t& left, const int16_t& bottom,
            const int16_t& right, std::string& result, const int16_t& channel,
            const KeyTable& keys);

}  // namespace korvan::applib
