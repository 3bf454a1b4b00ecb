#include "dbstruct/dictionary/dictionary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "dbstruct/exits/program_error.h"
#include "dbstruct/testing/system_file_fixture.h"
#include "index/wire.h"

namespace korvan::dbstruct {
namespace {

using namespace std::string_literals;

constexpr char kLongExpression[] =
    "UPPER(SUBSTR(NAME,1,20))+UPPER(SUBSTR(ADDRESS2,1,20))+STR(CREDIT,10,2)";

// Databases in key order: CUST, CUSTX, EMPTY, ORDERS, ZERO.
constexpr char kShop[] = R"toml(
[system]
description = "Small shop"
key_length = 110

[[database]]
name = "CUST"
description = "Customers"
record_length = 100
allow_record_length_mismatch = true

[[database.field]]
name = "NAME"
type = "CH"
length = 30
attribute_50 = "N"
attribute_51 = "Q"

[[database.field]]
name = "ADDRESS"
type = "CH"
length = 30
repeat = "Y"
repeat_count = 2
attribute_50 = "U"
attribute_51 = "Q"
attribute_55 = 9
attribute_56 = "Z"

[[database.field]]
name = "CREDIT"
type = "NU"
length = 10
decimals = 2
repeat = "N"
repeat_count = 4

[[database.index]]
number = 1
expression = "NAME"

[[database.index]]
number = 12
expression = "CREDIT"

[[database.index]]
number = 3
expression = "UPPER(SUBSTR(NAME,1,20))+UPPER(SUBSTR(ADDRESS2,1,20))+STR(CREDIT,10,2)"
byte_72 = 88

[[database]]
name = "CUSTX"
description = "More customers"

[[database.field]]
name = "CODE"
type = "CH"
length = 4

[[database.index]]
number = 2
expression = "CODE"

[[database]]
name = "EMPTY"

[[database]]
name = "ORDERS"
description = "Orders"
type = 7
record_length = -3
allow_record_length_mismatch = true

[[database.field]]
name = "AMOUNT"
type = "NU"
length = 8

[[database.field]]
name = "ITEM"
defined = false

[[database.field]]
name = "QTY"
type = "NU"
length = 4

[[database.index]]
number = 1
expression = "ORDNO"

[[database.index]]
number = 4
expression = ""

# ORDERS, index number 15: no slot.
[[key]]
hex = "454F52444552530000000F51"

[[database]]
name = "ZERO"
)toml";

class DictionaryTest : public testing::SystemFileTest {
 protected:
  void SetUp() override {
    SystemFileTest::SetUp();
    BuildSystem("SHOP.SY", kShop);
    dictionary_.OpenDictionary("", "SHOP");
  }

  // Find database `name`, which must exist.
  void Find(const std::string& name) { ASSERT_EQ(dictionary_.FindDatabase(name), 0) << name; }

  // The names of the fields First field and Next field give, and the
  // status that ended them.
  std::vector<std::string> FieldNames(int16_t& end_status) {
    std::vector<std::string> names;
    for (end_status = dictionary_.FirstField(); end_status == 0;
         end_status = dictionary_.NextField())
      names.push_back(dictionary_.values.field.name);
    return names;
  }

  void ExpectIndexTable(const IndexTable& expected) {
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(dictionary_.values.index_table[i].name, expected[i].name) << "slot " << i + 1;
      EXPECT_EQ(dictionary_.values.index_table[i].expression, expected[i].expression)
          << "slot " << i + 1;
    }
  }

  Dictionary dictionary_;
};

TEST_F(DictionaryTest, SystemHeaderIsTheSmallestKeyWhenItIsAnAKey) {
  EXPECT_EQ(dictionary_.ReadSystemHeader(), 0);
  EXPECT_EQ(dictionary_.values.system_description, "Small shop");
  dictionary_.CloseDictionary();

  const struct {
    const char* name;
    std::string toml;
    int16_t status;
    std::string description;
  } cases[] = {
      {"CUT", "[system]\nkey_length = 80\ndescription = \"Small\\u0000shop\"\n", 0, "Small"},
      {"NOA", "[system]\nkey_length = 80\ndefined = false\n[[database]]\nname = \"CUST\"\n", 2, ""},
      {"NONE", "[system]\nkey_length = 80\ndefined = false\n", 2, ""},
      // The all-zero key sorts before the "A" key.
      {"ZEROKEY", "[system]\nkey_length = 80\n[[key]]\nhex = \"00\"\n", 2, ""},
  };
  for (const auto& c : cases) {
    BuildSystem(c.name + ".SY"s, c.toml);
    Dictionary d;
    d.OpenDictionary("", c.name);
    EXPECT_EQ(d.ReadSystemHeader(), c.status) << c.name;
    EXPECT_EQ(d.values.system_description, c.description) << c.name;
    d.CloseDictionary();
  }
}

