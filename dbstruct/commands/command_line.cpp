/*
 * Turns the argument list and the memo setting into one CommandLine value, without output or other
 * effects. ReadCommandLine first takes --mark-memo out of the list, then tries help, version,
 * --create and --init in turn; what is left must be a form of the screen's call. ReadCreate
 * collects options and names in one pass and checks their combination afterwards. An error comes
 * back as a fresh value from UsageError, so nothing read before it survives.
 */
#include "dbstruct/commands/command_line.h"

#include <algorithm>
#include <string_view>

#include "platform/ascii_case.h"

namespace korvan::dbstruct {
namespace {

using Mode = CommandLine::Mode;

constexpr std::string_view kMarkMemo = "--mark-memo";

bool IsUnsignedDecimal(std::string_view text) {
  // The empty check is needed, since a search in "" finds no wrong character either. The digits
  // are not converted, so a number of any length passes.
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

CommandLine UsageError(std::string error) {
  CommandLine line;
  line.mode = Mode::kUsageError;
  line.error = std::move(error);
  return line;
}

// A system or database name: no directory, drive or pattern in it, as the
// screen's name fields do not take them either.
bool IsName(std::string_view name) {
  return !name.empty() && name.find_first_of("\\/:*?.") == std::string_view::npos;
}

CommandLine ReadCreate(const std::vector<std::string>& args, CommandLine line) {
  CreateRequest& create = line.create;
  std::vector<std::string> names;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--all") {
      create.all = true;
    } else if (arg == "--replace") {
      create.replace = true;
    } else if (arg == "--path" || arg.starts_with("--path=")) {
      // This tests whether a path was given, not its text, so an empty first path also counts.
      if (create.path) return UsageError("--path is given twice");
      if (arg == "--path" && i + 1 == args.size()) return UsageError("--path needs a path");
      // The separate form moves i onto the value, so the loop does not read it as a name or
      // option. The 7 is the length of "--path=": "--path=out/" gives "out/".
      create.path = arg == "--path" ? args[++i] : arg.substr(7);
    } else if (arg.starts_with("-")) {
      return UsageError("unknown option for --create: " + arg);
    } else if (!IsName(arg)) {
      return UsageError(arg + ": not a name (a path, a drive or a pattern)");
    } else {
      names.push_back(platform::AsciiUpperCase(arg));
    }
  }
  if (names.empty()) return UsageError("--create needs a system name");
  create.system = names.front();
  // Starts after the system's name. The names are upper-cased by now, so "cust Orders CUST" gives
  // CUST, ORDERS.
  for (auto name = names.begin() + 1; name != names.end(); ++name)
    if (std::find(create.databases.begin(), create.databases.end(), *name) ==
        create.databases.end())
      create.databases.push_back(*name);
  if (create.all && !create.databases.empty())
    return UsageError("--all or database names, not both");
  if (!create.all && create.databases.empty())
    return UsageError("--create needs database names, or --all");
  line.mode = Mode::kCreate;
  return line;
}

}  // namespace

CommandLine ReadCommandLine(const std::vector<std::string>& all_args,
                            const char* mark_memo_setting) {
  CommandLine line;
  line.mark_memo_tables = mark_memo_setting != nullptr && *mark_memo_setting != '\0' &&
                          std::string_view(mark_memo_setting) != "0";
  // --mark-memo may stand anywhere; the rest is read without it.
  std::vector<std::string> args;
  // Kept apart from the setting, because only the flag itself makes --init, --help and --version
  // fail.
  bool marked = false;
  for (const std::string& arg : all_args) {
    if (arg == kMarkMemo) {
      marked = true;
    } else {
      args.push_back(arg);
    }
  }
  line.mark_memo_tables = line.mark_memo_tables || marked;

  if (args.size() == 1 && !marked && (args[0] == "-h" || args[0] == "--help")) {
    line.mode = Mode::kHelp;
    return line;
  }
  if (args.size() == 1 && !marked && args[0] == "--version") {
    line.mode = Mode::kVersion;
    return line;
  }
  if (!args.empty() && args[0] == "--create")
    return ReadCreate({args.begin() + 1, args.end()}, line);
  if (!args.empty() && args[0] == "--init") {
    if (marked) return UsageError("--mark-memo is for the screen and --create, not --init");
    if (args.size() > 2) return UsageError("--init takes one directory");
    // Without a second argument the default "." stays, so the next check only meets a name given
    // as "".
    if (args.size() == 2) line.init_directory = args[1];
    if (line.init_directory.empty()) return UsageError("--init: an empty directory name");
    line.mode = Mode::kInit;
    return line;
  }
  // The screen, alone or with kv's two arguments (the shared block is not
  // used).
  if (args.empty() || (args.size() == 2 && IsUnsignedDecimal(args[0]) &&
                       IsUnsignedDecimal(args[1])))
    return line;
  return UsageError("unknown arguments");
}

}  // namespace korvan::dbstruct
