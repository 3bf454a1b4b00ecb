// xstruc, the database structure builder of the suite.
//
//   xstruc              in the directory that holds TABLE.KYS and KORVAN.CFG
//   xstruc FD OFFSET    as a program of kv's chain (the shared block is not used)
//   xstruc -h | --help | --version
#include <cstdio>
#include <cstring>
#include <string_view>

#include "dbstruct/program/work.h"
#include "dbstruct/program/work_loop.h"
#include "platform/terminal.h"
#include "platform/text_page.h"
#include "platform/version.h"

namespace {

constexpr char kUsage[] =
    "Usage: xstruc\n"
    "  or:  xstruc FD OFFSET   (as kv runs it)\n"
    "  or:  xstruc -h | --help | --version\n"
    "\n"
    "Creates the empty database files of a system's data dictionary, and\n"
    "carries the suite's main menu. Run it under kelm, in the directory that\n"
    "holds TABLE.KYS and KORVAN.CFG.\n";

bool IsUnsignedDecimal(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    korvan::platform::PrintVersion("xstruc");
    return 0;
  }
  const bool from_kv = argc == 3 && IsUnsignedDecimal(argv[1]) && IsUnsignedDecimal(argv[2]);
  if (argc != 1 && !from_kv) {
    std::fprintf(stderr, "xstruc: unknown arguments\n%s", kUsage);
    return 2;
  }
  korvan::platform::Terminal::Program().DetectAdapter(korvan::platform::Page());
  korvan::dbstruct::RunXstruc(korvan::dbstruct::RunWork);
}
