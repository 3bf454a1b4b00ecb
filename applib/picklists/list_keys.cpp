#include "applib/picklists/list_keys.h"

#include <cstdint>

#include "applib/keyboard/getkey.h"

namespace korvan::applib {
namespace {

namespace k = key_entry;

bool IsWhole(const std::string& key, const KeyTable& keys, int entry) {
  const std::string& held = keys.entries[size_t(entry)];
  return !held.empty() && key == held;
}

bool IsExtended(const std::string& key, const KeyTable& keys, int entry) {
  const std::string& held = keys.entries[size_t(entry)];
  return key.size() == 2 && !held.empty() && key.compare(1, std::string::npos, held) == 0;
}

}  // namespace

ListKey ClassifyListKey(const std::string& key, const KeyTable& keys) {
  if (IsWhole(key, keys, k::kEscape)) return ListKey::kAbandon;
  if (IsWhole(key, keys, k::kAccept)) return ListKey::kChoose;
  if (IsExtended(key, keys, k::kUp)) return ListKey::kUp;
  if (IsExtended(key, keys, k::kDown)) return ListKey::kDown;
  if (IsWhole(key, keys, k::kHome) || IsWhole(key, keys, k::kHomeAlt))
    return ListKey::kFirstInWindow;
  if (IsWhole(key, keys, k::kEnd) || IsWhole(key, keys, k::kEndAlt)) return ListKey::kLastInWindow;
  if (IsWhole(key, keys, k::kPageUp)) return ListKey::kWindowUp;
  if (IsWhole(key, keys, k::kPageDown)) return ListKey::kWindowDown;
  return ListKey::kOther;
}

std::string ReadListKey(const KeyTable& keys) {
  std::string key;
  const int16_t no_clock = 0;
  GETKEY(key, no_clock, no_clock, keys.entries[k::kInterruptKey], keys.entries[k::kCommandKey]);
  return key;
}

}  // namespace korvan::applib
