// Items of a sequential text file, read the way the suite's programs read
// their configuration files. Lines end in CR LF, LF or CR; a Ctrl-Z (1Ah)
// ends the file.
//
// - Item: line ends and blanks before it are skipped. A double quote opens a
//   quoted item, which holds every byte up to the next double quote (commas,
//   blanks and line ends included); anything between the closing quote and
//   the next comma or line end is dropped. An unquoted item runs to the next
//   comma or line end and keeps its trailing blanks. The comma or line end
//   after the item is consumed.
// - Number: found like an item; its text runs to the next blank, comma or
//   line end. Its value is that of the longest leading part of the form
//   [+|-] digits [. digits] [E|D [+|-] digits] (0 when there is none); the
//   rest of the text is dropped. Blanks after it, and then one comma or line
//   end, are consumed; other text after the blanks is the next item.
// - Integer: a number rounded to the nearest whole number (a half to the
//   even one); outside -32768 to 32767 it is error 6 (overflow), as is a
//   number beyond the range of single precision.
// - Line: every byte up to the line end, taken exactly as it stands (from
//   the place where the last read stopped); the line end is consumed.
//
// A read that finds no item, or no line, before the end of the file is
// error 62 (input past end of file). The first error sticks: every read
// after it gives an empty text or 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvan::dbstruct {

inline constexpr int16_t kErrorOverflow = 6;
inline constexpr int16_t kErrorInputPastEnd = 62;

class SequentialInput {
 public:
  explicit SequentialInput(std::string bytes);

  std::string Item();
  float Number();
  int16_t Integer();
  std::string Line();

  // 0 while every read has succeeded, else the run-time error number of the
  // first that failed.
  int16_t error() const { return error_; }

 private:
  bool AtLineEnd() const;
  void ConsumeLineEnd();
  // Skips blanks and line ends; false (error 62) when the file ends first.
  bool FindItem();
  // The text of a number item; consumes what follows it as described.
  std::string_view NumberText();
  // The value of the next number item; 0 after an error.
  double NumberItem();
  void Fail(int16_t error);

  std::string data_;
  size_t pos_ = 0;
  int16_t error_ = 0;
};

}  // namespace korvan::dbstruct
