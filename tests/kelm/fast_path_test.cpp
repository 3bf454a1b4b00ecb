// The fast path against a real kelm, run as a user runs it, with a child
// that only sleeps: the library's client over both paths, clients that die
// with a request in their slot, peers that never read, and kelm's and a
// waiting client's processor time while nothing happens.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "applib/client/service_link.h"
#include "applib/testing/request_client.h"
#include "host/testing/raw_slot_peer.h"
#include "index/request.h"
#include "index/wire.h"
#include "platform/testing/scratch_dir.h"
#include "platform/unix_socket.h"

namespace korvan {
namespace {

using host::testing::MakeRequest;
using host::testing::RawSlotPeer;
using index::wire::FastSlot;
using Client = applib::testing::RequestClient;
using platform::testing::ScratchDir;

// Waits until `done` holds, looking every millisecond for at most ten
// seconds; whether it came.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 10000; ++i) {
    if (done()) return true;
    ::usleep(1000);
  }
  return done();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// kelm in a scratch directory of its own, whose child prints KELM_SOCKET
// and then sleeps until the test closes its standard input.
class RealKelm {
 public:
  RealKelm() {
    if (!dir_.ok() || !dir_.MakeDir("run")) return;
    std::ofstream(dir_ / "wait_stdin") << "#!/bin/sh\necho \"$KELM_SOCKET\"\nread line\n";
    ::chmod((dir_ / "wait_stdin").c_str(), 0755);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
      ::unsetenv("KELM_SOCKET");
      if (::chdir(dir_.path().c_str()) == 0) ::execl(KELM_BINARY, "kelm", "wait_stdin", nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_.reset(in[1]);
    FILE* output = ::fdopen(out[0], "r");
    char line[512];
    while (output != nullptr && std::fgets(line, sizeof line, output) != nullptr) {
      if (line[0] == '/') {
        socket_path_ = line;
        socket_path_.pop_back();  // the newline
        break;
      }
    }
    if (output != nullptr) std::fclose(output);
  }
  ~RealKelm() {
    stdin_.reset();  // the child reads end of file and ends, and kelm with it
    if (pid_ > 0) {
      ::kill(pid_, SIGCONT);
      int status;
      ::waitpid(pid_, &status, 0);
    }
  }

  bool ok() const { return !socket_path_.empty(); }
  pid_t pid() const { return pid_; }
  const std::string& socket_path() const { return socket_path_; }
  std::string FileOf(const std::string& name) const { return dir_ / name; }

  // Processor time kelm has used, user and system, in seconds.
  double CpuSeconds() const {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid_) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i >= 14) ticks += std::stol(field);  // utime, stime
    return double(ticks) / double(::sysconf(_SC_CLK_TCK));
  }
  // How many slots kelm has mapped, and how many descriptors it has open.
  int MappedSlots() const {
    std::istringstream maps(ReadFile("/proc/" + std::to_string(pid_) + "/maps"));
    int slots = 0;
    for (std::string line; std::getline(maps, line);)
      slots += line.find("memfd:kelm-slot") != std::string::npos;
    return slots;
  }
  int OpenDescriptors() const {
    std::error_code ec;
    int count = 0;
    for (auto it = std::filesystem::directory_iterator(
             "/proc/" + std::to_string(pid_) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      ++count;
    return count;
  }
  // Whether kelm has what it had when `Note` was called, no more.
  void Note() {
    slots_ = MappedSlots();
    descriptors_ = OpenDescriptors();
  }
  bool BackToNoted() const {
    return MappedSlots() == slots_ && OpenDescriptors() == descriptors_;
  }

 private:
  ScratchDir dir_;
  pid_t pid_ = -1;
  platform::UniqueFd stdin_;
  std::string socket_path_;
  int slots_ = 0, descriptors_ = 0;
};

// A fast-path client and a socket client, both connected, on one file that
// the real kelm has open.
struct TwoClients {
  explicit TwoClients(const RealKelm& kelm)
      : fast(kelm.socket_path()), socket(kelm.socket_path(), {.fast_path = false}) {
    created = fast.CreateAndOpen("BOTH.KYS", 6) == 0 &&
              socket.Call(99) == index::kUnknownFunction;  // both connected
    socket.b.channel = fast.b.channel;
  }
  // Both clients still served: each writes a key the other reads back.
  void ExpectServed(const std::string& tag) {
    const std::string a = "F" + tag, b = "S" + tag;
    EXPECT_EQ(fast.Call(index::kWriteKey, a, 11), 0) << a;
    EXPECT_EQ(socket.Call(index::kWriteKey, b, 12), 0) << b;
    EXPECT_EQ(socket.Call(index::kReadKey, a), 0) << a;
    EXPECT_EQ(socket.b.record_out, 11) << a;
    EXPECT_EQ(fast.Call(index::kReadKey, b), 0) << b;
    EXPECT_EQ(fast.b.record_out, 12) << b;
  }
  Client fast, socket;
  bool created = false;
};

TEST(KelmFastPath, LibraryClientOverBothPathsSharesOneChannelTable) {
  RealKelm kelm;
  ASSERT_TRUE(kelm.ok());
  TwoClients clients(kelm);
  ASSERT_TRUE(clients.created);
  EXPECT_TRUE(clients.fast.link.fast_path());
  EXPECT_FALSE(clients.socket.link.fast_path());
  for (int i = 0; i < 200; ++i) {
    char key[7];
    std::snprintf(key, sizeof key, "K%05d", i);
    Client& writer = i % 2 ? clients.fast : clients.socket;
    Client& reader = i % 2 ? clients.socket : clients.fast;
    ASSERT_EQ(writer.Call(index::kWriteKey, key, i + 1), 0) << key;
    ASSERT_EQ(reader.Call(index::kReadKey, key), 0) << key;
    EXPECT_EQ(reader.b.record_out, i + 1) << key;
    EXPECT_EQ(writer.Call(index::kWriteKey, key, i + 1), index::kKeyExists) << key;
  }
  ASSERT_EQ(clients.fast.Call(index::kFirst), 0);
  int walked = 1;
  while (clients.socket.Call(index::kNext) == 0) ++walked;
  EXPECT_EQ(walked, 200);
  EXPECT_EQ(clients.socket.Call(index::kCloseAll), 0);
  EXPECT_EQ(clients.fast.Call(index::kReadKey, "K00000"), index::kNotOpen);
}

// A client that dies with a request in its slot, at any moment, never
// stops kelm: the hang-up ends its connection and unmaps its slot, and
// every other client goes on. A request kelm was told of before the
// hang-up (by the doorbell) is served; one it was not told of is not.
TEST(KelmFastPath, ClientKilledWhileItsRequestSitsInTheSlot) {
  enum class Moment { kKelmAsleepNoDoorbell, kKelmStoppedClientAsleep, kMidStream };
  struct Case {
    const char* what;
    Moment moment;
    int written;  // whether the key "DEAD" is on file after (-1: either)
  } cases[] = {
      {"lying in the slot of a sleeping kelm that was not rung", Moment::kKelmAsleepNoDoorbell, 0},
      {"asleep for the reply of a stopped kelm, which then goes on",
       Moment::kKelmStoppedClientAsleep, 1},
      {"posting requests as fast as it can", Moment::kMidStream, -1},
  };
  RealKelm kelm;
  ASSERT_TRUE(kelm.ok());
  TwoClients clients(kelm);
  ASSERT_TRUE(clients.created);
  clients.ExpectServed("0");
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tag = std::to_string(++round);
    kelm.Note();
    int ready[2], go[2];  // child to test, test to child
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      RawSlotPeer peer(kelm.socket_path());
      char byte;
      if (!peer.ok() || ::write(ready[1], "c", 1) != 1 || ::read(go[0], &byte, 1) != 1)
        ::_exit(1);
      const index::RequestBlock dead =
          MakeRequest(index::kWriteKey, clients.fast.b.channel, "DEAD" + tag, 1);
      switch (c.moment) {
        case Moment::kKelmAsleepNoDoorbell:
          while (peer.Word(&FastSlot::service_sleeping) == 0) ::usleep(100);
          peer.Post(dead, RawSlotPeer::Ring::kNever);
          break;
        case Moment::kKelmStoppedClientAsleep:
          peer.Post(dead, RawSlotPeer::Ring::kAlways);
          index::wire::SlotWord(peer.slot().client_waiting).store(1);
          break;
        case Moment::kMidStream:
          (void)!::write(ready[1], "p", 1);
          for (int i = 0;; ++i) peer.Post(i % 2 ? dead : MakeRequest(99));
      }
      (void)!::write(ready[1], "p", 1);
      ::pause();
      ::_exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);  // connected, with a slot
    const bool stop_kelm = c.moment == Moment::kKelmStoppedClientAsleep;
    if (stop_kelm) {
      ASSERT_EQ(::kill(kelm.pid(), SIGSTOP), 0);
    }
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);  // posted
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (stop_kelm) {
      ASSERT_EQ(::kill(kelm.pid(), SIGCONT), 0);
    }

