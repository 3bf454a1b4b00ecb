// Long random request sequences against a simple in-memory model of the
// answers; the file is checked for soundness after every sequence.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "index/check.h"
#include "index/testing/harness.h"

namespace korvan::index::testing {
namespace {

// What the service must answer, computed from an ordered map of stored keys
// (internal form: duplicate suffix included) and the channel's positions.
class Model {
 public:
  Model(int caller_length, bool duplicates)
      : l_(caller_length + (duplicates ? 2 : 0)), dup_(duplicates) {}

  struct Result {
    int error;
    std::string key;  // internal length; suffix as the engine leaves it
    int record;
  };

  std::string Internal(const std::string& caller_key, uint16_t record) const {
    std::string k = caller_key;
    k.resize(l_, '\0');
    if (dup_) {
      k[l_ - 2] = char(record & 0xFF);
      k[l_ - 1] = char(record >> 8);
    }
    return k;
  }

  Result Apply(int fn, const std::string& key_in, uint16_t rec_in) {
    const std::string zeros(l_, '\0'), high(l_, '\xFF');
    const std::string wk = Internal(key_in, rec_in);
    switch (fn) {
      case kWriteKey:
        if (keys_.count(wk)) return {kKeyExists, "", 0};
        keys_[wk] = rec_in;
        return {0, "", 0};
      case kDeleteKey:
        if (!keys_.erase(wk)) return {kNotFoundForDelete, "", 0};
        return {0, "", 0};
      case kReadKey:
      case kReadKeyOrNext:
      case kRewriteRecord: {
        auto it = keys_.find(wk);
        if (it != keys_.end()) {
          Result r{0, it->first, it->second};
          if (fn == kRewriteRecord) it->second = rec_in;
          return Position(r);
        }
        if (fn == kReadKeyOrNext) return Position(NextAfter(wk));
        if (fn == kReadKey && dup_ && rec_in == 0) {
          auto n = keys_.upper_bound(wk);
          if (n != keys_.end() && n->first.compare(0, l_ - 2, wk, 0, l_ - 2) == 0)
            return Position({0, n->first, n->second});
        }
        if (fn == kReadKey) {
          position_ = {0, key_in.substr(0, std::min<size_t>(key_in.size(), l_)), rec_in};
          position_.key.resize(l_, '\0');
          return Zeroed({kNotFound, zeros, 0});
        }
        return Position({kNotFound, zeros, 0});  // rewrite record's miss
      }
      case kNext: return Position(NextAfter(position_.key));
      case kNextFromKey: return Position(NextAfter(wk));
      case kPrevious: return Position(PreviousBefore(position_.key));
      case kPreviousFromKey: return Position(PreviousBefore(wk));
      case kFirst: return Position(NextAfter(zeros));
      case kLast: return Position(PreviousBefore(high));
      case kScanFirst:
      case kScanNext: {
        const size_t n = strnlen(wk.data(), l_);
        std::string from = fn == kScanFirst ? zeros : scan_.key;
        for (;;) {
          Result r = NextAfter(from);
          if (r.error) {
            r = {kNotFound, zeros, 0};
            scan_ = position_ = r;
            return r;
          }
          if (n == 0 || Contains(r.key, wk.substr(0, n))) {
            r.error = kNotFound;
            scan_ = position_ = r;
            return r;
          }
          from = r.key;
        }
      }
    }
    return {-1, "", 0};
  }

  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (auto& [k, r] : keys_) out.push_back(k);
    return out;
  }

 private:
  Result NextAfter(const std::string& from) const {
    auto it = keys_.upper_bound(from);
    if (it == keys_.end()) return {kNotFound, std::string(l_, '\xFF'), kEndRecord};
    return {0, it->first, it->second};
  }
  Result PreviousBefore(const std::string& from) const {
    auto it = keys_.lower_bound(from);
    if (it == keys_.begin() || std::prev(it)->first == std::string(l_, '\0'))
      return {kNotFound, std::string(l_, '\0'), 0};
    --it;
    return {0, it->first, it->second};
  }
  // A miss or a hit moves the position; key out loses its suffix.
  Result Position(Result r) {
    position_ = r;
    return Zeroed(r);
  }
  Result Zeroed(Result r) const {
    if (dup_) r.key[l_ - 2] = r.key[l_ - 1] = 0;
    return r;
  }
  bool Contains(const std::string& key, const std::string& pattern) const {
    return key.find(pattern) != std::string::npos;
  }

