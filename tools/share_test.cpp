#include "tools/share_test.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>

#include "index/file_locks.h"
#include "index/grown_read.h"

namespace korvan::tools {
namespace {

using index::LockKind;
using index::LockOutcome;
using index::LockRange;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kPrefix = "ixcheck-share-";
constexpr size_t kIdLength = 8;  // hex digits
constexpr uint32_t kBlock = 256;
constexpr uint32_t kInitialSize = 16 * kBlock;
// Steps are signalled on one-byte locks far past the file's bytes and below
// the presence lock: run p's step k at kSignalBase + p * kSignalsPerRun + k.
constexpr uint64_t kSignalBase = uint64_t{1} << 61;
constexpr uint64_t kSignalsPerRun = uint64_t{1} << 20;
constexpr uint32_t kPollMicroseconds = 500;
// The peer set must stay the same this long before the lowest run starts.
constexpr auto kSettle = std::chrono::milliseconds(1000);
constexpr int kWholeFileEvery = 16;  // rounds
constexpr int kStretchRounds = 40;   // rounds one run writes in a row

uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The same on every machine, whatever its build (unlike std::hash).
uint64_t Fnv1a(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

// The byte that round `round` writes at `offset`: it differs from what any
// other round wrote there (up to chance), so a stale read shows.
uint8_t PatternByte(uint64_t seed, int round, uint32_t offset) {
  uint64_t x = seed ^ (uint64_t(uint32_t(round)) << 32) ^ offset;
  return uint8_t(SplitMix(x));
}

std::string SanitizedHost(const std::string& host) {
  std::string out;
  for (char c : host.substr(0, 40))
    out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.') ? c : '_';
  return out.empty() ? "unknown" : out;
}

std::string RandomId() {
  std::random_device device;
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (size_t i = 0; i < kIdLength; ++i) id += kHex[device() % 16];
  return id;
}

std::string Plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

struct Peer {
  std::string id;
  std::string host;
};

// One round's write: `length` bytes at `offset`.
struct Piece {
  uint32_t offset = 0;
  uint32_t length = 0;
};

// What a kind of failed read counts: the rounds it met, and the first.
struct Miss {
  int rounds = 0;
  int first_round = -1;
  uint32_t first_offset = 0, first_end = 0;
  void Count(int round, uint32_t offset, uint32_t end) {
    if (rounds++ == 0) {
      first_round = round;
      first_offset = offset;
      first_end = end;
    }
  }
  std::string First() const {
    return "first in round " + std::to_string(first_round) + ", bytes " +
           std::to_string(first_offset) + ".." + std::to_string(first_end - 1);
  }
};

class ShareTest {
 public:
  ShareTest(const ShareTestOptions& o, index::FileApi& files, platform::FileSystem& fs)
      : o_(o), files_(files), fs_(fs), id_(RandomId()), host_(SanitizedHost(o.host)) {}

  ShareTestResult Run();

 private:
  std::string Path(const std::string& name) const { return o_.dir + "/" + name; }
  std::string SessionName(const std::string& what) const {
    return std::string(kPrefix) + session_ + "." + what;
  }
  bool MakeName(const std::string& name);
  void RemoveName(const std::string& name) { (void)fs_.Delete(Path(name)); }
  bool TimedOut(Clock::time_point deadline) const { return Clock::now() >= deadline; }
  Clock::time_point StepDeadline() const {
    return Clock::now() + std::chrono::seconds(o_.timeout_seconds);
  }
  const std::string& HostOf(size_t member) const { return members_[member].host; }

  // Meeting: the peers, the session they agree on, the test file.
  bool Meet();
  void ListPeers(std::vector<Peer>& waiting, std::vector<Peer>* mine);
  bool Lead(const std::vector<Peer>& peers);
  bool OpenTestFile(Clock::time_point deadline);
  // Stretch `stretch`'s file, as its writer makes it at the stretch's start.
  std::string StretchFile(int stretch) const {
    return Path(SessionName("data-" + std::to_string(stretch)));
  }
  void StartModel(int stretch);
  bool StartStretch(int stretch, bool writer);

  // Pacing: run p's step k is its lock at Signal(p, k), held from the start
  // and let go to signal the step.
  LockRange Signal(size_t member, int step) const {
    return {kSignalBase + member * kSignalsPerRun + uint64_t(step), 1};
  }
  int steps() const { return 8 * int(members_.size()) + o_.rounds + 3; }
  int LockPhaseStep(int phase, int event) const { return 4 * phase + event; }
  int RoundStep(int round) const { return 8 * int(members_.size()) + round; }
  int UnsafeStep() const { return RoundStep(o_.rounds); }
  int VerdictStep() const { return UnsafeStep() + 1; }
  int VerdictsReadStep() const { return UnsafeStep() + 2; }
  void Signal(int step) { (void)files_.Unlock(handle_, Signal(me_, step)); }
  bool WaitFor(size_t member, int step, const char* what);
  bool WaitForAllOthers(int step, const char* what);

  bool TakeHeaderLock(int handle, LockKind kind);
  bool CheckLocks();
  bool RunRounds();
  void ApplyRound(int round);
  void CheckRound(int round);
  void AddReadFindings();
  bool ExchangeVerdicts(bool& all_safe);
  void CleanUp();
  ShareTestResult NoPartner(std::string why);

  const ShareTestOptions& o_;
  index::FileApi& files_;
  platform::FileSystem& fs_;
  std::string id_, host_;
  std::string peer_name_;
  std::string session_;  // the leader's id
  std::vector<Peer> members_;
  size_t me_ = 0;
  bool leader_ = false;
  bool saw_others_ = false;  // other runs' names, while meeting
  int handle_ = -1;          // the session's file: its locks pace the runs
  int stretch_handle_ = -1;  // the file of the stretch of rounds under way
  int stretches_started_ = 0;
  uint64_t seed_ = 0;

  // The file as every run's rounds have left it, replayed here.
  std::vector<uint8_t> model_;
  int applied_ = -1;  // the last round applied to the model
  Piece last_piece_;
  int grown_ = 0, written_here_ = 0, checked_here_ = 0;

  std::vector<std::string> failures_;
  std::vector<std::string> partners_unsafe_;
  std::vector<std::string> lines_;
  Miss stale_, short_, longer_;
};

bool ShareTest::MakeName(const std::string& name) {
  platform::OpenFlags flags;
  flags.access = platform::FileAccess::kWrite;
  flags.create = true;
  flags.exclusive = true;
  platform::Result<platform::FileHandle> h = fs_.Open(Path(name), flags);
  if (!h.ok()) return false;
  (void)fs_.Close(*h);
  return true;
}

// Peer names: ixcheck-share-ID-HOST.peer. Start names:
// ixcheck-share-LEADER.start-ID-ID-..., listing the members.
void ShareTest::ListPeers(std::vector<Peer>& waiting, std::vector<Peer>* mine) {
  waiting.clear();
  std::vector<std::string> names;
  if (!fs_.ListDirectory(o_.dir, &names)) return;
  std::vector<Peer> peers;
  std::vector<std::string> started;  // ids in some start name
  for (const std::string& name : names) {
    if (name.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    const std::string rest = name.substr(kPrefix.size());
    if (rest.size() > kIdLength + 6 && rest[kIdLength] == '-' && rest.ends_with(".peer")) {
      peers.push_back({rest.substr(0, kIdLength), rest.substr(kIdLength + 1, rest.size() - kIdLength - 6)});
    } else if (rest.size() > kIdLength + 7 && rest.compare(kIdLength, 7, ".start-") == 0) {
      std::vector<std::string> ids;
      for (size_t at = kIdLength + 7; at + kIdLength <= rest.size(); at += kIdLength + 1)
        ids.push_back(rest.substr(at, kIdLength));
      started.insert(started.end(), ids.begin(), ids.end());
      if (mine != nullptr && std::find(ids.begin(), ids.end(), id_) != ids.end()) {
        session_ = rest.substr(0, kIdLength);
        mine->clear();
        for (const std::string& id : ids) mine->push_back({id, ""});
      }
    }
  }
  for (const Peer& p : peers)
    if (std::find(started.begin(), started.end(), p.id) == started.end()) waiting.push_back(p);
  std::sort(waiting.begin(), waiting.end(), [](const Peer& a, const Peer& b) { return a.id < b.id; });
  if (mine != nullptr)
    for (Peer& m : *mine)
      for (const Peer& p : peers)
        if (p.id == m.id) m.host = p.host;
}

// The lowest of the waiting runs makes the test file and names the members.
bool ShareTest::Lead(const std::vector<Peer>& peers) {
  session_ = id_;
  leader_ = true;
  members_ = peers;
  const uint8_t header[kBlock] = {};
  const int h = files_.Open(Path(SessionName("data")).c_str(), /*create=*/true, /*shared=*/true);
  if (h < 0 || !files_.WriteAt(h, 0, header, sizeof header)) {
    if (h >= 0) files_.Close(h);
    failures_.push_back("cannot create the test file " + Path(SessionName("data")) + ": " +
                        std::strerror(errno));
    return false;
  }
  files_.Close(h);
  std::string start = "start";
  for (const Peer& p : members_) start += "-" + p.id;
  return MakeName(SessionName(start));
}

// A stretch's file as its writer makes it, before its first round.
void ShareTest::StartModel(int stretch) {
  seed_ = Fnv1a(session_) + uint64_t(stretch);
  model_.assign(kInitialSize, 0);
  for (uint32_t i = 0; i < kInitialSize; ++i) model_[i] = PatternByte(seed_, -1, i);
}

// Every stretch has a file of its own, new to the readers' machines when
// they first open it: a client may fetch a small file's bytes when it first
// looks the name up, and serve reads from them for a while.
bool ShareTest::StartStretch(int stretch, bool writer) {
  if (stretch_handle_ >= 0) files_.Close(stretch_handle_);
  stretches_started_ = stretch + 1;
  StartModel(stretch);
  const std::string path = StretchFile(stretch);
  stretch_handle_ = files_.Open(path.c_str(), /*create=*/writer, /*shared=*/true);
  if (stretch_handle_ >= 0 && (!writer || files_.WriteAt(stretch_handle_, 0, model_.data(), model_.size())))
    return true;
  failures_.push_back("cannot " + std::string(writer ? "create" : "open") + " the test file " + path +
                      ": " + std::strerror(errno));
  return false;
}

bool ShareTest::Meet() {
  const Clock::time_point deadline = StepDeadline();
  std::vector<Peer> waiting, last_seen, mine;
  Clock::time_point unchanged_since = Clock::now();
  while (!TimedOut(deadline)) {
    ListPeers(waiting, &mine);
    if (!mine.empty()) {
      members_ = mine;
      break;
    }
    auto same = [](const std::vector<Peer>& a, const std::vector<Peer>& b) {
      return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](auto& x, auto& y) {
               return x.id == y.id;
             });
    };
    if (waiting.size() >= 2) saw_others_ = true;
    if (!same(waiting, last_seen)) {
      last_seen = waiting;
      unchanged_since = Clock::now();
    }
    if (waiting.size() >= 2 && waiting.front().id == id_ && Clock::now() - unchanged_since >= kSettle) {
      if (!Lead(waiting)) return false;
      break;
    }
    files_.Pause(50000);
  }
  if (members_.empty()) return false;
  for (size_t i = 0; i < members_.size(); ++i)
    if (members_[i].id == id_) me_ = i;
  return OpenTestFile(deadline);
}

bool ShareTest::OpenTestFile(Clock::time_point deadline) {
  const std::string path = Path(SessionName("data"));
  while ((handle_ = files_.Open(path.c_str(), /*create=*/false, /*shared=*/true)) < 0) {
    if (TimedOut(deadline)) return false;
    files_.Pause(50000);
  }
  for (int step = 0; step < steps(); ++step) {
    const LockOutcome taken = files_.TryLock(handle_, LockKind::kExclusive, Signal(me_, step));
    if (taken != LockOutcome::kTaken) {
      failures_.push_back(
          taken == LockOutcome::kUnavailable
              ? "byte-range locks: the file system refuses them here (" + std::string(std::strerror(errno)) +
                    "); multi-user mode needs them"
              : "byte-range locks: a lock on bytes that no other run locks was refused");
      return false;
    }
  }
  if (!MakeName(SessionName("ready-" + id_))) {
    failures_.push_back("cannot make names in " + o_.dir);
    return false;
  }
  for (size_t m = 0; m < members_.size(); ++m) {
    while (m != me_ && !fs_.Exists(Path(SessionName("ready-" + members_[m].id)))) {
      if (TimedOut(deadline)) return false;
      files_.Pause(20000);
    }
  }
  return true;
}

bool ShareTest::WaitFor(size_t member, int step, const char* what) {
  const Clock::time_point deadline = StepDeadline();
  for (;;) {
    const LockRange signal = Signal(member, step);
    const LockOutcome got = files_.TryLock(handle_, LockKind::kExclusive, signal);
    if (got == LockOutcome::kTaken) {
      (void)files_.Unlock(handle_, signal);
      return true;
    }
    if (got == LockOutcome::kUnavailable || TimedOut(deadline)) {
      failures_.push_back("the run on " + HostOf(member) + " stopped answering (" + what + ")");
      return false;
    }
    files_.Pause(kPollMicroseconds);
  }
}

bool ShareTest::WaitForAllOthers(int step, const char* what) {
  for (size_t m = 0; m < members_.size(); ++m)
    if (m != me_ && !WaitFor(m, step, what)) return false;
  return true;
}

bool ShareTest::TakeHeaderLock(int handle, LockKind kind) {
  const Clock::time_point deadline = StepDeadline();
  while (files_.TryLock(handle, kind, index::kHeaderLock) != LockOutcome::kTaken) {
    if (TimedOut(deadline)) return false;
    files_.Pause(kPollMicroseconds);
  }
  return true;
}

// In turn, each run holds the header lock exclusively, then shared; while
// it holds it every other run's conflicting lock must be refused, and once
// it let go a shared lock must be granted.
bool ShareTest::CheckLocks() {
  const int phases = 2 * int(members_.size());
  int refused_wrongly = 0, granted_wrongly = 0;
  for (int phase = 0; phase < phases; ++phase) {
    const size_t holder = size_t(phase / 2);
    const bool exclusive = phase % 2 == 0;
    if (phase > 0 && !WaitForAllOthers(LockPhaseStep(phase - 1, 3), "lock check")) return false;
    if (holder == me_) {
      if (!TakeHeaderLock(handle_, exclusive ? LockKind::kExclusive : LockKind::kShared)) {
        failures_.push_back("locks: the header lock stayed held by another run for " +
                            std::to_string(o_.timeout_seconds) + " s");
        return false;
      }
      Signal(LockPhaseStep(phase, 0));
      if (!WaitForAllOthers(LockPhaseStep(phase, 1), "lock check")) return false;
      (void)files_.Unlock(handle_, index::kHeaderLock);
      Signal(LockPhaseStep(phase, 2));
      if (!WaitForAllOthers(LockPhaseStep(phase, 3), "lock check")) return false;
    } else {
      if (!WaitFor(holder, LockPhaseStep(phase, 0), "lock check")) return false;
      const LockKind conflicting = exclusive ? LockKind::kShared : LockKind::kExclusive;
      if (files_.TryLock(handle_, conflicting, index::kHeaderLock) == LockOutcome::kTaken) {
        (void)files_.Unlock(handle_, index::kHeaderLock);
        ++granted_wrongly;
        failures_.push_back(std::string("locks do not exclude: while the run on ") + HostOf(holder) +
                            " held the header lock " + (exclusive ? "exclusively" : "shared") +
                            ", a " + (exclusive ? "shared" : "exclusive") + " lock was granted here");
      }
      Signal(LockPhaseStep(phase, 1));
      if (!WaitFor(holder, LockPhaseStep(phase, 2), "lock check")) return false;
      if (files_.TryLock(handle_, LockKind::kShared, index::kHeaderLock) == LockOutcome::kTaken) {
        (void)files_.Unlock(handle_, index::kHeaderLock);
      } else {
        ++refused_wrongly;
        failures_.push_back("locks: the header lock stayed held here after the run on " +
                            HostOf(holder) + " let it go");
      }
    }
    Signal(LockPhaseStep(phase, 3));
  }
  // The first round takes the header lock: every run is past its checks.
  if (!WaitForAllOthers(LockPhaseStep(phases - 1, 3), "lock check")) return false;
  if (granted_wrongly == 0 && refused_wrongly == 0)
    lines_.push_back("locks: while one run held the header lock, exclusively or shared, every "
                     "conflicting lock of the others was refused, and granted once it let go");
  return true;
}

// Round `round`'s piece, from the model as the rounds before left it: every
// fourth round (and while the file is small) grows the file, sometimes past
// a gap; the others overwrite a node-sized piece, a header-sized one, or
// one of any length, anywhere in the file.
void ShareTest::ApplyRound(int round) {
  uint64_t x = seed_ ^ (uint64_t(uint32_t(round)) * 0x100000001B3ull);
  const uint32_t size = uint32_t(model_.size());
  Piece p;
  if (round % 4 == 3 || size < kInitialSize) {
    p.offset = size + uint32_t(SplitMix(x) % 2) * kBlock * uint32_t(1 + SplitMix(x) % 3);
    p.length = kBlock * uint32_t(1 + SplitMix(x) % 3);
    ++grown_;
  } else {
    switch (SplitMix(x) % 3) {
      case 0: p.length = kBlock; break;
      case 1: p.length = 12; break;
      default: p.length = uint32_t(1 + SplitMix(x) % 700); break;
    }
    p.offset = uint32_t(SplitMix(x) % (size - p.length + 1));
    if (p.length == kBlock) p.offset -= p.offset % kBlock;
  }
  if (model_.size() < size_t(p.offset) + p.length) model_.resize(size_t(p.offset) + p.length, 0);
  for (uint32_t i = 0; i < p.length; ++i) model_[p.offset + i] = PatternByte(seed_, round, p.offset + i);
  last_piece_ = p;
  applied_ = round;
}

// Under the header lock: the piece the round's writer wrote, the file's end,
// and now and then the whole file, against the model. Every other round
// reads through a handle opened just now, as a program that opens the file
// reads it (a client may fetch a small file's bytes when it looks the name
// up, and serve reads from them for a while).
void ShareTest::CheckRound(int round) {
  ++checked_here_;
  int reader = stretch_handle_;
  if (round % 2 == 1) {
    reader = files_.Open(StretchFile(stretches_started_ - 1).c_str(), /*create=*/false, /*shared=*/true);
    if (reader < 0) {
      failures_.push_back("cannot open the test file again: " + std::string(std::strerror(errno)));
      return;
    }
    files_.Revalidate(reader);
  }
  std::vector<uint8_t> got;
  auto read = [&](uint32_t offset, uint32_t length, Miss* stale) {
    got.assign(length, 0);
    const ssize_t n = index::ReadGrownBytes(files_, reader, offset, got.data(), length);
    if (n < 0) {
      failures_.push_back("cannot read the test file: " + std::string(std::strerror(errno)));
      return false;
    }
    if (size_t(n) < length) {
      short_.Count(round, offset + uint32_t(n), offset + length);
      return false;
    }
    if (stale != nullptr && std::memcmp(got.data(), model_.data() + offset, length) != 0) {
      uint32_t at = 0;
      while (got[at] == model_[offset + at]) ++at;
      stale->Count(round, offset + at, offset + length);
      return false;
    }
    return true;
  };
  const uint32_t size = uint32_t(model_.size());
  bool whole = round % kWholeFileEvery == 0 || round == o_.rounds - 1;
  if (!read(last_piece_.offset, last_piece_.length, &stale_)) whole = false;
  if (whole) {
    for (uint32_t at = 0; at < size; at += 65536)
      if (!read(at, std::min<uint32_t>(65536, size - at), &stale_)) break;
  }
  uint8_t past[kBlock];
  const ssize_t beyond = files_.ReadAt(reader, size, past, sizeof past);
  if (beyond > 0) longer_.Count(round, size, size + uint32_t(beyond));
  if (reader != stretch_handle_) files_.Close(reader);
}

// The runs take turns as the writer, for a stretch of rounds each. In every
// round the writer writes its piece under the header lock; then each other
// run takes the lock, reads the piece (and the file's end) and lets go.
// The writer paces its rounds, so that a stretch outlasts the caches of a
// client (a second or so) while its readers only read.
bool ShareTest::RunRounds() {
  const int runs = int(members_.size());
  for (int round = 0; round < o_.rounds; ++round) {
    const size_t writer = size_t(round / kStretchRounds % runs);
    if (writer == me_) {
      if (round > 0) {
        if (!WaitForAllOthers(RoundStep(round - 1), "rounds")) return false;
        files_.Pause(o_.round_pause_ms * 1000u);
      }
    } else if (!WaitFor(writer, RoundStep(round), "rounds")) {
      return false;
    }
    if (round % kStretchRounds == 0) {
      if (!StartStretch(round / kStretchRounds, writer == me_)) return false;
      applied_ = round - 1;
    }
    while (applied_ < round) ApplyRound(applied_ + 1);
    if (!TakeHeaderLock(stretch_handle_, LockKind::kExclusive)) {
      failures_.push_back("locks: the header lock stayed held by another run for " +
                          std::to_string(o_.timeout_seconds) + " s");
      return false;
    }
    files_.Revalidate(stretch_handle_);
    bool written = true;
    if (writer == me_) {
      written = files_.WriteAt(stretch_handle_, last_piece_.offset, model_.data() + last_piece_.offset,
                               last_piece_.length);
      ++written_here_;
    } else {
      CheckRound(round);
    }
    (void)files_.Unlock(stretch_handle_, index::kHeaderLock);
    if (!written) {
      failures_.push_back("cannot write the test file: " + std::string(std::strerror(errno)));
      return false;
    }
    Signal(RoundStep(round));
  }
  return true;
}

// Each run lets go of its verdict step (and before it of its unsafe step
// when it found sharing unsafe) and keeps the file open, so that its locks
// stay as they are, until every other run has read every verdict.
bool ShareTest::ExchangeVerdicts(bool& all_safe) {
  all_safe = failures_.empty();
  if (!failures_.empty()) Signal(UnsafeStep());
  Signal(VerdictStep());
  for (size_t m = 0; m < members_.size(); ++m) {
    if (m == me_) continue;
    if (!WaitFor(m, VerdictStep(), "verdict")) return false;
    const LockRange unsafe = Signal(m, UnsafeStep());
    if (files_.TryLock(handle_, LockKind::kExclusive, unsafe) == LockOutcome::kTaken) {
      (void)files_.Unlock(handle_, unsafe);
      all_safe = false;
      partners_unsafe_.push_back("not safe: the run on " + HostOf(m) +
                                 " found sharing unsafe (its output says why)");
    }
  }
  Signal(VerdictsReadStep());
  return WaitForAllOthers(VerdictsReadStep(), "end");
}

void ShareTest::CleanUp() {
  for (int* h : {&handle_, &stretch_handle_}) {
    if (*h >= 0) files_.Close(*h);
    *h = -1;
  }
  RemoveName(peer_name_);
  if (session_.empty()) return;
  RemoveName(SessionName("ready-" + id_));
  if (!leader_) return;
  RemoveName(SessionName("data"));
  // A partner that went on alone may have begun one stretch more.
  for (int stretch = 0; stretch <= stretches_started_; ++stretch)
    RemoveName(SessionName("data-" + std::to_string(stretch)));
  std::string start = "start";
  for (const Peer& p : members_) {
    start += "-" + p.id;
    RemoveName(SessionName("ready-" + p.id));
    RemoveName(std::string(kPrefix) + p.id + "-" + p.host + ".peer");
  }
  RemoveName(SessionName(start));
}

void ShareTest::AddReadFindings() {
  if (stale_.rounds > 0)
    failures_.push_back("stale reads: in " + Plural(stale_.rounds, "round", "rounds") + " of " +
                        std::to_string(checked_here_) + " checked here, bytes that another run had "
                        "written under the header lock read as they were before, after the lock was "
                        "taken (" + stale_.First() + ")");
  if (short_.rounds > 0)
    failures_.push_back("short reads: in " + Plural(short_.rounds, "round", "rounds") + " of " +
                        std::to_string(checked_here_) + " checked here, the file ended before bytes "
                        "that another run had added to it (" + short_.First() + ")");
  if (longer_.rounds > 0)
    failures_.push_back("sizes disagree: in " + Plural(longer_.rounds, "round", "rounds") +
                        " the file read on past the end the other runs had given it (" +
                        longer_.First() + ")");
}

ShareTestResult ShareTest::NoPartner(std::string why) {
  CleanUp();
  ShareTestResult r;
  r.verdict = ShareVerdict::kNoPartner;
  r.lines = lines_;
  r.lines.push_back(std::move(why));
  return r;
}

ShareTestResult ShareTest::Run() {
  peer_name_ = std::string(kPrefix) + id_ + "-" + host_ + ".peer";
  if (!MakeName(peer_name_)) {
    ShareTestResult r;
    r.verdict = ShareVerdict::kNotSafe;
    r.lines.push_back(o_.dir + ": cannot make files there: " + std::strerror(errno));
    return r;
  }
  const bool met = Meet();
  if (!met && failures_.empty())
    return NoPartner(
        !members_.empty()
            ? "no partner: a run that was to take part did not get ready within " +
                  std::to_string(o_.timeout_seconds) + " s"
        : saw_others_
            ? "no partner: other runs' names were in " + o_.dir + ", but no test began within " +
                  std::to_string(o_.timeout_seconds) + " s (names ixcheck-share-* that a killed run "
                  "left there can be removed)"
            : "no partner: no other run of ixcheck --share-test came to " + o_.dir + " within " +
                  std::to_string(o_.timeout_seconds) + " s");
  if (met) {
    std::string hosts;
    for (size_t m = 0; m < members_.size(); ++m)
      hosts += (m ? ", " : "") + HostOf(m) + (m == me_ ? " (this one)" : "");
    lines_.push_back("share test in " + o_.dir + ": " + std::to_string(members_.size()) +
                     " runs, on " + hosts);
  }
  bool all_safe = false;
  if (met) {
    const bool ran = CheckLocks() && RunRounds();
    if (ran) AddReadFindings();
    if (!ran || !ExchangeVerdicts(all_safe)) {
      if (!failures_.empty() && failures_.back().find("stopped answering") != std::string::npos)
        return NoPartner("no partner: " + failures_.back());
      all_safe = false;
    }
  }
  if (met && failures_.empty())
    lines_.push_back("reads: " + std::to_string(o_.rounds) + " rounds, " + std::to_string(grown_) +
                     " of them growing the file, " + std::to_string(written_here_) +
                     " written here: what each run wrote under the header lock read back as written "
                     "after taking it, and the file's size agreed");
  ShareTestResult r;
  for (const std::string& f : failures_) lines_.push_back("not safe: " + f);
  lines_.insert(lines_.end(), partners_unsafe_.begin(), partners_unsafe_.end());
  r.verdict = all_safe && failures_.empty() ? ShareVerdict::kSafe : ShareVerdict::kNotSafe;
  lines_.push_back(r.verdict == ShareVerdict::kSafe
                       ? o_.dir + ": sharing is safe here"
                       : o_.dir + ": sharing is NOT safe here: programs in multi-user mode on these "
                                  "machines would lose keys and damage index files without any error");
  CleanUp();
  r.lines = lines_;
  return r;
}

}  // namespace

ShareTestResult RunShareTest(const ShareTestOptions& options, index::FileApi& files,
                             platform::FileSystem& fs) {
  ShareTest test(options, files, fs);
  return test.Run();
}

}  // namespace korvan::tools
