#include "applib/client/service_link.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/testing/test_service.h"
#include "index/fast_slot.h"
#include "index/wire.h"
#include "platform/shared_memory.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/scratch_dir.h"
#include "platform/unix_socket.h"

namespace korvan::applib {
namespace {

// A peer that takes one connection, reads one request and answers it with
// `reply` (nothing at all when empty: it just closes).
class OneReplyPeer {
 public:
  explicit OneReplyPeer(std::vector<uint8_t> reply) : reply_(std::move(reply)) {
    platform::Result<platform::UniqueFd> fd = platform::BindSeqPacket(path(), 1);
    EXPECT_TRUE(fd.ok()) << fd.message();
    if (!fd.ok()) return;
    listener_ = std::move(*fd);
    thread_ = std::thread([this] {
      platform::UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      uint8_t request[index::wire::kRequestSize + 1];
      if (::recv(peer.get(), request, sizeof request, 0) <= 0 || reply_.empty()) return;
      (void)::send(peer.get(), reply_.data(), reply_.size(), MSG_NOSIGNAL);
      // Waits for the client to hang up, so the reply is read before the end.
      (void)::recv(peer.get(), request, sizeof request, 0);
    });
  }
  ~OneReplyPeer() {
    if (thread_.joinable()) thread_.join();
  }
  std::string path() const { return dir_ / "socket"; }

 private:
  platform::testing::ScratchDir dir_;
  std::vector<uint8_t> reply_;
  platform::UniqueFd listener_;
  std::thread thread_;
};

// A reply of the wrong size, or none, is told as such: the errno that an
// earlier call left behind is no part of the story.
TEST(ServiceLinkTest, ReplyOfTheWrongSizeOrNoneFailsWithItsOwnReason) {
  struct Case {
    size_t reply_size;
    const char* says;
  } cases[] = {
      {5, "reply of 5 bytes instead of 119"},
      {index::wire::kReplySize + 1, "reply of 120 bytes instead of 119"},
      {0, "closed the connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply_size);
    OneReplyPeer peer(std::vector<uint8_t>(c.reply_size, 0x41));
    ServiceLink link(peer.path(), {.fast_path = false});
    index::RequestBlock block;
    block.channel = 7;
    block.record_out = 9;
    errno = ENOENT;  // stale, from some earlier call
    const platform::Status status = link.Call(block);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.message().find(c.says), std::string::npos) << status.message();
    EXPECT_EQ(status.message().find(std::strerror(ENOENT)), std::string::npos)
        << status.message();
    EXPECT_EQ(status.error(), 0);
    EXPECT_EQ(block.error, kNoService);
    EXPECT_EQ(block.channel, 7) << "nothing but the error code changes";
    EXPECT_EQ(block.record_out, 9);
    EXPECT_FALSE(link.connected());
  }
}

TEST(ServiceLinkTest, NoServiceSaysWhereItLooked) {
  platform::testing::ScratchDir dir;
  ServiceLink link(dir / "nobody");
  index::RequestBlock block;
  const platform::Status status = link.Call(block);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), ENOENT);
  EXPECT_NE(status.message().find(dir / "nobody"), std::string::npos) << status.message();
  EXPECT_EQ(block.error, kNoService);
}

// What a program sees of one request: the six fields written back.
std::string Answer(const index::RequestBlock& b) {
  uint8_t reply[index::wire::kReplySize];
  index::wire::EncodeReply(b, reply);
  return std::string(reinterpret_cast<const char*>(reply), sizeof reply);
}

// The answers to a run of requests that touches every kind of result: a
// file created and opened, keys written (one twice), read, missed, walked
// both ways, deleted, and every channel closed.
std::vector<std::string> RequestRun(ServiceLink& link) {
  std::vector<std::string> answers;
  index::RequestBlock b;
  auto call = [&](int function, const char* key = "", int record = 0) {
    b.function = int16_t(function);
    std::memset(b.key_in, 0, sizeof b.key_in);
    std::memcpy(b.key_in, key, std::strlen(key));
    b.record_in = int16_t(record);
    (void)link.Call(b);
    answers.push_back(Answer(b));
  };
  std::memcpy(b.file_name, "RUN.KYS", 7);
  b.key_length = 4;
  b.duplicate_flag = 'U';
  call(index::kCreate);
  b.channel = 0;
  call(index::kOpen);
  for (const char* key : {"KEYB", "KEYA", "KEYC", "KEYA"}) call(index::kWriteKey, key, key[3]);
  call(index::kReadKey, "KEYB");
  call(index::kReadKey, "KEYZ");
  call(index::kFirst);
  for (int i = 0; i < 3; ++i) call(index::kNext);
  call(index::kPreviousFromKey, "KEYC");
  call(index::kDeleteKey, "KEYB", 'B');
  call(index::kReadKeyOrNext, "KEYB");
  call(99);
  call(index::kCloseAll);
  return answers;
}

