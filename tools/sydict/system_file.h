// The keys of a system file, read and written through the index engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/file_api.h"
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
// what failed.
platform::Status ReadKeys(index::FileApi& files, const std::string& name, SystemFileKeys& keys);

// WriteKeys into a temporary file beside `path`, synced and renamed over
// `path` once complete, so that `path` is either untouched or whole. Only a
// regular file is replaced.
platform::Status BuildSystemFile(const std::string& path, const SystemFileKeys& keys);

// ReadKeys of the regular file `path`, opened for reading only.
platform::Status ReadSystemFile(const std::string& path, SystemFileKeys& keys);

}  // namespace korvan::sydict
