#include "host/command_line.h"

#include <algorithm>

namespace korvan::host {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

// Shorter than 5, "/" first, the first F or f is the last character, and
// what stands between is decimal digits with a value from 1 to 99 (so "/07F"
// gives 7, while "/F", "/0F" and "/100F" do not qualify).
bool ChannelSwitch(std::string_view word, uint16_t* count) {
  if (word.size() >= 5 || word.size() < 2 || word[0] != '/') return false;
  if (word.find_first_of("Ff") != word.size() - 1) return false;
  std::string_view digits = word.substr(1, word.size() - 2);
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + unsigned(c - '0');
  }
  if (value < 1 || value > 99) return false;
  *count = uint16_t(value);
  return true;
}

bool MultiUserSwitch(std::string_view word) { return EqualsIgnoringCase(word, "/MU"); }

HostCommand ParseCommandLine(std::span<const std::string> words) {
  HostCommand command;
  // A program cannot be named -q: PROGRAM comes after the option, if at all.
  if (!words.empty() && (words[0] == "-q" || words[0] == "--quiet")) {
    command.quiet = true;
    words = words.subspan(1);
  }
  size_t end = words.size();  // the list stops at the first switch taken
  for (size_t i = 0; i < words.size(); ++i) {
    if (ChannelSwitch(words[i], &command.channels)) {
      end = std::min(end, i);
      break;
    }
  }
  for (size_t i = 0; i < words.size(); ++i) {
    if (MultiUserSwitch(words[i])) {
      command.multi_user = true;
      end = std::min(end, i);
      break;
    }
  }
  if (end == 0) return command;
  command.program = words[0];
  command.child_args.assign(words.begin() + 1, words.begin() + std::ptrdiff_t(end));
  if (EqualsIgnoringCase(words[0], "BANNER") || EqualsIgnoringCase(words[0], "XPROGG")) {
    command.silent = true;
    command.multi_user = false;
  }
  return command;
}

}  // namespace korvan::host
