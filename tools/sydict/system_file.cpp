#include "tools/sydict/system_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "index/check.h"
#include "index/engine.h"
#include "index/memory_file_api.h"
#include "platform/replacement_file.h"

namespace korvan::sydict {
namespace {

using index::RequestBlock;

// The file name every request carries; the file api decides what it opens.
constexpr char kRequestName[] = "SYSTEM.SY";

// The index file of one path, whatever name a request gives, so that paths
// of any length reach the engine; opened for reading only, for show.
class ReadOnlyPathFileApi final : public index::FileApiWrapper {
 public:
  explicit ReadOnlyPathFileApi(std::string path)
      : FileApiWrapper(posix_),
        posix_(index::ReadPath::kDefault, index::OpenAccess::kReadOnly),
        path_(std::move(path)) {}

  int Open(const char*, bool create, bool shared) override {
    const int fd = posix_.Open(path_.c_str(), create, shared);
    if (fd < 0) open_errno_ = errno;
    return fd;
  }
  int open_errno() const { return open_errno_; }

 private:
  index::PosixFileApi posix_;  // the wrapper's target, which it only names until it is made
  std::string path_;
  int open_errno_ = 0;
};

// What an index error says of the system file, for the codes that a build
// or a show can meet; nothing for the others.
const char* Meaning(index::Error error) {
  switch (error) {
    case index::kCorruptHeader:
      return " (corrupt header record: not an index file, or a damaged one)";
    case index::kNotIndexFile: return " (not an index file)";
    case index::kFileFull: return " (the file is full)";
    case index::kKeyExists: return " (key already on file)";
    case index::kCannotCreate: return " (cannot create the file)";
    case index::kCreateWriteFailed:
    case index::kWriteFailed: return " (a write failed)";
    case index::kCannotOpen: return " (cannot open the file)";
    case index::kReadFailed: return " (a read failed: the file is damaged)";
    default: return "";
  }
}

// The request in `b` failed: its function's name, the code and what it says.
platform::Failure EngineError(const RequestBlock& b) {
  return {std::string(index::FunctionName(index::Function(b.function))) + ": index error " +
          std::to_string(b.error) + Meaning(index::Error(b.error))};
}

RequestBlock NewRequest(const std::string& name) {
  RequestBlock b;
  std::memcpy(b.file_name, name.data(), std::min(name.size(), sizeof b.file_name - 1));
  return b;
}

// `failure` with `prefix` in front of its message.
platform::Failure Prefixed(const std::string& prefix, platform::Failure failure) {
  failure.message = prefix + ": " + failure.message;
  return failure;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

platform::Status WriteKeys(index::FileApi& files, const std::string& name, const SystemFileKeys& keys) {
  index::Engine engine(files, {});
  RequestBlock b = NewRequest(name);
  b.function = index::kCreate;
  b.key_length = int16_t(keys.key_length);
  b.duplicate_flag = keys.duplicate_flag;
  engine.Dispatch(b);
  if (b.error != index::kOk) return EngineError(b);
  b.function = index::kOpen;
  b.channel = 0;
  engine.Dispatch(b);
  if (b.error != index::kOk) return EngineError(b);
  for (const KeyEntry& entry : keys.entries) {
    b.function = index::kWriteKey;
    std::memset(b.key_in, 0, sizeof b.key_in);
    std::memcpy(b.key_in, entry.key.data(), std::min(entry.key.size(), sizeof b.key_in));
    b.record_in = int16_t(entry.record);
    engine.Dispatch(b);
    if (b.error != index::kOk) {
      engine.CloseEveryChannel();
      return EngineError(b);
    }
  }
  b.function = index::kClose;
  engine.Dispatch(b);
  if (b.error != index::kOk) return EngineError(b);
  return {};
}

platform::Status ReadKeys(index::FileApi& files, const std::string& name, SystemFileKeys& keys) {
  index::Engine engine(files, {});
  RequestBlock b = NewRequest(name);
  b.function = index::kOpen;
  b.channel = 0;
  engine.Dispatch(b);
  if (b.error != index::kOk) {
    engine.CloseEveryChannel();
    return EngineError(b);
  }
  keys.key_length = uint16_t(b.key_length);
  keys.duplicate_flag = b.duplicate_flag;
  const bool duplicates = keys.duplicate_flag == 'D' || keys.duplicate_flag == 'd';
  keys.entries.clear();

  auto fail = [&]() {
    platform::Failure failure = EngineError(b);
    engine.CloseEveryChannel();
    return failure;
  };
  auto take = [&]() {
    keys.entries.push_back({std::string(reinterpret_cast<const char*>(b.key_out), keys.key_length),
                            uint16_t(b.record_out)});
  };

  // First and next pass over the all-zero key: read it on its own.
  b.function = index::kReadKey;
  std::memset(b.key_in, 0, sizeof b.key_in);
  b.record_in = 0;
  engine.Dispatch(b);
  if (b.error != index::kOk && b.error != index::kNotFound) return fail();
  if (b.error == index::kOk && (!duplicates || b.record_out == 0)) take();

  // A sound file gives every key once, in ascending order; anything else
  // ends the walk rather than looping.
  b.function = index::kFirst;
  for (;;) {
    engine.Dispatch(b);
    if (b.error == index::kNotFound) break;
    if (b.error != index::kOk) return fail();
    take();
    if (keys.entries.size() > 1 && !(keys.entries[keys.entries.size() - 2] < keys.entries.back())) {
      engine.CloseEveryChannel();
      return platform::Failure{"next: keys out of order; the file is damaged (see ixcheck)"};
    }
    b.function = index::kNext;
  }
  b.function = index::kClose;
  engine.Dispatch(b);
  return {};
}

platform::Status BuildSystemFile(const std::string& path, const SystemFileKeys& keys,
                                 platform::FileSystem& fs) {
  // An existing file is held as the checker's repair holds one, so that no
  // program has it open while the new file is renamed over it (its later
  // writes would go to the old, unlinked file). A file this user cannot
  // write no program can have open for writing either; a file system
  // without locks cannot tell, and the file is replaced as before.
  std::optional<index::check::LockedIndexFile> held;
  platform::Result<platform::EntryInfo> entry = fs.Stat(path, /*follow_links=*/false);
  if (entry.ok()) {
    if (entry->kind != platform::EntryKind::kRegular)
      return platform::Failure{path + ": exists and is not a regular file; left as it is"};
    platform::Result<index::check::LockedIndexFile> file = index::check::LockedIndexFile::Open(
        path, index::check::FileUse::kReplace, index::check::kHeaderLockWaitMs, fs);
    if (file.ok())
      held.emplace(std::move(*file));
    else if (file.error() == EBUSY || file.error() == ETIMEDOUT)
      return platform::Failure{path + ": " + file.message() + "; left as it is"};
  } else if (entry.error() != ENOENT) {
    return platform::SystemFailure(path, entry.error());
  }

  // The keys written through the engine into a file in memory, then that
  // file beside `path`, synced and renamed into place.
  index::MemoryFileApi memory;
  if (platform::Status written = WriteKeys(memory, kRequestName, keys); !written.ok())
    return Prefixed(path, written.failure());
  const std::vector<uint8_t>& bytes = memory.file(kRequestName);
  platform::ReplacementFile file(fs, path, platform::RandomNames("sydict"));
  // What fails here is the directory (missing, not writable, full).
  if (platform::Status created = file.Create(); !created.ok())
    return platform::SystemFailure(path + ": its directory " + DirectoryOf(path), created.error());
  platform::Status placed =
      file.Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (placed.ok()) placed = file.Replace();
  if (!placed.ok()) return Prefixed(path, placed.failure());
  (void)platform::SyncDirectoryOf(fs, path);
  return {};
}

platform::Status ReadSystemFile(const std::string& path, SystemFileKeys& keys) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return platform::SystemFailure(path);
  if (!S_ISREG(st.st_mode)) return platform::Failure{path + ": not a regular file"};
  ReadOnlyPathFileApi files(path);
  platform::Status read = ReadKeys(files, kRequestName, keys);
  if (read.ok()) return {};
  if (files.open_errno() != 0) return platform::SystemFailure(path, files.open_errno());
  return Prefixed(path, read.failure());
}

SystemFileReading InspectSystemFile(const std::string& path) {
  SystemFileReading reading;
  const platform::Status read = ReadSystemFile(path, reading.keys);
  // The key length is set once the engine has opened the file.
  reading.opened = read.ok() || reading.keys.key_length != 0;
  if (!read.ok()) reading.problems.push_back(read.message());
  if (!reading.opened) return reading;

  const index::check::CheckResult check = index::check::CheckIndexFile(path);
  if (!check.readable) {
    reading.problems.push_back(path + ": the index checker cannot read it: " + check.reason);
    return reading;
  }
  auto summary = [](const index::check::CheckResult& result, index::check::Category category) {
    std::string first;
    size_t count = 0;
    for (const index::check::Problem& p : result.problems)
      if (p.category == category && count++ == 0) first = p.text;
    return count == 1 ? first : first + " (and " + std::to_string(count - 1) + " more)";
  };
  if (check.damaged())
    reading.problems.push_back(path + ": damaged: " +
                               summary(check, index::check::Category::kDamage));
  if (check.counts.keys != reading.keys.entries.size())
    reading.problems.push_back(path + ": the tree holds " + std::to_string(check.counts.keys) +
                               " keys; the engine gave " +
                               std::to_string(reading.keys.entries.size()));
  if (check.leftover_count() > 0)
    reading.warnings.push_back(path +
                               ": leftovers of an interrupted write (or damage that looks the "
                               "same): " +
                               summary(check, index::check::Category::kLeftover) +
                               "; the engine reads past them, as xstruc does");
  return reading;
}

}  // namespace korvan::sydict
