// share_bench: multi-user requests on an index file that two machines share
// through a network file system, beside the floor of the bare calls that a
// request makes on the same mount. Two mounts of one file system on this
// machine stand for the two machines:
//
//   tests/gluster/cluster.py run --set performance.quick-read=off --
//       sh -c 'share_bench "$MOUNT1" "$MOUNT2"'     (one command line)
//
// usage: share_bench DIR1 DIR2 [KEYS]   (KEYS per host, default 2000)
//
// One host is the engine in this process in multi-user mode through the
// POSIX file layer (what kelm runs, without its socket); two hosts are two
// processes, one per mount. Each host writes its own keys with the suite's
// pattern (read key that misses, then write key), then reads them back with
// read key. A request answered 27 (the header lock stayed held past its
// wait) is sent again and counted. Not part of make test.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "index/engine.h"
#include "index/file_api.h"
#include "index/file_locks.h"

namespace ix = korvan::index;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "share_bench: FAILED: %s\n", what.c_str());
  std::exit(1);
}

// The POSIX file layer, counting the calls that reach the file system.
class CountingFileApi final : public ix::FileApiWrapper {
 public:
  CountingFileApi() : FileApiWrapper(posix_) {}
  ssize_t ReadAt(int handle, uint32_t offset, void* buf, size_t n) override {
    ++calls.reads;
    return posix_.ReadAt(handle, offset, buf, n);
  }
  bool WriteAt(int handle, uint32_t offset, const void* buf, size_t n) override {
    ++calls.writes;
    return posix_.WriteAt(handle, offset, buf, n);
  }
  ix::LockOutcome TryLock(int handle, ix::LockKind kind, ix::LockRange range) override {
    ++calls.locks;
    return posix_.TryLock(handle, kind, range);
  }
  // A wait counts as one lock call: the header lock is free at once here.
  ix::LockOutcome LockWithin(int handle, ix::LockKind kind, ix::LockRange range,
                             const ix::LockWait& wait) override {
    ++calls.locks;
    return posix_.LockWithin(handle, kind, range, wait);
  }
  bool Unlock(int handle, ix::LockRange range) override {
    ++calls.unlocks;
    return posix_.Unlock(handle, range);
  }
  bool HasName(int handle) override {
    ++calls.stats;
    return posix_.HasName(handle);
  }

  struct Calls {
    uint64_t reads = 0, writes = 0, locks = 0, unlocks = 0, stats = 0;
  } calls;

 private:
  ix::PosixFileApi posix_;
};

class Host {
 public:
  explicit Host(const std::string& path) : engine_(files_, {.channels = 2, .multi_user = true}) {
    std::memcpy(b_.file_name, path.data(), std::min(path.size(), sizeof b_.file_name - 1));
  }
  int Call(int function, const std::string& key, int record) {
    const Clock::time_point start = Clock::now();
    for (;;) {
      b_.function = int16_t(function);
      std::memset(b_.key_in, 0, sizeof b_.key_in);
      std::memcpy(b_.key_in, key.data(), key.size());
      b_.record_in = int16_t(record);
      engine_.Dispatch(b_);
      if (b_.error != ix::kLocked) {
        ++requests;
        return b_.error;
      }
      ++locked;
      if (Seconds(start) > 10) Fail("a request answered 27 for 10 s: " + key);
    }
  }
  int record_out() const { return uint16_t(b_.record_out); }
  CountingFileApi& files() { return files_; }

  uint64_t requests = 0, locked = 0;

 private:
  CountingFileApi files_;
  ix::Engine engine_;
  ix::RequestBlock b_;
};

std::string KeyOf(char host, int i) {
  char key[16];
  std::snprintf(key, sizeof key, "%c%07d", host, (i * 7919) % 10000000);
  return key;
}

struct PhaseResult {
  double seconds = 0;
  uint64_t requests = 0, locked = 0;
  CountingFileApi::Calls calls;
};

// Runs `requests` on host `h`, timed, with the calls it made.
template <typename Requests>
PhaseResult Timed(Host& h, Requests requests) {
  const CountingFileApi::Calls before = h.files().calls;
  const uint64_t answered = h.requests, locked = h.locked;
  const Clock::time_point start = Clock::now();
  requests();
  const CountingFileApi::Calls& after = h.files().calls;
  return {Seconds(start), h.requests - answered, h.locked - locked,
          {after.reads - before.reads, after.writes - before.writes, after.locks - before.locks,
           after.unlocks - before.unlocks, after.stats - before.stats}};
}