TEST_F(DictionaryTest, FindDatabaseTakesTheNextGreaterNameAsNotFound) {
  const struct {
    const char* name;
    int16_t status;
    DatabaseValues values;  // kept afterwards
  } cases[] = {
      {"CUST", 0, {"CUST", "Customers", 1, 100}},
      {"ORDERS", 0, {"ORDERS", "Orders", 7, -3}},
      // ORDERS is read, but the name stays the one asked for.
      {"ORDER", 1, {"ORDER", "Orders", 7, -3}},
      {"A", 1, {"A", "Customers", 1, 100}},
      // After the last database come the field keys.
      {"ZZZ", 2, {"A", "Customers", 1, 100}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dictionary_.FindDatabase(c.name), c.status) << c.name;
    const DatabaseValues& v = dictionary_.values.database;
    EXPECT_EQ(v.name, c.values.name) << c.name;
    EXPECT_EQ(v.description, c.values.description) << c.name;
    EXPECT_EQ(v.type, c.values.type) << c.name;
    EXPECT_EQ(v.record_length, c.values.record_length) << c.name;
  }
  // The dialogue asks for the name it keeps; reading ORDERS over it does
  // not make ORDER found.
  dictionary_.values.database.name = "ORDER";
  EXPECT_EQ(dictionary_.FindDatabase(dictionary_.values.database.name), 1);
  EXPECT_EQ(dictionary_.values.database.name, "ORDER");
}

TEST_F(DictionaryTest, FieldsComeInFieldListOrderWithTheirDefinitions) {
  Find("CUST");
  ASSERT_EQ(dictionary_.FirstField(), 0);
  const FieldValues& f = dictionary_.values.field;
  EXPECT_EQ(f.name, "ADDRESS");
  EXPECT_EQ(f.type, "CH");
  EXPECT_EQ(f.length, 30);
  EXPECT_EQ(f.decimals, 0);
  EXPECT_EQ(f.repeat_flag, "Y");
  EXPECT_EQ(f.repeat_count, 2);
  EXPECT_EQ(f.attribute_50, "U");
  EXPECT_EQ(f.attribute_51, "Q");
  EXPECT_EQ(f.attribute_55, 9);
  EXPECT_EQ(f.attribute_56, "Z");

  ASSERT_EQ(dictionary_.NextField(), 0);
  EXPECT_EQ(f.name, "CREDIT");
  EXPECT_EQ(f.type, "NU");
  EXPECT_EQ(f.length, 10);
  EXPECT_EQ(f.decimals, 2);
  EXPECT_EQ(f.repeat_flag, "N");
  EXPECT_EQ(f.repeat_count, 0) << "a count with flag N is taken as 0";

  ASSERT_EQ(dictionary_.NextField(), 0);
  EXPECT_EQ(f.name, "NAME");
  EXPECT_EQ(f.attribute_50, "N");
  EXPECT_EQ(f.attribute_51, "") << "taken as empty after an N";

  // The next field-list key is CUSTX's.
  EXPECT_EQ(dictionary_.NextField(), 2);
  EXPECT_EQ(dictionary_.values.database.name, "CUST");
}

TEST_F(DictionaryTest, FieldListEnds) {
  const struct {
    const char* database;
    std::vector<std::string> fields;
    int16_t end_status;
  } cases[] = {
      // No field-list keys, and the next key is of another kind.
      {"ZERO", {}, 1},
      // No field-list keys, and the next one is another database's.
      {"EMPTY", {}, 2},
      // ITEM is listed without a definition: the list ends there.
      {"ORDERS", {"AMOUNT"}, 2},
  };
  for (const auto& c : cases) {
    Find(c.database);
    int16_t end_status = -1;
    EXPECT_EQ(FieldNames(end_status), c.fields) << c.database;
    EXPECT_EQ(end_status, c.end_status) << c.database;
    EXPECT_EQ(dictionary_.values.database.name, c.database);
  }
}

TEST_F(DictionaryTest, ReadFieldDefinitionOfAFieldWithoutOne) {
  EXPECT_EQ(dictionary_.ReadFieldDefinition("ORDERS", "ITEM"), 2);
  EXPECT_EQ(dictionary_.ReadFieldDefinition("ORDERS", "QTY"), 0);
  EXPECT_EQ(dictionary_.values.field.length, 4);
  // CUSTX's CODE is the next definition after this one's place.
  EXPECT_EQ(dictionary_.ReadFieldDefinition("CUST", "CODE"), 2);
  EXPECT_EQ(dictionary_.values.field.name, "CODE");
  EXPECT_EQ(dictionary_.values.database.name, "CUST");
}

