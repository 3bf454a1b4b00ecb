#include "platform/testing/mem_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace korvan::platform::testing {
namespace {

Failure Error(const std::string& what, int err) { return SystemFailure(what, err); }

template <class Node>
std::shared_ptr<Node> NewDirectory() {
  auto node = std::make_shared<Node>();
  node->kind = EntryKind::kDirectory;
  return node;
}

uint64_t EndOf(uint64_t offset, uint64_t length) {
  // Length 0 reaches to the end of any file, as a POSIX lock does.
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  return length == 0 || length > max - offset ? max : offset + length;
}

}  // namespace

MemFileSystem::MemFileSystem() {
  entries_["/"] = NewDirectory<Node>();
}

std::string MemFileSystem::Absolute(const std::string& path) const {
  std::string joined = !path.empty() && path[0] == '/' ? path : cwd_ + "/" + path;
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= joined.size()) {
    size_t end = joined.find('/', pos);
    if (end == std::string::npos) end = joined.size();
    std::string part = joined.substr(pos, end - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = end + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

std::string MemFileSystem::Parent(const std::string& absolute) {
  const size_t slash = absolute.find_last_of('/');
  return slash == 0 ? "/" : absolute.substr(0, slash);
}

std::shared_ptr<MemFileSystem::Node> MemFileSystem::Find(const std::string& absolute) const {
  auto it = entries_.find(absolute);
  return it == entries_.end() ? nullptr : it->second;
}

int MemFileSystem::Fault(Op op, const std::string& path, uint64_t offset,
                         uint64_t length) const {
  auto it = failing_.find(op);
  if (it != failing_.end() && it->second != 0) return it->second;
  return hook_ ? hook_({op, path, offset, length}) : 0;
}

Result<MemFileSystem::OpenFile*> MemFileSystem::Handle(FileHandle handle, Op op, uint64_t offset,
                                                       uint64_t length) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return Error("handle " + std::to_string(handle), EBADF);
  if (int err = Fault(op, it->second.path, offset, length)) return Error(it->second.path, err);
  return &it->second;
}

void MemFileSystem::MakeDirectory(const std::string& path) {
  entries_[Absolute(path)] = NewDirectory<Node>();
}

void MemFileSystem::WriteFile(const std::string& path, const std::string& bytes) {
  std::shared_ptr<Node>& node = entries_[Absolute(path)];
  node = std::make_shared<Node>();
  node->bytes = bytes;
}

std::optional<std::string> MemFileSystem::ReadFile(const std::string& path) const {
  std::shared_ptr<Node> node = Find(Absolute(path));
  if (node == nullptr || node->kind != EntryKind::kRegular) return std::nullopt;
  return node->bytes;
}

void MemFileSystem::SetReadOnly(const std::string& path, bool read_only) {
  if (std::shared_ptr<Node> node = Find(Absolute(path))) node->read_only = read_only;
}

void MemFileSystem::SetExecutable(const std::string& path, bool executable) {
  if (std::shared_ptr<Node> node = Find(Absolute(path))) node->executable = executable;
}

bool MemFileSystem::Exists(const std::string& path) {
  return Fault(Op::kStat, path) == 0 && Find(Absolute(path)) != nullptr;
}

bool MemFileSystem::ListDirectory(const std::string& dir, std::vector<std::string>* names) {
  if (Fault(Op::kList, dir) != 0) return false;
  const std::string abs = Absolute(dir);
  std::shared_ptr<Node> node = Find(abs);
  if (node == nullptr || node->kind != EntryKind::kDirectory) return false;
  const std::string prefix = abs == "/" ? "/" : abs + "/";
  for (auto it = entries_.lower_bound(prefix); it != entries_.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    const std::string rest = it->first.substr(prefix.size());
    if (!rest.empty() && rest.find('/') == std::string::npos) names->push_back(rest);
  }
  return true;
}

bool MemFileSystem::IsExecutableFile(const std::string& path) {
  std::shared_ptr<Node> node = Find(Absolute(path));
  return node != nullptr && node->kind == EntryKind::kRegular && node->executable;
}

Result<EntryInfo> MemFileSystem::Stat(const std::string& path, bool follow_links) {
  if (int err = Fault(Op::kStat, path)) return Error(path, err);
  std::shared_ptr<Node> node = Find(Absolute(path));
  if (node == nullptr) {
    std::shared_ptr<Node> parent = Find(Parent(Absolute(path)));
    return Error(path, parent != nullptr && parent->kind != EntryKind::kDirectory ? ENOTDIR
                                                                                   : ENOENT);
  }
  return EntryInfo{.kind = node->kind, .read_only = node->read_only,
                   .size = node->bytes.size()};
}

Result<std::string> MemFileSystem::CurrentDirectory() {
  if (int err = Fault(Op::kCurrentDirectory, cwd_)) return Error("getcwd", err);
  return cwd_;
}

Status MemFileSystem::Delete(const std::string& path) {
  if (int err = Fault(Op::kDelete, path)) return Error(path, err);
  const std::string abs = Absolute(path);
  std::shared_ptr<Node> node = Find(abs);
  if (node == nullptr) return Error(path, ENOENT);
  if (node->kind == EntryKind::kDirectory) return Error(path, EISDIR);
  entries_.erase(abs);
  return {};
}

Status MemFileSystem::Rename(const std::string& from, const std::string& to) {
  if (int err = Fault(Op::kRename, from)) return Error(from, err);
  const std::string src = Absolute(from), dst = Absolute(to);
  std::shared_ptr<Node> node = Find(src);
  if (node == nullptr) return Error(from, ENOENT);
  if (Find(dst) != nullptr) return Error(to, EEXIST);
  std::shared_ptr<Node> parent = Find(Parent(dst));
  if (parent == nullptr) return Error(to, ENOENT);
  if (parent->kind != EntryKind::kDirectory) return Error(to, ENOTDIR);
  if (node->kind == EntryKind::kDirectory) {
    // The directory's entries move with it.
    std::map<std::string, std::shared_ptr<Node>> moved;
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->first.compare(0, src.size() + 1, src + "/") == 0) {
        moved[dst + it->first.substr(src.size())] = it->second;
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    entries_.insert(moved.begin(), moved.end());
  }
  entries_.erase(src);
  entries_[dst] = node;
  return {};
}

Status MemFileSystem::Replace(const std::string& from, const std::string& to) {
  if (int err = Fault(Op::kReplace, from)) return Error(from, err);
  const std::string src = Absolute(from), dst = Absolute(to);
  std::shared_ptr<Node> node = Find(src);
  if (node == nullptr) return Error(from, ENOENT);
  if (node->kind == EntryKind::kDirectory) return Error(from, EISDIR);  // files only
  std::shared_ptr<Node> old = Find(dst);
  if (old != nullptr && old->kind == EntryKind::kDirectory) return Error(to, EISDIR);
  std::shared_ptr<Node> parent = Find(Parent(dst));
  if (parent == nullptr) return Error(to, ENOENT);
  if (parent->kind != EntryKind::kDirectory) return Error(to, ENOTDIR);
  entries_.erase(src);
  entries_[dst] = node;
  return {};
}

Result<std::string> MemFileSystem::RealPath(const std::string& path) {
  if (int err = Fault(Op::kStat, path)) return Error(path, err);
  const std::string abs = Absolute(path);
  if (Find(abs) == nullptr) return Error(path, ENOENT);
  return abs;
}

Result<FileHandle> MemFileSystem::Open(const std::string& path, const OpenFlags& flags) {
  if (int err = Fault(Op::kOpen, path)) return Error(path, err);
  const std::string abs = Absolute(path);
  std::shared_ptr<Node> node = Find(abs);
  if (node == nullptr) {
    std::shared_ptr<Node> parent = Find(Parent(abs));
    if (parent == nullptr) return Error(path, ENOENT);
    if (parent->kind != EntryKind::kDirectory) return Error(path, ENOTDIR);
    if (!flags.create) return Error(path, ENOENT);
    node = entries_[abs] = std::make_shared<Node>();
  } else if (flags.create && flags.exclusive) {
    return Error(path, EEXIST);
  } else if (node->kind == EntryKind::kDirectory && Writes(flags.access)) {
    return Error(path, EISDIR);
  } else if (node->read_only && Writes(flags.access)) {
    return Error(path, EACCES);
  }
  const FileHandle handle = next_handle_++;
  handles_[handle] = OpenFile{abs, node, flags};
  return handle;
}

Result<EntryInfo> MemFileSystem::StatOpen(FileHandle handle) {
  Result<OpenFile*> f = Handle(handle, Op::kStat);
  if (!f.ok()) return f.failure();
  const Node& node = *(*f)->node;
  return EntryInfo{.kind = node.kind, .read_only = node.read_only, .size = node.bytes.size()};
}

Result<bool> MemFileSystem::NameLeadsTo(const std::string& path, FileHandle handle) {
  Result<OpenFile*> f = Handle(handle, Op::kStat);
  if (!f.ok()) return f.failure();
  std::shared_ptr<Node> named = Find(Absolute(path));
  if (named == nullptr) return Error(path, ENOENT);
  return named == (*f)->node;
}

Status MemFileSystem::CopyOwnerAndMode(FileHandle from, FileHandle to) {
  Result<OpenFile*> source = Handle(from, Op::kStat);
  if (!source.ok()) return source.failure();
  Result<OpenFile*> f = Handle(to, Op::kSetMode);
  if (!f.ok()) return f.failure();
  (*f)->node->read_only = (*source)->node->read_only;
  (*f)->node->executable = (*source)->node->executable;
  return {};
}

Result<size_t> MemFileSystem::ReadAt(FileHandle handle, uint64_t offset, void* buf, size_t n) {
  Result<OpenFile*> f = Handle(handle, Op::kRead, offset, n);
  if (!f.ok()) return f.failure();
  if (!Reads((*f)->flags.access)) return Error((*f)->path, EBADF);
  const Node& node = *(*f)->node;
  if (node.kind == EntryKind::kDirectory) return Error((*f)->path, EISDIR);
  if (offset >= node.bytes.size()) return size_t{0};
  const size_t got = std::min<uint64_t>(n, node.bytes.size() - offset);
  std::memcpy(buf, node.bytes.data() + offset, got);
  return got;
}

Status MemFileSystem::WriteAt(FileHandle handle, uint64_t offset, const void* buf, size_t n) {
  Result<OpenFile*> f = Handle(handle, Op::kWrite, offset, n);
  if (!f.ok()) return f.failure();
  if (!Writes((*f)->flags.access)) return Error((*f)->path, EBADF);
  if (write_limit_ >= 0 && writes_ >= write_limit_) return Error((*f)->path, write_limit_error_);
  ++writes_;
  Node& node = *(*f)->node;
  if ((*f)->flags.append) offset = node.bytes.size();
  // What the write adds to the file is what takes room on the disk, a gap
  // before the write's offset included: the file can reach no further than
  // its end plus the room left.
  size_t fits = n;
  if (free_space_) {
    const uint64_t limit = node.bytes.size() + *free_space_;
    if (offset + n > limit) fits = limit > offset ? size_t(limit - offset) : 0;
    const uint64_t written_end = offset + fits;
    if (fits > 0 && written_end > node.bytes.size())
      *free_space_ -= written_end - node.bytes.size();
  }
  if (fits > 0) {
    if (offset + fits > node.bytes.size()) node.bytes.resize(size_t(offset + fits), '\0');
    std::memcpy(node.bytes.data() + offset, buf, fits);
  }
  if (fits < n) return Error((*f)->path, ENOSPC);
  return {};
}

Status MemFileSystem::Truncate(FileHandle handle, uint64_t size) {
  Result<OpenFile*> f = Handle(handle, Op::kTruncate);
  if (!f.ok()) return f.failure();
  if (!Writes((*f)->flags.access)) return Error((*f)->path, EINVAL);
  (*f)->node->bytes.resize(size_t(size), '\0');
  return {};
}

Status MemFileSystem::Sync(FileHandle handle) {
  Result<OpenFile*> f = Handle(handle, Op::kSync);
  if (!f.ok()) return f.failure();
  return {};
}

Status MemFileSystem::Close(FileHandle handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return Error("handle " + std::to_string(handle), EBADF);
  const int err = Fault(Op::kClose, it->second.path);
  std::erase_if(it->second.node->locks,
                [handle](const LockRange& l) { return l.handle == handle; });
  const std::string path = it->second.path;
  handles_.erase(it);
  if (err != 0) return Error(path, err);
  return {};
}

Status MemFileSystem::Lock(FileHandle handle, LockType type, uint64_t offset, uint64_t length) {
  Result<OpenFile*> f = Handle(handle, Op::kLock, offset, length);
  if (!f.ok()) return f.failure();
  const FileAccess access = (*f)->flags.access;
  if ((type == LockType::kShared && !Reads(access)) ||
      (type == LockType::kExclusive && !Writes(access)))
    return Error((*f)->path, EBADF);
  Result<bool> held = LockedByOther(handle, type, offset, length);
  if (!held.ok()) return held.failure();
  if (*held) return Error((*f)->path, EAGAIN);

  // The handle's own ranges lose the bytes the new lock covers.
  std::vector<LockRange>& locks = (*f)->node->locks;
  const uint64_t start = offset, end = EndOf(offset, length);
  std::vector<LockRange> kept;
  for (const LockRange& l : locks) {
    if (l.handle != handle || l.end <= start || l.start >= end) {
      kept.push_back(l);
      continue;
    }
    if (l.start < start) kept.push_back({l.handle, l.exclusive, l.start, start});
    if (l.end > end) kept.push_back({l.handle, l.exclusive, end, l.end});
  }
  if (type != LockType::kUnlock)
    kept.push_back({handle, type == LockType::kExclusive, start, end});
  locks = std::move(kept);
  return {};
}

Result<bool> MemFileSystem::LockedByOther(FileHandle handle, LockType type, uint64_t offset,
                                          uint64_t length) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return Error("handle " + std::to_string(handle), EBADF);
  if (type == LockType::kUnlock) return false;
  const uint64_t start = offset, end = EndOf(offset, length);
  for (const LockRange& l : it->second.node->locks) {
    if (l.handle == handle || l.end <= start || l.start >= end) continue;
    if (l.exclusive || type == LockType::kExclusive) return true;
  }
  return false;
}

}  // namespace korvan::platform::testing
