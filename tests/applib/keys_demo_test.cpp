// The keyboard reader and the error screens as a user meets them: the test
// program keys_demo in a pseudo-terminal, read back through libvterm. Where
// it matters that files and index channels were closed, the program runs
// against an index engine served from this test process, and the test looks
// at the channel itself (a read on it answers "File not open") and at the
// program's open descriptors in /proc.
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applib/client/ix_client.h"
#include "host/testing/test_service.h"
#include "index/request.h"
#include "platform/testing/scratch_dir.h"
#include "tests/harness/terminal_session.h"

namespace korvan::harness {
namespace {

constexpr int kClockRow = 1;  // row 2, column 72 of the program
constexpr int kClockCol = 71;
constexpr int kEchoRow = 21;
constexpr int kReturnedRow = 23;
constexpr int kTickMs = 5000;  // bound of a wait for one tick of the clock

// The screen as the user sees it: every cell's character and attribute, and
// the cursor.
struct Shot {
  std::vector<uint8_t> cells;
  int row = 0, col = 0;
  bool cursor_visible = false;

  static Shot Of(const TerminalSession& s) {
    Shot shot;
    for (int r = 0; r < s.rows(); ++r)
      for (int c = 0; c < s.columns(); ++c) {
        shot.cells.push_back(s.Cp437At(r, c));
        shot.cells.push_back(s.AttributeAt(r, c));
      }
    shot.row = s.cursor_row();
    shot.col = s.cursor_col();
    shot.cursor_visible = s.cursor_visible();
    return shot;
  }
  bool SameCells(const Shot& o) const { return cells == o.cells; }
};

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The line of keys_demo.cpp at which E raises its error.
int RaisedLine() {
  std::ifstream in(KEYS_DEMO_SOURCE);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n)
    if (line.find("// raised here") != std::string::npos) return n;
  return -1;
}

// True when the program has `name` open (a descriptor on a file of that name).
bool HasOpen(pid_t pid, const std::string& name) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    char target[4096];
    ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    const std::string t = target;
    if (t.size() >= name.size() + 1 && t.compare(t.size() - name.size() - 1, std::string::npos,
                                                 "/" + name) == 0)
      found = true;
  }
  closedir(d);
  return found;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string ClockText(const TerminalSession& s) {
  return s.RowText(kClockRow).substr(kClockCol, 8);
}

// True when the program's own screen is up in full, the cursor in its place.
bool ShowsTheProgram(const TerminalSession& t) {
  static const std::regex time("\\d\\d:\\d\\d:\\d\\d");
  return t.RowText(0).find("KEYS DEMO") != std::string::npos &&
         std::regex_match(ClockText(t), time) &&
         t.RowText(16).find("FILE 3 OPEN") != std::string::npos && t.cursor_row() == 19 &&
         t.cursor_col() == 9;
}

// True when the screen shows `lines` from the top and nothing else.
bool ShowsOnly(const TerminalSession& s, const std::vector<std::string>& lines) {
  for (int row = 0; row < s.rows(); ++row) {
    const std::string text = row < int(lines.size()) ? lines[row] : "";
    if (Trimmed(s.RowText(row)) != text) return false;
  }
  return true;
}

class KeysDemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    ASSERT_TRUE(server_.ok());
    applib::IxUseService(server_.socket_path());
  }
  void TearDown() override { applib::IxUseService(""); }

  // keys_demo with `args`, with or without the index service, in the
  // scratch directory; null (with a failure) unless it drew its screen.
  std::unique_ptr<TerminalSession> Start(std::vector<std::string> args, bool with_service,
                                         std::vector<std::string> env = {}) {
    SessionOptions o;
    o.directory = dir_.path();
    o.env = std::move(env);
    o.env.push_back("KELM_SOCKET=" + (with_service ? server_.socket_path() : std::string()));
    std::string error;
    auto s = TerminalSession::Start(KEYS_DEMO, args, o, &error);
    EXPECT_TRUE(s) << error;
    if (!s) return nullptr;
    if (!s->WaitUntil([](const TerminalSession& t) { return ShowsTheProgram(t); })) {
      ADD_FAILURE() << "keys_demo did not draw its screen\n" << s->Dump();
      return nullptr;
    }
    return s;
  }
  std::unique_ptr<TerminalSession> StartWithoutClock(bool with_service = false) {
    return Start({"--clock-row", "0"}, with_service);
  }

  // The channel the program shows on row 16, -1 when none.
  static int16_t ShownChannel(const TerminalSession& s) {
    std::smatch m;
    const std::string row = s.RowText(15);
    return std::regex_search(row, m, std::regex("CHANNEL (\\d+)")) ? int16_t(std::stoi(m[1]))
                                                                   : -1;
  }
  // The error a read of "DEMOKEY" on `channel` gets through this process's
  // own connection: 0 while the channel is open, 10 once it was closed.
  static int16_t ReadError(int16_t channel) {
    int16_t rec = 0, err = -1;
    applib::IXREAD(channel, "DEMOKEY", rec, err);
    return err;
  }


  platform::testing::ScratchDir dir_;
  host::testing::TestService server_;
};

TEST_F(KeysDemoTest, ClockTicksWhileGetkeyWaits) {
  auto s = Start({}, false);
  ASSERT_TRUE(s);
  const std::regex time("\\d\\d:\\d\\d:\\d\\d");
  std::string seen = ClockText(*s);
  ASSERT_TRUE(std::regex_match(seen, time)) << s->Dump();
  for (int tick = 0; tick < 2; ++tick) {
    ASSERT_TRUE(s->WaitUntil([&](const TerminalSession& t) { return ClockText(t) != seen; },
                             kTickMs))
        << "the clock stood still at " << seen << "\n" << s->Dump();
    seen = ClockText(*s);
    EXPECT_TRUE(std::regex_match(seen, time)) << seen;
    EXPECT_EQ(s->AttributeAt(kClockRow, kClockCol), 0x17) << "normal colours";
    EXPECT_EQ(s->cursor_row(), 19);
    EXPECT_EQ(s->cursor_col(), 9);
    EXPECT_TRUE(s->cursor_visible());
  }
}

struct Dialogue {
  const char* name;
  Key key;
  std::vector<std::string> lines;
};

const Dialogue kDialogues[] = {
    {"interrupt",
     Key::kF10,
     {"YOU HAVE PRESSED THE INTERRUPT KEY!!!", "",
      "DO YOU REALLY WISH TO INTERRUPT THIS PROGRAM?",
      "a) IF YOU DO, PRESS THE INTERRUPT KEY AGAIN AND THE PROGRAM WILL",
      "   CLOSE ALL FILES AND GIVE CONTROL TO THE OPERATING SYSTEM", "",
      "b) PRESS ANY OTHER KEY TO CONTINUE WITH THE PROGRAM", ""}},
    {"command processor",
     Key::kF9,
     {"YOU HAVE PRESSED THE 'EXECUTE COMMAND PROCESSOR' KEY!!!", "",
      "DO YOU REALLY WISH TO ENTER SYSTEM COMMANDS?",
      "a) IF YOU DO, PRESS THE EXECUTE KEY AGAIN AND THE PROGRAM WILL",
      "   GIVE UP CONTROL TO THE OPERATING SYSTEM", "",
      "b) PRESS ANY OTHER KEY TO CONTINUE WITH THE PROGRAM", ""}},
};

