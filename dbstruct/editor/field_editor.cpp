#include "dbstruct/editor/field_editor.h"

#include <algorithm>
#include <string>
#include <variant>

#include "applib/keyboard/clock.h"
#include "applib/keyboard/getkey.h"
#include "applib/keyboard/keys_platform.h"
#include "applib/screen/bios.h"
#include "applib/screen/text_output.h"
#include "applib/shared_variables.h"
#include "applib/strings/strings.h"
#include "dbstruct/editor/edit_state.h"
#include "dbstruct/editor/field_drawing.h"
#include "dbstruct/exits/program_error.h"
#include "dbstruct/messages/message_lines.h"
#include "dbstruct/program_variables.h"
#include "dbstruct/startup/cursor_shape.h"
#include "dbstruct/values/date_value.h"
#include "dbstruct/values/numeric_value.h"
#include "platform/text_page.h"

namespace korvan::dbstruct {
namespace {

constexpr int kDateShownWidth = 10;

const applib::KeyTable& Table() { return applib::shared_variables.key_table; }
SignStyle Style() { return SignStyleOf(Table().sign_style()); }
DateOrder Order() { return DateOrderOf(Table().date_order()); }

void SetEditCursorShape(bool insert) {
  platform::Page().cursor_shape = insert ? InsertCursorShape() : NormalCursorShape();
}

void Show(FieldRequest& f) {
  if (f.type == field_type::kDate) {
    const std::string text = f.day_number != 0 ? ShowDate(f.day_number, Order()).display_text : "";
    DrawShownField(f.row, f.column, kDateShownWidth, text);
  } else if (f.type == field_type::kNumber) {
    const ShownNumber shown = ShowNumber(f.value, f.width, f.decimals, Style());
    DrawShownNumber(f.row, f.column, shown.text);
    f.numeric_value = shown.value;
    f.result = NumericTemplate(f.width, f.decimals, Style());
  } else {
    DrawShownField(f.row, f.column, f.width, f.value);
  }
}

void Clear(const FieldRequest& f) {
  DrawShownField(f.row, f.column, f.type == field_type::kDate ? kDateShownWidth : f.width, "");
}

// Waits for the message lines the prompts will cover, frees both lines and
// prints the prompts.
void ShowPrompts(const FieldRequest& f) {
  if (!f.prompt1.empty()) WaitForFreshLine(kRow24InUse);
  if (!f.prompt2.empty()) WaitForFreshLine(kRow25InUse);
  program_variables.messages.in_use = 0;
  const std::string* prompts[] = {&f.prompt1, &f.prompt2};
  for (int line = 0; line < 2; ++line) {
    if (prompts[line]->empty()) continue;
    std::string centred;
    applib::CENTRE(*prompts[line], centred, 80);
    applib::bios::SetCursor(23 + line, 0);
    applib::PRT(centred);
  }
}

std::string StartText(const FieldRequest& f) {
  if (f.type == field_type::kDate) {
    return f.day_number != 0 ? ShowDate(f.day_number, Order()).edit_text : "";
  }
  if (f.type == field_type::kNumber && !f.value.empty() && f.value[0] == ' ') {
    return f.value.substr(1);
  }
  return f.value;
}

void DrawClock(const FieldRequest& f) {
  if (f.clock_row <= 0) return;
  applib::HideCursor();
  applib::bios::SetCursor(f.clock_row - 1, f.clock_col - 1);
  applib::PRT(applib::ClockText(applib::Keys().TimeOfDay()));
}

void ShowValueError(const FieldValueError& error) {
  MessageLines& m = program_variables.messages;
  m.row24 = error.row24;
  m.row25 = error.row25;
  m.information = !error.beep;
  m.pause = error.pause;
  ShowMessages();
}

// Finishes an accepted `text` by type and shows it; false when a number or
// date failed its check (reported; the edit starts again).
bool Finish(FieldRequest& f, std::string text) {
  const bool fills = f.type == field_type::kText || f.type == field_type::kDigits ||
                     f.type == field_type::kAlphanumeric || f.type == field_type::kName;
  if (fills && !f.fill_option.empty() && f.fill_option[0] == '1') {
    const size_t width = size_t(std::max(f.width, 0));
    if (text.size() < width) text.insert(0, width - text.size(), f.fill_option.back());
  }
  if (f.type == field_type::kNumber) {
    const auto checked = CheckNumber(text, f.width, f.decimals, Style());
    if (const auto* error = std::get_if<FieldValueError>(&checked)) {
      ShowValueError(*error);
      return false;
    }
    const ShownNumber& shown = std::get<ShownNumber>(checked);
    DrawShownNumber(f.row, f.column, shown.text);
    f.numeric_value = shown.value;
    f.result = NumericTemplate(f.width, f.decimals, Style());
    return true;
  }
  if (f.type == field_type::kDate) {
    const auto checked = CheckDate(text, Order());
    if (const auto* error = std::get_if<FieldValueError>(&checked)) {
      ShowValueError(*error);
      return false;
    }
    const CheckedDate& date = std::get<CheckedDate>(checked);
    if (date.beep) applib::Keys().Beep();
    DrawShownField(f.row, f.column, kDateShownWidth, date.display_text);
    f.day_number = date.day_number;
    f.result = date.display_text;
    return true;
  }
  DrawShownField(f.row, f.column, f.width, text);
  f.result = text;
  return true;
}

enum class EditEnd { kAccepted, kEscaped };

// One pass of an edit from the unchanged value, up to accept, pick or
// escape; `accepted` gets the buffer.
EditEnd EditOnce(FieldRequest& f, std::string& accepted) {
  const applib::KeyTable& keys = Table();
  FieldRules rules;
  rules.type = f.type;
  rules.width = std::max(f.width, 1);
  rules.max_length = std::max(f.max_length == 0 ? f.width : f.max_length, 1);
  rules.pick_allowed = f.pick == Pick::kAllowed;
  rules.keys = &keys;
  const FieldLook look =
      EditedFieldLook(keys, f.row, f.column, rules.width, f.type == field_type::kDate);

  for (;;) {  // from the start, also after the restore key
    FieldEditState state = StartFieldEdit(StartText(f), rules);
    f.escaped = false;
    SetEditCursorShape(false);
    FieldStep step = FieldStep::kRedrawWithClock;
    bool restore = false;
    while (!restore) {
      if (step == FieldStep::kRedrawWithClock) DrawClock(f);
      if (step == FieldStep::kRedrawWithClock || step == FieldStep::kRedraw) {
        ScrollToCursor(state, rules);
        DrawEditedField(state, look);
      }
      while (!CursorInField(state, rules)) {
        ScrollToCursor(state, rules);
        DrawEditedField(state, look);
      }
      PlaceFieldCursor(state, look);
      applib::ShowCursor();
      if (DropTheRest(state)) {
        step = FieldStep::kRedrawWithClock;
        continue;
      }
      std::string key;
      applib::GETKEY(key, int16_t(f.clock_row), int16_t(f.clock_col),
                     keys.entries[applib::key_entry::kInterruptKey],
                     keys.entries[applib::key_entry::kCommandKey]);
      applib::HideCursor();
      const KeyOutcome outcome = HandleFieldKey(state, rules, key);
      if (outcome.beep) applib::Keys().Beep();
      SetEditCursorShape(state.insert);
      applib::HideCursor();
      switch (outcome.next) {
        case FieldStep::kPrintTyped:
          DrawTyped(look, outcome.typed_col, outcome.typed);
          step = FieldStep::kPlaceCursor;
          break;
        case FieldStep::kRestore: restore = true; break;
        case FieldStep::kPick:
          f.pick = Pick::kPicked;
          accepted = state.buffer;
          return EditEnd::kAccepted;
        case FieldStep::kAccept: accepted = state.buffer; return EditEnd::kAccepted;
        case FieldStep::kEscape: return EditEnd::kEscaped;
        default: step = outcome.next; break;
      }
    }
  }
}

void Edit(FieldRequest& f) {
  for (;;) {  // again after a value that failed its check
    ShowPrompts(f);
    std::string accepted;
    if (EditOnce(f, accepted) == EditEnd::kEscaped) {
      f.escaped = true;
      f.result = f.value;
      Show(f);
      return;
    }
    if (Finish(f, accepted)) return;
  }
}

}  // namespace

void EditField(FieldRequest& field) {
  switch (field.mode) {
    case field_mode::kShow: Show(field); break;
    case field_mode::kClear: Clear(field); break;
    case field_mode::kEdit:
      Edit(field);
      BlankMessageLines();
      field.prompt1.clear();
      field.prompt2.clear();
      break;
    default:
      field.max_length = 0;
      throw ProgramError("INVALID INPUT/OUTPUT REQUEST", "SERIOUS ERROR");
  }
  field.max_length = 0;
}

}  // namespace korvan::dbstruct
