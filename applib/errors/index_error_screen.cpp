#include "applib/errors/index_error_screen.h"

#include <iterator>

#include "applib/client/client_variables.h"
#include "applib/client/ix_client.h"
#include "applib/keyboard/keys_platform.h"
#include "applib/screen/bios.h"
#include "applib/screen/colours.h"
#include "applib/screen/console.h"
#include "applib/screen/message_blocks.h"

namespace korvan::applib {
namespace {

constexpr int kHeadingLine = 27;        // 27 heading, 28 its tail
constexpr int kFirstLabelLine = 29;     // 29-39 the field labels
constexpr int kFirstClosingLine = 40;   // 40, 41 the request to press a key
constexpr const char* kNoServiceText = "KELM service not reachable";

// An integer as the screen prints it: a blank or the minus sign, the
// digits, a blank.
std::string Number(int16_t value) {
  return (value < 0 ? "" : " ") + std::to_string(value) + " ";
}

// COLOR 7, 0: the console colour of what is printed next. SETNORM on a
// scheme of 7 on 0 sets it (CURATTR follows, which no longer matters, as the
// program ends); the scheme itself is put back.
void LightGreyOnBlack() {
  const int16_t fore = FORE;
  const int16_t back = BACK;
  FORE = 7;
  BACK = 0;
  SETNORM();
  FORE = fore;
  BACK = back;
}

}  // namespace

std::string FatalErrorText(int16_t err) {
  if (err == kNoService) return kNoServiceText;
  const std::vector<std::string> lines = MessageLines(kIndexErrorBlock);
  if (err < 1 || size_t(err) > lines.size()) return "";
  return lines[err - 1];
}

std::vector<std::string> FatalScreenLines(int16_t err) {
  const std::vector<std::string> block = MessageLines(kIndexErrorBlock);
  auto line = [&block](int k) { return size_t(k) <= block.size() ? block[k - 1] : ""; };
  const ClientBlock& b = client_variables.request_block;
  const std::string fields[] = {
      b.file_name,          b.duplicate_flag,    b.key_in,
      b.key_out,            Number(b.channel),   Number(b.key_length),
      Number(b.function),   Number(b.record_in), Number(b.record_out),
      Number(b.error),      Number(b.compiled_flag),
  };

  std::vector<std::string> rows;
  rows.push_back(line(kHeadingLine) + b.program_name + line(kHeadingLine + 1));
  rows.push_back("");
  rows.push_back(FatalErrorText(err));
  rows.push_back("");
  for (size_t i = 0; i < std::size(fields); ++i) {
    rows.push_back(line(kFirstLabelLine + int(i)) + fields[i]);
  }
  rows.push_back("");
  rows.push_back(line(kFirstClosingLine));
  rows.push_back(line(kFirstClosingLine + 1));
  return rows;
}

void IXFATAL(const int16_t& err) {
  const std::vector<std::string> rows = FatalScreenLines(err);
  ConsoleClear();
  Keys().Beep();
  bios::SetCursor(0, 0);
  LightGreyOnBlack();
  for (const std::string& row : rows) ConsolePrintLine(row);

  platform::PcKey key;
  WaitOneKey(&key);  // the end of the keyboard ends the wait just as well
  CloseAllAndEnd(kExitError);
}

}  // namespace korvan::applib
