#include "dbstruct/messages/message_lines.h"

#include <cmath>

#include "applib/keyboard/delay.h"
#include "applib/keyboard/getkey.h"
#include "applib/keyboard/keys_platform.h"
#include "applib/screen/bios.h"
#include "applib/screen/colours.h"
#include "applib/screen/text_output.h"
#include "applib/shared_variables.h"
#include "applib/strings/strings.h"
#include "dbstruct/program_variables.h"

namespace korvan::dbstruct {
namespace {

constexpr float kFreshSeconds = 4;

// Prints `text` centred in 80 columns on `row` in reverse colours and marks
// the line in use.
void ShowOn(int row, int line_bit, const std::string& text) {
  std::string centred;
  applib::CENTRE(text, centred, 80);
  applib::bios::SetCursor(row - 1, 0);
  applib::SETREV();
  applib::PRT(centred);
  applib::SETNORM();
  MessageLines& m = program_variables.messages;
  m.in_use |= line_bit;
  m.shown_at = TimeOfDaySeconds();
}

}  // namespace

float TimeOfDaySeconds() {
  const platform::TimeOfDay t = applib::Keys().TimeOfDay();
  return float(t.hours * 3600 + t.minutes * 60 + t.seconds) + float(t.hundredths) / 100.0f;
}

bool LineIsFresh(int line_bit) {
  const MessageLines& m = program_variables.messages;
  if ((m.in_use & line_bit) == 0) return false;
  const float now = TimeOfDaySeconds();
  return now >= m.shown_at && now - m.shown_at < kFreshSeconds;
}

void WaitForFreshLine(int line_bit) {
  if (!LineIsFresh(line_bit)) return;
  const float passed = TimeOfDaySeconds() - program_variables.messages.shown_at;
  applib::DELAY(int16_t(std::floor(kFreshSeconds - passed)));
}

void ShowMessages() {
  MessageLines& m = program_variables.messages;
  if (!m.row24.empty()) WaitForFreshLine(kRow24InUse);
  if (!m.row25.empty()) WaitForFreshLine(kRow25InUse);
  m.in_use = 0;
  m.shown_at = 0;

  if (!m.row24.empty()) ShowOn(24, kRow24InUse, m.row24);
  if (!m.row25.empty()) ShowOn(25, kRow25InUse, m.row25);
  if (!m.information) {
    applib::Keys().Beep();
    applib::FLUSHKB();
  }
  if (m.pause) {
    applib::DELAY(applib::shared_variables.key_table.pause_seconds);
    BlankMessageLines();
    m.in_use = 0;
    m.shown_at = 0;
  }
  m.information = false;
  m.pause = false;
  m.row24.clear();
  m.row25.clear();
}

void ShowError(const std::string& row25, const std::string& row24, bool pause) {
  MessageLines& m = program_variables.messages;
  m.row24 = row24;
  m.row25 = row25;
  m.information = false;
  m.pause = pause;
  ShowMessages();
}

void ShowInformation(const std::string& row25) {
  MessageLines& m = program_variables.messages;
  m.row24.clear();
  m.row25 = row25;
  m.information = true;
  m.pause = false;
  ShowMessages();
}

void BlankMessageLines() { applib::SCROLL(24, 1, 25, 80, 0, 1); }

}  // namespace korvan::dbstruct
