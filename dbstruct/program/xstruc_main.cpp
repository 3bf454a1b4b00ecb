// xstruc, the database structure builder of the suite: the screen, or its
// scriptable create, or the laying out of a working directory
// (dbstruct/commands/command_line.h).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dbstruct/commands/command_line.h"
#include "dbstruct/commands/create_command.h"
#include "dbstruct/commands/init_command.h"
#include "dbstruct/program/work.h"
#include "dbstruct/program/work_loop.h"
#include "dbstruct/program_variables.h"
#include "platform/terminal.h"
#include "platform/text_page.h"
#include "platform/version.h"

namespace {

constexpr char kUsage[] =
    "Usage: xstruc [--mark-memo]\n"
    "  or:  xstruc [--mark-memo] FD OFFSET   (as kv runs it)\n"
    "  or:  xstruc --create SYSTEM DATABASE... [--path PATH] [--replace] [--mark-memo]\n"
    "  or:  xstruc --create SYSTEM --all [--path PATH] [--replace] [--mark-memo]\n"
    "  or:  xstruc --init [DIR]\n"
    "  or:  xstruc -h | --help | --version\n"
    "\n"
    "Creates the empty database files of a system's data dictionary on its\n"
    "\"CREATE DATABASE STRUCTURE\" screen, and carries the suite's main menu. Run\n"
    "the screen under the index service (kelm kv xstruc), in a directory that\n"
    "holds TABLE.KYS and KORVAN.CFG.\n"
    "\n"
    "Options:\n"
    "  --create SYSTEM DATABASE...\n"
    "               writes the files of the databases named (any case), or of\n"
    "               --all the databases of the system in dictionary order, as the\n"
    "               screen writes them: the system file is the system directory\n"
    "               of KORVAN.CFG (without one, the current directory) + SYSTEM +\n"
    "               \".SY\". Under kelm through the index service, otherwise with\n"
    "               an engine of its own. One line per file written or deleted.\n"
    "  --path PATH  the database path, put before each file name exactly as the\n"
    "               screen's path field does (end a directory with / or \\);\n"
    "               default: the system directory\n"
    "  --replace    replaces a table that exists (the screen asks first)\n"
    "  --mark-memo  gives a table with memo fields the version byte 83h, which\n"
    "               most xBase tools need to read its memos, instead of 03h (also\n"
    "               with KORVAN_MARK_MEMO=1 in the environment)\n"
    "  --init [DIR] copies the default TABLE.KYS and KORVAN.CFG into DIR (default:\n"
    "               the current directory, made when missing); never overwrites\n"
    "  -h, --help   show this text\n"
    "  --version    show the version\n"
    "\n"
    "A table is written whole beside the old one (NAME.DBF.xstruc-PID.tmp) and\n"
    "renamed into place: it is the old table or the complete new one.\n"
    "Exit status of --create: 0 every table created; 1 one was refused (an\n"
    "unknown system or database, a table that exists, a damaged system file)\n"
    "and nothing of it changed; 2 a usage error; 3 a file could not be written\n"
    "(disk full, no permission) and nothing half-written was left. --init: 0, or\n"
    "1 when a file exists already or could not be written.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace korvan::dbstruct;
  const CommandLine line = ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                           std::getenv(kMarkMemoVariable));
  switch (line.mode) {
    case CommandLine::Mode::kHelp:
      std::fputs(kUsage, stdout);
      return 0;
    case CommandLine::Mode::kVersion:
      korvan::platform::PrintVersion("xstruc");
      return 0;
    case CommandLine::Mode::kUsageError:
      std::fprintf(stderr, "xstruc: %s\n%s", line.error.c_str(), kUsage);
      return kUsageError;
    case CommandLine::Mode::kCreate:
      return RunCreate(line.create, {.mark_memo_tables = line.mark_memo_tables}, stdout, stderr);
    case CommandLine::Mode::kInit:
      return RunInit(line.init_directory, DefaultsDirectory(), stdout, stderr);
    case CommandLine::Mode::kScreen:
      break;
  }
  program_variables.writer.mark_memo_tables = line.mark_memo_tables;
  korvan::platform::Terminal::Program().DetectAdapter(korvan::platform::Page());
  RunXstruc(RunWork);
}
