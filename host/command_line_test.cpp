#include "host/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace korvan::host {
namespace {

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

struct Case {
  const char* line;
  uint16_t channels;
  bool multi_user;
  bool silent;
  const char* program;  // nullptr: no program named
  const char* child_args;
};

class CommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, Parses) {
  const Case& c = GetParam();
  const std::vector<std::string> words = Words(c.line);
  HostCommand got = ParseCommandLine(words);
  EXPECT_EQ(got.channels, c.channels);
  EXPECT_EQ(got.multi_user, c.multi_user);
  EXPECT_EQ(got.silent, c.silent);
  if (c.program == nullptr) {
    EXPECT_FALSE(got.program.has_value());
  } else {
    ASSERT_TRUE(got.program.has_value());
    EXPECT_EQ(*got.program, c.program);
  }
  EXPECT_EQ(got.child_args, Words(c.child_args));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        Case{"", 15, false, false, nullptr, ""},
        Case{"KV", 15, false, false, "KV", ""},
        Case{"KV XCONFG /MU /20F", 20, true, false, "KV", "XCONFG"},
        Case{"/MU KV", 15, true, false, nullptr, ""},
        Case{"/20F KV /MU", 20, true, false, nullptr, ""},
        Case{"KV A /MU B", 15, true, false, "KV", "A"},
        Case{"KV A /mU B /Mu", 15, true, false, "KV", "A"},
        // The first switch taken ends the child's list, whichever kind it is.
        Case{"KV A /5f B /MU C", 5, true, false, "KV", "A"},
        Case{"KV A /MU B /5f C", 5, true, false, "KV", "A"},
        Case{"KV /30F /40F", 30, false, false, "KV", ""},
        // Words that do not qualify are ordinary arguments.
        Case{"KV /0F /100F /123F", 15, false, false, "KV", "/0F /100F /123F"},
        Case{"KV /F /MUX /M /MU/ MU", 15, false, false, "KV", "/F /MUX /M /MU/ MU"},
        Case{"KV /1F2 /FF /2Ff /-1F /+1F //1F", 15, false, false, "KV",
             "/1F2 /FF /2Ff /-1F /+1F //1F"},
        Case{"KV 20F \\20F", 15, false, false, "KV", "20F \\20F"},
        Case{"KV /07F", 7, false, false, "KV", ""},
        Case{"KV /0F /07F", 7, false, false, "KV", "/0F"},
        Case{"KV /99f /1F", 99, false, false, "KV", ""},
        Case{"KV /007F", 15, false, false, "KV", "/007F"},
        Case{"/0F KV", 15, false, false, "/0F", "KV"},
        // BANNER and XPROGG: silent and single-user, even with /MU.
        Case{"BANNER /MU", 15, false, true, "BANNER", ""},
        Case{"xprogg A /MU /12F", 12, false, true, "xprogg", "A"},
        Case{"XProgg", 15, false, true, "XProgg", ""},
        Case{"KV BANNER /MU", 15, true, false, "KV", "BANNER"},
        Case{"BANNERS /MU", 15, true, false, "BANNERS", ""},
        Case{"/MU BANNER", 15, true, false, nullptr, ""}));

// -q or --quiet counts only as the first word; the rest is read as without it.
TEST(CommandLineTest, QuietOptionStandsFirst) {
  const struct {
    const char* line;
    bool quiet;
    bool multi_user;
    bool silent;
    const char* program;
    const char* child_args;
  } cases[] = {
      {"-q KV A", true, false, false, "KV", "A"},
      {"--quiet KV A /MU B", true, true, false, "KV", "A"},
      {"-q", true, false, false, nullptr, ""},
      {"-q /MU KV", true, true, false, nullptr, ""},
      {"-q BANNER /MU", true, false, true, "BANNER", ""},
      {"-q -q KV", true, false, false, "-q", "KV"},
      {"KV -q", false, false, false, "KV", "-q"},
      {"/MU -q KV", false, true, false, nullptr, ""},
      {"-Q KV", false, false, false, "-Q", "KV"},
      {"--quiet=yes KV", false, false, false, "--quiet=yes", "KV"},
  };
  for (const auto& c : cases) {
    const HostCommand got = ParseCommandLine(Words(c.line));
    EXPECT_EQ(got.quiet, c.quiet) << c.line;
    EXPECT_EQ(got.multi_user, c.multi_user) << c.line;
    EXPECT_EQ(got.silent, c.silent) << c.line;
    EXPECT_EQ(got.program.value_or("(none)"), c.program ? c.program : "(none)") << c.line;
    EXPECT_EQ(got.child_args, Words(c.child_args)) << c.line;
  }
}

TEST(ChannelSwitchTest, LeavesTheCountAloneWhenNotQualifying) {
  uint16_t count = 42;
  EXPECT_FALSE(ChannelSwitch("/100F", &count));
  EXPECT_FALSE(ChannelSwitch("/", &count));
  EXPECT_FALSE(ChannelSwitch("", &count));
  EXPECT_EQ(count, 42);
  EXPECT_TRUE(ChannelSwitch("/1f", &count));
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace korvan::host
