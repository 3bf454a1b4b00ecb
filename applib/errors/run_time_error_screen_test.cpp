// The run-time error screen on the page: its layout, every description, the
// toggle with the screen beneath, what it closes before the first key, the
// memory errors, and the program's error trap.
#include "applib/errors/run_time_error_screen.h"

#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "applib/errors/run_time_error.h"
#include "applib/screen/colours.h"
#include "applib/testing/keys_fixture.h"

namespace korvan::applib {
namespace {

using platform::PcKey;
using testing::FullRow;
using testing::kF1;
using testing::kSpace;
using testing::PageCopy;
using testing::ProgramEnded;

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RtErrorTest : public testing::KeysTest {
 protected:
  // RTERROR that must end the program; its exit code, or -1 when it returned.
  int RtErrorEnding(float line, int16_t number, const std::string& program) {
    try {
      RTERROR(line, number, program);
    } catch (const ProgramEnded& end) {
      return end.exit_code;
    }
    return -1;
  }
  // The error screen as first shown, for error `number` left with 'x'.
  PageCopy ScreenFor(float line, int16_t number, const std::string& program) {
    PageCopy shown = PageCopy::Now();
    keys_.on_wait = [&] {
      if (keys_.waits == 1) shown = PageCopy::Now();
    };
    keys_.waits = 0;
    keys_.Key(PcKey::Char('x'));
    RtErrorEnding(line, number, program);
    keys_.on_wait = nullptr;
    return shown;
  }
};

TEST_F(RtErrorTest, ScreenFramesLineProgramAndDescription) {
  testing::DrawBusyPage();
  SETALT();  // the area is blanked in the current attribute
  const uint8_t blank = uint8_t(CURATTR);
  const PageCopy before = PageCopy::Now();
  const PageCopy s = ScreenFor(1250, 53, "XSTRUC");
  SETREV();
  const uint8_t reverse = uint8_t(CURATTR);
  SETNORM();
  const uint8_t normal = uint8_t(CURATTR);

  const std::string top = "\xC9" + std::string(76, '\xCD') + "\xBB";
  const std::string bottom = "\xC8" + std::string(76, '\xCD') + "\xBC";
  auto inside = [](const std::string& text, int from_col) {
    std::string row(76, ' ');
    row.replace(from_col - 3, text.size(), text);
    return "\xBA" + row + "\xBA";
  };
  const std::vector<std::string> expected = {
      top,
      inside(" A Run-Time Error Has Occurred in KORVAN ", 3),
      inside("", 3),
      inside(" The error is in line 1250 of program XSTRUC", 3),
      inside(" Error Description:", 3),
      inside("File not found", 6),
      inside("", 3), inside("", 3), inside("", 3), inside("", 3), inside("", 3),
      inside(" Press SPACE BAR to toggle between this screen and the original screen", 3),
      inside(" Press any other key to terminate KORVAN", 3),
      inside("", 3),
      bottom,
  };
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    if (row < 6 || row > 20) {
      EXPECT_EQ(s.Row(row), before.Row(row));
      continue;
    }
    EXPECT_EQ(s.Row(row).substr(1, 78), expected[row - 6]);
    EXPECT_EQ(s.Row(row).substr(0, 1), before.Row(row).substr(0, 1));
    EXPECT_EQ(s.Row(row).substr(79), before.Row(row).substr(79));
    EXPECT_EQ(s.Attr(row, 2), 0x07);
    EXPECT_EQ(s.Attr(row, 79), 0x07);
  }
  EXPECT_EQ(s.Attr(6, 40), 0x07);
  for (int col = 3; col <= 3 + 40; ++col) EXPECT_EQ(s.Attr(7, col), reverse) << col;
  EXPECT_EQ(s.Attr(7, 44), blank);
  EXPECT_EQ(s.Attr(9, 3), normal);
  EXPECT_EQ(s.Attr(11, 6), normal);
  EXPECT_EQ(s.Attr(15, 40), blank);
  EXPECT_EQ(s.cursor_row + 1, 18);  // after the last text
  EXPECT_EQ(s.cursor_col + 1, 3 + 40);
}

TEST_F(RtErrorTest, EveryDescriptionAndUnprintableOtherwise) {
  std::vector<std::pair<int16_t, std::string>> cases;
  for (const RunTimeErrorText& t : RunTimeErrorTexts()) cases.emplace_back(t.number, t.description);
  for (int16_t n : std::initializer_list<int16_t>{0, 1, 8, 12, 99, -5}) cases.emplace_back(n, "Unprintable error");
  for (const auto& [number, description] : cases) {
    const PageCopy s = ScreenFor(10, number, "P");
    EXPECT_EQ(s.Row(11).substr(5, description.size() + 1), description + " ") << number;
  }
}

TEST_F(RtErrorTest, LineNumberTexts) {
  struct Case {
    float line;
    const char* text;
  } cases[] = {
      {1250, " 1250"}, {0, " 0"},        {1, " 1"},         {65529, " 65529"},
      {-3, "-3"},      {2.5f, " 2.5"},   {-0.25f, "-.25"},  {0.01f, " .01"},
      {1234567, " 1234567"},            {12345678, " 1.234568E+07"},
      {10000000, " 1E+07"},             {0.001f, " 1E-03"},
  };
  for (const Case& c : cases) EXPECT_EQ(LineNumberText(c.line), c.text) << c.line;
}

TEST_F(RtErrorTest, SpaceTogglesWithTheScreenBeneathAndAnyKeyBringsTheErrorBack) {
  testing::DrawBusyPage();
  Cursor(4, 4);
  const PageCopy struck = PageCopy::Now();
  std::vector<PageCopy> at_wait;
  keys_.on_wait = [&] { at_wait.push_back(PageCopy::Now()); };
  keys_.KeyAt(100, kSpace);
  keys_.KeyAt(200, kF1);  // any key at all brings the error screen back
  keys_.KeyAt(300, kSpace);
  keys_.KeyAt(400, kSpace);
  keys_.KeyAt(500, PcKey::Char('q'));

  RTERROR(100, 61, "XSTRUC");
  ASSERT_EQ(at_wait.size(), 5u);
  const PageCopy& error = at_wait[0];
  EXPECT_EQ(error.Row(11).substr(5, 9), "Disk full");
  for (size_t i : {1, 3}) EXPECT_TRUE(at_wait[i].SameCells(struck)) << i;
  for (size_t i : {2, 4}) EXPECT_TRUE(at_wait[i].SameCells(error)) << i;
  EXPECT_TRUE(PageCopy::Now().SameCells(error));  // returns with the error showing
  EXPECT_EQ(keys_.keys_left(), 0u);
  EXPECT_EQ(FileText(dir_ / "KORVAN1.BAT"), "<missing>");
}

TEST_F(RtErrorTest, AnyOtherKeyLeavesAfterOneKey) {
  // An extended key is one key too: nothing of it is left for the caller.
  for (PcKey key : {PcKey::Char('x'), testing::kEnter, PcKey::Char(27), kF1,
                    PcKey::Extended(platform::scan::kDown)}) {
    keys_.waits = 0;
    keys_.KeyAt(keys_.now_ms + 100, key);
    keys_.KeyAt(keys_.now_ms + 200, PcKey::Char('n'));
    RTERROR(1, 53, "XSTRUC");
    EXPECT_EQ(keys_.waits, 1);
    ASSERT_EQ(keys_.keys_left(), 1u);
    PcKey next;
    ASSERT_EQ(keys_.WaitKey(-1, &next), platform::KeyWait::kKey);
    EXPECT_EQ(next, PcKey::Char('n'));
  }
}

TEST_F(RtErrorTest, FilesAndIndexChannelsAreClosedBeforeTheFirstKey) {
  OpenDataFile(3, "DATA.TXT");
  OpenDataFile(9, "MORE.TXT");
  const int16_t channel = OpenIndex("ERR.IX");
  bool closed_at_first_wait = false;
  keys_.on_wait = [&] {
    if (keys_.waits == 1)
      closed_at_first_wait = FindProgramFile(3) == nullptr && FindProgramFile(9) == nullptr &&
                             LastFunction() == index::kCloseAll;
  };
  keys_.Key(kSpace);  // typed before the error: discarded
  keys_.KeyAt(100, PcKey::Char('x'));
  RTERROR(5, 57, "XSTRUC");
  EXPECT_TRUE(closed_at_first_wait);
  EXPECT_EQ(keys_.waits, 1);  // the space did not toggle
  EXPECT_EQ(ReadError(channel), index::kNotOpen);
}

TEST_F(RtErrorTest, MemoryErrorsLeaveTheBatchFileAndEndTheProgram) {
  for (int16_t number : std::initializer_list<int16_t>{7, 14}) {
    SCOPED_TRACE(number);
    std::remove((dir_ / "KORVAN1.BAT").c_str());
    keys_.KeyAt(keys_.now_ms + 100, kSpace);
    keys_.KeyAt(keys_.now_ms + 200, kSpace);
    keys_.KeyAt(keys_.now_ms + 300, PcKey::Char('x'));
    EXPECT_EQ(RtErrorEnding(20, number, "XSTRUC"), kExitError);
    EXPECT_EQ(FileText(dir_ / "KORVAN1.BAT"), "KORVAN3\r\n");
    EXPECT_EQ(CursorAt(), std::make_pair(24, 1));
    EXPECT_EQ(FindProgramFile(1), nullptr);
  }
  // Any other error returns and writes nothing.
  std::remove((dir_ / "KORVAN1.BAT").c_str());
  keys_.KeyAt(keys_.now_ms + 100, PcKey::Char('x'));
  EXPECT_EQ(RtErrorEnding(20, 53, "XSTRUC"), -1);
  EXPECT_EQ(FileText(dir_ / "KORVAN1.BAT"), "<missing>");
}

TEST_F(RtErrorTest, BatchFileReplacesAnOldOneInAnyCase) {
  { std::ofstream(dir_ / "korvan1.bat") << "OLD LINE\r\nSECOND\r\n"; }
  keys_.Key(PcKey::Char('x'));
  keys_.KeyAt(100, PcKey::Char('x'));  // FLUSHKB takes the first
  EXPECT_EQ(RtErrorEnding(1, 14, "XSTRUC"), kExitError);
  EXPECT_EQ(FileText(dir_ / "korvan1.bat"), "KORVAN3\r\n");
}

TEST_F(RtErrorTest, GoneKeyboardCountsAsAnyOtherKey) {
  EXPECT_EQ(RtErrorEnding(1, 53, "XSTRUC"), -1);
  EXPECT_EQ(RtErrorEnding(1, 7, "XSTRUC"), kExitError);
  EXPECT_EQ(FileText(dir_ / "KORVAN1.BAT"), "KORVAN3\r\n");
}

TEST_F(RtErrorTest, TrapShowsARaisedErrorAtItsLineAndReturnsIt) {
  uint32_t raised_at = 0;
  std::string row9;
  keys_.on_wait = [&] { row9 = Row(9, 3, 60); };
  keys_.KeyAt(100, PcKey::Char('x'));
  auto trapped = RunTrapped(
      "XSTRUC",
      [&] {
        raised_at = __LINE__ + 1;
        throw RunTimeError(rte::kPathNotFound);
      },
      3);
  ASSERT_TRUE(trapped);
  EXPECT_EQ(trapped->number, 76);
  EXPECT_EQ(trapped->line, float(raised_at));
  EXPECT_EQ(keys_.beeps, 3);
  EXPECT_EQ(row9.substr(0, 22 + std::to_string(raised_at).size() + 18),
            " The error is in line " + std::to_string(raised_at) + " of program XSTRUC");
}

TEST_F(RtErrorTest, TrapLetsANormalEndPassAndTakesMemoryExhaustionAsError7) {
  const PageCopy before = PageCopy::Now();
  bool ran = false;
  EXPECT_FALSE(RunTrapped("XSTRUC", [&] { ran = true; }, 3));
  EXPECT_TRUE(ran);
  EXPECT_EQ(keys_.beeps, 0);
  EXPECT_EQ(keys_.waits, 0);
  EXPECT_TRUE(PageCopy::Now().SameCells(before));

  std::string description;
  keys_.on_wait = [&] { description = Row(11, 6, 18); };
  keys_.KeyAt(100, PcKey::Char('x'));
  try {
    RunTrapped("XSTRUC", [] { throw std::bad_alloc(); });
    ADD_FAILURE() << "the trap returned after error 7";
  } catch (const ProgramEnded& end) {
    EXPECT_EQ(end.exit_code, kExitError);
  }
  EXPECT_EQ(description, "Out of memory");
}

}  // namespace
}  // namespace korvan::applib
