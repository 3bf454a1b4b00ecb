// The request shell's line protocol.
#include "index/request_line.h"

#include <gtest/gtest.h>

#include <cstring>

namespace korvan::index {
namespace {

// The indented '#' shows that leading blanks are skipped before the comment test.
TEST(RequestLine, BlankAndCommentLinesAreEmpty) {
  RequestBlock b;
  for (const char* line : {"", "   ", "\t", "# fn=1", "  # comment"})
    EXPECT_EQ(ParseRequestLine(line, b).kind, LineKind::kEmpty) << line;
}

TEST(RequestLine, WordsSetTheirFieldsAndOthersKeepTheirValues) {
  RequestBlock b;
  // 65535 is the highest integer a line accepts; it must come back as -1 from the signed field.
  ASSERT_EQ(ParseRequestLine("fn=1 file=A.KYS dup=U len=10 ch=3 rec=65535 key=abc", b).kind,
            LineKind::kRequest);
  EXPECT_EQ(b.function, 1);
  EXPECT_STREQ(reinterpret_cast<char*>(b.file_name), "A.KYS");
  EXPECT_EQ(b.duplicate_flag, 'U');
  EXPECT_EQ(b.key_length, 10);
  EXPECT_EQ(b.channel, 3);
  EXPECT_EQ(b.record_in, -1) << "65535 kept as 16 bits";
  EXPECT_EQ(std::memcmp(b.key_in, "abc\0\0", 5), 0);

  // A tab separates words as a blank does. The channel is not named here, so it must still be 3
  // from the line before.
  ASSERT_EQ(ParseRequestLine("fn=4\tkey=hex:00ff41", b).kind, LineKind::kRequest);
  EXPECT_EQ(b.function, 4);
  EXPECT_EQ(b.channel, 3);
  // The key starts with a zero byte, so it is compared with memcmp; a string comparison would stop
  // at once.
  EXPECT_EQ(std::memcmp(b.key_in, "\x00\xff\x41\x00", 4), 0) << "a new text replaces the old";
  ASSERT_EQ(ParseRequestLine("rec=-32768 dup=hex:00", b).kind, LineKind::kRequest);
  EXPECT_EQ(b.record_in, -32768);
  EXPECT_EQ(b.duplicate_flag, 0);
}

TEST(RequestLine, MalformedLinesAreErrorsAndChangeNothing) {
  // The rows fail at different steps: "fn=" is an empty number, 65536 and -32769 lie one past
  // either end of the range, "fn1" has no '=', "hex:abc" has an odd digit count, and the file name
  // is 41 bytes long. In the last row the first word is valid and only the second fails.
  const char* bad[] = {"fn=",        "fn=x",        "fn=65536",   "fn=-32769", "color=1",
                       "fn1",        "key=hex:abc", "key=hex:zz", "dup=UU",
                       "file=0123456789012345678901234567890123456789X", "fn=1 bogus"};
  for (const char* line : bad) {
    RequestBlock b;
    // 7 is neither the default 0 nor the 1 that "fn=1 bogus" would set, so a partly applied line
    // would show.
    b.function = 7;
    ParsedLine p = ParseRequestLine(line, b);
    EXPECT_EQ(p.kind, LineKind::kError) << line;
    EXPECT_FALSE(p.error.empty()) << line;
    EXPECT_EQ(b.function, 7) << line;
  }
}

// fn takes every function's name in lower case, hyphens for blanks, as
// well as its code; anything else is an error that says what fn takes.
TEST(RequestLine, FunctionByName) {
  // The codes are written as plain numbers, so renumbering the enum or renaming a function fails
  // here.
  const struct {
    const char* value;
    int16_t code;
  } names[] = {
      {"create", 1},          {"open", 2},
      {"close", 3},           {"read-key", 4},
      {"read-key-or-next", 5}, {"next", 6},
      {"previous", 7},        {"first", 8},
      {"last", 9},            {"write-key", 10},
      {"delete-key", 11},     {"next-from-key", 12},
      {"close-all", 13},      {"previous-from-key", 14},
      {"rewrite-record", 15}, {"scan-first", 16},
      {"scan-next", 17},
  };
  for (const auto& n : names) {
    RequestBlock b;
    // The second word shows that a name is matched against its own word only, and that both bits
    // are reported.
    ParsedLine p = ParseRequestLine(std::string("fn=") + n.value + " key=A", b);
    ASSERT_EQ(p.kind, LineKind::kRequest) << n.value << ": " << p.error;
    EXPECT_EQ(b.function, n.code) << n.value;
    EXPECT_EQ(p.given, unsigned(kGivenFunction | kGivenKey)) << n.value;
  }
  // Names must match whole and in case. In "read key" the blank ends the word, so fn gets just
  // "read", which names no function. "x-1" has its hyphen inside, so it is looked up as a name and
  // not read as a number.
  for (const char* bad : {"Open", "read key", "read_key", "readkey", "scan-", "x-1"}) {
    RequestBlock b;
    b.function = 7;
    ParsedLine p = ParseRequestLine(std::string("fn=") + bad, b);
    EXPECT_EQ(p.kind, LineKind::kError) << bad;
    EXPECT_EQ(b.function, 7) << bad;
  }
  RequestBlock b;
  EXPECT_EQ(ParseRequestLine("fn=reed-key", b).error,
            "fn: neither a decimal integer nor a function name (open, read-key, ...): reed-key");
}

TEST(RequestLine, TheLineSaysWhichNamesItGave) {
  RequestBlock b;
  ParsedLine p = ParseRequestLine("fn=4 key=abc", b);
  EXPECT_EQ(p.given, unsigned(kGivenFunction | kGivenKey));
  // The block carries over from the line before but the bits do not: fn and key are absent here
  // although b still holds their values.
  p = ParseRequestLine("ch=2 len=3 rec=1 file=x dup=U", b);
  EXPECT_EQ(p.given, unsigned(kGivenChannel | kGivenLength | kGivenRecord | kGivenFile |
                              kGivenDuplicate));
  // The fn word succeeds and sets its bit before "bogus" fails, yet the error result reports no
  // names.
  EXPECT_EQ(ParseRequestLine("fn=4 bogus", b).given, 0u);
}

TEST(RequestLine, ErrorsNameTheFieldAndItsLimit) {
  RequestBlock b;
  // One byte more than the key field holds.
  const std::string long_key(111, 'k');
  EXPECT_EQ(ParseRequestLine("key=" + long_key, b).error,
            "key: text of 111 bytes, longer than the field's 110 bytes");
  EXPECT_EQ(ParseRequestLine("file=" + std::string(41, 'f'), b).error,
            "file: text of 41 bytes, longer than the field's 40 bytes");
  // The limit counts decoded bytes: the eight characters of the value stand for two bytes, one too
  // many for the flag.
  EXPECT_EQ(ParseRequestLine("dup=hex:4142", b).error,
            "dup: text of 2 bytes, longer than the field's 1 byte");
  // 70000 is a well-formed number, so it gets the range message and not the "not a decimal
  // integer" one.
  EXPECT_EQ(ParseRequestLine("ch=70000", b).error,
            "ch: integer out of range (-32768 to 65535): 70000");
  EXPECT_EQ(ParseRequestLine("rec=x", b).error, "rec: not a decimal integer: x");
}

// A request line of every field parses back into the same request.
TEST(RequestLine, RequestLineParsesBackIntoTheSameRequest) {
  // The key is a std::string so that it can hold a zero byte. A null line means that only the
  // round trip is checked, not the exact text.
  struct Case {
    const char* file;
    uint8_t dup;
    std::string key;
    const char* line;
  };
  // The rows cover plain text, empty fields, a blank and an inner zero byte, texts that start with
  // "hex:", and fields filled to their last byte. The file name "hex:41" must come back as six
  // characters, not as the single letter A.
  const Case cases[] = {
      {"CUSTOMER.KYS", 'U', "MORGAN", "fn=4 file=CUSTOMER.KYS dup=U ch=-2 len=12 key=MORGAN rec=-7"},
      {"", 0, "", "fn=4 file=hex: dup=hex:00 ch=-2 len=12 key=hex: rec=-7"},
      {"A B", ' ', std::string("a\0b", 3),
       "fn=4 file=hex:412042 dup=hex:20 ch=-2 len=12 key=hex:610062 rec=-7"},
      {"hex:41", 'D', "hex:", "fn=4 file=hex:6865783a3431 dup=D ch=-2 len=12 key=hex:6865783a rec=-7"},
      {"0123456789012345678901234567890123456789", 'd', std::string(110, 'z'), nullptr},
  };
  for (const Case& c : cases) {
    RequestBlock b;
    // A name of 40 characters fills the field with no terminating zero, so the copy stops at the
    // field's size.
    std::memcpy(b.file_name, c.file, std::strlen(c.file) < 40 ? std::strlen(c.file) : 40);
    b.duplicate_flag = c.dup;
    std::memcpy(b.key_in, c.key.data(), c.key.size());
    b.function = 4;
    b.channel = -2;
    b.key_length = 12;
    b.record_in = -7;
    const std::string line = FormatRequest(b);
    if (c.line != nullptr) {
      EXPECT_EQ(line, c.line);
    }
    RequestBlock parsed;
    // The filler would remain behind the shorter keys if parsing did not clear the whole field
    // first.
    std::memset(parsed.key_in, 0x55, sizeof parsed.key_in);  // all of it is set anew
    parsed.function = 9;
    ASSERT_EQ(ParseRequestLine(line, parsed).kind, LineKind::kRequest) << line;
    // Whole fields are compared, padding included, not just the texts in them.
    EXPECT_EQ(std::memcmp(parsed.file_name, b.file_name, sizeof b.file_name), 0) << line;
    EXPECT_EQ(parsed.duplicate_flag, b.duplicate_flag) << line;
    EXPECT_EQ(std::memcmp(parsed.key_in, b.key_in, sizeof b.key_in), 0) << line;
    EXPECT_EQ(parsed.function, b.function);
    EXPECT_EQ(parsed.channel, b.channel);
    EXPECT_EQ(parsed.key_length, b.key_length);
    EXPECT_EQ(parsed.record_in, b.record_in);
  }
}

TEST(RequestLine, ResultLine) {
  RequestBlock b;
  b.error = 4;
  b.channel = 2;
  b.duplicate_flag = 'D';
  b.key_length = 3;
  b.record_out = -12;
  // Four bytes are stored but the length is 3, so the 0x55 must not appear in the result line.
  std::memcpy(b.key_out, "\x01\xAB\x7F\x55", 4);
  EXPECT_EQ(FormatResult(b), "err=4 ch=2 dup=D len=3 rec=-12 key=hex:01ab7f");
  // A blank as the flag is written in hex, since a plain one would read as a gap between words.
  b.duplicate_flag = ' ';
  b.key_length = 0;
  EXPECT_EQ(FormatResult(b), "err=4 ch=2 dup=hex:20 len=0 rec=-12 key=hex:");
  // The same holds for a byte above the printable range, here beside a negative length that shows
  // no key bytes.
  b.duplicate_flag = 0x80;
  b.key_length = -5;
  EXPECT_EQ(FormatResult(b), "err=4 ch=2 dup=hex:80 len=-5 rec=-12 key=hex:");
  b.key_length = 200;
  // A length of 200 is printed unchanged, while the key stops at the 110 bytes of the buffer,
  // which make 220 hex digits.
  EXPECT_EQ(FormatResult(b).size(), std::string("err=4 ch=2 dup=hex:80 len=200 rec=-12 key=hex:").size() + 220);
}

}  // namespace
}  // namespace korvan::index
