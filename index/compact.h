// Compaction: an index file rebuilt from its own keys. Nodes are never
// merged, so a file can grow deep (write, delete and write again of
// ascending keys pushes earlier keys down a level each time) or thin (the
// lopsided split leaves nodes about 31% full under random writes), and
// every request then reads more nodes than it needs. Writing the same keys
// and records again, in ascending order, through the engine itself, gives
// the dense tree of the format's own shape: full-but-one nodes, the least
// height the split allows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvan::index {

struct CompactResult {
  // False when the file was not compacted; `reason` says why (unreadable,
  // damaged, or the rebuilt file did not check out) and `bytes` is empty.
  bool ok = false;
  std::string reason;
  bool damaged = false;  // refused because the file has damage
  std::vector<uint8_t> bytes;  // the rebuilt file
  uint32_t keys = 0;
  uint32_t height_before = 0, height_after = 0;
  uint32_t nodes_before = 0, nodes_after = 0;
};

// Rebuilds `file` (a whole index file) with the same key length, duplicate
// flag, keys and records: the keys the engine reads (crash leftovers left
// out) are written in ascending order by write key requests on a fresh file
// in memory, which is then checked: it must be sound and hold exactly the
// same keys. A file with damage is refused; ixcheck reports it.
CompactResult CompactIndex(std::span<const uint8_t> file);

}  // namespace korvan::index
