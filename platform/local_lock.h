// A lock that the processes of one user on one machine share through a
// named shared memory object (shm_open): many shared holders or one
// exclusive holder. A request that finds it free takes it at once; one
// that does not joins a queue, spins for a few tens of microseconds
// glancing at the lock, then naps between glances. Once the first in the
// queue has waited 4 ms, the waiters take turns: nobody takes the lock
// ahead of them, and each is handed it by the one before (a shared request
// behind a waiting exclusive one waits too). So no wait outlasts the turns
// of those ahead of it, while under ordinary load the lock goes to whoever
// is ready and never stands idle for a waiter that has yet to wake up.
//
// Every member (one per Join) keeps a byte-range lock on a byte of its own
// in the object while it is joined, which the kernel drops when it dies,
// and the lock's bookkeeping is guarded by a robust mutex. So a member that
// is killed at any moment, holding, waiting, or in the middle of the
// bookkeeping, is found and cleared by the others: a waiter that sees the
// lock stand still looks for dead members every 10 ms, and the next to
// take the guard after a death inside it rebuilds the bookkeeping from the
// members. No wait outlasts its WaitLimit, whatever the others do.
//
// The object is made with mode 0600 and used only when it belongs to this
// user: other users' processes never meet in it. The last member to leave
// removes its name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/unique_fd.h"
#include "platform/wait_limit.h"

namespace korvan::platform {

class LocalLock {
 public:
  enum class Mode : uint32_t { kShared = 1, kExclusive = 2 };
  enum class Outcome {
    kTaken,
    kOver,    // the wait's limit came first: nothing is held
    kBroken,  // the shared bookkeeping cannot be used; nothing is held
  };

  // Joins the lock named `name` (a file name without "/", in the shared
  // memory namespace), making it when there is none. Null when it cannot be
  // had: no shared memory, an object of that name that is not this user's
  // own, or every member's place taken.
  static std::unique_ptr<LocalLock> Join(const std::string& name);
  // Leaves (letting go of the lock if held); the last member removes the
  // name.
  ~LocalLock();
  LocalLock(const LocalLock&) = delete;
  LocalLock& operator=(const LocalLock&) = delete;

  // Waits for the lock in `mode`. Not while this member holds it already.
  Outcome Acquire(Mode mode, const WaitLimit& limit);
  // Lets go of the lock held, handing it to the next in line.
  void Release();

  // Whether no other member is joined, as last counted: a lock that only
  // this member uses orders no one, and a caller may leave it out (the
  // meeting never gives exclusion of its own). A member killed since the
  // last join counts until the next one joins.
  bool Alone() const;

  // For tests: takes the bookkeeping's guard and keeps it, as a member
  // killed in the middle of its bookkeeping would.
  void HoldGuardForTest();

  static constexpr int kMostMembers = 120;
  struct Shared;  // the object's layout (local_lock.cpp)

 private:
  enum class Guard { kTaken, kOver, kBroken };

  LocalLock(UniqueFd fd, Shared* shared, int member, std::string name);
  Guard TakeGuard(const WaitLimit& limit);
  // Lets go of the guard, then wakes the members that were handed the lock
  // while they slept.
  void DropGuard();
  void NoteWake(int member);
  // Whether the lock is free for `mode`; a glance without the guard.
  bool Fits(Mode mode) const;
  // Under the guard: ---
  void Hold(int member, Mode mode);
  void Enqueue(int member, Mode mode);
  // Takes `member` out of the holders or the queue; Clear then hands the
  // lock on.
  void Leave(int member);
  void Clear(int member);
  // The first member in the queue (-1: none), and whether it has waited so
  // long that the lock now goes to the waiters in turn.
  int QueueHead();
  bool Starving(WaitLimit::Clock::time_point now);
  // Hands the lock to the waiters at the head of the queue that fit.
  void HandOn();
  // Clears every member that holds or waits but has died.
  void ClearTheDead();
  // After a death inside the guard: the counts and the queue again from
  // the members.
  void Rebuild();
  // --- 
  bool Alive(int member) const;
  Outcome Await(Mode mode, const WaitLimit& limit);
  // Under the guard: takes the lock for this member, which waits, when it
  // may have it now.
  bool TakeIfFree(Mode mode, WaitLimit::Clock::time_point now);
  Outcome GiveUp();

  UniqueFd fd_;
  Shared* shared_;
  int member_;
  std::string name_;
  // Members handed the lock while they slept, woken once the guard is let
  // go; at most one per member.
  int to_wake_[kMostMembers];
  int to_wake_count_ = 0;
};

}  // namespace korvan::platform
