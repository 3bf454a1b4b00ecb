// The descent from the root to the working key's place, noting the nearest
// greater and smaller keys passed, and the answers built from it.
#include <cstring>

#include "index/engine_internal.h"

namespace korvan::index {
namespace {

bool Present(const Candidate& c, uint16_t l) { return !AllBytes(c.key, l, 0); }

void Take(Candidate& c, const uint8_t* key, uint16_t l, uint16_t record) {
  std::memcpy(c.key, key, l);
  c.record = record;
}

void SetWorkingKey(State& s, const uint8_t* key, uint16_t record) {
  std::memcpy(s.working_key, key, s.L());
  s.record_out = record;
}

void FillWorkingKey(State& s, uint8_t byte, uint16_t record) {
  std::memset(s.working_key, byte, s.L());
  s.record_out = record;
}

}  // namespace

// Leaves: outcome, the node where the descent stopped (current, current
// block, its bounds), the key index in it with that key's links, and for
// write key and delete key the node path of levels 1..level. Every node is
// read trimmed to the range that the separators above give it, so keys a
// crash left behind in a node are never seen. Write key and delete key keep
// their path within 40 levels; a reading descent goes to any depth, and ends
// with 12 only when it would pass more nodes than the file has blocks (a
// cycle of child links in a damaged file).
Status Search(State& s) {
  const uint16_t fn = s.function;
  const bool modifying = fn == kWriteKey || fn == kDeleteKey;
  const int max_depth = modifying ? kMaxPathLevels : s.DescentBound();
  const uint16_t l = s.L();
  const bool sets_next = fn == kReadKey || fn == kReadKeyOrNext || fn == kNext || fn == kFirst;
  const bool sets_previous = fn == kPrevious || fn == kLast;

  s.level = 0;
  s.outcome = kNotFound;
  s.key_index = 1;
  s.bounds = Bounds{};
  // A modifying request needs a node to work on; a root of 0 is damage.
  if (modifying && s.root == 0) return kReadFailed;
  uint16_t block = s.root;
  int depth = 0;
  while (block != 0) {
    if (++depth > max_depth) return kTooManyLevels;
    if (Status st = ReadNodeInRange(s, block, s.bounds, s.current)) return st;
    s.current_block = block;
    if (modifying) {
      s.level = depth;
      s.path[depth] = block;
      s.stack[depth] = s.current;
      s.path_bounds[depth] = s.bounds;
    }
    const Node& node = s.current;
    s.key_index = 1;
    int i = 0;
    for (; i < node.count; ++i) {
      const Link& link = node.links[i];
      s.key_index = i + 1;
      s.found = link;
      s.record_out = link.record;
      const int cmp = CompareKeys(s.working_key, node.key(s.geometry, i), l);
      if (cmp == 0) {
        // Previous and last go left past an equal key; next and first pass
        // it as a smaller one; every other code has found its key.
        if (fn == kPrevious || fn == kLast) break;
        if (fn != kNext && fn != kFirst) {
          s.outcome = kOk;
          return kOk;
        }
      } else if (cmp < 0) {
        if (sets_next) Take(s.next, node.key(s.geometry, i), l, link.record);
        break;
      }
      if (sets_previous) Take(s.previous, node.key(s.geometry, i), l, link.record);
    }
    if (i == node.count) s.key_index = node.count + 1;
    block = node.child(i);
    if (block != 0) s.bounds.Descend(s.geometry, node, i);
  }
  return kOk;
}

// Turns the search outcome and the candidates into the answer of a reading
// function, and moves the channel's current position there.
Status CompleteResult(State& s, Status result) {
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
    if (Status st = WriteNode(s, s.current_block, s.current)) return st;
  }
  return result;
}

}  // namespace korvan::index
