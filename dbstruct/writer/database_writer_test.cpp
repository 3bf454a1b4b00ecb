#include "dbstruct/writer/database_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbstruct/writer/writer_fixture.h"

namespace korvan::dbstruct {
namespace {

using testing::Bytes;

constexpr char kShop[] = R"toml(
[system]
key_length = 110

[[database]]
name = "EMPTY"
record_length = 0

[[database]]
name = "PEOPLE"
record_length = 20

[[database.field]]
name = "NAME"
type = "CH"
length = 20

[[database]]
name = "TYPES"

[[database.field]]
name = "PRICE"
type = "NU"
length = 10
decimals = 2

[[database.field]]
name = "DUE"
type = "DA"
length = 8
decimals = 2

[[database.field]]
name = "NOTES"
type = "MO"
length = 10
decimals = 1

[[database.field]]
name = "OK"
type = "LG"
length = 1

[[database.field]]
name = "TEXT"
type = "XY"
length = 5
decimals = 3

[[database]]
name = "REP3"

[[database.field]]
name = "AMT"
type = "NU"
length = 5
decimals = 2
repeat = "Y"
repeat_count = 3

[[database]]
name = "REP0"

[[database.field]]
name = "AMT"
type = "NU"
length = 5
decimals = 2
repeat = "Y"
repeat_count = 0

[[database]]
name = "ORDER"

[[database.field]]
name = "ORDNO"
type = "NU"
length = 6

[[database.index]]
number = 1
expression = "ORDNO"

[[database.index]]
number = 2
expression = ""

[[database.index]]
number = 12
expression = "STR(ORDNO,6)"
)toml";

// The table files of the databases above, as they must be.
const std::string kEmptyTable = Bytes("03 1F 04 1D 00*4 22 00 01 00 00*20  0D 00 0A");
const std::string kPeopleTable = Bytes(R"(
    03 1F 04 1D 00*4 42 00 15 00 00*20
    'NAME' 00*7 'C' 00*4 14 00 00*14
    0D 00 0A)");
const std::string kTypesTable = Bytes(R"(
    03 1F 04 1D 00*4 C2 00 23 00 00*20
    'DUE' 00*8 'D' 00*4 08 00 00*14
    'NOTES' 00*6 'M' 00*4 0A 00 00*14
    'OK' 00*9 'L' 00*4 01 00 00*14
    'PRICE' 00*6 'N' 00*4 0A 02 00*14
    'TEXT' 00*7 'C' 00*4 05 00 00*14
    0D 00 0A)");
const std::string kMemoFile = Bytes("01 00*511");

class WriterTest : public testing::WriterTest {
 protected:
  void SetUp() override {
    testing::WriterTest::SetUp();
    OpenSystem(kShop);
  }

  std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    EXPECT_TRUE(fs_->ListDirectory(dir, &names));
    std::sort(names.begin(), names.end());
    return names;
  }

  // The names of the table's field descriptors, NULs taken off.
  std::vector<std::string> DescriptorNames(const std::string& path) {
    const std::string table = FileOrMissing(path);
    std::vector<std::string> names;
    for (size_t at = 32; at + 32 <= table.size(); at += 32) {
      const std::string name = table.substr(at, 11);
      names.push_back(name.substr(0, name.find('\0')));
    }
    return names;
  }
};

TEST_F(WriterTest, TablesByteForByte) {
  const struct {
    const char* database;
    const std::string& table;
  } cases[] = {
      // No field-list keys: 35 bytes.
      {"EMPTY", kEmptyTable},
      {"PEOPLE", kPeopleTable},
      // Every type letter; decimals only for the numeric field; a memo
      // field marks nothing in the header.
      {"TYPES", kTypesTable},
  };
  for (const auto& c : cases) {
    Write(c.database);
    EXPECT_EQ(FileOrMissing("/" + std::string(c.database) + ".DBF"), c.table) << c.database;
  }
  EXPECT_EQ(FileOrMissing("/TYPES.DBT"), kMemoFile);
  EXPECT_EQ(FilesIn("/"), (std::vector<std::string>{"EMPTY.DBF", "PEOPLE.DBF", "TYPES.DBF",
                                                     "TYPES.DBT"}))
      << "a memo file only for a table with a memo field";
  EXPECT_EQ(fs_->open_handles(), 0);
}

