#include "applib/errors/run_time_error_screen.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "applib/client/ix_client.h"
#include "applib/errors/run_time_error.h"
#include "applib/files/file_io.h"
#include "applib/files/file_table.h"
#include "applib/keyboard/getkey.h"
#include "applib/keyboard/keys_platform.h"
#include "applib/screen/bios.h"
#include "applib/screen/box.h"
#include "applib/screen/colours.h"
#include "applib/screen/saved_screens.h"
#include "applib/screen/text_output.h"

namespace korvan::applib {
namespace {

// The file number the session-end batch file is written through; every
// file is closed by the time it is used.
constexpr int16_t kBatchFileNumber = 1;

constexpr int16_t kOutOfStringSpace = 14;

void PrintAt(int row, int col, const std::string& text) {
  bios::SetCursor(row - 1, col - 1);
  PRT(text);
}

bool EndsTheProgram(int16_t number) {
  return number == rte::kOutOfMemory || number == kOutOfStringSpace;
}

// "KORVAN1.BAT" in the current directory with the one line "KORVAN3". The
// program ends whether or not it could be written.
void WriteSessionEndBatch() {
  OpenRequest output;
  output.kind = FileKind::kOutput;
  if (OpenProgramFile(kBatchFileNumber, kSessionEndBatch, output) != 0) return;
  try {
    WriteLine(kBatchFileNumber, kSessionEndLine);
  } catch (const RunTimeError&) {
  }
  CloseProgramFile(kBatchFileNumber);
}

// The user's answer, one whole key; the end of the keyboard counts as a
// key other than space.
bool SpacePressed() {
  platform::PcKey key;
  return WaitOneKey(&key) && key == platform::PcKey::Char(' ');
}

}  // namespace

std::string LineNumberText(float line) {
  const double value = line;
  if (value == 0 || std::isnan(value)) return " 0";
  std::string text = value < 0 ? "-" : " ";
  // Seven significant digits: d.dddddde+XX.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6e", std::fabs(value));
  std::string digits = std::string(1, buf[0]) + std::string(buf + 2, 6);
  const int exponent = std::atoi(buf + 9);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  if (exponent >= 7 || exponent < -2 || std::isinf(value)) {
    text += digits.substr(0, 1);
    if (digits.size() > 1) text += "." + digits.substr(1);
    char tail[16];
    std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return text + tail;
  }
  if (exponent < 0) return text + "." + std::string(-exponent - 1, '0') + digits;
  if (digits.size() <= size_t(exponent) + 1) {
    return text + digits + std::string(exponent + 1 - digits.size(), '0');
  }
  return text + digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
}

void RTERROR(const float& line, const int16_t& number, const std::string& program_name) {
  SAVESCR(kRtErrorStruckSlot);
  SCROLL(6, 2, 20, 79, 0, 1);
  BOX(6, 2, 20, 79, 0x07, 1);
  SETREV();
  PrintAt(7, 3, " A Run-Time Error Has Occurred in KORVAN ");
  SETNORM();
  PrintAt(9, 3, " The error is in line" + LineNumberText(line) + " of program " + program_name);
  PrintAt(10, 3, " Error Description:");
  PrintAt(11, 6, RunTimeErrorDescription(number));
  PrintAt(17, 3, " Press SPACE BAR to toggle between this screen and the original screen");
  PrintAt(18, 3, " Press any other key to terminate KORVAN");

  CloseAllFiles();
  IXCLOSEALL();
  FLUSHKB();

  while (SpacePressed()) {
    SAVESCR(kRtErrorScreenSlot);
    RESTSCR(kRtErrorStruckSlot);
    platform::PcKey any;
    WaitOneKey(&any);
    RESTSCR(kRtErrorScreenSlot);
  }

  if (EndsTheProgram(number)) {
    WriteSessionEndBatch();
    bios::SetCursor(23, 0);
    Keys().EndProgram(kExitError);
  }
}

std::optional<TrappedError> RunTrapped(const std::string& program_name,
                                       const std::function<void()>& body, int beeps) {
  TrappedError error;
  try {
    body();
    return std::nullopt;
  } catch (const RunTimeError& e) {
    error = {e.number(), float(e.line())};
  } catch (const std::bad_alloc&) {
    error = {rte::kOutOfMemory, 0};
  } catch (const std::length_error&) {
    error = {kOutOfStringSpace, 0};
  }
  for (int i = 0; i < beeps; ++i) Keys().Beep();
  RTERROR(error.line, error.number, program_name);
  return error;
}

}  // namespace korvan::applib
