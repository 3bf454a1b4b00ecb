#include "tools/line_reader.h"

#include <cstdlib>
#include <iostream>

// libedit's readline interface; its header needs <cstdio> before it.
#include <cstdio>
#include <editline/readline.h>

namespace korvan::tools {

LineReader::LineReader(bool interactive, std::string prompt)
    : interactive_(interactive), prompt_(std::move(prompt)) {
  if (interactive_) using_history();
}

LineReader::~LineReader() {
  if (interactive_) clear_history();
}

bool LineReader::Next(std::string& line) {
  if (!interactive_) return static_cast<bool>(std::getline(std::cin, line));
  char* typed = readline(prompt_.c_str());
  if (typed == nullptr) return false;
  line = typed;
  std::free(typed);
  if (line.find_first_not_of(" \t") != std::string::npos) add_history(line.c_str());
  return true;
}

}  // namespace korvan::tools