TEST_F(KeysDemoTest, HotKeyDialogueThenAnyOtherKeyRestoresScreenAndCursorExactly) {
  for (const Dialogue& d : kDialogues) {
    SCOPED_TRACE(d.name);
    auto s = StartWithoutClock();
    ASSERT_TRUE(s);
    const Shot before = Shot::Of(*s);

    ASSERT_TRUE(s->Press(d.key, kCtrl));
    ASSERT_TRUE(s->WaitUntil([&](const TerminalSession& t) { return ShowsOnly(t, d.lines); }))
        << s->Dump();
    EXPECT_EQ(s->AttributeAt(0, 0), 0x17) << "the console colour";

    ASSERT_TRUE(s->Press(Key::kF1));  // any other key
    ASSERT_TRUE(s->WaitUntil([&](const TerminalSession& t) { return Shot::Of(t).SameCells(before); }))
        << s->Dump();
    ASSERT_TRUE(s->WaitUntil([&](const TerminalSession& t) {
      return t.cursor_row() == before.row && t.cursor_col() == before.col;
    })) << s->Dump();
    EXPECT_EQ(s->cursor_visible(), before.cursor_visible);

    s->Type("a");  // the next key is the one returned
    ASSERT_TRUE(s->WaitForRowText(kEchoRow, "KEY 1: 61")) << s->Dump();
  }
}

TEST_F(KeysDemoTest, AfterADialogueTheClockStandsStillUntilTheNextKey) {
  auto s = Start({}, false);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Press(Key::kF10, kCtrl));
  ASSERT_TRUE(s->WaitForRowText(0, "YOU HAVE PRESSED THE INTERRUPT KEY!!!")) << s->Dump();
  s->Type("x");
  ASSERT_TRUE(s->WaitUntil([](const TerminalSession& t) { return ShowsTheProgram(t); }))
      << s->Dump();
  const std::string stopped = ClockText(*s);
  EXPECT_FALSE(s->WaitUntil([&](const TerminalSession& t) { return ClockText(t) != stopped; },
                            2500))
      << "the clock ran on after the dialogue";

  s->Type("a");
  ASSERT_TRUE(s->WaitForRowText(kEchoRow, "KEY 1: 61")) << s->Dump();
  EXPECT_TRUE(s->WaitUntil([&](const TerminalSession& t) { return ClockText(t) != stopped; },
                           kTickMs))
      << "the next GETKEY runs the clock again";
}

TEST_F(KeysDemoTest, InterruptKeyTwiceClosesEverythingAndEndsNormally) {
  auto s = StartWithoutClock(true);
  ASSERT_TRUE(s);
  const int16_t channel = ShownChannel(*s);
  ASSERT_GE(channel, 0) << s->Dump();
  ASSERT_EQ(ReadError(channel), 0);

  ASSERT_TRUE(s->Press(Key::kF10, kCtrl));
  ASSERT_TRUE(s->WaitForRowText(0, "YOU HAVE PRESSED THE INTERRUPT KEY!!!")) << s->Dump();
  ASSERT_TRUE(s->Press(Key::kF10, kCtrl));
  int status = -1;
  ASSERT_TRUE(s->WaitForExit(&status)) << s->Dump();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(s->modes_restored());
  EXPECT_EQ(ReadError(channel), index::kNotOpen);
}

TEST_F(KeysDemoTest, CommandKeyTwiceRunsTheShellAndDrawsTheScreenAgain) {
  const std::string marker = dir_ / "shell-ran";
  const std::string shell = dir_ / "shell.sh";
  {
    std::ofstream script(shell);
    script << "#!/bin/sh\necho ran > '" << marker << "'\nread answer\nexit 0\n";
  }
  ASSERT_EQ(chmod(shell.c_str(), 0755), 0);
  auto s = Start({"--clock-row", "0"}, false, {"SHELL=" + shell});
  ASSERT_TRUE(s);
  const Shot before = Shot::Of(*s);

  ASSERT_TRUE(s->Press(Key::kF9, kCtrl));
  ASSERT_TRUE(s->WaitForRowText(0, "'EXECUTE COMMAND PROCESSOR'")) << s->Dump();
  ASSERT_TRUE(s->Press(Key::kF9, kCtrl));
  ASSERT_TRUE(s->WaitForRowText(
      0, "TO RETURN TO THE CURRENT PROGRAM ENTER 'EXIT' AND PRESS THE RETURN KEY"))
      << s->Dump();
  // The shell runs on the cleared screen, the cursor shown, in the user's
  // modes.
  ASSERT_TRUE(s->WaitUntil([&](const TerminalSession& t) {
    for (int row = 1; row < 23; ++row)
      if (!Trimmed(t.RowText(row)).empty()) return false;
    return FileText(marker) == "ran\n" && t.cursor_visible() && t.modes_restored();
  })) << "marker: " << FileText(marker) << "\n" << s->Dump();

  s->Type("exit\r");
  ASSERT_TRUE(s->WaitUntil([&](const TerminalSession& t) { return Shot::Of(t).SameCells(before); }))
      << s->Dump();
  ASSERT_TRUE(s->WaitUntil([&](const TerminalSession& t) {
    return t.cursor_row() == before.row && t.cursor_col() == before.col && !t.cursor_visible();
  })) << "the cursor back in place, hidden\n" << s->Dump();
  EXPECT_FALSE(s->modes_restored()) << "the program's own modes again";

  s->Type("a");
  ASSERT_TRUE(s->WaitForRowText(kEchoRow, "KEY 1: 61")) << s->Dump();
}

