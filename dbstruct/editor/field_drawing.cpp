#include "dbstruct/editor/field_drawing.h"

#include <algorithm>

#include "applib/screen/bios.h"
#include "applib/screen/text_output.h"

namespace korvan::dbstruct {
namespace {

void PrintAt(int row, int column, const std::string& text) {
  applib::bios::SetCursor(row - 1, column - 1);
  applib::PRT(text);
}

// A blank before the field, where the page has a column for it.
void PrintBefore(int row, int column, const std::string& text) {
  if (column > 1) PrintAt(row, column - 1, text);
}

std::string Fitted(const std::string& text, size_t width, char fill) {
  std::string out = text.substr(0, width);
  out.resize(width, fill);
  return out;
}

}  // namespace

FieldLook EditedFieldLook(const applib::KeyTable& keys, int row, int column, int width,
                          bool date) {
  FieldLook look;
  look.row = row;
  look.column = column;
  look.width = width;
  look.date = date;
  look.left = keys.entries[applib::key_entry::kLeftDelimiter];
  look.right = keys.entries[applib::key_entry::kRightDelimiter];
  const std::string& fill = keys.entries[applib::key_entry::kFillCharacter];
  look.fill = fill.empty() ? ' ' : fill[0];
  return look;
}

void DrawEditedField(const FieldEditState& state, const FieldLook& look) {
  PrintBefore(look.row, look.column, look.left);
  const size_t from = size_t(std::max(state.offset, 1) - 1);
  const std::string window = from < state.buffer.size() ? state.buffer.substr(from) : "";
  PrintAt(look.row, look.column, Fitted(window, size_t(look.width), look.fill));
  PrintAt(look.row, look.column + look.width, look.right + (look.date ? "  " : ""));
}

void DrawTyped(const FieldLook& look, int cursor_col, char typed) {
  PrintAt(look.row, look.column + cursor_col - 1, std::string(1, typed));
}

void PlaceFieldCursor(const FieldEditState& state, const FieldLook& look) {
  applib::bios::SetCursor(look.row - 1, look.column + state.cursor_col - 2);
}

void DrawShownField(int row, int column, int width, const std::string& text) {
  PrintBefore(row, column, " ");
  PrintAt(row, column, Fitted(text, size_t(std::max(width, 0)), ' ') + " ");
}

void DrawShownNumber(int row, int column, const std::string& printed) {
  PrintBefore(row, column, " ");
  PrintAt(row, column, printed + " ");
}

}  // namespace korvan::dbstruct
