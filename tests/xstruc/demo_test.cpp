// make demo's script as a user meets it: the suite comes up on the demo
// system under kelm and kv, and when the session ends the terminal says
// what was made and how to look at it, in paths from where the user stands.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/xstruc/xstruc_fixture.h"

namespace korvan::harness {
namespace {

class DemoTest : public XstrucTest {};

TEST_F(DemoTest, OpensTheSuiteOnTheDemoSystemAndSaysWhatToDoNext) {
  std::filesystem::create_directory(dir_ / "demo");
  Write("demo/CUST.DBF", "a table of an earlier run");
  SessionOptions o;
  o.directory = dir_.path();
  std::string error;
  auto s = TerminalSession::Start(DEMO_SCRIPT, {KORVAN_BUILD_DIR, dir_ / "demo"}, o, &error);
  ASSERT_TRUE(s) << error;
  ASSERT_TRUE(s->WaitUntil([](const TerminalSession& t) {
    return t.RowText(23).find("Enter a previously defined Database name") != std::string::npos &&
           t.RowText(6).find("DEMO") != std::string::npos &&
           t.RowText(7).find("Demo trading company") != std::string::npos;
  })) << s->Dump();
  for (const char* file : {"TABLE.KYS", "KORVAN.CFG", "DEMO.SY"})
    EXPECT_TRUE(std::filesystem::exists(dir_ / ("demo/" + std::string(file)))) << file;

  s->Press(Key::kEsc);
  ASSERT_TRUE(s->WaitUntil(AtSystemPrompt)) << s->Dump();
  s = LeaveForMenu(std::move(s));
  ASSERT_TRUE(s);
  s->Type("x");
  ASSERT_TRUE(s->WaitForText("Start the demo again with:")) << s->Dump();
  EXPECT_TRUE(s->ScreenHas("The KORVAN demo session has ended.")) << s->Dump();
  EXPECT_TRUE(s->ScreenHas("ogrinfo -so -al demo/CUST.DBF")) << s->Dump();
  EXPECT_TRUE(ExitsWith(*s, 0));
}

}  // namespace
}  // namespace korvan::harness
