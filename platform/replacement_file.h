// A file written beside its target under a temporary name and put in the
// target's place only once it is whole and on the disk, so that a reader
// finds the old file or the complete new one, never a part of it: xstruc's
// tables, sydict's system files and ixcheck's repaired and compacted files.
//
// The temporary file is always a new file (a link of its name is never
// followed); on the real file system a termination signal removes it
// (temporary_files.h). Its name says what it is (TemporaryNames); it is all
// that a program killed in the middle of a write leaves. Until the file is
// put in place, destroying the object deletes it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/result.h"

namespace korvan::platform {

// The name to try for the temporary file of `target` at each attempt (0, 1,
// ...), until one is not taken yet.
using TemporaryNames = std::function<std::string(const std::string& target, int attempt)>;
// "TARGET.TAG-PID.tmp", then "TARGET.TAG-PID-2.tmp", and so on.
TemporaryNames NumberedNames(std::string tag);
// "TARGET.TAG-" and six random letters and digits; `hidden`, "DIR/.NAME.TAG-"
// and the six, for TARGET "DIR/NAME".
TemporaryNames RandomNames(std::string tag, bool hidden = false);

class ReplacementFile {
 public:
  // For `target`, a Linux path of `fs` (a DOS name resolved already).
  ReplacementFile(FileSystem& fs, std::string target, TemporaryNames names);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the temporary file, with the permission bits of any new file,
  // or with `like`, the owner and permission bits of that open file (and
  // private to its owner until it has them). A failure means that the
  // target's directory takes no such file (missing, not writable, full);
  // nothing is left of it.
  Status Create(std::optional<FileHandle> like = std::nullopt);
  // Writes `bytes` into the temporary file (made anew by Create when none
  // is open), syncs and closes it. On failure nothing is left of it.
  Status Write(std::string_view bytes);
  // Renames the written file over the target in one step (a link there is
  // replaced, not followed; a directory is not: EISDIR).
  Status Replace();
  // Renames the written file to the target only while no entry of that
  // name exists (EEXIST otherwise, the temporary file deleted).
  Status Place();

  const std::string& target() const { return target_; }
  // The temporary name; empty until Create has made the file.
  const std::string& temporary() const { return temporary_; }

 private:
  Status Written() const;
  using Rename = Status (FileSystem::*)(const std::string& from, const std::string& to);
  Status RenameToTarget(Rename rename, const char* what);
  void DeleteTemporary();

  FileSystem& fs_;
  std::string target_;
  TemporaryNames names_;
  std::string temporary_;
  std::optional<FileHandle> open_;  // the temporary file until Write closes it
};

// Syncs the entries of the directory that holds `path` (so that renames in
// it last); failures are the caller's to weigh.
Status SyncDirectoryOf(FileSystem& fs, const std::string& path);

}  // namespace korvan::platform
