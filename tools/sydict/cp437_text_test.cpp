// Texts of code page 437 as TOML strings and back.
#include "tools/sydict/cp437_text.h"

#include <gtest/gtest.h>

#include "tools/sydict/definition_reader.h"

namespace korvan::sydict {
namespace {

using namespace std::string_literals;

TEST(Cp437Text, BytesAsTomlStrings) {
  struct Case {
    std::string bytes;
    const char* toml;
  } cases[] = {
      {"Plain text", "\"Plain text\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"AB\0CD"s, "\"AB\\u0000CD\""},
      {"\x01\x09\x1f\x7f", "\"\\u0001\\u0009\\u001F\\u007F\""},
      {"caf\x82 \x9c"
       "5 \xb0\xdb",
       "\"café £5 ░█\""},
      {"\xe1\xe6\xfe", "\"ßµ■\""},
      {"\xff", "\"\\u00A0\""},
  };
  for (const Case& c : cases) EXPECT_EQ(TomlString(c.bytes), c.toml);
}

TEST(Cp437Text, Utf8ToBytes) {
  struct Case {
    std::string utf8;
    std::string bytes;
  } cases[] = {
      {"café", "caf\x82"},        {"☺⌂", "\x01\x7f"},  // the screen symbols of control bytes
      {"\x01\x7f", "\x01\x7f"},                        // the control characters themselves
      {"\u00a0", "\xff"},         {"β", "\xe1"},       // a look-alike of ß
      {""s + '\0' + "x", "\0x"s},
  };
  for (const Case& c : cases) {
    platform::Result<std::string> bytes = Cp437FromUtf8(c.utf8);
    ASSERT_TRUE(bytes.ok()) << c.utf8 << " " << bytes.message();
    EXPECT_EQ(*bytes, c.bytes) << c.utf8;
  }
  platform::Result<std::string> euro = Cp437FromUtf8("5 €");
  ASSERT_FALSE(euro.ok());
  EXPECT_EQ(euro.message(), "the character U+20AC is not in code page 437");
  EXPECT_FALSE(Cp437FromUtf8("😀").ok());
}

TEST(Cp437Text, EveryByteSurvivesTheTomlParser) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += char(c);
  // Descriptions of 100 bytes each, read back by the definition reader.
  for (size_t at = 0; at < all.size(); at += 100) {
    const std::string bytes = all.substr(at, 100);
    const std::string toml =
        "[system]\nkey_length = 110\ndescription = " + TomlString(bytes) + "\n";
    ReadOutcome outcome = ReadDefinition(toml, "t.toml");
    ASSERT_TRUE(outcome.system) << toml << outcome.errors[0];
    EXPECT_EQ(outcome.system->description, bytes);
  }
}

}  // namespace
}  // namespace korvan::sydict
