// mu_bench: many users on one index file. N hosts, each a `kelm /MU` of its
// own with one client program under it, work on one index file at once;
// SQLite (WAL) and LMDB do the same with one process per client, in the
// same run. Every process of a run starts its requests at one barrier.
// Prints, per pattern and N, the keys per second of all clients together,
// the p50, p99, p99.9 and longest time of one request as its client saw it,
// and the answers that refused the request (27) or were wrong; then the
// floor under ours (the system calls of a request alone, mu_floor.h) and
// the ratios that the targets name. Every answer is checked, and so is every store's
// content after each run: when one is wrong, mu_bench says so after its
// tables, keeps that run's directory and ends with exit status 1.
//
// usage: mu_bench [--patterns LIST] [--hosts LIST] [--keys N] [--rounds R]
//                 [--stores LIST] [--quick] [--kelm PATH]
// (mu_bench --help says more; docs/bench.md describes what is measured)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bench/mu_client.h"
#include "bench/mu_floor.h"
#include "bench/mu_store.h"
#include "bench/mu_workload.h"
#include "platform/unique_fd.h"

namespace {

namespace mu = korvan::bench;
using korvan::platform::UniqueFd;
using mu::FloorKind;
using mu::Pattern;

constexpr long kDefaultKeys = 20000;
constexpr int kDefaultRounds = 3;
constexpr long kQuickKeys = 300;
constexpr int kReadySeconds = 30;  // for every client to open its store

// Targets (keys/s ratios within one run, and our request times).
constexpr double kMissWriteN1VsLmdb = 0.8;
constexpr double kMissWriteN8VsSqlite = 2.0;
constexpr double kMissWriteN8VsLmdb = 0.5;
constexpr double kReadN8VsN1 = 3.0;
constexpr double kReadN1VsSqlite = 1.5;
constexpr double kP999N16Ms = 10.0;

[[noreturn]] void Fail(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "mu_bench: FAILED: %s\n", what.c_str());
  std::exit(1);
}

const char kUsage[] =
    "usage: mu_bench [--patterns LIST] [--hosts LIST] [--keys N] [--rounds R]\n"
    "                [--stores LIST] [--quick] [--kelm PATH]\n"
    "  --patterns  miss-write, write, read, mixed, or all (default all)\n"
    "  --hosts     numbers of clients at once, e.g. 1,2,4,8,16 (the default)\n"
    "  --keys      keys per client (default 20000)\n"
    "  --rounds    runs of each figure; keys/s is their median (default 3)\n"
    "  --stores    korvan, sqlite, lmdb (default all three)\n"
    "  --quick     300 keys, hosts 1,2, miss-write, 1 round (other options still apply)\n"
    "  --kelm      the kelm to run (default: the one beside mu_bench)\n";

struct Options {
  bool quick = false;
  std::vector<Pattern> patterns;
  std::vector<int> hosts;
  long keys = 0;
  int rounds = 0;
  std::vector<std::string> stores;
  std::string kelm;
};

std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    if (comma > start) items.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

[[noreturn]] void Usage(const std::string& problem) {
  std::fprintf(stderr, "mu_bench: %s\n%s", problem.c_str(), kUsage);
  std::exit(2);
}

long Number(const std::string& text, long low, long high, const char* what) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || value < low || value > high)
    Usage(std::string(what) + " must be a number from " + std::to_string(low) + " to " +
          std::to_string(high) + ": " + text);
  return value;
}

std::string SelfPath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) Fail("cannot find this program: /proc/self/exe: " + ec.message());
  return self.string();
}

