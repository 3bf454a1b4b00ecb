// The dictionary keys byte by byte, and keys back to definitions.
#include "tools/sydict/key_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace korvan::sydict {
namespace {

using namespace std::string_literals;

std::string Hex(const std::string& bytes) {
  std::string hex;
  for (char c : bytes) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02x ", unsigned(uint8_t(c)));
    hex += digits;
  }
  return hex;
}

// A key of `length` zero bytes with `parts` put at their offsets.
std::string Key(size_t length, std::vector<std::pair<size_t, std::string>> parts) {
  std::string key(length, '\0');
  for (auto& [offset, bytes] : parts) key.replace(offset, bytes.size(), bytes);
  return key;
}

const std::string kLongExpression =
    "STR(CUSTNO,6)+SUBSTR(DTOC(ORDERED),7,2)+SUBSTR(DTOC(ORDERED),1,5)+STR(ORDERNO,8)";

SystemDefinition OneOfEach(uint16_t key_length) {
  SystemDefinition s;
  s.key_length = key_length;
  s.description = "Demo";
  DatabaseDefinition db;
  db.name = "ORDERS";
  db.description = "Orders";
  db.type = 1;
  db.record_length = 0x1234;
  FieldDefinition f;
  f.name = "AMT";
  f.description = "Amount";
  f.type = "NU";
  f.length = 12;
  f.decimals = 2;
  f.attribute_50 = "5";
  f.attribute_51 = "6";
  f.repeat = "Y";
  f.repeat_count = -2;  // 0xFFFE
  f.attribute_55 = 0xAB;
  f.attribute_56 = "Z";
  f.record = 7;
  f.list_record = 8;
  db.fields.push_back(f);
  IndexDefinition index;
  index.number = 12;
  index.expression = kLongExpression;
  index.byte_72 = 0x7C;
  db.indexes.push_back(index);
  s.databases.push_back(db);
  return s;
}

TEST(KeyLayout, EachKindByteByByte) {
  const std::vector<KeyEntry> keys = EncodeKeys(OneOfEach(110));
  const std::string expressions_first = kLongExpression.substr(0, 60);
  const std::string expressions_rest = kLongExpression.substr(60);
  const std::vector<KeyEntry> expected = {
      {Key(110, {{0, "A"}, {1, "Demo"}}), 1},
      {Key(110, {{0, "B"}, {1, "ORDERS"}, {11, "Orders"}, {36, "\x01"}, {37, "\x34\x12"}}), 1},
      {Key(110, {{0, "C"},
                 {1, "AMT"},
                 {11, "ORDERS"},
                 {21, "Amount"},
                 {46, "NU"},
                 {48, "\x0c\x02"},
                 {50, "56Y\xfe\xff\xabZ"}}),
       7},
      {Key(110, {{0, "D"}, {1, "ORDERS"}, {11, "AMT"}}), 8},
      {Key(110, {{0, "E"},
                 {1, "ORDERS"},
                 {11, "\x0c"},
                 {12, expressions_first},
                 {72, "\x7c"},
                 {73, expressions_rest}}),
       1},
  };
  ASSERT_EQ(keys.size(), expected.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(Hex(keys[i].key), Hex(expected[i].key)) << "key " << i;
    EXPECT_EQ(keys[i].record, expected[i].record) << "key " << i;
  }
}

TEST(KeyLayout, ShortKeysHoldWhatFits) {
  // 60 bytes: the expression's first part is cut at the end of the key.
  SystemDefinition s = OneOfEach(60);
  s.databases[0].indexes[0].expression = kLongExpression.substr(0, ExpressionRoom(60));
  s.databases[0].indexes[0].byte_72 = 0;
  const std::vector<KeyEntry> keys = EncodeKeys(s);
  EXPECT_EQ(ExpressionRoom(60), 48u);
  EXPECT_EQ(ExpressionRoom(73), 60u);
  EXPECT_EQ(ExpressionRoom(74), 61u);
  EXPECT_EQ(ExpressionRoom(110), 97u);
  EXPECT_EQ(
      Hex(keys.back().key),
      Hex(Key(60, {{0, "E"}, {1, "ORDERS"}, {11, "\x0c"}, {12, kLongExpression.substr(0, 48)}})));
  EXPECT_EQ(keys[2].key.size(), 60u);

  EXPECT_EQ(TextRoom(layout::kFieldDescription, 30), 9u);
  EXPECT_EQ(TextRoom(layout::kFieldDescription, 20), 0u);
  EXPECT_TRUE(NumberFits(layout::kRepeatCount, 0x00FF, 54));
  EXPECT_FALSE(NumberFits(layout::kRepeatCount, 0x0100, 54));
  EXPECT_TRUE(NumberFits(layout::kRepeatCount, 0, 20));
  EXPECT_FALSE(NumberFits(layout::kRepeatCount, 1, 53));
}

