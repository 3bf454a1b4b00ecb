#include "tools/sydict/definition_writer.h"

#include <cstdio>

#include "tools/sydict/cp437_text.h"
#include "tools/sydict/key_layout.h"

namespace korvan::sydict {
namespace {

class Writer {
 public:
  void Line(const std::string& text) { out_ += text + "\n"; }
  void Text(const char* name, const std::string& bytes) {
    Line(std::string(name) + " = " + TomlString(bytes));
  }
  void Number(const char* name, long value) {
    Line(std::string(name) + " = " + std::to_string(value));
  }
  void Flag(const char* name, bool value) {
    Line(std::string(name) + (value ? " = true" : " = false"));
  }
  void Record(const char* name, const std::optional<uint16_t>& record) {
    if (record) Number(name, *record);
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

std::string Hex(std::string bytes) {
  bytes.erase(bytes.find_last_not_of('\0') + 1);
  std::string hex;
  for (char c : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", unsigned(uint8_t(c)));
    hex += digits;
  }
  return hex;
}

void WriteField(const FieldDefinition& f, Writer& w) {
  w.Line("");
  w.Line("[[database.field]]");
  w.Text("name", f.name);
  if (!f.defined) w.Flag("defined", false);
  if (!f.listed) w.Flag("listed", false);
  if (f.defined) {
    w.Text("description", f.description);
    w.Text("type", f.type);
    w.Number("length", f.length);
    if (f.type == "NU" || f.decimals != 0) w.Number("decimals", f.decimals);
    if (!f.attribute_50.empty()) w.Text("attribute_50", f.attribute_50);
    if (!f.attribute_51.empty()) w.Text("attribute_51", f.attribute_51);
    w.Text("repeat", f.repeat);
    if (f.repeat == "Y" || f.repeat_count != 0) w.Number("repeat_count", f.repeat_count);
    if (f.attribute_55 != 0) w.Number("attribute_55", f.attribute_55);
    if (!f.attribute_56.empty()) w.Text("attribute_56", f.attribute_56);
    w.Record("record", f.record);
  }
  w.Record("list_record", f.list_record);
}

void WriteDatabase(const DatabaseDefinition& db, Writer& w) {
  w.Line("");
  w.Line("[[database]]");
  w.Text("name", db.name);
  if (db.defined) {
    w.Text("description", db.description);
    w.Number("type", db.type);
    w.Number("record_length", db.record_length);
    if (db.allow_record_length_mismatch) w.Flag("allow_record_length_mismatch", true);
    w.Record("record", db.record);
  } else {
    w.Flag("defined", false);
  }
  for (const FieldDefinition& f : db.fields) WriteField(f, w);
  for (const IndexDefinition& i : db.indexes) {
    w.Line("");
    w.Line("[[database.index]]");
    w.Number("number", i.number);
    w.Text("expression", i.expression);
    if (i.byte_72 != 0) w.Number("byte_72", i.byte_72);
    w.Record("record", i.record);
  }
}

}  // namespace

std::string WriteDefinition(const SystemDefinition& s, const std::string& title) {
  Writer w;
  w.Line("# " + title);
  w.Line("");
  w.Line("[system]");
  if (s.defined)
    w.Text("description", s.description);
  else
    w.Flag("defined", false);
  w.Number("key_length", s.key_length);
  if (s.key_length < layout::kFullKeyLength) w.Flag("allow_short_keys", true);
  if (s.duplicate_flag != 'U') w.Text("duplicate_flag", std::string(1, char(s.duplicate_flag)));
  w.Record("record", s.record);
  if (s.default_record != 1) w.Number("default_record", s.default_record);
  for (const DatabaseDefinition& db : s.databases) WriteDatabase(db, w);
  for (const RawKey& raw : s.raw_keys) {
    w.Line("");
    if (!raw.note.empty()) w.Line("# " + raw.note);
    w.Line("[[key]]");
    w.Line("hex = \"" + Hex(raw.bytes) + "\"");
    w.Record("record", raw.record);
  }
  return w.Take();
}

}  // namespace korvan::sydict
