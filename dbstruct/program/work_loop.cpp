#include "dbstruct/program/work_loop.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "applib/client/ix_client.h"
#include "applib/errors/run_time_error.h"
#include "applib/errors/run_time_error_screen.h"
#include "applib/files/file_table.h"
#include "applib/suite/settings.h"
#include "dbstruct/dialogue/dialogue_checks.h"
#include "dbstruct/exits/fatal_report.h"
#include "dbstruct/exits/program_error.h"
#include "dbstruct/menu/suite_menu.h"
#include "dbstruct/program_variables.h"
#include "dbstruct/startup/key_table_file.h"
#include "dbstruct/startup/start_up.h"
#include "platform/program_control.h"

namespace korvan::dbstruct {
namespace {

constexpr int kTrapBeeps = 3;

// After a fatal report for a request that reached no service: the program
// ends with a word on how to start it.
void SayWhenThereIsNoService() {
  if (program_variables.dialogue.dictionary.call().raw_code() != applib::kNoService) return;
  const char* socket = std::getenv("KELM_SOCKET");
  if (socket == nullptr || *socket == '\0') {
    platform::SayAtEnd(
        "xstruc: xstruc needs the index service, and KELM_SOCKET names none: "
        "start it as  kelm kv xstruc");
  } else {
    platform::SayAtEnd(std::string("xstruc: the index service at KELM_SOCKET=") + socket +
                       " does not answer: start xstruc under a running kelm, as  kelm kv xstruc");
  }
}

// After start-up stopped at a missing file: the program ends with a word
// on --init.
void SayWhichStartUpFileIsMissing() {
  std::string missing;
  for (const char* name : {kKeyTableFileName, applib::kSettingsFileName}) {
    if (EntryExists(name)) continue;
    missing += missing.empty() ? name : std::string(" and ") + name;
  }
  if (missing.empty()) return;
  platform::SayAtEnd("xstruc: no " + missing +
                     " in this directory: xstruc --init copies the default TABLE.KYS and "
                     "KORVAN.CFG here");
}

}  // namespace

void LeaveWork() {
  applib::IXCLOSEALL();
  applib::CloseAllFiles();
}

void RunXstruc(const std::function<void()>& work) {
  bool start_up = true;
  bool starting = false;  // in StartUp, whose missing files get a word at the end
  for (;;) {
    const std::optional<applib::TrappedError> trapped = applib::RunTrapped(
        kProgramName,
        [&] {
          if (start_up) {
            starting = true;
            StartUp();
            starting = false;
            try {
              work();
            } catch (const ProgramError& error) {
              FatalReport(error);
              SayWhenThereIsNoService();
            }
          }
          start_up = false;
          LeaveWork();
          SuiteMenu();  // returns only when this program was chosen again
          start_up = true;
        },
        kTrapBeeps);
    if (trapped) {
      program_variables.last_error = {trapped->line, trapped->number};
      if (starting && trapped->number == applib::rte::kFileNotFound)
        SayWhichStartUpFileIsMissing();
      start_up = false;
      starting = false;
    }
  }
}

}  // namespace korvan::dbstruct
