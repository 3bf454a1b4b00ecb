// A test program for the whole-program tests of xstruc's field editor: it
// runs xstruc's start-up in the current directory (TABLE.KYS, KORVAN.CFG),
// then edits one field at row 7, column 37 again and again, each time from
// the last result, and shows each result on row 20 as "RESULT: [...]". It
// ends (exit code 0) when the user escapes from the field.
//
//   field_demo TYPE WIDTH MAX_LENGTH VALUE
#include <cstdio>
#include <cstdlib>
#include <string>

#include "applib/errors/run_time_error.h"
#include "applib/keyboard/keys_platform.h"
#include "applib/screen/bios.h"
#include "applib/screen/colours.h"
#include "applib/screen/text_output.h"
#include "dbstruct/editor/field_editor.h"
#include "dbstruct/program_variables.h"
#include "dbstruct/startup/start_up.h"
#include "platform/terminal.h"
#include "platform/text_page.h"

namespace {

using namespace korvan;

void PrintAt(int row, int col, const std::string& text) {
  applib::bios::SetCursor(row - 1, col - 1);
  applib::PRT(text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: field_demo TYPE WIDTH MAX_LENGTH VALUE\n", stderr);
    return 2;
  }
  platform::Terminal::Program().DetectAdapter(platform::Page());
  try {
    dbstruct::StartUp();
  } catch (const applib::RunTimeError& e) {
    std::fprintf(stderr, "start-up failed: run-time error %d\n", int(e.number()));
    return 1;
  }
  applib::SCROLL(1, 1, 25, 80, 0, 1);
  PrintAt(1, 1, " FIELD DEMO ");
  PrintAt(7, 17, "Value            :");
  std::string value = argv[4];
  dbstruct::FieldRequest& f = dbstruct::program_variables.field;
  for (;;) {
    f.mode = dbstruct::field_mode::kEdit;
    f.row = 7;
    f.column = 37;
    f.type = std::atoi(argv[1]);
    f.width = std::atoi(argv[2]);
    f.max_length = std::atoi(argv[3]);
    f.value = value;
    f.clock_row = 2;
    f.clock_col = 72;
    f.prompt1 = "Type a value";
    dbstruct::EditField(f);
    if (f.escaped) break;
    value = f.result;
    PrintAt(20, 1, "RESULT: [" + value + "]" + std::string(60, ' '));
  }
  applib::Keys().EndProgram(0);
}
