#include "dbstruct/dictionary/dictionary_call.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "applib/client/ix_client.h"
#include "dbstruct/dictionary/index_error_report.h"

namespace korvan::dbstruct {
namespace {

// The codes of functions 4 to 12, two letters each; a code's position p
// (from 1) in this text gives its function (p - 1) / 2 + 4.
constexpr std::string_view kKeyCodes = "SKSGSNSPSFSLSASDFN";

// `text` as a field of `size` bytes: its first `size` bytes, then NULs.
void PutText(std::string_view text, uint8_t* field, size_t size) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size));
}

// The function a code not in the first three asks for, or 0 when it is in
// no table. The code is searched as a text, so it may match across two
// codes ("KS" at position 2): the half that then arises rounds to the even
// function, as the program's integer conversion does.
int16_t KeyFunction(std::string_view code) {
  const size_t at = kKeyCodes.find(code);
  if (at == std::string_view::npos) return 0;
  return int16_t(std::lrint(double(at) * 0.5 + 4));
}

bool ReturnsKey(int16_t function) {
  return (function >= index::kReadKey && function <= index::kLast) ||
         function == index::kNextFromKey;
}

}  // namespace

int16_t DictionaryCall::Call(std::string_view code, int16_t channel, std::string& key,
                             int16_t& record, const DictionaryFile& file) {
  block_.channel = channel;
  PutText(key, block_.key_in, sizeof block_.key_in);
  block_.record_in = record;

  if (code == "OC") {
    block_.function = index::kCreate;
    PutText(file.name, block_.file_name, sizeof block_.file_name);
    block_.key_length = file.key_length;
    block_.duplicate_flag = file.duplicate_flag.empty() ? 'U' : uint8_t(file.duplicate_flag[0]);
  } else if (code == "OO") {
    block_.function = index::kOpen;
    PutText(file.name, block_.file_name, sizeof block_.file_name);
  } else if (code == "CL") {
    block_.function = index::kClose;
  } else {
    block_.function = KeyFunction(code);
    if (block_.function == 0) {
      raw_code_ = index::kUnknownFunction;
      ReportIndexError(raw_code_);
    }
  }
  // Key out goes out as the last reply left it: 110 bytes.

  applib::IXJUMP(block_);
  raw_code_ = block_.error;
  if (raw_code_ == index::kNotFound) return kCallNotFound;
  if (raw_code_ != index::kOk) return kCallIndexError;
  if (ReturnsKey(block_.function)) {
    key.assign(reinterpret_cast<const char*>(block_.key_out), sizeof block_.key_out);
    record = block_.record_out;
    if (block_.duplicate_flag == 'D')
      key.resize(size_t(std::clamp(block_.key_length - 2, 0, int(key.size()))));
  }
  return kCallDone;
}

}  // namespace korvan::dbstruct
