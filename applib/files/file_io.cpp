#include "applib/files/file_io.h"

#include <cerrno>

#include "applib/errors/run_time_error.h"
#include "applib/files/file_table.h"

namespace korvan::applib {
namespace {

constexpr char kEndOfText = '\x1A';
constexpr size_t kReadAhead = 4096;

ProgramFile& Open(int16_t file, const std::source_location& where) {
  ProgramFile* f = FindProgramFile(file);
  if (f == nullptr) throw RunTimeError(rte::kBadFileNameOrNumber, where);
  return *f;
}

ProgramFile& OpenAs(int16_t file, bool random, const std::source_location& where) {
  ProgramFile& f = Open(file, where);
  if ((f.kind == FileKind::kRandom) != random) throw RunTimeError(rte::kBadFileMode, where);
  return f;
}

[[noreturn]] void Fail(int err, const std::source_location& where) {
  throw RunTimeError(RunTimeErrorForErrno(err), where);
}

// Reads more of an input file; false at its end.
bool ReadAhead(ProgramFile& f, const std::source_location& where) {
  f.ahead.erase(0, f.ahead_pos);
  f.ahead_pos = 0;
  size_t have = f.ahead.size();
  f.ahead.resize(have + kReadAhead);
  platform::Result<size_t> n = Files().ReadAt(f.handle, f.position, f.ahead.data() + have,
                                              kReadAhead);
  if (!n.ok()) {
    f.ahead.resize(have);
    Fail(n.error(), where);
  }
  f.ahead.resize(have + *n);
  f.position += *n;
  return *n > 0;
}

// True when input file `f` has nothing left before its end or a Ctrl-Z.
bool InputEnded(ProgramFile& f, const std::source_location& where) {
  if (f.ahead_pos == f.ahead.size() && !ReadAhead(f, where)) return true;
  return f.ahead[f.ahead_pos] == kEndOfText;
}

// Writes all of `bytes` at `offset`; a write that fails part of the way
// leaves the part it wrote.
void WriteAll(const ProgramFile& f, uint64_t offset, std::string_view bytes,
              const std::source_location& where) {
  platform::Status written = Files().WriteAt(f.handle, offset, bytes.data(), bytes.size());
  if (!written.ok()) Fail(written.error(), where);
}

uint64_t RecordOffset(const ProgramFile& f, int32_t record, const std::source_location& where) {
  if (record < 1) throw RunTimeError(rte::kBadRecordNumber, where);
  return uint64_t(record - 1) * uint64_t(f.record_length);
}

}  // namespace

std::string ReadLine(int16_t file, std::source_location where) {
  ProgramFile& f = OpenAs(file, false, where);
  if (f.kind != FileKind::kInput) throw RunTimeError(rte::kBadFileMode, where);
  if (InputEnded(f, where)) throw RunTimeError(rte::kInputPastEnd, where);
  std::string line;
  for (;;) {
    size_t end = f.ahead.find_first_of(std::string_view("\n\x1A", 2), f.ahead_pos);
    if (end != std::string::npos) {
      line.append(f.ahead, f.ahead_pos, end - f.ahead_pos);
      // The line end is consumed; a Ctrl-Z stays to end the file.
      f.ahead_pos = f.ahead[end] == '\n' ? end + 1 : end;
      break;
    }
    line.append(f.ahead, f.ahead_pos);
    f.ahead_pos = f.ahead.size();
    if (!ReadAhead(f, where)) break;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string ReadRest(int16_t file, std::source_location where) {
  ProgramFile& f = OpenAs(file, false, where);
  if (f.kind != FileKind::kInput) throw RunTimeError(rte::kBadFileMode, where);
  std::string rest;
  while (!InputEnded(f, where)) {
    const size_t end = f.ahead.find(kEndOfText, f.ahead_pos);
    const size_t stop = end == std::string::npos ? f.ahead.size() : end;
    rest.append(f.ahead, f.ahead_pos, stop - f.ahead_pos);
    f.ahead_pos = stop;  // a Ctrl-Z stays to end the file
  }
  return rest;
}

bool AtEndOfFile(int16_t file, std::source_location where) {
  ProgramFile& f = Open(file, where);
  switch (f.kind) {
    case FileKind::kInput: return InputEnded(f, where);
    case FileKind::kRandom: return f.past_end;
    default: throw RunTimeError(rte::kBadFileMode, where);
  }
}

void WriteText(int16_t file, std::string_view text, std::source_location where) {
  ProgramFile& f = OpenAs(file, false, where);
  if (!f.may_write) throw RunTimeError(rte::kBadFileMode, where);
  // An append handle writes at the end whatever the offset.
  WriteAll(f, f.position, text, where);
  f.position += text.size();
}

void WriteLine(int16_t file, std::string_view text, std::source_location where) {
  std::string line(text);
  line += "\r\n";
  WriteText(file, line, where);
}

std::string GetRecord(int16_t file, int32_t record, std::source_location where) {
  ProgramFile& f = OpenAs(file, true, where);
  const uint64_t offset = RecordOffset(f, record, where);
  if (!f.may_read) throw RunTimeError(rte::kPathFileAccessError, where);
  std::string bytes(size_t(f.record_length), '\0');
  platform::Result<size_t> got = Files().ReadAt(f.handle, offset, bytes.data(), bytes.size());
  if (!got.ok()) Fail(got.error(), where);
  f.past_end = *got < bytes.size();
  return bytes;
}

void PutRecord(int16_t file, int32_t record, std::string_view bytes, std::source_location where) {
  ProgramFile& f = OpenAs(file, true, where);
  const uint64_t offset = RecordOffset(f, record, where);
  if (bytes.size() > size_t(f.record_length)) throw RunTimeError(rte::kFieldOverflow, where);
  if (!f.may_write) throw RunTimeError(rte::kPathFileAccessError, where);
  std::string padded(bytes);
  padded.resize(size_t(f.record_length), '\0');
  WriteAll(f, offset, padded, where);
}

}  // namespace korvan::applib
