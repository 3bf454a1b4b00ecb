// Text fitting, cutting and placeholder filling shared by the library and the
// suite programs. Texts are byte strings; widths and character codes are
// 16-bit. Input and output may be the same variable in every operation.
#pragma once

#include <cstdint>
#include <string>

namespace korvan::applib {

// The fitting operations return exactly `width` characters, taken from the
// first `width` characters of `in`. A width of 0 or less gives an empty text.
// A character code is a byte value; only its low 8 bits are used.

// `in` centred in `width` characters; the extra blank of an odd difference
// goes to the right.
void CENTRE(const std::string& in, std::string& out, const int16_t& width);
// `in` left-aligned, filled on the right with character `code`.
void PADR(const std::string& in, std::string& out, const int16_t& width, const int16_t& code);
// The same as PADR.
void PADR2(const std::string& in, std::string& out, const int16_t& width, const int16_t& code);
// `in` right-aligned, filled on the left with character `code`.
void PADL(const std::string& in, std::string& out, const int16_t& width, const int16_t& code);

// The part of `in` before the first character `code`; all of `in` when it
// holds none.
void CUTAT(const std::string& in, std::string& out, const int16_t& code);
// `templ` with its first "&&&" replaced by `value`; `templ` itself when it
// holds no mark.
void SUBST(const std::string& templ, const std::string& value, std::string& out);

}  // namespace korvan::applib
