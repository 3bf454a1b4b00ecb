#include "dbstruct/dialogue/create_database.h"

#include <cstdint>
#include <string>

#include "applib/picklists/listff.h"
#include "applib/picklists/listsy.h"
#include "applib/shared_variables.h"
#include "dbstruct/dialogue/dialogue_checks.h"
#include "dbstruct/dialogue/dialogue_fields.h"
#include "dbstruct/messages/message_lines.h"
#include "dbstruct/program_variables.h"
#include "dbstruct/prompts/ask.h"
#include "dbstruct/writer/database_writer.h"

namespace korvan::dbstruct {
namespace {

// The dictionary's channel, on which the pick lists read too.
constexpr int16_t kChannel = 1;

DialogueState& State() { return program_variables.dialogue; }
Dictionary& TheDictionary() { return program_variables.dialogue.dictionary; }
const std::string& SystemDirectory() {
  return applib::shared_variables.settings.system_directory;
}

void ListSystems(std::string& name) {
  applib::LISTSY(6, 36, 23, 76, SystemDirectory(), "*.SY", name, kChannel,
                 applib::shared_variables.key_table);
}

void ListDatabases(std::string& name) {
  applib::LISTFF(9, 36, 23, 74, name, kChannel, applib::shared_variables.key_table);
}

enum class Named { kEscaped, kAgain, kNamed };

// A name prompt (steps 2 and 8): the name field edited with the pick key
// allowed. The pick key, or no name, calls up `pick_list`; what it chooses
// is shown, and when it gives nothing the name the user had is put back
// and the prompt comes again (kAgain).
Named AskForName(DialogueField field, const std::string& prompt,
                 void (*pick_list)(std::string&)) {
  const FieldEdit edit = EditDialogueField(field, prompt, /*pick_allowed=*/true);
  if (edit.escaped) return Named::kEscaped;
  std::string& name = NameVariable(field);
  if (!edit.picked && !name.empty()) return Named::kNamed;
  State().previous_name = name;
  pick_list(name);
  if (name.empty()) {
    name = State().previous_name;
    return Named::kAgain;
  }
  ShowDialogueField(field);
  return Named::kNamed;
}

// Steps 3 and 4.
bool SystemIsDefined() {
  const std::string& name = State().system_name;
  if (StartsWithDigit(name)) {
    ShowError(kFirstCharacterIsANumber);
    return false;
  }
  if (!EntryExists(SystemDirectory() + name + ".SY")) {
    ShowError(kSystemNotDefined);
    return false;
  }
  return true;
}

// Steps 9 and 10: the named database found and shown.
bool DatabaseIsDefined() {
  Dictionary& dictionary = TheDictionary();
  if (StartsWithDigit(dictionary.values.database.name)) {
    ShowError(kFirstCharacterIsANumber);
    return false;
  }
  if (dictionary.FindDatabase(dictionary.values.database.name) != 0) {
    ShowError(kDatabaseNotDefined);
    return false;
  }
  ShowDialogueField(DialogueField::kDatabaseDescription);
  ShowDialogueField(DialogueField::kType);
  ShowDialogueField(DialogueField::kRecordLength);
  return true;
}

// Steps 13 to 16, once the path is given.
void ConfirmAndCreate() {
  if (Ask("Press 'return' to continue", " ", true).escaped) return;
  const std::string& path = State().database_path;
  const std::string& name = TheDictionary().values.database.name;
  // Y means replace: the old table goes only when the new one is complete.
  if (EntryExists(path + name + ".DBF") &&
      Ask("Please confirm deletion of existing database", " YN", false).text == "N")
    return;
  ShowInformation("Creating database-please wait");
  (void)WriteDatabase(TheDictionary(), path, program_variables.writer);
  ShowInformation("Database created");
}

// Steps 8 to 17, on the open dictionary, until escape at the database
// prompt closes it.
void DatabasePart() {
  for (;;) {
    const Named named = AskForName(DialogueField::kDatabaseName,
                                   "Enter a previously defined Database name", ListDatabases);
    if (named == Named::kEscaped) {
      TheDictionary().CloseDictionary();
      return;
    }
    if (named == Named::kAgain || !DatabaseIsDefined()) continue;
    if (State().database_path.empty()) State().database_path = SystemDirectory();
    if (EditDialogueField(DialogueField::kPathName,
                          "Enter the PATH name where the database is to be created",
                          /*pick_allowed=*/false)
            .escaped)
      continue;
    ConfirmAndCreate();
    ClearFrom(DialogueField::kDatabaseName);
    State().database_path = SystemDirectory();
  }
}

}  // namespace

void CreateDatabaseDialogue() {
  State().system_name = applib::shared_variables.settings.default_system;
  ShowDialogueField(DialogueField::kSystemName);
  for (bool prompt = false;; prompt = true) {
    if (prompt) {
      const Named named = AskForName(DialogueField::kSystemName,
                                     "Enter a previously defined system name", ListSystems);
      if (named == Named::kEscaped) return;
      if (named == Named::kAgain) continue;
    }
    if (!SystemIsDefined()) continue;
    Dictionary& dictionary = TheDictionary();
    dictionary.OpenDictionary(SystemDirectory(), State().system_name);
    if (dictionary.ReadSystemHeader() != 0) {
      ShowError(kSeriousErrorInSystemFile, kHeaderRecordNotFound);
      dictionary.CloseDictionary();
      continue;
    }
    ShowDialogueField(DialogueField::kSystemDescription);
    ClearFrom(DialogueField::kDatabaseName);
    DatabasePart();
  }
}

}  // namespace korvan::dbstruct
