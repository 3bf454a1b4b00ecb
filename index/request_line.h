// The text form of a request, as the request shell reads it and the host's
// trace writes it: `name=value` words that update one request block, and
// the result line printed after each request.
#pragma once

#include <string>
#include <string_view>

#include "index/request.h"

namespace korvan::index {

enum class LineKind { kEmpty, kRequest, kError };

// The seven names of a request line, as bits of ParsedLine::given.
enum FieldBit : unsigned {
  kGivenFunction = 1u << 0,  // fn
  kGivenFile = 1u << 1,      // file
  kGivenDuplicate = 1u << 2, // dup
  kGivenChannel = 1u << 3,   // ch
  kGivenLength = 1u << 4,    // len
  kGivenKey = 1u << 5,       // key
  kGivenRecord = 1u << 6,    // rec
};

struct [[nodiscard]] ParsedLine {
  LineKind kind = LineKind::kEmpty;
  std::string error;   // for kError: the reason, naming the word at fault
  unsigned given = 0;  // for kRequest: the names the line set (FieldBit)
};

// Applies the words of `line` to `block` (names a line omits keep their
// values). fn takes a code or a function's name in lower case with hyphens
// for blanks (fn=read-key-or-next). On an error the block is left unchanged.
ParsedLine ParseRequestLine(std::string_view line, RequestBlock& block);

// "err=E ch=C dup=D len=L rec=R key=K" from the written-back fields.
std::string FormatResult(const RequestBlock& block);

// The request line that sets all seven names to the fields of `block` that
// the service reads ("fn=F file=N dup=D ch=C len=L key=K rec=R"): parsed
// into any block, it gives the same request. Texts are plain where they
// can be (printable, no blank, not starting with "hex:"), else hex; the
// file name ends at its first zero byte, key in after its last non-zero one.
std::string FormatRequest(const RequestBlock& block);

}  // namespace korvan::index
