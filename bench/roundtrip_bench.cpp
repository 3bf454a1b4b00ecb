// roundtrip_bench: one read key request at a time through kelm's service,
// over the socket and through the fast path, against the floor of a bare
// SOCK_SEQPACKET echo of the same message sizes (273 bytes out, 119 back)
// and against an in-process SQLite read key, all in the same run. The
// service and the echo each run in a process of their own, as kelm does;
// the client side is the library's ServiceLink. The engine's own time for
// the same requests, called in process, shows where the difference goes.
//
// usage: roundtrip_bench [REQUESTS [ROUNDS]]   (default 20000 requests,
// 30 rounds; the measurements take turns round by round, and each figure
// is the fastest of its rounds)
#include <signal.h>
#include <sqlite3.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "applib/client/service_link.h"
#include "host/service.h"
#include "index/dos_file_api.h"
#include "index/engine.h"
#include "index/wire.h"
#include "platform/unique_fd.h"

namespace {

namespace ix = korvan::index;
namespace wire = korvan::index::wire;
using korvan::platform::UniqueFd;

constexpr int kKeys = 10000;
constexpr int kKeyLength = 8;
constexpr const char* kFileName = "BENCH.KYS";
constexpr double kSocketTarget = 1.3;     // socket round trip / echo
constexpr double kFastPathTarget = 0.5;   // fast-path round trip / echo
constexpr double kOwnPartTargetUs = 1.0;  // fast-path round trip - engine

[[noreturn]] void Fail(const char* what, long code) {
  std::fprintf(stderr, "roundtrip_bench: FAILED: %s (%ld)\n", what, code);
  std::exit(1);
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void KeyText(int i, uint8_t* out) {
  char text[kKeyLength + 1];
  std::snprintf(text, sizeof text, "k%07d", i);
  std::memcpy(out, text, kKeyLength);
}

int RecordOf(int key) { return key % 32000 + 1; }

void Dispatch(ix::Engine& engine, ix::RequestBlock& b, int16_t function, const char* what) {
  b.function = function;
  engine.Dispatch(b);
  if (b.error != 0) Fail(what, b.error);
}

void OpenOnChannel0(ix::Engine& engine, ix::RequestBlock& b) {
  std::memcpy(b.file_name, kFileName, std::strlen(kFileName));
  b.channel = 0;
  Dispatch(engine, b, ix::kOpen, "open");
}

// Fills the index file with kKeys keys and leaves it open on channel 0.
void Prepare(ix::Engine& engine) {
  ix::RequestBlock b;
  std::memcpy(b.file_name, kFileName, std::strlen(kFileName));
  b.key_length = kKeyLength;
  b.duplicate_flag = 'U';
  Dispatch(engine, b, ix::kCreate, "create");
  OpenOnChannel0(engine, b);
  for (int i = 0; i < kKeys; ++i) {
    KeyText(i, b.key_in);
    b.record_in = int16_t(RecordOf(i));
    Dispatch(engine, b, ix::kWriteKey, "write key");
  }
}

// The same keys in SQLite, set up as index_bench does: a table without
// rowid, no journal, no syncing, one prepared statement per read.
class SqliteReads {
 public:
  explicit SqliteReads(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) Fail("sqlite open", 0);
    Exec("PRAGMA journal_mode=OFF");
    Exec("PRAGMA synchronous=OFF");
    Exec("CREATE TABLE t(k BLOB PRIMARY KEY, v INTEGER) WITHOUT ROWID");
    Exec("BEGIN");
    sqlite3_stmt* insert = Prepare("INSERT INTO t VALUES(?1, ?2)");
    for (int i = 0; i < kKeys; ++i) {
      uint8_t key[kKeyLength];
      KeyText(i, key);
      sqlite3_bind_blob(insert, 1, key, kKeyLength, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 2, RecordOf(i));
      if (sqlite3_step(insert) != SQLITE_DONE) Fail("sqlite insert", i);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
    select_ = Prepare("SELECT v FROM t WHERE k = ?1");
  }
  ~SqliteReads() {
    sqlite3_finalize(select_);
    sqlite3_close(db_);
  }

  int Read(const uint8_t* key) {
    sqlite3_bind_blob(select_, 1, key, kKeyLength, SQLITE_STATIC);
    const int record = sqlite3_step(select_) == SQLITE_ROW ? sqlite3_column_int(select_, 0) : -1;
    sqlite3_reset(select_);
    return record;
  }

 private:
  void Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql, 0);
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) Fail(sql, 0);
    return stmt;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
};

// A process of its own running `serve`, which returns when the descriptor
// it is given becomes readable: at the end of the object, which then waits
// for the process.
class ServerProcess {
 public:
  explicit ServerProcess(const std::function<void(int stop_fd)>& serve) {
    int stop[2];
    if (::pipe(stop) != 0) Fail("pipe", errno);
    pid_ = ::fork();
    if (pid_ < 0) Fail("fork", errno);
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the bench
      ::close(stop[1]);
      serve(stop[0]);
      std::fflush(stdout);
      ::_exit(0);
    }
    ::close(stop[0]);
    stop_.reset(stop[1]);
  }
  ~ServerProcess() {
    stop_.reset();
    int status;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  UniqueFd stop_;
};

