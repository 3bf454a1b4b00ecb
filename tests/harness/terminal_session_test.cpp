// The terminal layer as a user meets it: the demo program in a
// pseudo-terminal, read back through libvterm.
#include "tests/harness/terminal_session.h"

#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvan::harness {
namespace {

constexpr int kStatusRow = 23;

std::unique_ptr<TerminalSession> StartDemo(const SessionOptions& options = {},
                                           std::vector<std::string> args = {}) {
  std::string error;
  auto s = TerminalSession::Start(DEMO_PROGRAM, args, options, &error);
  EXPECT_TRUE(s) << error;
  if (s && !s->WaitForRowText(kStatusRow, "READY")) {
    ADD_FAILURE() << "the demo did not draw its page\n" << s->Dump();
    return nullptr;
  }
  return s;
}

SessionOptions Term(const std::string& term) {
  SessionOptions o;
  o.term = term;
  return o;
}

// The terminal types the screen tests run on: as many colours as the
// machine offers, eight, and the linux console's description.
std::vector<std::string> ColourTerms() {
  std::vector<std::string> terms = {DefaultTerm()};
  for (const char* t : {"xterm", "linux"}) {
    if (HasTerminfo(t) && t != terms[0]) terms.push_back(t);
  }
  return terms;
}

TEST(DemoScreenTest, BoxesAndEveryCodePageCharacterReadBack) {
  for (const std::string& term : ColourTerms()) {
    SCOPED_TRACE(term);
    auto s = StartDemo(Term(term));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->RowText(2).substr(0, 3 * 20), "┌──────────────────┐");
    EXPECT_EQ(s->Cell(2, 22).codepoint, U'╔');
    EXPECT_EQ(s->Cell(6, 41).codepoint, U'╝');
    EXPECT_EQ(s->Cell(4, 0).codepoint, U'│');
    EXPECT_EQ(s->Cell(4, 22).codepoint, U'║');
    for (int i = 0; i < 40; ++i) EXPECT_EQ(s->Cp437At(8, i), 0xB3 + i) << i;
    for (int code = 0; code < 256; ++code) {
      int expected = code == 0 ? 0x20 : code;  // NUL shows blank
      EXPECT_EQ(s->Cp437At(10 + code / 64, code % 64), expected) << std::hex << code;
    }
    EXPECT_EQ(s->Cell(10, 1).codepoint, U'☺');
    EXPECT_EQ(s->Cell(13, 0x1B).codepoint, U'█');
  }
}

TEST(DemoScreenTest, AttributeBytesShowAsTheirColours) {
  for (const std::string& term : ColourTerms()) {
    SCOPED_TRACE(term);
    auto s = StartDemo(Term(term));
    ASSERT_TRUE(s);
    EXPECT_NE(s->RowText(0).find("COLOUR"), std::string::npos) << s->Dump();
    EXPECT_EQ(s->AttributeAt(0, 1), 0x1F);
    EXPECT_EQ(s->AttributeAt(2, 22), 0x1E);
    for (int fg = 0; fg < 16; ++fg) EXPECT_EQ(s->AttributeAt(15, fg), fg) << fg;
    for (int bg = 0; bg < 8; ++bg) EXPECT_EQ(s->AttributeAt(16, bg), (bg << 4) | 0x0F) << bg;
    EXPECT_EQ(s->AttributeAt(17, 0), 0x8E);
    EXPECT_TRUE(s->Cell(17, 0).blink);
    EXPECT_EQ(s->AttributeAt(17, 2), 0x70);
    EXPECT_EQ(s->AttributeAt(17, 8), 0x07);
  }
}

