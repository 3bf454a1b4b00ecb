// The keys of the pick lists, as the key table names them. Entries 12, 15,
// 5, 23, 6, 24, 30 and 35 are compared with the whole key; 18 and 19 with
// the second character of an extended key. An empty entry matches no key.
#pragma once

#include <string>

#include "applib/suite/key_table.h"

namespace korvan::applib {

enum class ListKey {
  kAbandon,         // 12
  kChoose,          // 15
  kUp,              // 18
  kDown,            // 19
  kFirstInWindow,   // 5, 23
  kLastInWindow,    // 6, 24
  kWindowUp,        // 30
  kWindowDown,      // 35
  kOther,
};

// What `key` does in a list; where two entries hold the same key, the first
// in the order above wins.
ListKey ClassifyListKey(const std::string& key, const KeyTable& keys);

// GETKEY without a clock, with entries 48 and 49 as the interrupt and
// command-processor keys.
std::string ReadListKey(const KeyTable& keys);

}  // namespace korvan::applib
