#include "platform/terminfo.h"

#include <cstring>

// terminfo's header defines many short macros; it stays inside this file.
#include <term.h>

namespace korvan::platform {

std::string TerminfoString(const char* name) {
  if (cur_term == nullptr) return {};
  const char* cap = tigetstr(const_cast<char*>(name));
  if (cap == nullptr || cap == reinterpret_cast<const char*>(-1)) return {};
  std::string text;
  for (const char* p = cap; *p != 0; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    text.push_back(*p);
  }
  return text;
}

}  // namespace korvan::platform
