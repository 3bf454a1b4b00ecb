/*
 * Repairs an index held in memory and writes the keys that the repair took out back through the
 * engine. All work runs on a copy of the bytes; the caller's file is replaced only once the copy
 * has passed, so a refusal at any step leaves it untouched. The tree is checked twice, before the
 * writes to learn which keys it holds and after them to compare the outcome with those keys plus
 * the lost ones.
 */
#include "index/recover.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "index/mem_index.h"

namespace korvan::index {
namespace {

// The four-iterator std::equal also compares lengths, so one key too many or too few fails. Both
// lists must be in the same order.
bool SameEntries(const std::vector<check::KeyEntry>& a, const std::vector<check::KeyEntry>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const check::KeyEntry& x, const check::KeyEntry& y) {
                      return x.record == y.record && x.key == y.key;
                    });
}

}  // namespace

check::RepairResult RepairAndRecover(std::vector<uint8_t>& file) {
  std::vector<uint8_t> repaired = file;
  check::RepairResult result = check::RepairIndex(repaired, {.take_out_lost_keys = true});
  // With nothing to put back, a successful repair is final and its copy becomes the file.
  if (!result.ok || result.taken_out.empty()) {
    if (result.ok) file = std::move(repaired);
    return result;
  }
  auto refuse = [&](const std::string& why) {
    result.ok = false;
    result.actions.clear();
    result.reason = "lost keys not put back, file not changed: " + why;
    return result;
  };
  const check::CheckResult before = check::CheckIndex(repaired, {.collect_keys = true});
  std::vector<check::LostKey> lost = std::move(result.taken_out);
  std::sort(lost.begin(), lost.end(), [](const check::LostKey& a, const check::LostKey& b) {
    return a.entry.key < b.entry.key;
  });

  // In a duplicate-key file the engine appends the record as the suffix,
  // which the check found equal to the stored one.
  const size_t caller_length = before.header.key_length - (before.header.duplicates() ? 2 : 0);
  MemIndex index(std::move(repaired));
  RequestBlock& b = index.block();
  b.channel = 0;
  if (int e = index.Call(kOpen)) return refuse("open answered " + std::to_string(e));
  for (const check::LostKey& k : lost) {
    // Only the caller's part of the key goes in, without the suffix; the rest of the field stays
    // zero. A stored length of 22 in a duplicate-key file gives 20 bytes here.
    std::memset(b.key_in, 0, sizeof b.key_in);
    std::memcpy(b.key_in, k.entry.key.data(), caller_length);
    b.record_in = int16_t(k.entry.record);
    if (int e = index.Call(kWriteKey))
      return refuse("write key of a key from block " + std::to_string(k.block) + " answered " +
                    std::to_string(e));
  }
  if (int e = index.Call(kClose)) return refuse("close answered " + std::to_string(e));

  std::vector<check::KeyEntry> expected = before.keys;
  for (const check::LostKey& k : lost) expected.push_back(k.entry);
  // SameEntries compares position by position, so the appended lost keys must be sorted in among
  // the others.
  std::sort(expected.begin(), expected.end(),
            [](const check::KeyEntry& x, const check::KeyEntry& y) { return x.key < y.key; });
  const check::CheckResult after = check::CheckIndex(index.bytes(), {.collect_keys = true});
  if (!after.sound()) return refuse("the file with them is not sound");
  if (!SameEntries(after.keys, expected))
    return refuse("the file with them does not hold the keys it should");

  // The map is ordered by block, so the report lines come in ascending block order.
  std::map<uint16_t, uint32_t> per_block;
  for (const check::LostKey& k : lost) ++per_block[k.block];
  for (auto [block, n] : per_block)
    result.recovered.push_back("recovered " + std::to_string(n) + (n == 1 ? " key" : " keys") +
                               " from block " + std::to_string(block));
  result.recovered_keys = uint32_t(lost.size());
  file = std::move(index.bytes());
  return result;
}

}  // namespace korvan::index