Options ParseOptions(int argc, char** argv) {
  std::optional<std::vector<Pattern>> patterns;
  std::optional<std::vector<int>> hosts;
  std::optional<long> keys;
  std::optional<int> rounds;
  std::vector<std::string> stores = {"korvan", "sqlite", "lmdb"};
  std::string kelm;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "-h" || option == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (option == "--quick") {
      quick = true;
      continue;
    }
    if (option != "--patterns" && option != "--hosts" && option != "--keys" &&
        option != "--rounds" && option != "--stores" && option != "--kelm")
      Usage("unknown option " + option);
    if (i + 1 == argc) Usage(option + " needs a value");
    const std::string value = argv[++i];
    if (option == "--patterns") {
      patterns.emplace();
      for (const std::string& name : SplitList(value)) {
        if (name == "all") {
          patterns->assign(std::begin(mu::kPatterns), std::end(mu::kPatterns));
          continue;
        }
        Pattern p;
        if (!mu::ParsePattern(name, p)) Usage("no pattern " + name);
        patterns->push_back(p);
      }
    } else if (option == "--hosts") {
      hosts.emplace();
      for (const std::string& n : SplitList(value))
        hosts->push_back(int(Number(n, 1, mu::kMaxClients, "--hosts")));
    } else if (option == "--keys") {
      keys = Number(value, 1, mu::kMaxKeysOnFile, "--keys");
    } else if (option == "--rounds") {
      rounds = int(Number(value, 1, 100, "--rounds"));
    } else if (option == "--stores") {
      stores = SplitList(value);
      for (const std::string& name : stores)
        if (!mu::MakeStore(name)) Usage("no store " + name);
    } else {
      kelm = value;
    }
  }

  Options o;
  o.quick = quick;
  const std::vector<Pattern> all(std::begin(mu::kPatterns), std::end(mu::kPatterns));
  o.patterns = patterns.value_or(quick ? std::vector<Pattern>{Pattern::kMissThenWrite} : all);
  o.hosts = hosts.value_or(quick ? std::vector<int>{1, 2} : std::vector<int>{1, 2, 4, 8, 16});
  o.keys = keys.value_or(quick ? kQuickKeys : kDefaultKeys);
  o.rounds = rounds.value_or(quick ? 1 : kDefaultRounds);
  o.stores = stores;
  o.kelm = kelm.empty() ? (std::filesystem::path(SelfPath()).parent_path() / "kelm").string()
                        : kelm;
  if (o.patterns.empty() || o.hosts.empty() || o.stores.empty())
    Usage("nothing to run: an empty list");
  // Mixed adds about a tenth more keys to those on file.
  const long most = *std::max_element(o.hosts.begin(), o.hosts.end()) * o.keys * 6 / 5;
  if (most > mu::kMaxKeysOnFile)
    Usage("hosts x keys x 1.2 must stay within " + std::to_string(mu::kMaxKeysOnFile) +
          " keys on one file");
  if (std::find(o.stores.begin(), o.stores.end(), "korvan") != o.stores.end() &&
      ::access(o.kelm.c_str(), X_OK) != 0)
    Usage("no kelm to run at " + o.kelm + " (--kelm names one)");
  return o;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// --- one run ------------------------------------------------------------

struct RunResult {
  double keys_per_second = 0;
  uint64_t locked = 0, wrong = 0;
  std::vector<std::string> failures;  // wrong answers, a wrong store afterwards
};

// The processes of one run, started in the run's directory: each client
// either under its own kelm or alone. Each is killed with this program.
class Clients {
 public:
  Clients(const Options& options, mu::Store& store, Pattern pattern, int count)
      : options_(options), store_(store), pattern_(pattern) {
    int ready[2], go[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0)
      Fail(std::string("pipe: ") + std::strerror(errno));
    ready_.reset(ready[0]);
    go_.reset(go[1]);
    for (int c = 0; c < count; ++c) pids_.push_back(Start(c, ready[1], go[0]));
    ::close(ready[1]);
    ::close(go[0]);
  }
  ~Clients() { Kill(); }