// Writes KEYS keys with read key (a miss, which reserves) then write key.
PhaseResult WritePhase(Host& h, char name, int keys) {
  return Timed(h, [&] {
    for (int i = 0; i < keys; ++i) {
      const std::string key = KeyOf(name, i);
      if (int e = h.Call(ix::kReadKey, key, 0); e != ix::kNotFound)
        Fail("read key of new key " + key + " answered " + std::to_string(e));
      if (int e = h.Call(ix::kWriteKey, key, i % 30000 + 1); e != 0)
        Fail("write key " + key + " answered " + std::to_string(e));
    }
  });
}

PhaseResult ReadPhase(Host& h, char name, int keys) {
  return Timed(h, [&] {
    for (int i = 0; i < keys; ++i) {
      const std::string key = KeyOf(name, i);
      if (h.Call(ix::kReadKey, key, 0) != 0 || h.record_out() != i % 30000 + 1)
        Fail("read key " + key + " did not find its record");
    }
  });
}

void CreateFile(const std::string& path) {
  ix::PosixFileApi files;
  ix::Engine engine(files, {});
  ix::RequestBlock b;
  std::memcpy(b.file_name, path.data(), std::min(path.size(), sizeof b.file_name - 1));
  b.key_length = 8;
  b.duplicate_flag = 'U';
  b.function = ix::kCreate;
  engine.Dispatch(b);
  if (b.error != 0) Fail("create " + path + " answered " + std::to_string(b.error));
}

// Microseconds of one bare call on the mount, averaged over `n`, as the
// engine makes it: a header lock taken and let go, a 256-byte pread at a
// random block after the client's pages were dropped, a 256-byte pwrite.
struct Floor {
  double lock = 0, unlock = 0, pread = 0, pwrite = 0;
};

Floor MeasureFloor(const std::string& path, int n) {
  const int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) Fail("open " + path);
  const off_t blocks = ::lseek(fd, 0, SEEK_END) / 256;
  std::mt19937 rng(7);
  Floor f;
  struct flock l = {};
  l.l_whence = SEEK_SET;
  l.l_len = 256;
  double lock = 0, unlock = 0;
  for (int i = 0; i < n; ++i) {
    Clock::time_point t = Clock::now();
    l.l_type = F_WRLCK;
    if (::fcntl(fd, F_OFD_SETLK, &l) != 0) Fail("lock");
    lock += Seconds(t);
    t = Clock::now();
    l.l_type = F_UNLCK;
    (void)::fcntl(fd, F_OFD_SETLK, &l);
    unlock += Seconds(t);
  }
  f.lock = lock / n * 1e6;
  f.unlock = unlock / n * 1e6;
  char buf[256];
  double read = 0;
  for (int i = 0; i < n; ++i) {
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    const off_t at = off_t(rng() % blocks) * 256;
    const Clock::time_point t = Clock::now();
    if (::pread(fd, buf, sizeof buf, at) != ssize_t(sizeof buf)) Fail("pread");
    read += Seconds(t);
  }
  f.pread = read / n * 1e6;
  double write = 0;
  for (int i = 0; i < n; ++i) {
    const off_t at = off_t(rng() % blocks) * 256;
    // The block's own bytes go back: the file stays as it was.
    if (::pread(fd, buf, sizeof buf, at) != ssize_t(sizeof buf)) Fail("pread");
    const Clock::time_point w = Clock::now();
    if (::pwrite(fd, buf, sizeof buf, at) != ssize_t(sizeof buf)) Fail("pwrite");
    write += Seconds(w);
  }
  f.pwrite = write / n * 1e6;
  ::close(fd);
  return f;
}

// The tree's height: from the root (header word at 10) down the first
// key's left child.
int Height(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  uint8_t block[256];
  if (fd < 0 || ::pread(fd, block, 256, 0) != 256) Fail("read header of " + path);
  const int keys_per_node = block[16] | block[17] << 8, length = block[12] | block[13] << 8;
  int height = 0;
  for (unsigned node = unsigned(block[10] | block[11] << 8); node != 0; ++height) {
    if (::pread(fd, block, 256, off_t(node - 1) * 256) != 256) Fail("read node");
    const uint8_t* link = block + 4 + keys_per_node * length;
    node = unsigned(link[0] | link[1] << 8);
  }
  ::close(fd);
  return height;
}