TEST_F(DictionaryTest, IndexTableHoldsTheDatabasesOwnIndexes) {
  Find("CUST");
  dictionary_.CollectIndexDefinitions();
  IndexTable expected{};
  expected[0] = {"CUST1", "NAME"};
  // Beyond 60 characters the expression goes on at offset 73; the byte at
  // 72 is not part of it.
  expected[2] = {"CUST3", kLongExpression};
  expected[11] = {"CUST12", "CREDIT"};
  ExpectIndexTable(expected);

  // Refilled for the next database; index 15 has no slot.
  Find("ORDERS");
  dictionary_.CollectIndexDefinitions();
  expected = IndexTable{};
  expected[0] = {"ORDERS1", "ORDNO"};
  expected[3] = {"ORDERS4", ""};
  ExpectIndexTable(expected);
}

// The bytes of a request frame.
std::string Frame(const std::string& file, char flag, int16_t channel, int16_t key_length,
                  int16_t function, const std::string& key_in, int16_t record_in,
                  const std::string& key_out, int16_t record_out, int16_t error) {
  auto text = [](std::string t, size_t size) {
    t.resize(size, '\0');
    return t;
  };
  auto word = [](int16_t v) { return std::string{char(v & 0xFF), char(uint16_t(v) >> 8)}; };
  return text(file, 40) + flag + word(channel) + word(key_length) + word(function) +
         text(key_in, 110) + word(record_in) + text(key_out, 110) + word(record_out) +
         word(error);
}

TEST_F(DictionaryTest, RequestFramesCarryTheKeptFields) {
  dictionary_.CloseDictionary();
  std::filesystem::create_directory(service_.PathOf("SUB"));
  BuildSystem("SUB/ONE.SY", "[system]\nkey_length = 80\ndescription = \"One\"\n"
                            "[[database]]\nname = \"ORDER\"\n");
  auto last_frame = [this] {
    const std::vector<uint8_t> f = service_.last_request();
    return std::string(f.begin(), f.end());
  };

  // The first request: no key length yet, and an empty flag goes out as
  // "U".
  Dictionary d;
  d.OpenDictionary("SUB/", "ONE");
  EXPECT_EQ(last_frame(), Frame("SUB/ONE.SY", 'U', 1, 0, 2, "", 1, "", 0, 0));

  // Find database sends its own key with what the header read left: the
  // file's key length and flag, and the "A" key as key out.
  ASSERT_EQ(d.ReadSystemHeader(), 0);
  ASSERT_EQ(d.FindDatabase("ORDER"), 0);
  const std::string header_key = "AOne";
  const std::string find_key = "BORDER" + std::string(33, '\0');
  EXPECT_EQ(last_frame(), Frame("SUB/ONE.SY", 'U', 1, 80, 5, find_key, 1, header_key, 1, 0));
  d.CloseDictionary();
}

TEST_F(DictionaryTest, UnexpectedIndexErrorsAreFatal) {
  const struct {
    const char* what;
    std::function<void(Dictionary&)> procedure;
    std::string row24;
  } cases[] = {
      {"open of a missing file", [](Dictionary& d) { d.OpenDictionary("", "MISSING"); },
       "ISAM ERROR - Error in opening file"},
      {"read on a closed channel", [](Dictionary& d) { (void)d.ReadSystemHeader(); },
       "ISAM ERROR - File not open"},
      {"close without a service",
       [this](Dictionary& d) {
         d.OpenDictionary("", "SHOP");
         service_.DropNextRequest();
         d.CloseDictionary();
       },
       "ISAM ERROR - "},
      // Next field finds its place again first; a failure there would
      // otherwise go on from wherever the channel stood.
      {"next field that cannot find its place",
       [this](Dictionary& d) {
         d.OpenDictionary("", "SHOP");
         ASSERT_EQ(d.FindDatabase("CUST"), 0);
         ASSERT_EQ(d.FirstField(), 0);
         service_.DropNextRequest();
         (void)d.NextField();
       },
       "ISAM ERROR - "},
  };
  for (const auto& c : cases) {
    Dictionary{}.CloseDictionary();  // whatever was left open before
    Dictionary d;
    try {
      c.procedure(d);
      ADD_FAILURE() << c.what << ": no report";
    } catch (const ProgramError& e) {
      EXPECT_EQ(e.row24(), c.row24) << c.what;
      EXPECT_EQ(e.row25(), "SEEK ADVICE BEFORE PROCEEDING") << c.what;
    }
  }
}

}  // namespace
}  // namespace korvan::dbstruct