// The fast path answers exactly as the socket does, whichever end sleeps;
// it is taken unless asked not to, by the link's options or by
// KORVAN_NO_FASTPATH.
TEST(ServiceLinkTest, BothPathsAnswerAlike) {
  const std::chrono::nanoseconds no_spin(0);
  struct Case {
    const char* what;
    LinkOptions link;
    const char* variable;  // KORVAN_NO_FASTPATH
    std::chrono::nanoseconds service_spin;
    bool fast_path;
  } cases[] = {
      {"socket", {.fast_path = false}, nullptr, std::chrono::microseconds(50), false},
      {"fast path", {}, nullptr, std::chrono::microseconds(50), true},
      {"every request sleeps and is woken", {.spin = no_spin}, nullptr, no_spin, true},
      {"KORVAN_NO_FASTPATH=1", {}, "1", std::chrono::microseconds(50), false},
      {"KORVAN_NO_FASTPATH=0", {}, "0", std::chrono::microseconds(50), true},
      {"KORVAN_NO_FASTPATH empty", {}, "", std::chrono::microseconds(50), true},
  };
  std::optional<std::vector<std::string>> socket_answers;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::ScopedEnv variable("KORVAN_NO_FASTPATH", c.variable);
    host::testing::TestService service({}, {.spin = c.service_spin});
    ASSERT_TRUE(service.ok());
    ServiceLink link(service.socket_path(), c.link);
    const std::vector<std::string> answers = RequestRun(link);
    EXPECT_EQ(link.fast_path(), c.fast_path);
    if (socket_answers) {
      EXPECT_EQ(answers, *socket_answers);
      continue;
    }
    socket_answers = answers;
    std::vector<int> errors;
    for (const std::string& a : answers) errors.push_back(uint8_t(a[117]) | uint8_t(a[118]) << 8);
    EXPECT_EQ(errors, (std::vector<int>{0, 0, 0, 0, 0, 9, 0, 4, 0, 0, 0, 4, 0, 0, 0, 1, 0}));
  }
}

// A service that does not grant a fast path, in every way it can: the
// link goes on over the socket. One that closes the connection at the ask,
// or answers something else, is not asked again.
TEST(ServiceLinkTest, FallsBackToTheSocketWhenTheFastPathIsNotGiven) {
  enum class Grant { kCloses, kOtherAnswer, kDeclines, kUnsealedFile, kFileTooSmall };
  struct Case {
    const char* what;
    Grant grant;
    int connections;
  } cases[] = {
      {"closes the connection", Grant::kCloses, 2},
      {"answers something else", Grant::kOtherAnswer, 2},
      {"declines", Grant::kDeclines, 1},
      {"hands over an unsealed file", Grant::kUnsealedFile, 1},
      {"hands over a file too small", Grant::kFileTooSmall, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::ScratchDir dir;
    platform::Result<platform::UniqueFd> listener = platform::BindSeqPacket(dir / "socket", 4);
    ASSERT_TRUE(listener.ok()) << listener.message();
    std::atomic<int> asks{0}, connections{0};
    // One connection at a time, as the link makes them; replies carry the
    // function code as their error code.
    std::thread service([&] {
      for (;;) {
        platform::UniqueFd peer(::accept4(listener->get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!peer.valid()) return;
        ++connections;
        uint8_t message[index::wire::kRequestSize];
        ssize_t got;
        while ((got = ::recv(peer.get(), message, sizeof message, 0)) > 0) {
          if (got == ssize_t(index::wire::kRequestSize)) {
            index::RequestBlock b;
            index::wire::DecodeRequest(message, b);
            b.error = b.function;
            uint8_t reply[index::wire::kReplySize];
            index::wire::EncodeReply(b, reply);
            (void)::send(peer.get(), reply, sizeof reply, MSG_NOSIGNAL);
            continue;
          }
          ++asks;
          const uint8_t* answer = index::wire::kFastPathAsk;
          if (c.grant == Grant::kCloses) break;
          if (c.grant == Grant::kOtherAnswer) answer = reinterpret_cast<const uint8_t*>("NOTFAST!");
          platform::UniqueFd file;
          if (c.grant == Grant::kUnsealedFile) {
            file.reset(::memfd_create("unsealed", MFD_CLOEXEC));
            EXPECT_EQ(::ftruncate(file.get(), index::wire::kSlotFileSize), 0);
          } else if (c.grant == Grant::kFileTooSmall) {
            file = std::move(platform::CreateSealedMemoryFile("small", 64).value());
          }
          if (file.valid())
            EXPECT_TRUE(platform::SendWithDescriptors(peer.get(), answer, 8, {{file.get()}}).ok());
          else
            (void)::send(peer.get(), answer, 8, MSG_NOSIGNAL);
        }
      }
    });
    {
      ServiceLink link(dir / "socket");
      for (int function : {42, 43}) {
        index::RequestBlock b;
        b.function = int16_t(function);
        EXPECT_TRUE(link.Call(b).ok());
        EXPECT_EQ(b.error, function);
      }
      EXPECT_FALSE(link.fast_path());
    }
    ::shutdown(listener->get(), SHUT_RDWR);
    service.join();
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(connections, c.connections);
  }
}

// A connection that the service ends while a request waits in the slot
// (here: instead of answering it) ends the request with kNoService, for a
// client that sleeps at once or after its spin; the next request connects
// again and gets a fast path again.
TEST(ServiceLinkTest, ServiceEndingTheConnectionEndsAWaitingRequest) {
  for (std::chrono::nanoseconds spin : {std::chrono::nanoseconds(0), LinkOptions().spin}) {
    SCOPED_TRACE(spin.count());
    host::testing::TestService service({}, {.spin = std::chrono::nanoseconds(0)});
    ASSERT_TRUE(service.ok());
    ServiceLink link(service.socket_path(), {.spin = spin});
    index::RequestBlock b;
    b.function = 99;
    ASSERT_TRUE(link.Call(b).ok());
    ASSERT_TRUE(link.fast_path());
    service.DropNextRequest();
    b.record_out = 5;
    EXPECT_FALSE(link.Call(b).ok());
    EXPECT_EQ(b.error, kNoService);
    EXPECT_EQ(b.record_out, 5);
    EXPECT_FALSE(link.connected());
    EXPECT_TRUE(link.Call(b).ok());
    EXPECT_EQ(b.error, index::kUnknownFunction);
    EXPECT_TRUE(link.fast_path());
  }
}

}  // namespace
}  // namespace korvan::applib
