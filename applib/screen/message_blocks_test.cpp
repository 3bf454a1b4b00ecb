#include "applib/screen/message_blocks.h"

#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvan::applib {
namespace {

TEST(MessageBlocks, LineCountsAndLengths) {
  const struct {
    int16_t slot;
    int16_t lines;
  } cases[] = {{0, 8},  {1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 41},     {6, 0},      {7, 0},
               {8, 0},  {9, 0},  {10, 8}, {11, 9}, {12, 9}, {-1, 9},     {32767, 9},  {-32768, 9}};
  for (const auto& c : cases) {
    int16_t count = -1;
    int16_t length = -1;
    MSGSIZE(count, length, c.slot);
    EXPECT_EQ(count, c.lines) << "slot " << c.slot;

    // The length covers every line and its NUL; what follows the last
    // line's NUL is padding.
    std::string bytes(size_t(length), 'x');
    MSGCOPY(bytes, c.slot);
    const std::vector<std::string> lines = MessageLines(c.slot);
    ASSERT_EQ(lines.size(), size_t(c.lines)) << "slot " << c.slot;
    const size_t text = std::accumulate(lines.begin(), lines.end(), size_t(0),
                                        [](size_t n, const std::string& l) { return n + l.size() + 1; });
    ASSERT_GT(size_t(length), text) << "slot " << c.slot;
    EXPECT_EQ(bytes.find_first_not_of('\0', text), std::string::npos) << "slot " << c.slot;
    EXPECT_EQ(length % 16, 0) << "slot " << c.slot;
  }
}

TEST(MessageBlocks, IndexServiceTextsAndFatalScreenLabels) {
  const std::vector<std::string> lines = MessageLines(5);
  ASSERT_EQ(lines.size(), 41u);
  EXPECT_EQ(lines[1 - 1], "Unknown KELM function call");
  EXPECT_EQ(lines[2 - 1], "Corrupt header record");
  EXPECT_EQ(lines[7 - 1], "Corrupt header record");
  EXPECT_EQ(lines[14 - 1], "No more file channels available");
  for (int k = 15; k <= 19; ++k) EXPECT_EQ(lines[k - 1], "") << k;
  EXPECT_EQ(lines[20 - 1], "Duplicate specifier (D,d,U,u) invalid");
  EXPECT_EQ(lines[21 - 1], "Illegal file position(lseek)");
  EXPECT_EQ(lines[26 - 1], "Illegal write");
  EXPECT_EQ(lines[27 - 1], "THE FOLLOWING FATAL KELM ERROR HAS OCCURRED IN PROGRAM ");
  EXPECT_EQ(lines[28 - 1], " : -");
  EXPECT_EQ(lines[29 - 1], "Filename       : ");
  EXPECT_EQ(lines[37 - 1], "Data record out: ");
  EXPECT_EQ(lines[39 - 1], "Compiled flag  : ");
  EXPECT_EQ(lines[41 - 1], "to allow the program to make a controlled shutdown");
  // The labels line up: every one of lines 29-39 is 17 characters.
  for (int k = 29; k <= 39; ++k) EXPECT_EQ(lines[k - 1].size(), 17u) << k;
}

TEST(MessageBlocks, HotKeyDialogues) {
  EXPECT_EQ(MessageLines(10),
            (std::vector<std::string>{
                "YOU HAVE PRESSED THE INTERRUPT KEY!!!",
                "",
                "DO YOU REALLY WISH TO INTERRUPT THIS PROGRAM?",
                "a) IF YOU DO, PRESS THE INTERRUPT KEY AGAIN AND THE PROGRAM WILL",
                "   CLOSE ALL FILES AND GIVE CONTROL TO THE OPERATING SYSTEM",
                "",
                "b) PRESS ANY OTHER KEY TO CONTINUE WITH THE PROGRAM",
                "",
            }));
  const std::vector<std::string> command = MessageLines(11);
  ASSERT_EQ(command.size(), 9u);
  EXPECT_EQ(command[0], "YOU HAVE PRESSED THE 'EXECUTE COMMAND PROCESSOR' KEY!!!");
  EXPECT_EQ(command[4], "   GIVE UP CONTROL TO THE OPERATING SYSTEM");
  EXPECT_EQ(command[8], "TO RETURN TO THE CURRENT PROGRAM ENTER 'EXIT' AND PRESS THE RETURN KEY");
  EXPECT_EQ(MessageLines(12), command);
}

TEST(MessageBlocks, DataFileMessagesKeepTheirMarks) {
  const std::vector<std::string> lines = MessageLines(0);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "NOTE ERROR. PRESS A KEY WHEN READY TO CONTINUE");
  EXPECT_EQ(lines[3], "WARNING - The file open on channel &&& is now at least 95% full");
  EXPECT_EQ(lines[4], "New Record &&& (File Channel &&&) is already in use");
  EXPECT_EQ(lines[7], "Deleted Record &&& (File Channel &&&) was not in use");
}

TEST(MessageBlocks, CopyFillsOnlyTheBuffer) {
  std::string short_buffer(10, '#');
  MSGCOPY(short_buffer, 11);
  EXPECT_EQ(short_buffer, "YOU HAVE P");

  int16_t count = 0;
  int16_t length = 0;
  MSGSIZE(count, length, 10);
  std::string long_buffer(size_t(length) + 4, '#');
  MSGCOPY(long_buffer, 10);
  EXPECT_EQ(long_buffer.size(), size_t(length) + 4);
  EXPECT_EQ(long_buffer.substr(0, 38), std::string("YOU HAVE PRESSED THE INTERRUPT KEY!!!\0", 38));
  EXPECT_EQ(long_buffer.substr(size_t(length)), "####");

  std::string empty;
  MSGCOPY(empty, 5);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace korvan::applib
