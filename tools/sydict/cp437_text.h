// Texts of a system file (bytes of code page 437) as TOML strings (UTF-8).
//
// A byte 20h-7Eh is its ASCII character, a byte 80h-FEh its code page 437
// character ("é" is 82h, "░" B0h), and the control bytes 00h-1Fh and 7Fh are
// the escapes \u0000-\u001F and \u007F. FFh, whose character is the
// invisible no-break space, is written as its escape \u00A0. Reading accepts
// the same, and also the screen symbols of the control bytes ("☺" for 01h).
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace korvan::sydict {

// `bytes` as a TOML basic string, quotes included.
std::string TomlString(std::string_view bytes);

// The code page 437 bytes of a UTF-8 text; a failure naming the first
// character that has no byte, when there is one.
platform::Result<std::string> Cp437FromUtf8(std::string_view utf8);

}  // namespace korvan::sydict