TEST_F(KeysDemoTest, RunTimeErrorScreenClosesEverythingAndTogglesWithTheScreenBeneath) {
  auto s = StartWithoutClock(true);
  ASSERT_TRUE(s);
  const int16_t channel = ShownChannel(*s);
  ASSERT_GE(channel, 0) << s->Dump();
  ASSERT_EQ(ReadError(channel), 0);
  ASSERT_TRUE(HasOpen(s->pid(), "DATA.TXT"));
  const Shot struck = Shot::Of(*s);

  const std::string line = std::to_string(RaisedLine());
  std::string sentence = " The error is in line " + line + " of program KEYSDEMO";
  sentence.resize(76, ' ');  // the inside of the box, columns 3-78
  s->Type("E");
  ASSERT_TRUE(s->WaitUntil([&](const TerminalSession& t) {
    return t.RowText(6).find(" A Run-Time Error Has Occurred in KORVAN ") != std::string::npos &&
           t.RowText(17).find(" Press any other key to terminate KORVAN") != std::string::npos &&
           t.Cp437At(19, 78) == 0xBC && t.cursor_row() == 17;
  })) << s->Dump();
  EXPECT_EQ(s->RowCp437(8).substr(2, 76), sentence);
  EXPECT_EQ(s->RowCp437(9).substr(2, 20), " Error Description: ");
  EXPECT_EQ(s->RowCp437(10).substr(5, 15), "File not found ");
  EXPECT_EQ(s->RowCp437(16).substr(2, 71),
            " Press SPACE BAR to toggle between this screen and the original screen ");
  EXPECT_EQ(s->Cp437At(5, 1), 0xC9);
  EXPECT_EQ(s->Cp437At(19, 78), 0xBC);
  EXPECT_EQ(s->AttributeAt(5, 1), 0x07);
  EXPECT_EQ(s->AttributeAt(6, 2), 0x71) << "the heading reversed";
  EXPECT_EQ(s->AttributeAt(8, 2), 0x17);
  // Before the first key: every file and index channel closed.
  EXPECT_FALSE(HasOpen(s->pid(), "DATA.TXT"));
  EXPECT_EQ(ReadError(channel), index::kNotOpen);
  const Shot error = Shot::Of(*s);

  // Space shows the screen on which the error struck; any key brings the
  // error screen back; again.
  for (Key back : {Key::kF2, Key::kEnter}) {
    s->Type(" ");
    ASSERT_TRUE(s->WaitUntil([&](const TerminalSession& t) { return Shot::Of(t).SameCells(struck); }))
        << s->Dump();
    ASSERT_TRUE(s->Press(back));
    ASSERT_TRUE(s->WaitUntil([&](const TerminalSession& t) { return Shot::Of(t).SameCells(error); }))
        << s->Dump();
  }

  // A function key is any other key: back to the program, the screen as it is.
  ASSERT_TRUE(s->Press(Key::kF3));
  ASSERT_TRUE(s->WaitForRowText(kReturnedRow, "RETURNED FROM ERROR 53")) << s->Dump();
  EXPECT_TRUE(s->ScreenHas("A Run-Time Error Has Occurred in KORVAN"));
  EXPECT_EQ(FileText(dir_ / "KORVAN1.BAT"), "<missing>");
  s->Type("a");
  ASSERT_TRUE(s->WaitForRowText(kEchoRow, "KEY 1: 61")) << "keys are read again\n" << s->Dump();
}