// kelm's service over its own engine and its own open of the file, in a
// process of its own; the socket's path comes back through a pipe.
class KelmProcess {
 public:
  explicit KelmProcess(const korvan::host::ServiceOptions& options) {
    int path_pipe[2];
    if (::pipe(path_pipe) != 0) Fail("pipe", errno);
    process_ = std::make_unique<ServerProcess>([&](int stop_fd) {
      ::close(path_pipe[0]);
      ix::PosixFileApi posix;
      ix::DosFileApi files(posix);
      ix::Engine engine(files, {});
      ix::RequestBlock b;
      OpenOnChannel0(engine, b);
      auto service = korvan::host::Service::Open(engine, options);
      if (!service.ok()) Fail("service", 0);
      const std::string& path = (*service)->socket_path();
      if (::write(path_pipe[1], path.data(), path.size()) != ssize_t(path.size()))
        Fail("write", errno);
      ::close(path_pipe[1]);
      (void)(*service)->ServeUntil(stop_fd);
    });
    ::close(path_pipe[1]);
    char path[256];
    ssize_t got = ::read(path_pipe[0], path, sizeof path);
    ::close(path_pipe[0]);
    if (got <= 0) Fail("service path", errno);
    socket_path_.assign(path, size_t(got));
  }
  const std::string& socket_path() const { return socket_path_; }

 private:
  std::unique_ptr<ServerProcess> process_;
  std::string socket_path_;
};

// Read key of keys spread over the file, each sent with `call`; seconds
// taken.
template <typename Call>
double ReadRound(long requests, Call call) {
  ix::RequestBlock b;
  b.channel = 0;
  b.function = ix::kReadKey;
  const double start = Now();
  for (long i = 0; i < requests; ++i) {
    const int k = int((i * 7919) % kKeys);
    KeyText(k, b.key_in);
    call(b);
    if (b.error != 0 || b.record_out != RecordOf(k)) Fail("read key", b.error);
  }
  return Now() - start;
}

// The same number of round trips of the same sizes to a server that only
// answers; seconds taken.
double EchoRound(int fd, long requests) {
  uint8_t request[wire::kRequestSize] = {};
  uint8_t reply[wire::kReplySize];
  const double start = Now();
  for (long i = 0; i < requests; ++i) {
    request[0] = uint8_t(i);
    if (::send(fd, request, sizeof request, MSG_NOSIGNAL) != ssize_t(sizeof request))
      Fail("echo send", errno);
    if (::recv(fd, reply, sizeof reply, 0) != ssize_t(sizeof reply)) Fail("echo recv", errno);
  }
  return Now() - start;
}

// Ends when the client's end is closed. It waits as kelm does, in
// epoll_wait and then a recv that does not wait: an echo that waited in a
// blocking recv came out slower than kelm itself in some runs on this
// machine, which made it no floor.
void EchoServer(int fd) {
  uint8_t request[wire::kRequestSize + 1];
  uint8_t reply[wire::kReplySize] = {};
  UniqueFd poller(::epoll_create1(EPOLL_CLOEXEC));
  epoll_event readable = {};
  readable.events = EPOLLIN;
  if (::epoll_ctl(poller.get(), EPOLL_CTL_ADD, fd, &readable) != 0) Fail("epoll", errno);
  for (epoll_event ready; ::epoll_wait(poller.get(), &ready, 1, -1) == 1;) {
    ssize_t got = ::recv(fd, request, sizeof request, MSG_DONTWAIT);
    if (got != ssize_t(wire::kRequestSize)) return;
    reply[0] = request[0];
    if (::send(fd, reply, sizeof reply, MSG_NOSIGNAL) != ssize_t(sizeof reply)) return;
  }
}

// One measured path: its round, and its fastest time per request.
struct Figure {
  std::function<double(long)> round;  // seconds for that many requests
  double best_us = 1e30;

  // A timed round after untimed rounds of the same path for kWarmUp: the
  // other paths' servers sleep while one path is measured, and a processor
  // that was idle runs its first tens of milliseconds slowly here.
  void Measure(long requests) {
    constexpr double kWarmUp = 0.03;  // seconds
    for (const double start = Now(); Now() - start < kWarmUp;) round(500);
    best_us = std::min(best_us, 1e6 * round(requests) / double(requests));
  }
};

const char* Mark(bool met) { return met ? "ok" : "MISS"; }

void Row(const char* name, double us, double echo_us, const char* note) {
  std::printf("  %-30s %8.2f %7.2fx  %s\n", name, us, us / echo_us, note);
}

}  // namespace

