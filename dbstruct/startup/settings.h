// The reader of the installation settings file "KORVAN.CFG": its bytes, in
// the order of its items, into applib::Settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "applib/suite/settings.h"

namespace korvan::dbstruct {

using applib::kSettingsFileName;
using applib::Settings;

struct SettingsRead {
  int16_t error = 0;  // 0, or the run-time error (62 a short file, 6 overflow)
  Settings settings;  // filled only when error is 0
  bool ok() const { return error == 0; }
};

SettingsRead ReadSettings(std::string_view bytes);

}  // namespace korvan::dbstruct