TEST_F(WriterTest, RepeatedFields) {
  Write("REP3");
  EXPECT_EQ(FileOrMissing("/REP3.DBF"), Bytes(R"(
      03 1F 04 1D 00*4 82 00 10 00 00*20
      'AMT1' 00*7 'N' 00*4 05 02 00*14
      'AMT2' 00*7 'N' 00*4 05 02 00*14
      'AMT3' 00*7 'N' 00*4 05 02 00*14
      0D 00 0A)"));
  Write("REP0");
  EXPECT_EQ(FileOrMissing("/REP0.DBF"), Bytes(R"(
      03 1F 04 1D 00*4 42 00 06 00 00*20
      'AMT1' 00*7 'N' 00*4 05 02 00*14
      0D 00 0A)"));

  const struct {
    const char* field;
    const char* repeat;
    int count;
    std::vector<std::string> names;
  } cases[] = {
      {"AMT", "Y", -2, {"AMT1"}},
      // Only "Y" repeats.
      {"AMT", "N", 3, {"AMT"}},
      {"AMT", "X", 3, {"AMT"}},
      // Names are cut to 11 bytes, without a NUL at the end.
      {"ADDRESSLIN", "Y", 11,
       {"ADDRESSLIN1", "ADDRESSLIN2", "ADDRESSLIN3", "ADDRESSLIN4", "ADDRESSLIN5", "ADDRESSLIN6",
        "ADDRESSLIN7", "ADDRESSLIN8", "ADDRESSLIN9", "ADDRESSLIN1", "ADDRESSLIN1"}},
  };
  // Database Rn holds the field of case n.
  std::string toml = "[system]\nkey_length = 110\n";
  for (size_t n = 0; n < std::size(cases); ++n) {
    toml += "[[database]]\nname = \"R" + std::to_string(n) + "\"\n[[database.field]]\nname = \"" +
            cases[n].field + "\"\ntype = \"CH\"\nlength = 2\nrepeat = \"" + cases[n].repeat +
            "\"\nrepeat_count = " + std::to_string(cases[n].count) + "\n";
  }
  dictionary_.CloseDictionary();
  BuildSystem("REPS.SY", toml);
  dictionary_.OpenDictionary("", "REPS");
  for (size_t n = 0; n < std::size(cases); ++n) {
    const std::string database = "R" + std::to_string(n);
    Write(database);
    EXPECT_EQ(DescriptorNames("/" + database + ".DBF"), cases[n].names) << cases[n].repeat << " "
                                                                        << cases[n].count;
  }
}

TEST_F(WriterTest, OldFilesOfTheDatabase) {
  fs_->WriteFile("/PEOPLE.DBF", std::string(500, 'x'));
  fs_->WriteFile("/PEOPLE.DBT", "old memos");
  fs_->WriteFile("/TYPES.DBT", std::string(2000, 'x'));
  Write("PEOPLE");
  Write("TYPES");
  EXPECT_EQ(FileOrMissing("/PEOPLE.DBF"), kPeopleTable);
  EXPECT_EQ(FileOrMissing("/PEOPLE.DBT"), "old memos") << "no memo field: left alone";
  EXPECT_EQ(FileOrMissing("/TYPES.DBT"), kMemoFile);

  // The index files of the slots in use go, and only those.
  for (const char* name : {"ORDER1", "ORDER2", "ORDER3", "ORDER12", "ORDERS1"})
    fs_->WriteFile("/" + std::string(name) + ".NTX", "old index");
  Write("ORDER");
  EXPECT_EQ(FilesIn("/"),
            (std::vector<std::string>{"ORDER.DBF", "ORDER2.NTX", "ORDER3.NTX", "ORDERS1.NTX",
                                      "PEOPLE.DBF", "PEOPLE.DBT", "TYPES.DBF", "TYPES.DBT"}));
}

TEST_F(WriterTest, NamesAreThePathAsTyped) {
  fs_->MakeDirectory("/DATA");
  Write("PEOPLE", "\\DATA\\");
  Write("EMPTY", "C:\\DATA");
  EXPECT_EQ(FileOrMissing("/DATA/PEOPLE.DBF"), kPeopleTable);
  EXPECT_EQ(FileOrMissing("/DATAEMPTY.DBF"), kEmptyTable);
}

// Byte 0 as the suite writes it, or with the memo mark asked for: 83h for a
// table with a memo field, and only for one.
TEST_F(WriterTest, TheMemoMarkOnlyWhenAskedAndOnlyWithMemos) {
  const struct {
    const char* database;
    bool mark;
    char version;
  } cases[] = {
      {"TYPES", false, '\x03'}, {"TYPES", true, '\x83'},
      {"PEOPLE", false, '\x03'}, {"PEOPLE", true, '\x03'},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(dictionary_.FindDatabase(c.database), 0);
    WriteDatabase(dictionary_, "", {.mark_memo_tables = c.mark});
    const std::string table = FileOrMissing("/" + std::string(c.database) + ".DBF");
    EXPECT_EQ(table[0], c.version) << c.database << (c.mark ? " marked" : "");
    EXPECT_EQ(table.substr(1), (c.database == std::string("TYPES") ? kTypesTable : kPeopleTable)
                                   .substr(1))
        << "the rest as without the mark";
  }
  EXPECT_EQ(FileOrMissing("/TYPES.DBT"), kMemoFile) << "the memo file is the same";
}

// What a write reports, and the names it writes under: an existing file of
// the name in another case is the one replaced.
TEST_F(WriterTest, WhatIsWrittenAndDeletedByName) {
  fs_->WriteFile("/order.dbf", "old table");
  fs_->WriteFile("/order1.ntx", "old index");
  ASSERT_EQ(dictionary_.FindDatabase("ORDER"), 0);
  WrittenDatabase written = WriteDatabase(dictionary_, "");
  EXPECT_EQ(written.written, std::vector<std::string>{"order.dbf"});
  EXPECT_EQ(written.deleted, std::vector<std::string>{"order1.ntx"})
      << "only those that were there";
  EXPECT_EQ(FilesIn("/"), std::vector<std::string>{"order.dbf"});

  ASSERT_EQ(dictionary_.FindDatabase("TYPES"), 0);
  written = WriteDatabase(dictionary_, "");
  EXPECT_EQ(written.written, (std::vector<std::string>{"TYPES.DBF", "TYPES.DBT"}));
  EXPECT_TRUE(written.deleted.empty());
  EXPECT_EQ(fs_->open_handles(), 0);
}

}  // namespace
}  // namespace korvan::dbstruct
