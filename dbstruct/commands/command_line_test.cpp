/*
 * Checks ReadCommandLine as a plain function from arguments and setting to a CommandLine. Two
 * tables cover the modes and the error texts, one test follows the fields of a create request, and
 * the last varies the memo setting. The other tests pass nullptr as the setting, so the
 * environment of the test run cannot change their results.
 */
#include "dbstruct/commands/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvan::dbstruct {
namespace {

using Mode = CommandLine::Mode;

TEST(CommandLine, WhatEachLineAsksFor) {
  const struct {
    std::vector<std::string> args;
    Mode mode;
    // Rows that leave this out expect no mark, so a mark set by mistake fails them too.
    bool marked = false;
  } cases[] = {
      {{}, Mode::kScreen},
      {{"3", "1040"}, Mode::kScreen},  // as kv runs it
      {{"--mark-memo"}, Mode::kScreen, true},
      {{"3", "--mark-memo", "1040"}, Mode::kScreen, true},
      {{"-h"}, Mode::kHelp},
      {{"--help"}, Mode::kHelp},
      {{"--version"}, Mode::kVersion},
      {{"--init"}, Mode::kInit},
      {{"--create", "demo", "cust"}, Mode::kCreate},
      {{"--mark-memo", "--create", "demo", "--all"}, Mode::kCreate, true},
  };
  for (const auto& c : cases) {
    const CommandLine line = ReadCommandLine(c.args, nullptr);
    // The parser's own error is printed as well, so a line refused by mistake shows its reason.
    EXPECT_EQ(line.mode, c.mode) << ::testing::PrintToString(c.args) << ": " << line.error;
    EXPECT_EQ(line.mark_memo_tables, c.marked) << ::testing::PrintToString(c.args);
  }
}

TEST(CommandLine, CreateTakesNamesInAnyCaseAndItsOptionsAnywhere) {
  // Options stand between the names here, and "cust" comes twice. The value "out/" must go to
  // --path and not into the list of databases.
  CommandLine line = ReadCommandLine(
      {"--create", "demo", "--replace", "cust", "Orders", "--path", "out/", "cust"}, nullptr);
  ASSERT_EQ(line.mode, Mode::kCreate) << line.error;
  EXPECT_EQ(line.create.system, "DEMO");
  EXPECT_EQ(line.create.databases, (std::vector<std::string>{"CUST", "ORDERS"}))
      << "each database once, in the order given";
  EXPECT_FALSE(line.create.all);
  EXPECT_EQ(line.create.path, "out/") << "the path as given";
  EXPECT_TRUE(line.create.replace);

  // The joined form takes a value that starts with a dash, which would be an unknown option if it
  // stood alone.
  line = ReadCommandLine({"--create", "DEMO", "--all", "--path=-odd"}, nullptr);
  ASSERT_EQ(line.mode, Mode::kCreate) << line.error;
  EXPECT_TRUE(line.create.all);
  EXPECT_TRUE(line.create.databases.empty());
  EXPECT_EQ(line.create.path, "-odd");
  EXPECT_FALSE(line.create.replace);

  line = ReadCommandLine({"--create", "DEMO", "CUST", "--path", ""}, nullptr);
  // An optional without a value does not equal "", so this also proves that the empty path was
  // kept as given.
  EXPECT_EQ(line.create.path, "") << "an empty path is the current directory";
  line = ReadCommandLine({"--create", "DEMO", "CUST"}, nullptr);
  EXPECT_FALSE(line.create.path) << "no path: the system directory";
}

TEST(CommandLine, UsageErrors) {
  const struct {
    std::vector<std::string> args;
    // The whole text is compared, so a changed wording in the parser must be changed here too.
    const char* error;
  } cases[] = {
      {{"extra"}, "unknown arguments"},
      {{"3", "x"}, "unknown arguments"},
      {{"--help", "--mark-memo"}, "unknown arguments"},
      {{"--create"}, "--create needs a system name"},
      {{"--create", "DEMO"}, "--create needs database names, or --all"},
      {{"--create", "DEMO", "--all", "CUST"}, "--all or database names, not both"},
      {{"--create", "DEMO", "CUST", "--path"}, "--path needs a path"},
      {{"--create", "DEMO", "CUST", "--path", "a", "--path=b"}, "--path is given twice"},
      {{"--create", "DEMO", "CUST", "--force"}, "unknown option for --create: --force"},
      {{"--create", "DEMO", "../CUST"}, "../CUST: not a name (a path, a drive or a pattern)"},
      {{"--create", "C:DEMO", "CUST"}, "C:DEMO: not a name (a path, a drive or a pattern)"},
      {{"--create", "DEMO", "CU*"}, "CU*: not a name (a path, a drive or a pattern)"},
      {{"--init", "a", "b"}, "--init takes one directory"},
      {{"--init", ""}, "--init: an empty directory name"},
      {{"--init", "--mark-memo"}, "--mark-memo is for the screen and --create, not --init"},
  };
  for (const auto& c : cases) {
    const CommandLine line = ReadCommandLine(c.args, nullptr);
    EXPECT_EQ(line.mode, Mode::kUsageError) << ::testing::PrintToString(c.args);
    EXPECT_EQ(line.error, c.error) << ::testing::PrintToString(c.args);
  }
}

TEST(CommandLine, TheEnvironmentSettingAsksForTheMemoMark) {
  const struct {
    const char* setting;
    bool marked;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
  for (const auto& c : cases) {
    // An empty argument list is the screen, where the setting alone decides the mark.
    EXPECT_EQ(ReadCommandLine({}, c.setting).mark_memo_tables, c.marked)
        << (c.setting ? c.setting : "unset");
    // The same setting must also survive the way through ReadCreate, which gets the line with the
    // mark already in it.
    EXPECT_EQ(ReadCommandLine({"--create", "S", "D"}, c.setting).mark_memo_tables, c.marked);
  }
}

}  // namespace
}  // namespace korvan::dbstruct
