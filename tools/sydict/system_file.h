// The keys of a system file, read and written through the index engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/file_api.h"
#include "platform/file_system.h"
#include "platform/result.h"
#include "tools/sydict/key_layout.h"

namespace korvan::sydict {

struct SystemFileKeys {
  uint16_t key_length = 0;
  uint8_t duplicate_flag = 'U';
  std::vector<KeyEntry> entries;  // in file order
};

// Creates the index file `name` of `files` with the key length and the
// duplicate flag, and writes every entry: create, open, write key, close.
platform::Status WriteKeys(index::FileApi& files, const std::string& name, const SystemFileKeys& keys);

// Every key of the index file `name` with its record, in file order: the
// all-zero key when it is stored, then first and next to the end. Returns
// what failed; after a failure past the open, `keys` holds the key length,
// the flag and the keys read before it.
platform::Status ReadKeys(index::FileApi& files, const std::string& name, SystemFileKeys& keys);

// WriteKeys into a file in memory, then that file into a temporary file
// beside `path` ("PATH.sydict-XXXXXX"), synced and renamed over `path`, so
// that `path` is either untouched or whole. Only a regular file is
// replaced, and only while no program has it open (index/check.h's
// LockedIndexFile holds it meanwhile).
platform::Status BuildSystemFile(const std::string& path, const SystemFileKeys& keys,
                                 platform::FileSystem& fs = platform::DefaultFileSystem());

// ReadKeys of the regular file `path`, opened for reading only.
platform::Status ReadSystemFile(const std::string& path, SystemFileKeys& keys);

// What show makes of the system file `path`: the keys the engine gives, as
// far as it can walk them, and whether to trust them, from the engine's
// answers and from the independent checker (index/check.h).
struct SystemFileReading {
  SystemFileKeys keys;
  // False when the engine could not open the file: nothing was read, and
  // the one problem says why.
  bool opened = false;
  // Damage, one line each: a request that failed, damage the checker finds,
  // a tree that holds other keys than the engine gave. Empty for a sound
  // file.
  std::vector<std::string> problems;
  // What an interrupted write leaves, which the engine reads past (so
  // xstruc sees the keys read); a cut-off node looks the same.
  std::vector<std::string> warnings;
};
SystemFileReading InspectSystemFile(const std::string& path);

}  // namespace korvan::sydict
