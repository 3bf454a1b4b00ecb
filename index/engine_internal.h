// The engine's state and the steps that the dispatcher calls. One State per
// engine; the request part of it lives for one request, the channel table
// for the engine's life. Every step returns kOk or the error code that ends
// the request at once.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "index/engine.h"
#include "index/format.h"
#include "index/grown_read.h"

namespace korvan::index {

inline constexpr int kMaxPathLevels = 40;   // write key and delete key
inline constexpr int kNodeStackLevels = 41;  // levels 1..41: the path of write key and delete key

struct Channel {
  uint16_t open = 0;
  uint16_t header_changed = 0;
  int handle = -1;
  uint8_t position_key[kWorkKeySize] = {};
  uint16_t position_record = 0;
  uint8_t scan_key[kWorkKeySize] = {};
  uint16_t scan_record = 0;
  uint8_t pending_key[kWorkKeySize] = {};
  uint16_t pending = 0;
  uint8_t header[kBlockSize] = {};
  uint8_t header_on_file[kHeaderChangingBytes] = {};  // the file's first 12 bytes, as last read or written
};

// The keys that bound a node's range on the path from the root; a bound is
// absent at the tree's edges.
struct Bounds {
  uint8_t lower[kWorkKeySize] = {};
  uint8_t upper[kWorkKeySize] = {};
  bool has_lower = false;
  bool has_upper = false;

  const uint8_t* lower_or_null() const { return has_lower ? lower : nullptr; }
  const uint8_t* upper_or_null() const { return has_upper ? upper : nullptr; }
  // Narrows the bounds to child `j` of `node`.
  void Descend(const Geometry& g, const Node& node, int j) {
    if (j > 0) {
      std::memcpy(lower, node.key(g, j - 1), g.key_length);
      has_lower = true;
    }
    if (j < node.count) {
      std::memcpy(upper, node.key(g, j), g.key_length);
      has_upper = true;
    }
  }
};

struct Candidate {
  uint8_t key[kWorkKeySize] = {};
  uint16_t record = 0;
};

struct EngineState {
  EngineState(FileApi& f, EngineOptions o) : files(f), options(o), channels(o.channels) {}

  FileApi& files;
  EngineOptions options;
  bool service_used = false;
  std::vector<Channel> channels;  // sized once; never grows

  // --- request state: valid for the request being served ---
  uint16_t function = 0;
  uint16_t channel = 0;
  uint16_t key_length = 0;
  uint8_t duplicate_flag = 0;
  uint8_t file_name[kFileNameSize + 1] = {};
  uint8_t key_in[kWorkKeySize] = {};  // 110 bytes from the caller, 2 spare zero bytes
  uint16_t record_in = 0;
  uint16_t record_out = 0;
  uint8_t working_key[kWorkKeySize] = {};
  Candidate next, previous;

  // Taken from the channel's header at load.
  Geometry geometry;
  uint16_t root = 0;

  // Left by the search: the node where it stopped and the key index in it.
  Node current;
  uint16_t current_block = 0;
  int key_index = 0;  // 1-based
  Link found;         // links and record of the key at the key index
  int outcome = 0;    // kOk (found) or kNotFound

  Bounds bounds;       // of the current node
  uint8_t node_bytes[kBlockSize] = {};  // a block the search has copied
  // The channel's file where the file layer holds it in memory, for the
  // search under way (FileApi::InMemory); null: read and copy every block.
  const uint8_t* in_memory = nullptr;
  uint32_t in_memory_size = 0;

  // Node path of write key and delete key: levels 1..level, with the bounds
  // of each level's node.
  int level = 0;
  std::array<Node, kNodeStackLevels + 1> stack;
  std::array<uint16_t, kNodeStackLevels + 1> path = {};
  std::array<Bounds, kNodeStackLevels + 1> path_bounds;

  // Write key: the left parts of the nodes a split divides, written last.
  std::array<Node, kNodeStackLevels + 1> split_left;

