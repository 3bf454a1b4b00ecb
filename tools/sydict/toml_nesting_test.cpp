// The nesting of TOML texts as the pre-scan counts it, at a limit of 3.
#include "tools/sydict/toml_nesting.h"

#include <gtest/gtest.h>

#include <string>

namespace korvan::sydict {
namespace {

TEST(TomlNesting, FindsTheLineWhereTheTextGoesPastTheLimit) {
  struct Case {
    std::string text;
    std::optional<int> line;
  } cases[] = {
      {"[a.b]\nx = 1\n", std::nullopt},
      {"[a.b.c]\nx = 1\n", 2},
      {"[a.b.c.d]\n", 1},
      {"[ a . b . c . d ]\n", 1},
      {"x = 1\n[[a.b.c]]\n", 2},  // the array of tables counts one more
      {"[[a]]\nx = 1\n", std::nullopt},
      {"[[a.b]]\nx = 1\n", 2},
      {"[a]\nb.c = 1\n", std::nullopt},
      {"[a]\nb.c.d = 1\n", 2},
      {"[a.b.c.d.e]\n[x]\ny = 1\n", 1},  // each header starts again
      {"[a.b]\n[x]\ny.z = 1\n", std::nullopt},
      // Quoted keys are one part; strings and comments hold no levels.
      {"a.\"b.c.d.e\" = 1\n", std::nullopt},
      {"'a.b.c.d' = 1\n", std::nullopt},
      {"x = \"a.b.c.d\"\n", std::nullopt},
      {"x = \"\"\"\n[a.b.c.d]\n\"\"\"\n", std::nullopt},
      {"x = '''\n[a.b.c.d]\n'''\n", std::nullopt},
      {"# [a.b.c.d]\nx = 1 # a.b.c.d = 1\n", std::nullopt},
      // An escaped quote does not end a string.
      {"x = {s = \"\\\"}\", a.b.c = 1}\n", 1},
      // Arrays and inline tables, on one line or several.
      {"x = [[1], [2, [3]]]\n", 1},
      {"x = [[1], [2]]\n", std::nullopt},
      {"x = [\n  [ # a comment\n    [1],\n  ],\n]\n", 3},
      {"x = [[], [[]]]\n", 1},
      {"x = {a = {b = 1}}\n", std::nullopt},
      {"x = {a = {b.c = 1}}\n", 1},
      {"x = {}\ny = {a.b = {c = 1}}\n", 2},
      {"x = [{a.b = 1}]\n", 1},
      {"x = {a = [1], b = 2}\n", std::nullopt},
      {"x = [1, 2,]\n[a.b.c.d]\n", 2},
      // After text that is not TOML the scan goes on at the next line.
      {"x = @\n[a.b.c.d]\n", 2},
      {"= 1\nx = [1 2]\na.b.c.d = 1\n", 3},
      {"x = [1,\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LineNestedDeeperThan(c.text, 3), c.line) << c.text;
  }
}

TEST(TomlNesting, TextsFarTooDeepForAParser) {
  std::string header = "[a", key = "x", arrays = "x = ", tables = "x = ";
  for (int i = 0; i < 50000; ++i) {
    header += ".a";
    key += ".a";
    arrays += "[";
    tables += "{a.a = ";
  }
  EXPECT_EQ(LineNestedDeeperThan("\n" + header + "]\n", 100), 2);
  EXPECT_EQ(LineNestedDeeperThan(key + " = 1\n", 100), 1);
  EXPECT_EQ(LineNestedDeeperThan(arrays + "\n", 100), 1);
  EXPECT_EQ(LineNestedDeeperThan(tables + "1\n", 100), 1);
  EXPECT_EQ(LineNestedDeeperThan(header + "]\n", 50001), std::nullopt);
}

}  // namespace
}  // namespace korvan::sydict
