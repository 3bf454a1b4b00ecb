#include "applib/strings/strings.h"

#include <algorithm>
#include <utility>

namespace korvan::applib {
namespace {

// Every operation builds its result apart and assigns it last, so that the
// output may be the input variable.

size_t Width(int16_t width) { return width > 0 ? size_t(width) : 0; }
char Code(int16_t code) { return char(uint8_t(code)); }

}  // namespace

void CENTRE(const std::string& in, std::string& out, const int16_t& width) {
  const size_t w = Width(width);
  const size_t n = std::min(in.size(), w);
  const size_t left = (w - n) / 2;
  std::string r(left, ' ');
  r.append(in, 0, n);
  r.append(w - n - left, ' ');
  out = std::move(r);
}

void PADR(const std::string& in, std::string& out, const int16_t& width, const int16_t& code) {
  const size_t w = Width(width);
  const size_t n = std::min(in.size(), w);
  std::string r(in, 0, n);
  r.append(w - n, Code(code));
  out = std::move(r);
}

void PADR2(const std::string& in, std::string& out, const int16_t& width, const int16_t& code) {
  PADR(in, out, width, code);
}

void PADL(const std::string& in, std::string& out, const int16_t& width, const int16_t& code) {
  const size_t w = Width(width);
  const size_t n = std::min(in.size(), w);
  std::string r(w - n, Code(code));
  r.append(in, 0, n);
  out = std::move(r);
}

void CUTAT(const std::string& in, std::string& out, const int16_t& code) {
  const size_t at = in.find(Code(code));
  out = in.substr(0, at);  // npos: all of in
}

void SUBST(const std::string& templ, const std::string& value, std::string& out) {
  const size_t at = templ.find("&&&");
  if (at == std::string::npos) {
    out = templ;
    return;
  }
  std::string r = templ.substr(0, at);
  r += value;
  r.append(templ, at + 3);
  out = std::move(r);
}

}  // namespace korvan::applib
