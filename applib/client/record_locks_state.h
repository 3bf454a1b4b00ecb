// The record locks' part of the program's shared variables
// (applib/shared_variables.h): the record lock table. It notes locks on the
// program's open data files, so it stays with the library's file state and
// out of the installed client.
#pragma once

#include <array>
#include <cstdint>

namespace korvan::applib {

inline constexpr int kRecordLockEntries = 100;

struct RecordLockEntry {
  int16_t file = 0;  // 0: free entry
  int16_t record = 0;
};

// The records the program holds locked (client/record_locks.h).
struct RecordLockTable {
  std::array<RecordLockEntry, kRecordLockEntries> entries{};  // entries 1 .. 100
  int16_t lock_failed = 0;  // 1 when the last RECLOCK could not take its lock
};

}  // namespace korvan::applib
