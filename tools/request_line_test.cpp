// The request shell's line protocol.
#include "tools/request_line.h"

#include <gtest/gtest.h>

#include <cstring>

namespace korvan::tools {
namespace {

using index::RequestBlock;

TEST(RequestLine, BlankAndCommentLinesAreEmpty) {
  RequestBlock b;
  for (const char* line : {"", "   ", "\t", "# fn=1", "  # comment"})
    EXPECT_EQ(ParseRequestLine(line, b).kind, LineKind::kEmpty) << line;
}

TEST(RequestLine, WordsSetTheirFieldsAndOthersKeepTheirValues) {
  RequestBlock b;
  ASSERT_EQ(ParseRequestLine("fn=1 file=A.KYS dup=U len=10 ch=3 rec=65535 key=abc", b).kind,
            LineKind::kRequest);
  EXPECT_EQ(b.function, 1);
  EXPECT_STREQ(reinterpret_cast<char*>(b.file_name), "A.KYS");
  EXPECT_EQ(b.duplicate_flag, 'U');
  EXPECT_EQ(b.key_length, 10);
  EXPECT_EQ(b.channel, 3);
  EXPECT_EQ(b.record_in, -1) << "65535 kept as 16 bits";
  EXPECT_EQ(std::memcmp(b.key_in, "abc\0\0", 5), 0);

  ASSERT_EQ(ParseRequestLine("fn=4\tkey=hex:00ff41", b).kind, LineKind::kRequest);
  EXPECT_EQ(b.function, 4);
  EXPECT_EQ(b.channel, 3);
  EXPECT_EQ(std::memcmp(b.key_in, "\x00\xff\x41\x00", 4), 0) << "a new text replaces the old";
  ASSERT_EQ(ParseRequestLine("rec=-32768 dup=hex:00", b).kind, LineKind::kRequest);
  EXPECT_EQ(b.record_in, -32768);
  EXPECT_EQ(b.duplicate_flag, 0);
}

TEST(RequestLine, MalformedLinesAreErrorsAndChangeNothing) {
  const char* bad[] = {"fn=",        "fn=x",        "fn=65536",   "fn=-32769", "color=1",
                       "fn1",        "key=hex:abc", "key=hex:zz", "dup=UU",
                       "file=0123456789012345678901234567890123456789X", "fn=1 bogus"};
  for (const char* line : bad) {
    RequestBlock b;
    b.function = 7;
    ParsedLine p = ParseRequestLine(line, b);
    EXPECT_EQ(p.kind, LineKind::kError) << line;
    EXPECT_FALSE(p.error.empty()) << line;
    EXPECT_EQ(b.function, 7) << line;
  }
}

TEST(RequestLine, ResultLine) {
  RequestBlock b;
  b.error = 4;
  b.channel = 2;
  b.duplicate_flag = 'D';
  b.key_length = 3;
  b.record_out = -12;
  std::memcpy(b.key_out, "\x01\xAB\x7F\x55", 4);
  EXPECT_EQ(FormatResult(b), "err=4 ch=2 dup=D len=3 rec=-12 key=hex:01ab7f");
  b.duplicate_flag = ' ';
  b.key_length = 0;
  EXPECT_EQ(FormatResult(b), "err=4 ch=2 dup=hex:20 len=0 rec=-12 key=hex:");
  b.duplicate_flag = 0x80;
  b.key_length = -5;
  EXPECT_EQ(FormatResult(b), "err=4 ch=2 dup=hex:80 len=-5 rec=-12 key=hex:");
  b.key_length = 200;
  EXPECT_EQ(FormatResult(b).size(), std::string("err=4 ch=2 dup=hex:80 len=200 rec=-12 key=hex:").size() + 220);
}

}  // namespace
}  // namespace korvan::tools
