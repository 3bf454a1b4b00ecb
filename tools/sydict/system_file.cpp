#include "tools/sydict/system_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "index/engine.h"

namespace korvan::sydict {
namespace {

using index::RequestBlock;

// The file name every request carries; the file api decides what it opens.
constexpr char kRequestName[] = "SYSTEM.SY";

// Index files of one path, whatever name a request gives, so that paths of
// any length reach the engine. Read-only when asked, for show.
class PathFileApi final : public index::PosixFileApi {
 public:
  PathFileApi(std::string path, bool read_only) : path_(std::move(path)), read_only_(read_only) {}

  int Open(const char*, bool create, bool) override {
    const int flags = O_CLOEXEC | (read_only_ ? O_RDONLY : O_RDWR | (create ? O_CREAT : 0));
    const int fd = ::open(path_.c_str(), flags, 0666);
    if (fd < 0) open_errno_ = errno;
    return fd;
  }
  int open_errno() const { return open_errno_; }

 private:
  std::string path_;
  bool read_only_;
  int open_errno_ = 0;
};

std::string EngineError(const char* what, const RequestBlock& b) {
  const char* meaning = "";
  switch (b.error) {
    case index::kCorruptHeader:
      meaning = " (corrupt header record: not an index file, or a damaged one)";
      break;
    case index::kNotIndexFile:
      meaning = " (not an index file)";
      break;
    case index::kFileFull:
      meaning = " (the file is full)";
      break;
    case index::kKeyExists:
      meaning = " (key already on file)";
      break;
    case index::kCannotCreate:
      meaning = " (cannot create the file)";
      break;
    case index::kCreateWriteFailed:
    case index::kWriteFailed:
      meaning = " (a write failed)";
      break;
    case index::kCannotOpen:
      meaning = " (cannot open the file)";
      break;
    case index::kReadFailed:
      meaning = " (a read failed: the file is damaged)";
      break;
    default:
      break;
  }
  return std::string(what) + ": index error " + std::to_string(b.error) + meaning;
}

RequestBlock NewRequest(const std::string& name) {
  RequestBlock b;
  std::memcpy(b.file_name, name.data(), std::min(name.size(), sizeof b.file_name - 1));
  return b;
}

std::string Errno(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Makes `path` durable in its directory.
bool Sync(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string WriteKeys(index::FileApi& files, const std::string& name, const SystemFileKeys& keys) {
  index::Engine engine(files, {});
  RequestBlock b = NewRequest(name);
  b.function = index::kCreate;
  b.key_length = int16_t(keys.key_length);
  b.duplicate_flag = keys.duplicate_flag;
  engine.Dispatch(b);
  if (b.error != index::kOk) return EngineError("create", b);
  b.function = index::kOpen;
  b.channel = 0;
  engine.Dispatch(b);
  if (b.error != index::kOk) return EngineError("open", b);
  for (const KeyEntry& entry : keys.entries) {
    b.function = index::kWriteKey;
    std::memset(b.key_in, 0, sizeof b.key_in);
    std::memcpy(b.key_in, entry.key.data(), std::min(entry.key.size(), sizeof b.key_in));
    b.record_in = int16_t(entry.record);
    engine.Dispatch(b);
    if (b.error != index::kOk) {
      engine.CloseEveryChannel();
      return EngineError("write key", b);
    }
  }
  b.function = index::kClose;
  engine.Dispatch(b);
  if (b.error != index::kOk) return EngineError("close", b);
  return "";
}

std::string ReadKeys(index::FileApi& files, const std::string& name, SystemFileKeys& keys) {
  index::Engine engine(files, {});
  RequestBlock b = NewRequest(name);
  b.function = index::kOpen;
  b.channel = 0;
  engine.Dispatch(b);
  if (b.error != index::kOk) {
    engine.CloseEveryChannel();
    return EngineError("open", b);
  }
  keys.key_length = uint16_t(b.key_length);
  keys.duplicate_flag = b.duplicate_flag;
  const bool duplicates = keys.duplicate_flag == 'D' || keys.duplicate_flag == 'd';
  keys.entries.clear();

  auto fail = [&](const char* what) {
    std::string error = EngineError(what, b);
    engine.CloseEveryChannel();
    return error;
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
  if (b.error != index::kOk && b.error != index::kNotFound) return fail("read key");
  if (b.error == index::kOk && (!duplicates || b.record_out == 0)) take();

  // A sound file gives every key once, in ascending order; anything else
  // ends the walk rather than looping.
  b.function = index::kFirst;
  for (;;) {
    engine.Dispatch(b);
    if (b.error == index::kNotFound) break;
    if (b.error != index::kOk) return fail(b.function == index::kFirst ? "first" : "next");
    take();
    if (keys.entries.size() > 1 && !(keys.entries[keys.entries.size() - 2] < keys.entries.back())) {
      engine.CloseEveryChannel();
      return "next: keys out of order; the file is damaged (see ixcheck)";
    }
    b.function = index::kNext;
  }
  b.function = index::kClose;
  engine.Dispatch(b);
  return "";
}

std::string BuildSystemFile(const std::string& path, const SystemFileKeys& keys) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return path + ": exists and is not a regular file; left as it is";
  } else if (errno != ENOENT) {
    return Errno(path, errno);
  }

  std::string temp = path + ".sydict-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return Errno(temp, errno);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);

  PathFileApi files(temp, /*read_only=*/false);
  std::string error = WriteKeys(files, kRequestName, keys);
  if (!error.empty()) error = temp + ": " + error;
  if (error.empty() && !Sync(temp, O_RDONLY)) error = Errno("sync " + temp, errno);
  if (error.empty() && ::rename(temp.c_str(), path.c_str()) != 0)
    error = Errno("rename to " + path, errno);
  if (!error.empty()) {
    ::unlink(temp.c_str());
    return error;
  }
  Sync(DirectoryOf(path), O_RDONLY | O_DIRECTORY);
  return "";
}

std::string ReadSystemFile(const std::string& path, SystemFileKeys& keys) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Errno(path, errno);
  if (!S_ISREG(st.st_mode)) return path + ": not a regular file";
  PathFileApi files(path, /*read_only=*/true);
  std::string error = ReadKeys(files, kRequestName, keys);
  if (!error.empty() && files.open_errno() != 0) return Errno(path, files.open_errno());
  return error.empty() ? "" : path + ": " + error;
}

}  // namespace korvan::sydict