TEST(DemoScreenTest, MonochromeTerminalIsTheMonochromeAdapter) {
  if (!HasTerminfo("xterm-mono")) GTEST_SKIP() << "no xterm-mono description";
  auto s = StartDemo(Term("xterm-mono"));
  ASSERT_TRUE(s);
  EXPECT_NE(s->RowText(0).find("MONO"), std::string::npos) << s->Dump();
  EXPECT_TRUE(s->Cell(17, 2).reverse);
  EXPECT_EQ(s->AttributeAt(17, 2), 0x70);
  EXPECT_TRUE(s->Cell(17, 6).bold);
  EXPECT_EQ(s->AttributeAt(17, 6), 0x0F);
  EXPECT_TRUE(s->Cell(17, 4).underline);
  EXPECT_EQ(s->AttributeAt(17, 4), 0x01);
  EXPECT_EQ(s->AttributeAt(17, 8), 0x07);
  EXPECT_EQ(s->Cp437At(2, 0), 0xDA);
}

TEST(DemoScreenTest, SmallTerminalShowsAMessageUntilItGrows) {
  SessionOptions small;
  small.rows = 24;
  std::string error;
  auto s = TerminalSession::Start(DEMO_PROGRAM, {}, small, &error);
  ASSERT_TRUE(s) << error;
  ASSERT_TRUE(s->WaitForText("80 x 25")) << s->Dump();
  EXPECT_TRUE(s->ScreenHas("80 x 24")) << s->Dump();
  EXPECT_FALSE(s->ScreenHas("KORVAN")) << s->Dump();
  EXPECT_FALSE(s->cursor_visible());

  s->Resize(25, 80);
  ASSERT_TRUE(s->WaitForText("KORVAN TERMINAL DEMO")) << s->Dump();
  EXPECT_FALSE(s->ScreenHas("Enlarge")) << s->Dump();
  EXPECT_TRUE(s->cursor_visible());

  s->Resize(20, 60);
  ASSERT_TRUE(s->WaitForText("60 x 20")) << s->Dump();
  s->Press(Key::kF2);  // keys still arrive meanwhile
  s->Resize(30, 100);
  ASSERT_TRUE(s->WaitForRowText(kStatusRow, "KEY 1: 00 3C")) << s->Dump();
  EXPECT_EQ(s->Cp437At(2, 0), 0xDA) << "the page sits in the top left corner";
  EXPECT_EQ(s->Cp437At(2, 19), 0xBF);
  EXPECT_EQ(s->cursor_row(), 21);
  EXPECT_EQ(s->cursor_col(), 10);
}

TEST(DemoScreenTest, TerminalTypeThatCannotShowThePageIsNamed) {
  for (const char* term : {"no-such-terminal", "dumb"}) {
    SCOPED_TRACE(term);
    std::string error;
    auto s = TerminalSession::Start(DEMO_PROGRAM, {}, Term(term), &error);
    ASSERT_TRUE(s) << error;
    int status = 0;
    ASSERT_TRUE(s->WaitForExit(&status));
    EXPECT_TRUE(s->ScreenHas(std::string("cannot show the screen on terminal type \"") + term))
        << s->Dump();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "the keyboard reports its end";
    EXPECT_TRUE(s->modes_restored());
  }
}

TEST(DemoScreenTest, CursorPositionAndShape) {
  auto s = StartDemo();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->cursor_row(), 21);
  EXPECT_EQ(s->cursor_col(), 10);
  EXPECT_TRUE(s->cursor_visible());

  s->Type("H");
  ASSERT_TRUE(s->WaitUntil([](const TerminalSession& t) { return !t.cursor_visible(); }))
      << "hidden shape";
  s->Type("N");
  ASSERT_TRUE(s->WaitUntil([](const TerminalSession& t) { return t.cursor_visible(); }))
      << "normal shape";
  if (s->screen().cursor_blinking()) GTEST_SKIP() << "terminal type shows no cursor styles";
  s->Type("B");
  // The shape arrives before the presenter has put the cursor back in place,
  // so the wait is for both: a cursor seen on its way there is no failure.
  EXPECT_TRUE(s->WaitUntil([](const TerminalSession& t) {
    return t.cursor_visible() && t.screen().cursor_blinking() && t.cursor_row() == 21 &&
           t.cursor_col() == 10;
  })) << "block shape as the very visible cursor, in place: " << s->cursor_row() << ","
      << s->cursor_col();
}

