// "a" to "z" made "A" to "Z"; every other character, code page 437 letters
// included, stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace korvan::dbstruct {

std::string UpperCase(std::string_view text);

}  // namespace korvan::dbstruct
