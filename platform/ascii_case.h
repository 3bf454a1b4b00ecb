// Letter case as DOS names and the suite's answers know it: only "a" to "z"
// have an upper case, "A" to "Z"; every other byte, code page 437's letters
// included, stays as it is, whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace korvan::platform {

constexpr char AsciiUpperCase(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

inline std::string AsciiUpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpperCase(c);
  return out;
}

}  // namespace korvan::platform
