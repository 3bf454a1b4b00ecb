// Locks on single records of the program's open data files, for programs on
// other machines that share the same files. Record r of a file with record
// length n (as the file table notes it: files/file_table.h) is the region of
// bytes (r - 1) * n to r * n - 1, locked exclusively through the file's own
// handle, so a lock belongs to the open file like a DOS handle's. Every
// record locked is noted in the record lock table of the shared variables
// (shared_variables.record_locks, 100 entries) until it is unlocked.
#pragma once

#include <cstdint>

#include "applib/shared_variables.h"

namespace korvan::applib {

inline constexpr int kRecordLockAttempts = 10;

// Locks record `rec` of open file number `file` and notes it in the first
// free entry: result 0. Result 1, table unchanged, when the lock cannot be
// taken in 10 attempts (0.5 ms apart), when the file number is not open or
// the record number is below 1, when the record is already noted, or when
// every entry is in use (the lock is released again).
void RECLOCK(const int16_t& file, const int16_t& rec, int16_t& result);
// rec > 0: unlocks and forgets the first entry holding exactly (file, rec);
// nothing when there is none. rec <= 0: unlocks and forgets every entry of
// `file`. Unlock errors are ignored; the entries are cleared anyway.
void RECUNLOCK(const int16_t& file, const int16_t& rec);
// Unlocks every noted record and empties the table; unlock errors ignored.
void RECUNLOCKALL();

}  // namespace korvan::applib
