#include "platform/replacement_file.h"

#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

namespace korvan::platform {
namespace {

// Names tried for one temporary file before giving up: enough for leftovers
// of earlier runs that happened to have the same name.
constexpr int kNamesToTry = 100;

}  // namespace

TemporaryNames NumberedNames(std::string tag) {
  return [tag = std::move(tag)](const std::string& target, int attempt) {
    std::string name = target + "." + tag + "-" + std::to_string(getpid());
    if (attempt > 0) name += "-" + std::to_string(attempt + 1);
    return name + ".tmp";
  };
}

TemporaryNames RandomNames(std::string tag, bool hidden) {
  return [tag = std::move(tag), hidden](const std::string& target, int) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    const size_t name_at = hidden ? target.rfind('/') + 1 : 0;  // npos + 1 is 0
    std::string name = target.substr(0, name_at) + (hidden ? "." : "") + target.substr(name_at) +
                       "." + tag + "-";
    for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
    return name;
  };
}

ReplacementFile::ReplacementFile(FileSystem& fs, std::string target, TemporaryNames names)
    : fs_(fs), target_(std::move(target)), names_(std::move(names)) {}

ReplacementFile::~ReplacementFile() { DeleteTemporary(); }

void ReplacementFile::DeleteTemporary() {
  if (open_) (void)fs_.Close(*open_);
  open_.reset();
  if (temporary_.empty()) return;
  (void)fs_.Delete(temporary_);
  temporary_.clear();
}

Status ReplacementFile::Create(std::optional<FileHandle> like) {
  DeleteTemporary();
  OpenFlags flags{FileAccess::kReadWrite, /*create=*/true};
  flags.exclusive = true;
  flags.temporary = true;
  flags.owner_only = like.has_value();
  Result<FileHandle> opened = Failure{"no name tried", EEXIST};
  for (int attempt = 0; attempt < kNamesToTry; ++attempt) {
    const std::string name = names_(target_, attempt);
    opened = fs_.Open(name, flags);
    if (opened.ok()) {
      temporary_ = name;
      break;
    }
    if (opened.error() != EEXIST) break;
  }
  if (!opened.ok()) return SystemFailure("cannot create a file beside it", opened.error());
  open_ = *opened;
  if (like) {
    if (Status given = fs_.CopyOwnerAndMode(*like, *open_); !given.ok()) {
      DeleteTemporary();
      return SystemFailure("cannot set mode", given.error());
    }
  }
  return {};
}

Status ReplacementFile::Write(std::string_view bytes) {
  if (!open_) {
    if (Status created = Create(); !created.ok()) return created;
  }
  const FileHandle handle = *open_;
  open_.reset();
  Status written = fs_.WriteAt(handle, 0, bytes.data(), bytes.size());
  if (!written.ok()) written = SystemFailure("cannot write", written.error());
  if (written.ok()) {
    written = fs_.Sync(handle);
    if (!written.ok()) written = SystemFailure("cannot sync", written.error());
  }
  // A close that fails reports a lost write.
  Status closed = fs_.Close(handle);
  if (written.ok() && !closed.ok()) written = SystemFailure("cannot close", closed.error());
  if (!written.ok()) DeleteTemporary();
  return written;
}

Status ReplacementFile::Written() const {
  if (temporary_.empty() || open_) return Failure{target_ + ": nothing written", EINVAL};
  return {};
}

Status ReplacementFile::Replace() {
  return RenameToTarget(&FileSystem::Replace, "cannot rename over the original");
}

Status ReplacementFile::Place() {
  return RenameToTarget(&FileSystem::Rename, "cannot rename into place");
}

Status ReplacementFile::RenameToTarget(Rename rename, const char* what) {
  if (Status written = Written(); !written.ok()) return written;
  Status renamed = (fs_.*rename)(temporary_, target_);
  if (!renamed.ok()) return SystemFailure(what, renamed.error());
  temporary_.clear();
  return {};
}

Status SyncDirectoryOf(FileSystem& fs, const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  Result<FileHandle> opened = fs.Open(dir, OpenFlags{FileAccess::kRead});
  if (!opened.ok()) return opened.failure();
  Status synced = fs.Sync(*opened);
  Status closed = fs.Close(*opened);
  return synced.ok() ? closed : synced;
}

}  // namespace korvan::platform
