// GETKEY, its clock and hot-key dialogues, FLUSHKB and KEYREADY on the page,
// with keys on a simulated clock.
#include "applib/keyboard/clock.h"
#include "applib/keyboard/getkey.h"

#include <string>
#include <vector>

#include "applib/keyboard/hot_keys.h"
#include "applib/screen/colours.h"
#include "applib/screen/message_blocks.h"
#include "applib/screen/text_output.h"
#include "applib/testing/keys_fixture.h"

namespace korvan::applib {
namespace {

using testing::FakeKeys;
using testing::FullRow;
using testing::kF1;
using testing::PageCopy;
using testing::ProgramEnded;
using platform::PcKey;

// Hot keys of these tests: Ctrl-F10 and Ctrl-F9, as HotKeys names them.
const HotKeys kHot;
constexpr PcKey kInterrupt = PcKey::Extended(0x67);
constexpr PcKey kCommand = PcKey::Extended(0x66);

class GetKeyTest : public testing::KeysTest {
 protected:
  std::string GetKey(int16_t clock_row = 0, int16_t clock_col = 0,
                     const std::string& interrupt_key = kHot.interrupt_key,
                     const std::string& command_key = kHot.command_key) {
    std::string key = "unset";
    GETKEY(key, clock_row, clock_col, interrupt_key, command_key);
    return key;
  }
  static std::string ClockCells() { return Row(2, 72, 79); }
};

TEST_F(GetKeyTest, KeysComeBackAsOneOrTwoCharacters) {
  struct Case {
    PcKey key;
    std::string value;
  } cases[] = {
      {PcKey::Char('a'), "a"},
      {PcKey::Char('\r'), "\r"},
      {PcKey::Char(27), "\x1b"},
      {kF1, std::string("\0;", 2)},
      {PcKey::Extended(platform::scan::kUp), std::string("\0H", 2)},
      {kInterrupt, std::string("\0g", 2)},  // a hot key only when named
  };
  for (const Case& c : cases) {
    keys_.Key(c.key);
    EXPECT_EQ(GetKey(0, 0, "", ""), c.value) << c.value;
  }
  EXPECT_EQ(keys_.waits, int(std::size(cases)));  // each at the first look
}

TEST_F(GetKeyTest, HotKeyNamesMatchOnlyTheScanCodeOfAnExtendedKey) {
  struct Case {
    std::string key, name;
    bool hot;
  } cases[] = {
      {std::string("\0g", 2), "g", true},
      {std::string("\0g", 2), "", false},
      {std::string("\0g", 2), "gg", false},
      {std::string("\0g", 2), "G", false},
      {"g", "g", false},  // an ordinary key never
      {std::string("\0D", 2), "g", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsHotKey(c.key, c.name), c.hot) << c.key << "/" << c.name;
}

TEST(ClockText, TwoDigitsEachSeparatedByColons) {
  EXPECT_EQ(ClockText({0, 0, 0, 0}), "00:00:00");
  EXPECT_EQ(ClockText({9, 5, 7, 99}), "09:05:07");
  EXPECT_EQ(ClockText({23, 59, 59, 0}), "23:59:59");
}

TEST_F(GetKeyTest, ClockTicksEverySecondWhileAKeyIsAwaited) {
  SETREV();
  Write(2, 72, "--:--:--", 0x70);
  Cursor(10, 20);
  page().cursor_shape = {0x26, 7};  // hidden, scan lines 6-7
  std::vector<std::string> shown;
  keys_.on_wait = [&] { shown.push_back(ClockCells()); };
  keys_.KeyAt(3500, PcKey::Char('k'));

  EXPECT_EQ(GetKey(2, 72), "k");
  const int16_t attr_after = CURATTR;
  // Started at 12:34:56.00: ticks at 1, 2 and 3 seconds.
  EXPECT_EQ(shown, (std::vector<std::string>{"--:--:--", "12:34:57", "12:34:58", "12:34:59"}));
  EXPECT_EQ(ClockCells(), "12:34:59");
  SETNORM();
  for (int col = 72; col <= 79; ++col) EXPECT_EQ(Attr(2, col), CURATTR) << col;
  EXPECT_EQ(Attr(2, 80), 0x07);
  // The cursor is back where it was, shown with its own scan lines, and the
  // second colour pair is current.
  EXPECT_EQ(CursorAt(), std::make_pair(10, 20));
  EXPECT_EQ(page().cursor_shape.start, 6);
  EXPECT_EQ(page().cursor_shape.end, 7);
  SETALT();
  EXPECT_EQ(attr_after, CURATTR);
}

TEST_F(GetKeyTest, ClockStaysOffWithoutARowAndBeforeTheFirstSecond) {
  Write(2, 72, "--:--:--");
  keys_.KeyAt(5000, PcKey::Char('a'));
  EXPECT_EQ(GetKey(0, 72), "a");
  EXPECT_EQ(keys_.waits, 1);  // one wait without a limit
  keys_.KeyAt(keys_.now_ms + 999, PcKey::Char('b'));
  EXPECT_EQ(GetKey(2, 72), "b");
  EXPECT_EQ(ClockCells(), "--:--:--");
}

TEST_F(GetKeyTest, ClockPositionIsTheLastOneAskedFor) {
  keys_.KeyAt(1500, PcKey::Char('a'));
  EXPECT_EQ(GetKey(5, 10), "a");
  EXPECT_EQ(Row(5, 10, 17), "12:34:57");
  keys_.KeyAt(keys_.now_ms + 1500, PcKey::Char('b'));
  EXPECT_EQ(GetKey(3, 1), "b");
  EXPECT_EQ(Row(3, 1, 8), "12:34:58");
  EXPECT_EQ(Row(5, 10, 17), "12:34:57");
}

TEST_F(GetKeyTest, InterruptDialogueThenAnyOtherKeyRestoresScreenAndCursor) {
  testing::DrawBusyPage();
  Cursor(12, 33);
  page().cursor_shape = {0x20 | 11, 12};
  const PageCopy before = PageCopy::Now();
  SETALT();  // the console colour the dialogue clears in

  std::vector<PageCopy> at_wait;
  keys_.on_wait = [&] { at_wait.push_back(PageCopy::Now()); };
  keys_.KeyAt(100, kInterrupt);
  keys_.KeyAt(100, PcKey::Char('z'));  // typed ahead: discarded
  keys_.KeyAt(900, PcKey::Char('x'));  // the answer
  keys_.KeyAt(1000, PcKey::Char('y'));

  EXPECT_EQ(GetKey(), "y");
  EXPECT_EQ(keys_.keys_left(), 0u);
  ASSERT_EQ(at_wait.size(), 3u);
  const PageCopy& dialogue = at_wait[1];
  // The dialogue shows block 10 as it stands (its words: messages_test).
  const std::vector<std::string> lines = MessageLines(10);

  for (int row = 1; row <= 25; ++row) {
    const std::string text = row <= 8 ? lines[row - 1] : "";
    EXPECT_EQ(dialogue.Row(row), FullRow(text)) << row;
    EXPECT_EQ(dialogue.Attr(row, 1), ConsoleAttribute()) << row;
  }
  EXPECT_EQ(dialogue.cursor_row, 8);
  EXPECT_EQ(dialogue.cursor_col, 0);

  const PageCopy after = PageCopy::Now();
  EXPECT_TRUE(after.SameCells(before));
  EXPECT_EQ(after.cursor_row, before.cursor_row);
  EXPECT_EQ(after.cursor_col, before.cursor_col);
  EXPECT_EQ(after.shape.start, before.shape.start);
  EXPECT_EQ(after.shape.end, before.shape.end);
}

TEST_F(GetKeyTest, InterruptKeyTwiceClosesEverythingAndEndsNormally) {
  OpenDataFile(4, "DATA.TXT");
  const int16_t channel = OpenIndex("KEYS.IX");
  testing::DrawBusyPage();
  Cursor(5, 5);
  const PageCopy before = PageCopy::Now();
  keys_.KeyAt(100, kInterrupt);
  keys_.KeyAt(200, kInterrupt);

  try {
    GetKey();
    ADD_FAILURE() << "GETKEY returned";
  } catch (const ProgramEnded& end) {
    EXPECT_EQ(end.exit_code, kExitNormal);
  }
  EXPECT_TRUE(PageCopy::Now().SameCells(before));
  EXPECT_EQ(CursorAt(), std::make_pair(24, 1));
  EXPECT_EQ(FindProgramFile(4), nullptr);
  EXPECT_EQ(LastFunction(), index::kCloseAll);
  EXPECT_EQ(ReadError(channel), index::kNotOpen);
}

TEST_F(GetKeyTest, SameKeyForBothOpensTheInterruptDialogue) {
  std::vector<std::string> first_rows;
  keys_.on_wait = [&] { first_rows.push_back(Row(1, 1, 37)); };
  keys_.KeyAt(100, kInterrupt);
  keys_.KeyAt(200, PcKey::Char('n'));
  keys_.KeyAt(300, PcKey::Char('r'));
  EXPECT_EQ(GetKey(0, 0, "g", "g"), "r");
  ASSERT_EQ(first_rows.size(), 3u);
  EXPECT_EQ(first_rows[1], "YOU HAVE PRESSED THE INTERRUPT KEY!!!");
}

TEST_F(GetKeyTest, CommandDialogueThenAnyOtherKeyRestoresScreenAndCursor) {
  testing::DrawBusyPage();
  Cursor(20, 70);
  const PageCopy before = PageCopy::Now();
  std::vector<PageCopy> at_wait;
  keys_.on_wait = [&] { at_wait.push_back(PageCopy::Now()); };
  keys_.KeyAt(100, kCommand);
  keys_.KeyAt(200, kF1);
  keys_.KeyAt(300, PcKey::Char('y'));

  EXPECT_EQ(GetKey(), "y");
  EXPECT_EQ(keys_.command_processors, 0);
  ASSERT_EQ(at_wait.size(), 3u);
  const std::vector<std::string> lines = MessageLines(11);

  for (int row = 1; row <= 25; ++row)
    EXPECT_EQ(at_wait[1].Row(row), FullRow(row <= 8 ? lines[row - 1] : "")) << row;

  const PageCopy after = PageCopy::Now();
  EXPECT_TRUE(after.SameCells(before));
  EXPECT_EQ(CursorAt(), std::make_pair(20, 70));
  EXPECT_EQ(after.shape.start, before.shape.start);
}

TEST_F(GetKeyTest, CommandKeyTwiceRunsTheCommandProcessorAndRestoresTheScreen) {
  testing::DrawBusyPage();
  Cursor(7, 9);
  page().cursor_shape = {0x26, 7};
  const PageCopy before = PageCopy::Now();
  PageCopy during = before;
  keys_.on_command_processor = [&] { during = PageCopy::Now(); };
  keys_.KeyAt(100, kCommand);
  keys_.KeyAt(200, kCommand);
  keys_.KeyAt(300, PcKey::Char('y'));

  EXPECT_EQ(GetKey(), "y");
  EXPECT_EQ(keys_.command_processors, 1);
  EXPECT_EQ(during.Row(1),
            FullRow("TO RETURN TO THE CURRENT PROGRAM ENTER 'EXIT' AND PRESS THE RETURN KEY"));
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(during.Row(row), FullRow("")) << row;
  EXPECT_EQ(during.cursor_row, 1);
  EXPECT_EQ(during.cursor_col, 0);
  EXPECT_TRUE(during.shape.visible());

  const PageCopy after = PageCopy::Now();
  EXPECT_TRUE(after.SameCells(before));
  EXPECT_EQ(CursorAt(), std::make_pair(7, 9));
  EXPECT_FALSE(after.shape.visible());  // hidden after the command processor
  EXPECT_EQ(after.shape.start & 0x1F, 6);
}

TEST_F(GetKeyTest, AfterADialogueTheClockStandsStillUntilTheNextCall) {
  Write(2, 72, "--:--:--");
  keys_.KeyAt(1500, kInterrupt);
  keys_.KeyAt(1600, PcKey::Char('x'));
  keys_.KeyAt(9000, PcKey::Char('a'));
  EXPECT_EQ(GetKey(2, 72), "a");
  EXPECT_EQ(ClockCells(), "12:34:57");  // the one tick before the hot key
  EXPECT_EQ(keys_.waits, 4);            // tick, hot key, answer, then no limit

  keys_.KeyAt(keys_.now_ms + 1500, PcKey::Char('b'));
  EXPECT_EQ(GetKey(2, 72), "b");
  EXPECT_EQ(ClockCells(), "12:35:06");
}

TEST_F(GetKeyTest, GoneKeyboardClosesEverythingAndEnds) {
  OpenDataFile(2, "DATA.TXT");
  const int16_t channel = OpenIndex("GONE.IX");
  try {
    GetKey(2, 72);
    ADD_FAILURE() << "GETKEY returned";
  } catch (const ProgramEnded& end) {
    EXPECT_EQ(end.exit_code, kExitError);
  }
  EXPECT_EQ(FindProgramFile(2), nullptr);
  EXPECT_EQ(ReadError(channel), index::kNotOpen);
}

TEST_F(GetKeyTest, FlushDiscardsOnlyWhatIsWaitingAndKeyReadyTakesNothing) {
  int16_t ready = -1;
  KEYREADY(ready);
  EXPECT_EQ(ready, 0);
  keys_.Press({PcKey::Char('a'), kF1});
  keys_.KeyAt(500, PcKey::Char('b'));
  KEYREADY(ready);
  EXPECT_EQ(ready, 1);
  KEYREADY(ready);
  EXPECT_EQ(ready, 1);
  FLUSHKB();
  KEYREADY(ready);
  EXPECT_EQ(ready, 0);
  EXPECT_EQ(keys_.waits, 0);
  EXPECT_EQ(GetKey(), "b");
}

}  // namespace
}  // namespace korvan::applib
