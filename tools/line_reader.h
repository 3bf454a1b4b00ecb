// ixsh's input lines: typed at a terminal through a line editor (libedit),
// with a prompt and the history of the run, or read plainly from a pipe or
// a file, with no prompt.
#pragma once

#include <string>

namespace korvan::tools {

class LineReader {
 public:
  // Edits lines with `prompt` when `interactive`, otherwise reads standard
  // input as it comes.
  LineReader(bool interactive, std::string prompt);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line, without its newline; false at the end of input.
  bool Next(std::string& line);

 private:
  bool interactive_;
  std::string prompt_;
};

}  // namespace korvan::tools
