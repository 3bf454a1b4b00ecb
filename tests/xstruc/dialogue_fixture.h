// The fixture of the tests of the create-database dialogue: xstruc under a
// real kelm in a scratch directory holding the default files (pause time
// 0) and the demo system file built by sydict from the shipped definition
// (DEMO, the default system of KORVAN.CFG), and what those tests look for
// on the structure screen.
#pragma once

#include <sys/wait.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "tests/xstruc/xstruc_fixture.h"

namespace korvan::harness {

// Rows of the fields, from 1; every field starts in column 37.
constexpr int kSystemNameRow = 7;
constexpr int kSystemDescriptionRow = 8;
constexpr int kDatabaseRow = 10;
constexpr int kDatabaseDescriptionRow = 11;
constexpr int kTypeRow = 12;
constexpr int kRecordLengthRow = 13;
constexpr int kPathRow = 15;

// `width` columns of row `row` from column 37, in code page 437.
inline std::string Field(const TerminalSession& t, int row, int width) {
  return t.RowCp437(row - 1).substr(36, size_t(width));
}

// The prompt `text` on row 24 with the cursor in the field on row `row`.
inline std::function<bool(const TerminalSession&)> Prompt(const std::string& text, int row) {
  return [=](const TerminalSession& t) {
    return t.RowText(23).find(text) != std::string::npos && t.cursor_visible() &&
           t.cursor_row() == row - 1 && t.cursor_col() == 36;
  };
}
inline const auto AtDatabasePrompt = Prompt("Enter a previously defined Database name", kDatabaseRow);
inline const auto AtPathPrompt =
    Prompt("Enter the PATH name where the database is to be created", kPathRow);

// The question on row 24 with the cursor on its answer, column 75.
inline std::function<bool(const TerminalSession&)> Question(const std::string& text) {
  return [=](const TerminalSession& t) {
    return t.RowText(23).find(text) != std::string::npos && t.cursor_visible() &&
           t.cursor_row() == 23 && t.cursor_col() == 74;
  };
}

// `message` on row 25 while `prompt` waits.
inline std::function<bool(const TerminalSession&)> Refused(
    const std::string& message, const std::function<bool(const TerminalSession&)>& prompt) {
  return [=](const TerminalSession& t) {
    return t.RowText(24).find(message) != std::string::npos && prompt(t);
  };
}

// The database part is cleared: the database name edited from nothing, the
// fields after it blank.
inline bool DatabasePartCleared(const TerminalSession& t) {
  if (Field(t, kDatabaseRow, 6) != std::string(6, '\xFA')) return false;
  for (const auto& [row, width] : {std::pair{kDatabaseDescriptionRow, 25}, {kTypeRow, 12},
                                   {kRecordLengthRow, 5}, {kPathRow, 20}})
    if (Field(t, row, width) != std::string(size_t(width), ' ')) return false;
  return true;
}

class DialogueTest : public XstrucTest {
 protected:
  DialogueTest() { pause_seconds_ = 0; }
  void SetUp() override {
    XstrucTest::SetUp();
    BuildSystem("DEMO.SY", FileText(DEMO_DEFINITION));
  }

  // The system file `name` built by sydict from the definition `toml`.
  void BuildSystem(const std::string& name, const std::string& toml) {
    Write(name + ".toml", toml);
    auto pid = platform::StartProgram(
        SYDICT, {"sydict", "build", dir_ / (name + ".toml"), dir_ / name});
    ASSERT_TRUE(pid.ok()) << pid.message();
    auto status = platform::WaitForProgram(*pid);
    ASSERT_TRUE(status.ok() && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << name;
  }

  // From the database prompt: `database` named, `path` typed at the path
  // prompt, "Press 'return' to continue" answered, and Y given when the
  // table exists (`replaces`): the files are being written.
  static void AskForTheTable(TerminalSession& s, const std::string& database,
                             const std::string& path, bool replaces) {
    s.Type(database + "\r");
    ASSERT_TRUE(s.WaitUntil(AtPathPrompt)) << s.Dump();
    s.Type(path + "\r");
    ASSERT_TRUE(s.WaitUntil(Question("Press 'return' to continue"))) << s.Dump();
    s.Type("\r");
    if (!replaces) return;
    ASSERT_TRUE(s.WaitUntil(Question("Please confirm deletion of existing database")))
        << s.Dump();
    s.Type("y\r");
  }

  // kelm running xstruc with `args`, once `ready`; `env` added to the
  // environment.
  std::unique_ptr<TerminalSession> StartXstruc(
      const std::function<bool(const TerminalSession&)>& ready = AtDatabasePrompt,
      const std::vector<std::string>& args = {}, std::vector<std::string> env = {}) {
    std::vector<std::string> command = {XSTRUC};
    command.insert(command.end(), args.begin(), args.end());
    return Start(KELM, command, ready, std::move(env));
  }
};

}  // namespace korvan::harness