void PrintPhase(const char* what, const PhaseResult& r, double floor_us) {
  const double per = r.seconds / double(r.requests) * 1e6;
  std::printf("%-34s %8.0f requests/s  %7.1f us  floor %7.1f us  %5.2fx  calls/request: "
              "%.2f lock %.2f unlock %.2f pread %.2f pwrite  27s %llu\n",
              what, double(r.requests) / r.seconds, per, floor_us, per / floor_us,
              double(r.calls.locks) / double(r.requests), double(r.calls.unlocks) / double(r.requests),
              double(r.calls.reads) / double(r.requests), double(r.calls.writes) / double(r.requests),
              static_cast<unsigned long long>(r.locked));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: share_bench DIR1 DIR2 [KEYS]\n");
    return 2;
  }
  const std::string dir1 = argv[1], dir2 = argv[2];
  const int keys = argc > 3 ? std::atoi(argv[3]) : 2000;
  // The engine's file names are at most 40 bytes: work from DIR1.
  const std::string name = "BENCH.KYS";
  if (::chdir(dir1.c_str()) != 0) Fail("cd " + dir1);
  CreateFile(name);

  // One host: writes, then reads.
  PhaseResult one_write, one_read;
  {
    Host h(name);
    if (h.Call(ix::kOpen, "", 0) != 0) Fail("open");
    one_write = WritePhase(h, 'A', keys);
    one_read = ReadPhase(h, 'A', keys);
  }
  const int height = Height(name);
  const Floor floor = MeasureFloor(name, 1000);
  std::printf("share_bench: %d keys per host, %s and %s, tree height %d after one host\n", keys,
              dir1.c_str(), dir2.c_str(), height);
  std::printf("floor of one call on %s: lock %.1f us, unlock %.1f us, pread %.1f us (after dropping "
              "the client's pages), pwrite %.1f us\n",
              dir1.c_str(), floor.lock, floor.unlock, floor.pread, floor.pwrite);
  // What a request needs: the lock, the header, one node per level of the
  // tree as it stood (measured at the end of the phase), its writes, the
  // unlock.
  auto needed = [&](const PhaseResult& r, int levels) {
    const double writes = double(r.calls.writes) / double(r.requests);
    return floor.lock + floor.unlock + (1 + levels) * floor.pread + writes * floor.pwrite;
  };
  PrintPhase("one host: read miss, write key", one_write, needed(one_write, height));
  PrintPhase("one host: read key", one_read, needed(one_read, height));
  std::fflush(stdout);

  // Two hosts, one per mount, at once: each its own keys.
  int ready[2], go[2], done[2];
  if (::pipe(ready) != 0 || ::pipe(go) != 0 || ::pipe(done) != 0) Fail("pipe");
  const std::string dirs[2] = {dir1, dir2};
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    if ((children[child] = ::fork()) == 0) {
      if (::chdir(dirs[child].c_str()) != 0) Fail("cd " + dirs[child]);
      Host h(name);
      if (h.Call(ix::kOpen, "", 0) != 0) Fail("open");
      (void)!::write(ready[1], "r", 1);
      char c;
      (void)!::read(go[0], &c, 1);
      const PhaseResult w = WritePhase(h, char('B' + child), keys);
      const PhaseResult r = ReadPhase(h, char('B' + child), keys);
      const PhaseResult both[2] = {w, r};
      (void)!::write(done[1], both, sizeof both);
      _exit(0);
    }
  }
  // A host that fails ends its process: its pipes' ends go with it.
  ::close(ready[1]);
  ::close(done[1]);
  char c;
  for (int i = 0; i < 2; ++i)
    if (::read(ready[0], &c, 1) != 1) Fail("a host of two did not start");
  const Clock::time_point start = Clock::now();
  (void)!::write(go[1], "gg", 2);
  PhaseResult two[2][2];
  for (int i = 0; i < 2; ++i) {
    if (::read(done[0], two[i], sizeof two[i]) != ssize_t(sizeof two[i])) {
      for (pid_t child : children) ::kill(child, SIGKILL);
      Fail("a host of two failed");
    }
  }
  const double together = Seconds(start);
  for (int i = 0; i < 2; ++i) ::wait(nullptr);

  const uint64_t requests = two[0][0].requests + two[0][1].requests + two[1][0].requests + two[1][1].requests;
  const uint64_t locked = two[0][0].locked + two[0][1].locked + two[1][0].locked + two[1][1].locked;
  std::printf("%-34s %8.0f requests/s  (both hosts together; each %.0f), 27s %llu\n",
              "two hosts, one per mount", double(requests) / together,
              double(requests) / together / 2, static_cast<unsigned long long>(locked));
  return 0;
}
