// The engine over real files read through their mapping: another process's
// writes are seen at once, a file shortened under the engine fails reads
// instead of crashing it, and the environment can turn mapping off.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "index/testing/harness.h"

namespace korvan::index::testing {
namespace {

// Unique 8-byte keys in random order.
std::vector<std::string> Keys(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::set<std::string> seen;
  std::vector<std::string> keys;
  while (int(keys.size()) < n) {
    std::string k(8, 'A');
    for (char& c : k) c = char('A' + rng() % 26);
    if (seen.insert(k).second) keys.push_back(k);
  }
  return keys;
}

TEST(MappedFiles, AnotherProcessesWritesAreSeenTheMomentTheyAreAcknowledged) {
  const std::vector<std::string> keys = Keys(3000, 1);
  Harness reader({.multi_user = true}, Backing::kMappedFiles);
  reader.CreateOpen("t.kys", 8, 'U');
  int acks[2];
  ASSERT_EQ(pipe(acks), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // The writer: the same files, its own engine in its own process with
    // its own open of the file; each key is acknowledged once its write
    // key has answered. _exit leaves the scratch directory to the reader.
    close(acks[0]);
    Harness& w = reader;
    if (w.Call(kClose).error != 0 || w.Open("t.kys") != 0) _exit(2);
    for (int i = 0; i < int(keys.size()); ++i) {
      if (w.Write(keys[i], i + 1) != 0) _exit(3);
      if (write(acks[1], &i, sizeof i) != ssize_t(sizeof i)) _exit(4);
    }
    _exit(w.Call(kClose).error);
  }
  close(acks[1]);
  // The writer holds the header lock for microseconds at a time, far within
  // the lock wait: no read answers 27.
  auto read_key = [&](const std::string& key) { return reader.Call(kReadKey, key); };
  int seen = 0, i;
  while (read(acks[0], &i, sizeof i) == ssize_t(sizeof i)) {
    ASSERT_EQ(i, seen);
    const Answer a = read_key(keys[i]);
    ASSERT_EQ(a.error, 0) << "acknowledged key " << i << " not found";
    ASSERT_EQ(a.record, i + 1);
    ++seen;
  }
  close(acks[0]);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  ASSERT_EQ(seen, int(keys.size()));
  EXPECT_TRUE(reader.disk().every_open_mapped());

  std::set<std::string> walked;
  for (Answer a = reader.Call(kFirst); a.error == 0; a = reader.Call(kNext)) walked.insert(a.key);
  EXPECT_EQ(walked, std::set<std::string>(keys.begin(), keys.end()));
}

// Another program cuts the file short under an open channel; the engine's
// known size still covers the lost part, so its reads there meet SIGBUS.
// Read key, next and previous meet the cut without harm to the service.
TEST(MappedFiles, AFileShortenedUnderTheEngineFailsReadsAndTheServiceGoesOn) {
  const long page = sysconf(_SC_PAGESIZE);
  const struct {
    bool multi_user;
    long cut_to;
    int error;  // what a read meeting the cut answers
  } cases[] = {{false, 2 * page, kReadFailed}, {true, 2 * page, kReadFailed},
               {true, 0, kCorruptHeader}};
  const std::vector<std::string> keys = Keys(3000, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE("multi-user " + std::to_string(c.multi_user) + ", cut to " +
                 std::to_string(c.cut_to));
    Harness h({.multi_user = c.multi_user}, Backing::kMappedFiles);
    h.CreateOpen("s.kys", 8, 'U');
    for (int i = 0; i < int(keys.size()); ++i) ASSERT_EQ(h.Write(keys[i], i + 1), 0);
    ASSERT_EQ(h.Call(kClose).error, 0);
    ASSERT_EQ(h.Open("s.kys"), 0);
    ASSERT_TRUE(h.disk().every_open_mapped());
    for (const std::string& k : keys) ASSERT_EQ(h.Call(kReadKey, k).error, 0);
    const std::vector<uint8_t> whole = h.Contents("s.kys");
    ASSERT_GT(long(whole.size()), 4 * page);

    const std::string path = h.disk().PathOf("s.kys");
    ASSERT_EQ(truncate(path.c_str(), c.cut_to), 0);
    int failed = 0;
    for (int i = 0; i < int(keys.size()); ++i) {
      const Answer a = h.Call(kReadKey, keys[i]);
      if (a.error == c.error) {
        ++failed;
        continue;
      }
      ASSERT_EQ(a.error, 0) << "key " << i;
      ASSERT_EQ(a.record, i + 1) << "key " << i;
    }
    EXPECT_GT(failed, 0);
    // Walks meet the cut as well, also where they answer from the node the
    // last read stopped at (single-user mode): each answer is the right
    // key or the failed read.
    const std::set<std::string> sorted(keys.begin(), keys.end());
    for (const bool forward : {true, false}) {
      std::string last;
      for (Answer a = h.Call(forward ? kFirst : kLast); a.error != kNotFound;
           a = h.Call(forward ? kNext : kPrevious)) {
        if (a.error == c.error) break;
        ASSERT_EQ(a.error, 0);
        ASSERT_TRUE(sorted.count(a.key)) << a.key;
        ASSERT_TRUE(last.empty() || (forward ? last < a.key : a.key < last)) << a.key;
        last = a.key;
      }
    }

    // The file back as it was: the same channel answers everything again.
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, whole.data(), whole.size(), 0), ssize_t(whole.size()));
    close(fd);
    for (int i = 0; i < int(keys.size()); ++i) {
      const Answer a = h.Call(kReadKey, keys[i]);
      ASSERT_EQ(a.error, 0) << "key " << i;
      ASSERT_EQ(a.record, i + 1);
    }
    std::vector<std::string> walked;
    for (Answer a = h.Call(kFirst); a.error == 0; a = h.Call(kNext)) walked.push_back(a.key);
    EXPECT_EQ(walked, std::vector<std::string>(sorted.begin(), sorted.end()));
    ASSERT_EQ(h.Call(kClose).error, 0);
  }
}

TEST(MappedFiles, TheEnvironmentTurnsMappingOffForTheDefaultReadPath) {
  const struct {
    const char* no_mmap;  // null: unset
    ReadPath path;
    bool mapped;
  } cases[] = {
      {nullptr, ReadPath::kDefault, true}, {"1", ReadPath::kDefault, false},
      {"0", ReadPath::kDefault, true},     {"1", ReadPath::kMapped, true},
      {nullptr, ReadPath::kPread, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("KORVAN_NO_MMAP=") + (c.no_mmap ? c.no_mmap : "(unset)"));
    if (c.no_mmap)
      setenv("KORVAN_NO_MMAP", c.no_mmap, 1);
    else
      unsetenv("KORVAN_NO_MMAP");
    ScratchFileApi files(c.path);
    const int handle = files.Open("e.kys", true, false);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(files.mapped(handle), c.mapped);
    const uint8_t bytes[] = {1, 2, 3, 4};
    ASSERT_TRUE(files.WriteAt(handle, 0, bytes, sizeof bytes));
    uint8_t back[8];
    ASSERT_EQ(files.ReadAt(handle, 0, back, sizeof back), ssize_t(sizeof bytes));
    EXPECT_EQ(std::memcmp(back, bytes, sizeof bytes), 0);
    files.Close(handle);
  }
  unsetenv("KORVAN_NO_MMAP");
}

}  // namespace
}  // namespace korvan::index::testing