TEST(DemoScreenTest, PauseShowsThePageAndKeepsTheKeys) {
  auto s = StartDemo();
  ASSERT_TRUE(s);
  s->Type("P");
  ASSERT_TRUE(s->WaitUntil([](const TerminalSession& t) {
    return t.output().find("PAUSING") != std::string::npos;
  })) << "the page is shown while the program pauses";
  s->Press(Key::kF5);
  ASSERT_TRUE(s->WaitForRowText(22, "PAUSE OVER")) << s->Dump();
  EXPECT_TRUE(s->WaitForRowText(kStatusRow, "KEY 2: 00 3F")) << "a key typed meanwhile waits";
}

TEST(DemoScreenTest, WaitsWithATimeoutTickWithoutKeys) {
  auto s = StartDemo({}, {"--tick-ms", "20"});
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->WaitForRowText(19, "TICKS 3")) << s->Dump();
}

TEST(TerminalSessionTest, WaitsAreBoundedAndSeeTheProgramEnd) {
  auto s = StartDemo({}, {"--tick-ms", "600000"});
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->WaitForText("NOT ON THE SCREEN", 50));
  EXPECT_TRUE(s->WaitForQuiet(50)) << "an idle program is quiet";
  EXPECT_FALSE(s->WaitForExit(nullptr, 50)) << "still running";
  s->Type("q");
  EXPECT_FALSE(s->WaitForText("NOT ON THE SCREEN")) << "ends at the program's end, not the timeout";
  EXPECT_TRUE(s->WaitForExit());
  EXPECT_TRUE(s->WaitForQuiet(50));
  EXPECT_NE(s->output().find("KORVAN TERMINAL DEMO"), std::string::npos);
}

// Presses one key after another and reads back the code each produced.
struct KeyCase {
  std::string name;
  std::function<void(TerminalSession&)> press;
  std::string code;
};

void ExpectCodes(TerminalSession& s, const std::vector<KeyCase>& cases) {
  int count = 0;
  for (const KeyCase& c : cases) {
    c.press(s);
    std::string expected = "KEY " + std::to_string(++count) + ": " + c.code;
    if (!s.WaitForRowText(kStatusRow, expected, 5000)) {
      ADD_FAILURE() << c.name << ": wanted " << expected << ", got " << s.RowText(kStatusRow);
      return;  // the counts of later keys would be off
    }
  }
}

KeyCase Pressed(const std::string& name, Key key, int mods, const std::string& code) {
  return {name, [=](TerminalSession& s) { s.Press(key, mods); }, code};
}
KeyCase Typed(const std::string& text, const std::string& code) {
  return {"typed " + text, [=](TerminalSession& s) { s.Type(text); }, code};
}
KeyCase Sent(const std::string& name, const std::string& bytes, const std::string& code) {
  return {name, [=](TerminalSession& s) { s.Send(bytes); }, code};
}

