#include "applib/picklists/list_box.h"

#include "applib/screen/bios.h"
#include "applib/screen/box.h"
#include "applib/screen/colours.h"
#include "applib/screen/text_output.h"
#include "applib/strings/strings.h"
#include "platform/text_page.h"

namespace korvan::applib {
namespace {

// Puts the cursor at (row, col), numbered from 1.
void MoveTo(int row, int col) { bios::SetCursor(row - 1, col - 1); }

void PrintCentredAt(int row, const std::string& text) {
  std::string line;
  CENTRE(text, line, int16_t(platform::kColumns));
  MoveTo(row, 1);
  PRT(line);
}

}  // namespace

bool ListBox::usable() const {
  return top_ >= 1 && left_ >= 1 && bottom_ <= platform::kRows && right_ <= platform::kColumns &&
         bottom_ - top_ >= 3 && right_ - left_ >= 3;
}

void ListBox::Blank() const { SCROLL(top_, left_, bottom_, right_, 0, 1); }

void ListBox::DrawFrame() const {
  DBLBOX = 1;
  DRAWBOX(top_, left_, bottom_, right_);
}

void ListBox::DrawEntry(int row, const std::string& text) const {
  std::string line;
  PADR(" " + text, line, int16_t(right_ - left_ - 2), ' ');
  MoveTo(top_ + row, left_ + 1);
  PRT(line);
}

void ListBox::DrawHighlighted(int row, const std::string& text) const {
  SETREV();
  DrawEntry(row, text);
  SETNORM();
}

void ListBox::BlankFrom(int row) const {
  if (row > rows()) return;
  SCROLL(int16_t(top_ + row), int16_t(left_ + 1), int16_t(bottom_ - 1), int16_t(right_ - 1), 0,
         1);
}

void ListBox::ScrollDown() const {
  SCROLL(int16_t(top_ + 1), int16_t(left_ + 1), int16_t(bottom_ - 1), int16_t(right_ - 1), 1, 0);
}

void ListBox::ScrollUp() const {
  SCROLL(int16_t(top_ + 1), int16_t(left_ + 1), int16_t(bottom_ - 1), int16_t(right_ - 1), 1, 1);
}

void PrintHelpLines() {
  PrintCentredAt(24, "Move cursor by use of \x18 \x19 HOME END PGUP PGDN");
  PrintCentredAt(25, "Use ESC to abandon selection or \x1B\xD9 to return selection");
}

}  // namespace korvan::applib
