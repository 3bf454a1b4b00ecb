/*
 * Keeps files as shared objects that both the name map and the open handles own, so a file
 * outlives its name while a handle holds it. Reads, writes and identity go through the handle's
 * file and never look the name up again; only the two name checks compare that file with the name
 * map. Locks are stored in the handle that took them, and a conflict is found by walking the other
 * handles of the same file.
 */
#include "index/memory_file_api.h"

#include <algorithm>
#include <cstring>

namespace korvan::index {
namespace {

// Ranges are half-open, so neighbours do not overlap: offset 0 length 4 and offset 4 length 4 fail
// the second test, 4 < 4.
bool Overlap(LockRange a, LockRange b) {
  return a.offset < b.offset + b.length && b.offset < a.offset + a.length;
}

}  // namespace

MemoryFileApi::Handle* MemoryFileApi::Find(int handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

std::vector<uint8_t>& MemoryFileApi::file(const std::string& name) {
  std::shared_ptr<File>& f = names_[name];
  if (!f) f = std::make_shared<File>(File{{}, next_file_id_++});
  return f->bytes;
}

void MemoryFileApi::RenameOver(const std::string& name, std::vector<uint8_t> bytes) {
  names_[name] = std::make_shared<File>(File{std::move(bytes), next_file_id_++});
}

int MemoryFileApi::Open(const char* path, bool create, bool shared) {
  std::string name(path);
  if (name.empty()) return -1;
  if (!exists(name) && !create) return -1;
  // Makes the file when the name is new. It has to run before the next line, where names_[name]
  // would otherwise give the handle a null file.
  file(name);
  handles_[next_handle_] = Handle{name, names_[name], {}};
  return next_handle_++;
}

ssize_t MemoryFileApi::ReadAt(int handle, uint32_t offset, void* buf, size_t n) {
  Handle* h = Find(handle);
  if (h == nullptr) return -1;
  const std::vector<uint8_t>& f = h->file->bytes;
  if (offset >= f.size()) return 0;
  const size_t got = std::min(n, f.size() - offset);
  std::memcpy(buf, f.data() + offset, got);
  return ssize_t(got);
}

const uint8_t* MemoryFileApi::InMemory(int handle, uint32_t& size) {
  Handle* h = Find(handle);
  if (h == nullptr) return nullptr;
  const std::vector<uint8_t>& f = h->file->bytes;
  size = uint32_t(std::min<size_t>(f.size(), UINT32_MAX));
  // The pointer holds only until the vector reallocates, which a write that grows the file can
  // cause.
  return f.data();
}

bool MemoryFileApi::WriteAt(int handle, uint32_t offset, const void* buf, size_t n) {
  Handle* h = Find(handle);
  if (h == nullptr) return false;
  std::vector<uint8_t>& f = h->file->bytes;
  // A write past the end fills the gap with zeros: 2 bytes at offset 8 of a 4-byte file make it 10
  // bytes long, with bytes 4 to 7 zero.
  if (f.size() < size_t(offset) + n) f.resize(size_t(offset) + n);
  std::memcpy(f.data() + offset, buf, n);
  return true;
}

// The handle's locks go with it, and so do the bytes if the file has no name and no other handle.
void MemoryFileApi::Close(int handle) { handles_.erase(handle); }

FileId MemoryFileApi::Identity(int handle) {
  Handle* h = Find(handle);
  return h == nullptr ? FileId{} : FileId{0, h->file->id};
}

bool MemoryFileApi::Conflicts(int handle, const File& file, LockKind kind, LockRange range) const {
  for (const auto& [number, other] : handles_) {
    // A handle never conflicts with its own locks, which lets it change a shared lock to an
    // exclusive one when no other handle is in the way.
    if (number == handle || other.file.get() != &file) continue;
    for (const HeldLock& held : other.locks)
      if (Overlap(held.range, range) &&
          (kind == LockKind::kExclusive || held.kind == LockKind::kExclusive))
        return true;
  }
  return false;
}

LockOutcome MemoryFileApi::TryLock(int handle, LockKind kind, LockRange range) {
  Handle* h = Find(handle);
  if (h == nullptr) return LockOutcome::kUnavailable;
  if (Conflicts(handle, *h->file, kind, range)) return LockOutcome::kHeldElsewhere;
  // Runs only after the conflict check, so a refused attempt leaves the handle's earlier locks as
  // they were.
  std::erase_if(h->locks, [&](const HeldLock& l) { return Overlap(l.range, range); });
  h->locks.push_back({kind, range});
  return LockOutcome::kTaken;
}

LockOutcome MemoryFileApi::LockWithin(int handle, LockKind kind, LockRange range,
                                      const LockWait& wait) {
  for (;;) {
    const LockOutcome outcome = TryLock(handle, kind, range);
    if (outcome != LockOutcome::kHeldElsewhere || wait.ends == nullptr ||
        wait.Over(LockWait::Clock::now()))
      return outcome;
  }
}

bool MemoryFileApi::Unlock(int handle, LockRange range) {
  Handle* h = Find(handle);
  if (h == nullptr) return false;
  std::erase_if(h->locks, [&](const HeldLock& l) { return Overlap(l.range, range); });
  return true;
}

bool MemoryFileApi::HasName(int handle) {
  Handle* h = Find(handle);
  if (h == nullptr) return false;
  return std::any_of(names_.begin(), names_.end(),
                     [&](const auto& entry) { return entry.second == h->file; });
}

bool MemoryFileApi::NameLeadsHere(int handle) {
  Handle* h = Find(handle);
  if (h == nullptr) return false;
  auto it = names_.find(h->name);
  // Finding the name is not enough: after RenameOver it exists but leads to another file object.
  return it != names_.end() && it->second == h->file;
}

}  // namespace korvan::index
