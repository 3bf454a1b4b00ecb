#include "platform/local_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/futex.h"
#include "platform/ofd_lock.h"
#include "platform/spin_wait.h"

namespace korvan::platform {
namespace {

using Clock = WaitLimit::Clock;

constexpr uint32_t kMagic = 0x4B4C4B31;  // "KLK1", written last when the object is made
constexpr size_t kObjectSize = 8192;
constexpr int kMembers = LocalLock::kMostMembers;
// Byte-range locks on the object (not bytes of it): byte 0 is held while a
// member joins or leaves, byte 1 + i by member i for as long as it is
// joined.
constexpr uint64_t kJoinByte = 0;
constexpr uint64_t MemberByte(int member) { return 1 + uint64_t(member); }

// A waiter spins this long first, glancing at the lock (a request holds it
// for a few microseconds), then naps between glances, for longer and
// longer: a waiter that stays awake takes a processor that the holder, and
// the next to take the lock, may need.
constexpr auto kSpin = std::chrono::microseconds(50);
constexpr auto kFirstNap = std::chrono::microseconds(20);
constexpr auto kLongestNap = std::chrono::microseconds(500);
// A request that finds the lock free takes it, ahead of those that wait,
// unless the first of them has waited this long: then the lock goes to the
// waiters in turn, each handed it by the one before. Taking a free lock at
// once keeps it busy, where handing it on in turn would leave it idle while
// each next waiter comes to run: with 16 hosts on 15 processors, turns
// from the first wait on made every request wait behind all the others,
// longer than kelm and its client spin for each other, and served a half
// to a third of the requests. 4 ms keeps the longest waits well within 10 ms.
constexpr auto kStarving = std::chrono::milliseconds(4);
// How often a sleeping waiter wakes to look for dead members and to ask its
// limit, and the slices of a wait for the guard.
constexpr auto kLookEvery = std::chrono::milliseconds(10);
// Tries of the guard, a pause apart, before a taker sleeps on it.
constexpr int kGuardSpins = 200;
// Joining and leaving wait this long at most for each other.
constexpr auto kJoinWait = std::chrono::seconds(1);

enum State : uint32_t { kIdle = 0, kWaiting = 1, kHolding = 2 };

std::atomic_ref<uint32_t> Word(uint32_t& w) { return std::atomic_ref<uint32_t>(w); }

timespec ToTimespec(Clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch());
  return {time_t(ns.count() / 1000000000), long(ns.count() % 1000000000)};
}

// The end of the next slice of a wait that ends at `deadline`.
Clock::time_point SliceEnd(Clock::time_point now, Clock::time_point deadline,
                           Clock::duration slice) {
  return deadline - now > slice ? now + slice : deadline;
}

// Takes byte `offset` of `fd` exclusively, trying until `wait` has passed.
bool TakeByte(int fd, uint64_t offset, Clock::duration wait) {
  const Clock::time_point end = Clock::now() + wait;
  for (auto pause = std::chrono::microseconds(50);; pause = std::min(pause * 2, decltype(pause)(5000))) {
    if (SetOfdLock(fd, F_WRLCK, offset, 1) == 0) return true;
    if ((errno != EAGAIN && errno != EACCES) || Clock::now() >= end) return false;
    const timespec ts = {0, long(pause.count()) * 1000};
    nanosleep(&ts, nullptr);
  }
}

// The members whose bytes are held, among the first `in_use`, by this
// descriptor (whose own member byte counts) or by others.
uint32_t CountJoined(int fd, uint32_t in_use) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < in_use; ++i) {
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = off_t(MemberByte(int(i)));
    probe.l_len = 1;
    // A byte held through `fd` itself shows as free: it is the joiner's own.
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK) ++count;
  }
  return count + 1;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

struct LocalLock::Shared {
  struct alignas(64) Member {
    uint32_t state;     // State; the futex word its owner sleeps on
    uint32_t sleeping;  // 1 while its owner sleeps (or is about to)
    uint32_t mode;      // Mode asked for, while waiting or holding
    uint32_t place;     // its position in the queue, while waiting
    int64_t since;      // when it started to wait (CLOCK_MONOTONIC, ns)
  };
  static constexpr uint32_t kQueueSize = 256;  // a power of two above kMembers
  static constexpr uint8_t kGone = 0xFF;       // a place whose member left the queue

