// The dispatcher: every request runs its steps in a fixed order and leaves
// through one exit that writes the result fields back.
#include "index/engine.h"

#include <cstring>

#include "index/engine_internal.h"

namespace korvan::index {
namespace {

// Prepares the working key of the functions that do not start from key in.
void PrepareWorkingKey(State& s) {
  Channel& c = s.chan();
  const uint16_t l = s.L();
  switch (s.function) {
    case kNext:
    case kPrevious:
      CopyKey(s.working_key, c.position_key, l);
      s.record_out = c.position_record;
      break;
    case kNextFromKey:
      s.function = kNext;
      break;
    case kPreviousFromKey:
      s.function = kPrevious;
      break;
    case kFirst:
      std::memset(s.working_key, 0x00, l);
      s.record_out = 0;
      break;
    case kLast:
      std::memset(s.working_key, 0xFF, l);
      s.record_out = kEndRecord;
      break;
    default:
      break;
  }
}

// Before a request works on an open channel in multi-user mode: the header
// lock, then what the file layer kept of the file dropped (FileApi::
// Revalidate), then the removal of the channel's pending reservation
// (`stored`: the removal has carried out the request). Close and close all
// need the lock only for that removal: without a pending reservation they
// close at once. `exclusive_run`: the request runs again after it found,
// under a shared lock, that it must write.
//
// A file that lost its name while open (removed, or another file renamed
// over it) is no longer the file that the programs sharing the name use:
// what was written into it would be lost, and what it answers is out of
// date. Every request but a close then ends with 2, and the channel answers
// so until it is closed; a close drops the reservation, which went with
// the file.
Error PrepareSharedChannel(State& s, bool exclusive_run, bool& stored) {
  Channel& c = s.chan();
  if (!s.options.multi_user || !c.open) return kOk;
  const bool closing = s.function == kClose || s.function == kCloseAll;
  if (closing && !c.pending) return kOk;
  if (Error e = TakeHeaderLock(s, HeaderLockKind(s, exclusive_run))) return e;
  // What this machine kept of the file from before the lock may be older
  // than another machine's last request.
  s.files.Revalidate(c.handle);
  if (!s.files.HasName(c.handle)) {
    if (!closing) return kCorruptHeader;
    c.pending = 0;
    return kOk;
  }
  if (c.pending) return RemoveReservation(s, stored);
  return kOk;
}

Error CloseAll(State& s) {
  Error error = kOk;
  for (uint16_t ch = 0; ch < s.channels.size(); ++ch) {
    s.channel = ch;
    if (!s.chan().open) continue;
    bool stored = false;
    Error e = PrepareSharedChannel(s, true, stored);
    if (e == kOk) e = CloseChannel(s, ch);
    if (error == kOk) error = e;
  }
  s.channel = uint16_t(s.channels.size());
  return error;
}

}  // namespace

// Write key and delete key after their search. Both write their blocks and
// the header's changed bytes themselves, in an order that survives a crash
// after any write. In multi-user mode the header on file is what the request
// read under its lock, so it is written back only where its 12 bytes changed:
// a write of the same bytes changes nothing another program could see.
Error Modify(State& s) {
  Channel& c = s.chan();
  c.header_changed = 1;
  s.record_out = s.record_in;
  if (Error e = s.function == kDeleteKey ? Delete(s) : Insert(s)) return e;
  if (s.options.multi_user)
    if (Error e = WriteHeaderIfChanged(s, c)) return e;
  return kOk;
}

namespace {

Error Run(State& s, bool exclusive_run) {
  s.service_used = true;
  const uint16_t fn = s.function;
  if (fn < kCreate || fn > kScanNext) return kUnknownFunction;
  if (fn == kCreate) return CreateFile(s, s.file_name[0] == '*');
  if (fn == kOpen) {
    if (Error e = OpenFile(s)) return e;
    return LoadHeader(s);
  }
  if (fn == kCloseAll) return CloseAll(s);

  if (s.channel >= s.channels.size()) return kNotOpen;
  bool stored = false;
  if (Error e = PrepareSharedChannel(s, exclusive_run, stored)) return e;
  if (stored) return kOk;
  if (fn == kClose) return CloseChannel(s, s.channel);
  if (!s.chan().open) return kNotOpen;
  if (Error e = LoadHeader(s)) return e;
  PrepareWorkingKey(s);
  if (s.function == kScanFirst || s.function == kScanNext) return Scan(s);
  if (Error e = Search(s)) return e;
  if (s.function == kWriteKey || s.function == kDeleteKey) return Modify(s);
  if (s.options.multi_user && (s.function == kReadKey || s.function == kReadKeyOrNext)) {
    const bool reserves = s.outcome == kNotFound && !s.duplicates();
    s.chan().reads_reserve = reserves;
    if (reserves && s.holds_shared) {
      s.again_exclusively = true;
      return kOk;
    }
    if (reserves) return Reserve(s);
  }
  if (s.options.multi_user && s.outcome == kOk && s.found.record == 0)
    return kLocked;  // reserved by another program
  return CompleteResult(s, Error(s.outcome));
}

// The request state as a request starts, from the caller's block.
void Begin(State& s, const RequestBlock& b) {
  std::memcpy(s.file_name, b.file_name, kFileNameSize);
  s.file_name[kFileNameSize] = 0;
  s.duplicate_flag = b.duplicate_flag;
  s.channel = uint16_t(b.channel);
  s.key_length = uint16_t(b.key_length);
  s.function = uint16_t(b.function);
  std::memset(s.key_in, 0, sizeof s.key_in);
  std::memcpy(s.key_in, b.key_in, kKeySize);
  s.record_in = uint16_t(b.record_in);
  s.record_out = uint16_t(b.record_out);
  std::memset(s.working_key, 0, sizeof s.working_key);
  s.next = Candidate{};
  s.previous = Candidate{};
  s.holds_shared = false;
  s.again_exclusively = false;
}

}  // namespace

Engine::Engine(FileApi& files, EngineOptions options)
    : state_(std::make_unique<State>(files, options)) {}

Engine::~Engine() = default;

// A read that missed under a shared lock has changed nothing: it lets the
// lock go and runs from the start again with the lock exclusive, so that
// its answer (and its reservation) is the one an exclusive request gives.
void Engine::Dispatch(RequestBlock& b) {
  State& s = *state_;
  Begin(s, b);
  Error error = Run(s, false);
  if (s.again_exclusively) {
    ReleaseHeaderLock(s, s.chan());
    Begin(s, b);
    error = Run(s, true);
  }

  // The common exit.
  if (s.function == kClose)
    s.key_length = 0;
  else if (s.duplicates() && (error == kOk || error == kNotFound) && s.key_length >= 2)
    s.key_length = uint16_t(s.key_length - 2);
  if (s.options.multi_user && s.channel < s.channels.size() && s.chan().open)
    ReleaseHeaderLock(s, s.chan());

  b.channel = int16_t(s.channel);
  b.duplicate_flag = s.duplicate_flag;
  b.key_length = int16_t(s.key_length);
  std::memcpy(b.key_out, s.working_key, kKeySize);
  b.record_out = int16_t(s.record_out);
  b.error = int16_t(error);
}

void Engine::CloseEveryChannel() {
  State& s = *state_;
  for (uint16_t ch = 0; ch < s.channels.size(); ++ch) {
    s.channel = ch;
    CloseChannel(s, ch);
  }
}

uint16_t Engine::channel_count() const { return uint16_t(state_->channels.size()); }
bool Engine::multi_user() const { return state_->options.multi_user; }
bool Engine::service_used() const { return state_->service_used; }

}  // namespace korvan::index
