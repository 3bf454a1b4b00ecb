#include "host/served_slot.h"

#include <atomic>
#include <cstring>

#include "platform/futex.h"

namespace korvan::host {

using index::wire::FastSlot;
using index::wire::SlotWord;

ServedSlot::ServedSlot(platform::SharedMapping mapping) : mapping_(std::move(mapping)) {}

platform::Result<ServedSlot::Made> ServedSlot::Create() {
  platform::Result<platform::UniqueFd> file =
      platform::CreateSealedMemoryFile("kelm-slot", index::wire::kSlotFileSize);
  if (!file.ok()) return file.failure();
  platform::Result<platform::SharedMapping> mapping =
      platform::SharedMapping::Map(file->get(), index::wire::kSlotFileSize);
  if (!mapping.ok()) return mapping.failure();
  return Made{std::unique_ptr<ServedSlot>(new ServedSlot(std::move(*mapping))),
              std::move(*file)};
}

bool ServedSlot::HasRequest() const {
  return SlotWord(slot().request_number).load(std::memory_order_acquire) != taken_;
}

// The number is read once: what the client writes after that belongs to
// its next request.
bool ServedSlot::TakeRequest(uint8_t (&frame)[index::wire::kRequestSize]) {
  FastSlot& s = slot();
  const uint32_t number = SlotWord(s.request_number).load(std::memory_order_acquire);
  if (number == taken_) return false;
  taken_ = number;
  std::memcpy(frame, s.request, sizeof frame);
  return true;
}

// The fence orders the reply number before the look at client_waiting, as
// the client orders its client_waiting before its look at the reply number:
// one of the two sees the other, so a sleeping client is always woken.
void ServedSlot::PutReply(const uint8_t (&frame)[index::wire::kReplySize]) {
  FastSlot& s = slot();
  std::memcpy(s.reply, frame, sizeof frame);
  SlotWord(s.reply_number).store(taken_, std::memory_order_release);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (SlotWord(s.client_waiting).load(std::memory_order_relaxed) != 0)
    platform::FutexWake(s.reply_number);
}

void ServedSlot::SetSleeping(bool sleeping) {
  SlotWord(slot().service_sleeping).store(sleeping ? 1 : 0, std::memory_order_relaxed);
}

void ServedSlot::WakeClient() { platform::FutexWake(slot().reply_number); }

}  // namespace korvan::host
