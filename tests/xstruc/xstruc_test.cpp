// xstruc as a user meets it around its dialogue: its suite menu, the
// session's end, restarts, chaining to a sibling program, start-up
// failures and the command line, in a scratch directory (xstruc_fixture.h,
// a pause time of 1 second) with no system file, so that the dialogue
// stops at its system prompt, from which escape leads to the menu. The
// field editor is met through field_demo, which runs it alone after
// xstruc's start-up.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xstruc/xstruc_fixture.h"

namespace korvan::harness {
namespace {

// "name=value" lines.
std::map<std::string, std::string> Fields(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

// Without the dialogue: the suite menu comes up once the work is left
// (xstruc without an index service, escaping from its system prompt).
class MenuTest : public XstrucTest {
 protected:
  std::unique_ptr<TerminalSession> StartXstruc() {
    return LeaveForMenu(Start(XSTRUC, {}, AtSystemPrompt));
  }
};

TEST_F(MenuTest, StartsWithItsMenuAndARunningClock) {
  auto s = StartXstruc();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->RowText(0).substr(0, 7), "   Date");
  EXPECT_EQ(s->RowText(0).substr(73, 4), "Time");
  EXPECT_EQ(s->RowText(1).substr(0, 16), "KORVAN for Linux");
  EXPECT_EQ(Highlighted(*s), 1);
  EXPECT_FALSE(s->cursor_visible());
  const std::string first = s->RowText(1).substr(71, 8);
  EXPECT_TRUE(std::regex_match(first, std::regex("\\d\\d:\\d\\d:\\d\\d"))) << first;
  EXPECT_TRUE(s->WaitUntil(
      [&](const TerminalSession& t) { return t.RowText(1).substr(71, 8) != first; }, 3000))
      << "the clock did not move\n"
      << s->Dump();
}

TEST_F(MenuTest, TheBarMovesAndWraps) {
  auto s = StartXstruc();
  ASSERT_TRUE(s);
  const auto at = [](int item) {
    return [item](const TerminalSession& t) { return Highlighted(t) == item; };
  };
  s->Press(Key::kUp);
  EXPECT_TRUE(s->WaitUntil(at(11))) << s->Dump();
  s->Press(Key::kDown);
  EXPECT_TRUE(s->WaitUntil(at(1))) << s->Dump();
  s->Press(Key::kDown);
  EXPECT_TRUE(s->WaitUntil(at(2))) << s->Dump();
  s->Press(Key::kEnd);
  EXPECT_TRUE(s->WaitUntil(at(11))) << s->Dump();
  s->Press(Key::kHome);
  EXPECT_TRUE(s->WaitUntil(at(1))) << s->Dump();
}

TEST_F(MenuTest, XOrEscapeEndsTheSessionWithTheBatchFile) {
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Esc" : "x");
    Write("KORVAN1.BAT", "left by an earlier session");
    Write("zqf.$$$", "temporary");
    auto s = StartXstruc();
    ASSERT_TRUE(s);
    EXPECT_EQ(FileText(dir_ / "KORVAN1.BAT"), "<missing>") << "deleted on entry";
    EXPECT_EQ(FileText(dir_ / "zqf.$$$"), "<missing>");
    escape ? s->Press(Key::kEsc) : s->Type("x");
    EXPECT_TRUE(ExitsWith(*s, 0));
    EXPECT_EQ(FileText(dir_ / "KORVAN1.BAT"), "KORVAN3\r\n");
    EXPECT_TRUE(s->modes_restored());
  }
}

TEST_F(MenuTest, IStartsXstrucAgain) {
  auto s = StartXstruc();
  ASSERT_TRUE(s);
  std::string settings = FileText(dir_ / "KORVAN.CFG");
  settings.replace(settings.find("Main Menu"), 9, "Read Again");
  Write("KORVAN.CFG", settings);
  s->Type("i");
  ASSERT_TRUE(s->WaitUntil(AtSystemPrompt)) << "the dialogue again\n" << s->Dump();
  s->Press(Key::kEsc);
  EXPECT_TRUE(s->WaitUntil([](const TerminalSession& t) {
    return t.RowText(2).find(" KORVAN·DB - Read Again ") != std::string::npos &&
           Highlighted(t) == 1;
  })) << s->Dump();
}

TEST_F(MenuTest, AMissingProgramIsReportedAndTheMenuStays) {
  auto s = StartXstruc();
  ASSERT_TRUE(s);
  s->Type("b");
  ASSERT_TRUE(s->WaitForRowText(24, "Selection not found on current KORVAN disk")) << s->Dump();
  EXPECT_TRUE(s->WaitUntil([](const TerminalSession& t) {
    return t.RowText(24).find_first_not_of(' ') == std::string::npos && Highlighted(t) == 2;
  })) << s->Dump();
}

TEST_F(MenuTest, ASiblingInTheCurrentDirectoryTakesOverTheScreenAsLeft) {
  CopyProgram(SIBLING_PROGRAM, "xconfg");
  auto s = StartXstruc();
  ASSERT_TRUE(s);
  s->Type("a");
  ASSERT_TRUE(s->WaitForRowText(20, "SIBLING STARTED")) << s->Dump();
  EXPECT_NE(s->RowText(24).find("Program loading"), std::string::npos) << s->Dump();
  EXPECT_TRUE(ShowsMenu(*s)) << "the menu left as it was";
  EXPECT_EQ(Highlighted(*s), 1);
  const auto found = Fields(FileText(dir_ / "sibling.txt"));
  EXPECT_TRUE(found.at("name").ends_with("/xconfg")) << found.at("name");
  EXPECT_EQ(found.at("pid"), std::to_string(s->pid())) << "xstruc replaced by it";
  EXPECT_EQ(found.at("fds"), "") << "no file of xstruc left open";
  s->Send("\r");
  EXPECT_TRUE(ExitsWith(*s, 0));
}

TEST_F(MenuTest, UnderKelmAndKvTheServiceReachesTheSibling) {
  CopyProgram(SIBLING_PROGRAM, "XCONFG.EXE");
  const std::string bin = std::filesystem::path(XSTRUC).parent_path();
  const char* path = std::getenv("PATH");
  auto s = LeaveForMenu(Start(KELM, {"kv", "xstruc"}, AtSystemPrompt,
                              {"PATH=" + bin + ":" + (path != nullptr ? path : "/usr/bin:/bin")}));
  ASSERT_TRUE(s);
  s->Type("a");
  ASSERT_TRUE(s->WaitForRowText(20, "SIBLING STARTED")) << s->Dump();
  const auto found = Fields(FileText(dir_ / "sibling.txt"));
  EXPECT_FALSE(found.at("socket").empty()) << "KELM_SOCKET passed on";
  EXPECT_EQ(found.at("fds"), "") << "kv's block and xstruc's files closed";
  s->Send("\r");
  EXPECT_TRUE(ExitsWith(*s, 0));
}

// A FIFO in place of the key table is refused at once, never waited on.
TEST_F(MenuTest, AKeyTableMissingOrNoFileIsARunTimeErrorThenTheMenu) {
  struct Case {
    const char* what;
    bool fifo;  // else missing
    const char* error;
  };
  for (const Case& c : {Case{"missing", false, "File not found"},
                        Case{"a FIFO", true, "Path/File access error"}}) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_ / "TABLE.KYS");
    std::filesystem::remove(dir_ / "KORVAN1.BAT");
    if (c.fifo) {
      ASSERT_EQ(mkfifo((dir_ / "TABLE.KYS").c_str(), 0600), 0);
    }
    auto s = Start(XSTRUC, {}, [](const TerminalSession& t) {
      return t.ScreenHas("A Run-Time Error Has Occurred in KORVAN") &&
             t.ScreenHas("Press any other key to terminate KORVAN");
    });
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->ScreenHas("of program XSTRUC"));
    EXPECT_NE(s->RowText(10).find(c.error), std::string::npos) << s->Dump();
    s->Type("q");
    ASSERT_TRUE(s->WaitUntil([](const TerminalSession& t) {
      return t.RowText(13).find("X. End Session") != std::string::npos;
    })) << s->Dump();
    s->Type("x");
    EXPECT_TRUE(ExitsWith(*s, 0));
    EXPECT_EQ(FileText(dir_ / "KORVAN1.BAT"), "KORVAN3\r\n");
    // Once the terminal is given back, a word on where a missing file comes from.
    const bool note = s->output().find("xstruc: no TABLE.KYS in this directory: xstruc --init "
                                       "copies the default TABLE.KYS and KORVAN.CFG here\r\n") !=
                      std::string::npos;
    EXPECT_EQ(note, !c.fifo) << s->Dump();
  }
}