TEST(DemoKeysTest, EachKeyArrivesAsItsPcCode) {
  auto s = StartDemo();
  ASSERT_TRUE(s);
  ExpectCodes(*s, {
      Pressed("F1", Key::kF1, 0, "00 3B"),          Pressed("F2", Key::kF2, 0, "00 3C"),
      Pressed("F3", Key::kF3, 0, "00 3D"),          Pressed("F4", Key::kF4, 0, "00 3E"),
      Pressed("F5", Key::kF5, 0, "00 3F"),          Pressed("F6", Key::kF6, 0, "00 40"),
      Pressed("F7", Key::kF7, 0, "00 41"),          Pressed("F8", Key::kF8, 0, "00 42"),
      Pressed("F9", Key::kF9, 0, "00 43"),          Pressed("F10", Key::kF10, 0, "00 44"),
      Pressed("F11", Key::kF11, 0, "00 85"),        Pressed("F12", Key::kF12, 0, "00 86"),
      Pressed("Home", Key::kHome, 0, "00 47"),      Pressed("Up", Key::kUp, 0, "00 48"),
      Pressed("PgUp", Key::kPageUp, 0, "00 49"),    Pressed("Left", Key::kLeft, 0, "00 4B"),
      Pressed("Right", Key::kRight, 0, "00 4D"),    Pressed("End", Key::kEnd, 0, "00 4F"),
      Pressed("Down", Key::kDown, 0, "00 50"),      Pressed("PgDn", Key::kPageDown, 0, "00 51"),
      Pressed("Ins", Key::kInsert, 0, "00 52"),     Pressed("Del", Key::kDelete, 0, "00 53"),
      Pressed("Enter", Key::kEnter, 0, "0D"),       Pressed("Backspace", Key::kBackspace, 0, "08"),
      Pressed("Tab", Key::kTab, 0, "09"),
      Pressed("Shift-Tab", Key::kTab, kShift, "00 0F"),
      Pressed("Shift-F1", Key::kF1, kShift, "00 54"),
      Pressed("Ctrl-F10", Key::kF10, kCtrl, "00 67"),
      Pressed("Alt-F2", Key::kF2, kAlt, "00 69"),
      Pressed("Ctrl-Left", Key::kLeft, kCtrl, "00 73"),
      Pressed("Ctrl-PgDn", Key::kPageDown, kCtrl, "00 76"),
      Typed("a", "61"),  Typed("Z", "5A"), Typed("7", "37"), Typed(" ", "20"),
      Typed("é", "82"),  Typed("£", "9C"), Typed("ñ", "A4"), Typed("░", "B0"),
      Typed("ß", "E1"),
  });
}

TEST(DemoKeysTest, SequencesOfOtherTerminalTypes) {
  auto s = StartDemo();
  ASSERT_TRUE(s);
  ExpectCodes(*s, {
      Sent("linux F1", "\x1b[[A", "00 3B"),        Sent("linux F5", "\x1b[[E", "00 3F"),
      Sent("linux Home", "\x1b[1~", "00 47"),      Sent("linux End", "\x1b[4~", "00 4F"),
      Sent("vt220 F4", "\x1bOS", "00 3E"),         Sent("vt220 Backspace", "\x08", "08"),
      Sent("rxvt F1", "\x1b[11~", "00 3B"),        Sent("rxvt Home", "\x1b[7~", "00 47"),
      Sent("keypad mode Up", "\x1bOA", "00 48"),   Sent("xterm Ctrl-Home", "\x1b[1;5H", "00 77"),
      Sent("Ctrl-@", std::string(1, '\0'), "00 03"),
  });
}

TEST(DemoKeysTest, ControlKeysArriveAsTheirCharacters) {
  // Flow control and the other line-editing keys are off; only the signal
  // keys keep their meaning (see DemoEndTest).
  auto s = StartDemo();
  ASSERT_TRUE(s);
  ExpectCodes(*s, {
      Sent("Ctrl-S", "\x13", "13"), Sent("Ctrl-Q", "\x11", "11"), Sent("Ctrl-V", "\x16", "16"),
      Sent("Ctrl-O", "\x0f", "0F"), Sent("Ctrl-J", "\n", "0A"),  Sent("Ctrl-A", "\x01", "01"),
      Sent("Ctrl-W", "\x17", "17"), Sent("Ctrl-U", "\x15", "15"), Sent("Ctrl-D", "\x04", "04"),
  });
}

TEST(DemoKeysTest, LoneEscArrivesAsEsc) {
  auto s = StartDemo();
  ASSERT_TRUE(s);
  ExpectCodes(*s, {Pressed("Esc", Key::kEsc, 0, "1B")});
  // Esc and a letter in one write are two keys, not a sequence.
  s->Send("\x1bx");
  EXPECT_TRUE(s->WaitForRowText(kStatusRow, "KEY 3: 78")) << s->RowText(kStatusRow);
}

