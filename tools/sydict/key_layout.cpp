#include "tools/sydict/key_layout.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "tools/sydict/cp437_text.h"
#include "tools/sydict/definition_checks.h"

namespace korvan::sydict {
namespace {

using namespace layout;

// Bytes of `slot` inside a key of `size` bytes.
size_t Room(Slot slot, size_t size) {
  return slot.offset < size ? std::min(slot.width, size - slot.offset) : 0;
}

void PutText(std::string& key, Slot slot, std::string_view text) {
  const size_t n = std::min(text.size(), Room(slot, key.size()));
  if (n > 0) key.replace(slot.offset, n, text.substr(0, n));
}

void PutNumber(std::string& key, Slot slot, uint32_t value) {
  for (size_t i = 0; i < Room(slot, key.size()); ++i) key[slot.offset + i] = char(value >> (8 * i));
}

std::string StripPadding(std::string text) {
  text.erase(text.find_last_not_of('\0') + 1);
  return text;
}

std::string GetText(const std::string& key, Slot slot) {
  return StripPadding(key.substr(std::min(slot.offset, key.size()), Room(slot, key.size())));
}

uint32_t GetNumber(const std::string& key, Slot slot) {
  uint32_t value = 0;
  for (size_t i = 0; i < Room(slot, key.size()); ++i)
    value |= uint32_t(uint8_t(key[slot.offset + i])) << (8 * i);
  return value;
}

std::string NewKey(uint16_t key_length, char kind) {
  std::string key(key_length, '\0');
  if (key_length > 0) key[0] = kind;
  return key;
}

std::string SystemKey(uint16_t key_length, const SystemDefinition& system) {
  std::string key = NewKey(key_length, 'A');
  PutText(key, kSystemDescription, system.description);
  return key;
}

std::string DatabaseKey(uint16_t key_length, const DatabaseDefinition& db) {
  std::string key = NewKey(key_length, 'B');
  PutText(key, kDatabaseName, db.name);
  PutText(key, kDatabaseDescription, db.description);
  PutNumber(key, kDatabaseType, db.type);
  PutNumber(key, kRecordLength, uint16_t(db.record_length));
  return key;
}

std::string FieldKey(uint16_t key_length, const std::string& database,
                     const FieldDefinition& field) {
  std::string key = NewKey(key_length, 'C');
  PutText(key, kFieldName, field.name);
  PutText(key, kFieldDatabase, database);
  PutText(key, kFieldDescription, field.description);
  PutText(key, kFieldType, field.type);
  PutNumber(key, kFieldLength, field.length);
  PutNumber(key, kFieldDecimals, field.decimals);
  PutText(key, kAttribute50, field.attribute_50);
  PutText(key, kAttribute51, field.attribute_51);
  PutText(key, kRepeat, field.repeat);
  PutNumber(key, kRepeatCount, uint16_t(field.repeat_count));
  PutNumber(key, kAttribute55, field.attribute_55);
  PutText(key, kAttribute56, field.attribute_56);
  return key;
}

std::string ListKey(uint16_t key_length, const std::string& database, const std::string& field) {
  std::string key = NewKey(key_length, 'D');
  PutText(key, kListDatabase, database);
  PutText(key, kListField, field);
  return key;
}

std::string IndexKey(uint16_t key_length, const std::string& database,
                     const IndexDefinition& index) {
  std::string key = NewKey(key_length, 'E');
  PutText(key, kIndexDatabase, database);
  PutNumber(key, kIndexNumber, index.number);
  const std::string_view expression = index.expression;
  PutText(key, kExpressionFirst, expression.substr(0, kExpressionFirst.width));
  PutNumber(key, kByte72, index.byte_72);
  if (expression.size() > kExpressionFirst.width)
    PutText(key, kExpressionRest, expression.substr(kExpressionFirst.width));
  return key;
}

// Both parts side by side: the first part keeps its zero bytes whenever
// the continuation is there, so that every byte keeps its place.
std::string GetExpression(const std::string& key) {
  return StripPadding(key.substr(std::min(kExpressionFirst.offset, key.size()),
                                 Room(kExpressionFirst, key.size())) +
                      key.substr(std::min(kExpressionRest.offset, key.size())));
}

std::string KindNote(const std::string& key) {
  if (key.find_first_not_of('\0') == std::string::npos) return "the all-zero key";
  const uint8_t kind = uint8_t(key[0]);
  char text[64];
  if (kind >= 0x20 && kind < 0x7F)
    std::snprintf(text, sizeof text, "a key of kind \"%c\", not a dictionary key", kind);
  else
    std::snprintf(text, sizeof text, "a key of kind %02Xh, not a dictionary key", kind);
  return text;
}

// A database while its keys are read: fields by name, indexes by number,
// both in file order.
struct DatabaseWork {
  DatabaseDefinition definition;
  std::map<std::string, FieldDefinition> fields;
  std::map<int, IndexDefinition> indexes;
};

class Decoder {
 public:
  Decoder(uint16_t key_length, uint8_t duplicate_flag) {
    system_.key_length = key_length;
    system_.duplicate_flag = duplicate_flag;
    system_.allow_short_keys = key_length < kFullKeyLength;
    system_.defined = false;
  }

