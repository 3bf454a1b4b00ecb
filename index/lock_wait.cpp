/*
 * Turns a decimal text of seconds into milliseconds in whole numbers alone, checking the text's
 * shape first, then each digit, then the upper bound.
 */
#include "index/lock_wait.h"

namespace korvan::index {

std::optional<std::chrono::milliseconds> ParseLockWait(std::string_view seconds) {
  constexpr long kMostSeconds = 3600;
  const size_t point = seconds.find('.');
  const std::string_view whole = seconds.substr(0, point);
  const std::string_view part = point == std::string_view::npos ? "" : seconds.substr(point + 1);
  // Four digits and three decimals at most keep ms under 10,000,000, within even a 32-bit long.
  if (whole.empty() || whole.size() > 4 || part.size() > 3 ||
      (point != std::string_view::npos && part.empty()))
    return std::nullopt;
  long ms = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    ms = ms * 10 + (c - '0');
  }
  ms *= 1000;
  // The first decimal counts hundreds of milliseconds: "0.25" adds 200, then 50.
  long scale = 100;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    ms += (c - '0') * scale;
    scale /= 10;
  }
  if (ms > kMostSeconds * 1000) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

}  // namespace korvan::index