  Channel& chan() { return channels[channel]; }
  // The most nodes a descent that keeps no path can pass: one per block after
  // the header. A sound tree may be of any depth up to that (nodes are never
  // merged); a descent that goes on past it has met a cycle of a damaged file.
  int DescentBound() {
    const uint16_t highest = GetWord(chan().header + header::kHighestBlock);
    return highest > 2 ? highest - 1 : 1;
  }
  uint16_t L() const { return geometry.key_length; }
  bool duplicates() const { return IsDuplicateFlag(duplicate_flag); }
};

using State = EngineState;

// files.cpp: files, header copy and blocks.
Error CreateFile(State& s, bool wide);
Error OpenFile(State& s);
Error LoadHeader(State& s);
Error CloseChannel(State& s, uint16_t channel);
inline uint16_t HeaderWord(const Channel& c, size_t offset) { return GetWord(c.header + offset); }

// Reads the used part of node `block`, into `buffer` or, `in_place`, within
// in_memory when it lies there (touch it only within a guarded run of the
// channel's file); `bytes` points at it and `count` is its key count as
// checked. A block outside 2..highest, a short read (after the refreshes of
// ReadGrownBytes: another machine may have just added the block), a count
// above keys per node or a child outside 2..highest is a failed read: a
// damaged file never leads the engine outside its buffers.
inline Error FetchNode(State& s, uint16_t block, bool in_place, uint8_t* buffer,
                       const uint8_t*& bytes, uint16_t& count) {
  Channel& c = s.chan();
  const Geometry& g = s.geometry;
  const uint16_t highest = HeaderWord(c, header::kHighestBlock);
  if (block < 2 || block > highest) return kReadFailed;
  const size_t used = g.UsedBytes();
  const uint32_t offset = g.Offset(block);
  if (in_place && s.in_memory != nullptr && uint64_t(offset) + used <= s.in_memory_size) {
    bytes = s.in_memory + offset;
    // Ask for every line of the node at once rather than one after another
    // as the checks and the search reach them: the used part (at most 255
    // bytes) of a 256-byte block is its four lines.
    for (int line = 0; line < 4; ++line) __builtin_prefetch(bytes + 64 * line);
  } else {
    bytes = buffer;
    if (ReadGrownBytes(s.files, c.handle, offset, buffer, used) != ssize_t(used)) return kReadFailed;
  }
  // Read once: bytes in place may change under a concurrent writer.
  count = GetWord(bytes + 2);
  if (count > g.keys_per_node) return kReadFailed;
  const uint8_t* links = bytes + 4 + size_t(g.keys_per_node) * g.key_length;
  return ChildrenInRange(links, count, highest) ? kOk : kReadFailed;
}

// Reads node `block` as FetchNode does, and decodes it.
Error ReadNode(State& s, uint16_t block, Node& node);
// Reads node `block` and drops the keys a crash left outside `bounds`.
Error ReadNodeInRange(State& s, uint16_t block, const Bounds& bounds, Node& node);
Error WriteNode(State& s, uint16_t block, const Node& node);
Error AllocateNode(State& s, uint16_t& block);
void ReleaseNode(State& s, uint16_t block, uint16_t& next_free);
Error WriteFreeMark(State& s, uint16_t block, uint16_t next_free);
Error WriteBackHeader(State& s, Channel& c);
// Writes the header's first 12 bytes when they differ from the file's.
Error WriteHeaderIfChanged(State& s, Channel& c);
void SetHeaderWord(Channel& c, size_t offset, uint16_t value);

// search.cpp: the descent and the answers of the reading functions.
Error Search(State& s);
Error CompleteResult(State& s, Error result);

// engine.cpp: write key and delete key after their search.
Error Modify(State& s);

// sharing.cpp: multi-user mode.
Error TakeHeaderLock(State& s);
void ReleaseHeaderLock(State& s, Channel& c);
// Removes the channel's pending reservation; sets `stored` when the request
// was the write key of the reserved key and is already done.
Error RemoveReservation(State& s, bool& stored);
Error Reserve(State& s);

// insert.cpp, delete.cpp, scan.cpp
Error Insert(State& s);
Error Delete(State& s);
Error Scan(State& s);

}  // namespace korvan::index
