#include "host/service.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "applib/client/service_link.h"
#include "host/dos_file_api.h"
#include "host/testing/service_thread.h"
#include "platform/testing/scratch_dir.h"
#include "platform/unix_socket.h"

namespace korvan::host {
namespace {

using platform::testing::ScratchDir;
using testing::ServiceThread;

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A raw connection to the service socket, for messages no client would send.
platform::UniqueFd Connect(const std::string& path) {
  platform::Result<platform::UniqueFd> fd = platform::ConnectSeqPacket(path);
  return fd.ok() ? std::move(*fd) : platform::UniqueFd();
}

// One request block per client, as a program keeps it.
struct Client {
  explicit Client(const std::string& path) : link(path) {}
  int Call(int function, const std::string& key = "", int record = 0) {
    b.function = int16_t(function);
    std::memset(b.key_in, 0, sizeof b.key_in);
    std::memcpy(b.key_in, key.data(), key.size());
    b.record_in = int16_t(record);
    (void)link.Call(b);
    return b.error;
  }
  void Name(const std::string& name) {
    std::memset(b.file_name, 0, sizeof b.file_name);
    std::memcpy(b.file_name, name.data(), name.size());
  }
  applib::ServiceLink link;
  index::RequestBlock b;
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    ASSERT_TRUE(scratch_.MakeDir("run"));
  }
  ScratchDir scratch_;
  DosFileApi files_;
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
  a.Name(scratch_ / "shared.kys");
  a.b.key_length = 3;
  a.b.duplicate_flag = 'U';
  ASSERT_EQ(a.Call(index::kCreate), 0);
  a.b.channel = 0;
  ASSERT_EQ(a.Call(index::kOpen), 0);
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
  for (size_t size : {size_t(0), size_t(1), index::wire::kRequestSize - 1,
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

}  // namespace
}  // namespace korvan::host
