// A client of the index service with a request block of its own, as a
// program keeps one, for tests of the service and of its paths.
#pragma once

#include <cstring>
#include <string>

#include "applib/client/service_link.h"
#include "index/request.h"

namespace korvan::applib::testing {

struct RequestClient {
  explicit RequestClient(const std::string& path, LinkOptions options = {})
      : link(path, options) {}

  // Sends the block with `function`, `key` as key in and `record` as data
  // record in; the error code.
  int Call(int function, const std::string& key = "", int record = 0) {
    b.function = int16_t(function);
    std::memset(b.key_in, 0, sizeof b.key_in);
    std::memcpy(b.key_in, key.data(), key.size());
    b.record_in = int16_t(record);
    (void)link.Call(b);
    return b.error;
  }
  void Name(const std::string& name) {
    std::memset(b.file_name, 0, sizeof b.file_name);
    std::memcpy(b.file_name, name.data(), name.size());
  }
  // Creates file `name` with unique keys of `key_length` bytes and opens it
  // on the lowest free channel; the first error, or 0.
  int CreateAndOpen(const std::string& name, int key_length = 3) {
    Name(name);
    b.key_length = int16_t(key_length);
    b.duplicate_flag = 'U';
    if (int err = Call(index::kCreate)) return err;
    b.channel = 0;
    return Call(index::kOpen);
  }

  ServiceLink link;
  index::RequestBlock b;
};

}  // namespace korvan::applib::testing
