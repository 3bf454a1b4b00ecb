#include "applib/screen/console.h"

#include "applib/screen/bios.h"
#include "applib/screen/colours.h"
#include "platform/text_page.h"

namespace korvan::applib {
namespace {

using platform::kColumns;
using platform::kRows;

// Column 1 of the row below, scrolling the page when there is none.
void NewLine(bios::CursorPosition& at) {
  at.col = 0;
  if (at.row < kRows - 1) {
    ++at.row;
  } else {
    bios::ScrollWindow(true, 1, 0, 0, kRows - 1, kColumns - 1, ConsoleAttribute());
  }
}

}  // namespace

void ConsoleClear() {
  platform::Page().Clear(ConsoleAttribute());
  bios::SetCursor(0, 0);
}

void ConsolePrintLine(const std::string& line) {
  platform::TextPage& page = platform::Page();
  const uint8_t attr = ConsoleAttribute();
  bios::CursorPosition at = bios::GetCursor();
  bool wrapped = false;
  for (const char ch : line) {
    page.Put(at.row, at.col, uint8_t(ch), attr);
    wrapped = ++at.col == kColumns;
    if (wrapped) NewLine(at);
  }
  if (!wrapped) NewLine(at);
  bios::SetCursor(at.row, at.col);
}

}  // namespace korvan::applib
