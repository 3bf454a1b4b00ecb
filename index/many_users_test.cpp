// Many programs on one real file at once, each its own engine (its own
// host) in a thread or a process of its own, some meeting in the local lock
// and some with the byte-range lock only: readers beside writers see only
// whole requests, and a host killed at any moment leaves the others a file
// they go on with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "index/check.h"
#include "index/testing/program.h"

namespace korvan::index::testing {
namespace {

// Every key's record follows from the key, so that any reader can tell a
// right answer from a torn one.
uint16_t RecordOf(const std::string& key) {
  uint32_t h = 2166136261u;
  for (char c : key) h = (h ^ uint8_t(c)) * 16777619u;
  return uint16_t(h % 30000 + 1);
}

std::string Padded(std::string key, size_t length) {
  key.resize(length, '\0');
  return key;
}

LocalLayer LayerOf(int i) { return i % 2 == 0 ? LocalLayer::kOn : LocalLayer::kOff; }

// The keys of a file (key lengths as stored) and whether it has damage; a
// host killed in the middle of a request may leave leftovers, never damage.
std::map<std::string, uint16_t> KeysOnFile(const std::string& path, bool& damaged) {
  const check::CheckResult r = check::CheckIndexFile(path, {.collect_keys = true});
  damaged = !r.readable || r.damaged();
  for (const check::Problem& p : r.problems)
    if (p.category == check::Category::kDamage) ADD_FAILURE() << p.text;
  std::map<std::string, uint16_t> keys;
  for (const check::KeyEntry& e : r.keys) keys[std::string(e.key.begin(), e.key.end())] = e.record;
  return keys;
}

struct FileShape {
  int key_length;
  const char* name;
};

// Writers reserve and write keys of their own and delete some again, the
// suite's way, splitting nodes all the time; readers beside them read a set
// of keys that nobody changes, and walk the whole file both ways. No reader
// may miss a stable key, see a key twice or out of order, or see a record
// that is not its key's (0 only for a reservation in the middle of its
// writer's pattern); no request may answer 27. Half the programs meet in
// the local lock, half take the byte-range lock only.
TEST(ManyUsers, ReadersBesideWritersSeeOnlyWholeRequests) {
  for (const FileShape shape : {FileShape{8, "15 keys a node"}, FileShape{60, "3 keys a node"}}) {
    SCOPED_TRACE(shape.name);
    SharedDir dir;
    const std::string path = dir / "m.kys";
    const size_t l = size_t(shape.key_length);
    std::set<std::string> stable;
    {
      Program maker;
      ASSERT_EQ(maker.Create(path, shape.key_length, 'U'), 0);
      ASSERT_EQ(maker.Open(path), 0);
      for (int i = 0; i < 150; ++i) {
        const std::string key = "S" + NumKey(i * 7, 5);
        ASSERT_EQ(maker.Call(kWriteKey, key, RecordOf(key)).error, 0);
        stable.insert(Padded(key, l));
      }
    }
    constexpr int kWriters = 3, kReaders = 3, kKeysEach = 1000;
    std::atomic<int> writers_left{kWriters}, walks_beside_writers{0};
    std::vector<std::set<std::string>> written(kWriters);
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
      threads.emplace_back([&, w] {
        struct Done {
          std::atomic<int>& left;
          ~Done() { --left; }
        } done{writers_left};  // also when an assertion ends the writer
        Program p({.multi_user = true}, LayerOf(w));
        ASSERT_EQ(p.Open(path), 0);
        std::mt19937 rng(uint32_t(w + 1));
        std::set<std::string>& mine = written[size_t(w)];
        for (int i = 0; i < kKeysEach; ++i) {
          // Keys of all writers interleave with each other and with the
          // stable ones ("S...").
          const std::string key =
              std::string(1, char('A' + rng() % 26)) + NumKey(i, 4) + "-" + char('0' + w);
          ASSERT_EQ(p.Call(kReadKey, key).error, kNotFound) << key;
          ASSERT_EQ(p.Call(kWriteKey, key, RecordOf(key)).error, 0) << key;
          mine.insert(Padded(key, l));
          if (rng() % 4 == 0) {
            auto victim = mine.begin();
            std::advance(victim, rng() % mine.size());
            ASSERT_EQ(p.Call(kDeleteKey, *victim).error, 0);
            mine.erase(victim);
          }
        }
      });
    }
    for (int r = 0; r < kReaders; ++r) {
      threads.emplace_back([&, r] {
        Program p({.multi_user = true}, LayerOf(r + 1));
        ASSERT_EQ(p.Open(path), 0);
        std::mt19937 rng(uint32_t(100 + r));
        auto check_record = [&](const Answer& a) {
          const bool reservation = a.record == 0 && !stable.count(a.key);
          ASSERT_TRUE(a.record == RecordOf(a.key.substr(0, a.key.find('\0'))) || reservation)
              << "record " << a.record << " of " << a.key;
        };
        while (writers_left > 0) {
          ++walks_beside_writers;
          for (int k = 0; k < 20; ++k) {
            const std::string& key = *std::next(stable.begin(), long(rng() % stable.size()));
            const Answer a = p.Call(kReadKey, key);
            ASSERT_EQ(a.error, 0) << "stable key " << key;
            ASSERT_EQ(a.record, RecordOf(key.substr(0, key.find('\0'))));
          }
          const bool forward = rng() % 2 == 0;
          std::vector<std::string> walked;
          for (Answer a = p.Call(forward ? kFirst : kLast); a.error != kNotFound;
               a = p.Call(forward ? kNext : kPrevious)) {
            ASSERT_EQ(a.error, 0);
            check_record(a);
            if (!walked.empty()) {
              ASSERT_TRUE(forward ? walked.back() < a.key : walked.back() > a.key)
                  << walked.back() << " then " << a.key;
            }
            walked.push_back(a.key);
          }
          size_t found = 0;
          for (const std::string& key : walked) found += stable.count(key);
          ASSERT_EQ(found, stable.size()) << "a walk missed stable keys";
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_GT(walks_beside_writers, kReaders) << "the readers hardly met the writers";
    bool damaged = false;
    const std::map<std::string, uint16_t> on_file = KeysOnFile(path, damaged);
    EXPECT_FALSE(damaged);
    std::map<std::string, uint16_t> expected;
    for (const std::string& key : stable) expected[key] = RecordOf(key.substr(0, key.find('\0')));
    for (const std::set<std::string>& keys : written)
      for (const std::string& key : keys) expected[key] = RecordOf(key.substr(0, key.find('\0')));
    EXPECT_EQ(on_file, expected);
  }
}

// A host killed (SIGKILL) at a random moment of its work, with the header
// lock held most of the time, under either lock path; the other host, under
// either, goes on at once (no 27, every answer right). Afterwards the file
// holds no damage, every key the killed host had acknowledged with its
// record, and of its other keys at most the one it was writing.
TEST(ManyUsers, AHostKilledAtAnyMomentLeavesTheOthersAFileToGoOnWith) {
  for (LocalLayer victim_layer : {LocalLayer::kOn, LocalLayer::kOff}) {
    for (LocalLayer survivor_layer : {LocalLayer::kOn, LocalLayer::kOff}) {
      SCOPED_TRACE(std::string("killed host ") + (victim_layer == LocalLayer::kOn ? "local" : "byte-range") +
                   ", survivor " + (survivor_layer == LocalLayer::kOn ? "local" : "byte-range"));
      SharedDir dir;
      const std::string path = dir / "k.kys";
      ASSERT_EQ(Program(EngineOptions{}).Create(path, 20, 'U'), 0);
      int acks[2];
      ASSERT_EQ(pipe(acks), 0);
      const pid_t victim = fork();
      ASSERT_GE(victim, 0);
      if (victim == 0) {
        // The victim: the suite's pattern on keys V0000..., each index sent
        // once its write key has answered; it runs until it is killed.
        close(acks[0]);
        Program p({.multi_user = true}, victim_layer);
        if (p.Open(path) != 0) _exit(2);
        for (int i = 0;; ++i) {
          const std::string key = "V" + NumKey(i, 6);
          if (p.Call(kReadKey, key).error != kNotFound) _exit(3);
          if (p.Call(kWriteKey, key, RecordOf(key)).error != 0) _exit(4);
          if (write(acks[1], &i, sizeof i) != ssize_t(sizeof i)) _exit(5);
        }
      }
      close(acks[1]);
      Program survivor({.multi_user = true}, survivor_layer);
      ASSERT_EQ(survivor.Open(path), 0);
      // Killed once it has acknowledged this many keys, while both work.
      std::mt19937 rng{uint32_t(victim)};
      const int kill_after = 20 + int(rng() % 200);
      ASSERT_EQ(fcntl(acks[0], F_SETFL, O_NONBLOCK), 0);
      int acknowledged = 0, index;
      auto collect_acks = [&] {
        while (read(acks[0], &index, sizeof index) == ssize_t(sizeof index)) acknowledged = index + 1;
      };
      std::set<std::string> mine;
      auto step = [&](int i) {
        const std::string key = "M" + NumKey(i, 6);
        ASSERT_EQ(survivor.Call(kReadKey, key).error, kNotFound) << key;
        ASSERT_EQ(survivor.Call(kWriteKey, key, RecordOf(key)).error, 0) << key;
        mine.insert(Padded(key, 20));
      };
      int i = 0;
      for (; acknowledged < kill_after; ++i) {
        step(i);
        collect_acks();
      }
      ASSERT_EQ(kill(victim, SIGKILL), 0);
      int status = 0;
      ASSERT_EQ(waitpid(victim, &status, 0), victim);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the killed host ended by itself: " << status;
      for (const int more = i + 200; i < more; ++i) step(i);

      collect_acks();
      close(acks[0]);
      bool damaged = false;
      std::map<std::string, uint16_t> on_file = KeysOnFile(path, damaged);
      EXPECT_FALSE(damaged);
      for (const std::string& key : mine) {
        EXPECT_EQ(on_file[key], RecordOf(key.substr(0, key.find('\0')))) << key;
        on_file.erase(key);
      }
      for (int v = 0; v < acknowledged; ++v) {
        const std::string key = Padded("V" + NumKey(v, 6), 20);
        EXPECT_EQ(on_file[key], RecordOf(key.substr(0, key.find('\0')))) << key;
        on_file.erase(key);
      }
      // The key in hand when the host died: reserved (record 0) or written.
      const std::string in_hand = Padded("V" + NumKey(acknowledged, 6), 20);
      if (on_file.count(in_hand)) {
        const uint16_t record = on_file[in_hand];
        EXPECT_TRUE(record == 0 || record == RecordOf(in_hand.substr(0, 7))) << record;
        on_file.erase(in_hand);
      }
      EXPECT_TRUE(on_file.empty()) << on_file.size() << " keys nobody wrote, first "
                                   << on_file.begin()->first;
    }
  }
}

}  // namespace
}  // namespace korvan::index::testing