  uint32_t magic;
  uint32_t members;  // kMembers: the layout of this object
  pthread_mutex_t guard;
  // Under the guard:
  // Also glanced at without the guard (Fits): changed as atomic words.
  uint32_t exclusive_holders;
  uint32_t shared_holders;
  uint32_t members_in_use;  // above every member joined since the object was made
  // Members joined, counted again by each joiner: a member killed since the
  // last join still counts (never fewer than are joined). Changed under the
  // join byte; glanced at without it (Alone).
  uint32_t joined;
  // The waiting members in the order they asked: positions head .. tail - 1
  // (mod kQueueSize), with kGone for those that left meanwhile. The head is
  // also glanced at without the guard (Await): stored as an atomic word.
  uint32_t head;
  uint32_t tail;
  alignas(64) uint8_t queue[kQueueSize];
  // Counts the grants, for waiters to see the lock move without the guard.
  alignas(64) uint32_t grants;
  Member member[kMembers];
};
static_assert(sizeof(LocalLock::Shared) <= kObjectSize);
static_assert(kMembers < LocalLock::Shared::kGone);

namespace {

bool Initialize(LocalLock::Shared* s) {
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  const bool made = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
                    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
                    pthread_mutex_init(&s->guard, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  if (!made) return false;
  s->members = kMembers;
  Word(s->magic).store(kMagic, std::memory_order_release);
  return true;
}

}  // namespace

LocalLock::LocalLock(UniqueFd fd, Shared* shared, int member, std::string name)
    : fd_(std::move(fd)), shared_(shared), member_(member), name_(std::move(name)) {}

// The object is opened, checked to be this user's own, and taken over
// under the join byte: a member that leaves removes the name under the same
// byte, so a joiner that opened an object whose name went meanwhile sees it
// and opens the name again.
std::unique_ptr<LocalLock> LocalLock::Join(const std::string& name) {
  const std::string path = "/" + name;
  for (int attempt = 0; attempt < 3; ++attempt) {
    UniqueFd fd(shm_open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    struct stat st;
    if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid() || (st.st_mode & 077) != 0)
      return nullptr;
    if (!TakeByte(fd.get(), kJoinByte, kJoinWait)) return nullptr;
    UniqueFd named(shm_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0));
    struct stat named_st;
    if (!named.valid() || fstat(named.get(), &named_st) != 0 || !SameFile(st, named_st))
      continue;  // removed by a member that left; the join byte goes with fd
    if (st.st_size < off_t(kObjectSize) && ftruncate(fd.get(), kObjectSize) != 0) return nullptr;
    void* base = mmap(nullptr, kObjectSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (base == MAP_FAILED) return nullptr;
    Shared* s = static_cast<Shared*>(base);
    const uint32_t magic = Word(s->magic).load(std::memory_order_acquire);
    // No member used an object that lacks the mark: one left half made by a
    // joiner that died is made again.
    if ((magic != kMagic && (magic != 0 || !Initialize(s))) || s->members != kMembers) {
      munmap(base, kObjectSize);
      return nullptr;
    }
    int member = -1;
    for (int i = 0; i < kMembers && member < 0; ++i)
      if (SetOfdLock(fd.get(), F_WRLCK, MemberByte(i), 1) == 0) member = i;
    if (member < 0) {
      munmap(base, kObjectSize);
      return nullptr;
    }
    std::unique_ptr<LocalLock> lock(new LocalLock(std::move(fd), s, member, name));
    // The place may be a dead member's: whatever it held or waited for goes.
    if (lock->TakeGuard({Clock::now() + kJoinWait}) != Guard::kTaken) return nullptr;
    lock->Clear(member);
    s->members_in_use = std::max<uint32_t>(s->members_in_use, uint32_t(member + 1));
    lock->DropGuard();
    Word(s->joined).store(CountJoined(lock->fd_.get(), s->members_in_use), std::memory_order_relaxed);
    SetOfdLock(lock->fd_.get(), F_UNLCK, kJoinByte, 1);
    return lock;
  }
  return nullptr;
}

// The name goes once no member is left: under the join byte no one joins
// meanwhile, and a lock test over every member's byte finds any other.
LocalLock::~LocalLock() {
  if (TakeGuard({Clock::now() + kJoinWait}) == Guard::kTaken) {
    Clear(member_);
    DropGuard();
  }
  const bool joining_held = TakeByte(fd_.get(), kJoinByte, std::chrono::milliseconds(100));
  SetOfdLock(fd_.get(), F_UNLCK, MemberByte(member_), 1);
  if (joining_held) Word(shared_->joined).fetch_sub(1, std::memory_order_relaxed);
  if (joining_held) {
    struct flock others = {};
    others.l_type = F_WRLCK;
    others.l_whence = SEEK_SET;
    others.l_start = off_t(MemberByte(0));
    others.l_len = kMembers;
    if (fcntl(fd_.get(), F_OFD_GETLK, &others) == 0 && others.l_type == F_UNLCK)
      shm_unlink(("/" + name_).c_str());
  }
  munmap(shared_, kObjectSize);
}

// The guard is held for a few hundred nanoseconds at a time: a taker spins
// for a few microseconds first, since the robust mutex itself sleeps at
// once when taken, and a sleep and wake-up each time would cost far more.
LocalLock::Guard LocalLock::TakeGuard(const WaitLimit& limit) {
  // Taken, or taken from a member that died holding it; `busy`: not yet.
  auto outcome = [this](int r, int busy) {
    if (r == EOWNERDEAD) {
      Rebuild();
      pthread_mutex_consistent(&shared_->guard);
      r = 0;
    }
    return r == 0 ? std::optional(Guard::kTaken)
                  : r == busy ? std::nullopt : std::optional(Guard::kBroken);
  };
  for (int spin = 0; spin < kGuardSpins; ++spin) {
    if (std::optional<Guard> g = outcome(pthread_mutex_trylock(&shared_->guard), EBUSY)) return *g;
    SpinPause(std::chrono::nanoseconds(0));
  }
  for (;;) {
    const timespec end = ToTimespec(SliceEnd(Clock::now(), limit.deadline, kLookEvery));
    const int r = pthread_mutex_clocklock(&shared_->guard, CLOCK_MONOTONIC, &end);
    if (std::optional<Guard> g = outcome(r, ETIMEDOUT)) return *g;
    if (limit.Over(Clock::now())) return Guard::kOver;
  }
}

void LocalLock::NoteWake(int member) {
  for (int i = 0; i < to_wake_count_; ++i)
    if (to_wake_[i] == member) return;
  if (to_wake_count_ < kMostMembers) to_wake_[to_wake_count_++] = member;
}

void LocalLock::DropGuard() {
  pthread_mutex_unlock(&shared_->guard);
  for (int i = 0; i < to_wake_count_; ++i) FutexWake(shared_->member[to_wake_[i]].state);
  to_wake_count_ = 0;
}

bool LocalLock::Fits(Mode mode) const {
  return Word(shared_->exclusive_holders).load(std::memory_order_relaxed) == 0 &&
         (mode == Mode::kShared ||
          Word(shared_->shared_holders).load(std::memory_order_relaxed) == 0);
}

// The state is stored before `sleeping` is looked at, as the owner stores
// `sleeping` before it looks at the state: one of the two sees the other,
// so an owner that sleeps is always woken.
void LocalLock::Hold(int member, Mode mode) {
  Shared::Member& m = shared_->member[member];
  m.mode = uint32_t(mode);
  Word(mode == Mode::kExclusive ? shared_->exclusive_holders : shared_->shared_holders)
      .fetch_add(1, std::memory_order_relaxed);
  Word(shared_->grants).fetch_add(1, std::memory_order_relaxed);
  Word(m.state).store(kHolding, std::memory_order_seq_cst);
  if (member != member_ && Word(m.sleeping).load(std::memory_order_seq_cst) != 0) NoteWake(member);
}

int LocalLock::QueueHead() {
  Shared& s = *shared_;
  uint32_t head = s.head;
  int first = -1;
  for (; head != s.tail && first < 0; ++head)
    if (const uint8_t m = s.queue[head % Shared::kQueueSize]; m != Shared::kGone) first = m;
  if (first >= 0) --head;
  Word(s.head).store(head, std::memory_order_relaxed);
  return first;
}

bool LocalLock::Starving(Clock::time_point now) {
  const int head = QueueHead();
  return head >= 0 && now.time_since_epoch().count() - shared_->member[head].since >=
                          std::chrono::nanoseconds(kStarving).count();
}

// A queue full of places left by members that gave up is closed up first.
void LocalLock::Enqueue(int member, Mode mode) {
  Shared& s = *shared_;
  if (s.tail - s.head >= Shared::kQueueSize) {
    uint32_t kept = s.head;
    for (uint32_t p = s.head; p != s.tail; ++p) {
      const uint8_t m = s.queue[p % Shared::kQueueSize];
      if (m == Shared::kGone) continue;
      s.member[m].place = kept;
      s.queue[kept++ % Shared::kQueueSize] = m;
    }
    s.tail = kept;
  }
  Shared::Member& m = s.member[member];
  m.mode = uint32_t(mode);
  m.since = Clock::now().time_since_epoch().count();
  m.place = s.tail;
  s.queue[s.tail % Shared::kQueueSize] = uint8_t(member);
  ++s.tail;
  Word(m.state).store(kWaiting, std::memory_order_relaxed);
}

void LocalLock::Leave(int member) {
  Shared& s = *shared_;
  Shared::Member& m = s.member[member];
  const uint32_t state = Word(m.state).load(std::memory_order_relaxed);
  if (state == kHolding) {
    uint32_t& holders = Mode(m.mode) == Mode::kExclusive ? s.exclusive_holders : s.shared_holders;
    if (const uint32_t n = Word(holders).load(std::memory_order_relaxed); n > 0)
      Word(holders).store(n - 1, std::memory_order_relaxed);
  } else if (state == kWaiting) {
    if (m.place - s.head < s.tail - s.head) s.queue[m.place % Shared::kQueueSize] = Shared::kGone;
  }
  Word(m.state).store(kIdle, std::memory_order_relaxed);
}

void LocalLock::Clear(int member) {
  if (Word(shared_->member[member].state).load(std::memory_order_relaxed) == kIdle) return;
  Leave(member);
  HandOn();
}

// Once the first waiter has waited kStarving, it is handed the lock when it
// fits, and so are the shared requests right behind a shared head (Hold
// wakes those that nap); until then the lock is left free for whoever takes
// it first.
void LocalLock::HandOn() {
  Shared& s = *shared_;
  bool in_turn = Starving(Clock::now());
  // A first in line that naps is woken rather than handed the lock, which
  // would stand idle until it runs; it spins from then on, and is handed
  // the lock at the next let-go.
  if (const int first = QueueHead(); in_turn && first != member_ &&
                                     Word(s.member[first].sleeping).load(std::memory_order_seq_cst)) {
    NoteWake(first);
    in_turn = false;
  }
  uint32_t head = s.head;
  for (; in_turn && head != s.tail; ++head) {
    const uint8_t m = s.queue[head % Shared::kQueueSize];
    if (m == Shared::kGone) continue;
    const Mode mode = Mode(s.member[m].mode);
    if (!Fits(mode)) break;
    s.queue[head % Shared::kQueueSize] = Shared::kGone;
    Hold(m, mode);
    if (mode == Mode::kExclusive) {
      ++head;
      break;
    }
  }
  Word(s.head).store(head, std::memory_order_relaxed);
}

bool LocalLock::Alive(int member) const {
  if (member == member_) return true;
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = off_t(MemberByte(member));
  probe.l_len = 1;
  return fcntl(fd_.get(), F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
}

void LocalLock::ClearTheDead() {
  const int in_use = int(std::min<uint32_t>(shared_->members_in_use, kMembers));
  for (int i = 0; i < in_use; ++i)
    if (Word(shared_->member[i].state).load(std::memory_order_relaxed) != kIdle && !Alive(i))
      Clear(i);
}

// A member died holding the guard, perhaps halfway through a change. Each
// member's own state is whole (one store), and its place in the queue was
// set before it counted as waiting: the counts and the queue follow from
// them, in the order of the places.
void LocalLock::Rebuild() {
  Shared& s = *shared_;
  uint32_t exclusive = 0, shared = 0;
  int waiters[kMembers];
  int waiter_count = 0;
  uint32_t in_use = 0;
  for (int i = 0; i < kMembers; ++i) {
    Shared::Member& m = s.member[i];
    const bool alive = Alive(i);
    if (alive) in_use = uint32_t(i + 1);
    const uint32_t state = Word(m.state).load(std::memory_order_relaxed);
    if (state == kIdle) continue;
    if (!alive || (state != kWaiting && state != kHolding)) {
      Word(m.state).store(kIdle, std::memory_order_relaxed);
    } else if (state == kHolding) {
      ++(Mode(m.mode) == Mode::kExclusive ? exclusive : shared);
    } else {
      waiters[waiter_count++] = i;
    }
  }
  s.members_in_use = in_use;
  Word(s.exclusive_holders).store(exclusive, std::memory_order_relaxed);
  Word(s.shared_holders).store(shared, std::memory_order_relaxed);
  // The earliest place is the farthest behind the tail.
  std::sort(waiters, waiters + waiter_count, [&](int a, int b) {
    return s.tail - s.member[a].place > s.tail - s.member[b].place;
  });
  s.tail = 0;
  Word(s.head).store(0, std::memory_order_relaxed);
  for (int k = 0; k < waiter_count; ++k) {
    s.member[waiters[k]].place = s.tail;
    s.queue[s.tail++] = uint8_t(waiters[k]);
  }
  HandOn();
}

LocalLock::Outcome LocalLock::Acquire(Mode mode, const WaitLimit& limit) {
  switch (TakeGuard(limit)) {
    case Guard::kTaken: break;
    case Guard::kOver: return Outcome::kOver;
    case Guard::kBroken: return Outcome::kBroken;
  }
  Clear(member_);  // a place left by a wait that could not take the guard to leave
  if (Fits(mode) && !Starving(Clock::now())) {
    Hold(member_, mode);
    DropGuard();
    return Outcome::kTaken;
  }
  Enqueue(member_, mode);
  DropGuard();
  return Await(mode, limit);
}

// Spins for kSpin, taking the lock as soon as it is free, then naps, for
// longer and longer up to kLongestNap, and takes it if free after each nap;
// a nap ends at once when the lock is handed over, or the first in line is
// woken to be handed it, once the waiters take turns (it then spins). The deadline is looked at all along, the
// limit's question every kLookEvery; a wait that has seen the lock stand
// still for kLookEvery clears dead members (one may hold the lock, or stand
// ahead in the queue).
LocalLock::Outcome LocalLock::Await(Mode mode, const WaitLimit& limit) {
  static const bool spin = SeveralProcessors();
  Shared::Member& me = shared_->member[member_];
  const Clock::time_point start = Clock::now();
  // Spins from `spin_from` on (the start, or a wake-up before the nap's
  // end: the first in line woken to be handed the lock next), and while
  // the lock moves on once the waiters take turns and this one is first.
  Clock::time_point moved = start, spin_from = start, next_look = start + kLookEvery;
  Clock::duration nap = kFirstNap;
  uint32_t grants = Word(shared_->grants).load(std::memory_order_relaxed);
  for (;;) {
    if (Word(me.state).load(std::memory_order_acquire) == kHolding) return Outcome::kTaken;
    const Clock::time_point now = Clock::now();
    if (const uint32_t g = Word(shared_->grants).load(std::memory_order_relaxed); g != grants) {
      grants = g;
      moved = now;
    }
    if (now >= limit.deadline) return GiveUp();
    if (Fits(mode) && TakeGuard({now + kLookEvery}) == Guard::kTaken) {  // a glance first
      const bool taken = Word(me.state).load(std::memory_order_relaxed) == kHolding ||
                         TakeIfFree(mode, now);
      DropGuard();
      if (taken) return Outcome::kTaken;
    }
    const bool first_in_turn = now - start >= kStarving && now - moved < kSpin &&
                               me.place == Word(shared_->head).load(std::memory_order_relaxed);
    if (spin && (now - spin_from < kSpin || first_in_turn) && now < next_look) {
      SpinPause(now - spin_from);
      continue;
    }
    if (now >= next_look) {
      next_look = now + kLookEvery;
      if (limit.Over(now)) return GiveUp();
      if (now - moved >= kLookEvery && TakeGuard({now + kLookEvery}) == Guard::kTaken) {
        ClearTheDead();
        DropGuard();
      }
      continue;  // the state may have changed meanwhile
    }
    const Clock::time_point nap_end = std::min({now + nap, limit.deadline, next_look});
    Word(me.sleeping).store(1, std::memory_order_seq_cst);
    if (Word(me.state).load(std::memory_order_seq_cst) == kWaiting)
      FutexWait(me.state, kWaiting, nap_end - now);
    Word(me.sleeping).store(0, std::memory_order_relaxed);
    if (const Clock::time_point woke = Clock::now(); woke < nap_end) spin_from = woke;
    nap = std::min<Clock::duration>(nap * 2, kLongestNap);
  }
}

// A waiter takes a free lock as a newcomer would, or as the first in line
// once the waiters take turns.
bool LocalLock::TakeIfFree(Mode mode, Clock::time_point now) {
  if (!Fits(mode) || (Starving(now) && QueueHead() != member_)) return false;
  Leave(member_);
  Hold(member_, mode);
  return true;
}

// The lock may have been handed over in the meantime: then it is kept.
// Without the guard the place stays in the queue, to be cleared by this
// member's next Acquire or Release.
LocalLock::Outcome LocalLock::GiveUp() {
  if (TakeGuard({Clock::now() + kLookEvery}) != Guard::kTaken) return Outcome::kOver;
  if (Word(shared_->member[member_].state).load(std::memory_order_relaxed) == kHolding) {
    DropGuard();
    return Outcome::kTaken;
  }
  Clear(member_);
  DropGuard();
  return Outcome::kOver;
}

void LocalLock::Release() {
  if (TakeGuard({Clock::now() + kJoinWait}) != Guard::kTaken) return;
  Clear(member_);
  DropGuard();
}

void LocalLock::HoldGuardForTest() { TakeGuard({}); }

bool LocalLock::Alone() const { return Word(shared_->joined).load(std::memory_order_relaxed) <= 1; }

}  // namespace korvan::platform
