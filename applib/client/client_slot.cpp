#include "applib/client/client_slot.h"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/futex.h"
#include "platform/spin_wait.h"
#include "platform/system_call.h"
#include "platform/unix_socket.h"

namespace korvan::applib {
namespace {

using index::wire::kFastPathAsk;
using index::wire::SlotWord;
using Clock = std::chrono::steady_clock;

// How often a sleeping client looks whether the service has gone without a
// word (killed): a service that ends in order wakes its clients itself.
constexpr std::chrono::milliseconds kHangUpCheck(50);

// Whether the socket has hung up: the service sends nothing on a
// connection with a slot, so anything to read is its end (or nonsense).
bool HungUp(int socket) {
  pollfd p = {socket, POLLIN, 0};
  return ::poll(&p, 1, 0) != 0;
}

}  // namespace

platform::Result<std::unique_ptr<ClientSlot>> ClientSlot::Ask(int socket) {
  const ssize_t sent = platform::RetryOnInterrupt(
      [socket] { return ::send(socket, kFastPathAsk, sizeof kFastPathAsk, MSG_NOSIGNAL); });
  if (sent < 0) return platform::SystemFailure("index service: fast-path ask");
  if (sent != ssize_t(sizeof kFastPathAsk)) return platform::Failure{"fast-path ask cut short"};

  uint8_t answer[sizeof kFastPathAsk];
  platform::Result<platform::ReceivedMessage> got =
      platform::ReceiveWithDescriptor(socket, answer, sizeof answer);
  if (!got.ok()) return got.failure();
  if (got->size == 0)
    return platform::Failure{"the index service closed the connection at the fast-path ask"};
  if (got->size != sizeof answer || std::memcmp(answer, kFastPathAsk, sizeof answer) != 0)
    return platform::Failure{"the index service does not know the fast-path ask"};
  if (!got->fd.valid() ||
      !platform::CheckSealedMemoryFile(got->fd.get(), index::wire::kSlotFileSize).ok())
    return std::unique_ptr<ClientSlot>();
  platform::Result<platform::SharedMapping> mapping =
      platform::SharedMapping::Map(got->fd.get(), index::wire::kSlotFileSize);
  if (!mapping.ok()) return std::unique_ptr<ClientSlot>();
  return std::unique_ptr<ClientSlot>(new ClientSlot(std::move(*mapping)));
}

// The fence orders the request number before the look at the sleeping
// flag, as the service orders its flag before its look at the slots.
platform::Status ClientSlot::Exchange(index::RequestBlock& block, int socket,
                                      std::chrono::nanoseconds spin) {
  index::wire::FastSlot& s = slot();
  index::wire::EncodeRequest(block, s.request);
  const uint32_t number = ++number_;
  SlotWord(s.request_number).store(number, std::memory_order_release);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (SlotWord(s.service_sleeping).load(std::memory_order_relaxed) != 0) {
    const uint8_t doorbell = 0;
    const ssize_t sent = platform::RetryOnInterrupt([&] {
      return ::send(socket, &doorbell, sizeof doorbell, MSG_DONTWAIT | MSG_NOSIGNAL);
    });
    // A full socket holds doorbells enough to wake the service.
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return platform::SystemFailure("index service: doorbell");
  }
  if (!AwaitReply(number, socket, spin))
    return platform::Failure{"the index service closed the connection"};
  index::wire::DecodeReply(s.reply, block);
  return {};
}

// Sleeping: client_waiting is set before the reply number is looked at, as
// the service writes the reply number before it looks at client_waiting. A
// service that ends the connection closes the socket before it wakes the
// client; one that dies is found at the next hang-up check.
bool ClientSlot::AwaitReply(uint32_t number, int socket, std::chrono::nanoseconds spin) {
  index::wire::FastSlot& s = slot();
  const Clock::time_point start = Clock::now();
  for (;;) {
    if (SlotWord(s.reply_number).load(std::memory_order_acquire) == number) return true;
    const Clock::duration waited = Clock::now() - start;
    if (waited >= spin) break;
    platform::SpinPause(waited);
  }
  SlotWord(s.client_waiting).store(1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  bool answered = false;
  for (;;) {
    const uint32_t seen = SlotWord(s.reply_number).load(std::memory_order_acquire);
    if (seen == number) {
      answered = true;
      break;
    }
    if (HungUp(socket)) break;
    platform::FutexWait(s.reply_number, seen, kHangUpCheck);
  }
  SlotWord(s.client_waiting).store(0, std::memory_order_relaxed);
  return answered;
}

}  // namespace korvan::applib
