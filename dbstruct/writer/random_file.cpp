#include "dbstruct/writer/random_file.h"

#include "applib/errors/run_time_error.h"
#include "applib/files/file_io.h"
#include "applib/files/file_table.h"

namespace korvan::dbstruct {

RandomFile::RandomFile(const std::string& name, int32_t record_length, Contents contents,
                       std::source_location where) {
  applib::OpenRequest request;
  request.kind = applib::FileKind::kRandom;
  request.record_length = record_length;
  if (const int16_t err = applib::OpenProgramFile(kFileNumber, name, request); err != 0)
    throw applib::RunTimeError(err, where);
  open_ = true;
  // The delete before the open can fail and leave an old file (in a
  // directory this program may not change, say): it must not keep bytes
  // past those written. A file the program may not write is left to the
  // first write, which reports it.
  const applib::ProgramFile* file = applib::FindProgramFile(kFileNumber);
  if (contents == Contents::kEmptied && file->may_write) {
    if (platform::Status emptied = applib::Files().Truncate(file->handle, 0); !emptied.ok()) {
      (void)applib::CloseProgramFile(kFileNumber);
      throw applib::RunTimeError(applib::RunTimeErrorForErrno(emptied.error()), where);
    }
  }
}

RandomFile::~RandomFile() {
  if (open_) (void)applib::CloseProgramFile(kFileNumber);
}

void RandomFile::Put(int32_t record, std::string_view bytes, std::source_location where) {
  applib::PutRecord(kFileNumber, record, bytes, where);
}

void RandomFile::Close(std::source_location where) {
  open_ = false;
  if (const int16_t err = applib::CloseProgramFile(kFileNumber); err != 0)
    throw applib::RunTimeError(err, where);
}

}  // namespace korvan::dbstruct
