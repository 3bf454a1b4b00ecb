// The frame of one index request and its reply on the service socket: the
// request block's fields in their order, fixed sizes, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "index/request.h"

namespace korvan::index::wire {

// file name 40, duplicate flag 1, channel 2, key length 2, function 2,
// key in 110, data record in 2, key out 110, data record out 2, error 2.
inline constexpr size_t kRequestSize = 273;
// duplicate flag 1, channel 2, key length 2, key out 110, data record out 2,
// error 2: the written-back fields in request order.
inline constexpr size_t kReplySize = 119;

void EncodeRequest(const RequestBlock& block, uint8_t (&frame)[kRequestSize]);
void DecodeRequest(const uint8_t (&frame)[kRequestSize], RequestBlock& block);
void EncodeReply(const RequestBlock& block, uint8_t (&frame)[kReplySize]);
// Writes the reply's six fields into `block`; the others keep their values.
void DecodeReply(const uint8_t (&frame)[kReplySize], RequestBlock& block);

}  // namespace korvan::index::wire
