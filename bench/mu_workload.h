// mu_bench's workload, shared by the driver and its client processes: the
// keys each client owns, their records, the four patterns, and the report a
// client leaves for the driver.
//
// Client c owns the keys "cc:jjjjjjj" (its two-digit number, a colon, a
// seven-digit running number j). Keys already on file before a run are
// j = 0 .. prefilled-1 of every client; the keys a run adds continue from
// there in ascending order, so that each client appends to its own part of
// the tree while the clients' writes interleave. Ascending numbers keep
// nodes full: N x 20000 random keys would overflow the file's 64000 nodes
// at N = 16 (random insertion leaves nodes about a third full).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::bench {

inline constexpr int kKeyLength = 10;
inline constexpr int kMaxClients = 99;
// Keys in one file at most: well inside the engine's 64000 nodes of 15
// keys (ascending writes fill 14 of them).
inline constexpr long kMaxKeysOnFile = 700000;

struct Key {
  char text[kKeyLength + 1];  // zero-ended for printing
  std::string_view view() const { return {text, size_t(kKeyLength)}; }
};

// Client 0 .. 99, j 0 .. 9999999.
inline Key KeyOf(int client, long j) {
  Key k;
  k.text[0] = char('0' + client / 10);
  k.text[1] = char('0' + client % 10);
  k.text[2] = ':';
  for (int i = kKeyLength - 1; i > 2; --i, j /= 10) k.text[i] = char('0' + j % 10);
  k.text[kKeyLength] = '\0';
  return k;
}

// Never 0 (a reservation in multi-user mode) nor the end marker's 32500.
inline uint16_t RecordOf(int client, long j) {
  return uint16_t((long(client) * 7919 + j) % 32000 + 1);
}

enum class Pattern {
  kMissThenWrite,  // read key of a new key (misses; ours reserves it), then write key
  kWriteOnly,      // write key of new keys
  kReadOnly,       // read key of every key on file, in a shuffled order
  kMixed,          // 90 % read key of keys on file, 10 % write key of new keys
};
inline constexpr Pattern kPatterns[] = {Pattern::kMissThenWrite, Pattern::kWriteOnly,
                                        Pattern::kReadOnly, Pattern::kMixed};

// Short name on the command line, e.g. "miss-write".
const char* PatternName(Pattern p);
// The heading of its table.
const char* PatternTitle(Pattern p);
bool ParsePattern(std::string_view name, Pattern& p);

// Keys per client on file before a run of the pattern.
inline long PrefilledKeys(Pattern p, long keys) {
  return p == Pattern::kReadOnly || p == Pattern::kMixed ? keys : 0;
}

// The expected answer of one request.
enum class Answer : uint8_t {
  kOk,        // found (with the right record), or written
  kNotFound,  // a read of a key not on file
  kLocked,    // ours: 27; SQLite: busy after its timeout. The request is sent again.
  kWrong,     // anything else: the run fails
};

// What one client process leaves in its report file, followed by one
// uint32_t nanosecond latency per request sent.
struct ClientReport {
  int64_t start_ns = 0;  // CLOCK_MONOTONIC, right after the barrier
  int64_t end_ns = 0;    // after its last answer
  uint64_t requests = 0;  // sent, 27s and their repeats included
  uint64_t locked = 0;    // answers kLocked
  uint64_t wrong = 0;     // answers kWrong
  int64_t added = 0;      // new keys written: j = prefilled .. prefilled + added - 1
  char first_wrong[160] = {};  // what the first wrong answer was
};

std::string ReportPath(int client);

// Writes `report` and `latencies` to ReportPath(client); false on failure.
bool WriteReport(int client, const ClientReport& report, const std::vector<uint32_t>& latencies);
// Reads them back, appending the latencies; false with `why` on failure.
bool ReadReport(int client, ClientReport& report, std::vector<uint32_t>& latencies,
                std::string& why);

}  // namespace korvan::bench
