#include "host/service.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "applib/client/service_link.h"
#include "applib/testing/request_client.h"
#include "host/testing/raw_slot_peer.h"
#include "host/testing/service_thread.h"
#include "index/dos_file_api.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/scratch_dir.h"
#include "platform/unix_socket.h"

namespace korvan::host {
namespace {

using platform::testing::ScopedEnv;
using platform::testing::ScratchDir;
using testing::MakeRequest;
using testing::RawSlotPeer;
using testing::ServiceThread;

// A raw connection to the service socket, for messages no client would send.
platform::UniqueFd Connect(const std::string& path) {
  platform::Result<platform::UniqueFd> fd = platform::ConnectSeqPacket(path);
  return fd.ok() ? std::move(*fd) : platform::UniqueFd();
}

using Client = applib::testing::RequestClient;

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    ASSERT_TRUE(scratch_.MakeDir("run"));
  }
  ScratchDir scratch_;
  index::PosixFileApi posix_;
  index::DosFileApi files_{posix_};
  index::Engine engine_{files_, {}};
};

TEST_F(ServiceTest, SocketLivesInAPrivateDirectoryRemovedOnStop) {
  const std::string run = scratch_ / "run", missing = scratch_ / "missing";
  struct Where {
    const char* xdg;  // XDG_RUNTIME_DIR
    const char* tmp;  // TMPDIR
    std::string expected_base;
  } cases[] = {
      {run.c_str(), "/nonexistent", run},
      {missing.c_str(), run.c_str(), run},
      {"relative/dir", run.c_str(), run},
      {nullptr, run.c_str(), run},
      {nullptr, nullptr, "/tmp"},
  };
  for (const Where& w : cases) {
    ScopedEnv xdg("XDG_RUNTIME_DIR", w.xdg), tmp("TMPDIR", w.tmp);
    platform::Result<std::unique_ptr<Service>> opened = Service::Open(engine_, {});
    ASSERT_TRUE(opened.ok()) << opened.message();
    Service* service = opened->get();
    const std::string dir = service->directory(), socket = service->socket_path();
    EXPECT_EQ(dir.substr(0, w.expected_base.size() + 6), w.expected_base + "/kelm-");
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(socket.substr(0, dir.size() + 1), dir + "/");

    service->Stop();
    EXPECT_NE(access(socket.c_str(), F_OK), 0);
    EXPECT_NE(access(dir.c_str(), F_OK), 0);
  }
}

// The channel table belongs to the service: a channel one connection opened
// serves every other connection.
TEST_F(ServiceTest, ConnectionsShareTheChannelTable) {
  ServiceThread served(engine_);
  ASSERT_TRUE(served.ok()) << served.error();
  Client a(served.socket_path()), b(served.socket_path());
  ASSERT_EQ(a.CreateAndOpen(scratch_ / "shared.kys"), 0);
  b.b.channel = a.b.channel;
  EXPECT_EQ(b.Call(index::kWriteKey, "abc", 7), 0);
  EXPECT_EQ(a.Call(index::kReadKey, "abc"), 0);
  EXPECT_EQ(a.b.record_out, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(a.b.key_out), 3), "abc");
  EXPECT_EQ(b.Call(index::kCloseAll), 0);
  EXPECT_EQ(b.b.channel, index::kDefaultChannels);
  EXPECT_EQ(a.Call(index::kReadKey, "abc"), index::kNotOpen);
}

TEST_F(ServiceTest, MessageOfTheWrongSizeClosesOnlyItsConnection) {
  ServiceThread served(engine_);
  ASSERT_TRUE(served.ok()) << served.error();
  Client good(served.socket_path());
  // 1 byte is a doorbell only on a connection with a slot; 8 bytes that are
  // not the fast-path ask are nothing either.
  for (size_t size : {size_t(0), size_t(1), size_t(8), index::wire::kRequestSize - 1,
                      index::wire::kRequestSize + 1, size_t(4096)}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(good.Call(99), index::kUnknownFunction);
    platform::UniqueFd fd = Connect(served.socket_path());
    ASSERT_TRUE(fd.valid());
    std::vector<uint8_t> message(size, 0x55);
    ASSERT_EQ(::send(fd.get(), message.data(), message.size(), MSG_NOSIGNAL), ssize_t(size));
    uint8_t reply[index::wire::kReplySize + 1];
    EXPECT_EQ(::recv(fd.get(), reply, sizeof reply, 0), 0) << "connection left open";
    EXPECT_EQ(good.Call(99), index::kUnknownFunction);
    EXPECT_TRUE(good.link.connected());
  }
}

