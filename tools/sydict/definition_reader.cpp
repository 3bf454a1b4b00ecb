#include "tools/sydict/definition_reader.h"

#include <toml++/toml.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <set>

#include "index/request.h"
#include "tools/sydict/cp437_text.h"
#include "tools/sydict/definition_checks.h"
#include "tools/sydict/key_layout.h"
#include "tools/sydict/toml_nesting.h"

namespace korvan::sydict {
namespace {

using layout::Slot;

// Deeper than any definition nests (its items lie 4 levels deep), far
// shallower than what exhausts the parser's stack.
constexpr size_t kMaxNesting = 100;

int LineOf(const toml::node& node) { return int(node.source().begin.line); }

// What a text slot holds, for messages: `room` of its `width` bytes lie
// inside the key (a width of kRestOfKey reaches the key's end).
std::string Holds(const char* what, size_t room, size_t width, uint16_t key_length) {
  const std::string length = std::to_string(key_length);
  if (width == layout::kRestOfKey)
    return "with key_length " + length + ", " + what + " holds " + std::to_string(room);
  std::string holds = std::string(what) + " holds " + std::to_string(width);
  if (room < width)
    holds += ", and a key of length " + length + " only " + std::to_string(room) + " of them";
  return holds;
}

class Reader {
 public:
  explicit Reader(std::string source) : source_(std::move(source)) {}

  void Error(int line, const std::string& context, const std::string& text) {
    errors_.emplace_back(line, source_ + ":" + std::to_string(line) + ": " +
                                   (context.empty() ? "" : context + ": ") + text);
  }
  bool failed() const { return !errors_.empty(); }
  // In the order of their lines.
  std::vector<std::string> TakeErrors() {
    std::stable_sort(errors_.begin(), errors_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> texts;
    for (auto& [line, text] : errors_) texts.push_back(std::move(text));
    return texts;
  }

  // The key length that texts and numbers must fit; the longest one until
  // the definition names a valid one.
  uint16_t key_length = index::kMaxCallerKeyLength;

 private:
  std::string source_;
  std::vector<std::pair<int, std::string>> errors_;
};

// The items of one table, each checked as it is read; `context` names the
// table in messages. Items the table does not know are errors, reported when
// the table has been read.
class Items {
 public:
  Items(Reader& reader, const toml::table& table, std::string context,
        std::initializer_list<std::string_view> known)
      : reader_(reader), table_(table), context_(std::move(context)), known_(known) {}
  // Reports the items the table does not know, under the context reached.
  ~Items() {
    for (auto&& [key, node] : table_)
      if (std::find(known_.begin(), known_.end(), key.str()) == known_.end())
        reader_.Error(int(key.source().begin.line), context_,
                      "unknown item \"" + std::string(key.str()) + "\"");
  }

  void set_context(std::string context) { context_ = std::move(context); }
  int line() const { return LineOf(table_); }
  bool Has(std::string_view name) const { return table_.contains(name); }

  void Fail(std::string_view name, const std::string& text) {
    const toml::node* node = table_.get(name);
    reader_.Error(node != nullptr ? LineOf(*node) : line(), context_, text);
  }
  void Missing(std::string_view name) {
    reader_.Error(line(), context_, "\"" + std::string(name) + "\" is missing");
  }
  // An item that must be absent, for the reason given.
  void Forbid(std::string_view name, const std::string& reason) {
    if (Has(name)) Fail(name, "\"" + std::string(name) + "\" " + reason);
  }

  // A text of code page 437 characters that fits `room` bytes of a slot
  // `width` bytes wide (kRestOfKey: as wide as the key allows).
  bool Text(std::string_view name, size_t room, size_t width, const char* what, std::string& out,
            bool required = false) {
    const toml::node* node = table_.get(name);
    if (node == nullptr) {
      if (required) Missing(name);
      return false;
    }
    const toml::value<std::string>* text = node->as_string();
    if (text == nullptr) {
      Fail(name, std::string(name) + " must be a string");
      return false;
    }
    platform::Result<std::string> bytes = Cp437FromUtf8(text->get());
    if (!bytes.ok()) {
      Fail(name, std::string(name) + ": " + bytes.message());
      return false;
    }
    if (bytes->size() > room) {
      Fail(name, std::string(name) + " " + TomlString(*bytes) + " is " +
                     std::to_string(bytes->size()) + " characters long; " +
                     Holds(what, room, width, reader_.key_length));
      return false;
    }
    out = std::move(*bytes);
    return true;
  }
  bool Text(std::string_view name, Slot slot, const char* what, std::string& out,
            bool required = false) {
    return Text(name, TextRoom(slot, reader_.key_length), slot.width, what, out, required);
  }

