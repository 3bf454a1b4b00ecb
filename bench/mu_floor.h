// The floor under mu_bench's figures of ours: N processes on one file that
// make only the system calls a multi-user request cannot do without, as
// fast as they can, each on an open file of its own that also holds the
// presence lock as a host's does. A read makes the shared header lock, the
// look at the link count and the unlock; a write the exclusive lock, the
// look, one node write and the unlock. A lock held elsewhere is tried again
// at once, giving the processor away in between. No engine, no service, no
// client, no order among the waiters: what the kernel alone allows.
#pragma once

#include <string>

namespace korvan::bench {

enum class FloorKind { kRead, kWrite };

// Requests per second of `processes` processes making `requests` floor
// requests each on the file `path` (made when missing); 0 when one failed.
double MeasureFloor(FloorKind kind, int processes, long requests, const std::string& path);

}  // namespace korvan::bench
