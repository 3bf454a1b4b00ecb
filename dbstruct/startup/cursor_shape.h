// The program's two cursor shapes, chosen by the adapter (ISCOLOR).
#pragma once

#include "platform/text_page.h"

namespace korvan::dbstruct {

// The normal (overwrite) cursor: scan lines 11-12 on the monochrome
// adapter, 6-7 on the colour adapter.
platform::CursorShape NormalCursorShape();
// The insert cursor: scan lines 1-12, or 1-7.
platform::CursorShape InsertCursorShape();

}  // namespace korvan::dbstruct