TEST(KeyLayout, DuplicateKeyFilesOrderEntriesByTheirSuffix) {
  // Record 256 is suffix 00 01 and sorts before record 1 (01 00).
  std::vector<KeyEntry> entries = {{"k", 1}, {"k", 256}, {"j", 9}};
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<KeyEntry>{{"j", 9}, {"k", 256}, {"k", 1}}));
}

// Decoding keeps every key: the definition it gives encodes back to the
// same keys and records.
void ExpectKeysSurvive(const std::vector<KeyEntry>& entries, const SystemDefinition& decoded) {
  std::vector<KeyEntry> sorted = entries;
  std::sort(sorted.begin(), sorted.end());
  const std::vector<KeyEntry> again = EncodeKeys(decoded);
  ASSERT_EQ(again.size(), sorted.size());
  for (size_t i = 0; i < again.size(); ++i) {
    EXPECT_EQ(Hex(again[i].key), Hex(sorted[i].key)) << "key " << i;
    EXPECT_EQ(again[i].record, sorted[i].record) << "key " << i;
  }
}

TEST(KeyLayout, OrdinaryKeysDecodeToTheirItems) {
  const SystemDefinition original = OneOfEach(110);
  const std::vector<KeyEntry> entries = EncodeKeys(original);
  const SystemDefinition d = DecodeKeys(entries, 110, 'U');
  ExpectKeysSurvive(entries, d);
  EXPECT_TRUE(d.raw_keys.empty());
  EXPECT_EQ(d.description, "Demo");
  ASSERT_EQ(d.databases.size(), 1u);
  const DatabaseDefinition& db = d.databases[0];
  EXPECT_EQ(db.record_length, 0x1234);
  ASSERT_EQ(db.fields.size(), 1u);
  const FieldDefinition& f = db.fields[0];
  EXPECT_TRUE(f.defined && f.listed);
  EXPECT_EQ(f.repeat_count, -2);
  EXPECT_EQ(f.attribute_55, 0xAB);
  EXPECT_EQ(f.record, std::optional<uint16_t>(7));
  EXPECT_EQ(f.list_record, std::optional<uint16_t>(8));
  EXPECT_EQ(d.default_record, 1);
  ASSERT_EQ(db.indexes.size(), 1u);
  EXPECT_EQ(db.indexes[0].expression, kLongExpression);
  EXPECT_EQ(db.indexes[0].byte_72, 0x7C);
}