int main(int argc, char** argv) {
  const long requests = argc > 1 ? std::atol(argv[1]) : 20000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 30;
  if (requests <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: roundtrip_bench [REQUESTS [ROUNDS]]\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);

  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/roundtrip-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) Fail("mkdtemp", errno);
  if (chdir(dir.c_str()) != 0) Fail("chdir", errno);  // file names stay short

  const korvan::host::ServiceOptions kelm_options;
  const korvan::applib::LinkOptions link_options;
  const std::chrono::nanoseconds no_spin(0);
  Figure echo, socket, fast, sleeping, engine_alone, sqlite;
  {
    ix::PosixFileApi posix;
    ix::DosFileApi files(posix);
    ix::Engine engine(files, {});
    Prepare(engine);
    ix::RequestBlock b;
    Dispatch(engine, b, ix::kCloseAll, "close all");  // the header reaches the file

    // The servers first: nothing is forked once SQLite is open.
    KelmProcess kelm(kelm_options);
    KelmProcess sleeping_kelm({.spin = no_spin});
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
      Fail("socketpair", errno);
    UniqueFd echo_client(pair[0]);
    std::optional<ServerProcess> echo_server;
    echo_server.emplace([&](int) {
      echo_client.reset();
      EchoServer(pair[1]);
    });
    ::close(pair[1]);

    OpenOnChannel0(engine, b);
    SqliteReads sqlite_reads("bench.db");
    korvan::applib::ServiceLink socket_link(kelm.socket_path(), {.fast_path = false});
    korvan::applib::ServiceLink fast_link(kelm.socket_path(), link_options);
    korvan::applib::ServiceLink sleeping_link(sleeping_kelm.socket_path(), {.spin = no_spin});

    auto through = [](korvan::applib::ServiceLink& link) {
      return [&link](long n) {
        return ReadRound(n, [&link](ix::RequestBlock& r) { (void)link.Call(r); });
      };
    };
    echo.round = [&](long n) { return EchoRound(echo_client.get(), n); };
    socket.round = through(socket_link);
    fast.round = through(fast_link);
    sleeping.round = through(sleeping_link);
    engine_alone.round = [&](long n) {
      return ReadRound(n, [&](ix::RequestBlock& r) { engine.Dispatch(r); });
    };
    sqlite.round = [&](long n) {
      return ReadRound(n, [&](ix::RequestBlock& r) {
        const int record = sqlite_reads.Read(r.key_in);
        r.record_out = int16_t(record);
        r.error = record < 0 ? 4 : 0;
      });
    };
    Figure* figures[] = {&echo, &socket, &fast, &sleeping, &engine_alone, &sqlite};
    for (Figure* f : figures) f->round(requests / 10 + 1);  // warm-up: connections, caches
    if (!fast_link.fast_path() || !sleeping_link.fast_path() || socket_link.fast_path())
      Fail("a link did not take the path asked for", 0);
    for (int r = 0; r < rounds; ++r)
      for (Figure* f : figures) f->Measure(requests);

    echo_client.reset();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  const double e = echo.best_us;
  const double own_fast = fast.best_us - engine_alone.best_us;
  const double own_socket = socket.best_us - e - engine_alone.best_us;
  char socket_note[64], fast_note[64];
  std::snprintf(socket_note, sizeof socket_note, "target <= %.2fx: %s", kSocketTarget,
                Mark(socket.best_us <= kSocketTarget * e));
  std::snprintf(fast_note, sizeof fast_note, "target <= %.2fx: %s", kFastPathTarget,
                Mark(fast.best_us <= kFastPathTarget * e));
  std::printf("read key round trips on a file of %d keys, %ld requests per round, fastest of "
              "%d rounds;\nkelm spins %.0f us after a fast-path request, the client %.0f us for "
              "its reply\n",
              kKeys, requests, rounds, 1e-3 * double(kelm_options.spin.count()),
              1e-3 * double(link_options.spin.count()));
  std::printf("  %-30s %8s %8s\n", "", "us each", "x echo");
  Row("bare seqpacket echo", e, e, "(reference)");
  Row("kelm, socket", socket.best_us, e, socket_note);
  Row("kelm, fast path", fast.best_us, e, fast_note);
  Row("kelm, fast path, no spinning", sleeping.best_us, e, "(every request sleeps, is woken)");
  std::printf("  %-30s %8.2f us per read key\n", "engine alone, in process",
              engine_alone.best_us);
  std::printf("  %-30s %8.2f us (fast path - engine)  target <= %.2f us: %s\n",
              "kelm's own part, fast path", own_fast, kOwnPartTargetUs,
              Mark(own_fast <= kOwnPartTargetUs));
  std::printf("  %-30s %8.2f us (socket - echo - engine)\n", "kelm's own part, socket",
              own_socket);
  std::printf("  %-30s %8.2f us; fast path / sqlite %.2fx (aim < 1.00x: %s)\n",
              "sqlite read key, in process", sqlite.best_us, fast.best_us / sqlite.best_us,
              Mark(fast.best_us < sqlite.best_us));
  return 0;
}