  void Add(const KeyEntry& entry) {
    const std::string& key = entry.key;
    switch (key.empty() ? 0 : key[0]) {
      case 'A':
        return AddSystem(entry);
      case 'B':
        return AddDatabase(entry);
      case 'C':
        return AddField(entry);
      case 'D':
        return AddListEntry(entry);
      case 'E':
        return AddIndex(entry);
      default:
        return Raw(entry, KindNote(key));
    }
  }

  SystemDefinition Finish() {
    for (auto& [name, work] : databases_) {
      for (auto& [field_name, field] : work.fields) work.definition.fields.push_back(field);
      for (auto& [number, index] : work.indexes) work.definition.indexes.push_back(index);
      DatabaseDefinition& db = work.definition;
      db.allow_record_length_mismatch = db.defined && db.record_length != FieldBytes(db);
      system_.databases.push_back(std::move(db));
    }
    LeaveCommonRecordsToDefault();
    return std::move(system_);
  }

 private:
  uint16_t length() const { return system_.key_length; }

  void Raw(const KeyEntry& entry, std::string note) {
    system_.raw_keys.push_back({entry.key, entry.record, std::move(note), 0});
  }

  DatabaseWork& Database(const std::string& name) {
    auto [it, added] = databases_.try_emplace(name);
    if (added) {
      it->second.definition.name = name;
      it->second.definition.defined = false;
    }
    return it->second;
  }

  FieldDefinition& Field(const std::string& database, const std::string& name) {
    auto [it, added] = Database(database).fields.try_emplace(name);
    if (added) {
      it->second.name = name;
      it->second.defined = false;
      it->second.listed = false;
    }
    return it->second;
  }

  const FieldDefinition* FindField(const std::string& database, const std::string& name) const {
    auto db = databases_.find(database);
    if (db == databases_.end()) return nullptr;
    auto field = db->second.fields.find(name);
    return field == db->second.fields.end() ? nullptr : &field->second;
  }

  void AddSystem(const KeyEntry& entry) {
    if (system_.defined) return Raw(entry, "a second \"A\" key; the first is the system header");
    system_.defined = true;
    system_.description = GetText(entry.key, kSystemDescription);
    system_.record = entry.record;
  }

  void AddDatabase(const KeyEntry& entry) {
    DatabaseDefinition db;
    db.name = GetText(entry.key, kDatabaseName);
    db.description = GetText(entry.key, kDatabaseDescription);
    db.type = uint8_t(GetNumber(entry.key, kDatabaseType));
    db.record_length = int16_t(GetNumber(entry.key, kRecordLength));
    db.record = entry.record;
    auto known = databases_.find(db.name);
    if (known != databases_.end() && known->second.definition.defined)
      return Raw(entry, "a second \"B\" key of database " + TomlString(db.name));
    if (DatabaseKey(length(), db) != entry.key)
      return Raw(entry, "bytes past the items of a \"B\" key");
    Database(db.name).definition = db;
  }

  void AddField(const KeyEntry& entry) {
    const std::string database = GetText(entry.key, kFieldDatabase);
    FieldDefinition f;
    f.name = GetText(entry.key, kFieldName);
    f.description = GetText(entry.key, kFieldDescription);
    f.type = GetText(entry.key, kFieldType);
    f.length = uint8_t(GetNumber(entry.key, kFieldLength));
    f.decimals = uint8_t(GetNumber(entry.key, kFieldDecimals));
    f.attribute_50 = GetText(entry.key, kAttribute50);
    f.attribute_51 = GetText(entry.key, kAttribute51);
    f.repeat = GetText(entry.key, kRepeat);
    f.repeat_count = int16_t(GetNumber(entry.key, kRepeatCount));
    f.attribute_55 = uint8_t(GetNumber(entry.key, kAttribute55));
    f.attribute_56 = GetText(entry.key, kAttribute56);
    const FieldDefinition* known = FindField(database, f.name);
    if (known != nullptr && known->defined)
      return Raw(entry, "a second \"C\" key of field " + TomlString(f.name) + " of database " +
                            TomlString(database));
    if (FieldKey(length(), database, f) != entry.key)
      return Raw(entry, "bytes past the items of a \"C\" key");
    FieldDefinition& field = Field(database, f.name);
    f.defined = true;
    f.listed = field.listed;
    f.list_record = field.list_record;
    f.record = entry.record;
    field = f;
  }

