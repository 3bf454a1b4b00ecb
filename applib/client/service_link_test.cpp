#include "applib/client/service_link.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "index/wire.h"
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

}  // namespace
}  // namespace korvan::applib
