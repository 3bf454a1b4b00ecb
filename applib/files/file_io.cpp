#include "applib/files/file_io.h"

#include <unistd.h>

#include <cerrno>

#include "applib/files/file_table.h"
#include "applib/errors/run_time_error.h"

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
  ssize_t n;
  while ((n = read(f.fd, f.ahead.data() + have, kReadAhead)) < 0 && errno == EINTR) {
  }
  if (n < 0) {
    f.ahead.resize(have);
    Fail(errno, where);
  }
  f.ahead.resize(have + size_t(n));
  return n > 0;
}

// True when input file `f` has nothing left before its end or a Ctrl-Z.
bool InputEnded(ProgramFile& f, const std::source_location& where) {
  if (f.ahead_pos == f.ahead.size() && !ReadAhead(f, where)) return true;
  return f.ahead[f.ahead_pos] == kEndOfText;
}

void WriteAll(int fd, std::string_view bytes, off_t offset, bool positioned,
              const std::source_location& where) {
  while (!bytes.empty()) {
    ssize_t n = positioned ? pwrite(fd, bytes.data(), bytes.size(), offset)
                           : write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno, where);
    }
    if (n == 0) Fail(ENOSPC, where);
    bytes.remove_prefix(size_t(n));
    offset += n;
  }
}

off_t RecordOffset(const ProgramFile& f, int32_t record, const std::source_location& where) {
  if (record < 1) throw RunTimeError(rte::kBadRecordNumber, where);
  return off_t(record - 1) * f.record_length;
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
  WriteAll(f.fd, text, 0, false, where);
}

void WriteLine(int16_t file, std::string_view text, std::source_location where) {
  std::string line(text);
  line += "\r\n";
  WriteText(file, line, where);
}

std::string GetRecord(int16_t file, int32_t record, std::source_location where) {
  ProgramFile& f = OpenAs(file, true, where);
  off_t offset = RecordOffset(f, record, where);
  if (!f.may_read) throw RunTimeError(rte::kPathFileAccessError, where);
  std::string bytes(size_t(f.record_length), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = pread(f.fd, bytes.data() + got, bytes.size() - got, offset + off_t(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno, where);
    }
    if (n == 0) break;
    got += size_t(n);
  }
  f.past_end = got < bytes.size();
  return bytes;
}

void PutRecord(int16_t file, int32_t record, std::string_view bytes, std::source_location where) {
  ProgramFile& f = OpenAs(file, true, where);
  off_t offset = RecordOffset(f, record, where);
  if (bytes.size() > size_t(f.record_length)) throw RunTimeError(rte::kFieldOverflow, where);
  if (!f.may_write) throw RunTimeError(rte::kPathFileAccessError, where);
  std::string padded(bytes);
  padded.resize(size_t(f.record_length), '\0');
  WriteAll(f.fd, padded, offset, true, where);
}

}  // namespace korvan::applib
