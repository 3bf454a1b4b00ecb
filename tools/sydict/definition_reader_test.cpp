// Definitions that are refused, with their messages, and the warnings of
// those that are built.
#include "tools/sydict/definition_reader.h"

#include <gtest/gtest.h>

#include "tools/sydict/definition_checks.h"

namespace korvan::sydict {
namespace {

const std::string kSystem = "[system]\nkey_length = 110\n";  // lines 1-2

std::string AllErrors(const ReadOutcome& outcome) {
  std::string all;
  for (const std::string& e : outcome.errors) all += e + "\n";
  return all;
}

TEST(DefinitionReader, BadDefinitionsNameTheLineAndTheItem) {
  struct Case {
    std::string toml;
    std::string message;  // the start of the first error
  } cases[] = {
      {"[system\n", "t.toml:1: "},
      {"", "t.toml:1: the [system] table is missing"},
      {"[system]\ndescription = \"x\"\n", "t.toml:1: [system]: \"key_length\" is missing"},
      {"[system]\nkey_length = 111\n", "t.toml:2: [system]: key_length 111 is outside 1 to 110"},
      {"[system]\nkey_length = 73\n",
       "t.toml:2: [system]: key_length 73 is below 74, the shortest key that holds every item (an "
       "index expression continues from offset 73, a field key needs 57 bytes); set "
       "allow_short_keys = true to build it anyway"},
      {"[system]\nkey_length = \"110\"\n", "t.toml:2: [system]: key_length must be an integer"},
      {kSystem + "duplicate_flag = \"X\"\n",
       "t.toml:3: [system]: duplicate_flag must be \"U\", \"u\", \"D\" or \"d\""},
      {kSystem + "colour = 1\n", "t.toml:3: [system]: unknown item \"colour\""},
      {kSystem + "description = \"Price in €\"\n",
       "t.toml:3: [system]: description: the character U+20AC is not in code page 437"},
      {kSystem + "description = \"" + std::string(110, 'x') + "\"\n",
       "t.toml:3: [system]: description \"" + std::string(110, 'x') +
           "\" is 110 characters long; with key_length 110, the \"A\" key holds 109"},
      {kSystem + "defined = false\ndescription = \"x\"\n",
       "t.toml:4: [system]: \"description\" belongs to the \"A\" key, which defined = false "
       "leaves out"},
      {kSystem + "[[database]]\ndescription = \"x\"\n",
       "t.toml:3: database 1: \"name\" is missing"},
      {kSystem + "[[database]]\nname = \"CUSTOMERS01\"\n",
       "t.toml:4: database 1: name \"CUSTOMERS01\" is 11 characters long; a database name holds "
       "10"},
      {kSystem + "[[database]]\nname = \"C\"\ndescription = \"" + std::string(26, 'd') + "\"\n",
       "t.toml:5: database \"C\": description \"" + std::string(26, 'd') +
           "\" is 26 characters long; a database description holds 25"},
      {kSystem + "[[database]]\nname = \"C\"\ntype = 256\n",
       "t.toml:5: database \"C\": type 256 is outside 0 to 255"},
      {kSystem + "[[database]]\nname = \"C\"\n[[database]]\nname = \"C\"\n",
       "t.toml:5: database \"C\" is defined twice (first at line 3)"},
      {kSystem + "[[database]]\nname = \"C\"\ndefined = false\nrecord_length = 1\n",
       "t.toml:6: database \"C\": \"record_length\" belongs to the \"B\" key, which defined = "
       "false leaves out"},
      {kSystem + "[[database]]\nname = \"C\"\nrecord_length = 12\n"
                 "[[database.field]]\nname = \"F\"\ntype = \"CH\"\nlength = 10\n",
       "t.toml:5: database \"C\": record_length 12 does not match the fields, which take 10 bytes: "
       "the table xstruc writes would have records of 13 bytes holding 11 (the 1 for the deletion "
       "flag), which readers of the table refuse; leave record_length out, or set "
       "allow_record_length_mismatch = true to build it anyway"},
      {kSystem + "[[database]]\nname = \"C\"\ndefined = false\n"
                 "allow_record_length_mismatch = true\n",
       "t.toml:6: database \"C\": \"allow_record_length_mismatch\" belongs to the \"B\" key"},
      {kSystem + "[database]\nname = \"C\"\n",
       "t.toml:3: database must be written as [[database]] tables"},
      {kSystem + "[[database]]\nname = \"C\"\n[[database.field]]\nname = \"F\"\nlength = 1\n",
       "t.toml:5: database \"C\", field \"F\": \"type\" is missing"},
      {kSystem + "[[database]]\nname = \"C\"\n[[database.field]]\nname = \"F\"\ntype = \"CH\"\n",
       "t.toml:5: database \"C\", field \"F\": \"length\" is missing"},
      {kSystem + "[[database]]\nname = \"C\"\n[[database.field]]\ntype = \"CH\"\nlength = 1\n",
       "t.toml:5: database \"C\", field 1: \"name\" is missing"},
      {kSystem + "[[database]]\nname = \"C\"\n[[database.field]]\nname = \"ADDRESSLINE\"\n"
                 "type = \"CH\"\nlength = 1\n",
       "t.toml:6: database \"C\", field 1: name \"ADDRESSLINE\" is 11 characters long; a field "
       "name holds 10"},
      {kSystem + "[[database]]\nname = \"C\"\n[[database.field]]\nname = \"F\"\ntype = \"CHR\"\n"
                 "length = 1\n",
       "t.toml:7: database \"C\", field \"F\": type \"CHR\" is 3 characters long; a field type "
       "holds 2"},
      {kSystem + "[[database]]\nname = \"C\"\n[[database.field]]\nname = \"F\"\ntype = \"CH\"\n"
                 "length = 256\n",
       "t.toml:8: database \"C\", field \"F\": length 256 is outside 0 to 255"},
      {kSystem + "[[database]]\nname = \"C\"\n[[database.field]]\nname = \"F\"\ntype = \"CH\"\n"
                 "length = 1\nlenght = 2\n",
       "t.toml:9: database \"C\", field \"F\": unknown item \"lenght\""},
      {kSystem + "[[database]]\nname = \"C\"\n[[database.field]]\nname = \"F\"\ntype = \"CH\"\n"
                 "length = 1\nrepeat_count = 40000\n",
       "t.toml:9: database \"C\", field \"F\": repeat_count 40000 is outside -32768 to 32767"},
      {kSystem + "[[database]]\nname = \"C\"\n[[database.field]]\nname = \"F\"\ntype = \"CH\"\n"
                 "length = 1\nrepeat = \"YY\"\n",
       "t.toml:9: database \"C\", field \"F\": repeat \"YY\" is 2 characters long; the repeat flag "
       "holds 1"},
      {kSystem + "[[database]]\nname = \"C\"\n[[database.field]]\nname = \"F\"\ntype = \"CH\"\n"
                 "length = 1\n[[database.field]]\nname = \"F\"\ntype = \"NU\"\nlength = 2\n",
       "t.toml:9: database \"C\": field \"F\" is defined twice (first at line 5)"},
      {kSystem + "[[database]]\nname = \"C\"\n[[database.field]]\nname = \"F\"\ndefined = false\n"
                 "listed = false\n",
       "t.toml:7: database \"C\", field \"F\": a field with defined = false and listed = false "
       "has no key"},
      {kSystem + "[[database]]\nname = \"C\"\n[[database.field]]\nname = \"F\"\ndefined = false\n"
                 "length = 3\n",
       "t.toml:8: database \"C\", field \"F\": \"length\" belongs to the field's \"C\" key, which "
       "defined = false leaves out"},
      {kSystem + "[[database]]\nname = \"C\"\n[[database.field]]\nname = \"F\"\ntype = \"CH\"\n"
                 "length = 1\nlisted = 1\n",
       "t.toml:9: database \"C\", field \"F\": listed must be true or false"},
      {kSystem + "[[database]]\nname = \"C\"\n[[database.index]]\nnumber = 0\nexpression = \"X\"\n",
       "t.toml:6: database \"C\", index entry 1: number 0 is outside 1 to 14"},
      {kSystem +
           "[[database]]\nname = \"C\"\n[[database.index]]\nnumber = 15\nexpression = \"X\"\n",
       "t.toml:6: database \"C\", index entry 1: number 15 is outside 1 to 14"},
      {kSystem + "[[database]]\nname = \"C\"\n[[database.index]]\nnumber = 1\n",
       "t.toml:5: database \"C\", index 1: \"expression\" is missing"},
      {kSystem + "[[database]]\nname = \"C\"\n[[database.index]]\nnumber = 1\nexpression = \"" +
           std::string(98, 'e') + "\"\n",
       "t.toml:7: database \"C\", index 1: expression \"" + std::string(98, 'e') +
           "\" is 98 characters long; with key_length 110, an index expression holds 97"},
      {kSystem + "[[database]]\nname = \"C\"\n[[database.index]]\nnumber = 1\nexpression = \"X\"\n"
                 "[[database.index]]\nnumber = 1\nexpression = \"Y\"\n",
       "t.toml:8: database \"C\": index 1 is defined twice (first at line 5)"},
      {kSystem + "[[key]]\nhex = \"4g\"\n",
       "t.toml:4: key 1: hex must be pairs of hex digits, one pair per byte"},
      {kSystem + "[[key]]\nhex = \"" + std::string(222, 'a') + "\"\n",
       "t.toml:4: key 1: hex gives 111 bytes; a key of length 110 has 110"},
      {kSystem + "[[key]]\nrecord = 3\n", "t.toml:3: key 1: \"hex\" is missing"},
      {kSystem + "[[key]]\nhex = \"41\"\n",
       "t.toml:3: key 1: the same key as another item of the definition"},
      {kSystem + "[[key]]\nhex = \"5a\"\n[[key]]\nhex = \"5a00\"\n",
       "t.toml:5: key 2: the same key as the key at line 3"},
      {kSystem + "record = 65536\n", "t.toml:3: [system]: record 65536 is outside 0 to 65535"},
      // Short keys: items past the end of the key.
      {"[system]\nkey_length = 50\nallow_short_keys = true\n[[database]]\nname = \"C\"\n"
       "[[database.field]]\nname = \"F\"\ntype = \"CH\"\nlength = 1\nrepeat_count = 3\n",
       "t.toml:10: database \"C\", field \"F\": repeat_count 3 lies past the end of a key of "
       "length 50"},
      {"[system]\nkey_length = 30\nallow_short_keys = true\n[[database]]\nname = \"C\"\n"
       "[[database.field]]\nname = \"F\"\ntype = \"\"\nlength = 0\n"
       "description = \"0123456789\"\n",
       "t.toml:10: database \"C\", field \"F\": description \"0123456789\" is 10 characters long; "
       "a field description holds 25, and a key of length 30 only 9 of them"},
      {"[system]\nkey_length = 15\nallow_short_keys = true\n[[database]]\nname = \"C\"\n"
       "[[database.field]]\nname = \"FIELD\"\ndefined = false\n",
       "t.toml:7: database \"C\", field 1: name \"FIELD\" is 5 characters long; a field name "
       "holds 10, and a key of length 15 only 4 of them"},
  };
  for (const Case& c : cases) {
    ReadOutcome outcome = ReadDefinition(c.toml, "t.toml");
    EXPECT_FALSE(outcome.system.has_value()) << c.toml;
    ASSERT_FALSE(outcome.errors.empty()) << c.toml;
    EXPECT_EQ(outcome.errors[0].substr(0, c.message.size()), c.message)
        << c.toml << "\nall errors:\n"
        << AllErrors(outcome);
  }
}

// A parser recursing once per level runs out of stack on these (30,000
// parts were its last clean failure); they are refused before parsing.
TEST(DefinitionReader, TextsNestedTooDeepAreRefusedBeforeParsing) {
  auto parts = [](int n) {
    std::string dotted = "a";
    for (int i = 1; i < n; ++i) dotted += ".a";
    return dotted;
  };
  const std::string too_deep =
      "nested more than 100 levels deep; a definition's items lie 4 deep at most";
  struct Case {
    std::string toml;
    std::string first_error;
  } cases[] = {
      {kSystem + "[" + parts(50000) + "]\n", "t.toml:3: tables, arrays and dotted keys " + too_deep},
      {kSystem + "[[" + parts(50000) + "]]\n", "t.toml:3: tables, arrays and dotted keys " + too_deep},
      {kSystem + parts(50000) + " = 1\n", "t.toml:3: tables, arrays and dotted keys " + too_deep},
      {kSystem + "x = " + std::string(50000, '[') + "\n",
       "t.toml:3: tables, arrays and dotted keys " + too_deep},
      {kSystem + "x = {" + parts(60) + " = {" + parts(60) + " = 1}}\n",
       "t.toml:3: tables, arrays and dotted keys " + too_deep},
      // At the limit the text reaches the parser and the reader.
      {"[" + parts(100) + "]\n" + kSystem, "t.toml:1: unknown item \"a\""},
  };
  for (const Case& c : cases) {
    ReadOutcome outcome = ReadDefinition(c.toml, "t.toml");
    EXPECT_FALSE(outcome.system.has_value());
    ASSERT_FALSE(outcome.errors.empty());
    EXPECT_EQ(outcome.errors[0], c.first_error) << c.toml.substr(0, 80);
  }
}

TEST(DefinitionReader, EveryErrorIsReported) {
  ReadOutcome outcome = ReadDefinition(kSystem +
                                           "[[database]]\nname = \"C\"\n"
                                           "[[database.field]]\nname = \"F\"\ntype = \"CHR\"\n"
                                           "[[database.index]]\nnumber = 20\nexpression = \"X\"\n",
                                       "t.toml");
  EXPECT_EQ(outcome.errors.size(), 3u) << AllErrors(outcome);  // type, length, number
}

TEST(DefinitionReader, DefaultsAndComputedRecordLength) {
  ReadOutcome outcome = ReadDefinition(
      kSystem +
          "[[database]]\nname = \"C\"\n"
          "[[database.field]]\nname = \"AMT\"\ntype = \"NU\"\nlength = 5\nrepeat = \"Y\"\n"
          "repeat_count = 3\n"
          "[[database.field]]\nname = \"B\"\ntype = \"CH\"\nlength = 7\nrepeat = \"Y\"\n"
          "[[database.field]]\nname = \"C\"\ntype = \"CH\"\nlength = 2\nrepeat_count = 9\n"
          "[[database.field]]\nname = \"D\"\ndefined = false\n"
          "[[database.field]]\nname = \"E\"\ntype = \"CH\"\nlength = 100\n"
          "[[database.field]]\nname = \"A0\"\ntype = \"CH\"\nlength = 50\nlisted = false\n",
      "t.toml");
  ASSERT_TRUE(outcome.system) << AllErrors(outcome);
  const SystemDefinition& s = *outcome.system;
  EXPECT_EQ(s.duplicate_flag, 'U');
  EXPECT_TRUE(s.defined);
  EXPECT_EQ(s.default_record, 1);
  const DatabaseDefinition& db = s.databases[0];
  EXPECT_EQ(db.type, 1);
  // AMT 3 x 5, B once although its count is 0, C once (flag "N"); the list
  // ends at D, which has no definition; A0 is not listed.
  EXPECT_EQ(db.record_length, 15 + 7 + 2);
  EXPECT_EQ(db.fields[1].repeat_count, 0);
  EXPECT_EQ(db.fields[2].repeat, "N");
}

TEST(DefinitionChecks, WarningsNameTheLine) {
  struct Case {
    std::string toml;
    const char* warning;  // "" for none
  } cases[] = {
      {kSystem + "[[database]]\nname = \"C\"\nrecord_length = 10\n"
                 "allow_record_length_mismatch = true\n"
                 "[[database.field]]\nname = \"F\"\ntype = \"CH\"\nlength = 9\n",
       ""},
      {kSystem + "[[database]]\nname = \"C\"\n"
                 "[[database.field]]\nname = \"F\"\ntype = \"XY\"\nlength = 9\n",
       "t.toml:5: warning: database \"C\", field \"F\": type \"XY\" is none of \"NU\", \"DA\", "
       "\"MO\", \"LG\" (or \"CH\" for character); xstruc writes it as a character field"},
      {kSystem + "[[database]]\nname = \"C\"\n"
                 "[[database.field]]\nname = \"F\"\ntype = \"nu\"\nlength = 9\n",
       "t.toml:5: warning: database \"C\", field \"F\": type \"nu\" is none of"},
      {kSystem + "[[database]]\nname = \"C\"\n"
                 "[[database.field]]\nname = \"F\"\ntype = \"\"\nlength = 9\n",
       "t.toml:5: warning: database \"C\", field \"F\": type \"\" is none of"},
      {kSystem + "[[database]]\nname = \"C\"\nrecord_length = 9\n"
                 "[[database.field]]\nname = \"F\"\ntype = \"CH\"\nlength = 9\n",
       ""},
      {kSystem + "[[database]]\nname = \"C\"\n"
                 "[[database.field]]\nname = \"BORN\"\ntype = \"DA\"\nlength = 6\n",
       "t.toml:5: warning: database \"C\", field \"BORN\": a date field of length 6; readers of "
       "the table expect 8"},
      {kSystem + "[[database]]\nname = \"C\"\n"
                 "[[database.field]]\nname = \"OK\"\ntype = \"LG\"\nlength = 1\n",
       ""},
      {kSystem + "[[database]]\nname = \"C\"\n"
                 "[[database.field]]\nname = \"ADDRESSES\"\ntype = \"CH\"\nlength = 6\n"
                 "repeat = \"Y\"\nrepeat_count = 10\n",
       "t.toml:5: warning: database \"C\", field \"ADDRESSES\": with its occurrence number the "
       "name takes 11 characters"},
      {kSystem + "[[database]]\nname = \"C\"\n[[database.field]]\nname = \"F\"\ndefined = false\n",
       "t.toml:5: warning: database \"C\", field \"F\": listed without a definition"},
      {kSystem + "[[database]]\nname = \"CUSTOMER\"\n",
       "t.toml:3: warning: database \"CUSTOMER\": the name has 8 characters; xstruc's database "
       "prompt takes 6"},
      {kSystem + "defined = false\n", "t.toml:1: warning: the smallest key of the file is not"},
      {kSystem + "[[key]]\nhex = \"00\"\n",
       "t.toml:1: warning: the smallest key of the file is not"},
      {kSystem + "default_record = 0\n", "t.toml:1: warning: 1 key(s) carry data record 0"},
  };
  for (const Case& c : cases) {
    ReadOutcome outcome = ReadDefinition(c.toml, "t.toml");
    ASSERT_TRUE(outcome.system) << c.toml << AllErrors(outcome);
    const std::vector<std::string> warnings = CheckDefinition(*outcome.system, "t.toml");
    if (*c.warning == '\0') {
      EXPECT_TRUE(warnings.empty()) << c.toml << warnings[0];
    } else {
      ASSERT_EQ(warnings.size(), 1u) << c.toml;
      EXPECT_EQ(warnings[0].substr(0, std::string(c.warning).size()), c.warning) << warnings[0];
    }
  }
}

}  // namespace
}  // namespace korvan::sydict
