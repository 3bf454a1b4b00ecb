// The fast path of a service connection: a request slot in memory shared
// by the client and the service, which kelm hands over the socket on the
// client's ask. Requests and replies pass through it as the same frames as
// on the socket; the socket stays the connection (its hang-up ends it) and
// carries the client's wake-up when the service sleeps.
//
// One request at a time: the client writes the request frame, then a new
// request number; the service copies the frame out once, serves it, writes
// the reply frame, then sets the reply number to the request number it took.
// The service reads nothing else of the slot but `client_waiting`, and
// trusts no value there: a client that scribbles on the slot spoils only
// its own answers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "index/wire.h"

namespace korvan::index::wire {

// The ask, one message on the socket; kelm's answer is a message of the
// same 8 bytes, with the slot's memory file attached (SCM_RIGHTS) when it
// grants the fast path, without it when it declines.
inline constexpr size_t kFastPathAskSize = 8;
inline constexpr uint8_t kFastPathAsk[kFastPathAskSize] = {'F', 'A', 'S', 'T',
                                                           'P', 'A', 'T', 'H'};

// A message of this size on a connection that has a slot: the client's
// wake-up for a service that said it sleeps. Its byte means nothing.
inline constexpr size_t kDoorbellSize = 1;

// The memory file's size; the slot lies at its start.
inline constexpr size_t kSlotFileSize = 4096;

// Words are in the machine's own byte order and are only ever used
// atomically (SlotWord). Each side writes its own cache lines only.
struct FastSlot {
  // Written by the client.
  alignas(64) uint32_t request_number;  // changes: a request waits
  uint32_t client_waiting;              // nonzero: wake me (futex)
  // Written by the service.
  alignas(64) uint32_t reply_number;  // the request answered last; futex word
  uint32_t service_sleeping;          // nonzero: ring the doorbell
  alignas(64) uint8_t request[kRequestSize];
  alignas(64) uint8_t reply[kReplySize];
};

static_assert(sizeof(FastSlot) <= kSlotFileSize);
static_assert(std::atomic_ref<uint32_t>::is_always_lock_free &&
              std::atomic_ref<uint32_t>::required_alignment <= alignof(uint32_t));
static_assert(offsetof(FastSlot, client_waiting) == 4);
static_assert(offsetof(FastSlot, reply_number) == 64);
static_assert(offsetof(FastSlot, service_sleeping) == 68);
static_assert(offsetof(FastSlot, request) == 128);
static_assert(offsetof(FastSlot, reply) == 448);

inline std::atomic_ref<uint32_t> SlotWord(uint32_t& word) {
  return std::atomic_ref<uint32_t>(word);
}

}  // namespace korvan::index::wire
