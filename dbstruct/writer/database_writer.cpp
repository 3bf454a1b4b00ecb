#include "dbstruct/writer/database_writer.h"

#include <limits>
#include <source_location>
#include <vector>

#include "applib/errors/run_time_error.h"
#include "applib/files/file_helpers.h"
#include "dbstruct/writer/random_file.h"
#include "dbstruct/writer/table_layout.h"

namespace korvan::dbstruct {
namespace {

// Files a failed write must not leave behind: each is deleted when the
// guard goes out of scope, unless the write got to Keep().
class BegunFiles {
 public:
  BegunFiles() = default;
  BegunFiles(const BegunFiles&) = delete;
  BegunFiles& operator=(const BegunFiles&) = delete;
  ~BegunFiles() {
    if (kept_) return;
    for (const std::string& name : names_) {
      int16_t ok = 0;
      applib::DELFILE(name, ok);
    }
  }

  void Add(const std::string& name) { names_.push_back(name); }
  void Keep() { kept_ = true; }

 private:
  std::vector<std::string> names_;
  bool kept_ = false;
};

// `value` as a 16-bit number of the file; beyond 16 bits it is the
// run-time error "Overflow", as the program's integer arithmetic has it.
int16_t Fitting16Bits(long value, std::source_location where = std::source_location::current()) {
  if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max())
    throw applib::RunTimeError(applib::rte::kOverflow, where);
  return int16_t(value);
}

// Writes one descriptor per occurrence of the current field, after the
// `count` already written; returns the new count.
long WriteDescriptors(RandomFile& table, const FieldValues& field, long count) {
  const char letter = TypeLetter(field.type);
  const int16_t decimals = field.type == "NU" ? field.decimals : int16_t(0);
  // A repeated field has occurrences 1 to its count, at least one; each
  // name carries its occurrence's digits.
  const bool repeated = field.repeat_flag == "Y";
  long occurrence = repeated ? 1 : 0;
  do {
    const std::string suffix = occurrence > 0 ? std::to_string(occurrence) : "";
    ++count;
    table.Put(int32_t(count + 1), FieldDescriptor(field.name + suffix, letter, field.length,
                                                  decimals));
    ++occurrence;
  } while (repeated && occurrence <= field.repeat_count);
  return count;
}

}  // namespace

void DeleteExistingTable(const std::string& database_path, const std::string& database_name) {
  int16_t ok = 0;
  applib::DELFILE(database_path + database_name + ".DBF", ok);
}

void WriteDatabase(Dictionary& dictionary, const std::string& database_path) {
  const std::string base = database_path + dictionary.values.database.name;
  const std::string table_name = base + ".DBF";
  int16_t ok = 0;
  applib::DELFILE(table_name, ok);

  BegunFiles begun;
  begun.Add(table_name);
  long descriptors = 0;
  bool memo_needed = false;
  {
    RandomFile table(table_name, kDescriptorSize, RandomFile::Contents::kEmptied);
    for (int16_t status = dictionary.FirstField(); status == 0; status = dictionary.NextField()) {
      const FieldValues& field = dictionary.values.field;
      if (field.type == "MO") memo_needed = true;
      descriptors = WriteDescriptors(table, field, descriptors);
    }
    // Written last: a table cut short has no header.
    const int16_t header_length = Fitting16Bits(kDescriptorSize * descriptors + 34);
    const int16_t record_length = Fitting16Bits(long(dictionary.values.database.record_length) + 1);
    table.Put(1, TableHeader(header_length, record_length));
    table.Close();
  }
  {
    RandomFile table(table_name, 1, RandomFile::Contents::kKept);
    const long end = kDescriptorSize * descriptors + kDescriptorSize;
    for (size_t i = 0; i < kTableEnd.size(); ++i)
      table.Put(int32_t(end + long(i) + 1), kTableEnd.substr(i, 1));
    table.Close();
  }
  if (memo_needed) {
    const std::string memo_name = base + ".DBT";
    applib::DELFILE(memo_name, ok);
    begun.Add(memo_name);
    RandomFile memo(memo_name, kMemoBlockSize, RandomFile::Contents::kEmptied);
    memo.Put(1, MemoBlock());
    memo.Close();
  }

  dictionary.CollectIndexDefinitions();
  for (const IndexSlot& slot : dictionary.values.index_table) {
    if (!slot.expression.empty()) applib::DELFILE(database_path + slot.name + ".NTX", ok);
  }
  begun.Keep();
}

}  // namespace korvan::dbstruct
