// The request block of the index service: the ten caller-owned fields, the
// function codes and the error codes, with their names and report texts.
// Sizes and values are fixed by the wire and by every program that calls the
// service. Installed with the client (applib/client_package.cmake), so it
// includes nothing of the project.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvan::index {

inline constexpr size_t kFileNameSize = 40;
inline constexpr size_t kKeySize = 110;       // key in / key out as the caller sees them
inline constexpr size_t kWorkKeySize = 112;   // internal key buffers (110 + duplicate suffix)
inline constexpr uint16_t kMaxCallerKeyLength = 110;
inline constexpr uint16_t kEndRecord = 32500;  // record of the end marker
inline constexpr uint16_t kDefaultChannels = 15;
inline constexpr uint16_t kMaxChannels = 99;

// The caller's request block. Texts are zero-padded; integers are 16 bits.
struct RequestBlock {
  uint8_t file_name[kFileNameSize] = {};
  uint8_t duplicate_flag = 0;
  int16_t channel = 0;
  int16_t key_length = 0;
  int16_t function = 0;
  uint8_t key_in[kKeySize] = {};
  int16_t record_in = 0;
  uint8_t key_out[kKeySize] = {};
  int16_t record_out = 0;
  int16_t error = 0;
};

enum Function : uint16_t {
  kCreate = 1,
  kOpen = 2,
  kClose = 3,
  kReadKey = 4,
  kReadKeyOrNext = 5,
  kNext = 6,
  kPrevious = 7,
  kFirst = 8,
  kLast = 9,
  kWriteKey = 10,
  kDeleteKey = 11,
  kNextFromKey = 12,
  kCloseAll = 13,
  kPreviousFromKey = 14,
  kRewriteRecord = 15,
  kScanFirst = 16,
  kScanNext = 17,
};

// Error codes: the only reports of the service.
enum Error : uint16_t {
  kOk = 0,
  kUnknownFunction = 1,
  kCorruptHeader = 2,
  kChannelInUse = 3,
  kNotFound = 4,
  kNotIndexFile = 5,
  kBadKeyLength = 6,
  kCorruptFreeChain = 7,
  kFileFull = 8,
  kKeyExists = 9,
  kNotOpen = 10,
  kCannotCreate = 11,
  kTooManyLevels = 12,
  kNotFoundForDelete = 13,
  kNoFreeChannel = 14,
  kBadDuplicateFlag = 20,
  kSeekFailed = 21,  // reserved: never raised
  kCreateWriteFailed = 22,
  kOpenReadFailed = 23,  // reserved: never raised
  kCannotOpen = 24,
  kReadFailed = 25,
  kWriteFailed = 26,
  kLocked = 27,
};

// What a client's request block holds as error code when the request reached
// no service: the request did not happen. The service never answers it.
inline constexpr int16_t kNoService = -1;

// The function's name in lower case: "create", "read key or next", ...;
// nullptr for a value that is no function code.
const char* FunctionName(Function function);

// The text under which the suite's programs report the code: "Key not
// found" for kNotFound, "File Locked" for kLocked, ...; "Success" for kOk;
// nullptr for a value that is no error code.
const char* ErrorText(Error error);

}  // namespace korvan::index
