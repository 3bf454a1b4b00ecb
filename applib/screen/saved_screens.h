// The two saved-screen slots: complete copies of the page, characters and
// attributes (shared_variables.saved_screens), that live as long as the
// program and start as zeros. By convention slot 1 keeps the screen under a
// pick list or the screen on which a run-time error struck, slot 2 the
// screen under a hot-key dialogue or the error screen while the screen
// beneath it is shown again.
#pragma once

#include <cstdint>

namespace korvan::applib {

// Copies the whole page into slot 1 or 2. Other slot numbers do nothing.
void SAVESCR(const int16_t& slot);
// Copies slot 1 or 2 back onto the page; the cursor stays where it is. Other
// slot numbers do nothing.
void RESTSCR(const int16_t& slot);

}  // namespace korvan::applib
