#include "dbstruct/menu/suite_menu.h"

#include <algorithm>
#include <string>

#include "applib/errors/run_time_error.h"
#include "applib/files/file_helpers.h"
#include "applib/files/file_io.h"
#include "applib/files/file_table.h"
#include "applib/keyboard/clock.h"
#include "applib/keyboard/getkey.h"
#include "applib/keyboard/keys_platform.h"
#include "applib/screen/bios.h"
#include "applib/screen/box.h"
#include "applib/screen/colours.h"
#include "applib/screen/text_output.h"
#include "applib/shared_variables.h"
#include "dbstruct/menu/chaining.h"
#include "dbstruct/menu/menu_keys.h"
#include "dbstruct/menu/menu_table.h"
#include "dbstruct/messages/message_lines.h"
#include "dbstruct/startup/cursor_shape.h"
#include "dbstruct/startup/start_up.h"
#include "platform/program_lookup.h"
#include "platform/text_page.h"

namespace korvan::dbstruct {
namespace {

constexpr int kClockRow = 2;
constexpr int kClockColumn = 72;
constexpr int kBarWidth = 34;
constexpr int kDividerColumn = 40;

void PrintAt(int row, int column, const std::string& text) {
  applib::bios::SetCursor(row - 1, column - 1);
  applib::PRT(text);
}

void ClearScreen() {
  applib::SCROLL(1, 1, 25, 80, 0, 1);
  applib::bios::SetCursor(0, 0);
}

// The bar of entry `selection` in the colours current now.
void DrawBar(int selection) {
  const MenuEntry& e = MenuEntryAt(selection);
  const std::string bar =
      (" " + std::string(e.text) + std::string(kBarWidth, ' ')).substr(0, kBarWidth);
  PrintAt(e.row, e.column - 1, bar);
}

// "KORVAN1.BAT" holding the one line "KORVAN3", through file 1.
void WriteSessionEndBatch() {
  applib::OpenRequest output;
  output.kind = applib::FileKind::kOutput;
  const int16_t failed = applib::OpenProgramFile(kSettingsFileNumber, kSessionEndBatch, output);
  if (failed != 0) throw applib::RunTimeError(failed);
  applib::WriteLine(kSettingsFileNumber, kSessionEndLine);
  const int16_t lost = applib::CloseProgramFile(kSettingsFileNumber);
  if (lost != 0) throw applib::RunTimeError(lost);
}

[[noreturn]] void EndSession() {
  applib::FORE = 7;
  applib::BACK = 0;
  applib::SETNORM();
  ClearScreen();
  platform::Page().cursor_shape = NormalCursorShape();
  WriteSessionEndBatch();
  applib::CloseAllAndEnd(applib::kExitNormal);
}

enum class Carried { kStay, kRestart };

Carried CarryOut(int selection) {
  const std::string program = MenuEntryAt(selection).program;
  if (program == kEndSessionProgram) EndSession();
  if (program == kProgramName) return Carried::kRestart;
  const platform::PathResult found =
      platform::FindProgram(program + ".EXE", "", applib::Files());
  if (found.ok()) {
    applib::SETREV();
    DrawBar(selection);
    applib::SETNORM();
    ShowInformation("Program loading");
    ChainTo(found.path);
  }
  ShowError("Selection not found on current KORVAN disk", "", /*pause=*/true);
  return Carried::kStay;
}

}  // namespace

void DrawSuiteMenu() {
  int16_t ok = 0;
  applib::DELFILE(kSessionEndBatch, ok);
  applib::DELFILE(kSuiteTemporaryFile, ok);

  const applib::Settings& settings = applib::shared_variables.settings;
  applib::SETNORM();
  ClearScreen();
  PrintAt(1, 1, "   Date" + std::string(66, ' ') + "Time");
  PrintAt(2, 1, settings.header_text);
  PrintAt(kClockRow, kClockColumn, applib::ClockText(applib::Keys().TimeOfDay()));
  const std::string title = std::string(kSuiteTitle) + "- " + settings.title_tail + " ";
  applib::SETHIGH();
  PrintAt(3, std::max(1, (80 - int(title.size())) / 2), title);
  applib::SETNORM();

  for (const MenuEntry& e : kMenuTable) PrintAt(e.row, e.column, e.text);

  applib::DBLBOX = 1;
  applib::DRAWBOX(6, 5, 16, 75);
  PrintAt(6, kDividerColumn, "\xCB");
  for (int row = 7; row <= 15; ++row) PrintAt(row, kDividerColumn, "\xBA");
  PrintAt(16, kDividerColumn, "\xCA");
}

void SuiteMenu() {
  DrawSuiteMenu();
  const applib::KeyTable& keys = applib::shared_variables.key_table;
  int selection = 1;
  for (;;) {
    selection = WrapSelection(selection);
    const MenuEntry& e = MenuEntryAt(selection);
    applib::bios::SetCursor(e.row - 1, e.column - 2);
    platform::Page().cursor_shape = {20, 20};  // no visible cursor
    applib::SETREV();
    DrawBar(selection);
    std::string key;
    applib::GETKEY(key, kClockRow, kClockColumn, keys.entries[applib::key_entry::kInterruptKey],
                   keys.entries[applib::key_entry::kCommandKey]);
    applib::SETNORM();
    DrawBar(selection);
    const MenuMove move = MenuKey(selection, key, keys);
    selection = move.selection;
    if (move.carry_out && CarryOut(selection) == Carried::kRestart) return;
  }
}

}  // namespace korvan::dbstruct
