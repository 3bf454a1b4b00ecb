#include "applib/screen/saved_screens.h"

#include <cstring>

#include "applib/shared_variables.h"
#include "platform/text_page.h"

namespace korvan::applib {
namespace {

uint8_t* Slot(int16_t slot) {
  return slot == 1 || slot == 2 ? shared_variables.saved_screens[size_t(slot - 1)].data()
                                : nullptr;
}

}  // namespace

void SAVESCR(const int16_t& slot) {
  if (uint8_t* saved = Slot(slot))
    std::memcpy(saved, platform::Page().memory(), platform::kPageBytes);
}

void RESTSCR(const int16_t& slot) {
  if (const uint8_t* saved = Slot(slot))
    std::memcpy(platform::Page().memory(), saved, platform::kPageBytes);
}

}  // namespace korvan::applib
