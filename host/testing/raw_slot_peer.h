// A fast-path peer that does by hand what a client does, one step at a
// time, for tests that need a client to stop half-way, scribble on its slot,
// die with a request in it, or never collect a reply.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "index/fast_slot.h"
#include "index/request.h"
#include "index/wire.h"
#include "platform/shared_memory.h"
#include "platform/unix_socket.h"

namespace korvan::host::testing {

class RawSlotPeer {
 public:
  // Connects to the service at `socket_path` and asks for a fast path.
  explicit RawSlotPeer(const std::string& socket_path) {
    platform::Result<platform::UniqueFd> fd = platform::ConnectSeqPacket(socket_path);
    if (!fd.ok()) return;
    socket_ = std::move(*fd);
    if (::send(socket_.get(), index::wire::kFastPathAsk, sizeof index::wire::kFastPathAsk,
               MSG_NOSIGNAL) != ssize_t(sizeof index::wire::kFastPathAsk))
      return;
    uint8_t answer[16];
    platform::Result<platform::ReceivedMessage> got =
        platform::ReceiveWithDescriptor(socket_.get(), answer, sizeof answer);
    if (!got.ok() || !got->fd.valid()) return;
    platform::Result<platform::SharedMapping> mapping =
        platform::SharedMapping::Map(got->fd.get(), index::wire::kSlotFileSize);
    if (mapping.ok()) mapping_ = std::move(*mapping);
  }

  // Whether the fast path was granted and mapped.
  bool ok() const { return mapping_.data() != nullptr; }
  int socket() const { return socket_.get(); }
  void HangUp() { socket_.reset(); }
  index::wire::FastSlot& slot() const {
    return *static_cast<index::wire::FastSlot*>(mapping_.data());
  }
  uint32_t Word(uint32_t index::wire::FastSlot::*word) const {
    return index::wire::SlotWord(slot().*word).load();
  }

  // When Post rings the doorbell: when the service says it sleeps (as a
  // client does), always (for a test that has written over the flag), or
  // never (to leave a request lying in the slot of a sleeping service).
  enum class Ring { kIfAsleep, kAlways, kNever };

  // Puts `block` in the slot under a new request number, and rings the
  // doorbell as `ring` says. The number.
  uint32_t Post(const index::RequestBlock& block, Ring ring = Ring::kIfAsleep) {
    index::wire::EncodeRequest(block, slot().request);
    index::wire::SlotWord(slot().request_number).store(++number_);
    if (ring == Ring::kAlways ||
        (ring == Ring::kIfAsleep && Word(&index::wire::FastSlot::service_sleeping) != 0)) {
      const uint8_t doorbell = 0;
      (void)::send(socket_.get(), &doorbell, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    return number_;
  }

  // Waits, without bound, until the reply to `number` is in the slot; it
  // spins, giving way to other threads, so that a flood floods.
  void AwaitReply(uint32_t number) const {
    while (Word(&index::wire::FastSlot::reply_number) != number) std::this_thread::yield();
  }

  // The reply's fields written into a copy of `block`.
  index::RequestBlock Reply(index::RequestBlock block) const {
    index::wire::DecodeReply(slot().reply, block);
    return block;
  }

  // Post, await, and the reply.
  index::RequestBlock Call(const index::RequestBlock& block, Ring ring = Ring::kIfAsleep) {
    AwaitReply(Post(block, ring));
    return Reply(block);
  }

 private:
  platform::UniqueFd socket_;
  platform::SharedMapping mapping_;
  uint32_t number_ = 0;
};

// A request block for a test: function, channel, key and record.
inline index::RequestBlock MakeRequest(int function, int channel = 0, const std::string& key = "",
                                       int record = 0) {
  index::RequestBlock b;
  b.function = int16_t(function);
  b.channel = int16_t(channel);
  std::memcpy(b.key_in, key.data(), std::min(key.size(), sizeof b.key_in));
  b.record_in = int16_t(record);
  return b;
}

}  // namespace korvan::host::testing
