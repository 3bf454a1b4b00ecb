#include "dbstruct/startup/sequential_input.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <utility>

namespace korvan::dbstruct {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of the leading [+|-] digits [. digits] [E|D [+|-] digits] of
// `text` (0 without digits); false when it lies beyond single precision.
bool NumberValue(std::string_view text, double* value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string mantissa;
  while (i < text.size() && IsDigit(text[i])) mantissa += text[i++];
  if (i < text.size() && text[i] == '.') {
    mantissa += text[i++];
    while (i < text.size() && IsDigit(text[i])) mantissa += text[i++];
  }
  if (mantissa.find_first_of("0123456789") == std::string::npos) {
    *value = 0;
    return true;
  }
  if (mantissa.front() == '.') mantissa = "0" + mantissa;
  std::string number = mantissa;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    ++i;
    std::string exponent;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent += text[i++];
    while (i < text.size() && IsDigit(text[i])) exponent += text[i++];
    if (!exponent.empty() && IsDigit(exponent.back())) number += "e" + exponent;
  }
  double v = 0;
  const auto [end, err] = std::from_chars(number.data(), number.data() + number.size(), v);
  if (err == std::errc::result_out_of_range) {
    // Too small to tell from zero, or too large to hold.
    if (number.find("e-") == std::string::npos) return false;
    v = 0;
  }
  if (std::fabs(v) > FLT_MAX) return false;
  *value = negative ? -v : v;
  return true;
}

}  // namespace

SequentialInput::SequentialInput(std::string bytes) : data_(std::move(bytes)) {
  data_.resize(std::min(data_.size(), data_.find('\x1A')));
}

void SequentialInput::Fail(int16_t error) {
  if (error_ == 0) error_ = error;
}

bool SequentialInput::AtLineEnd() const {
  return pos_ < data_.size() && (data_[pos_] == '\r' || data_[pos_] == '\n');
}

void SequentialInput::ConsumeLineEnd() {
  if (pos_ < data_.size() && data_[pos_] == '\r') ++pos_;
  if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
}

bool SequentialInput::FindItem() {
  if (error_ != 0) return false;
  while (pos_ < data_.size() && (data_[pos_] == ' ' || AtLineEnd())) ++pos_;
  if (pos_ < data_.size()) return true;
  Fail(kErrorInputPastEnd);
  return false;
}

std::string SequentialInput::Item() {
  if (!FindItem()) return {};
  std::string text;
  if (data_[pos_] == '"') {
    const size_t close = data_.find('"', pos_ + 1);
    text = data_.substr(pos_ + 1, close == std::string::npos ? std::string::npos
                                                                  : close - pos_ - 1);
    pos_ = close == std::string::npos ? data_.size() : close + 1;
    while (pos_ < data_.size() && data_[pos_] != ',' && !AtLineEnd()) ++pos_;
  } else {
    const size_t start = pos_;
    while (pos_ < data_.size() && data_[pos_] != ',' && !AtLineEnd()) ++pos_;
    text = data_.substr(start, pos_ - start);
  }
  if (pos_ < data_.size() && data_[pos_] == ',') {
    ++pos_;
  } else {
    ConsumeLineEnd();
  }
  return text;
}

std::string_view SequentialInput::NumberText() {
  if (!FindItem()) return {};
  const size_t start = pos_;
  while (pos_ < data_.size() && data_[pos_] != ' ' && data_[pos_] != ',' && !AtLineEnd()) ++pos_;
  const std::string_view text = std::string_view(data_).substr(start, pos_ - start);
  while (pos_ < data_.size() && data_[pos_] == ' ') ++pos_;
  if (pos_ < data_.size() && data_[pos_] == ',') {
    ++pos_;
  } else {
    ConsumeLineEnd();
  }
  return text;
}

double SequentialInput::NumberItem() {
  const std::string_view text = NumberText();
  if (error_ != 0) return 0;
  double value = 0;
  if (!NumberValue(text, &value)) Fail(kErrorOverflow);
  return error_ != 0 ? 0 : value;
}

float SequentialInput::Number() { return float(NumberItem()); }

int16_t SequentialInput::Integer() {
  const double value = NumberItem();
  const double whole = std::nearbyint(value);  // the default rounding: a half to even
  if (whole < -32768 || whole > 32767) {
    Fail(kErrorOverflow);
    return 0;
  }
  return int16_t(whole);
}

std::string SequentialInput::Line() {
  if (error_ != 0) return {};
  if (pos_ >= data_.size()) {
    Fail(kErrorInputPastEnd);
    return {};
  }
  const size_t start = pos_;
  while (pos_ < data_.size() && !AtLineEnd()) ++pos_;
  std::string text = data_.substr(start, pos_ - start);
  ConsumeLineEnd();
  return text;
}

}  // namespace korvan::dbstruct