TEST_F(MenuTest, HelpAndMisuse) {
  for (const auto& [args, code] : std::vector<std::pair<std::vector<std::string>, int>>{
           {{"--help"}, 0}, {{"extra"}, 2}, {{"3", "x"}, 2}}) {
    SessionOptions o;
    o.directory = dir_.path();
    auto s = TerminalSession::Start(XSTRUC, args, o);
    ASSERT_TRUE(s);
    EXPECT_TRUE(ExitsWith(*s, code)) << args[0];
    EXPECT_NE(s->output().find("Usage: xstruc"), std::string::npos);
  }
}

// The field editor as a user types into it.
class FieldEditorTest : public XstrucTest {
 protected:
  std::unique_ptr<TerminalSession> StartField(const std::string& type, const std::string& width,
                                              const std::string& max, const std::string& value) {
    // Up when the field, its prompt and the cursor are all in place.
    return Start(FIELD_DEMO, {type, width, max, value}, [](const TerminalSession& t) {
      return t.RowText(6).find(']') != std::string::npos &&
             t.RowText(23).find("Type a value") != std::string::npos && t.cursor_row() == 6 &&
             t.cursor_col() == 36;
    });
  }
  // The field as it is edited: row 7 from column 36 (from 1).
  static std::string Field(const TerminalSession& t, size_t width) {
    return t.RowText(6).substr(35, width + 2);  // ASCII and "·" only before it
  }
  // Until the field shows `field_text`, with the cursor in column
  // `cursor_col` (from 0) when one is given.
  static bool Shows(TerminalSession& s, const std::string& field_text, int cursor_col = -1) {
    return s.WaitUntil([&](const TerminalSession& t) {
      return t.RowText(6).find(field_text) != std::string::npos &&
             (cursor_col < 0 || (t.cursor_row() == 6 && t.cursor_col() == cursor_col));
    });
  }
  static bool Result(TerminalSession& s, const std::string& text) {
    return s.WaitForRowText(19, "RESULT: [" + text + "]");
  }
};

