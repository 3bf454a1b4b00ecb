/*
 * Drives one benchmark client from its arguments to its written report. RunClient opens the store
 * and passes the barrier before it takes the start time, so neither is part of the measured run.
 * RunPattern then chooses which keys to read or write, and Session sends those requests one at a
 * time, checks the answers and fills the report and the latencies. The report's count of added
 * keys also decides which key is written next.
 */
#include "bench/mu_client.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/mu_store.h"
#include "bench/mu_workload.h"

namespace korvan::bench {
namespace {

// A request that answers "locked" this many times in a row is a wrong
// answer: nothing in the workload holds a lock that long.
constexpr int kMaxLockedInARow = 1000;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const char* AnswerText(Answer a) {
  switch (a) {
    case Answer::kOk: return "found";
    case Answer::kNotFound: return "not found";
    case Answer::kLocked: return "locked";
    case Answer::kWrong: return "a wrong answer";
  }
  return "?";
}

// One client's requests, each timed on its own and checked against what it
// must answer.
class Session {
 public:
  Session(StoreClient& store, int client, long prefilled, ClientReport& report,
          std::vector<uint32_t>& latencies)
      : store_(store), client_(client), prefilled_(prefilled), report_(report),
        latencies_(latencies) {}

  // Read key of key j of this client, which must answer `want` (and, when
  // found, the key's record).
  void Read(long j, Answer want) {
    const Key key = KeyOf(client_, j);
    uint16_t record = 0;
    const Answer got = Send([&] { return store_.Read(key, record); });
    if (got == want && (got != Answer::kOk || record == RecordOf(client_, j))) return;
    if (got == Answer::kWrong) return Wrong("read key", key, store_.LastCode());
    // An answer equal to `want` gets this far only when the key was found but its record differs.
    if (got == want) {
      return Wrong("read key", key, "record " + std::to_string(record) + ", not " +
                                        std::to_string(RecordOf(client_, j)));
    }
    Wrong("read key", key, std::string(AnswerText(got)) + ", not " + AnswerText(want));
  }

  // Write key of this client's next new key.
  void WriteNew() {
    // A client's keys stay free of gaps: with 100 prefilled and 3 added, the next is j = 103.
    // `added` grows only after kOk, so a failed write leaves the same j to the next call, and a
    // plain count per client is enough for Verify.
    const long j = prefilled_ + report_.added;
    const Key key = KeyOf(client_, j);
    if (Send([&] { return store_.Write(key, RecordOf(client_, j)); }) != Answer::kOk) {
      return Wrong("write key", key, store_.LastCode());
    }
    ++report_.added;
  }

 private:
  // Sends one request, and sends it again while it answers kLocked; every
  // request sent is timed and counted.
  template <typename Request>
  Answer Send(Request request) {
    // The first 999 kLocked answers each lead to another try; the 1000th is turned into kWrong,
    // and Read or WriteNew then reports the store's last code.
    for (int in_a_row = 1;; ++in_a_row) {
      const int64_t start = NowNs();
      const Answer answer = request();
      const int64_t took = NowNs() - start;
      // Capped at 32 bits of nanoseconds, about 4.29 s: a request of 5 s is kept as 4294967295
      // instead of wrapping round to about 0.7 s.
      latencies_.push_back(uint32_t(std::min<int64_t>(took, UINT32_MAX)));
      ++report_.requests;
      if (answer != Answer::kLocked) return answer;
      ++report_.locked;
      if (in_a_row == kMaxLockedInARow) return Answer::kWrong;
    }
  }

  void Wrong(const char* what, const Key& key, const std::string& detail) {
    // Each failure is counted, but only the first is described; snprintf cuts the text to the size
    // of first_wrong.
    if (report_.wrong++ > 0) return;
    std::snprintf(report_.first_wrong, sizeof report_.first_wrong, "client %d: %s %s: %s",
                  client_, what, key.text, detail.c_str());
  }

