// Questions on row 24 with a one-character answer from a given set.
#pragma once

#include <string>

namespace korvan::dbstruct {

struct Answer {
  std::string text;  // the answer, one upper-case character; empty after escape
  bool escaped = false;
};

// The question as it stands on row 24: `question`, " (", the allowed
// answers separated by "/", ") :" (" YN" gives "... (Y/N) :"),
// right-aligned in 75 columns; a longer one keeps its first 75 characters.
std::string QuestionLine(const std::string& question, const std::string& answer_set);

// True when `answer` is one of the allowed answers of `answer_set` (its
// characters after the first), or, for a set without any (" ": "Press
// 'return' to continue"), its default.
bool IsValidAnswer(const std::string& answer, const std::string& answer_set);

// Asks `question` with the answers of `answer_set`: its first character is
// the default answer, the others are the allowed ones; "a" to "z" count as
// upper case. A fresh message on row 24 is waited for and both message
// lines blanked first. The answer is edited in a field of width 1 at row
// 24, column 75 (type 7, the field editor's prompts and clock as they
// stand, no pick list). The question is asked again until a valid answer
// comes, or escape when `escape_allowed`.
Answer Ask(const std::string& question, const std::string& answer_set, bool escape_allowed);

}  // namespace korvan::dbstruct
