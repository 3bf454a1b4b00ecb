// A test program of the suite for the whole-program tests of the keyboard
// reader and the error screens. It draws boxes with DRAWBOX, reads keys with
// GETKEY (clock at row 2, column 72 unless told otherwise; the default hot
// keys Ctrl-F10 and Ctrl-F9) and echoes each key's PC code on row 22.
//
//   keys_demo [--clock-row N] [--error N]
//
// With KELM_SOCKET set it creates and opens the index file "KEYS.IX", writes
// the key "DEMOKEY" and shows "CHANNEL n" on row 16; it always opens
// "DATA.TXT" for output as file 3 ("FILE 3 OPEN" on row 17).
//
// Keys with a meaning besides being echoed: E raises run-time error N
// (default 53) through the program's error trap; when the error screen
// returns, row 24 says "RETURNED FROM ERROR N" and keys are read again.
// F writes "DEMOKEY" again (error 9) and shows the fatal index-error screen
// for it. q ends the program (exit code 0).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "applib/client/client_variables.h"
#include "applib/client/ix_client.h"
#include "applib/errors/index_error_screen.h"
#include "applib/errors/run_time_error.h"
#include "applib/errors/run_time_error_screen.h"
#include "applib/files/file_table.h"
#include "applib/keyboard/clock.h"
#include "applib/keyboard/getkey.h"
#include "applib/keyboard/hot_keys.h"
#include "applib/keyboard/keys_platform.h"
#include "applib/screen/bios.h"
#include "applib/screen/box.h"
#include "applib/screen/colours.h"
#include "applib/screen/text_output.h"
#include "platform/terminal.h"
#include "platform/text_page.h"

namespace {

using namespace korvan::applib;

constexpr const char* kProgramName = "KEYSDEMO";

int16_t channel = 0;

void PrintAt(int row, int col, const std::string& text) {
  bios::SetCursor(row - 1, col - 1);
  PRT(text);
}

// The program's screen; the cursor waits at row 20, column 10.
void Draw() {
  SETNORM();
  SCROLL(1, 1, 25, 80, 0, 1);
  SETHIGH();
  PrintAt(1, 1, " KEYS DEMO ");
  SETNORM();
  PrintAt(1, 74, "Time");
  PrintAt(2, 72, ClockText(Keys().TimeOfDay()));
  DBLBOX = 1;
  DRAWBOX(4, 5, 14, 75);
  DRAWBOX(6, 10, 12, 40);
  DRAWBOX(9, 5, 9, 75);  // joins into both boxes
  PrintAt(7, 12, "single box");
  SETREV();
  PrintAt(5, 50, " reverse ");
  SETNORM();
  bios::SetCursor(19, 9);
  korvan::platform::Page().cursor_shape = {6, 7};
}

void OpenFiles() {
  const char* socket = std::getenv("KELM_SOCKET");
  if (socket != nullptr && *socket != '\0') {
    int16_t err = 0, dups = 0, keylen = 0;
    IXCREATE("KEYS.IX", 0, 8, err);
    IXOPEN("KEYS.IX", channel, dups, keylen, err);
    if (err == 0) IXWRITE(channel, "DEMOKEY", 1, err);
    PrintAt(16, 12, err == 0 ? "CHANNEL " + std::to_string(channel)
                             : "INDEX ERROR " + std::to_string(err));
  }
  OpenRequest output;
  output.kind = FileKind::kOutput;
  if (OpenProgramFile(3, "DATA.TXT", output) == 0) PrintAt(17, 12, "FILE 3 OPEN");
  bios::SetCursor(19, 9);
}

std::string Hex(const std::string& key) {
  std::string out;
  char buf[4];
  for (unsigned char ch : key) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", ch);
    out += buf;
  }
  return out;
}

void Echo(int count, const std::string& key) {
  const bios::CursorPosition at = bios::GetCursor();
  const int16_t attr = CURATTR;
  SETNORM();
  PrintAt(22, 1, "KEY " + std::to_string(count) + ": " + Hex(key) + "        ");
  CURATTR = attr;
  bios::SetCursor(at.row, at.col);
}

// Reads keys until q; E and F as above.
void ReadKeys(int16_t clock_row, int16_t error_number) {
  const HotKeys hot;
  for (int count = 1;; ++count) {
    std::string key;
    GETKEY(key, clock_row, 72, hot.interrupt_key, hot.command_key);
    if (key == "E") {
      throw RunTimeError(error_number);  // raised here
    }
    if (key == "F") {
      int16_t err = 0;
      IXWRITE(channel, "DEMOKEY", 1, err);
      IXFATAL(err);
    }
    if (key == "q") {
      CloseAllFiles();
      Keys().EndProgram(0);
    }
    Echo(count, key);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int16_t clock_row = 2;
  int16_t error_number = 53;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--clock-row") == 0) clock_row = int16_t(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--error") == 0) error_number = int16_t(std::atoi(argv[i + 1]));
  }
  korvan::platform::Terminal::Program().DetectAdapter(korvan::platform::Page());
  FORE = 7;
  BACK = 1;
  FORE2 = 14;
  BACK2 = 1;
  client_variables.request_block.program_name = kProgramName;
  Draw();
  OpenFiles();
  for (;;) {
    auto error = RunTrapped(kProgramName, [&] { ReadKeys(clock_row, error_number); });
    if (!error) return 0;
    SETNORM();
    PrintAt(24, 1, "RETURNED FROM ERROR " + std::to_string(error->number));
  }
}
