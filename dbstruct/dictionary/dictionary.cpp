#include "dbstruct/dictionary/dictionary.h"

#include <string_view>
#include <utility>

#include "dbstruct/dictionary/index_error_report.h"

namespace korvan::dbstruct {
namespace {

// xstruc reads its system file on channel 1 with data record in 1.
constexpr int16_t kChannel = 1;
constexpr int16_t kRecordIn = 1;

constexpr size_t kNameWidth = 10;
constexpr size_t kRestOfKey = std::string::npos;

// The first `size` bytes of `text`, then NULs up to `size`.
std::string Padded(std::string_view text, size_t size) {
  std::string out(text.substr(0, size));
  out.resize(size, '\0');
  return out;
}

// Bytes [offset, offset + width) of `key`, as far as the key reaches.
std::string Raw(const std::string& key, size_t offset, size_t width) {
  return offset < key.size() ? key.substr(offset, width) : std::string();
}

std::string CutAtNul(const std::string& text) { return text.substr(0, text.find('\0')); }

std::string Text(const std::string& key, size_t offset, size_t width) {
  return CutAtNul(Raw(key, offset, width));
}

// A byte, and a 16-bit signed word low byte first; bytes past the end of the
// key read as 0.
int16_t Byte(const std::string& key, size_t offset) {
  return offset < key.size() ? int16_t(uint8_t(key[offset])) : 0;
}
int16_t Word(const std::string& key, size_t offset) {
  return int16_t(uint16_t(Byte(key, offset)) | uint16_t(Byte(key, offset + 1) << 8));
}

bool IsKind(const std::string& key, char kind) { return !key.empty() && key[0] == kind; }

}  // namespace

void Dictionary::OpenDictionary(const std::string& system_path, const std::string& system_name) {
  std::string key;
  int16_t record = kRecordIn;
  const DictionaryFile file{system_path + system_name + ".SY", 0, "U"};
  if (call_.Call("OO", kChannel, key, record, file) != kCallDone) ReportIndexError(call_.raw_code());
}

void Dictionary::CloseDictionary() {
  std::string key;
  int16_t record = kRecordIn;
  if (call_.Call("CL", kChannel, key, record) != kCallDone) ReportIndexError(call_.raw_code());
}

int16_t Dictionary::Read(std::string_view code, std::string& key) {
  int16_t record = kRecordIn;
  const int16_t result = call_.Call(code, kChannel, key, record);
  if (result == kCallIndexError) ReportIndexError(call_.raw_code());
  return result;
}

int16_t Dictionary::ReadSystemHeader() {
  std::string key;  // all NULs: the smallest key
  (void)Read("SG", key);
  if (!IsKind(key, 'A')) return 2;
  values.system_description = Text(key, 1, kRestOfKey);
  return 0;
}

int16_t Dictionary::FindDatabase(std::string name) {
  std::string key = Padded("B" + name, 1 + kNameWidth) + std::string(28, '\0');
  if (Read("SG", key) == kCallNotFound || !IsKind(key, 'B')) return 2;
  DatabaseValues& db = values.database;
  db.name = Text(key, 1, kNameWidth);
  db.description = Text(key, 11, 25);
  db.type = Byte(key, 36);
  db.record_length = Word(key, 37);
  if (db.name != name) {
    db.name = std::move(name);
    return 1;
  }
  return 0;
}

std::vector<std::string> Dictionary::DatabaseNames() {
  std::vector<std::string> names;
  std::string key = "B";
  for (int16_t result = Read("SG", key); result == kCallDone && IsKind(key, 'B');
       result = Read("SN", key))
    names.push_back(Text(key, 1, kNameWidth));
  return names;
}

int16_t Dictionary::FirstField() {
  std::string key = Padded("D" + values.database.name, 1 + 2 * kNameWidth);
  const int16_t result = Read("SG", key);
  return FieldFromListKey(result, key);
}

int16_t Dictionary::NextField() {
  std::string key = Padded(Padded("D" + values.database.name, 1 + kNameWidth) + values.field.name,
                           1 + 2 * kNameWidth);
  // Reading the field's definition moved the channel: find the current
  // field-list key again. Not finding it is no error (the next key is as
  // good), but an index error is: a next from a place the service did not
  // report would silently cut the field list short.
  (void)Read("SG", key);
  const int16_t result = Read("SN", key);
  return FieldFromListKey(result, key);
}

int16_t Dictionary::FieldFromListKey(int16_t result, const std::string& key) {
  if (result == kCallNotFound || !IsKind(key, 'D')) return 1;
  if (Text(key, 1, kNameWidth) != values.database.name) return 2;
  values.field.name = Text(key, 11, kNameWidth);
  return ReadFieldDefinition(values.database.name, values.field.name);
}

int16_t Dictionary::ReadFieldDefinition(const std::string& database, const std::string& field) {
  values.database.name = database;
  values.field.name = field;
  std::string key = Padded(Padded("C" + field, 1 + kNameWidth) + database, 1 + 2 * kNameWidth) +
                    std::string(35, '\0');
  if (Read("SG", key) == kCallNotFound) return 2;
  if (Text(key, 1, kNameWidth) != field || Text(key, 11, kNameWidth) != database) return 2;

  FieldValues& f = values.field;
  f.type = Raw(key, 46, 2);
  f.length = Byte(key, 48);
  f.decimals = Byte(key, 49);
  f.attribute_50 = Raw(key, 50, 1);
  f.attribute_51 = f.attribute_50 == "N" ? std::string() : Raw(key, 51, 1);
  f.repeat_flag = Raw(key, 52, 1);
  f.repeat_count = f.repeat_flag == "N" ? int16_t(0) : Word(key, 53);
  f.attribute_55 = Byte(key, 55);
  f.attribute_56 = Raw(key, 56, 1);
  return 0;
}

void Dictionary::CollectIndexDefinitions() {
  values.index_table = IndexTable{};
  const std::string& name = values.database.name;
  const std::string padded_name = Padded(name, kNameWidth);
  std::string key = Padded("E" + name, 1 + kNameWidth) + '\x01';
  for (int16_t result = Read("SG", key); result == kCallDone; result = Read("SN", key)) {
    if (!IsKind(key, 'E') || Raw(key, 1, kNameWidth) != padded_name) break;
    const int16_t n = Byte(key, 11);
    if (n < 1 || n > kIndexSlots) continue;  // no slot for it
    IndexSlot& slot = values.index_table[size_t(n - 1)];
    slot.name = name + std::to_string(n);
    // The byte at offset 72 lies between the expression's two parts.
    slot.expression = CutAtNul(Raw(key, 12, 60) + Raw(key, 73, kRestOfKey));
  }
}

}  // namespace korvan::dbstruct
