// Key text scan: walk the keys in ascending order, one full search per key,
// until one contains the pattern taken from key in.
#include <cstring>

#include "index/engine_internal.h"

namespace korvan::index {
namespace {

// True when the first `n` bytes of `pattern` occur within the `l` bytes of
// `key`; each place where the pattern's first byte occurs is tried in turn.
bool Contains(const uint8_t* key, size_t l, const uint8_t* pattern, size_t n) {
  for (size_t s = 0; s < l; ++s) {
    const void* hit = std::memchr(key + s, pattern[0], l - s);
    if (hit == nullptr) return false;
    const size_t at = size_t(static_cast<const uint8_t*>(hit) - key);
    if (at + n <= l && std::memcmp(key + at, pattern, n) == 0) return true;
    s = at;
  }
  return false;
}

}  // namespace

// Always ends with 4 (or a read error): key out is the matching key with any
// duplicate suffix left in place, or zeros when no further key matches.
Error Scan(State& s) {
  const uint16_t l = s.L();
  uint8_t pattern[kWorkKeySize];
  std::memcpy(pattern, s.working_key, l);
  const size_t pattern_length = strnlen(reinterpret_cast<const char*>(pattern), l);

  Channel& c = s.chan();
  if (s.function == kScanNext) {
    CopyKey(s.working_key, c.scan_key, l);
    s.record_out = c.scan_record;
  } else {
    std::memset(s.working_key, 0, l);
    s.record_out = 0;
  }
  s.function = kNext;
  Error result = kNotFound;
  for (;;) {
    s.next = Candidate{};
    s.previous = Candidate{};
    if (Error e = Search(s)) return e;
    result = Error(s.outcome);
    if (AllBytes(s.next.key, l, 0)) {
      std::memset(s.working_key, 0, l);
      s.record_out = 0;
      break;
    }
    CopyKey(s.working_key, s.next.key, l);
    s.record_out = s.next.record;
    if (pattern_length == 0 || Contains(s.working_key, l, pattern, pattern_length)) break;
  }
  CopyKey(c.position_key, s.working_key, l);
  c.position_record = s.record_out;
  CopyKey(c.scan_key, s.working_key, l);
  c.scan_record = s.record_out;
  return result;
}

}  // namespace korvan::index