  // An integer from `min` to `max`; with a slot, one whose bytes fit the key.
  template <typename T>
  bool Integer(std::string_view name, int64_t min, int64_t max, T& out, bool required = false,
               std::optional<Slot> slot = std::nullopt) {
    const toml::node* node = table_.get(name);
    if (node == nullptr) {
      if (required) Missing(name);
      return false;
    }
    const toml::value<int64_t>* value = node->as_integer();
    if (value == nullptr) {
      Fail(name, std::string(name) + " must be an integer");
      return false;
    }
    const int64_t v = value->get();
    if (v < min || v > max) {
      Fail(name, std::string(name) + " " + std::to_string(v) + " is outside " +
                     std::to_string(min) + " to " + std::to_string(max));
      return false;
    }
    if (slot && !NumberFits(*slot, uint32_t(v), reader_.key_length)) {
      Fail(name, std::string(name) + " " + std::to_string(v) +
                     " lies past the end of a key of length " + std::to_string(reader_.key_length));
      return false;
    }
    out = T(v);
    return true;
  }

  bool Record(std::string_view name, std::optional<uint16_t>& out) {
    uint16_t record = 0;
    if (!Integer(name, 0, 65535, record)) return false;
    out = record;
    return true;
  }

  bool Flag(std::string_view name, bool& out) {
    const toml::node* node = table_.get(name);
    if (node == nullptr) return false;
    if (!node->is_boolean()) {
      Fail(name, std::string(name) + " must be true or false");
      return false;
    }
    out = node->as_boolean()->get();
    return true;
  }

  // The tables of an array of tables `name` ([[header]]); empty when absent.
  std::vector<const toml::table*> Tables(std::string_view name, const char* header) {
    std::vector<const toml::table*> tables;
    const toml::node* node = table_.get(name);
    if (node == nullptr) return tables;
    const toml::array* array = node->as_array();
    if (array == nullptr || !array->is_array_of_tables()) {
      Fail(name, std::string(name) + " must be written as [[" + header + "]] tables");
      return tables;
    }
    for (const toml::node& element : *array) tables.push_back(element.as_table());
    return tables;
  }

