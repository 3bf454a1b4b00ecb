// The writer's file number 2, opened as a random file of fixed-length
// records for one step of the writer and closed at its end. Every failure
// is a run-time error (RunTimeError) raised at the writer's line, on its
// way to the program's error trap. Leaving the scope closes a file that is
// still open, reporting nothing, so that the file is closed before anything
// else is done about the error.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace korvan::dbstruct {

class RandomFile {
 public:
  static constexpr int16_t kFileNumber = 2;

  // What the open does with bytes the file already holds.
  enum class Contents {
    kEmptied,  // a new file: nothing old survives past the bytes written
    kKept,     // a file this write began: the next step adds to it
  };

  RandomFile(const std::string& name, int32_t record_length, Contents contents,
             std::source_location where = std::source_location::current());
  ~RandomFile();
  RandomFile(const RandomFile&) = delete;
  RandomFile& operator=(const RandomFile&) = delete;

  // Writes `bytes` as record `record` (from 1), filled up with NULs.
  void Put(int32_t record, std::string_view bytes,
           std::source_location where = std::source_location::current());
  // Closes the file; a close that reports a lost write is a run-time error.
  void Close(std::source_location where = std::source_location::current());

 private:
  bool open_ = false;
};

}  // namespace korvan::dbstruct
