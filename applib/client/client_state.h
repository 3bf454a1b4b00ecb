// The types of the index-service client's variables
// (applib/client/client_variables.h): the client request block and the
// service inside the program that may take its requests.
#pragma once

#include <cstdint>
#include <string>

#include "index/request.h"

namespace korvan::applib {

// A service inside the program itself (an index engine in process) that
// the client hands every request to in place of the service socket
// (IxUseInProcess, client/ix_client.h).
class InProcessService {
 public:
  virtual ~InProcessService() = default;
  // Serves `block` and writes its six returned fields back into it.
  virtual void Serve(index::RequestBlock& block) = 0;
};

// The client request block as the program sees it: texts of any length,
// 16-bit integers. Starts zeroed, texts empty; every request leaves its
// fields for the next (client/ix_client.h).
struct ClientBlock {
  std::string file_name;
  std::string duplicate_flag;
  int16_t channel = 0;
  int16_t key_length = 0;
  int16_t function = 0;
  std::string key_in;
  int16_t record_in = 0;
  std::string key_out;
  int16_t record_out = 0;
  int16_t error = 0;
  int16_t compiled_flag = 0;  // no request changes it
  std::string program_name;   // no request changes it
};

}  // namespace korvan::applib