  void AddListEntry(const KeyEntry& entry) {
    const std::string database = GetText(entry.key, kListDatabase);
    const std::string name = GetText(entry.key, kListField);
    const FieldDefinition* known = FindField(database, name);
    if (known != nullptr && known->listed)
      return Raw(entry, "a second \"D\" key of field " + TomlString(name) + " of database " +
                            TomlString(database));
    if (ListKey(length(), database, name) != entry.key)
      return Raw(entry, "bytes past the items of a \"D\" key");
    FieldDefinition& field = Field(database, name);
    field.listed = true;
    field.list_record = entry.record;
  }

  void AddIndex(const KeyEntry& entry) {
    const std::string database = GetText(entry.key, kIndexDatabase);
    IndexDefinition index;
    const uint32_t number = GetNumber(entry.key, kIndexNumber);
    index.number = uint8_t(number);
    index.expression = GetExpression(entry.key);
    index.byte_72 = uint8_t(GetNumber(entry.key, kByte72));
    index.record = entry.record;
    if (number < 1 || number > 14)
      return Raw(entry, "index number " + std::to_string(number) + " of database " +
                            TomlString(database) + ", outside 1 to 14");
    auto known = databases_.find(database);
    if (known != databases_.end() && known->second.indexes.count(index.number))
      return Raw(entry, "a second \"E\" key of index " + std::to_string(number) + " of database " +
                            TomlString(database));
    if (IndexKey(length(), database, index) != entry.key)
      return Raw(entry, "bytes past the items of an \"E\" key");
    Database(database).indexes[index.number] = index;
  }

  // The most frequent record becomes the default (1 when it is among the
  // most frequent), and items that carry it name none.
  void LeaveCommonRecordsToDefault() {
    std::vector<std::optional<uint16_t>*> records;
    if (system_.defined) records.push_back(&system_.record);
    for (DatabaseDefinition& db : system_.databases) {
      if (db.defined) records.push_back(&db.record);
      for (FieldDefinition& f : db.fields) {
        if (f.defined) records.push_back(&f.record);
        if (f.listed) records.push_back(&f.list_record);
      }
      for (IndexDefinition& i : db.indexes) records.push_back(&i.record);
    }
    for (RawKey& raw : system_.raw_keys) records.push_back(&raw.record);

    std::map<uint16_t, size_t> counts;
    for (auto* r : records) ++counts[**r];
    uint16_t common = 1;
    for (auto [record, count] : counts)
      if (count > counts[common]) common = record;
    system_.default_record = common;
    for (auto* r : records)
      if (**r == common) r->reset();
  }

  SystemDefinition system_;
  std::map<std::string, DatabaseWork> databases_;
};

}  // namespace

bool operator<(const KeyEntry& a, const KeyEntry& b) {
  if (a.key != b.key) return a.key < b.key;
  return uint8_t(a.record) != uint8_t(b.record) ? uint8_t(a.record) < uint8_t(b.record)
                                                : a.record < b.record;
}

size_t TextRoom(Slot slot, uint16_t key_length) { return Room(slot, key_length); }

size_t ExpressionRoom(uint16_t key_length) {
  return Room(kExpressionFirst, key_length) +
         (key_length > kExpressionRest.offset ? key_length - kExpressionRest.offset : 0);
}

bool NumberFits(Slot slot, uint32_t value, uint16_t key_length) {
  // Only the slot's own bytes are stored: -1 in a word is FF FF.
  for (size_t i = Room(slot, key_length); i < slot.width && i < 4; ++i)
    if (uint8_t(value >> (8 * i)) != 0) return false;
  return true;
}

std::vector<KeyEntry> EncodeKeys(const SystemDefinition& system) {
  const uint16_t length = system.key_length;
  std::vector<KeyEntry> entries;
  auto add = [&](std::string key, const std::optional<uint16_t>& record) {
    entries.push_back({std::move(key), system.RecordOf(record)});
  };
  if (system.defined) add(SystemKey(length, system), system.record);
  for (const DatabaseDefinition& db : system.databases) {
    if (db.defined) add(DatabaseKey(length, db), db.record);
    for (const FieldDefinition& field : db.fields) {
      if (field.defined) add(FieldKey(length, db.name, field), field.record);
      if (field.listed) add(ListKey(length, db.name, field.name), field.list_record);
    }
    for (const IndexDefinition& index : db.indexes)
      add(IndexKey(length, db.name, index), index.record);
  }
  for (const RawKey& raw : system.raw_keys) {
    std::string key = raw.bytes.substr(0, length);
    key.resize(length, '\0');
    add(std::move(key), raw.record);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

SystemDefinition DecodeKeys(const std::vector<KeyEntry>& entries, uint16_t key_length,
                            uint8_t duplicate_flag) {
  Decoder decoder(key_length, duplicate_flag);
  for (const KeyEntry& entry : entries) decoder.Add(entry);
  return decoder.Finish();
}

}  // namespace korvan::sydict