// kelm acts on its own copy of the request, taken once: a client that
// writes over its slot meanwhile spoils nothing. The words kelm writes
// (reply number, sleeping flag) and the one it reads (client waiting) may
// hold anything beforehand.
TEST_F(ServiceTest, SlotRequestIsCopiedOnceAndNoOtherSlotWordIsTrusted) {
  RawSlotPeer* scribbler = nullptr;
  ServiceOptions options;
  options.tap = [&scribbler](const uint8_t (&frame)[index::wire::kRequestSize]) {
    index::RequestBlock b;
    index::wire::DecodeRequest(frame, b);
    if (scribbler != nullptr && b.function == index::kReadKey) {
      index::wire::EncodeRequest(MakeRequest(index::kReadKey, 98, "zzz"),
                                 scribbler->slot().request);
    }
    return true;
  };
  ServiceThread served(engine_, options);
  ASSERT_TRUE(served.ok()) << served.error();
  Client setup(served.socket_path());
  ASSERT_EQ(setup.CreateAndOpen(scratch_ / "copy.kys"), 0);
  ASSERT_EQ(setup.Call(index::kWriteKey, "abc", 7), 0);

  RawSlotPeer peer(served.socket_path());
  ASSERT_TRUE(peer.ok());
  scribbler = &peer;
  struct Words {
    uint32_t client_waiting, reply_number, service_sleeping;
  } cases[] = {{0, 0, 0}, {1, 77, 1}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {0x80000000, 3, 9}};
  for (const Words& w : cases) {
    SCOPED_TRACE(w.reply_number);
    index::wire::FastSlot& slot = peer.slot();
    index::wire::SlotWord(slot.client_waiting).store(w.client_waiting);
    index::wire::SlotWord(slot.reply_number).store(w.reply_number);
    index::wire::SlotWord(slot.service_sleeping).store(w.service_sleeping);
    const index::RequestBlock reply =
        peer.Call(MakeRequest(index::kReadKey, setup.b.channel, "abc"), RawSlotPeer::Ring::kAlways);
    EXPECT_EQ(reply.error, 0);
    EXPECT_EQ(reply.record_out, 7);
    EXPECT_EQ(reply.channel, setup.b.channel);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.key_out), 3), "abc");
  }
  scribbler = nullptr;
  EXPECT_EQ(setup.Call(index::kReadKey, "abc"), 0) << "the socket path goes on";
}

// A connection has one slot: a second ask is declined (the answer without a
// memory file) and the slot goes on serving.
TEST_F(ServiceTest, SecondAskIsDeclinedAndTheSlotStays) {
  ServiceThread served(engine_);
  ASSERT_TRUE(served.ok()) << served.error();
  RawSlotPeer peer(served.socket_path());
  ASSERT_TRUE(peer.ok());
  EXPECT_EQ(peer.Call(MakeRequest(99)).error, index::kUnknownFunction);
  ASSERT_EQ(::send(peer.socket(), index::wire::kFastPathAsk, sizeof index::wire::kFastPathAsk,
                   MSG_NOSIGNAL),
            ssize_t(sizeof index::wire::kFastPathAsk));
  uint8_t answer[16];
  platform::Result<platform::ReceivedMessage> got =
      platform::ReceiveWithDescriptor(peer.socket(), answer, sizeof answer);
  ASSERT_TRUE(got.ok()) << got.message();
  EXPECT_EQ(got->size, sizeof index::wire::kFastPathAsk);
  EXPECT_EQ(std::memcmp(answer, index::wire::kFastPathAsk, sizeof index::wire::kFastPathAsk), 0);
  EXPECT_FALSE(got->fd.valid());
  EXPECT_EQ(peer.Call(MakeRequest(99)).error, index::kUnknownFunction);
}

