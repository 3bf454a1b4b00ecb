#include "platform/text_page.h"

namespace korvan::platform {

TextPage& Page() {
  static TextPage page;
  return page;
}

}  // namespace korvan::platform
