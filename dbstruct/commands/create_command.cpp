/*
 * Carries out one create request and turns its outcome into an exit status. RunCreate chooses
 * between the index service and an engine in this process, then hands over to Create::Run. Run
 * finds the system directory, opens the dictionary of the system file and calls CreateDatabase for
 * the databases in turn. They share that one open dictionary, and the highest status wins. Results
 * go to one stream and refusals to the other, a line at a time.
 */
#include "dbstruct/commands/create_command.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "applib/client/ix_client.h"
#include "applib/errors/run_time_error.h"
#include "applib/files/file_table.h"
#include "applib/suite/settings.h"
#include "dbstruct/commands/engine_in_process.h"
#include "dbstruct/dialogue/dialogue_checks.h"
#include "dbstruct/dictionary/dictionary.h"
#include "dbstruct/exits/program_error.h"
#include "dbstruct/startup/settings.h"
#include "dbstruct/startup/start_up.h"
#include "platform/ascii_case.h"
#include "platform/dos_path.h"
#include "platform/terminal_restore.h"

namespace korvan::dbstruct {
namespace {

// The Linux path of a DOS name, for the messages; the name itself when it
// does not resolve.
std::string PathOf(const std::string& dos_name) {
  platform::PathResult resolved = platform::ResolveDosPath(dos_name, applib::Files());
  return resolved.ok() ? resolved.path : dos_name;
}

std::string RunTimeErrorText(int16_t number) {
  return std::string(applib::RunTimeErrorDescription(number)) + " (run-time error " +
         std::to_string(number) + ")";
}

// An index error's report, and what it likely means.
std::string IndexErrorText(const ProgramError& error, const Dictionary& dictionary) {
  std::string text = error.row24();
  if (dictionary.call().raw_code() == applib::kNoService) {
    // The setting may be unset here, and a null pointer must not be added to a string, so it is
    // shown as empty text.
    const char* socket = std::getenv("KELM_SOCKET");
    return text + "(no index service answers at KELM_SOCKET=" + (socket ? socket : "") + ")";
  }
  return text + " (the system file is damaged: ixcheck tells more)";
}

class Create {
 public:
  Create(const CreateRequest& request, const WriterOptions& options, std::FILE* out,
         std::FILE* err)
      : request_(request), options_(options), out_(out), err_(err) {}

  int Run() {
    // An empty directory is a valid answer and means the current one; only a missing value stops
    // the run, with its reason already printed.
    std::optional<std::string> system_directory = SystemDirectory();
    if (!system_directory) return kRefused;
    system_directory_ = *system_directory;
    // The parts are joined without a separator, so the directory must bring its own ending: "" and
    // DEMO give DEMO.SY.
    system_file_ = system_directory_ + request_.system + ".SY";
    if (StartsWithDigit(request_.system))
      return Refuse("", PathOf(system_file_), kFirstCharacterIsANumber);
    if (!EntryExists(system_file_))
      return Refuse("", PathOf(system_file_), kSystemNotDefined);

    try {
      dictionary_.OpenDictionary(system_directory_, request_.system);
    } catch (const ProgramError& error) {
      return Refuse("", PathOf(system_file_), IndexErrorText(error, dictionary_));
    }
    int status = kCreated;
    try {
      if (dictionary_.ReadSystemHeader() != 0) {
        status = Refuse("", PathOf(system_file_),
                        std::string(kSeriousErrorInSystemFile) + ": " + kHeaderRecordNotFound);
      } else {
        const std::vector<std::string> databases =
            request_.all ? dictionary_.DatabaseNames() : request_.databases;
        // One refusal does not stop the loop, and a later success does not hide it: statuses 1, 0
        // and 3 end as 3.
        for (const std::string& database : databases)
          status = std::max(status, CreateDatabase(database));
      }
      dictionary_.CloseDictionary();
    } catch (const ProgramError& error) {
      // The maximum keeps an earlier kNotWritten (3) from being lowered to kRefused (1).
      status = std::max(status,
                        Refuse("", PathOf(system_file_), IndexErrorText(error, dictionary_)));
    }
    return status;
  }

