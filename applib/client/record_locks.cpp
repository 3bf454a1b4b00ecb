#include "applib/client/record_locks.h"

#include <cerrno>
#include <optional>

#include "applib/files/file_table.h"
#include "platform/system_call.h"

namespace korvan::applib {
namespace {

// Pause between two lock attempts: nine pauses, 4.5 ms in all, so that a
// lock held for a moment by another program is still taken.
constexpr long kAttemptPauseNs = 500'000;

enum class Attempt { kTaken, kBusy, kRefused };

// The file and byte region of record `rec`; nothing when the file is not
// open or the record number has no region.
struct Region {
  platform::FileHandle handle;
  uint64_t offset, length;
};
std::optional<Region> RecordRegion(int16_t file, int16_t rec) {
  const ProgramFile* f = FindProgramFile(file);
  if (f == nullptr || rec < 1) return std::nullopt;
  const uint64_t length = uint64_t(f->record_length);
  return Region{f->handle, uint64_t(rec - 1) * length, length};
}

Attempt TryLock(int16_t file, int16_t rec) {
  std::optional<Region> r = RecordRegion(file, rec);
  if (!r) return Attempt::kRefused;
  const platform::Status locked =
      Files().Lock(r->handle, platform::LockType::kExclusive, r->offset, r->length);
  if (locked.ok()) return Attempt::kTaken;
  return locked.error() == EAGAIN ? Attempt::kBusy : Attempt::kRefused;
}

// Errors are ignored: the caller forgets the record in any case.
void Unlock(int16_t file, int16_t rec) {
  if (std::optional<Region> r = RecordRegion(file, rec))
    (void)Files().Lock(r->handle, platform::LockType::kUnlock, r->offset, r->length);
}

void Pause() { platform::SleepFor({0, kAttemptPauseNs}); }

RecordLockEntry* Find(int16_t file, int16_t rec) {
  for (RecordLockEntry& e : shared_variables.record_locks.entries)
    if (e.file == file && e.record == rec) return &e;
  return nullptr;
}

RecordLockEntry* FirstFree() {
  for (RecordLockEntry& e : shared_variables.record_locks.entries)
    if (e.file == 0) return &e;
  return nullptr;
}

}  // namespace

void RECLOCK(const int16_t& file, const int16_t& rec, int16_t& result) {
  RecordLockTable& s = shared_variables.record_locks;
  const int16_t f = file, r = rec;
  s.lock_failed = 1;
  // A record this program already holds counts as locked by someone: a
  // second region lock on it would fail under DOS, and under open-file-
  // description locks it would succeed and leave a second entry behind that
  // no longer guards anything once the first is unlocked.
  if (Find(f, r) == nullptr) {
    // Busy is retried; a refusal (file not open, bad record) cannot change.
    for (int attempt = 1; attempt <= kRecordLockAttempts; ++attempt) {
      const Attempt a = TryLock(f, r);
      if (a == Attempt::kTaken) {
        s.lock_failed = 0;
        break;
      }
      if (a == Attempt::kRefused) break;
      if (attempt < kRecordLockAttempts) Pause();
    }
  }
  if (s.lock_failed == 0) {
    if (RecordLockEntry* free_entry = FirstFree()) {
      *free_entry = RecordLockEntry{f, r};
    } else {
      // Every entry is in use: a lock that no entry notes could never be
      // released by RECUNLOCK, so it is given up again.
      Unlock(f, r);
      s.lock_failed = 1;
    }
  }
  result = s.lock_failed;
}

void RECUNLOCK(const int16_t& file, const int16_t& rec) {
  const int16_t f = file, r = rec;
  if (r > 0) {
    if (RecordLockEntry* e = Find(f, r)) {
      Unlock(f, r);
      *e = RecordLockEntry{};
    }
    return;
  }
  for (RecordLockEntry& e : shared_variables.record_locks.entries) {
    if (e.file != f) continue;
    if (e.record > 0) Unlock(e.file, e.record);
    e = RecordLockEntry{};
  }
}

void RECUNLOCKALL() {
  for (RecordLockEntry& e : shared_variables.record_locks.entries) {
    if (e.file > 0 && e.record > 0) Unlock(e.file, e.record);
    e = RecordLockEntry{};
  }
}

}  // namespace korvan::applib
