// The descent from the root to the working key's place, noting the nearest
// greater and smaller keys passed, and the answers built from it.
#include <cstring>

#include "index/engine_internal.h"

namespace korvan::index {
namespace {

bool Present(const Candidate& c, uint16_t l) { return !AllBytes(c.key, l, 0); }

void SetWorkingKey(State& s, const uint8_t* key, uint16_t record) {
  std::memcpy(s.working_key, key, s.L());
  s.record_out = record;
}

void FillWorkingKey(State& s, uint8_t byte, uint16_t record) {
  std::memset(s.working_key, byte, s.L());
  s.record_out = record;
}

// Compares keys with one fixed key of `length` bytes, whose first eight
// bytes are kept as a big-endian word, so that most comparisons are one
// load and one compare. A key compared must be followed by at least eight
// bytes in its buffer, as every key slot of a node block or Node is.
class KeyOrder {
 public:
  KeyOrder(const uint8_t* key, size_t length)
      : key_(key),
        length_(length),
        mask_(length >= 8 ? ~uint64_t(0) : ~(~uint64_t(0) >> (8 * length))),
        head_(Head(key)) {}

  // As CompareKeys(key, other, length).
  int Compare(const uint8_t* other) const {
    const uint64_t head = Head(other);
    if (head != head_) return head_ < head ? -1 : 1;
    return length_ <= 8 ? 0 : CompareKeys(key_ + 8, other + 8, length_ - 8);
  }
  // True when the key is above `other` in its first eight bytes already
  // (Compare would answer 1).
  bool HeadAbove(const uint8_t* other) const { return head_ > Head(other); }

 private:
  uint64_t Head(const uint8_t* p) const {
    uint64_t x;
    std::memcpy(&x, p, 8);
    return __builtin_bswap64(x) & mask_;
  }

  const uint8_t* key_;
  size_t length_;
  uint64_t mask_;
  uint64_t head_;
};

// Places the working key among one node's keys, compared in order, and
// returns the index of the first key it stops at (count: none). Next and
// first pass an equal key as a smaller one; previous and last go left past
// it; every other function has found its key there: `found`.
template <class NodeType>
int Place(uint16_t fn, const Geometry& g, const KeyOrder& working_key, const NodeType& node,
          bool& found) {
  const bool pass_equal = fn == kNext || fn == kFirst;
  // The scan stops at the first key that the working key is below (-1), or
  // not above (-1 or 0) when an equal key is not passed.
  const int stop_below = pass_equal ? 0 : 1;
  const int n = node.count;
  int i = 0, cmp = 1;
  for (; i < n; ++i) {
    const uint8_t* key = node.key(g, i);
    if (working_key.HeadAbove(key)) continue;  // most keys passed: one compare
    cmp = working_key.Compare(key);
    if (cmp < stop_below) break;
  }
  found = i < n && cmp == 0 && !pass_equal && fn != kPrevious && fn != kLast;
  return i;
}

// Bytes that a reading descent keeps for later (a key, a link entry):
// where they lie in the mapping, which stays put for the request, or a copy
// when their block was copied into node_bytes, which the next level
// overwrites.
template <size_t kSize>
struct Kept {
  const uint8_t* at = nullptr;
  uint8_t copy[kSize];

