// Where programs lock an index file. These are byte-range locks, not bytes:
// the file's contents and format are the same whether they are held or not.
// The engine takes them through FileApi; tools that read or replace a file
// beside running programs (ixcheck) take the same ranges.
#pragma once

#include <cstdint>

namespace korvan::index {

enum class LockKind : uint8_t {
  kShared,     // many holders; refused while anyone holds the range exclusively
  kExclusive,  // one holder; refused while anyone else holds any lock on it
};

struct LockRange {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// The header lock: the header record, bytes 0 to 255. In multi-user mode
// every request holds it exclusively from its start to its end; a tool holds
// it while it copies the file, so that it sees no request halfway done.
inline constexpr LockRange kHeaderLock{0, 256};

// The presence lock: one byte at 2^62, far past any block a file can use
// (the wide layout reaches 2^32 blocks of 256 bytes, 2^40 bytes) and within
// the signed 64-bit offsets that Linux, NFS (version 3 and 4) and SMB 2/3
// servers accept. Every engine holds it shared for as long as it has the
// file open, in either mode; a tool that replaces the whole file takes it
// exclusively, so it sees that a program has the file open, and no program
// opens the file until the tool is done.
inline constexpr LockRange kPresenceLock{uint64_t{1} << 62, 1};

}  // namespace korvan::index
