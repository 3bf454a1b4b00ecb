// A program error: a failure that ends the program's current work, such as
// an unexpected index error while the dictionary is read, or a request the
// field editor does not know. It is raised where the failure is found and
// caught once, by the program's work loop, which makes the fatal report:
// both message lines shown as an error, then "Press E to end program", then
// the suite menu. Nothing between the two handles it.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace korvan::dbstruct {

class ProgramError : public std::runtime_error {
 public:
  ProgramError(std::string row24, std::string row25)
      : std::runtime_error(row24 + " / " + row25),
        row24_(std::move(row24)),
        row25_(std::move(row25)) {}

  const std::string& row24() const { return row24_; }
  const std::string& row25() const { return row25_; }

 private:
  std::string row24_;
  std::string row25_;
};

}  // namespace korvan::dbstruct
