// The index-service client's part of the program's shared variables
// (applib/shared_variables.h): the client request block and the record lock
// table.
#pragma once

#include <array>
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
