#include "dbstruct/writer/database_writer.h"

#include <cerrno>
#include <limits>
#include <optional>

#include "applib/files/file_helpers.h"
#include "applib/files/file_table.h"
#include "dbstruct/writer/table_layout.h"
#include "platform/dos_path.h"
#include "platform/replacement_file.h"

namespace korvan::dbstruct {
namespace {

// The table and memo files' bytes, and the index files to delete, all read
// from the dictionary before any file is touched.
struct NewDatabase {
  std::string table;
  std::optional<std::string> memo;  // only with a memo field
  std::vector<std::string> index_files;
};

// `value` as a 16-bit number of the file; beyond 16 bits it is the
// run-time error "Overflow", as the program's integer arithmetic has it.
int16_t Fitting16Bits(long value, const std::string& file,
                      std::source_location where = std::source_location::current()) {
  if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max())
    throw TableFileError(applib::rte::kOverflow, file, where);
  return int16_t(value);
}

// Appends one descriptor per occurrence of `field`.
void AddDescriptors(std::string& descriptors, const FieldValues& field) {
  const char letter = TypeLetter(field.type);
  const int16_t decimals = field.type == "NU" ? field.decimals : int16_t(0);
  // A repeated field has occurrences 1 to its count, at least one; each
  // name carries its occurrence's digits.
  const bool repeated = field.repeat_flag == "Y";
  long occurrence = repeated ? 1 : 0;
  do {
    const std::string suffix = occurrence > 0 ? std::to_string(occurrence) : "";
    descriptors += FieldDescriptor(field.name + suffix, letter, field.length, decimals);
    ++occurrence;
  } while (repeated && occurrence <= field.repeat_count);
}

NewDatabase ReadNewDatabase(Dictionary& dictionary, const std::string& base,
                            const WriterOptions& options) {
  std::string descriptors;
  bool memo_needed = false;
  for (int16_t status = dictionary.FirstField(); status == 0; status = dictionary.NextField()) {
    const FieldValues& field = dictionary.values.field;
    if (field.type == "MO") memo_needed = true;
    AddDescriptors(descriptors, field);
  }
  const std::string table_name = base + ".DBF";
  const long count = long(descriptors.size()) / kDescriptorSize;
  const int16_t header_length = Fitting16Bits(kDescriptorSize * count + 34, table_name);
  const int16_t record_length =
      Fitting16Bits(long(dictionary.values.database.record_length) + 1, table_name);
  const uint8_t version =
      memo_needed && options.mark_memo_tables ? kMemoTableVersion : kTableVersion;

  NewDatabase db;
  db.table = TableHeader(version, header_length, record_length) + descriptors +
             std::string(kTableEnd);
  if (memo_needed) db.memo = MemoBlock();
  dictionary.CollectIndexDefinitions();
  for (const IndexSlot& slot : dictionary.values.index_table)
    if (!slot.expression.empty()) db.index_files.push_back(slot.name + ".NTX");
  return db;
}

// The Linux path of the DOS name `dos_name`.
std::string Resolved(const std::string& dos_name,
                     std::source_location where = std::source_location::current()) {
  platform::PathResult resolved = platform::ResolveDosPath(dos_name, applib::Files());
  if (!resolved.ok()) throw TableFileError(applib::rte::kBadFileName, dos_name, where);
  return resolved.path;
}

[[noreturn]] void Fail(const platform::Failure& failure, const std::string& file,
                       std::source_location where = std::source_location::current()) {
  throw TableFileError(applib::RunTimeErrorForPath(failure.error, file), file, where);
}

// An existing file of the target's name that the new file must not
// replace: a directory, or a file the program may not write (DOS's
// read-only files cannot be replaced either).
void CheckReplaceable(const std::string& target,
                      std::source_location where = std::source_location::current()) {
  platform::Result<platform::EntryInfo> entry = applib::Files().Stat(target, false);
  if (!entry.ok()) return;  // nothing there, or nothing to tell yet: the writes say
  if (entry->kind == platform::EntryKind::kDirectory)
    throw TableFileError(applib::RunTimeErrorForErrno(EISDIR), target, where);
  if (entry->read_only) throw TableFileError(applib::rte::kPathFileAccessError, target, where);
}

}  // namespace

WrittenDatabase WriteDatabase(Dictionary& dictionary, const std::string& database_path,
                              const WriterOptions& options) {
  const std::string base = database_path + dictionary.values.database.name;
  const NewDatabase db = ReadNewDatabase(dictionary, base, options);

  platform::FileSystem& fs = applib::Files();
  using platform::ReplacementFile;
  ReplacementFile table(fs, Resolved(base + ".DBF"), platform::NumberedNames("xstruc"));
  std::optional<ReplacementFile> memo;
  if (db.memo) memo.emplace(fs, Resolved(base + ".DBT"), platform::NumberedNames("xstruc"));
  CheckReplaceable(table.target());
  if (memo) CheckReplaceable(memo->target());

  if (platform::Status s = table.Write(db.table); !s.ok()) Fail(s.failure(), table.target());
  if (memo) {
    if (platform::Status s = memo->Write(*db.memo); !s.ok()) Fail(s.failure(), memo->target());
  }

  WrittenDatabase done;
  // The stale index files go before the new table comes: a kill in
  // between leaves the old table without them, which its programs rebuild,
  // never a new table beside an index of the old one.
  for (const std::string& index_file : db.index_files) {
    const std::string dos_name = database_path + index_file;
    const std::string path = Resolved(dos_name);
    int16_t deleted = 0;
    applib::DELFILE(dos_name, deleted);
    if (deleted == 1) done.deleted.push_back(path);
  }
  // The table before its memo file: a new, empty table beside the old memo
  // file is harmless; old records beside a new, empty memo file would lose
  // their memos.
  if (platform::Status s = table.Replace(); !s.ok()) Fail(s.failure(), table.target());
  done.written.push_back(table.target());
  if (memo) {
    if (platform::Status s = memo->Replace(); !s.ok()) Fail(s.failure(), memo->target());
    done.written.push_back(memo->target());
  }
  // The renames are done; a directory that cannot be synced leaves them to
  // the system's own flushing.
  (void)platform::SyncDirectoryOf(fs, table.target());
  return done;
}

}  // namespace korvan::dbstruct
