// "TABLE.KYS" read from its bytes: the five header texts and the header
// integer, then entries 1 to 60 - each an item, except entries 51 to 55,
// which are whole lines taken exactly as they stand.
#pragma once

#include <cstdint>
#include <string_view>

#include "applib/suite/key_table.h"

namespace korvan::dbstruct {

using applib::KeyTable;
namespace key_entry = applib::key_entry;

struct KeyTableRead {
  int16_t error = 0;  // 0, or the run-time error (62 a short file, 6 overflow)
  KeyTable table;     // filled only when error is 0
  bool ok() const { return error == 0; }
};

inline constexpr char kKeyTableFileName[] = "TABLE.KYS";

KeyTableRead ReadKeyTable(std::string_view bytes);

}  // namespace korvan::dbstruct
