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
// lock, then the removal of the channel's pending reservation (`stored`: the
// removal has carried out the request). Close and close all need the lock
// only for that removal: without a pending reservation they close at once.
Status PrepareSharedChannel(State& s, bool& stored) {
  Channel& c = s.chan();
  if (!s.options.multi_user || !c.open) return kOk;
  if ((s.function == kClose || s.function == kCloseAll) && !c.pending) return kOk;
  if (Status st = TakeHeaderLock(s)) return st;
  if (c.pending) return RemoveReservation(s, stored);
  return kOk;
}

Status CloseAll(State& s) {
  Status status = kOk;
  for (uint16_t ch = 0; ch < s.channels.size(); ++ch) {
    s.channel = ch;
    if (!s.chan().open) continue;
    bool stored = false;
    Status st = PrepareSharedChannel(s, stored);
    if (st == kOk) st = CloseChannel(s, ch);
    if (status == kOk) status = st;
  }
  s.channel = uint16_t(s.channels.size());
  return status;
}

// Write key and delete key after their search. Both write their blocks and
// the header's changed bytes themselves, in an order that survives a crash
// after any write; in multi-user mode the header is written back in any case.
}  // namespace

Status Modify(State& s) {
  Channel& c = s.chan();
  c.header_changed = 1;
  s.record_out = s.record_in;
  if (Status st = s.function == kDeleteKey ? Delete(s) : Insert(s)) return st;
  if (s.options.multi_user)
    if (Status st = WriteBackHeader(s, c)) return st;
  return kOk;
}

namespace {

Status Run(State& s) {
  s.service_used = true;
  const uint16_t fn = s.function;
  if (fn < kCreate || fn > kScanNext) return kUnknownFunction;
  if (fn == kCreate) return CreateFile(s, s.file_name[0] == '*');
  if (fn == kOpen) {
    if (Status st = OpenFile(s)) return st;
    return LoadHeader(s);
  }
  if (fn == kCloseAll) return CloseAll(s);

  if (s.channel >= s.channels.size()) return kNotOpen;
  bool stored = false;
  if (Status st = PrepareSharedChannel(s, stored)) return st;
  if (stored) return kOk;
  if (fn == kClose) return CloseChannel(s, s.channel);
  if (!s.chan().open) return kNotOpen;
  if (Status st = LoadHeader(s)) return st;
  PrepareWorkingKey(s);
  if (s.function == kScanFirst || s.function == kScanNext) return Scan(s);
  if (Status st = Search(s)) return st;
  if (s.function == kWriteKey || s.function == kDeleteKey) return Modify(s);
  if (s.options.multi_user) {
    if ((s.function == kReadKey || s.function == kReadKeyOrNext) && s.outcome == kNotFound &&
        !s.duplicates())
      return Reserve(s);
    if (s.outcome == kOk && s.found.record == 0) return kLocked;  // reserved by another program
  }
  return CompleteResult(s, Status(s.outcome));
}

}  // namespace

Engine::Engine(FileApi& files, EngineOptions options)
    : state_(std::make_unique<State>(files, options)) {}

Engine::~Engine() = default;

void Engine::Dispatch(RequestBlock& b) {
  State& s = *state_;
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

  const Status error = Run(s);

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
