// A chain program for kv's tests. It maps the shared block from its two
// arguments, appends one line about what it found to the file named by
// KV_PROBE_LOG, then follows line N of the file named by KV_PROBE_PLAN,
// where N is the number of runs logged before it:
//   SUCCESSOR|EXIT[|PARAMETER]
// writes SUCCESSOR (may be empty) as next program, replaces the parameter
// text when a third field is present, and exits with EXIT, or, for an EXIT
// of "sN", ends itself with signal N. Without such a line it names no
// successor and exits 0. It never writes to stdout/stderr.
//
// Log line fields: prog (own name, from argv[0]), args (argument count
// after argv[0]), fd, off, map (ok or the error), name (the 11 name bytes
// in hex, as found), param (text, escaped), tail (zero when every byte
// after the text's terminator is zero).

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/shared_block.h"

using namespace korvan::launcher;

namespace {

std::string Escape(const std::string& s) {
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    if (c > ' ' && c < 0x7f && c != '\\') {
      out += char(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

std::vector<std::string> ReadLines(const char* path) {
  std::vector<std::string> lines;
  if (path == nullptr) return lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string BaseName(const char* path) {
  std::string p = path != nullptr ? path : "";
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  const char* log_path = std::getenv("KV_PROBE_LOG");
  if (log_path == nullptr) return 100;
  size_t run = ReadLines(log_path).size();

  SharedBlock block;
  BlockError error = argc >= 3 ? MapSharedBlock(argv[1], argv[2], &block)
                               : BlockError::kBadDescriptorText;
  std::ostringstream line;
  line << "prog=" << Escape(BaseName(argv[0])) << " args=" << argc - 1
       << " fd=" << Escape(argc >= 2 ? argv[1] : "") << " off="
       << Escape(argc >= 3 ? argv[2] : "") << " map="
       << (error == BlockError::kNone ? "ok" : "failed");
  if (error == BlockError::kNone) {
    const uint8_t* b = block.data();
    char hex[3];
    line << " name=";
    for (size_t i = 0; i < kNextProgramSize; ++i) {
      std::snprintf(hex, sizeof hex, "%02x", b[kNextProgramOffset + i]);
      line << hex;
    }
    std::string param = ReadParameter(b);
    bool tail_zero = true;
    for (size_t i = kParameterOffset + param.size() + 1; i < kSharedBlockSize; ++i)
      tail_zero = tail_zero && b[i] == 0;
    line << " param=" << Escape(param) << " tail=" << (tail_zero ? "zero" : "dirty");
  }
  {
    std::ofstream log(log_path, std::ios::app);
    log << line.str() << '\n';
  }
  if (error != BlockError::kNone) return 101;

  std::vector<std::string> plan = ReadLines(std::getenv("KV_PROBE_PLAN"));
  if (run >= plan.size()) return 0;
  std::vector<std::string> fields;
  std::istringstream step(plan[run]);
  for (std::string f; std::getline(step, f, '|');) fields.push_back(f);
  if (!plan[run].empty() && plan[run].back() == '|') fields.push_back("");
  if (fields.size() < 2) return 102;
  if (!WriteNextProgram(block.data(), fields[0])) return 103;
  if (fields.size() >= 3) WriteParameter(block.data(), fields[2]);
  if (fields[1].size() > 1 && fields[1][0] == 's') {
    const int sig = std::atoi(fields[1].c_str() + 1);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  return std::atoi(fields[1].c_str());
}