TEST(KeyLayout, OddKeysBecomeRawKeysWithTheirReason) {
  const size_t L = 80;
  struct Case {
    std::string key;
    const char* note;  // "" when the key decodes to items
  } cases[] = {
      {Key(L, {{0, "A"}, {1, "Demo"}}), ""},
      {Key(L, {{0, "A"}, {1, "Second"}}), "a second \"A\" key"},
      {Key(L, {}), "the all-zero key"},
      {Key(L, {{0, "Z"}, {1, "zz"}}), "a key of kind \"Z\""},
      {Key(L, {{0, "\x05"}}), "a key of kind 05h"},
      {Key(L, {{0, "B"}, {1, "CUST"}, {11, "Cu\0st"s}}), ""},  // bytes after a zero
      {Key(L, {{0, "B"}, {1, "CUST"}, {11, "Other"}}), "a second \"B\" key of database \"CUST\""},
      {Key(L, {{0, "B"}, {1, "ITEMS"}, {50, "x"}}), "bytes past the items of a \"B\" key"},
      {Key(L, {{0, "C"}, {1, "ONLYDEF"}, {11, "CUST"}, {46, "XY"}}), ""},  // not listed
      {Key(L, {{0, "C"}, {1, "F"}, {11, "CUST"}, {60, "\x01"}}),
       "bytes past the items of a \"C\" key"},
      {Key(L, {{0, "D"}, {1, "CUST"}, {11, "ONLYLIST"}}), ""},  // not defined
      {Key(L, {{0, "D"}, {1, "CUST"}, {11, "F"}, {30, "t"}}),
       "bytes past the items of a \"D\" key"},
      {Key(L, {{0, "D"}, {1, "GHOST"}, {11, "F"}}), ""},  // database without a "B" key
      {Key(L, {{0, "E"}, {1, "CUST"}, {11, "\x00"}, {12, "X"}}), "index number 0"},
      {Key(L, {{0, "E"}, {1, "CUST"}, {11, "\x0f"}, {12, "X"}}), "index number 15"},
      {Key(L, {{0, "E"}, {1, "CUST"}, {11, "\x02"}}), ""},  // empty expression
      {Key(L, {{0, "E"}, {1, "CUST"}, {11, "\x03"}, {12, "AB"}, {72, "!"}, {73, "CD"}}), ""},
  };
  std::vector<KeyEntry> entries;
  for (const Case& c : cases) entries.push_back({c.key, 1});
  std::sort(entries.begin(), entries.end());
  const SystemDefinition d = DecodeKeys(entries, L, 'U');
  ExpectKeysSurvive(entries, d);

  for (const Case& c : cases) {
    auto raw = std::find_if(d.raw_keys.begin(), d.raw_keys.end(),
                            [&](const RawKey& r) { return r.bytes == c.key; });
    if (*c.note == '\0') {
      EXPECT_EQ(raw, d.raw_keys.end()) << Hex(c.key) << " is raw: " << raw->note;
    } else {
      ASSERT_NE(raw, d.raw_keys.end()) << Hex(c.key);
      EXPECT_NE(raw->note.find(c.note), std::string::npos) << raw->note;
    }
  }

  ASSERT_EQ(d.databases.size(), 2u) << "ITEMS has only a raw key";
  const DatabaseDefinition& cust = d.databases[0];
  EXPECT_EQ(cust.name, "CUST");
  EXPECT_EQ(cust.description, std::string("Cu\0st", 5));
  ASSERT_EQ(cust.fields.size(), 2u);
  EXPECT_TRUE(cust.fields[0].defined && !cust.fields[0].listed) << cust.fields[0].name;
  EXPECT_EQ(cust.fields[0].type, "XY");
  EXPECT_TRUE(!cust.fields[1].defined && cust.fields[1].listed) << cust.fields[1].name;
  ASSERT_EQ(cust.indexes.size(), 2u);
  EXPECT_EQ(cust.indexes[0].expression, "");
  EXPECT_EQ(cust.indexes[1].expression, "AB" + std::string(58, '\0') + "CD");
  EXPECT_EQ(cust.indexes[1].byte_72, '!');
  EXPECT_EQ(d.databases[1].name, "GHOST");
  EXPECT_FALSE(d.databases[1].defined);
}

TEST(KeyLayout, TheMostFrequentRecordBecomesTheDefault) {
  std::vector<KeyEntry> entries = {
      {Key(74, {{0, "A"}}), 7},
      {Key(74, {{0, "B"}, {1, "X"}}), 7},
      {Key(74, {{0, "D"}, {1, "X"}, {11, "F"}}), 9},
      {Key(74, {{0, "Q"}}), 7},
  };
  const SystemDefinition d = DecodeKeys(entries, 74, 'U');
  ExpectKeysSurvive(entries, d);
  EXPECT_EQ(d.default_record, 7);
  EXPECT_FALSE(d.record.has_value());
  EXPECT_EQ(d.databases[0].fields[0].list_record, std::optional<uint16_t>(9));
}

TEST(KeyLayout, DuplicateKeyFilesKeepEveryEntryOfAKey) {
  const std::string b = Key(40, {{0, "B"}, {1, "X"}});
  std::vector<KeyEntry> entries = {{b, 1}, {b, 2}, {b, 256}};
  std::sort(entries.begin(), entries.end());
  const SystemDefinition d = DecodeKeys(entries, 40, 'D');
  ExpectKeysSurvive(entries, d);
  EXPECT_EQ(d.raw_keys.size(), 2u);
  EXPECT_TRUE(d.allow_short_keys);
}

TEST(KeyLayout, ClippedItemsOfShortKeysDecode) {
  // A key of 30 bytes ends inside the field description.
  std::vector<KeyEntry> entries = {
      {Key(30, {{0, "C"}, {1, "F"}, {11, "DB"}, {21, "123456789"}}), 1},
      {Key(30, {{0, "E"}, {1, "DB"}, {11, "\x01"}, {12, "EXPRESSION12345678"}}), 1},
  };
  const SystemDefinition d = DecodeKeys(entries, 30, 'U');
  ExpectKeysSurvive(entries, d);
  EXPECT_TRUE(d.raw_keys.empty());
  EXPECT_EQ(d.databases[0].fields[0].description, "123456789");
  EXPECT_EQ(d.databases[0].indexes[0].expression, "EXPRESSION12345678");
}

}  // namespace
}  // namespace korvan::sydict
