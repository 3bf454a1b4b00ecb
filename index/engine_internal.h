// The engine's state and the steps that the dispatcher calls. One State per
// engine; the request part of it lives for one request, the channel table
// for the engine's life. Every step returns kOk or the error code that ends
// the request at once.
#pragma once

#include <algorithm>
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

// What the levels above one node of a descent's path showed: the node's
// bounds (with the records of the bound keys), the least key those levels
// stopped at and the greatest they passed (when noted), and the link entry
// of the last key they compared. Each level passed only keys at or below the
// descent's key and stopped only at keys at or above it.
struct PathAbove {
  Bounds bounds;
  uint16_t lower_record = 0, upper_record = 0;
  uint8_t least_stop[kWorkKeySize] = {};
  uint8_t greatest_passed[kWorkKeySize] = {};
  bool has_least_stop = false;       // false: no level above stopped
  bool has_greatest_passed = false;  // false: no level above passed a key
  // The link entry of the last key compared as the block holds it (left
  // child, right child, record), and the right child the trimmed node gives
  // that key: the found links of a descent that stops without finding.
  bool has_last = false;
  uint8_t last_link[6] = {};
  uint16_t last_right = 0;
};

// The node where a channel's last reading descent stopped, kept in
// single-user mode (where nothing but the engine changes the file, and every
// change through it drops this), with what the path from the root showed
// above it and above its parent; `from` is the key the descent was for. A
// descent for next from a key X with from <= X < least_stop, or for
// previous from X with greatest_passed < X <= from, makes the same choice at
// every level above the node (or above the parent, with the parent's least
// stop and greatest passed key) and so reaches it with the same bounds:
// where it stops in the kept node (a null child), its answer is the node's
// key there or a bound; from the parent, it goes on from there.
struct KeptNode {
  bool valid = false;
  uint16_t block = 0;
  uint16_t count = 0;  // the block's key count as the descent read it
  KeySpan in_range = {0, 0};  // its keys within the bounds
  uint8_t bytes[kBlockSize] = {};  // the block's used part
  uint8_t from[kWorkKeySize] = {};
  bool passed_known = false;  // greatest_passed noted (else previous descends)
  PathAbove above;
  // The node's parent, where the path is kept too (not after a descent
  // that read with pread, whose notes the levels below overwrite).
  bool has_parent = false;
  uint16_t parent_block = 0;
  int parent_depth = 0;  // levels above the parent
  PathAbove above_parent;
};

// The blocks whose children a channel found in range (single-user mode,
// with kept nodes): the engine is the only writer of the file, and every
// write through it forgets the block on every channel of the file, so the
// check of a block's children need not be repeated while it is unchanged.
// A bit holds for the channel's highest block at the time and any higher
// one; should the highest block go down, everything is forgotten.
class CheckedBlocks {
 public:
  void Enable() { bits_.assign(65536 / 64, 0); }
  bool Has(uint16_t block, uint16_t highest) const {
    return !bits_.empty() && highest >= highest_ && (bits_[block >> 6] >> (block & 63)) & 1;
  }
  void Add(uint16_t block, uint16_t highest) {
    if (bits_.empty()) return;
    if (highest < highest_) Clear();
    highest_ = highest;
    bits_[block >> 6] |= uint64_t(1) << (block & 63);
  }
  void Forget(uint16_t block) {
    if (!bits_.empty()) bits_[block >> 6] &= ~(uint64_t(1) << (block & 63));
  }
  void Clear() {
    std::fill(bits_.begin(), bits_.end(), 0);
    highest_ = 0;
  }

 private:
  std::vector<uint64_t> bits_;  // one per block number; sized once, empty when off
  uint16_t highest_ = 0;        // the channel's highest block at the last Add
};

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
  // Multi-user mode: the channel's last read key (or read key or next)
  // reserved its key, so the next one is likely to as well and takes the
  // header lock exclusively at once.
  bool reads_reserve = false;
  uint8_t header[kBlockSize] = {};
  uint8_t header_on_file[kHeaderChangingBytes] = {};  // the file's first 12 bytes, as last read or written
  FileId file;  // of the open file
  KeptNode kept;
  CheckedBlocks checked;
};

struct Candidate {
  uint8_t key[kWorkKeySize] = {};
  uint16_t record = 0;
};

struct EngineState {
  EngineState(FileApi& f, EngineOptions o) : files(f), options(o), channels(o.channels) {
    if (keeps_nodes())
      for (Channel& c : channels) c.checked.Enable();
  }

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
  // Multi-user mode: whether this run of the request holds the header lock
  // shared (it only reads), and whether it must run again with the lock
  // exclusive (a read key that missed and would reserve its key).
  bool holds_shared = false;
  bool again_exclusively = false;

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
  PathAbove resume_above;  // a descent that goes on from a kept parent starts from this copy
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
  // Channels keep the node of their last reading descent (KeptNode).
  bool keeps_nodes() const { return options.keep_positions && !options.multi_user; }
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
// Before a write to `block` of `file` (0: the whole file, as create writes
// it): every channel open on the file drops its kept node and forgets that
// the block's children were checked, so that none answers from the file as
// it was.
void FileChanges(State& s, const FileId& file, uint16_t block);

// Reads the used part of node `block`, into `buffer` or, `in_place`, within
// in_memory when it lies there (touch it only within a guarded run of the
// channel's file); `bytes` points at it and `count` is its key count as
// checked. A block outside 2..highest, a short read (after the refreshes of
// ReadGrownBytes: another machine may have just added the block), a count
// above keys per node or a child outside 2..highest is a failed read: a
// damaged file never leads the engine outside its buffers. Inlined into
// every descent, whose every level runs it.
[[gnu::always_inline]] inline Error FetchNode(State& s, uint16_t block, bool in_place,
                                               uint8_t* buffer, const uint8_t*& bytes,
                                               uint16_t& count) {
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
  if (c.checked.Has(block, highest)) return kOk;
  const uint8_t* links = bytes + 4 + size_t(g.keys_per_node) * g.key_length;
  if (!ChildrenInRange(links, count, highest)) return kReadFailed;
  c.checked.Add(block, highest);
  return kOk;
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
// The header lock a request takes: shared for one that only reads (read key
// and read key or next only tentatively: a miss that would reserve the key
// runs again exclusively), exclusive for every other, and for any request on
// a channel whose reservation is to be removed first.
LockKind HeaderLockKind(const State& s, bool exclusive_run);
Error TakeHeaderLock(State& s, LockKind kind);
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
