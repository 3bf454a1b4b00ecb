// Reading bytes that another machine may have just added to a shared file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "index/file_api.h"

namespace korvan::index {

// Reads `n` bytes at `offset` that the file must hold (the header, read
// under the lock, names their block). Another machine may have grown the
// file under an earlier lock while this machine's client still keeps the
// old size, and then the read comes back short: it asks for the size
// afresh (FileApi::RefreshSize) and reads again, up to kGrowthRefreshes
// times with growing pauses (FileApi::Pause), before the short read
// stands. A layer that keeps no size of its own reads once. Returns what
// the last read returned (the count, or -1).
inline constexpr int kGrowthRefreshes = 4;
ssize_t ReadGrownBytes(FileApi& files, int handle, uint32_t offset, void* buf, size_t n);

}  // namespace korvan::index