 private:
  // The system directory of "KORVAN.CFG", "" without one; nothing (and the
  // reason told) when it cannot be read.
  std::optional<std::string> SystemDirectory() {
    std::string bytes;
    try {
      bytes = ReadWholeFile(kSettingsFileNumber, applib::kSettingsFileName);
    } catch (const applib::RunTimeError& error) {
      // A missing settings file is no error, unlike one that cannot be read or parsed.
      if (error.number() == applib::rte::kFileNotFound) return "";
      Line(err_, "xstruc: " + PathOf(applib::kSettingsFileName) + ": " +
                     RunTimeErrorText(error.number()));
      return std::nullopt;
    }
    SettingsRead settings = ReadSettings(bytes);
    if (!settings.ok()) {
      Line(err_, "xstruc: " + PathOf(applib::kSettingsFileName) + ": " +
                     RunTimeErrorText(settings.error));
      return std::nullopt;
    }
    return settings.settings.system_directory;
  }

  int CreateDatabase(const std::string& database) {
    if (StartsWithDigit(database))
      return Refuse(database, PathOf(system_file_), kFirstCharacterIsANumber);
    // This call does more than check the name: WriteDatabase below is given only the dictionary,
    // so it depends on the database found here.
    if (dictionary_.FindDatabase(database) != 0)
      return Refuse(database, PathOf(system_file_), kDatabaseNotDefined);
    // A path given as "" still counts as given and does not fall back to the system directory.
    // Like that directory it is joined as it stands: "out/" and CUST give OUT/CUST.DBF.
    const std::string path =
        request_.path ? platform::AsciiUpperCase(*request_.path) : system_directory_;
    const std::string table = path + database + ".DBF";
    // Only the table file decides whether --replace is needed; memo and index files are not looked
    // at here.
    if (EntryExists(table) && !request_.replace)
      return Refuse(database, PathOf(table), "exists already; --replace replaces it");
    try {
      // The names are printed after the writer returns, so a write that throws reports none of
      // them.
      const WrittenDatabase written = WriteDatabase(dictionary_, path, options_);
      for (const std::string& file : written.deleted) Line(out_, "deleted " + file);
      for (const std::string& file : written.written) Line(out_, "wrote " + file);
    } catch (const ProgramError& error) {
      return Refuse(database, PathOf(system_file_), IndexErrorText(error, dictionary_));
    } catch (const TableFileError& error) {
      Line(err_, "xstruc: " + request_.system + " " + database + ": " + error.file() + ": " +
                     RunTimeErrorText(error.number()));
      // A file error ranks above a refusal, so it shows in the final status even when other
      // databases were refused.
      return kNotWritten;
    }
    return kCreated;
  }

  int Refuse(const std::string& database, const std::string& file, const std::string& why) {
    // Without a database the message names the system alone, as in "xstruc: DEMO: ...", otherwise
    // both, as in "xstruc: DEMO CUST: ...".
    const std::string who = database.empty() ? request_.system : request_.system + " " + database;
    Line(err_, "xstruc: " + who + ": " + file + ": " + why);
    return kRefused;
  }

  // `text` and a line end, out at once.
  static void Line(std::FILE* to, const std::string& text) {
    // The text is passed as an argument and not as the format, so a percent sign in a path prints
    // unchanged.
    std::fprintf(to, "%s\n", text.c_str());
    std::fflush(to);
  }

  // Both are references, so the caller's objects must outlive this one.
  const CreateRequest& request_;
  const WriterOptions& options_;
  std::FILE* out_;
  std::FILE* err_;
  std::string system_directory_;
  std::string system_file_;
  Dictionary dictionary_;
};

}  // namespace

int RunCreate(const CreateRequest& request, const WriterOptions& options, std::FILE* out,
              std::FILE* err) {
  // A termination signal removes the temporary files of a write.
  platform::InstallTerminalRestore();
  const char* socket = std::getenv("KELM_SOCKET");
  std::unique_ptr<EngineInProcess> engine;
  // An empty setting counts as unset. The engine is declared outside the Create object so that it
  // outlives it and can serve its requests to the end.
  if (socket == nullptr || *socket == '\0') engine = std::make_unique<EngineInProcess>();
  return Create(request, options, out, err).Run();
}

}  // namespace korvan::dbstruct
