#include "dbstruct/menu/chaining.h"

#include "applib/errors/run_time_error.h"
#include "applib/files/file_table.h"
#include "dbstruct/program_variables.h"
#include "platform/program_control.h"

namespace korvan::dbstruct {

void ChainTo(const std::string& path, std::source_location where) {
  applib::CloseAllFiles();
  ChainFunction chain = program_variables.chain_program;
  if (chain == nullptr) chain = platform::ChainProgram;
  const platform::Failure failed = chain(path, {path});
  throw applib::RunTimeError(failed.error != 0 ? applib::RunTimeErrorForErrno(failed.error)
                                               : applib::rte::kFileNotFound,
                             where);
}

}  // namespace korvan::dbstruct
