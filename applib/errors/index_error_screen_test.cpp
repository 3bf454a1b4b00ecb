// The fatal index-error screen on the page, word for word, with the fields
// of a real request; what it closes; the texts of the error codes.
#include "applib/errors/index_error_screen.h"

#include <string>
#include <vector>

#include "applib/client/client_variables.h"
#include "applib/screen/colours.h"
#include "applib/testing/keys_fixture.h"

namespace korvan::applib {
namespace {

using platform::PcKey;
using testing::FullRow;
using testing::PageCopy;
using testing::ProgramEnded;

class IxFatalTest : public testing::KeysTest {
 protected:
  // IXFATAL(err); the page as it waited for the key, and the exit code.
  PageCopy Fatal(int16_t err, int* exit_code) {
    PageCopy shown = PageCopy::Now();
    keys_.on_wait = [&] { shown = PageCopy::Now(); };
    *exit_code = -1;
    try {
      IXFATAL(err);
    } catch (const ProgramEnded& end) {
      *exit_code = end.exit_code;
    }
    keys_.on_wait = nullptr;
    return shown;
  }
};

TEST_F(IxFatalTest, ScreenShowsTheErrorAndTheRequestBlockWordForWord) {
  OpenDataFile(2, "DATA.TXT");
  const int16_t channel = OpenIndex("FATAL.IX");
  int16_t rec = 0, err = 0;
  IXREAD(channel, "MISSING", rec, err);
  ASSERT_EQ(err, index::kNotFound);
  client_variables.request_block.program_name = "XSTRUC";
  const ClientBlock b = client_variables.request_block;
  ASSERT_EQ(b.file_name.size(), 40u);
  ASSERT_EQ(b.key_in.size(), 110u);

  SETALT();
  const uint8_t cleared = ConsoleAttribute();
  keys_.KeyAt(100, PcKey::Char('x'));
  int code;
  const PageCopy s = Fatal(err, &code);

  auto number = [](int v) { return (v < 0 ? "" : " ") + std::to_string(v) + " "; };
  const std::string key_in_row = "Key in         : " + b.key_in;  // 127 characters
  const std::vector<std::string> expected = {
      "THE FOLLOWING FATAL KELM ERROR HAS OCCURRED IN PROGRAM XSTRUC : -",
      "",
      "Key not found",
      "",
      "Filename       : " + b.file_name,
      "Duplicate flag : " + b.duplicate_flag,
      key_in_row.substr(0, 80),
      key_in_row.substr(80),
      "Key out        : " + b.key_out,
      "Channel no.    : " + number(channel),
      "Key length     : " + number(b.key_length),
      "Function code  :  4 ",
      "Data record in :  0 ",
      "Data record out: " + number(b.record_out),
      "Error code     :  4 ",
      "Compiled flag  :  0 ",
      "",
      "Please make a note of the above, and then press a key",
      "to allow the program to make a controlled shutdown",
  };
  for (int row = 1; row <= 25; ++row) {
    const size_t i = size_t(row - 1);
    EXPECT_EQ(s.Row(row), FullRow(i < expected.size() ? expected[i] : "")) << row;
  }
  EXPECT_EQ(s.Row(5).substr(17, 9), std::string("FATAL.IX\0", 9));
  EXPECT_EQ(s.Attr(1, 1), 0x07);
  EXPECT_EQ(s.Attr(19, 50), 0x07);
  EXPECT_EQ(s.Attr(19, 51), cleared);  // the clear was in the colour before
  EXPECT_EQ(s.Attr(25, 80), cleared);
  EXPECT_EQ(s.cursor_row + 1, 20);
  EXPECT_EQ(s.cursor_col + 1, 1);
  EXPECT_EQ(keys_.beeps, 1);

  EXPECT_EQ(code, kExitError);
  EXPECT_EQ(FindProgramFile(2), nullptr);
  EXPECT_EQ(ReadError(channel), index::kNotOpen);
}

TEST_F(IxFatalTest, ErrorTextsByCode) {
  struct Case {
    int16_t err;
    const char* text;
  } cases[] = {
      {1, "Unknown KELM function call"},
      {4, "Key not found"},
      {14, "No more file channels available"},
      {15, ""}, {17, ""}, {19, ""},
      {20, "Duplicate specifier (D,d,U,u) invalid"},
      {26, "Illegal write"},
      {27, "THE FOLLOWING FATAL KELM ERROR HAS OCCURRED IN PROGRAM "},  // the labels
      {41, "to allow the program to make a controlled shutdown"},
      {0, ""}, {42, ""}, {27000, ""}, {-2, ""},
      {kNoService, "KELM service not reachable"},
  };
  for (const Case& c : cases) EXPECT_EQ(FatalErrorText(c.err), c.text) << c.err;
}

TEST_F(IxFatalTest, ProgramNameAndNegativeNumbersOnTheScreen) {
  client_variables.request_block.program_name = "KV";
  client_variables.request_block.channel = -3;
  client_variables.request_block.error = kNoService;
  const std::vector<std::string> rows = FatalScreenLines(kNoService);
  ASSERT_EQ(rows.size(), 18u);  // key in is empty before any request
  EXPECT_EQ(rows[0], "THE FOLLOWING FATAL KELM ERROR HAS OCCURRED IN PROGRAM KV : -");
  EXPECT_EQ(rows[2], "KELM service not reachable");
  EXPECT_EQ(rows[8], "Channel no.    : -3 ");
  EXPECT_EQ(rows[13], "Error code     : -1 ");
}

TEST_F(IxFatalTest, AKeyAlreadyWaitingCountsAndSoDoesAGoneKeyboard) {
  keys_.Key(PcKey::Char('a'));
  int code;
  Fatal(4, &code);
  EXPECT_EQ(code, kExitError);
  EXPECT_EQ(keys_.waits, 1);
  EXPECT_EQ(keys_.keys_left(), 0u);

  Fatal(4, &code);  // no key left: the keyboard has gone
  EXPECT_EQ(code, kExitError);
}

}  // namespace
}  // namespace korvan::applib
