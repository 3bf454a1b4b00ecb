// The check of a node's child links, against the plain rule, for every
// count a node can hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "index/format.h"

namespace korvan::index {
namespace {

// A child is sound when it is 0 (none) or a block from 2 to the highest;
// record words are not children and may hold anything.
bool SoundChild(uint16_t block, uint16_t highest) {
  return block == 0 || (block >= 2 && block <= highest);
}

// Link entries of `count` sound children, the record of each 1 (as a child
// it would be bad). The vector holds exactly the entries, so reading past
// them is an overflow that the sanitized build reports.
std::vector<uint8_t> SoundLinks(int count, uint16_t highest) {
  std::vector<uint8_t> links(6 * size_t(count));
  for (int k = 0; k < count; ++k) {
    PutWord(&links[6 * k], uint16_t(2 + k % (highest - 1)));
    PutWord(&links[6 * k + 2], k == count - 1 ? highest : 0);
    PutWord(&links[6 * k + 4], 1);
  }
  return links;
}

TEST(ChildrenInRange, OneWordChangedAnywhereInEveryCount) {
  for (const int h : {2, 3, 500, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF}) {
    const auto highest = uint16_t(h);
    const uint16_t values[] = {0,      1,      2,      uint16_t(highest - 1), highest,
                               uint16_t(highest + 1), 0x7FFF, 0x8000, 0xFFFF};
    for (int count = 0; count <= kMaxKeysPerNode; ++count) {
      ASSERT_TRUE(ChildrenInRange(SoundLinks(count, highest).data(), count, highest))
          << "count " << count << ", highest " << highest;
      for (int k = 0; k < count; ++k) {
        for (int word = 0; word < 3; ++word) {
          for (const uint16_t v : values) {
            std::vector<uint8_t> links = SoundLinks(count, highest);
            PutWord(&links[6 * k + 2 * word], v);
            const bool sound = word == 2 || SoundChild(v, highest);
            EXPECT_EQ(ChildrenInRange(links.data(), count, highest), sound)
                << "count " << count << ", entry " << k << ", word " << word << " = " << v
                << ", highest " << highest;
          }
        }
      }
    }
  }
}

TEST(ChildrenInRange, EntriesPastTheCountAreNotRead) {
  // Bad children past the count, in the same buffer, change nothing.
  constexpr uint16_t kHighest = 40;
  for (int count = 0; count < kMaxKeysPerNode; ++count) {
    std::vector<uint8_t> links = SoundLinks(kMaxKeysPerNode, kHighest);
    for (int k = count; k < kMaxKeysPerNode; ++k) PutWord(&links[6 * k], 1);
    EXPECT_TRUE(ChildrenInRange(links.data(), count, kHighest)) << "count " << count;
  }
}

}  // namespace
}  // namespace korvan::index
