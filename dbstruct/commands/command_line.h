// xstruc's command line, read into what the program is to do: the screen
// (alone, or as a program of kv's chain, whose two arguments it ignores),
// the scriptable create, the laying out of a working directory, its help or
// its version. Pure: the environment's setting comes in as a value.
//
//   xstruc [--mark-memo] [FD OFFSET]
//   xstruc --create SYSTEM DATABASE... [--path PATH] [--replace] [--mark-memo]
//   xstruc --create SYSTEM --all [--path PATH] [--replace] [--mark-memo]
//   xstruc --init [DIR]
//   xstruc -h | --help | --version
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvan::dbstruct {

// The environment setting that asks for --mark-memo.
inline constexpr char kMarkMemoVariable[] = "KORVAN_MARK_MEMO";

// What --create is asked: names upper-cased as the screen's fields make
// them, each database once, in the order given.
struct CreateRequest {
  std::string system;
  std::vector<std::string> databases;  // empty with `all`
  bool all = false;
  // The database path as given (upper-cased later, as the screen's path
  // field does); none: the system directory.
  std::optional<std::string> path;
  bool replace = false;
};

struct CommandLine {
  enum class Mode { kScreen, kCreate, kInit, kHelp, kVersion, kUsageError };
  Mode mode = Mode::kScreen;
  // --mark-memo, or the environment setting (anything but "" and "0").
  bool mark_memo_tables = false;
  CreateRequest create;
  std::string init_directory = ".";
  std::string error;  // with kUsageError: what is wrong, in one line
};

// `args` without the program's name; `mark_memo_setting` the value of
// KORVAN_MARK_MEMO, or nullptr when it is not set.
CommandLine ReadCommandLine(const std::vector<std::string>& args, const char* mark_memo_setting);

}  // namespace korvan::dbstruct
