/*
 * Maps patterns to their names and back, and carries one client's results to the driver in a raw
 * binary file. WriteReport puts down the ClientReport struct and then the latencies; ReadReport
 * takes the count of latencies from the struct's `requests`, so the two must agree. Both use a
 * relative path, so writer and reader need the same working directory.
 */
#include "bench/mu_workload.h"

#include <fstream>

namespace korvan::bench {

const char* PatternName(Pattern p) {
  switch (p) {
    case Pattern::kMissThenWrite: return "miss-write";
    case Pattern::kWriteOnly: return "write";
    case Pattern::kReadOnly: return "read";
    case Pattern::kMixed: return "mixed";
  }
  return "?";
}

const char* PatternTitle(Pattern p) {
  switch (p) {
    case Pattern::kMissThenWrite:
      return "read key of a new key (a miss), then write key of it: 2 requests a key";
    case Pattern::kWriteOnly: return "write key of new keys";
    case Pattern::kReadOnly: return "read key of keys on file, each once, in a shuffled order";
    case Pattern::kMixed: return "90 % read key of keys on file, 10 % write key of new keys";
  }
  return "?";
}

bool ParsePattern(std::string_view name, Pattern& p) {
  // An unknown name leaves `p` untouched.
  for (Pattern candidate : kPatterns) {
    if (name == PatternName(candidate)) {
      p = candidate;
      return true;
    }
  }
  return false;
}

std::string ReportPath(int client) { return "report-" + std::to_string(client); }

bool WriteReport(int client, const ClientReport& report, const std::vector<uint32_t>& latencies) {
  std::ofstream out(ReportPath(client), std::ios::binary | std::ios::trunc);
  // Raw struct bytes, padding included: both sides must be built with the same layout.
  out.write(reinterpret_cast<const char*>(&report), sizeof report);
  out.write(reinterpret_cast<const char*>(latencies.data()),
            std::streamsize(latencies.size() * sizeof(uint32_t)));
  // Closing flushes the buffer, so a failed last write still shows in the result.
  out.close();
  return bool(out);
}

bool ReadReport(int client, ClientReport& report, std::vector<uint32_t>& latencies,
                std::string& why) {
  std::ifstream in(ReportPath(client), std::ios::binary);
  if (!in) {
    why = "client " + std::to_string(client) + " left no report";
    return false;
  }
  in.read(reinterpret_cast<char*>(&report), sizeof report);
  if (in) {
    const size_t before = latencies.size();
    // Appends: with 200 latencies held and 100 requests reported, entries 200 to 299 are filled.
    latencies.resize(before + report.requests);
    in.read(reinterpret_cast<char*>(latencies.data() + before),
            std::streamsize(report.requests * sizeof(uint32_t)));
  }
  // A truncated struct skips the latencies and ends here too.
  if (!in) why = "client " + std::to_string(client) + "'s report is short";
  return bool(in);
}

}  // namespace korvan::bench