TEST_F(KeysDemoTest, MemoryErrorsLeaveTheSessionEndBatchFileAndEndTheProgram) {
  struct Case {
    const char* number;
    const char* description;
  } cases[] = {{"7", "Out of memory"}, {"14", "Out of string space"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    std::remove((dir_ / "KORVAN1.BAT").c_str());
    auto s = Start({"--clock-row", "0", "--error", c.number}, false);
    ASSERT_TRUE(s);
    s->Type("E");
    ASSERT_TRUE(s->WaitForRowText(10, c.description)) << s->Dump();
    s->Type(" ");
    ASSERT_TRUE(s->WaitForRowText(16, "FILE 3 OPEN")) << "the screen beneath\n" << s->Dump();
    s->Type("x");
    ASSERT_TRUE(s->WaitForRowText(10, c.description)) << s->Dump();
    EXPECT_EQ(FileText(dir_ / "KORVAN1.BAT"), "<missing>") << "not before the last key";
    s->Type("x");
    int status = -1;
    ASSERT_TRUE(s->WaitForExit(&status)) << s->Dump();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_TRUE(s->modes_restored());
    EXPECT_EQ(FileText(dir_ / "KORVAN1.BAT"), "KORVAN3\r\n");
  }
}

TEST_F(KeysDemoTest, FatalIndexErrorScreenWordForWord) {
  auto s = StartWithoutClock(true);
  ASSERT_TRUE(s);
  const int16_t channel = ShownChannel(*s);
  ASSERT_GE(channel, 0) << s->Dump();

  s->Type("F");
  auto number = [](int v) { return (v < 0 ? "" : " ") + std::to_string(v) + " "; };
  const std::vector<std::string> expected = {
      "THE FOLLOWING FATAL KELM ERROR HAS OCCURRED IN PROGRAM KEYSDEMO : -",
      "",
      "Key already on file for write key request",
      "",
      "Filename       : KEYS.IX",  // then zero bytes, shown blank
      "Duplicate flag : U",
      "Key in         : DEMOKEY",  // 110 characters: two rows
      "",
      "Key out        :",
      "Channel no.    : " + number(channel),
      "Key length     :  8 ",
      "Function code  :  10 ",
      "Data record in :  1 ",
      "Data record out:",
      "Error code     :  9 ",
      "Compiled flag  :  0 ",
      "",
      "Please make a note of the above, and then press a key",
      "to allow the program to make a controlled shutdown",
  };
  // Key out and data record out carry no result of a write: only their labels
  // are known.
  auto row_matches = [&](const TerminalSession& t, int row) {
    const std::string want = row < int(expected.size()) ? Trimmed(expected[row]) : "";
    const std::string got = Trimmed(t.RowText(row));
    return row == 8 || row == 13 ? got.compare(0, want.size(), want) == 0 : got == want;
  };
  s->WaitUntil([&](const TerminalSession& t) {
    for (int row = 0; row < t.rows(); ++row)
      if (!row_matches(t, row)) return false;
    return true;
  });
  for (int row = 0; row < s->rows(); ++row)
    EXPECT_TRUE(row_matches(*s, row)) << row << ": " << s->RowText(row);
  EXPECT_EQ(s->AttributeAt(0, 0), 0x07);
  EXPECT_EQ(s->cursor_row(), 19);
  EXPECT_EQ(s->cursor_col(), 0);
  EXPECT_EQ(ReadError(channel), 0) << "nothing closed before the key";

  s->Type("x");
  int status = -1;
  ASSERT_TRUE(s->WaitForExit(&status)) << s->Dump();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_TRUE(s->modes_restored());
  EXPECT_EQ(ReadError(channel), index::kNotOpen);
}

}  // namespace
}  // namespace korvan::harness
