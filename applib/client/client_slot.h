// The client's end of a connection's fast path (index/fast_slot.h): the
// request slot that kelm handed over, mapped for the life of the
// connection. A request spins briefly for its reply, then sleeps on the
// slot; the socket stays the connection: it carries the doorbell for a
// service that sleeps, and its hang-up ends a wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "index/fast_slot.h"
#include "index/request.h"
#include "platform/result.h"
#include "platform/shared_memory.h"

namespace korvan::applib {

class ClientSlot {
 public:
  // Asks the service on `socket` for a fast path: a slot when it grants
  // one; null when it declines, or hands over a memory file that is not
  // safe to map (the connection goes on over the socket); a failure when
  // the connection is of no further use (a service that does not know the
  // ask closes it).
  static platform::Result<std::unique_ptr<ClientSlot>> Ask(int socket);

  // One request: `block`'s ten fields out, the six reply fields back into
  // it. Spins up to `spin` for the reply, then sleeps until it comes or
  // `socket` hangs up (a failure). The block changes only when a reply came.
  platform::Status Exchange(index::RequestBlock& block, int socket,
                            std::chrono::nanoseconds spin);

 private:
  explicit ClientSlot(platform::SharedMapping mapping) : mapping_(std::move(mapping)) {}
  index::wire::FastSlot& slot() const {
    return *static_cast<index::wire::FastSlot*>(mapping_.data());
  }
  // Waits until the reply to request `number` is in the slot; false when
  // the socket hung up first.
  bool AwaitReply(uint32_t number, int socket, std::chrono::nanoseconds spin);

  platform::SharedMapping mapping_;
  uint32_t number_ = 0;  // of the last request sent
};

}  // namespace korvan::applib