    EXPECT_TRUE(Eventually([&] { return kelm.BackToNoted(); }))
        << kelm.MappedSlots() << " slots, " << kelm.OpenDescriptors() << " descriptors";
    clients.ExpectServed(tag);
    if (c.written >= 0) {
      EXPECT_EQ(clients.socket.Call(index::kReadKey, "DEAD" + tag),
                c.written ? index::kOk : index::kNotFound);
    }
  }
}

// A peer that never reads its replies holds up nobody: over the socket
// kelm closes its connection once a reply does not fit; through a slot
// the replies are written and left there.
TEST(KelmFastPath, PeerThatNeverReadsHoldsUpNobody) {
  RealKelm kelm;
  ASSERT_TRUE(kelm.ok());
  TwoClients clients(kelm);
  ASSERT_TRUE(clients.created);
  kelm.Note();
  {
    platform::Result<platform::UniqueFd> peer = platform::ConnectSeqPacket(kelm.socket_path());
    ASSERT_TRUE(peer.ok()) << peer.message();
    uint8_t frame[index::wire::kRequestSize];
    index::wire::EncodeRequest(MakeRequest(99), frame);
    int sent = 0;
    while (sent < 100000 && ::send(peer->get(), frame, sizeof frame, MSG_NOSIGNAL) > 0) ++sent;
    EXPECT_LT(sent, 100000) << "kelm never closed the connection";

    clients.ExpectServed("1");
  }
  {
    RawSlotPeer peer(kelm.socket_path());
    ASSERT_TRUE(peer.ok());
    index::wire::SlotWord(peer.slot().client_waiting).store(1);  // and never sleeps
    for (int i = 0; i < 2000; ++i) {
      peer.Post(MakeRequest(99));
      if (i % 200 == 0) clients.ExpectServed("2" + std::to_string(i));
    }
  }
  EXPECT_TRUE(Eventually([&] { return kelm.BackToNoted(); }))
      << kelm.MappedSlots() << " slots, " << kelm.OpenDescriptors() << " descriptors";
  clients.ExpectServed("3");
}

