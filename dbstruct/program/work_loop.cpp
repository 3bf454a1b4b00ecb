#include "dbstruct/program/work_loop.h"

#include <optional>

#include "applib/client/ix_client.h"
#include "applib/errors/run_time_error_screen.h"
#include "applib/files/file_table.h"
#include "dbstruct/exits/fatal_report.h"
#include "dbstruct/exits/program_error.h"
#include "dbstruct/menu/suite_menu.h"
#include "dbstruct/program_variables.h"
#include "dbstruct/startup/start_up.h"

namespace korvan::dbstruct {
namespace {

constexpr int kTrapBeeps = 3;

}  // namespace

void LeaveWork() {
  applib::IXCLOSEALL();
  applib::CloseAllFiles();
}

void RunXstruc(const std::function<void()>& work) {
  bool start_up = true;
  for (;;) {
    const std::optional<applib::TrappedError> trapped = applib::RunTrapped(
        kProgramName,
        [&] {
          if (start_up) {
            StartUp();
            try {
              work();
            } catch (const ProgramError& error) {
              FatalReport(error);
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
      start_up = false;
    }
  }
}

}  // namespace korvan::dbstruct
