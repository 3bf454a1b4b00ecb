#include "index/compact.h"

#include <algorithm>
#include <cstring>

#include "index/check.h"
#include "index/format.h"
#include "index/mem_index.h"

namespace korvan::index {
namespace {

std::string Answer(const char* what, int error) {
  return std::string(what) + " answered " + std::to_string(error);
}

}  // namespace

CompactResult CompactIndex(std::span<const uint8_t> file) {
  CompactResult result;
  const check::CheckResult before = check::CheckIndex(file, {.collect_keys = true});
  if (!before.readable) {
    result.reason = before.reason;
    return result;
  }
  if (before.damaged()) {
    result.damaged = true;
    result.reason = std::to_string(before.damage_count()) +
                    (before.damage_count() == 1 ? " damage problem" : " damage problems");
    return result;
  }
  const check::Header& h = before.header;
  const bool duplicates = h.duplicates();
  const uint16_t caller_length = uint16_t(h.key_length - (duplicates ? 2 : 0));

  MemIndex w;
  RequestBlock& b = w.block();
  b.key_length = int16_t(caller_length);
  b.duplicate_flag = h.duplicate_flag;
  if (int e = w.Call(kCreate)) {
    result.reason = Answer("create", e);
    return result;
  }
  b.channel = 0;
  if (int e = w.Call(kOpen)) {
    result.reason = Answer("open", e);
    return result;
  }
  // In a duplicate-key file the engine appends the record as the suffix,
  // which the check has found equal to the stored suffix.
  for (const check::KeyEntry& entry : before.keys) {
    std::memset(b.key_in, 0, sizeof b.key_in);
    std::memcpy(b.key_in, entry.key.data(), caller_length);
    b.record_in = int16_t(entry.record);
    if (int e = w.Call(kWriteKey)) {
      result.reason = Answer("write key", e);
      return result;
    }
  }
  if (int e = w.Call(kClose)) {
    result.reason = Answer("close", e);
    return result;
  }

  const check::CheckResult after = check::CheckIndex(w.bytes(), {.collect_keys = true});
  const bool same_keys =
      after.keys.size() == before.keys.size() &&
      std::equal(after.keys.begin(), after.keys.end(), before.keys.begin(),
                 [](const check::KeyEntry& a, const check::KeyEntry& c) {
                   return a.record == c.record && a.key == c.key;
                 });
  if (!after.sound() || !same_keys) {
    result.reason = after.sound() ? "the rebuilt file does not hold the same keys"
                                  : "the rebuilt file is not sound";
    return result;
  }
  result.ok = true;
  result.bytes = std::move(w.bytes());
  result.keys = uint32_t(before.keys.size());
  result.height_before = before.counts.height;
  result.height_after = after.counts.height;
  result.nodes_before = before.counts.nodes;
  result.nodes_after = after.counts.nodes;
  return result;
}

}  // namespace korvan::index
