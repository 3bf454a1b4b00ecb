/*
 * Runs a table of texts through ParseLockWait and compares each result with the wait expected.
 */
#include "index/lock_wait.h"

#include <gtest/gtest.h>

namespace korvan::index {
namespace {

TEST(LockWaitSetting, SecondsWithUpToThreeDecimalsFromNoneToAnHour) {
  using std::chrono::milliseconds;
  // "9999" has an accepted shape and fails only at the bound; "0.0001" already fails for its
  // fourth decimal.
  const struct {
    const char* text;
    // Empty for a refused text, which differs from the zero wait of "0".
    std::optional<milliseconds> wait;
  } cases[] = {
      {"5", milliseconds(5000)},  {"0", milliseconds(0)},       {"0.25", milliseconds(250)},
      {"1.5", milliseconds(1500)}, {"0.001", milliseconds(1)},  {"3600", milliseconds(3600000)},
      {"3600.001", std::nullopt}, {"9999", std::nullopt},       {"", std::nullopt},
      {"1.", std::nullopt},       {".5", std::nullopt},         {"0.0001", std::nullopt},
      {"-1", std::nullopt},       {"5s", std::nullopt},         {"1e3", std::nullopt},
      {" 5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseLockWait(c.text), c.wait) << '"' << c.text << '"';
}

}  // namespace
}  // namespace korvan::index
