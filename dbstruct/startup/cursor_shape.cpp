#include "dbstruct/startup/cursor_shape.h"

#include "applib/screen/colours.h"

namespace korvan::dbstruct {
namespace {

bool Monochrome() {
  int16_t colour = 1;
  applib::ISCOLOR(colour);
  return colour == 0;
}

}  // namespace

platform::CursorShape NormalCursorShape() {
  return Monochrome() ? platform::CursorShape{11, 12} : platform::CursorShape{6, 7};
}

platform::CursorShape InsertCursorShape() {
  return Monochrome() ? platform::CursorShape{1, 12} : platform::CursorShape{1, 7};
}

}  // namespace korvan::dbstruct
