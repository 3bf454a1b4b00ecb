#include "dbstruct/startup/sequential_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvan::dbstruct {
namespace {

using namespace std::string_literals;

std::vector<std::string> Items(const std::string& bytes, int count) {
  SequentialInput in(bytes);
  std::vector<std::string> items;
  for (int i = 0; i < count; ++i) items.push_back(in.Item());
  EXPECT_EQ(in.error(), 0) << bytes;
  return items;
}

TEST(SequentialInput, ItemSyntax) {
  struct Case {
    std::string bytes;
    std::vector<std::string> want;
  };
  for (const Case& c : std::vector<Case>{
           {"A,B\r\nC\r\n", {"A", "B", "C"}},
           {"A,B\nC\n", {"A", "B", "C"}},                   // LF alone
           {"A\rB\r", {"A", "B"}},                          // CR alone
           {"  A,   B  \r\n", {"A", "B  "}},                 // leading blanks dropped, trailing kept
           {"\"a, b\",\"  c\"\r\n", {"a, b", "  c"}},        // quotes hold commas and blanks
           {"\"x\r\ny\"\r\nz\r\n", {"x\r\ny", "z"}},         // and line ends
           {"\"ab\"cd,e\r\n", {"ab", "e"}},                  // text after the quote dropped
           {"\"\",\"\"\r\n", {"", ""}},
           {",,A\r\n", {"", "", "A"}},
           {"A,\r\nB\r\n", {"A", "B"}},                      // line ends before an item skipped
           {"A\r\n\r\n\r\nB\r\n", {"A", "B"}},
           {"\0G,\x1B\r\n"s, {"\0G"s, "\x1B"}},             // raw control bytes
           {"\"\r\"\r\n\"\x08\"\r\n", {"\r", "\x08"}},
           {"A\r\nB", {"A", "B"}},                           // no line end at the end
       }) {
    EXPECT_EQ(Items(c.bytes, int(c.want.size())), c.want);
  }
}

TEST(SequentialInput, WholeLinesStandAsTheyAre) {
  SequentialInput in("A\r\n  x, \"y\" ,z  \r\n\r\nlast"s);
  EXPECT_EQ(in.Item(), "A");
  EXPECT_EQ(in.Line(), "  x, \"y\" ,z  ");
  EXPECT_EQ(in.Line(), "");
  EXPECT_EQ(in.Line(), "last");
  EXPECT_EQ(in.error(), 0);
  // A line read after an item that ended at a comma is the rest of its line.
  SequentialInput rest("A, rest of it\nnext\n");
  EXPECT_EQ(rest.Item(), "A");
  EXPECT_EQ(rest.Line(), " rest of it");
  EXPECT_EQ(rest.Line(), "next");
}

TEST(SequentialInput, Numbers) {
  struct Case {
    std::string item;
    float want;
  };
  for (const Case& c : std::vector<Case>{
           {"12", 12},     {"-3.5", -3.5f}, {"+7", 7},    {".25", 0.25f}, {"1E3", 1000},
           {"1.5D-1", 0.15f}, {"2e", 2},    {"12abc", 12}, {"abc", 0},    {"", 0},
           {"\"5\"", 0},   {"-", 0},        {"1e-60", 0},
       }) {
    SequentialInput in(c.item + ",9\r\n");
    EXPECT_EQ(in.Number(), c.want) << c.item;
    EXPECT_EQ(in.Number(), 9) << c.item;
    EXPECT_EQ(in.error(), 0) << c.item;
  }
}

TEST(SequentialInput, WhatFollowsANumber) {
  // A blank ends the number; blanks then one comma or line end go with it.
  SequentialInput in("12 34\r\n5  ,6  \r\nline\r\n7\r\n");
  EXPECT_EQ(in.Integer(), 12);
  EXPECT_EQ(in.Integer(), 34);
  EXPECT_EQ(in.Integer(), 5);
  EXPECT_EQ(in.Integer(), 6);
  EXPECT_EQ(in.Line(), "line");
  EXPECT_EQ(in.Item(), "7");
  EXPECT_EQ(in.error(), 0);
}

TEST(SequentialInput, Integers) {
  struct Case {
    std::string item;
    int16_t want;
    int16_t error;
  };
  for (const Case& c : std::vector<Case>{
           {"32767", 32767, 0},  {"-32768", -32768, 0}, {"2.5", 2, 0},  {"3.5", 4, 0},
           {"-1.6", -2, 0},      {"32768", 0, 6},       {"-32769", 0, 6}, {"1E10", 0, 6},
           {"1E39", 0, 6},
       }) {
    SequentialInput in(c.item + "\r\n");
    EXPECT_EQ(in.Integer(), c.want) << c.item;
    EXPECT_EQ(in.error(), c.error) << c.item;
  }
  SequentialInput single("1E39\r\n");
  EXPECT_EQ(single.Number(), 0);
  EXPECT_EQ(single.error(), kErrorOverflow);
}

TEST(SequentialInput, InputPastEnd) {
  for (const std::string& bytes : {""s, "   \r\n\r\n"s, "A\r\n"s, "A\r\n\x1A" "B\r\n"s}) {
    SequentialInput in(bytes);
    if (bytes.starts_with("A")) {
      EXPECT_EQ(in.Item(), "A");
    }
    EXPECT_EQ(in.Item(), "") << bytes;
    EXPECT_EQ(in.error(), kErrorInputPastEnd) << bytes;
  }
  SequentialInput lines("one\r\n");
  EXPECT_EQ(lines.Line(), "one");
  EXPECT_EQ(lines.Line(), "");
  EXPECT_EQ(lines.error(), kErrorInputPastEnd);
  SequentialInput number("  ");
  EXPECT_EQ(number.Integer(), 0);
  EXPECT_EQ(number.error(), kErrorInputPastEnd);
}

TEST(SequentialInput, FirstErrorSticks) {
  SequentialInput in("99999\r\nA\r\n");
  EXPECT_EQ(in.Integer(), 0);
  EXPECT_EQ(in.Item(), "");
  EXPECT_EQ(in.Line(), "");
  EXPECT_EQ(in.error(), kErrorOverflow);
}

}  // namespace
}  // namespace korvan::dbstruct
