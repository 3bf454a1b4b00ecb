#include "dbstruct/startup/key_table_file.h"

#include <gtest/gtest.h>

#include <string>

namespace korvan::dbstruct {
namespace {

using namespace std::string_literals;

// A key table whose entry e is "K<e>", except the whole-line entries 51 to
// 55, which hold commas, quotes and leading blanks.
std::string TableText(const std::string& eol = "\r\n", int last_entry = 60) {
  std::string t = "\"first\",second,\"  third\",E,B,4" + eol;
  for (int e = 1; e <= last_entry; ++e) {
    if (e >= 51 && e <= 55) {
      t += "  x,y \"z\" " + std::to_string(e) + eol;
    } else {
      t += "\"K" + std::to_string(e) + "\"" + eol;
    }
  }
  return t;
}

TEST(KeyTableFile, ReadsHeaderAndEveryEntry) {
  for (const std::string& eol : {"\r\n"s, "\n"s}) {
    const KeyTableRead read = ReadKeyTable(TableText(eol));
    ASSERT_TRUE(read.ok()) << read.error;
    const KeyTable& t = read.table;
    EXPECT_EQ(t.header_texts[0], "first");
    EXPECT_EQ(t.header_texts[1], "second");
    EXPECT_EQ(t.header_texts[2], "  third");
    EXPECT_EQ(t.date_order(), "E");
    EXPECT_EQ(t.sign_style(), "B");
    EXPECT_EQ(t.pause_seconds, 4);
    EXPECT_EQ(t.entries[0], "");
    for (int e = 1; e <= 60; ++e) {
      const std::string want =
          e >= 51 && e <= 55 ? "  x,y \"z\" " + std::to_string(e) : "K" + std::to_string(e);
      EXPECT_EQ(t.entries[e], want) << "entry " << e;
    }
  }
}

TEST(KeyTableFile, EntriesAsAConfigurationProgramWritesThem) {
  // Several items on a line, raw control bytes, NUL and scan code, and an
  // entry 51 that holds commas: they stay allowed characters.
  std::string text = "\"\",\"\",\"\",\"A\",\"\",0\r\n";
  text += "\"[\",\"]\",\" \"";
  for (int e = 4; e <= 50; ++e) text += e == 15 ? ",\"\r\"" : e == 23 ? ",\"\0G\""s : ",\"\x1B\"";
  text += "\r\nA,B, C\r\n0123456789\r\n\r\n-.0123456789\r\nABC\r\n";
  text += "\"\",\"\",\"\",\"\",\"\"\r\n";
  const KeyTableRead read = ReadKeyTable(text);
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.table.entries[3], " ");
  EXPECT_EQ(read.table.entries[15], "\r");
  EXPECT_EQ(read.table.entries[23], "\0G"s);
  EXPECT_EQ(read.table.entries[50], "\x1B");
  EXPECT_EQ(read.table.entries[51], "A,B, C");
  EXPECT_EQ(read.table.entries[53], "");
  EXPECT_EQ(read.table.entries[55], "ABC");
  EXPECT_EQ(read.table.entries[60], "");
}

TEST(KeyTableFile, ShortFileIsInputPastEnd) {
  EXPECT_EQ(ReadKeyTable("").error, 62);
  EXPECT_EQ(ReadKeyTable("\"a\",\"b\",\"c\",\"E\",\"B\"\r\n").error, 62);  // no integer
  for (int last : {0, 30, 50, 52, 55, 59}) {
    const KeyTableRead read = ReadKeyTable(TableText("\r\n", last));
    EXPECT_EQ(read.error, 62) << "entries up to " << last;
    EXPECT_EQ(read.table.entries[1], "") << "nothing kept from a short file";
  }
}

TEST(KeyTableFile, PauseBeyondAnIntegerIsOverflow) {
  std::string text = TableText();
  text.replace(text.find(",4\r\n"), 4, ",40000\r\n");
  EXPECT_EQ(ReadKeyTable(text).error, 6);
}

}  // namespace
}  // namespace korvan::dbstruct
