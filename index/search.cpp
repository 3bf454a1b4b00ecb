// The descent from the root to the working key's place, noting the nearest
// greater and smaller keys passed, and the answers built from it.
#include <cstring>

#include "index/engine_internal.h"

namespace korvan::index {
namespace {

bool Present(const Candidate& c, uint16_t l) { return !AllBytes(c.key, l, 0); }

void SetWorkingKey(State& s, const uint8_t* key, uint16_t record) {
  CopyKey(s.working_key, key, s.L());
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
// Inlined wherever it is used: a call costs the scan, the hottest loop of
// every descent, its constants and about a tenth of a read key.
template <class NodeType>
[[gnu::always_inline]] inline int Place(uint16_t fn, const Geometry& g,
                                        const KeyOrder& working_key, const NodeType& node,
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

// Bytes that a reading descent notes for later (a key, a link entry):
// where they lie in the mapping, which stays put for the request, or a copy
// when their block was copied into node_bytes, which the next level
// overwrites.
template <size_t kSize>
struct Noted {
  const uint8_t* at = nullptr;
  uint8_t copy[kSize];

  void Note(const uint8_t* bytes, bool in_place, size_t n) {
    if (!in_place) {
      CopyKey(copy, bytes, n);
      bytes = copy;
    }
    at = bytes;
  }
};
using NotedKey = Noted<kWorkKeySize>;

// Where a reading descent starts: at the root, or at the parent of the
// channel's kept node with what the levels above it showed.
struct DescentStart {
  uint16_t block;
  int depth;                 // levels above the block
  const PathAbove* above;    // null: none (the root)
  bool passed_known = true;  // above->greatest_passed was noted
};

// What the levels above a node showed, as a descent notes it: keys where
// they lie (or in notes that stay put for the request), the last link
// entry compared as a copy.
struct Snapshot {
  bool valid = false;
  uint16_t block = 0;
  int depth = 0;
  const uint8_t *lower = nullptr, *upper = nullptr;
  const uint8_t *least_stop = nullptr, *greatest_passed = nullptr;
  uint16_t lower_record = 0, upper_record = 0;
  bool has_last = false;
  uint8_t last_link[6] = {};
  uint16_t last_right = 0;
};

void CopyInto(uint8_t* to, bool& has, const uint8_t* key, size_t l) {
  has = key != nullptr;
  if (has) CopyKey(to, key, l);
}

void Fill(PathAbove& p, const Snapshot& v, size_t l) {
  CopyInto(p.bounds.lower, p.bounds.has_lower, v.lower, l);
  CopyInto(p.bounds.upper, p.bounds.has_upper, v.upper, l);
  p.lower_record = v.lower_record;
  p.upper_record = v.upper_record;
  CopyInto(p.least_stop, p.has_least_stop, v.least_stop, l);
  CopyInto(p.greatest_passed, p.has_greatest_passed, v.greatest_passed, l);
  p.has_last = v.has_last;
  std::memcpy(p.last_link, v.last_link, sizeof p.last_link);
  p.last_right = v.last_right;
}

// Reading functions: each block is searched where the file layer holds it,
// narrowed to the keys within the separators above it. Notes the nearest
// greater key passed (read key, read key or next, next, first) or the
// nearest smaller one (previous, last); they are copied into the
// candidates at the end, still within the guarded run. Where channels keep
// nodes, the node the descent stops at is copied into the channel's
// KeptNode with what its path showed (`kept`: it was; not yet valid); the
// descents that keep nothing are compiled apart, without that bookkeeping.
template <bool keeps>
Error DescendInPlace(State& s, const KeyOrder& working_key, const DescentStart& start,
                      bool& kept) {
  const uint16_t fn = s.function;
  const Geometry& g = s.geometry;
  const uint16_t l = s.L();
  const bool sets_next = fn == kReadKey || fn == kReadKeyOrNext || fn == kNext || fn == kFirst;
  const bool sets_previous = fn == kPrevious || fn == kLast;
  const bool walks = fn == kNext || fn == kPrevious;
  // The greatest key passed costs a compare for every key passed: noted only
  // by the descents that previous is likely to follow.
  const bool notes_passed = keeps && sets_previous && start.passed_known;
  NotedKey lower, upper, next, previous, least_stop, greatest_passed;
  uint16_t lower_record = 0, upper_record = 0;
  // The link entry of the last key compared, and its right child as the
  // trimmed node has it: they become the found links at the end.
  Noted<6> last;
  uint16_t last_right = 0;
  if (const PathAbove* a = start.above) {
    lower.at = a->bounds.lower_or_null();
    upper.at = a->bounds.upper_or_null();
    lower_record = a->lower_record;
    upper_record = a->upper_record;
    // The candidates the levels above left are the bounds they set: the
    // same keys, noted at the same levels.
    if (sets_previous && lower.at) {
      previous.at = lower.at;
      s.previous.record = lower_record;
    }
    if (sets_next && upper.at) {
      next.at = upper.at;
      s.next.record = upper_record;
    }
    if (a->has_least_stop) least_stop.at = a->least_stop;
    if (a->has_greatest_passed) greatest_passed.at = a->greatest_passed;
    if (a->has_last) last.at = a->last_link;
    last_right = a->last_right;
  }
  s.in_memory = s.files.InMemory(s.chan().handle, s.in_memory_size);
  const int max_depth = s.DescentBound();
  Error error = kOk;
  uint16_t block = start.block;
  int depth = start.depth;
  // The node the descent stops at, what the levels above it and above its
  // parent showed; notes of blocks read with pread do not stay put.
  const uint8_t* stop_bytes = nullptr;
  uint16_t stop_count = 0;
  KeySpan stop_span = {0, 0};
  Snapshot at_node, at_parent;
  bool all_in_place = true;
  while (block != 0) {
    if constexpr (keeps) {
      at_parent = at_node;
      at_node = Snapshot{true,          block,        depth,        lower.at,
                         upper.at,      least_stop.at, greatest_passed.at, lower_record,
                         upper_record,  last.at != nullptr, {},     last_right};
      if (last.at) std::memcpy(at_node.last_link, last.at, sizeof at_node.last_link);
    }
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
    if constexpr (keeps) {
      stop_bytes = bytes;
      stop_count = count;
      stop_span = node.span();
      all_in_place = all_in_place && in_place;
    }
    bool found;
    const int i = Place(fn, g, working_key, node, found);
    // The key index and links are those of the last key compared.
    s.key_index = i + 1;
    if (node.count > 0) {
      const int j = i < node.count ? i : node.count - 1;
      last.Note(node.link_bytes(j), in_place, 6);
      last_right = j == node.count - 1 ? node.child(node.count) : uint16_t(0);
    }
    if (found) {
      s.outcome = kOk;
      break;
    }
    if (i < node.count && sets_next) {
      next.Note(node.key(g, i), in_place, l);
      s.next.record = node.link(i).record;
    }
    if (i > 0 && sets_previous) {
      previous.Note(node.key(g, i - 1), in_place, l);
      s.previous.record = node.link(i - 1).record;
    }
    block = node.child(i);
    if (block == 0) break;
    // A walk goes on to the subtree beside this one: ask for its block now
    // (a hint only; it is read afresh when it is reached).
    if (in_place && walks) {
      const int beside = fn == kPrevious ? i - 1 : i + 1;
      if (beside >= 0 && beside <= node.count)
        if (const uint16_t b = node.child(beside); b > 1)
          for (int line = 0; line < 4; ++line)
            __builtin_prefetch(s.in_memory + size_t(b - 1) * g.block_size + 64 * line);
    }
    if constexpr (keeps) {
      // What this level shows for the kept node below: in a sound tree the
      // key it stops at is the least stop so far and the last key it passes
      // the greatest; a damaged node may hold its keys in any order.
      if (i < node.count &&
          (least_stop.at == nullptr || CompareKeys(node.key(g, i), least_stop.at, l) < 0))
        least_stop.Note(node.key(g, i), in_place, l);
      if (notes_passed)
        for (int m = 0; m < i; ++m)
          if (greatest_passed.at == nullptr ||
              CompareKeys(node.key(g, m), greatest_passed.at, l) > 0)
            greatest_passed.Note(node.key(g, m), in_place, l);
    }
    if (i > 0) {
      lower.Note(node.key(g, i - 1), in_place, l);
      if constexpr (keeps) lower_record = node.link(i - 1).record;
    }
    if (i < node.count) {
      upper.Note(node.key(g, i), in_place, l);
      if constexpr (keeps) upper_record = node.link(i).record;
    }
  }
  if (last.at) {
    s.found = Link{GetWord(last.at), last_right, GetWord(last.at + 4)};
    s.record_out = s.found.record;
  }
  if (next.at) CopyKey(s.next.key, next.at, l);
  if (previous.at) CopyKey(s.previous.key, previous.at, l);
  if (keeps && error == kOk && stop_bytes != nullptr) {
    KeptNode& k = s.chan().kept;
    k.block = s.current_block;
    k.count = stop_count;
    k.in_range = stop_span;
    std::memcpy(k.bytes, stop_bytes, g.UsedBytes());
    CopyKey(k.from, s.working_key, l);
    k.passed_known = notes_passed;
    Fill(k.above, at_node, l);
    k.has_parent = all_in_place && at_parent.valid;
    if (k.has_parent) {
      k.parent_block = at_parent.block;
      k.parent_depth = at_parent.depth;
      Fill(k.above_parent, at_parent, l);
    }
    kept = true;
  }
  return error;
}

// True when a descent for next or previous from the working key makes the
// same choices above the node that `above` describes as the kept node's
// descent did (KeptNode).
bool PathHolds(const KeptNode& k, const PathAbove& above, uint16_t fn, const KeyOrder& key) {
  if (fn == kNext)
    return key.Compare(k.from) >= 0 &&
           (!above.has_least_stop || key.Compare(above.least_stop) < 0);
  return k.passed_known && key.Compare(k.from) <= 0 &&
         (!above.has_greatest_passed || key.Compare(above.greatest_passed) > 0);
}

// Next and previous (and their from-key forms) from the channel's kept
// node, when the working key lies where a descent would reach that node
// and stop in it: the candidate the descent would leave, without reading
// the file. False: descend.
bool AnswerFromKeptNode(State& s, const KeyOrder& working_key) {
  const KeptNode& k = s.chan().kept;
  const uint16_t fn = s.function;
  if (!PathHolds(k, k.above, fn, working_key)) return false;
  const Geometry& g = s.geometry;
  const uint16_t l = s.L();
  const NodeView node(g, k.bytes, k.count, k.in_range);
  bool found;
  const int i = Place(fn, g, working_key, node, found);
  if (node.child(i) != 0) return false;  // the descent goes on below
  const Bounds& b = k.above.bounds;
  if (fn == kNext) {
    if (i < node.count) {
      CopyKey(s.next.key, node.key(g, i), l);
      s.next.record = node.link(i).record;
    } else if (b.has_upper) {
      CopyKey(s.next.key, b.upper, l);
      s.next.record = k.above.upper_record;
    }
  } else {
    if (i > 0) {
      CopyKey(s.previous.key, node.key(g, i - 1), l);
      s.previous.record = node.link(i - 1).record;
    } else if (b.has_lower) {
      CopyKey(s.previous.key, b.lower, l);
      s.previous.record = k.above.lower_record;
    }
  }
  s.current_block = k.block;
  s.key_index = i + 1;
  return true;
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
// file has blocks (a cycle of child links in a damaged file). Where
// channels keep nodes, next and previous answer from the channel's kept
// node when that gives the descent's answer, or go on from its parent
// where the descent would pass it, and every reading descent but read
// key's leaves the node it stopped at kept in its place.
Error Search(State& s) {
  s.level = 0;
  s.outcome = kNotFound;
  s.key_index = 1;
  // A modifying request needs a node to work on; a root of 0 is damage.
  if ((s.function == kWriteKey || s.function == kDeleteKey) && s.root == 0) return kReadFailed;
  const uint16_t fn = s.function;
  KeptNode& kept = s.chan().kept;
  DescentStart start{s.root, 0, nullptr};
  if ((fn == kNext || fn == kPrevious) && kept.valid) {
    const KeyOrder working_key(s.working_key, s.L());
    if (AnswerFromKeptNode(s, working_key)) return kOk;
    // Beside the kept node, within its parent's range: on from the parent.
    if (kept.has_parent && PathHolds(kept, kept.above_parent, fn, working_key)) {
      s.resume_above = kept.above_parent;
      start = DescentStart{kept.parent_block, kept.parent_depth, &s.resume_above,
                           kept.passed_known};
    }
  }
  kept.valid = false;
  struct Descent {
    State& state;
    const DescentStart& start;
    Error error;
    bool kept;
  } descent{s, start, kOk, false};
  auto descend = [](void* context) {
    Descent& d = *static_cast<Descent*>(context);
    const uint16_t function = d.state.function;
    const KeyOrder working_key(d.state.working_key, d.state.L());
    // Read key, the lookup of one key, keeps nothing: a walk seldom follows
    // it, and its descent stays as short as it was.
    if (function == kWriteKey || function == kDeleteKey || function == kRewriteRecord)
      d.error = DescendDecoding(d.state, working_key);
    else if (d.state.keeps_nodes() && function != kReadKey)
      d.error = DescendInPlace<true>(d.state, working_key, d.start, d.kept);
    else
      d.error = DescendInPlace<false>(d.state, working_key, d.start, d.kept);
  };
  if (!s.files.Guarded(s.chan().handle, descend, &descent)) return kReadFailed;
  kept.valid = descent.kept;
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
    CopyKey(c.position_key, s.key_in, l);
    c.position_record = s.record_in;
  } else {
    CopyKey(c.position_key, s.working_key, l);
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
