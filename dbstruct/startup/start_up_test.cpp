// Start-up through the program's files: the key table as file 8, the
// settings as file 1, each closed again, and their failures as run-time
// errors.
#include "dbstruct/startup/start_up.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "applib/errors/run_time_error.h"
#include "applib/files/file_table.h"
#include "applib/keyboard/keys_platform.h"
#include "dbstruct/startup/key_table_file.h"
#include "dbstruct/testing/program_fixture.h"
#include "platform/testing/scratch_dir.h"

namespace korvan::dbstruct {
namespace {

using Op = platform::testing::MemFileSystem::Op;

class StartUpTest : public testing::ProgramTest {
 protected:
  // The run-time error number StartUp raises, or 0.
  int16_t StartUpError() {
    try {
      StartUp();
    } catch (const applib::RunTimeError& e) {
      return e.number();
    }
    return 0;
  }
};

TEST_F(StartUpTest, LoadsTheKeyTableAndTheSettings) {
  page().cursor_shape = {0, 7};
  ASSERT_EQ(StartUpError(), 0);
  const applib::SharedVariables& shared = applib::shared_variables;
  const KeyTableRead want = ReadKeyTable(testing::DefaultFile("TABLE.KYS"));
  ASSERT_TRUE(want.ok());
  EXPECT_EQ(shared.key_table.entries, want.table.entries);
  EXPECT_EQ(shared.key_table.pause_seconds, 3);
  EXPECT_EQ(shared.settings.header_text, "KORVAN for Linux");
  EXPECT_EQ(shared.settings.title_tail, "Main Menu");
  EXPECT_EQ(applib::FORE, 7);
  EXPECT_EQ(applib::BACK, 1);
  EXPECT_EQ(applib::FORE2, 7);
  EXPECT_EQ(applib::BACK2, 1);
  EXPECT_EQ(applib::CURATTR, 0x17) << "normal colours of the settings";
  EXPECT_FALSE(page().cursor_shape.visible());
  EXPECT_EQ(page().cursor_shape.start & 0x1F, 6);
  EXPECT_EQ(page().cursor_shape.end, 7);
  EXPECT_EQ(applib::FindProgramFile(kKeyTableFileNumber), nullptr);
  EXPECT_EQ(applib::FindProgramFile(kSettingsFileNumber), nullptr);
  EXPECT_EQ(mem_.open_handles(), 0);
}

TEST_F(StartUpTest, MonochromeCursorUsesScanLines11To12) {
  page().equipment = platform::kEquipmentMonochrome;
  ASSERT_EQ(StartUpError(), 0);
  EXPECT_EQ(page().cursor_shape.start & 0x1F, 11);
  EXPECT_EQ(page().cursor_shape.end, 12);
}

TEST_F(StartUpTest, LineFeedsAndCtrlZAsAnEditorLeavesThem) {
  std::string table = testing::DefaultFile("TABLE.KYS");
  for (size_t at; (at = table.find("\r\n")) != std::string::npos;) table.erase(at, 1);
  mem_.WriteFile("/work/table.kys", table + "\x1A");
  mem_.Delete("/work/TABLE.KYS").ok();
  ASSERT_EQ(StartUpError(), 0);
  EXPECT_EQ(applib::shared_variables.key_table.entries[15], "\r");
  EXPECT_EQ(applib::shared_variables.key_table.entries[51].size(), 95u);
}

TEST_F(StartUpTest, FailuresAreRunTimeErrorsAndLeaveNothingOpen) {
  std::string short_settings = testing::DefaultFile("KORVAN.CFG");
  short_settings.resize(short_settings.find("\"\",0"));
  struct Case {
    const char* what;
    std::function<void(platform::testing::MemFileSystem&)> set_up;
    int16_t number;
  };
  for (const Case& c : std::vector<Case>{
           {"no key table", [](auto& m) { (void)m.Delete("/work/TABLE.KYS"); }, 53},
           {"a short key table",
            [](auto& m) {
              m.WriteFile("/work/TABLE.KYS", "\"a\",\"b\",\"c\",\"E\",\"B\",3\r\n\"[\"\r\n");
            },
            62},
           {"an empty key table", [](auto& m) { m.WriteFile("/work/TABLE.KYS", ""); }, 62},
           {"a pause beyond an integer",
            [](auto& m) {
              std::string t = testing::KeyTableWithPause(40000);
              m.WriteFile("/work/TABLE.KYS", t);
            },
            6},
           {"no settings", [](auto& m) { (void)m.Delete("/work/KORVAN.CFG"); }, 53},
           {"short settings",
            [&](auto& m) { m.WriteFile("/work/KORVAN.CFG", short_settings); }, 62},
           {"a read that fails", [](auto& m) { m.FailEvery(Op::kRead, EIO); }, 57},
           {"an open refused", [](auto& m) { m.FailEvery(Op::kOpen, EACCES); }, 70},
       }) {
    SCOPED_TRACE(c.what);
    platform::testing::MemFileSystem mem;
    mem.MakeDirectory("/work");
    mem.SetCurrentDirectory("/work");
    mem.WriteFile("/work/TABLE.KYS", testing::DefaultFile("TABLE.KYS"));
    mem.WriteFile("/work/KORVAN.CFG", testing::DefaultFile("KORVAN.CFG"));
    c.set_up(mem);
    applib::UseFileSystem(&mem);
    applib::FORE = 3;
    EXPECT_EQ(StartUpError(), c.number);
    EXPECT_EQ(applib::FORE, 3) << "no settings taken";
    EXPECT_EQ(mem.open_handles(), 0);
    applib::UseFileSystem(&mem_);
  }
}

// On the real file system: a FIFO would hold the read until a writer came
// and a device may never end, so anything but a regular file is refused at
// once with 75, as the file layer refuses a directory.
TEST_F(StartUpTest, OnlyRegularFilesAreRead) {
  applib::UseFileSystem(nullptr);
  struct Case {
    const char* what;
    const char* name;  // made in place of the shipped file of that name
    std::function<bool(const char* path)> make;
    int16_t number;
  };
  for (const Case& c : std::vector<Case>{
           {"a symbolic link to a regular file", "TABLE.KYS",
            [](const char* p) { return symlink("shipped", p) == 0; }, 0},
           {"a FIFO", "TABLE.KYS", [](const char* p) { return mkfifo(p, 0600) == 0; }, 75},
           {"a symbolic link to a FIFO", "TABLE.KYS",
            [](const char* p) { return mkfifo("fifo", 0600) == 0 && symlink("fifo", p) == 0; },
            75},
           {"a device", "TABLE.KYS", [](const char* p) { return symlink("/dev/null", p) == 0; },
            75},
           {"a directory", "TABLE.KYS", [](const char* p) { return mkdir(p, 0700) == 0; }, 75},
           {"settings in a FIFO", "KORVAN.CFG", [](const char* p) { return mkfifo(p, 0600) == 0; },
            75},
       }) {
    SCOPED_TRACE(c.what);
    platform::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok() && dir.Enter());
    for (const char* name : {"TABLE.KYS", "KORVAN.CFG"})
      std::ofstream(name == std::string(c.name) ? "shipped" : name, std::ios::binary)
          << testing::DefaultFile(name);
    ASSERT_TRUE(c.make(c.name));
    EXPECT_EQ(StartUpError(), c.number);
    EXPECT_EQ(applib::FindProgramFile(kKeyTableFileNumber), nullptr);
    EXPECT_EQ(applib::FindProgramFile(kSettingsFileNumber), nullptr);
  }
}

TEST_F(StartUpTest, ReadWholeFileRaisesAtTheCallersLine) {
  uint32_t line = 0;
  try {
    line = __LINE__ + 1;
    (void)ReadWholeFile(5, "MISSING.TXT");
    ADD_FAILURE() << "no error";
  } catch (const applib::RunTimeError& e) {
    EXPECT_EQ(e.number(), applib::rte::kFileNotFound);
    EXPECT_EQ(e.line(), line);
  }
  mem_.WriteFile("/work/BYTES.TXT", std::string("a\r\n\0b", 5));
  EXPECT_EQ(ReadWholeFile(5, "bytes.txt"), std::string("a\r\n\0b", 5));
  EXPECT_EQ(applib::FindProgramFile(5), nullptr);
}

}  // namespace
}  // namespace korvan::dbstruct
