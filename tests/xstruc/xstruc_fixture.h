// The fixture of xstruc's whole-program tests: a scratch directory holding
// the shipped TABLE.KYS (with the pause time each test class chooses) and
// KORVAN.CFG, programs started there in a pseudo-terminal and read back
// through libvterm, and what the tests look for on the suite menu.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/testing/scratch_dir.h"
#include "tests/harness/terminal_session.h"

namespace korvan::harness {

inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Rows (from 0) and columns (from 0) of the menu items' bars.
struct MenuItem {
  int row, col;
};
inline constexpr MenuItem kMenuItems[] = {{6, 5},  {8, 5},  {10, 5}, {11, 5},
                                          {13, 5}, {14, 5}, {6, 40}, {7, 40},
                                          {9, 40}, {11, 40}, {13, 40}};
inline constexpr uint8_t kReverse = 0x71;  // grey on blue reversed

// The menu item (1 to 11) whose bar is in reverse colours; 0 for none.
inline int Highlighted(const TerminalSession& t) {
  for (int i = 0; i < 11; ++i)
    if (t.AttributeAt(kMenuItems[i].row, kMenuItems[i].col) == kReverse &&
        t.AttributeAt(kMenuItems[i].row, kMenuItems[i].col + 33) == kReverse)
      return i + 1;
  return 0;
}

// The whole menu is up: title, items, a bar and the bottom of the box.
inline bool ShowsMenu(const TerminalSession& t) {
  return t.RowText(2).find(" KORVAN·DB - Main Menu ") != std::string::npos &&
         t.RowText(13).find("X. End Session") != std::string::npos && Highlighted(t) != 0 &&
         t.RowText(15).find("╚") != std::string::npos;
}

// The dialogue waits at its system prompt: the prompt on row 24 and the
// cursor in the system-name field (row 7, column 37).
inline bool AtSystemPrompt(const TerminalSession& t) {
  return t.RowText(23).find("Enter a previously defined system name") != std::string::npos &&
         t.cursor_visible() && t.cursor_row() == 6 && t.cursor_col() == 36;
}

// Escape at the system prompt, and the suite menu comes up; null (with a
// failure) when it does not.
inline std::unique_ptr<TerminalSession> LeaveForMenu(std::unique_ptr<TerminalSession> s) {
  if (!s) return nullptr;
  s->Press(Key::kEsc);
  if (!s->WaitUntil(ShowsMenu)) {
    ADD_FAILURE() << "no menu after escape at the system prompt\n" << s->Dump();
    return nullptr;
  }
  return s;
}

// The beeps the program has sent to its terminal so far.
inline size_t Bells(const TerminalSession& s) {
  return size_t(std::count(s.output().begin(), s.output().end(), '\a'));
}

// True when the program ends with exit code `code`.
inline ::testing::AssertionResult ExitsWith(TerminalSession& s, int code) {
  int status = -1;
  if (!s.WaitForExit(&status)) {
    return ::testing::AssertionFailure() << "still running\n" << s.Dump();
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != code)
    return ::testing::AssertionFailure() << "wait status " << status;
  return ::testing::AssertionSuccess();
}

// A program run without a terminal: its exit code (-1 unless it exited)
// and what it wrote.
struct ProgramRun {
  int code = -1;
  std::string out, err;
};

// Every regular file under `dir` by its path from there, with its bytes.
inline std::map<std::string, std::string> FilesUnder(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file() && !entry.is_symlink())
      files[std::filesystem::relative(entry.path(), dir).string()] = FileText(entry.path());
  return files;
}

class XstrucTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    std::string table = FileText(std::string(KORVAN_DEFAULTS_DIR) + "/TABLE.KYS");
    const size_t eol = table.find("\r\n");
    const size_t comma = table.rfind(',', eol);
    table.replace(comma + 1, eol - comma - 1, std::to_string(pause_seconds_));
    Write("TABLE.KYS", table);
    Write("KORVAN.CFG", FileText(std::string(KORVAN_DEFAULTS_DIR) + "/KORVAN.CFG"));
  }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  void CopyProgram(const std::string& from, const std::string& name) {
    std::filesystem::copy_file(from, dir_ / name);
    ASSERT_EQ(chmod((dir_ / name).c_str(), 0755), 0);
  }

  // `program` in the scratch directory, without an index service unless
  // `env` names one; null (with a failure) unless `ready` came about.
  std::unique_ptr<TerminalSession> Start(
      const std::string& program, const std::vector<std::string>& args,
      const std::function<bool(const TerminalSession&)>& ready,
      std::vector<std::string> env = {"KELM_SOCKET="}) {
    SessionOptions o;
    o.directory = dir_.path();
    o.env = std::move(env);
    std::string error;
    auto s = TerminalSession::Start(program, args, o, &error);
    EXPECT_TRUE(s) << error;
    if (!s) return nullptr;
    if (!s->WaitUntil(ready)) {
      ADD_FAILURE() << program << " did not come up as expected\n" << s->Dump();
      return nullptr;
    }
    return s;
  }

  // `program` with `args` in the scratch directory, standard input empty,
  // `env` ("NAME=value") added to this process's environment.
  ProgramRun Run(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {}) {
    std::vector<std::string> environment = platform::CurrentEnvironment();
    for (const std::string& entry : env) {
      const size_t eq = entry.find('=');
      platform::SetEnvironmentEntry(environment, entry.substr(0, eq), entry.substr(eq + 1));
    }
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = io_ / "out", err = io_ / "err";
    const pid_t pid = fork();
    if (pid == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 ||
          chdir(dir_.path().c_str()) != 0)
        _exit(126);
      platform::CStringArray a(argv), v(environment);
      execve(program.c_str(), a.data(), v.data());
      _exit(127);
    }
    ProgramRun run;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
      run.code = WEXITSTATUS(status);
    run.out = FileText(out);
    run.err = FileText(err);
    return run;
  }

  // The key table's pause time, set before SetUp.
  int pause_seconds_ = 1;
  platform::testing::ScratchDir dir_;
  platform::testing::ScratchDir io_;  // the output of Run
};

}  // namespace korvan::harness