  size_t l_;
  bool dup_;
  std::map<std::string, uint16_t> keys_;
  Result position_{0, std::string(112, '\0'), 0};
  Result scan_{0, std::string(112, '\0'), 0};
};

// Now and then an all-zero or all-0xFF key of the whole length.
std::string RandomKey(std::mt19937& rng, const Workload& w) {
  std::string k = testing::RandomKey(rng, w.alphabet, w.key_length);
  if (rng() % 50 == 0) k = std::string(w.key_length, rng() % 2 ? '\0' : '\xFF');
  return k;
}

void RunWorkload(const Workload& w, uint32_t seed, Backing backing) {
  SCOPED_TRACE("seed " + std::to_string(seed) + " length " + std::to_string(w.key_length) +
               w.flag);
  std::mt19937 rng(seed);
  Harness h({}, backing);
  h.CreateOpen("r.kys", w.key_length, w.flag);
  const bool dup = IsDuplicateFlag(uint8_t(w.flag));
  Model model(w.key_length, dup);
  const int l = w.key_length + (dup ? 2 : 0);
  const int functions[] = {kWriteKey,  kWriteKey,    kWriteKey,     kWriteKey,        kDeleteKey,
                           kDeleteKey, kReadKey,     kReadKeyOrNext, kNext,           kNext,
                           kPrevious,  kFirst,       kLast,         kNextFromKey,     kPreviousFromKey,
                           kRewriteRecord, kScanFirst, kScanNext};
  // Phases: grow, shrink, mixed.
  for (int i = 0; i < w.requests; ++i) {
    int fn = functions[rng() % std::size(functions)];
    const int phase = 3 * i / w.requests;
    if (phase == 0 && fn == kDeleteKey) fn = kWriteKey;
    if (phase == 1 && fn == kWriteKey) fn = kDeleteKey;
    std::string key = RandomKey(rng, w);
    uint16_t rec = uint16_t(dup ? rng() % 8 : rng());
    if (phase == 1 && fn == kDeleteKey && rng() % 2) {
      // Delete a stored key most of the time so that the tree shrinks.
      auto keys = model.keys();
      if (!keys.empty()) {
        const std::string& k = keys[rng() % keys.size()];
        key = k.substr(0, w.key_length);
        if (dup) rec = uint16_t(uint8_t(k[l - 2]) | (uint8_t(k[l - 1]) << 8));
      }
    }
    if (rng() % 200 == 0) {
      ASSERT_EQ(h.Call(kClose).error, 0);
      ASSERT_EQ(h.Open("r.kys"), 0);
    }
    Model::Result want = model.Apply(fn, key, rec);
    Answer got = h.Call(fn, key, rec);
    ASSERT_EQ(got.error, want.error) << "request " << i << " fn " << fn;
    if (fn == kWriteKey || fn == kDeleteKey) continue;
    ASSERT_EQ(got.record, want.record) << "request " << i << " fn " << fn;
    const size_t shown = std::min<size_t>(l, kKeySize);
    ASSERT_EQ(std::string(reinterpret_cast<char*>(h.block().key_out), shown),
              want.key.substr(0, shown))
        << "request " << i << " fn " << fn;
  }
  ASSERT_EQ(h.Call(kClose).error, 0);
  check::CheckResult r = check::CheckIndex(h.Contents("r.kys"), {.collect_keys = true});
  ASSERT_TRUE(r.readable) << r.reason;
  for (const check::Problem& p : r.problems) ADD_FAILURE() << p.text;
  std::vector<std::string> stored;
  for (const check::KeyEntry& e : r.keys) stored.emplace_back(e.key.begin(), e.key.end());
  EXPECT_EQ(stored, model.keys());
}

class RandomRequests : public ::testing::TestWithParam<Backing> {};

TEST_P(RandomRequests, AgreeWithTheModel) {
  const Workload workloads[] = {
      {3, 'U', 6, 6000},   {1, 'U', 30, 3000},  {10, 'U', 4, 8000}, {4, 'D', 3, 6000},
      {40, 'u', 5, 6000},  {110, 'U', 3, 3000}, {110, 'D', 2, 3000}, {78, 'd', 4, 3000},
  };
  uint32_t seed = 1;
  for (const Workload& w : workloads)
    for (int round = 0; round < 5; ++round) RunWorkload(w, seed++, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Files, RandomRequests,
                         ::testing::Values(Backing::kMemory, Backing::kMappedFiles), BackingName);

}  // namespace
}  // namespace korvan::index::testing
