// The work loop: start-up, the work, and every way out of it to the suite
// menu, with the work given by each test.
#include "dbstruct/program/work_loop.h"

#include <new>
#include <string>
#include <vector>

#include "applib/errors/run_time_error.h"
#include "applib/files/file_table.h"
#include "dbstruct/exits/program_error.h"
#include "dbstruct/program_variables.h"
#include "dbstruct/testing/program_fixture.h"

namespace korvan::dbstruct {
namespace {

using testing::kEnter;
using testing::ProgramEnded;

class WorkLoopTest : public testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    keys_.on_wait = [this] { screens_.push_back(Screen()); };
  }
  static std::vector<std::string> Screen() {
    std::vector<std::string> rows;
    for (int r = 1; r <= 25; ++r) rows.push_back(Row(r));
    return rows;
  }
  static bool IsMenu(const std::vector<std::string>& screen) {
    return screen[0].starts_with("   Date") &&
           screen[13].find("X. End Session") != std::string::npos;
  }
  // Runs xstruc with `work`; the exit code it ends with.
  int Run(const std::function<void()>& work) {
    try {
      RunXstruc(work);
    } catch (const ProgramEnded& e) {
      return e.exit_code;
    }
  }
  std::vector<std::vector<std::string>> screens_;  // the page at every wait
};

TEST_F(WorkLoopTest, TheWorkEndsInTheMenuAndXEndsTheSession) {
  int calls = 0;
  Type("x");
  EXPECT_EQ(Run([&] {
              ++calls;
              ASSERT_EQ(applib::OpenProgramFile(3, "DATA.TXT", {applib::FileKind::kOutput}), 0);
            }),
            0);
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(screens_.size(), 1u);
  EXPECT_TRUE(IsMenu(screens_[0]));
  EXPECT_EQ(mem_.ReadFile("/work/KORVAN1.BAT"), "KORVAN3\r\n");
  EXPECT_EQ(mem_.open_handles(), 0) << "the work's file closed on leaving it";
}

TEST_F(WorkLoopTest, IStartsAgainFromStartUp) {
  int calls = 0;
  Type("i");
  keys_.KeyAt(1, platform::PcKey::Char('x'));
  keys_.on_wait = [&] {
    screens_.push_back(Screen());
    std::string settings = testing::DefaultFile("KORVAN.CFG");
    settings.replace(settings.find("Main Menu"), 9, "Other Menu");
    mem_.WriteFile("/work/KORVAN.CFG", settings);
  };
  EXPECT_EQ(Run([&] { ++calls; }), 0);
  EXPECT_EQ(calls, 2);
  ASSERT_EQ(screens_.size(), 2u);
  EXPECT_NE(screens_[0][2].find("Main Menu"), std::string::npos);
  EXPECT_NE(screens_[1][2].find("Other Menu"), std::string::npos) << "the settings read again";
}

TEST_F(WorkLoopTest, AProgramErrorIsTheFatalReportThenTheMenu) {
  std::vector<std::vector<std::string>> kept_up;
  keys_.on_pause = [&] { kept_up.push_back(Screen()); };
  // Keys typed after the error (it discards those typed ahead).
  keys_.KeyAt(10000, platform::PcKey::Char('e'));
  keys_.KeyAt(10000, kEnter);
  keys_.KeyAt(10000, platform::PcKey::Char('x'));
  EXPECT_EQ(Run([] {
              throw ProgramError("ISAM ERROR - Key not found", "SEEK ADVICE BEFORE PROCEEDING");
            }),
            0);
  ASSERT_FALSE(kept_up.empty());
  EXPECT_NE(kept_up[0][23].find("ISAM ERROR - Key not found"), std::string::npos);
  EXPECT_NE(kept_up[0][24].find("SEEK ADVICE BEFORE PROCEEDING"), std::string::npos);
  ASSERT_GE(screens_.size(), 3u);
  EXPECT_NE(screens_[0][23].find("Press E to end program (E)[ ]"), std::string::npos);
  EXPECT_EQ(screens_[0][24], std::string(80, ' '));
  EXPECT_TRUE(IsMenu(screens_.back()));
  EXPECT_EQ(keys_.beeps, 1) << "the error";
}

TEST_F(WorkLoopTest, ARunTimeErrorIsTheErrorScreenThenTheMenu) {
  uint32_t line = 0;
  const auto work = [&] {
    line = __LINE__ + 1;
    throw applib::RunTimeError(applib::rte::kDiskFull);
  };
  // Keys typed after the error screen came up (it discards those typed ahead).
  keys_.KeyAt(1, platform::PcKey::Char('q'));
  keys_.KeyAt(1, platform::PcKey::Char('x'));
  EXPECT_EQ(Run(work), 0);
  EXPECT_EQ(keys_.beeps, 3);
  ASSERT_EQ(screens_.size(), 2u);
  EXPECT_NE(screens_[0][8].find(" The error is in line " + std::to_string(line) +
                                " of program XSTRUC"),
            std::string::npos);
  EXPECT_NE(screens_[0][10].find("Disk full"), std::string::npos);
  EXPECT_TRUE(IsMenu(screens_[1]));
  EXPECT_EQ(program_variables.last_error.number, 61);
  EXPECT_EQ(program_variables.last_error.line, float(line));
}

TEST_F(WorkLoopTest, AMissingKeyTableIsTheErrorScreenThenTheMenu) {
  (void)mem_.Delete("/work/TABLE.KYS");
  int calls = 0;
  keys_.KeyAt(1, platform::PcKey::Char('q'));
  keys_.KeyAt(1, platform::PcKey::Char('x'));
  EXPECT_EQ(Run([&] { ++calls; }), 0);
  EXPECT_EQ(calls, 0) << "no work without start-up";
  ASSERT_EQ(screens_.size(), 2u);
  EXPECT_NE(screens_[0][10].find("File not found"), std::string::npos);
  EXPECT_TRUE(IsMenu(screens_[1]));
  EXPECT_EQ(mem_.ReadFile("/work/KORVAN1.BAT"), "KORVAN3\r\n");
}

TEST_F(WorkLoopTest, ARunTimeErrorInTheMenuComesBackToTheMenu) {
  mem_.WriteFile("/work/xconfg", "#!");
  mem_.SetExecutable("/work/xconfg");
  program_variables.chain_program = [](const std::string&, const std::vector<std::string>&) {
    return platform::Failure{"exec failed", ENOEXEC};
  };
  Type("a");
  keys_.KeyAt(1, platform::PcKey::Char('q'));
  keys_.KeyAt(1, platform::PcKey::Char('x'));
  EXPECT_EQ(Run([] {}), 0);
  ASSERT_EQ(screens_.size(), 3u);
  EXPECT_TRUE(IsMenu(screens_[0]));
  EXPECT_NE(screens_[1][6].find("A Run-Time Error Has Occurred"), std::string::npos);
  EXPECT_TRUE(IsMenu(screens_[2]));
}

TEST_F(WorkLoopTest, OutOfMemoryEndsTheProgramOnTheErrorScreen) {
  keys_.KeyAt(1, platform::PcKey::Char('q'));
  EXPECT_EQ(Run([] { throw std::bad_alloc(); }), applib::kExitError);
  EXPECT_EQ(screens_.size(), 1u);
  EXPECT_NE(screens_[0][10].find("Out of memory"), std::string::npos);
  EXPECT_EQ(mem_.ReadFile("/work/KORVAN1.BAT"), "KORVAN3\r\n");
}

}  // namespace
}  // namespace korvan::dbstruct
