#include "dbstruct/startup/settings.h"

#include <gtest/gtest.h>

#include <string>

namespace korvan::dbstruct {
namespace {

const std::string kSettings =
    "C:\\KORVAN\\\r\n"      // 1
    "PAYROLL\r\n"           // 2
    "  Acme, Ltd.\r\n"      // 3
    "1.5\r\n"               // 4
    "Main Menu\r\n"         // 5
    "\"six\"\r\n"           // 6
    "-2\r\n"                // 7
    "66,80\r\n"             // 8, 9
    "\"LPT1\",1\r\n"        // 10
    "PRN, 2\r\n"            // 11
    "14\r\n"                // 12
    "1\r\n"                 // 13
    "last line\r\n";        // 14

TEST(Settings, ReadsItemsInOrder) {
  const SettingsRead read = ReadSettings(kSettings);
  ASSERT_TRUE(read.ok()) << read.error;
  const Settings& s = read.settings;
  EXPECT_EQ(s.system_directory, "C:\\KORVAN\\");
  EXPECT_EQ(s.default_system, "PAYROLL");
  EXPECT_EQ(s.header_text, "  Acme, Ltd.");  // a whole line: blanks and commas kept
  EXPECT_EQ(s.others.item4, 1.5f);
  EXPECT_EQ(s.title_tail, "Main Menu");
  EXPECT_EQ(s.others.item6, "\"six\"");
  EXPECT_EQ(s.others.item7, -2.0f);
  EXPECT_EQ(s.others.item8, 66);
  EXPECT_EQ(s.others.item9, 80);
  EXPECT_EQ(s.others.item10.text, "LPT1");
  EXPECT_EQ(s.others.item10.number, 1);
  EXPECT_EQ(s.others.item11.text, "PRN");
  EXPECT_EQ(s.others.item11.number, 2);
  EXPECT_EQ(s.fore, 14);
  EXPECT_EQ(s.back, 1);
  EXPECT_EQ(s.others.item14, "last line");
}

TEST(Settings, EmptyFirstLineIsTheCurrentDirectory) {
  std::string text = kSettings;
  text.replace(0, text.find("\r\n"), "");
  const SettingsRead read = ReadSettings(text);
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.settings.system_directory, "");
  EXPECT_EQ(read.settings.default_system, "PAYROLL");
}

TEST(Settings, LineFeedsAlone) {
  std::string text;
  for (char c : kSettings)
    if (c != '\r') text += c;
  const SettingsRead read = ReadSettings(text);
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.settings.header_text, "  Acme, Ltd.");
  EXPECT_EQ(read.settings.back, 1);
  EXPECT_EQ(read.settings.others.item14, "last line");
}

TEST(Settings, ShortFileIsInputPastEnd) {
  // Cut after each line in turn: the last whole line (14) is needed too.
  for (size_t end = kSettings.find("\r\n"); end != std::string::npos;
       end = kSettings.find("\r\n", end + 2)) {
    const std::string cut = kSettings.substr(0, end + 2);
    if (cut == kSettings) break;
    EXPECT_EQ(ReadSettings(cut).error, 62) << cut;
  }
  EXPECT_EQ(ReadSettings("").error, 62);
}

TEST(Settings, ColourBeyondAnIntegerIsOverflow) {
  std::string text = kSettings;
  text.replace(text.find("14\r\n"), 2, "70000");
  EXPECT_EQ(ReadSettings(text).error, 6);
}

}  // namespace
}  // namespace korvan::dbstruct
