#include "dbstruct/prompts/ask.h"

#include "applib/screen/bios.h"
#include "applib/screen/text_output.h"
#include "applib/strings/strings.h"
#include "dbstruct/editor/field_editor.h"
#include "dbstruct/messages/message_lines.h"
#include "dbstruct/program_variables.h"
#include "platform/ascii_case.h"

namespace korvan::dbstruct {
namespace {

constexpr int kQuestionWidth = 75;
constexpr int kAnswerColumn = 75;

}  // namespace

std::string QuestionLine(const std::string& question, const std::string& answer_set) {
  const std::string answers = platform::AsciiUpperCase(answer_set);
  std::string q = question + " (";
  for (size_t i = 1; i < answers.size(); ++i) {
    q += answers[i];
    if (i + 1 < answers.size()) q += "/";
  }
  q += ") :";
  std::string line;
  applib::PADL(q, line, kQuestionWidth, ' ');
  return line;
}

bool IsValidAnswer(const std::string& answer, const std::string& answer_set) {
  const std::string answers = platform::AsciiUpperCase(answer_set);
  if (answer.size() != 1) return false;
  if (answers.size() == 1) return answer == answers;
  return answers.find(answer[0], 1) != std::string::npos;
}

Answer Ask(const std::string& question, const std::string& answer_set, bool escape_allowed) {
  if (LineIsFresh(kRow24InUse)) {
    WaitForFreshLine(kRow24InUse);
    BlankMessageLines();
    program_variables.messages.in_use &= ~kRow24InUse;
  }
  const std::string line = QuestionLine(question, answer_set);
  const std::string answers = platform::AsciiUpperCase(answer_set);
  FieldRequest& f = program_variables.field;
  for (;;) {
    applib::bios::SetCursor(23, 0);
    applib::PRT(line);
    f.mode = field_mode::kEdit;
    f.row = 24;
    f.column = kAnswerColumn;
    f.type = field_type::kUpperText;
    f.width = 1;
    f.max_length = 0;
    f.decimals = 0;
    f.fill_option.clear();
    f.value = answers.substr(0, 1);
    f.pick = Pick::kNotAllowed;
    EditField(f);
    if (f.escaped) {
      if (escape_allowed) return {"", true};
      continue;
    }
    if (IsValidAnswer(f.result, answer_set)) return {f.result, false};
  }
}

}  // namespace korvan::dbstruct
