#include "dbstruct/writer/replacement_file.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace korvan::dbstruct {
namespace {

using platform::FileAccess;
using platform::FileHandle;
using platform::OpenFlags;

// Names tried for one temporary file before giving up: enough for leftovers
// of earlier runs that happened to have this process's id.
constexpr int kNamesToTry = 100;

std::string TemporaryName(const std::string& target, int attempt) {
  std::string name = target + ".xstruc-" + std::to_string(getpid());
  if (attempt > 0) name += "-" + std::to_string(attempt + 1);
  return name + ".tmp";
}

}  // namespace

ReplacementFile::ReplacementFile(platform::FileSystem& fs, std::string target)
    : fs_(fs), target_(std::move(target)) {}

ReplacementFile::~ReplacementFile() { DeleteTemporary(); }

void ReplacementFile::DeleteTemporary() {
  if (temporary_.empty()) return;
  (void)fs_.Delete(temporary_);
  temporary_.clear();
}

platform::Status ReplacementFile::Write(std::string_view bytes) {
  DeleteTemporary();
  OpenFlags flags{FileAccess::kReadWrite, /*create=*/true};
  flags.exclusive = true;
  flags.temporary = true;
  platform::Result<FileHandle> opened = platform::Failure{"no name tried", EEXIST};
  for (int attempt = 0; attempt < kNamesToTry; ++attempt) {
    const std::string name = TemporaryName(target_, attempt);
    opened = fs_.Open(name, flags);
    if (opened.ok()) {
      temporary_ = name;
      break;
    }
    if (opened.error() != EEXIST) break;
  }
  if (!opened.ok()) return opened.failure();

  platform::Status written = fs_.WriteAt(*opened, 0, bytes.data(), bytes.size());
  if (written.ok()) written = fs_.Sync(*opened);
  // A close that fails reports a lost write.
  platform::Status closed = fs_.Close(*opened);
  if (written.ok()) written = closed;
  if (!written.ok()) DeleteTemporary();
  return written;
}

platform::Status ReplacementFile::Created() {
  if (temporary_.empty()) return platform::Failure{target_ + ": nothing written", EINVAL};
  return {};
}

platform::Status ReplacementFile::Replace() {
  if (platform::Status created = Created(); !created.ok()) return created;
  platform::Status replaced = fs_.Replace(temporary_, target_);
  if (replaced.ok()) temporary_.clear();
  return replaced;
}

platform::Status ReplacementFile::Place() {
  if (platform::Status created = Created(); !created.ok()) return created;
  platform::Status placed = fs_.Rename(temporary_, target_);
  if (placed.ok()) temporary_.clear();
  return placed;
}

platform::Status SyncDirectoryOf(platform::FileSystem& fs, const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  platform::Result<FileHandle> opened = fs.Open(dir, OpenFlags{FileAccess::kRead});
  if (!opened.ok()) return opened.failure();
  platform::Status synced = fs.Sync(*opened);
  platform::Status closed = fs.Close(*opened);
  return synced.ok() ? closed : synced;
}

}  // namespace korvan::dbstruct
