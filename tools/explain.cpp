#include "tools/explain.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "index/request_line.h"

namespace korvan::tools {
namespace {

using index::RequestBlock;

bool AllBytes(const uint8_t* bytes, size_t n, uint8_t value) {
  return std::all_of(bytes, bytes + n, [value](uint8_t b) { return b == value; });
}

// How many bytes of key out carry the answer.
size_t KeyOutLength(const RequestBlock& a) {
  return a.key_length <= 0 ? 0 : std::min<size_t>(size_t(a.key_length), index::kKeySize);
}

// "; key \"TEXT\"" when the key returned reads as text (zero padding at its
// end aside), or says what else it is; empty when only hex shows it.
std::string KeyText(const RequestBlock& a) {
  const size_t n = KeyOutLength(a);
  if (n == 0) return "";
  if (AllBytes(a.key_out, n, 0x00)) return "; key all zeros";
  if (AllBytes(a.key_out, n, 0xFF))
    return a.record_out == int16_t(index::kEndRecord) ? "; key all 0xFF, the end marker"
                                                      : "; key all 0xFF";
  size_t end = n;
  while (a.key_out[end - 1] == 0) --end;
  const std::string_view text(reinterpret_cast<const char*>(a.key_out), end);
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
    return "";
  return "; key \"" + std::string(text) + "\"";
}

// The functions whose key out carries a result.
bool ReturnsKey(int fn) {
  return (fn >= index::kReadKey && fn <= index::kLast) || fn == index::kNextFromKey ||
         (fn >= index::kPreviousFromKey && fn <= index::kScanNext);
}

bool IsGreaterWalk(int fn) {
  return fn == index::kReadKeyOrNext || fn == index::kNext || fn == index::kNextFromKey;
}
bool IsSmallerWalk(int fn) { return fn == index::kPrevious || fn == index::kPreviousFromKey; }

// The notes for answers that are easy to misread, each a sentence.
std::string Notes(const RequestBlock& s, unsigned given, const RequestBlock& a) {
  const int fn = s.function, err = a.error;
  std::string notes;
  auto note = [&notes](const std::string& text) { notes += " " + text; };

  if (fn == index::kCreate && err == index::kOk)
    note("The file is closed again: open it with fn=2 (ch=" + std::to_string(a.channel) +
         " was used only while creating it).");
  if (fn == index::kCloseAll)
    note("Every channel is closed; ch is now the channel count, " + std::to_string(a.channel) +
         ", which the next request sends unless its line names ch.");
  if ((fn == index::kScanFirst || fn == index::kScanNext) && err == index::kNotFound) {
    if (!AllBytes(a.key_out, KeyOutLength(a), 0))
      note("A key text scan answers 4 also when it finds a key: this key contains the text.");
    else
      note("No further key contains the text; the next scan next starts from the first key.");
  } else if (err == index::kNotFound) {
    if (fn == index::kReadKey)
      note("The channel now stands at the requested key: next (fn=6) gives the key after it.");
    else if (fn == index::kFirst || fn == index::kLast)
      note("The file holds no key.");
    else if (IsGreaterWalk(fn))
      note("No greater key: key out is the end marker, rec 32500.");
    else if (IsSmallerWalk(fn))
      note("No smaller key.");
  }
  const bool channel_carried = (given & index::kGivenChannel) == 0 && fn != index::kCreate &&
                               fn != index::kCloseAll && fn >= 1 && fn <= 17;
  if (channel_carried &&
      (err == index::kChannelInUse || err == index::kNotOpen || err == index::kNoFreeChannel)) {
    std::string text = "ch=" + std::to_string(s.channel) +
                       " is not on this line: it is what the previous answer left in the block.";
    if (fn == index::kOpen) text += " ch=0 opens on the first free channel.";
    note(text);
  }
  if (fn == index::kOpen && err == index::kNotOpen)
    note("Open names a channel at or above the channel count.");
  if ((given & index::kGivenFile) == 0 &&
      ((fn == index::kOpen && err == index::kCannotOpen) ||
       (fn == index::kCreate && err == index::kCannotCreate))) {
    const size_t n = strnlen(reinterpret_cast<const char*>(s.file_name), index::kFileNameSize);
    note("file=" + std::string(reinterpret_cast<const char*>(s.file_name), n) +
         " is not on this line: it is the name an earlier line gave.");
  }
  if (err == index::kNotIndexFile || err == index::kCorruptHeader)
    note("The channel stays open and answers " + std::to_string(err) +
         " to every request until it is closed (fn=3).");
  if (err == index::kLocked)
    note("Multi-user mode: another program holds the file's header lock, or the key is "
         "reserved by another program's read key that missed it.");
  if (err == index::kTooManyLevels && (fn == index::kWriteKey || fn == index::kDeleteKey))
    note("The path to this key is deeper than 40 levels: ixcheck --compact rebuilds the file "
         "in the least height.");
  if (err == index::kNotFoundForDelete && (a.duplicate_flag == 'D' || a.duplicate_flag == 'd'))
    note("In a duplicate-key file an entry is its key and its record: give the entry's rec.");
  if (err == -1) note("The request reached no index service; the reason is on standard error.");
  return notes;
}

// `text` as "# " lines of at most kWidth characters, broken at blanks.
std::string CommentLines(const std::string& text) {
  constexpr size_t kWidth = 79;
  std::string out, line = "#";
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view word(text.data() + pos, end - pos);
    if (line.size() > 1 && line.size() + 1 + word.size() > kWidth) {
      out += line + "\n";
      line = "#";
    }
    line += " ";
    line += word;
    pos = end + 1;
  }
  return out + line;
}

// "read key", "close all", ...; nullptr for a value that is no function
// code.
const char* FunctionName(int16_t code) {
  return code < 0 ? nullptr : index::FunctionName(index::Function(code));
}

// The error code under the short names of the protocol's description
// (docs/wire.md), which tell apart what the suite's report texts
// (index::ErrorText) give one text for, such as 2 and 7; "no service" for
// kNoService; nullptr for a code the service never answers.
const char* ErrorName(int16_t code) {
  if (code == index::kNoService) return "no service";
  if (code < 0) return nullptr;
  switch (index::Error(code)) {
    case index::kOk: return "success";
    case index::kUnknownFunction: return "unknown function code";
    case index::kCorruptHeader: return "corrupt header record";
    case index::kChannelInUse: return "channel already in use";
    case index::kNotFound: return "key not found";
    case index::kNotIndexFile: return "not an index file";
    case index::kBadKeyLength: return "invalid key length for create";
    case index::kCorruptFreeChain: return "corrupt free chain";
    case index::kFileFull: return "file full";
    case index::kKeyExists: return "key already on file";
    case index::kNotOpen: return "channel not open";
    case index::kCannotCreate: return "cannot create the file";
    case index::kTooManyLevels: return "too many tree levels";
    case index::kNotFoundForDelete: return "key not found for delete key";
    case index::kNoFreeChannel: return "no free channel";
    case index::kBadDuplicateFlag: return "duplicate flag not D, d, U or u";
    case index::kCreateWriteFailed: return "write failed during create";
    case index::kCannotOpen: return "cannot open the file";
    case index::kReadFailed: return "node read failed";
    case index::kWriteFailed: return "write failed";
    case index::kLocked: return "file locked";
    case index::kSeekFailed:
    case index::kOpenReadFailed: return nullptr;  // reserved, never answered
  }
  return nullptr;
}

}  // namespace

std::string ExplainResult(const RequestBlock& sent, unsigned given, const RequestBlock& answered) {
  const char* function = FunctionName(sent.function);
  const char* error = ErrorName(answered.error);
  std::string out;
  out += function != nullptr ? function : "function " + std::to_string(sent.function);
  out += ": ";
  out += error != nullptr ? error : "error " + std::to_string(answered.error);
  if (ReturnsKey(sent.function) &&
      (answered.error == index::kOk || answered.error == index::kNotFound))
    out += KeyText(answered);
  out += ".";
  out += Notes(sent, given, answered);
  return CommentLines(out);
}

}  // namespace korvan::tools