  void Keep(const uint8_t* bytes, bool in_place, size_t n) {
    if (!in_place) bytes = static_cast<const uint8_t*>(std::memcpy(copy, bytes, n));
    at = bytes;
  }
};
using KeptKey = Kept<kWorkKeySize>;

// Reading functions: each block is searched where the file layer holds it,
// narrowed to the keys within the separators above it. Notes the nearest
// greater key passed (read key, read key or next, next, first) or the
// nearest smaller one (previous, last); they are copied into the
// candidates at the end, still within the guarded run.
Error DescendInPlace(State& s, const KeyOrder& working_key) {
  const uint16_t fn = s.function;
  const Geometry& g = s.geometry;
  const uint16_t l = s.L();
  const bool sets_next = fn == kReadKey || fn == kReadKeyOrNext || fn == kNext || fn == kFirst;
  const bool sets_previous = fn == kPrevious || fn == kLast;
  const bool walks = fn == kNext || fn == kPrevious;
  KeptKey lower, upper, next, previous;
  // The link entry of the last key compared, and its right child as the
  // trimmed node has it: they become the found links at the end.
  Kept<6> last;
  uint16_t last_right = 0;
  s.in_memory = s.files.InMemory(s.chan().handle, s.in_memory_size);
  const int max_depth = s.DescentBound();
  Error error = kOk;
  uint16_t block = s.root;
  int depth = 0;
  while (block != 0) {
    if (++depth > max_depth) {
      error = kTooManyLevels;
      break;
    }
    const uint8_t* bytes;
    uint16_t count;
    if ((error = FetchNode(s, block, true, s.node_bytes, bytes, count))) break;
    s.current_block = block;
    const bool in_place = bytes != s.node_bytes;
    const NodeView node(g, bytes, count, lower.at, upper.at);
    bool found;
    const int i = Place(fn, g, working_key, node, found);
    // The key index and links are those of the last key compared.
    s.key_index = i + 1;
    if (node.count > 0) {
      const int j = i < node.count ? i : node.count - 1;
      last.Keep(node.link_bytes(j), in_place, 6);
      last_right = j == node.count - 1 ? node.child(node.count) : uint16_t(0);
    }
    if (found) {
      s.outcome = kOk;
      break;
    }
    if (i < node.count && sets_next) {
      next.Keep(node.key(g, i), in_place, l);
      s.next.record = node.link(i).record;
    }
    if (i > 0 && sets_previous) {
      previous.Keep(node.key(g, i - 1), in_place, l);
      s.previous.record = node.link(i - 1).record;
    }
    block = node.child(i);
    // A walk goes on to the subtree beside this one: ask for the start of
    // its block now (a hint only; it is read afresh when it is reached).
    if (in_place && walks) {
      const int beside = fn == kPrevious ? i - 1 : i + 1;
      if (beside >= 0 && beside <= node.count)
        if (const uint16_t b = node.child(beside); b > 1)
          __builtin_prefetch(s.in_memory + size_t(b - 1) * g.block_size);
    }
    if (i > 0) lower.Keep(node.key(g, i - 1), in_place, l);
    if (i < node.count) upper.Keep(node.key(g, i), in_place, l);
  }
  if (last.at) {
    s.found = Link{GetWord(last.at), last_right, GetWord(last.at + 4)};
    s.record_out = s.found.record;
  }
  if (next.at) std::memcpy(s.next.key, next.at, l);
  if (previous.at) std::memcpy(s.previous.key, previous.at, l);
  return error;
}

// Write key, delete key and rewrite record, which change the node they stop
// at: every node is decoded (current), and write key and delete key note
// the path with each level's bounds.
Error DescendDecoding(State& s, const KeyOrder& working_key) {
  const bool modifying = s.function == kWriteKey || s.function == kDeleteKey;
  const int max_depth = modifying ? kMaxPathLevels : s.DescentBound();
  s.in_memory = s.files.InMemory(s.chan().handle, s.in_memory_size);
  s.bounds = Bounds{};
  uint16_t block = s.root;
  int depth = 0;
  while (block != 0) {
    if (++depth > max_depth) return kTooManyLevels;
    const uint8_t* bytes;
    uint16_t count;
    if (Error e = FetchNode(s, block, true, s.node_bytes, bytes, count)) return e;
    // Decoded from the bytes as they are now: a count changed meanwhile by
    // a concurrent writer is checked again.
    if (!DecodeNode(s.geometry, bytes, s.current)) return kReadFailed;
    TrimToRange(s.geometry, s.current, s.bounds.lower_or_null(), s.bounds.upper_or_null());
    s.current_block = block;
    if (modifying) {
      s.level = depth;
      s.path[depth] = block;
      s.stack[depth] = s.current;
      s.path_bounds[depth] = s.bounds;
    }
    const Node& node = s.current;
    bool found;
    const int i = Place(s.function, s.geometry, working_key, node, found);
    s.key_index = i + 1;
    if (node.count > 0) {
      s.found = node.links[i < node.count ? i : node.count - 1];
      s.record_out = s.found.record;
    }
    if (found) {
      s.outcome = kOk;
      return kOk;
    }
    block = s.current.child(i);
    if (block != 0) s.bounds.Descend(s.geometry, s.current, i);
  }
  return kOk;
}

}  // namespace

// Leaves: outcome, the node where the descent stopped (current block; for
// the decoding functions current and its bounds too), the key index in it
// with that key's links, the candidates, and for write key and delete key
// the node path of levels 1..level. Every node is read trimmed to the range
// that the separators above give it, so keys a crash left behind in a node
// are never seen. The descent runs guarded: a fault in the file's bytes
// (the file shortened by another program) is a failed read. Write key and
// delete key keep their path within 40 levels; a reading descent goes to
// any depth, and ends with 12 only when it would pass more nodes than the
// file has blocks (a cycle of child links in a damaged file).
Error Search(State& s) {
  s.level = 0;
  s.outcome = kNotFound;
  s.key_index = 1;
  // A modifying request needs a node to work on; a root of 0 is damage.
  if ((s.function == kWriteKey || s.function == kDeleteKey) && s.root == 0) return kReadFailed;
  struct Descent {
    State& state;
    Error error;
  } descent{s, kOk};
  auto descend = [](void* context) {
    Descent& d = *static_cast<Descent*>(context);
    const uint16_t fn = d.state.function;
    const KeyOrder working_key(d.state.working_key, d.state.L());
    d.error = fn == kWriteKey || fn == kDeleteKey || fn == kRewriteRecord
                   ? DescendDecoding(d.state, working_key)
                   : DescendInPlace(d.state, working_key);
  };
  if (!s.files.Guarded(s.chan().handle, descend, &descent)) return kReadFailed;
  return descent.error;
}

// Turns the search outcome and the candidates into the answer of a reading
// function, and moves the channel's current position there.
Error CompleteResult(State& s, Error result) {
  const uint16_t fn = s.function;
  const uint16_t l = s.L();
  const bool exact = s.outcome == kOk && (fn == kReadKey || fn == kReadKeyOrNext ||
                                          fn == kRewriteRecord);
  if (!exact) {
    if ((fn == kReadKey || fn == kRewriteRecord) && s.outcome == kNotFound) {
      FillWorkingKey(s, 0x00, 0);
      result = kNotFound;
    }
    if ((fn == kReadKeyOrNext && s.outcome == kNotFound) || fn == kNext || fn == kFirst) {
      if (Present(s.next, l)) {
        SetWorkingKey(s, s.next.key, s.next.record);
        result = kOk;
      } else {
        FillWorkingKey(s, 0xFF, kEndRecord);
        result = kNotFound;
      }
    }
    if (fn == kPrevious || fn == kLast) {
      if (Present(s.previous, l)) {
        SetWorkingKey(s, s.previous.key, s.previous.record);
        result = kOk;
      } else {
        FillWorkingKey(s, 0x00, 0);
        result = kNotFound;
      }
    }
    // Read key with record 0 on a duplicate-key file: the first entry of
    // the caller's key, when there is one.
    if (fn == kReadKey && result == kNotFound && s.record_in == 0 && s.duplicates() &&
        Present(s.next, l) && std::memcmp(s.key_in, s.next.key, l - 2) == 0) {
      SetWorkingKey(s, s.next.key, s.next.record);
      result = kOk;
    }
  }

  Channel& c = s.chan();
  if (fn == kReadKey && result == kNotFound) {
    std::memcpy(c.position_key, s.key_in, l);
    c.position_record = s.record_in;
  } else {
    std::memcpy(c.position_key, s.working_key, l);
    c.position_record = s.record_out;
  }
  if (s.duplicates() && (result == kOk || result == kNotFound)) {
    s.working_key[l - 2] = 0;
    s.working_key[l - 1] = 0;
  }
  if (fn == kRewriteRecord && result == kOk) {
    s.current.links[s.key_index - 1].record = s.record_in;
    if (Error e = WriteNode(s, s.current_block, s.current)) return e;
  }
  return result;
}

}  // namespace korvan::index