// Each round serves every ready socket and every waiting slot once: while
// two sockets and two slots flood the service, a socket and a slot that
// send one request each are served in the first round after, and no
// flooder of either kind gets more than its turn.
TEST_F(ServiceTest, RoundsServeEveryReadyConnectionOnce) {
  std::mutex mutex;
  std::condition_variable changed;
  bool gate_entered = false, released = false;
  std::vector<std::string> after_gate;  // the labels served after the gate, in order
  ServiceOptions options;
  options.tap = [&](const uint8_t (&frame)[index::wire::kRequestSize]) {
    index::RequestBlock b;
    index::wire::DecodeRequest(frame, b);
    const std::string label(reinterpret_cast<const char*>(b.key_in));
    std::unique_lock<std::mutex> hold(mutex);
    if (label == "gate") {
      gate_entered = true;
      changed.notify_all();
      changed.wait(hold, [&] { return released; });
    } else if (released) {
      after_gate.push_back(label);
    }
    return true;
  };
  ServiceThread served(engine_, options);
  ASSERT_TRUE(served.ok()) << served.error();
  const std::string path = served.socket_path();

  auto send_frame = [](int fd, const std::string& label) {
    uint8_t frame[index::wire::kRequestSize];
    index::wire::EncodeRequest(MakeRequest(99, 0, label), frame);
    return ::send(fd, frame, sizeof frame, MSG_NOSIGNAL) == ssize_t(sizeof frame);
  };
  auto read_replies = [](int fd, int count) {
    uint8_t reply[index::wire::kReplySize + 1];
    int got = 0;
    while (got < count && ::recv(fd, reply, sizeof reply, 0) == ssize_t(index::wire::kReplySize))
      ++got;
    return got;
  };
  const char* socket_labels[] = {"s1", "s2", "vs", "gate"};
  std::vector<platform::UniqueFd> sockets;
  for (const char* label : socket_labels) {
    sockets.push_back(Connect(path));
    ASSERT_TRUE(send_frame(sockets.back().get(), "warm-up")) << label;
    ASSERT_EQ(read_replies(sockets.back().get(), 1), 1) << label;
  }
  RawSlotPeer f1(path), f2(path), vf(path);
  ASSERT_TRUE(f1.ok() && f2.ok() && vf.ok());
  std::atomic<bool> stop{false};
  auto flood = [&stop](RawSlotPeer* peer, const char* label) {
    while (!stop) peer->Call(MakeRequest(99, 0, label));
  };
  std::thread flood1(flood, &f1, "f1"), flood2(flood, &f2, "f2");

  ASSERT_TRUE(send_frame(sockets[3].get(), "gate"));
  {
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait(hold, [&] { return gate_entered; });
  }
  // Both flooders have a request waiting before anything else is sent.
  for (const RawSlotPeer* flooder : {&f1, &f2}) {
    while (flooder->Word(&index::wire::FastSlot::request_number) ==
           flooder->Word(&index::wire::FastSlot::reply_number))
      std::this_thread::yield();
  }
  constexpr int kFlood = 20;
  for (int i = 0; i < kFlood; ++i) {
    ASSERT_TRUE(send_frame(sockets[0].get(), "s1"));
    ASSERT_TRUE(send_frame(sockets[1].get(), "s2"));
  }
  ASSERT_TRUE(send_frame(sockets[2].get(), "vs"));
  const uint32_t victim = vf.Post(MakeRequest(99, 0, "vf"));
  {
    std::lock_guard<std::mutex> hold(mutex);
    released = true;
    changed.notify_all();
  }
  EXPECT_EQ(read_replies(sockets[0].get(), kFlood), kFlood);
  EXPECT_EQ(read_replies(sockets[1].get(), kFlood), kFlood);
  EXPECT_EQ(read_replies(sockets[2].get(), 1), 1);
  EXPECT_EQ(read_replies(sockets[3].get(), 1), 1);
  vf.AwaitReply(victim);
  stop = true;
  flood1.join();
  flood2.join();

  std::lock_guard<std::mutex> hold(mutex);
  ASSERT_GE(after_gate.size(), 6u);
  std::vector<std::string> first_round(after_gate.begin(), after_gate.begin() + 6);
  std::sort(first_round.begin(), first_round.end());
  EXPECT_EQ(first_round, (std::vector<std::string>{"f1", "f2", "s1", "s2", "vf", "vs"}));
  // s1 is served once a round until its last; a slot flooder at most once a
  // round too, the round before s1's first included.
  const auto last_s1 = std::find(after_gate.rbegin(), after_gate.rend(), "s1").base();
  for (const char* flooder : {"f1", "f2"})
    EXPECT_LE(std::count(after_gate.begin(), last_s1, flooder), kFlood + 1) << flooder;
}

