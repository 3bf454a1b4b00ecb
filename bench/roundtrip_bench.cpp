// roundtrip_bench: one read key request at a time through kelm's service
// socket, against the floor of a bare SOCK_SEQPACKET echo of the same message
// sizes (273 bytes out, 119 back) in the same run. Both servers run on a
// thread of this process; the client side is the library's ServiceLink for
// the service and plain send/recv for the echo. Prints both rates and the
// service's cost relative to the echo, and, to show where the difference
// goes, the engine's own time for the same requests called in process.
//
// usage: roundtrip_bench [REQUESTS [ROUNDS]]   (default 20000 requests,
// 30 rounds, service and echo rounds alternating; each figure is the
// fastest of its rounds)
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "applib/client/service_link.h"
#include "host/dos_file_api.h"
#include "host/testing/service_thread.h"
#include "index/engine.h"
#include "index/wire.h"

namespace {

namespace ix = korvan::index;
namespace wire = korvan::index::wire;

constexpr int kKeys = 10000;
constexpr int kKeyLength = 8;
constexpr double kTarget = 1.3;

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

// Fills file `name` (at most 39 characters) with kKeys keys and leaves it
// open on channel 0.
void Prepare(ix::Engine& engine, const char* name) {
  ix::RequestBlock b;
  std::memcpy(b.file_name, name, std::strlen(name));
  b.key_length = kKeyLength;
  b.duplicate_flag = 'U';
  b.function = ix::kCreate;
  engine.Dispatch(b);
  if (b.error != 0) Fail("create", b.error);
  b.channel = 0;
  b.function = ix::kOpen;
  engine.Dispatch(b);
  if (b.error != 0) Fail("open", b.error);
  for (int i = 0; i < kKeys; ++i) {
    KeyText(i, b.key_in);
    b.record_in = int16_t(i % 32000 + 1);
    b.function = ix::kWriteKey;
    engine.Dispatch(b);
    if (b.error != 0) Fail("write key", b.error);
  }
}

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
    if (b.error != 0 || b.record_out != k % 32000 + 1) Fail("read key", b.error);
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

void EchoServer(int fd) {
  uint8_t request[wire::kRequestSize + 1];
  uint8_t reply[wire::kReplySize] = {};
  for (;;) {
    ssize_t got = ::recv(fd, request, sizeof request, 0);
    if (got != ssize_t(wire::kRequestSize)) return;
    reply[0] = request[0];
    if (::send(fd, reply, sizeof reply, MSG_NOSIGNAL) != ssize_t(sizeof reply)) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long requests = argc > 1 ? std::atol(argv[1]) : 20000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 30;
  if (requests <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: roundtrip_bench [REQUESTS [ROUNDS]]\n");
    return 2;
  }

  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/roundtrip-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) Fail("mkdtemp", errno);
  if (chdir(dir.c_str()) != 0) Fail("chdir", errno);  // file names stay short

  double service_best = 1e30, echo_best = 1e30, engine_best = 1e30;
  {
    korvan::host::DosFileApi files;
    ix::Engine engine(files, {});
    Prepare(engine, "BENCH.KYS");
    auto direct = [&engine](ix::RequestBlock& b) { engine.Dispatch(b); };
    for (int r = 0; r < rounds; ++r) engine_best = std::min(engine_best, ReadRound(requests, direct));

    korvan::host::testing::ServiceThread served(engine);
    if (!served.ok()) {
      std::fprintf(stderr, "roundtrip_bench: %s\n", served.error().c_str());
      return 1;
    }
    korvan::applib::ServiceLink link(served.socket_path());

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
      Fail("socketpair", errno);
    std::thread echo(EchoServer, pair[1]);

    auto through_service = [&link](ix::RequestBlock& b) { (void)link.Call(b); };
    ReadRound(requests / 10 + 1, through_service);  // warm-up: connection, caches
    EchoRound(pair[0], requests / 10 + 1);
    for (int r = 0; r < rounds; ++r) {
      service_best = std::min(service_best, ReadRound(requests, through_service));
      echo_best = std::min(echo_best, EchoRound(pair[0], requests));
    }
    ::shutdown(pair[0], SHUT_RDWR);
    echo.join();
    ::close(pair[0]);
    ::close(pair[1]);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  const double service_rate = double(requests) / service_best;
  const double echo_rate = double(requests) / echo_best;
  const double ratio = echo_rate / service_rate;
  const double engine_us = 1e6 * engine_best / double(requests);
  std::printf("read key round trips on a file of %d keys, %ld requests per round, best of %d "
              "rounds\n", kKeys, requests, rounds);
  std::printf("  kelm service      %10.0f requests/s  %6.2f us each\n", service_rate,
              1e6 / service_rate);
  std::printf("  seqpacket echo    %10.0f requests/s  %6.2f us each\n", echo_rate,
              1e6 / echo_rate);
  std::printf("  service / echo    %10.2fx time per request (target %.1fx: %s)\n", ratio,
              kTarget, ratio <= kTarget ? "met" : "missed");
  std::printf("  engine alone      %10.2f us per read key (in process, no socket)\n", engine_us);
  std::printf("  host's own part   %10.2f us per request (service - echo - engine)\n",
              1e6 / service_rate - 1e6 / echo_rate - engine_us);
  return 0;
}
