#include "tools/sydict/definition_checks.h"

#include <algorithm>

#include "tools/sydict/cp437_text.h"
#include "tools/sydict/key_layout.h"

namespace korvan::sydict {
namespace {

// The listed fields of `db` in field-list order (by name, bytewise).
std::vector<const FieldDefinition*> FieldList(const DatabaseDefinition& db) {
  std::vector<const FieldDefinition*> list;
  for (const FieldDefinition& f : db.fields)
    if (f.listed) list.push_back(&f);
  std::sort(list.begin(), list.end(),
            [](const FieldDefinition* a, const FieldDefinition* b) { return a->name < b->name; });
  return list;
}

// The usual dBASE length of a type that has one, else 0.
int UsualLength(const std::string& type) {
  if (type == "DA") return 8;
  if (type == "LG") return 1;
  if (type == "MO") return 10;
  return 0;
}

// The types xstruc's writer knows, and "CH", the usual code of the
// character fields that it writes for every other code.
bool KnownType(const std::string& type) {
  return type == "NU" || type == "DA" || type == "MO" || type == "LG" || type == "CH";
}

const char* TypeName(const std::string& type) {
  if (type == "DA") return "a date";
  if (type == "LG") return "a logical";
  return "a memo";
}

}  // namespace

long FieldBytes(const DatabaseDefinition& db) {
  long bytes = 0;
  for (const FieldDefinition* f : FieldList(db)) {
    if (!f->defined) break;
    const long occurrences = f->repeat == "Y" ? std::max<long>(1, f->repeat_count) : 1;
    bytes += long(f->length) * occurrences;
  }
  return bytes;
}

std::vector<std::string> CheckDefinition(const SystemDefinition& system,
                                         const std::string& source) {
  std::vector<std::string> warnings;
  auto warn = [&](int line, const std::string& text) {
    warnings.push_back(source + ":" + std::to_string(line) + ": warning: " + text);
  };

  const std::vector<KeyEntry> keys = EncodeKeys(system);
  if (keys.empty() || keys.front().key[0] != 'A')
    warn(system.line,
         "the smallest key of the file is not an \"A\" key: xstruc reads the smallest key as "
         "the system header and reports \"HEADER RECORD NOT FOUND\"");
  const long reserved =
      std::count_if(keys.begin(), keys.end(), [](const KeyEntry& e) { return e.record == 0; });
  if (reserved > 0)
    warn(system.line, std::to_string(reserved) +
                          " key(s) carry data record 0, which marks a key reserved by another "
                          "program in multi-user mode: xstruc under \"kelm /MU\" would report "
                          "\"File Locked\"");

  for (const DatabaseDefinition& db : system.databases) {
    const std::string name = "database " + TomlString(db.name);
    if (db.name.size() > 6)
      warn(db.line, name + ": the name has " + std::to_string(db.name.size()) +
                        " characters; xstruc's database prompt takes 6, and its file names "
                        "use up to 6");
    for (const FieldDefinition& f : db.fields) {
      const std::string field = name + ", field " + TomlString(f.name);
      if (f.listed && !f.defined)
        warn(f.line, field + ": listed without a definition; xstruc's field list ends there");
      if (f.defined && f.repeat == "Y") {
        const size_t longest =
            f.name.size() + std::to_string(std::max<int>(1, f.repeat_count)).size();
        if (longest > 10)
          warn(f.line, field + ": with its occurrence number the name takes " +
                           std::to_string(longest) +
                           " characters; the table's field names hold 10");
      }
      if (f.defined && !KnownType(f.type))
        warn(f.line, field + ": type " + TomlString(f.type) +
                         " is none of \"NU\", \"DA\", \"MO\", \"LG\" (or \"CH\" for "
                         "character); xstruc writes it as a character field");
      const int usual = f.defined ? UsualLength(f.type) : 0;
      if (usual != 0 && f.length != usual)
        warn(f.line, field + ": " + TypeName(f.type) + " field of length " +
                         std::to_string(f.length) + "; readers of the table expect " +
                         std::to_string(usual));
    }
  }
  return warnings;
}

}  // namespace korvan::sydict
