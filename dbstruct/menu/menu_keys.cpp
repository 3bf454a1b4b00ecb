#include "dbstruct/menu/menu_keys.h"

#include "dbstruct/menu/menu_table.h"
#include "platform/ascii_case.h"

namespace korvan::dbstruct {
namespace {

namespace k = applib::key_entry;

bool Is(const applib::KeyTable& keys, int entry, const std::string& key) {
  const std::string& e = keys.entries[size_t(entry)];
  return !e.empty() && e == key;
}

}  // namespace

int WrapSelection(int selection) {
  if (selection < 1) return kMenuEntries;
  if (selection > kMenuEntries) return 1;
  return selection;
}

MenuMove MenuKey(int selection, const std::string& key, const applib::KeyTable& keys) {
  if (key.size() == 1) {
    const char letter = platform::AsciiUpperCase(key[0]);
    for (int s = 1; s <= kMenuEntries; ++s)
      if (MenuEntryAt(s).text[0] == letter) return {s, true};
  }
  if (Is(keys, k::kAccept, key)) return {selection, true};
  if (Is(keys, k::kEscape, key)) return {kEndSessionSelection, true};
  if (key.empty()) return {selection, false};
  const std::string last = key.substr(key.size() - 1);
  if (Is(keys, k::kDown, last)) return {selection + 1, false};
  if (Is(keys, k::kUp, last)) return {selection - 1, false};
  if (Is(keys, k::kHome, last) || Is(keys, k::kHomeAlt, last)) return {1, false};
  if (Is(keys, k::kEnd, last) || Is(keys, k::kEndAlt, last)) return {kMenuEntries, false};
  return {selection, false};
}

}  // namespace korvan::dbstruct
