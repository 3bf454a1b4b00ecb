// kelm's end of one connection's fast path: the slot in a sealed memory
// file, mapped for the life of the connection. The client's descriptor of
// the file is handed over once; kelm keeps only the mapping.
//
// Nothing the client writes is trusted: a request is taken when the request
// number differs from the one taken last (any value), its frame is copied
// out once before anything acts on it, and the reply is written once; the
// reply number and the sleeping flag are only ever written here.
#pragma once

#include <cstdint>
#include <memory>

#include "index/fast_slot.h"
#include "platform/result.h"
#include "platform/shared_memory.h"
#include "platform/unique_fd.h"

namespace korvan::host {

class ServedSlot {
 public:
  // A zeroed slot, and the memory file's descriptor to hand to the client.
  struct Made {
    std::unique_ptr<ServedSlot> slot;
    platform::UniqueFd file;
  };
  static platform::Result<Made> Create();

  // Whether a request waits.
  bool HasRequest() const;
  // Copies a waiting request's frame out of the slot; false when none waits.
  bool TakeRequest(uint8_t (&frame)[index::wire::kRequestSize]);
  // Writes the reply to the request taken last, then its number, and wakes
  // the client if it said it sleeps.
  void PutReply(const uint8_t (&frame)[index::wire::kReplySize]);

  // Tells the client whether kelm sleeps, so that it rings the doorbell.
  void SetSleeping(bool sleeping);
  // Wakes a client sleeping on the slot, so that it sees the connection end.
  void WakeClient();

 private:
  explicit ServedSlot(platform::SharedMapping mapping);
  index::wire::FastSlot& slot() const {
    return *static_cast<index::wire::FastSlot*>(mapping_.data());
  }

  platform::SharedMapping mapping_;
  uint32_t taken_ = 0;  // request number taken last; kelm's own copy
};

}  // namespace korvan::host
