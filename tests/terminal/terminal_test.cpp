// The request shell and the demo as a person meets them: in a
// pseudo-terminal, typed at, read back through a terminal emulator.
#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/scratch_dir.h"
#include "tests/harness/terminal_session.h"

namespace korvan::harness {
namespace {

SessionOptions In(const std::string& directory) {
  SessionOptions options;
  options.directory = directory;
  return options;
}

// Standard input a terminal: each answer gets its "# " line, the result
// line itself as over a pipe.
TEST(IxshOnATerminal, EveryAnswerIsExplained) {
  platform::testing::ScratchDir dir;
  std::string error;
  auto s = TerminalSession::Start(IXSH, {}, In(dir.path()), &error);
  ASSERT_TRUE(s) << error;
  s->Type("fn=1 file=NAMES.KYS len=6 dup=U\r");
  ASSERT_TRUE(s->WaitForText("# create: success. The file is closed again")) << s->Dump();
  s->Type("fn=2 ch=0\rfn=10 key=BAKER rec=2\rfn=4 key=BAKER\r");
  ASSERT_TRUE(s->WaitForText("# read key: success; key \"BAKER\".")) << s->Dump();
  EXPECT_TRUE(s->ScreenHas("err=0 ch=0 dup=U len=6 rec=2 key=hex:42414b455200")) << s->Dump();
  s->Type("fn=16 key=AK\r");
  ASSERT_TRUE(s->WaitForText("A key text scan answers 4 also when")) << s->Dump();
  s->Type("fn=13\rfn=2\r");
  ASSERT_TRUE(s->WaitForText("ch=15 is not on this line")) << s->Dump();
  s->Press(Key::kEnter);
  s->Send("\x04");  // Ctrl-D: end of input
  int status = -1;
  ASSERT_TRUE(s->WaitForExit(&status)) << s->Dump();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// On a terminal ixsh says what it is, prompts for each line and edits it:
// Up brings back the run's earlier lines, Left and a typed character change
// one before it is sent.
TEST(IxshOnATerminal, IntroPromptAndLineEditing) {
  platform::testing::ScratchDir dir;
  std::string error;
  auto s = TerminalSession::Start(IXSH, {}, In(dir.path()), &error);
  ASSERT_TRUE(s) << error;
  ASSERT_TRUE(s->WaitForText("ixsh> ")) << s->Dump();
  EXPECT_TRUE(s->ScreenHas("ixsh: index requests as name=value words")) << s->Dump();
  EXPECT_TRUE(s->ScreenHas("engine of ixsh's own: 15 channels, single-user mode")) << s->Dump();
  EXPECT_EQ(s->RowText(s->cursor_row()).rfind("ixsh> ", 0), 0u) << s->Dump();

  s->Type("fn=create file=NAMES.KYS len=6 dup=U\r");
  ASSERT_TRUE(s->WaitForText("# create: success.")) << s->Dump();
  s->Type("fn=open ch=0\r");
  ASSERT_TRUE(s->WaitForText("# open: success.")) << s->Dump();
  s->Type("fn=write-key key=BAKER rec=2\r");
  ASSERT_TRUE(s->WaitForText("# write key: success.")) << s->Dump();
  ASSERT_TRUE(s->WaitForRowText(s->cursor_row(), "ixsh> ")) << s->Dump();

  // Up twice: the open line again; Enter opens the file on a second channel.
  s->Press(Key::kUp);
  s->Press(Key::kUp);
  ASSERT_TRUE(s->WaitForRowText(s->cursor_row(), "ixsh> fn=open ch=0")) << s->Dump();
  s->Press(Key::kEnter);
  ASSERT_TRUE(s->WaitForText("err=0 ch=1 dup=U len=6")) << s->Dump();

  // "fn=read-key key=BXKER", its X turned back into A before Enter.
  s->Type("fn=read-key key=BXKER");
  for (int i = 0; i < 3; ++i) s->Press(Key::kLeft);
  s->Press(Key::kBackspace);
  s->Type("A\r");
  ASSERT_TRUE(s->WaitForText("# read key: success; key \"BAKER\".")) << s->Dump();

  s->Send("\x04");
  int status = -1;
  ASSERT_TRUE(s->WaitForExit(&status)) << s->Dump();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// make demo: the instructions stay below kelm's banner, requests are
// answered and explained, and the closing hint is a command that works
// from where the user stands.
TEST(Demo, InstructionsStayAndTheClosingHintWorks) {
  platform::testing::ScratchDir here;
  const std::string demo = here.path() + "/demo";
  std::string error;
  auto s = TerminalSession::Start("/bin/bash", {DEMO_SCRIPT, BUILD_DIR, demo},
                                  In(here.path()), &error);
  ASSERT_TRUE(s) << error;
  ASSERT_TRUE(s->WaitForText("End with Ctrl-D.")) << s->Dump();
  EXPECT_NE(s->RowText(0).find("KELM Indexed File Routine - Version 5.00"), std::string::npos)
      << s->Dump();
  EXPECT_TRUE(s->ScreenHas("fn=2 file=CUSTOMER.KYS ch=0     open")) << s->Dump();
  s->Type("fn=2 file=CUSTOMER.KYS ch=0\rfn=8\r");
  ASSERT_TRUE(s->WaitForText("# first: success; key \"ABBOTT\".")) << s->Dump();
  s->Send("\x04");
  ASSERT_TRUE(s->WaitForText("Check the file from here with: ")) << s->Dump();
  ASSERT_TRUE(s->WaitForExit()) << s->Dump();

  // The hint may wrap on the screen; the program's output has it whole.
  const std::string& out = s->output();
  const size_t at = out.find("with: ") + 6;
  const std::string hint = out.substr(at, out.find('\r', at) - at);
  const std::string command = "cd '" + here.path() + "' && " + hint + " > /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace
}  // namespace korvan::harness
