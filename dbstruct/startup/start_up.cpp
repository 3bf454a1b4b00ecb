#include "dbstruct/startup/start_up.h"

#include "applib/errors/run_time_error.h"
#include "applib/files/file_io.h"
#include "applib/files/file_table.h"
#include "applib/keyboard/keys_platform.h"
#include "applib/screen/colours.h"
#include "applib/shared_variables.h"
#include "dbstruct/startup/cursor_shape.h"
#include "dbstruct/startup/key_table_file.h"
#include "dbstruct/startup/settings.h"
#include "platform/dos_path.h"
#include "platform/text_page.h"

namespace korvan::dbstruct {
namespace {

// Anything but a regular file, after symbolic links, is refused before it
// is opened, with the error the file layer gives a directory: reading a
// FIFO would wait for a writer forever, and a device may never end.
void RefuseUnlessRegularFile(const std::string& dos_name, std::source_location where) {
  platform::FileSystem& fs = applib::Files();
  const platform::PathResult resolved = platform::ResolveDosPath(dos_name, fs);
  if (!resolved.ok()) return;  // the open says why
  const platform::Result<platform::EntryInfo> entry = fs.Stat(resolved.path, /*follow_links=*/true);
  if (entry.ok() && entry->kind != platform::EntryKind::kRegular)
    throw applib::RunTimeError(applib::rte::kPathFileAccessError, where);
}

}  // namespace

std::string ReadWholeFile(int16_t file, const std::string& dos_name, std::source_location where) {
  RefuseUnlessRegularFile(dos_name, where);
  applib::OpenRequest input;
  input.kind = applib::FileKind::kInput;
  const int16_t failed = applib::OpenProgramFile(file, dos_name, input);
  if (failed != 0) throw applib::RunTimeError(failed, where);
  std::string bytes;
  try {
    bytes = applib::ReadRest(file, where);
  } catch (...) {
    (void)applib::CloseProgramFile(file);
    throw;
  }
  (void)applib::CloseProgramFile(file);
  return bytes;
}

void StartUp() {
  applib::SharedVariables& shared = applib::shared_variables;

  KeyTableRead keys = ReadKeyTable(ReadWholeFile(kKeyTableFileNumber, kKeyTableFileName));
  if (!keys.ok()) throw applib::RunTimeError(keys.error);
  shared.key_table = std::move(keys.table);

  platform::Page().cursor_shape = NormalCursorShape();
  applib::HideCursor();
  applib::SETNORM();

  SettingsRead settings = ReadSettings(ReadWholeFile(kSettingsFileNumber, kSettingsFileName));
  if (!settings.ok()) throw applib::RunTimeError(settings.error);
  shared.settings = std::move(settings.settings);
  applib::FORE = shared.settings.fore;
  applib::BACK = shared.settings.back;
  applib::FORE2 = applib::FORE;
  applib::BACK2 = applib::BACK;
  applib::SETNORM();
}

}  // namespace korvan::dbstruct