// Each way out, after the program hid the cursor and switched the
// terminal to its own modes.
TEST(DemoEndTest, TerminalIsRestoredOnEveryWayOut) {
  struct Case {
    const char* name;
    std::function<void(TerminalSession&)> leave;
    int signal;  // 0: normal end with exit code 0
  } cases[] = {
      {"q", [](TerminalSession& s) { s.Type("q"); }, 0},
      {"SIGTERM", [](TerminalSession& s) { s.Kill(SIGTERM); }, SIGTERM},
      {"SIGHUP", [](TerminalSession& s) { s.Kill(SIGHUP); }, SIGHUP},
      {"Ctrl-C", [](TerminalSession& s) { s.Send("\x03"); }, SIGINT},
      {"Ctrl-\\", [](TerminalSession& s) { s.Send("\x1c"); }, SIGQUIT},
      {"crash", [](TerminalSession& s) { s.Type("S"); }, SIGSEGV},
      {"abort", [](TerminalSession& s) { s.Type("A"); }, SIGABRT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = StartDemo();
    ASSERT_TRUE(s);
    s->Type("H");
    ASSERT_TRUE(s->WaitUntil([](const TerminalSession& t) { return !t.cursor_visible(); }));
    ASSERT_TRUE(s->alternate_screen()) << "the program runs in the alternate screen";
    ASSERT_FALSE(s->modes_restored()) << "the program runs in its own modes";

    c.leave(*s);
    int status = 0;
    ASSERT_TRUE(s->WaitForExit(&status));
    if (c.signal == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.signal);
    }
    EXPECT_FALSE(s->alternate_screen()) << "alternate screen left";
    EXPECT_TRUE(s->cursor_visible());
    EXPECT_TRUE(s->modes_restored());
    EXPECT_EQ(s->AttributeAt(s->cursor_row(), 0), 0x07) << "attributes reset";
  }
}

TEST(DemoProcessTest, CommandProcessorRunsOnASaneTerminalAndTheScreenComesBack) {
  SessionOptions o;
  o.env = {"SHELL=/bin/sh", "PS1=shell> ", "ENV="};
  auto s = StartDemo(o);
  ASSERT_TRUE(s);
  s->Type("C");
  ASSERT_TRUE(s->WaitForText("shell> ")) << s->Dump();
  EXPECT_TRUE(s->ScreenHas("ENTER 'EXIT'")) << "the shell starts below the program's text";
  EXPECT_TRUE(s->modes_restored()) << "the shell gets the user's modes";
  EXPECT_TRUE(s->cursor_visible());

  s->Type("echo HELLO-$((6*7))\r");
  ASSERT_TRUE(s->WaitForText("HELLO-42")) << s->Dump();
  s->Type("exit\r");
  ASSERT_TRUE(s->WaitForRowText(kStatusRow, "SHELL DONE")) << s->Dump();
  EXPECT_FALSE(s->ScreenHas("HELLO-42")) << "the page is drawn again in full";
  EXPECT_EQ(s->Cp437At(2, 0), 0xDA);
  EXPECT_EQ(s->AttributeAt(0, 1), 0x1F);
  EXPECT_FALSE(s->modes_restored()) << "the program's own modes again";

  s->Press(Key::kF3);
  ASSERT_TRUE(s->WaitForRowText(kStatusRow, "KEY 2: 00 3D")) << "keys after the shell";
}

TEST(DemoProcessTest, ChainingClosesFilesAndLeavesTheScreen) {
  auto s = StartDemo();
  ASSERT_TRUE(s);
  s->Type("X");
  ASSERT_TRUE(s->WaitForText("CHAINED")) << s->Dump();
  int status = 0;
  ASSERT_TRUE(s->WaitForExit(&status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(s->ScreenHas("CHAINED fd closed, echo on, icanon on")) << s->Dump();
  EXPECT_EQ(s->Cp437At(2, 0), 0xDA) << "the picture stays for the next program";
  EXPECT_EQ(s->Cell(2, 22).codepoint, U'╔');
  EXPECT_TRUE(s->cursor_visible());
  EXPECT_TRUE(s->modes_restored());
}

}  // namespace
}  // namespace korvan::harness