 private:
  Reader& reader_;
  const toml::table& table_;
  std::string context_;
  std::vector<std::string_view> known_;
};

bool HexDigit(char c, uint8_t& value) {
  if (c >= '0' && c <= '9')
    value = uint8_t(c - '0');
  else if (c >= 'a' && c <= 'f')
    value = uint8_t(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F')
    value = uint8_t(c - 'A' + 10);
  else
    return false;
  return true;
}

class DefinitionReader {
 public:
  explicit DefinitionReader(Reader& reader) : reader_(reader) {}

  SystemDefinition Read(const toml::table& root) {
    SystemDefinition system;
    Items top(reader_, root, "", {"system", "database", "key"});
    if (const toml::table* table = root["system"].as_table()) {
      ReadSystem(*table, system);
    } else if (top.Has("system")) {
      top.Fail("system", "system must be a table, [system]");
    } else {
      reader_.Error(1, "", "the [system] table is missing");
    }
    const size_t length = reader_.key_length;
    std::map<std::string, int> names;
    for (const toml::table* table : top.Tables("database", "database")) {
      DatabaseDefinition db;
      const bool named = ReadDatabase(*table, system.databases.size() + 1, db);
      auto [it, added] = names.try_emplace(db.name, db.line);
      if (named && !added)
        reader_.Error(db.line, "",
                      "database " + TomlString(db.name) + " is defined twice (first at line " +
                          std::to_string(it->second) + ")");
      system.databases.push_back(std::move(db));
    }
    for (const toml::table* table : top.Tables("key", "key")) {
      RawKey raw;
      ReadRawKey(*table, system.raw_keys.size() + 1, length, raw);
      system.raw_keys.push_back(std::move(raw));
    }
    if (!reader_.failed()) CheckRawKeysAreNew(system);
    return system;
  }

 private:
  void ReadSystem(const toml::table& table, SystemDefinition& s) {
    Items items(reader_, table, "[system]",
                {"description", "key_length", "duplicate_flag", "allow_short_keys", "defined",
                 "record", "default_record"});
    s.line = items.line();
    if (items.Integer("key_length", 1, index::kMaxCallerKeyLength, s.key_length, true))
      reader_.key_length = s.key_length;
    items.Flag("allow_short_keys", s.allow_short_keys);
    if (s.key_length != 0 && s.key_length < layout::kFullKeyLength && !s.allow_short_keys)
      items.Fail("key_length", "key_length " + std::to_string(s.key_length) + " is below " +
                                   std::to_string(layout::kFullKeyLength) +
                                   ", the shortest key that holds every item (an index expression "
                                   "continues from offset 73, a field key needs 57 bytes); set "
                                   "allow_short_keys = true to build it anyway");
    std::string flag;
    if (items.Text("duplicate_flag", 1, 1, "the duplicate flag", flag)) {
      if (flag != "U" && flag != "u" && flag != "D" && flag != "d")
        items.Fail("duplicate_flag", "duplicate_flag must be \"U\", \"u\", \"D\" or \"d\"");
      else
        s.duplicate_flag = uint8_t(flag[0]);
    }
    items.Flag("defined", s.defined);
    if (s.defined) {
      items.Text("description", TextRoom(layout::kSystemDescription, reader_.key_length),
                 layout::kRestOfKey, "the \"A\" key", s.description);
      items.Record("record", s.record);
    } else {
      for (const char* name : {"description", "record"})
        items.Forbid(name, "belongs to the \"A\" key, which defined = false leaves out");
    }
    items.Integer("default_record", 0, 65535, s.default_record);
  }

  // False when the database has no valid name.
  bool ReadDatabase(const toml::table& table, size_t position, DatabaseDefinition& db) {
    using namespace layout;
    Items items(
        reader_, table, "database " + std::to_string(position),
        {"name", "defined", "description", "type", "record_length", "allow_record_length_mismatch",
         "record", "field", "index"});
    db.line = items.line();
    const bool named = items.Text("name", kDatabaseName, "a database name", db.name, true);
    if (named) items.set_context("database " + TomlString(db.name));
    items.Flag("defined", db.defined);
    bool given_length = false;
    if (db.defined) {
      items.Text("description", kDatabaseDescription, "a database description", db.description);
      items.Integer("type", 0, 255, db.type, false, kDatabaseType);
      given_length =
          items.Integer("record_length", -32768, 32767, db.record_length, false, kRecordLength);
      items.Flag("allow_record_length_mismatch", db.allow_record_length_mismatch);
      items.Record("record", db.record);
    } else {
      for (const char* name :
           {"description", "type", "record_length", "allow_record_length_mismatch", "record"})
        items.Forbid(name, "belongs to the \"B\" key, which defined = false leaves out");
    }

    const std::string context = "database " + TomlString(db.name);
    std::map<std::string, int> fields;
    for (const toml::table* t : items.Tables("field", "database.field")) {
      FieldDefinition field;
      const bool field_named = ReadField(*t, db.name, context, db.fields.size() + 1, field);
      auto [it, added] = fields.try_emplace(field.name, field.line);
      if (field_named && !added)
        reader_.Error(field.line, context,
                      "field " + TomlString(field.name) + " is defined twice (first at line " +
                          std::to_string(it->second) + ")");
      db.fields.push_back(std::move(field));
    }
    std::map<int, int> indexes;
    for (const toml::table* t : items.Tables("index", "database.index")) {
      IndexDefinition index;
      ReadIndex(*t, context, db.indexes.size() + 1, index);
      auto [it, added] = indexes.try_emplace(index.number, index.line);
      if (index.number != 0 && !added)
        reader_.Error(index.line, context,
                      "index " + std::to_string(index.number) +
                          " is defined twice (first at line " + std::to_string(it->second) + ")");
      db.indexes.push_back(std::move(index));
    }

    // A record length given must be the fields', as xstruc writes them;
    // without one the fields give it.
    const long bytes = FieldBytes(db);
    if (db.defined && given_length && db.record_length != bytes &&
        !db.allow_record_length_mismatch)
      items.Fail("record_length",
                 "record_length " + std::to_string(db.record_length) +
                     " does not match the fields, which take " + std::to_string(bytes) +
                     " bytes: the table xstruc writes would have records of " +
                     std::to_string(db.record_length + 1) + " bytes holding " +
                     std::to_string(bytes + 1) +
                     " (the 1 for the deletion flag), which readers of the table refuse; "
                     "leave record_length out, or set allow_record_length_mismatch = true to "
                     "build it anyway");
    if (db.defined && !given_length) {
      if (bytes > 32767)
        reader_.Error(db.line, context,
                      "the fields take " + std::to_string(bytes) +
                          " bytes, more than a record length can hold (32767)");
      else if (!NumberFits(kRecordLength, uint32_t(bytes), reader_.key_length))
        reader_.Error(db.line, context,
                      "record_length (" + std::to_string(bytes) +
                          ", from the fields) lies past the end of a key of length " +
                          std::to_string(reader_.key_length) + "; give record_length = 0");
      else
        db.record_length = int16_t(bytes);
    }
    return named;
  }

  // False when the field has no valid name.
  bool ReadField(const toml::table& table, const std::string& database_name,
                 const std::string& database, size_t position, FieldDefinition& f) {
    using namespace layout;
    Items items(reader_, table, database + ", field " + std::to_string(position),
                {"name", "defined", "listed", "description", "type", "length", "decimals",
                 "attribute_50", "attribute_51", "repeat", "repeat_count", "attribute_55",
                 "attribute_56", "record", "list_record"});
    f.line = items.line();
    // The name must fit every key that carries it; the flags are read
    // properly once the name gives the messages their context.
    const uint16_t length = reader_.key_length;
    const bool c_key = table["defined"].value_or(true), d_key = table["listed"].value_or(true);
    const size_t room = std::min(c_key ? TextRoom(kFieldName, length) : kFieldName.width,
                                 d_key ? TextRoom(kListField, length) : kFieldName.width);
    const bool named = items.Text("name", room, kFieldName.width, "a field name", f.name, true);
    if (named) items.set_context(database + ", field " + TomlString(f.name));
    items.Flag("defined", f.defined);
    items.Flag("listed", f.listed);
    if (!f.defined && !f.listed)
      items.Fail("defined", "a field with defined = false and listed = false has no key");
    if (f.defined && database_name.size() > TextRoom(kFieldDatabase, length))
      items.Fail("name", "a field key of length " + std::to_string(length) + " holds only " +
                             std::to_string(TextRoom(kFieldDatabase, length)) +
                             " characters of the database name");
    if (f.defined) {
      items.Text("description", kFieldDescription, "a field description", f.description);
      items.Text("type", kFieldType, "a field type", f.type, true);
      items.Integer("length", 0, 255, f.length, true, kFieldLength);
      items.Integer("decimals", 0, 255, f.decimals, false, kFieldDecimals);
      items.Text("attribute_50", kAttribute50, "attribute_50", f.attribute_50);
      items.Text("attribute_51", kAttribute51, "attribute_51", f.attribute_51);
      items.Text("repeat", kRepeat, "the repeat flag", f.repeat);
      items.Integer("repeat_count", -32768, 32767, f.repeat_count, false, kRepeatCount);
      items.Integer("attribute_55", 0, 255, f.attribute_55, false, kAttribute55);
      items.Text("attribute_56", kAttribute56, "attribute_56", f.attribute_56);
      items.Record("record", f.record);
    } else {
      for (const char* name :
           {"description", "type", "length", "decimals", "attribute_50", "attribute_51", "repeat",
            "repeat_count", "attribute_55", "attribute_56", "record"})
        items.Forbid(name, "belongs to the field's \"C\" key, which defined = false leaves out");
    }
    if (f.listed)
      items.Record("list_record", f.list_record);
    else
      items.Forbid("list_record",
                   "belongs to the field's \"D\" key, which listed = false leaves out");
    return named;
  }

  void ReadIndex(const toml::table& table, const std::string& database, size_t position,
                 IndexDefinition& index) {
    using namespace layout;
    Items items(reader_, table, database + ", index entry " + std::to_string(position),
                {"number", "expression", "byte_72", "record"});
    index.line = items.line();
    if (items.Integer("number", 1, 14, index.number, true, kIndexNumber))
      items.set_context(database + ", index " + std::to_string(index.number));
    items.Text("expression", ExpressionRoom(reader_.key_length), kRestOfKey, "an index expression",
               index.expression, true);
    items.Integer("byte_72", 0, 255, index.byte_72, false, kByte72);
    items.Record("record", index.record);
  }

  void ReadRawKey(const toml::table& table, size_t position, size_t length, RawKey& raw) {
    Items items(reader_, table, "key " + std::to_string(position), {"hex", "record"});
    raw.line = items.line();
    items.Record("record", raw.record);
    const toml::node* hex = table.get("hex");
    if (hex == nullptr) return items.Missing("hex");
    if (!hex->is_string()) return items.Fail("hex", "hex must be a string");
    const std::string& digits = hex->as_string()->get();
    uint8_t high = 0, low = 0;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
      if (!HexDigit(digits[i], high) || !HexDigit(digits[i + 1], low)) break;
      raw.bytes += char(high << 4 | low);
    }
    if (raw.bytes.size() * 2 != digits.size())
      items.Fail("hex", "hex must be pairs of hex digits, one pair per byte");
    else if (raw.bytes.size() > length)
      items.Fail("hex", "hex gives " + std::to_string(raw.bytes.size()) +
                            " bytes; a key of length " + std::to_string(length) + " has " +
                            std::to_string(length));
  }

  // Structured items never share a key (their names and numbers are
  // unique); a raw key may repeat any key.
  void CheckRawKeysAreNew(const SystemDefinition& system) {
    SystemDefinition structured = system;
    structured.raw_keys.clear();
    const bool duplicates = system.duplicates();
    auto identity = [&](KeyEntry e) {
      if (!duplicates) e.record = 0;
      return std::make_pair(e.key, e.record);
    };
    std::set<std::pair<std::string, uint16_t>> known;
    for (const KeyEntry& e : EncodeKeys(structured)) known.insert(identity(e));
    std::map<std::pair<std::string, uint16_t>, int> raw_lines;
    for (size_t i = 0; i < system.raw_keys.size(); ++i) {
      const RawKey& raw = system.raw_keys[i];
      const std::string context = "key " + std::to_string(i + 1);
      std::string key = raw.bytes;
      key.resize(system.key_length, '\0');
      const auto id = identity({key, system.RecordOf(raw.record)});
      if (known.count(id)) {
        reader_.Error(raw.line, context, "the same key as another item of the definition");
      } else if (auto [it, added] = raw_lines.try_emplace(id, raw.line); !added) {
        reader_.Error(raw.line, context,
                      "the same key as the key at line " + std::to_string(it->second));
      }
    }
  }

  Reader& reader_;
};

}  // namespace

ReadOutcome ReadDefinition(std::string_view toml_text, const std::string& source) {
  Reader reader(source);
  ReadOutcome outcome;
  if (std::optional<int> line = LineNestedDeeperThan(toml_text, kMaxNesting)) {
    reader.Error(*line, "",
                 "tables, arrays and dotted keys nested more than " +
                     std::to_string(kMaxNesting) +
                     " levels deep; a definition's items lie 4 deep at most");
    outcome.errors = reader.TakeErrors();
    return outcome;
  }
  toml::table root;
  try {
    root = toml::parse(toml_text, source);
  } catch (const toml::parse_error& e) {
    reader.Error(int(e.source().begin.line), "", std::string(e.description()));
    outcome.errors = reader.TakeErrors();
    return outcome;
  }
  SystemDefinition system = DefinitionReader(reader).Read(root);
  if (reader.failed())
    outcome.errors = reader.TakeErrors();
  else
    outcome.system = std::move(system);
  return outcome;
}

}  // namespace korvan::sydict
