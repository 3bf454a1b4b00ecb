#include "bench/mu_workload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
  for (Pattern candidate : kPatterns) {
    if (name == PatternName(candidate)) {
      p = candidate;
      return true;
    }
  }
  return false;
}

std::string ReportPath(int client) { return "report-" + std::to_string(client); }

namespace {

bool WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t done = ::write(fd, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    p += done;
    n -= size_t(done);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t n) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

}  // namespace

bool WriteReport(int client, const ClientReport& report, const std::vector<uint32_t>& latencies) {
  const std::string path = ReportPath(client);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, &report, sizeof report) &&
                  WriteAll(fd, latencies.data(), latencies.size() * sizeof(uint32_t));
  return ::close(fd) == 0 && ok;
}

bool ReadReport(int client, ClientReport& report, std::vector<uint32_t>& latencies,
                std::string& why) {
  const std::string path = ReportPath(client);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = "client " + std::to_string(client) + " left no report";
    return false;
  }
  bool ok = ReadAll(fd, &report, sizeof report);
  if (ok) {
    const size_t before = latencies.size();
    latencies.resize(before + report.requests);
    ok = ReadAll(fd, latencies.data() + before, report.requests * sizeof(uint32_t));
  }
  ::close(fd);
  if (!ok) why = "client " + std::to_string(client) + "'s report is short";
  return ok;
}

}  // namespace korvan::bench
