/*
 * Times bare lock, statx and write calls made by several processes at once. MeasureFloor sizes the
 * file, forks the processes and holds them on a pipe until it closes the write end; each then runs
 * FloorRequests and answers through its exit status. A single failed process makes the whole
 * result 0.
 */
#include "bench/mu_floor.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include "index/file_locks.h"
#include "platform/ofd_lock.h"

namespace korvan::bench {
namespace {

constexpr int kBlocks = 64;  // node writes go round these blocks after the header

bool FloorRequests(FloorKind kind, long requests, const std::string& path) {
  // OFD locks belong to the open file description, so each process opens the file itself; a
  // descriptor shared through fork would never conflict with its copies.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const index::LockRange presence = index::kPresenceLock, header = index::kHeaderLock;
  if (platform::SetOfdLock(fd, F_RDLCK, presence.offset, presence.length) != 0) return false;
  uint8_t node[128] = {1};
  for (long i = 0; i < requests; ++i) {
    const bool write = kind == FloorKind::kWrite;
    while (platform::SetOfdLock(fd, write ? F_WRLCK : F_RDLCK, header.offset, header.length) != 0) {
      if (errno != EAGAIN && errno != EACCES) return false;
      ::sched_yield();
    }
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_NLINK, &sx) != 0) return false;
    // Offsets run from 256 (i = 0) to 16384 (i = 63) and then start again, inside the 16640 bytes
    // that MeasureFloor set aside, so no write extends the file.
    if (write && ::pwrite(fd, node, sizeof node, off_t(256) * (1 + i % kBlocks)) !=
                     ssize_t(sizeof node))
      return false;
    if (platform::SetOfdLock(fd, F_UNLCK, header.offset, header.length) != 0) return false;
  }
  ::close(fd);
  return true;
}

}  // namespace

double MeasureFloor(FloorKind kind, int processes, long requests, const std::string& path) {
  const int made = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (made < 0 || ::ftruncate(made, off_t(256) * (1 + kBlocks)) != 0) return 0;
  ::close(made);
  int go[2];
  if (::pipe2(go, O_CLOEXEC) != 0) return 0;
  std::vector<pid_t> pids;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = ::fork();
    // The child drops its copy of the write end first; otherwise its own read would never see the
    // pipe end.
    if (pid == 0) {
      ::close(go[1]);
      char byte;
      while (::read(go[0], &byte, 1) < 0) {
      }
      ::_exit(FloorRequests(kind, requests, path) ? 0 : 1);
    }
    if (pid > 0) pids.push_back(pid);
  }
  ::close(go[0]);
  const auto start = std::chrono::steady_clock::now();
  ::close(go[1]);  // every process starts at its end
  // A failed fork leaves pids short; the processes that did start are still released and waited
  // for.
  bool ok = int(pids.size()) == processes;
  for (pid_t pid : pids) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? double(processes) * double(requests) / seconds : 0;
}

}  // namespace korvan::bench
