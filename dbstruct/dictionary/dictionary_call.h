// The dictionary call: xstruc's one way to the index service. A two-letter
// operation code names the request; the call keeps its own ten request
// fields between calls (so a call passes on the file name, duplicate flag,
// key length and key out that the last one left), brings the texts to the
// sizes the service copies, calls IXJUMP, and maps the service's code to
// one of three results. The service's own code stays for the error report.
//
//   "OC" create   "SK" read key       "SP" previous  "SA" write key
//   "OO" open     "SG" read key/next  "SF" first     "SD" delete key
//   "CL" close    "SN" next           "SL" last      "FN" next from key
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "index/request.h"

namespace korvan::dbstruct {

// Results of a dictionary call.
inline constexpr int16_t kCallDone = 0;
inline constexpr int16_t kCallNotFound = 51;    // service code 4
inline constexpr int16_t kCallIndexError = 71;  // any other service code

// The file that "OC" (all three items) and "OO" (the name only) name; the
// other codes leave the kept fields as they are.
struct DictionaryFile {
  std::string name;
  int16_t key_length = 0;
  std::string duplicate_flag;  // empty goes out as "U"
};

class DictionaryCall {
 public:
  constexpr DictionaryCall() { block_.duplicate_flag = 'U'; }

  // Makes the request `code` on `channel` with `key` as key in and `record`
  // as data record in, and returns kCallDone, kCallNotFound or
  // kCallIndexError. A done read (SK SG SN SP SF SL FN) replaces `key` by
  // the 110 bytes of key out, cut to the key length less 2 when the file's
  // duplicate flag is "D", and `record` by the data record out; every other
  // outcome leaves both alone. A code not in the table makes the fatal
  // report for raw code 1 without a request.
  int16_t Call(std::string_view code, int16_t channel, std::string& key, int16_t& record,
               const DictionaryFile& file = {});

  // The service's code of the last request (1 after an unknown operation
  // code; applib's kNoService when the service could not be reached).
  int16_t raw_code() const { return raw_code_; }
  // The ten fields as the last request sent them and its reply left them.
  const index::RequestBlock& block() const { return block_; }

 private:
  index::RequestBlock block_;
  int16_t raw_code_ = 0;
};

}  // namespace korvan::dbstruct
