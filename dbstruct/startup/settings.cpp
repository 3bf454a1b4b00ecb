#include "dbstruct/startup/settings.h"

#include "dbstruct/startup/sequential_input.h"

namespace korvan::dbstruct {

SettingsRead ReadSettings(std::string_view bytes) {
  SequentialInput in{std::string(bytes)};
  Settings s;
  s.system_directory = in.Line();
  s.default_system = in.Line();
  s.header_text = in.Line();
  s.others.item4 = in.Number();
  s.title_tail = in.Line();
  s.others.item6 = in.Line();
  s.others.item7 = in.Number();
  s.others.item8 = in.Integer();
  s.others.item9 = in.Integer();
  s.others.item10.text = in.Item();
  s.others.item10.number = in.Integer();
  s.others.item11.text = in.Item();
  s.others.item11.number = in.Integer();
  s.fore = in.Integer();
  s.back = in.Integer();
  s.others.item14 = in.Line();
  if (in.error() != 0) return {in.error(), {}};
  return {0, std::move(s)};
}

}  // namespace korvan::dbstruct
