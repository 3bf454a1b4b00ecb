#include "dbstruct/startup/upper_case.h"

namespace korvan::dbstruct {

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

}  // namespace korvan::dbstruct
