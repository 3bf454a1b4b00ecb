// A file written beside its target under a temporary name and put in the
// target's place only once it is whole and on the disk, so that a reader
// finds the old file or the complete new one, never a part of it.
//
// The temporary name is the target's name followed by ".xstruc-PID.tmp"
// ("-PID-N.tmp" when that is taken): no reader takes it for a table or a
// memo file, and it is all that a program killed in the middle of a write
// leaves (docs/dbf.md). It is always a new file (a link of that name is
// never followed); on the real file system a termination signal removes it
// (platform/temporary_files.h). Until the file is put in place, destroying
// the object deletes it.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/result.h"

namespace korvan::dbstruct {

class ReplacementFile {
 public:
  // For `target`, a Linux path of `fs` (a DOS name resolved already).
  ReplacementFile(platform::FileSystem& fs, std::string target);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the temporary file, writes `bytes` into it, syncs and closes
  // it. On failure nothing is left of it.
  platform::Status Write(std::string_view bytes);
  // Renames the written file over the target in one step (a link there is
  // replaced, not followed; a directory is not: EISDIR).
  platform::Status Replace();
  // Renames the written file to the target only while no entry of that
  // name exists (EEXIST otherwise, the temporary file deleted).
  platform::Status Place();

  const std::string& target() const { return target_; }
  // The temporary name; empty until Write has created it.
  const std::string& temporary() const { return temporary_; }

 private:
  platform::Status Created();
  void DeleteTemporary();

  platform::FileSystem& fs_;
  std::string target_;
  std::string temporary_;
};

// Syncs the entries of the directory that holds `path` (so that renames in
// it last); failures are the caller's to weigh.
platform::Status SyncDirectoryOf(platform::FileSystem& fs, const std::string& path);

}  // namespace korvan::dbstruct