// With its child asleep and its clients idle, kelm sleeps: over the second
// after the last request it uses next to no processor time (a kelm that
// spun would use the whole second), and its slots say that it sleeps.
TEST(KelmFastPath, IdleKelmUsesNoProcessorTime) {
  RealKelm kelm;
  ASSERT_TRUE(kelm.ok());
  TwoClients clients(kelm);
  ASSERT_TRUE(clients.created);
  RawSlotPeer watcher(kelm.socket_path());
  ASSERT_TRUE(watcher.ok());
  for (int i = 0; i < 100; ++i) clients.ExpectServed(std::to_string(i));
  const double before = kelm.CpuSeconds();
  ::sleep(1);
  EXPECT_LT(kelm.CpuSeconds() - before, 0.1);
  EXPECT_NE(watcher.Word(&FastSlot::service_sleeping), 0u);
  clients.ExpectServed("after");
}

// Processor time of a thread of this process, in seconds.
double ThreadCpuSeconds(pthread_t thread) {
  clockid_t clock;
  timespec t = {};
  if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &t) != 0) return -1;
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// A client whose request waits on a kelm that does not answer (stopped)
// spins briefly, then sleeps: over a second it uses next to no processor
// time, and it gets its answer when kelm goes on. A kelm killed meanwhile
// ends the wait with no service.
TEST(KelmFastPath, ClientWaitingForItsReplySleeps) {
  for (bool kill_kelm : {false, true}) {
    SCOPED_TRACE(kill_kelm ? "kelm killed" : "kelm continued");
    RealKelm kelm;
    ASSERT_TRUE(kelm.ok());
    TwoClients clients(kelm);
    ASSERT_TRUE(clients.created);
    clients.ExpectServed("0");
    ASSERT_EQ(::kill(kelm.pid(), SIGSTOP), 0);
    std::atomic<bool> calling{false};
    int answer = 99;
    std::thread waiter([&] {
      calling = true;
      answer = clients.fast.Call(index::kReadKey, "S0");
    });
    while (!calling) std::this_thread::yield();
    const double before = ThreadCpuSeconds(waiter.native_handle());
    ::sleep(1);
    EXPECT_LT(ThreadCpuSeconds(waiter.native_handle()) - before, 0.1);
    ASSERT_EQ(::kill(kelm.pid(), kill_kelm ? SIGKILL : SIGCONT), 0);
    waiter.join();
    if (kill_kelm) {
      EXPECT_EQ(answer, applib::kNoService);
    } else {
      EXPECT_EQ(answer, 0);
      EXPECT_EQ(clients.fast.b.record_out, 12);
    }
  }
}

}  // namespace
}  // namespace korvan