  StoreClient& store_;
  const int client_;
  const long prefilled_;
  ClientReport& report_;
  std::vector<uint32_t>& latencies_;
};

void RunPattern(Pattern pattern, long keys, Session& session, std::mt19937_64& rng) {
  switch (pattern) {
    case Pattern::kMissThenWrite:
      for (long i = 0; i < keys; ++i) {
        // Key i must still be missing here: with nothing prefilled, the WriteNew that follows
        // writes this same j, as long as no earlier write failed.
        session.Read(i, Answer::kNotFound);
        session.WriteNew();
      }
      return;
    case Pattern::kWriteOnly:
      for (long i = 0; i < keys; ++i) session.WriteNew();
      return;
    case Pattern::kReadOnly: {
      // Shuffling the full list reads each j below `keys` exactly once; independent draws would
      // repeat some and leave others out.
      std::vector<long> order(static_cast<size_t>(keys));
      std::iota(order.begin(), order.end(), 0L);
      std::shuffle(order.begin(), order.end(), rng);
      for (long j : order) session.Read(j, Answer::kOk);
      return;
    }
    case Pattern::kMixed:
      for (long i = 0; i < keys; ++i) {
        if (rng() % 10 == 0) {
          session.WriteNew();
        } else {
          // Reads draw j from 0 to keys - 1 and expect a hit, so those keys have to be on file
          // from the start.
          session.Read(long(rng() % uint64_t(keys)), Answer::kOk);
        }
      }
      return;
  }
}

bool ParseNumber(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  // Only errno tells an overflow from a genuine LONG_MAX, so it is cleared first. An empty text
  // fails on end == text, and "12x" on the character left at end.
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

// Writes the byte that says ready, then waits until the go pipe ends.
bool Barrier(int ready_fd, int go_fd) {
  if (::write(ready_fd, "r", 1) != 1) return false;
  ::close(ready_fd);
  char byte;
  ssize_t got;
  // The read returns 0 only once the last write end of the pipe is closed, whichever process holds
  // it; a signal just starts the wait again.
  while ((got = ::read(go_fd, &byte, 1)) < 0 && errno == EINTR) {
  }
  ::close(go_fd);
  return got == 0;
}

}  // namespace

int RunClient(int argc, char** argv) {
  long client = 0, keys = 0, ready_fd = 0, go_fd = 0;
  Pattern pattern;
  std::unique_ptr<Store> store;
  if (argc != 7 || !(store = MakeStore(argv[1])) || !ParsePattern(argv[2], pattern) ||
      !ParseNumber(argv[3], 0, kMaxClients - 1, client) ||
      !ParseNumber(argv[4], 1, kMaxKeysOnFile, keys) ||
      !ParseNumber(argv[5], 0, 1 << 20, ready_fd) || !ParseNumber(argv[6], 0, 1 << 20, go_fd)) {
    std::fprintf(stderr,
                 "usage: mu_bench --client STORE PATTERN CLIENT KEYS READY_FD GO_FD "
                 "(started by mu_bench itself)\n");
    return 2;
  }
  const int c = int(client);
  std::string why;
  std::unique_ptr<StoreClient> connection = store->Open(why);
  if (!connection) {
    std::fprintf(stderr, "mu_bench client %d (%s): %s\n", c, store->name(), why.c_str());
    return 1;
  }
  ClientReport report;
  std::vector<uint32_t> latencies;
  // Two requests a key, as kMissThenWrite sends, plus 64 for repeats after kLocked: 1000 keys
  // reserve 2064 entries, before the timed run begins.
  latencies.reserve(size_t(2 * keys + 64));
  Session session(*connection, c, PrefilledKeys(pattern, keys), report, latencies);
  std::mt19937_64 rng(uint64_t(20240611 + c));
  if (!Barrier(int(ready_fd), int(go_fd))) {
    std::fprintf(stderr, "mu_bench client %d: the barrier failed\n", c);
    return 1;
  }
  report.start_ns = NowNs();
  RunPattern(pattern, keys, session, rng);
  report.end_ns = NowNs();
  connection.reset();  // closed before the driver looks at the files
  if (!WriteReport(c, report, latencies)) {
    std::fprintf(stderr, "mu_bench client %d: cannot write its report\n", c);
    return 1;
  }
  // Wrong answers leave the exit status at 0; they are told through the report's own count.
  return 0;
}

}  // namespace korvan::bench
