#include "applib/picklists/descriptions.h"

#include "applib/client/ix_client.h"
#include "applib/errors/run_time_error.h"
#include "applib/files/file_helpers.h"
#include "applib/files/file_io.h"
#include "applib/files/file_table.h"
#include "index/request.h"
#include "platform/dos_path.h"

namespace korvan::applib {
namespace {

constexpr size_t kDescriptionLength = 25;
constexpr int16_t kRecordLength = 72;

// `length` characters of `text` from offset `from`, cut at the first NUL.
std::string FieldOf(const std::string& text, size_t from, size_t length = kDescriptionLength) {
  if (from >= text.size()) return "";
  const std::string field = text.substr(from, length);
  return field.substr(0, field.find('\0'));
}

// Modes 1 and 4. The channel is closed whatever the open did, except when
// the open did not take it: it was in use already (3), or none was free (14).
std::optional<std::string> FromIndexFile(const std::string& file, int16_t channel,
                                         size_t from) {
  int16_t used = channel, dups = 0, keylen = 0, err = 0;
  IXOPEN(file, used, dups, keylen, err);
  const int16_t open_err = err;
  std::optional<std::string> description;
  if (open_err == 0) {
    std::string keyout;
    int16_t recout = 0;
    const int16_t no_record = 0;
    IXREADGE(used, "A", no_record, keyout, recout, err);
    if (err == 0) description = FieldOf(keyout, from);
  }
  if (open_err != index::kChannelInUse && open_err != index::kNoFreeChannel) IXCLOSE(used);
  return description;
}

// Modes 2 and 3: one read on file number `file`, which the list opens and
// closes itself.
std::optional<std::string> FromTextFile(const std::string& name, int16_t file) {
  int16_t failed = 0;
  OPENFILE(name, file, "I", 0, "N", 0, failed);
  if (failed != 0) return std::nullopt;
  std::optional<std::string> description;
  try {
    description = ReadLine(file);
  } catch (const RunTimeError&) {  // empty or unreadable: no description
  }
  CLOSEFILE(file, "N");
  return description;
}

bool IsExistingFile(const std::string& dos_name) {
  const platform::PathResult resolved = platform::ResolveDosPath(dos_name, Files());
  if (!resolved.ok()) return false;
  const platform::Result<platform::EntryInfo> info = Files().Stat(resolved.path, true);
  return info.ok() && info->kind == platform::EntryKind::kRegular;
}

std::optional<std::string> FromRandomFile(const std::string& name, int16_t file) {
  // A random open creates a missing file; looking at a list must not.
  if (!IsExistingFile(name)) return std::nullopt;
  int16_t failed = 0;
  OPENFILE(name, file, "R", kRecordLength, "N", 0, failed);
  if (failed != 0) return std::nullopt;
  std::optional<std::string> description;
  try {
    description = FieldOf(GetRecord(file, 2), 1);
  } catch (const RunTimeError&) {
  }
  CLOSEFILE(file, "N");
  return description;
}

}  // namespace

std::optional<std::string> ReadDescription(int16_t mode, const std::string& directory,
                                           const std::string& name, int16_t channel) {
  const std::string base = directory + name;
  switch (mode) {
    case 1: return FromIndexFile(base + ".SY", channel, 1);
    case 2:
      // OPENFILE reports success on a number already open, without opening.
      if (FindProgramFile(channel) != nullptr) return std::nullopt;
      return FromTextFile(base + ".SD", channel);
    case 3: return FromRandomFile(base + ".RD", channel);
    case 4: return FromIndexFile(base + ".PD", channel, 12);
    default: return std::nullopt;
  }
}

}  // namespace korvan::applib