TEST_F(ServiceTest, RefusesPeersOfAnotherUser) {
  ServiceThread served(engine_, {.peer_uid = geteuid() + 1});
  ASSERT_TRUE(served.ok()) << served.error();
  platform::UniqueFd fd = Connect(served.socket_path());
  ASSERT_TRUE(fd.valid());
  uint8_t reply[index::wire::kReplySize];
  EXPECT_EQ(::recv(fd.get(), reply, sizeof reply, 0), 0);
  fd.reset();
  Client refused(served.socket_path());
  EXPECT_EQ(refused.Call(99), applib::kNoService);
  EXPECT_FALSE(engine_.service_used());
}

TEST_F(ServiceTest, ConnectionsBeyondTheLimitAreClosed) {
  ServiceThread served(engine_, {.max_connections = 1});
  ASSERT_TRUE(served.ok()) << served.error();
  std::optional<Client> first(served.socket_path());
  Client second(served.socket_path());
  EXPECT_EQ(first->Call(99), index::kUnknownFunction);
  EXPECT_EQ(second.Call(99), applib::kNoService);
  first.reset();
  // The service sees the first connection end before it accepts the next.
  int answer = applib::kNoService;
  for (int tries = 0; tries < 100 && answer == applib::kNoService; ++tries)
    answer = second.Call(99);
  EXPECT_EQ(answer, index::kUnknownFunction);
}

// A host killed with SIGKILL leaves its directory and socket behind; the
// next host of the same user removes them, and nothing else.
TEST_F(ServiceTest, StaleDirectoriesOfGoneHostsAreRemoved) {
  const std::string run = scratch_ / "left";
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  ScopedEnv xdg("XDG_RUNTIME_DIR", run.c_str());
  // A socket whose listener has gone, as a killed host leaves it.
  auto left_behind = [&](const std::string& name) {
    const std::string dir = run + "/" + name;
    EXPECT_EQ(mkdir(dir.c_str(), 0700), 0);
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/socket", dir.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd, 1), 0);
    ::close(fd);
    return dir;
  };
  const std::string stale = left_behind("kelm-a1B2c3");
  const std::string odd_name = left_behind("kelm-a1B2c3d");
  const std::string other_name = left_behind("other-a1B2c3");
  const std::string old_empty = run + "/kelm-Empty1", new_empty = run + "/kelm-Empty2";
  ASSERT_EQ(mkdir(old_empty.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(new_empty.c_str(), 0700), 0);
  const utimbuf two_minutes_ago{time(nullptr) - 120, time(nullptr) - 120};
  ASSERT_EQ(utime(old_empty.c_str(), &two_minutes_ago), 0);
  platform::Result<std::unique_ptr<Service>> opened = Service::Open(engine_, {});
  ASSERT_TRUE(opened.ok()) << opened.message();
  const std::unique_ptr<Service>& running = *opened;

  RemoveStaleDirectories();
  EXPECT_NE(access(stale.c_str(), F_OK), 0) << "a gone host's directory";
  EXPECT_NE(access(old_empty.c_str(), F_OK), 0) << "an old empty directory";
  for (const std::string& kept : {odd_name, other_name, new_empty, running->directory()})
    EXPECT_EQ(access(kept.c_str(), F_OK), 0) << kept;
  EXPECT_EQ(access(running->socket_path().c_str(), F_OK), 0);
  // Another user's directory is not this host's to remove.
  const std::string foreign = left_behind("kelm-d4E5f6");
  RemoveStaleDirectories(geteuid() + 1);
  EXPECT_EQ(access(foreign.c_str(), F_OK), 0);
}


// Hosts that start together each clean up after gone hosts: none may take
// the socket of a host that is still starting for a gone host's leftover.
TEST_F(ServiceTest, HostsStartingTogetherKeepEachOthersSockets) {
  const std::string run = scratch_ / "together";
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  ScopedEnv xdg("XDG_RUNTIME_DIR", run.c_str());
  std::atomic<bool> starting{true};
  std::vector<std::thread> cleaners;
  for (int t = 0; t < 4; ++t)
    cleaners.emplace_back([&] {
      while (starting) RemoveStaleDirectories();
    });
  int lost = 0;
  for (int i = 0; i < 3000; ++i) {
    platform::Result<std::unique_ptr<Service>> opened = Service::Open(engine_, {});
    ASSERT_TRUE(opened.ok()) << opened.message();
    lost += access((*opened)->socket_path().c_str(), F_OK) != 0;
  }
  starting = false;
  for (std::thread& t : cleaners) t.join();
  EXPECT_EQ(lost, 0);
}
}  // namespace
}  // namespace korvan::host
