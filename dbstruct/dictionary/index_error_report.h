// The fatal report of an unexpected index error while xstruc reads its
// dictionary: the error's text from the structure builder's own list of
// index errors, raised as a ProgramError that ends the program's work.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvan::dbstruct {

// The structure builder's text for index error `raw_code`; empty for a code
// it has no text for (15 to 19, codes above 27, kNoService).
std::string_view IndexErrorText(int16_t raw_code);

// Raises ProgramError with row 24 "ISAM ERROR - " followed by the text of
// `raw_code` and row 25 "SEEK ADVICE BEFORE PROCEEDING". Never returns.
[[noreturn]] void ReportIndexError(int16_t raw_code);

}  // namespace korvan::dbstruct
