// Multi-user mode: the header lock that serialises whole requests on a file,
// and the reservation of a unique key that a read missed.
#include <cstring>

#include "index/engine_internal.h"

namespace korvan::index {

LockKind HeaderLockKind(const State& s, bool exclusive_run) {
  const Channel& c = s.channels[s.channel];
  if (exclusive_run || c.pending) return LockKind::kExclusive;
  switch (s.function) {
    case kReadKey:
    case kReadKeyOrNext:
      return c.reads_reserve ? LockKind::kExclusive : LockKind::kShared;
    case kNext:
    case kPrevious:
    case kFirst:
    case kLast:
    case kNextFromKey:
    case kPreviousFromKey:
    case kScanFirst:
    case kScanNext:
      return LockKind::kShared;
    default:
      return LockKind::kExclusive;
  }
}

// Takes the lock on bytes 0..255 of the channel's file. Close and close all
// wait for it without a bound (a host's own file layer may break the wait
// off when the host is to end); every other request waits while other
// programs hold it for up to the engine's lock wait, taking its turn among
// them, and answers 27 after that.
Error TakeHeaderLock(State& s, LockKind kind) {
  Channel& c = s.chan();
  LockWait wait;
  if (s.function != kClose && s.function != kCloseAll)
    wait.deadline = LockWait::Clock::now() + s.options.lock_wait;
  if (s.files.LockWithin(c.handle, kind, kHeaderLock, wait) != LockOutcome::kTaken)
    return kLocked;
  s.holds_shared = kind == LockKind::kShared;
  return kOk;
}

void ReleaseHeaderLock(State& s, Channel& c) { s.files.Unlock(c.handle, kHeaderLock); }

// Deletes the key that the channel's last read reserved, before the
// channel's next request runs; the request then resumes with its own
// function and data record in. A key that no longer carries record 0 is
// another program's real key (the reservation was deleted and the key
// written anew), and one that is gone needs no removal: in both cases only
// the mark is dropped.
//
// The usual next request is the write key of the reserved key itself. Then
// the reservation, still on file with record 0, takes the new record in its
// place, as rewrite record stores one, and that request is done (`stored`):
// the file ends as a delete and a fresh insert would leave it, but without
// them. Repeated at the right end of a tree, that delete and insert would
// push the keys before it one level down each time.
Error RemoveReservation(State& s, bool& stored) {
  Channel& c = s.chan();
  if (Error e = LoadHeader(s)) return e;
  const uint16_t saved_function = s.function, saved_record = s.record_in;
  const bool writes_it = saved_function == kWriteKey &&
                         std::memcmp(s.working_key, c.pending_key, s.L()) == 0;
  std::memcpy(s.working_key, c.pending_key, s.L());
  s.record_out = 0;
  s.record_in = 0;
  s.function = writes_it ? kRewriteRecord : kDeleteKey;
  Error e = Search(s);
  const bool reserved = e == kOk && s.outcome == kOk && s.found.record == 0;
  if (reserved && writes_it) {
    c.header_changed = 1;
    s.current.links[s.key_index - 1].record = saved_record;
    e = WriteNode(s, s.current_block, s.current);
    stored = e == kOk;
    s.record_out = saved_record;  // as write key answers
  } else if (reserved) {
    e = Modify(s);
  }
  s.function = saved_function;
  s.record_in = saved_record;
  if (e != kOk) return e;
  c.pending = 0;
  return kOk;
}

// A read key or read key or next that missed on a unique-key file writes the
// key with record 0, so that no other program can add it meanwhile. Read key
// then ends with 4 and leaves the position alone; read key or next answers
// from its own search's candidates.
Error Reserve(State& s) {
  Channel& c = s.chan();
  const uint16_t saved_function = s.function;
  s.record_out = 0;
  s.record_in = 0;
  std::memcpy(c.pending_key, s.working_key, s.L());
  s.function = kWriteKey;
  Error e = Search(s);
  if (e == kOk) e = Modify(s);
  s.function = saved_function;
  if (e != kOk) return e;
  c.pending = 1;
  if (saved_function == kReadKeyOrNext) return CompleteResult(s, kNotFound);
  return kNotFound;
}

}  // namespace korvan::index