  // Waits until every client has its store open; false with `why` when one
  // ended or did not get there in time.
  bool AwaitReady(std::string& why) {
    size_t ready = 0;
    const int64_t deadline = NowNs() + int64_t{kReadySeconds} * 1000000000;
    while (ready < pids_.size()) {
      pollfd p{ready_.get(), POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char bytes[mu::kMaxClients];
        const ssize_t got = ::read(ready_.get(), bytes, sizeof bytes);
        if (got > 0) ready += size_t(got);
        if (got == 0) break;  // every client has ended
        continue;
      }
      if (NowNs() > deadline) {
        why = "clients not ready after " + std::to_string(kReadySeconds) + " s";
        return false;
      }
      for (pid_t& pid : pids_) {
        int status;
        if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
          pid = -1;
          why = "a client ended before it was ready";
          return false;
        }
      }
    }
    if (ready < pids_.size()) why = "a client ended before it was ready";
    return ready == pids_.size();
  }

  // Lets every client start at once.
  void Go() { go_.reset(); }

  // Waits for every process; false when one did not exit with 0.
  bool Wait(std::string& why) {
    bool ok = true;
    for (pid_t& pid : pids_) {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      pid = -1;
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ok = false;
        why = "a client process ended with status " + std::to_string(status);
      }
    }
    return ok;
  }

 private:
  pid_t Start(int client, int ready_write, int go_read) {
    const std::string log = "log-" + std::to_string(client);
    const std::string runtime =
        std::filesystem::current_path() / ("runtime-" + std::to_string(client));
    const pid_t pid = ::fork();
    if (pid < 0) Fail(std::string("fork: ") + std::strerror(errno));
    if (pid > 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = ::open("/dev/null", O_RDWR);
    const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null < 0 || err < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 ||
        ::dup2(err, 2) < 0)
      ::_exit(126);
    // dup gives copies without close-on-exec, which the client inherits
    // (through kelm, which passes its descriptors on).
    const int ready = ::dup(ready_write), go = ::dup(go_read);
    if (store_.under_kelm()) {
      // Each kelm makes its socket's directory in a runtime directory of
      // its own. In a shared one, a kelm starting at the same moment as
      // another has been seen to take the other's socket, bound but not
      // yet listening, for a leftover of a gone host and remove it.
      if (::mkdir(runtime.c_str(), 0700) != 0 || ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1))
        ::_exit(126);
    }
    std::vector<std::string> args;
    if (store_.under_kelm()) args.push_back(options_.kelm);
    args.insert(args.end(), {SelfPath(), "--client", store_.name(), mu::PatternName(pattern_),
                             std::to_string(client), std::to_string(options_.keys),
                             std::to_string(ready), std::to_string(go)});
    if (store_.under_kelm()) args.push_back("/MU");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    std::fprintf(stderr, "mu_bench: cannot run %s: %s\n", argv[0], std::strerror(errno));
    ::_exit(127);
  }

  void Kill() {
    for (pid_t pid : pids_) {
      if (pid <= 0) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  const Options& options_;
  mu::Store& store_;
  const Pattern pattern_;
  UniqueFd ready_, go_;
  std::vector<pid_t> pids_;
};

// What the client processes wrote on their standard error, for a failure.
std::string ClientLogs(int count) {
  std::string logs;
  for (int c = 0; c < count; ++c) {
    std::ifstream in("log-" + std::to_string(c));
    std::stringstream text;
    text << in.rdbuf();
    if (!text.str().empty()) logs += "\n  client " + std::to_string(c) + ": " + text.str();
  }
  return logs;
}

// One run of `pattern` with `count` clients of `store`, in the fresh
// directory `dir`, which is removed afterwards unless the run found wrong
// answers or a wrong store. The clients' request times are appended to
// `latencies`. Ends the program when the run itself cannot be made.
RunResult RunOnce(const Options& options, mu::Store& store, Pattern pattern, int count,
                  const std::string& dir, std::vector<uint32_t>& latencies) {
  const std::string where = std::string(store.name()) + ", " + mu::PatternName(pattern) +
                            ", N=" + std::to_string(count) + " (in " + dir + "): ";
  if (::mkdir(dir.c_str(), 0700) != 0 || ::chdir(dir.c_str()) != 0)
    Fail(where + std::strerror(errno));
  const long prefilled = mu::PrefilledKeys(pattern, options.keys);
  std::string why;
  if (!store.Prepare(count, prefilled, why)) Fail(where + why);

  RunResult result;
  {
    Clients clients(options, store, pattern, count);
    if (!clients.AwaitReady(why)) Fail(where + why + ClientLogs(count));
    clients.Go();
    if (!clients.Wait(why)) Fail(where + why + ClientLogs(count));
  }
  int64_t start = INT64_MAX, end = 0;
  std::vector<long> on_file(static_cast<size_t>(count));
  std::string first_wrong;
  for (int c = 0; c < count; ++c) {
    mu::ClientReport r;
    if (!mu::ReadReport(c, r, latencies, why)) Fail(where + why + ClientLogs(count));
    start = std::min(start, r.start_ns);
    end = std::max(end, r.end_ns);
    result.locked += r.locked;
    result.wrong += r.wrong;
    if (r.wrong > 0 && first_wrong.empty()) first_wrong = r.first_wrong;
    on_file[size_t(c)] = prefilled + long(r.added);
  }
  result.keys_per_second = double(count) * double(options.keys) * 1e9 / double(end - start);
  if (result.wrong > 0) {
    result.failures.push_back(where + std::to_string(result.wrong) +
                              " wrong answers; the first: " + first_wrong);
  }
  if (!store.Verify(on_file, why)) result.failures.push_back(where + "after the run, " + why);

  if (::chdir("..") != 0) Fail(where + std::strerror(errno));
  if (result.failures.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return result;
}

// --- figures ------------------------------------------------------------

struct Figure {
  std::vector<double> rates;  // keys/s of each round
  std::vector<uint32_t> latencies;  // ns, every request of every round
  uint64_t locked = 0, wrong = 0;
  double p50 = 0, p99 = 0, p999 = 0, longest = 0;  // microseconds

  double rate() const {
    std::vector<double> sorted = rates;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
  // The rounds' fastest less their slowest, in percent of the median.
  double spread() const {
    const auto [low, high] = std::minmax_element(rates.begin(), rates.end());
    return 100 * (*high - *low) / rate();
  }

  // Nearest-rank percentiles; frees the samples.
  void Summarise() {
    auto at = [&](double fraction) {
      const size_t rank =
          std::clamp<size_t>(size_t(std::ceil(fraction * double(latencies.size()))), 1,
                             latencies.size()) - 1;
      std::nth_element(latencies.begin(), latencies.begin() + long(rank), latencies.end());
      return double(latencies[rank]) / 1000;
    };
    if (!latencies.empty()) {
      p50 = at(0.50);
      p99 = at(0.99);
      p999 = at(0.999);
      longest = double(*std::max_element(latencies.begin(), latencies.end())) / 1000;
    }
    std::vector<uint32_t>().swap(latencies);
  }
};

using FigureKey = std::tuple<Pattern, int, std::string>;

class Figures {
 public:
  Figure& at(Pattern p, int n, const std::string& store) { return figures_[{p, n, store}]; }
  const Figure* find(Pattern p, int n, const std::string& store) const {
    auto it = figures_.find({p, n, store});
    return it == figures_.end() ? nullptr : &it->second;
  }

 private:
  std::map<FigureKey, Figure> figures_;
};

void PrintRow(int n, const std::string& store, const Figure& f) {
  std::printf("  %3d  %-7s %10.0f %7.0f%% %8.2f %8.2f %10.2f %9.0f %8llu %6llu\n", n,
              store.c_str(), f.rate(), f.spread(), f.p50, f.p99, f.p999, f.longest,
              static_cast<unsigned long long>(f.locked), static_cast<unsigned long long>(f.wrong));
  std::fflush(stdout);
}

// --- the floor ----------------------------------------------------------

// The floor's requests/s for each N (the median of the rounds), beside
// ours in requests/s where the read and write patterns ran.
void PrintFloor(const Figures& figures, const Options& o, const std::string& work) {
  std::printf("\nthe floor: only the system calls of a request, N processes on one file "
              "(requests/s; ours: %% of the floor)\n");
  std::printf("  %3s %12s %12s %12s %12s\n", "N", "floor read", "korvan read", "floor write",
              "korvan write");
  const std::string path = work + "/floor";
  for (int n : o.hosts) {
    double floor[2];
    for (FloorKind kind : {FloorKind::kRead, FloorKind::kWrite}) {
      std::vector<double> rates;
      for (int round = 0; round < o.rounds; ++round)
        rates.push_back(mu::MeasureFloor(kind, n, o.keys, path));
      std::sort(rates.begin(), rates.end());
      floor[int(kind)] = rates[rates.size() / 2];
      if (floor[int(kind)] == 0) Fail("the floor's processes failed on " + path);
    }
    auto ours = [&](Pattern p, double of) {
      const Figure* f = figures.find(p, n, "korvan");
      return f == nullptr ? std::string("-")
                          : std::to_string(int(std::lround(100 * f->rate() / of))) + "%";
    };
    std::printf("  %3d %12.0f %12s %12.0f %12s\n", n, floor[0],
                ours(Pattern::kReadOnly, floor[0]).c_str(), floor[1],
                ours(Pattern::kWriteOnly, floor[1]).c_str());
  }
  std::filesystem::remove(path);
}

// --- targets ------------------------------------------------------------

const char* Mark(bool met) { return met ? "ok" : "MISS"; }

// "ours / peer" of keys/s at the same pattern and N, when both ran.
void RatioTarget(const Figures& figures, Pattern p, int n, const char* peer, double target) {
  const Figure* ours = figures.find(p, n, "korvan");
  const Figure* theirs = figures.find(p, n, peer);
  if (ours == nullptr || theirs == nullptr) return;
  const double ratio = ours->rate() / theirs->rate();
  std::printf("  %-10s N=%-2d korvan / %-6s %6.2fx  target >= %.1fx  %s\n", mu::PatternName(p),
              n, peer, ratio, target, Mark(ratio >= target));
}

void PrintTargets(const Figures& figures, const Options& o) {
  std::printf("\ntargets (ratios of keys/s in this run)\n");
  RatioTarget(figures, Pattern::kMissThenWrite, 1, "lmdb", kMissWriteN1VsLmdb);
  RatioTarget(figures, Pattern::kMissThenWrite, 8, "sqlite", kMissWriteN8VsSqlite);
  RatioTarget(figures, Pattern::kMissThenWrite, 8, "lmdb", kMissWriteN8VsLmdb);
  const Figure* one = figures.find(Pattern::kReadOnly, 1, "korvan");
  const Figure* eight = figures.find(Pattern::kReadOnly, 8, "korvan");
  if (one != nullptr && eight != nullptr) {
    const double ratio = eight->rate() / one->rate();
    std::printf("  %-10s N=8  korvan / N=1      %6.2fx  target >= %.1fx  %s\n", "read", ratio,
                kReadN8VsN1, Mark(ratio >= kReadN8VsN1));
  }
  RatioTarget(figures, Pattern::kReadOnly, 1, "sqlite", kReadN1VsSqlite);
  for (Pattern p : o.patterns) {
    if (const Figure* f = figures.find(p, 16, "korvan")) {
      std::printf("  %-10s N=16 korvan p99.9 %8.2f ms     target <= %.0f ms   %s\n",
                  mu::PatternName(p), f->p999 / 1000, kP999N16Ms,
                  Mark(f->p999 / 1000 <= kP999N16Ms));
    }
  }
  for (Pattern p : o.patterns) {
    for (int n : {8, 16}) {
      if (const Figure* f = figures.find(p, n, "korvan")) {
        std::printf("  %-10s N=%-2d korvan 27 answers %6llu    target none     %s\n",
                    mu::PatternName(p), n, static_cast<unsigned long long>(f->locked),
                    Mark(f->locked == 0));
      }
    }
  }
}

std::string WorkDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/mu_bench-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) Fail("mkdtemp " + dir + ": " + std::strerror(errno));
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--client")
    return korvan::bench::RunClient(argc - 1, argv + 1);
  const Options o = ParseOptions(argc, argv);
  std::vector<std::unique_ptr<mu::Store>> stores;
  for (const std::string& name : o.stores) stores.push_back(mu::MakeStore(name));

  const std::string work = WorkDirectory();
  if (::chdir(work.c_str()) != 0) Fail(work + ": " + std::strerror(errno));
  std::printf("mu_bench: %ld keys per client; N =", o.keys);
  for (int n : o.hosts) std::printf(" %d", n);
  std::printf("; keys/s the median of %d round%s, request times over all of them\n", o.rounds,
              o.rounds == 1 ? "" : "s");
  for (const auto& s : stores) std::printf("  %-7s %s\n", s->name(), s->description().c_str());
  std::printf("  load average at the start: %s\n", LoadAverage().c_str());
  const int64_t began = NowNs();

  Figures figures;
  std::vector<std::string> failures;
  int run = 0;
  for (Pattern p : o.patterns) {
    std::printf("\n%s (%s)\n", mu::PatternTitle(p), mu::PatternName(p));
    std::printf("  %3s  %-7s %10s %8s %8s %8s %10s %9s %8s %6s\n", "N", "store", "keys/s",
                "spread", "p50 us", "p99 us", "p99.9 us", "max us", "27/busy", "wrong");
    for (int n : o.hosts) {
      for (int round = 0; round < o.rounds; ++round) {
        for (const auto& s : stores) {
          Figure& f = figures.at(p, n, s->name());
          const RunResult r =
              RunOnce(o, *s, p, n, work + "/run-" + std::to_string(++run), f.latencies);
          f.rates.push_back(r.keys_per_second);
          f.locked += r.locked;
          f.wrong += r.wrong;
          failures.insert(failures.end(), r.failures.begin(), r.failures.end());
        }
      }
      for (const auto& s : stores) {
        Figure& f = figures.at(p, n, s->name());
        f.Summarise();
        PrintRow(n, s->name(), f);
      }
    }
  }
  if (!o.quick && std::find(o.stores.begin(), o.stores.end(), "korvan") != o.stores.end())
    PrintFloor(figures, o, work);
  PrintTargets(figures, o);
  std::printf("\n  load average at the end: %s; %.0f s in all\n", LoadAverage().c_str(),
              double(NowNs() - began) / 1e9);
  if (::chdir("/") != 0) Fail(std::strerror(errno));
  if (!failures.empty()) {
    for (const std::string& failure : failures)
      std::fprintf(stderr, "mu_bench: FAILED: %s\n", failure.c_str());
    return 1;  // the runs' directories are kept
  }
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
  return 0;
}