TEST_F(FieldEditorTest, EditingANameAsAUserTypes) {
  auto s = StartField("6", "8", "0", "PAYROLL");
  ASSERT_TRUE(s);
  EXPECT_TRUE(Shows(*s, "[PAYROLL·]")) << s->Dump();

  s->Type("s");  // over a shown value: replaces it, upper case
  EXPECT_TRUE(Shows(*s, "[S·······]", 37)) << s->Dump();
  s->Press(Key::kEnter);
  ASSERT_TRUE(Result(*s, "S")) << s->Dump();

  s->Type("payroll\r");
  ASSERT_TRUE(Result(*s, "PAYROLL")) << s->Dump();
  s->Press(Key::kRight);  // a cursor key first keeps the rest
  s->Type("x\r");
  ASSERT_TRUE(Result(*s, "PXYROLL")) << s->Dump();

  const size_t bells = Bells(*s);
  s->Press(Key::kInsert);
  s->Type("z");  // 8 of 8
  EXPECT_TRUE(Shows(*s, "[ZPXYROLL]")) << s->Dump();
  s->Press(Key::kHome);
  s->Type("q");  // a full buffer: beep, the last one dropped
  EXPECT_TRUE(Shows(*s, "[QZPXYROL]")) << s->Dump();
  s->Type(".");  // not a name character: beep
  s->Press(Key::kEnter);
  ASSERT_TRUE(Result(*s, "QZPXYROL")) << s->Dump();
  EXPECT_EQ(Bells(*s), bells + 2);

  s->Press(Key::kEsc);
  EXPECT_TRUE(ExitsWith(*s, 0));
}

TEST_F(FieldEditorTest, TheWindowScrollsOverALongerValue) {
  auto s = StartField("1", "20", "30", "");
  ASSERT_TRUE(s);
  const std::string typed = "abcdefghijklmnopqrstuvwxy";
  s->Type(typed.substr(0, 20));
  EXPECT_TRUE(Shows(*s, "[bcdefghijklmnopqrst·]")) << s->Dump();
  s->Type(typed.substr(20));
  EXPECT_TRUE(Shows(*s, "[ghijklmnopqrstuvwxy·]", 55)) << s->Dump();
  s->Press(Key::kHome);
  EXPECT_TRUE(Shows(*s, "[abcdefghijklmnopqrst]")) << s->Dump();
  s->Press(Key::kEnter);
  EXPECT_TRUE(Result(*s, typed)) << s->Dump();
}

}  // namespace
}  // namespace korvan::harness
