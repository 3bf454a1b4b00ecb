// Turns the bytes a terminal sends for its keys into PC keys.
//
// Understood without configuration:
//   - CSI sequences of xterm, vt220, the linux console, rxvt and screen
//     ("\e[A", "\e[5~", "\e[1;5D", "\e[11^", ...), the linux console's
//     function keys "\e[[A".."\e[[E", and SS3 sequences ("\eOP", "\eOA",
//     application keypad "\eOp".."\eOy"); xterm's modifier parameter and
//     rxvt's "^" "$" "@" finals select the Shift, Ctrl and Alt scan codes;
//   - DEL (7Fh) and BS (08h) as Backspace (8), NUL as the extended key 03h,
//     other bytes below 80h as themselves;
//   - UTF-8 characters as their code page 437 byte; characters outside the
//     code page are dropped, as are sequences of no PC key (mouse reports,
//     unknown finals).
// An Esc that is not followed by "[" or "O" is the Esc key, and the bytes
// after it decode on their own. Bytes that may still grow into a longer
// sequence are kept until more arrive or the caller gives up waiting
// (Flush); a lone Esc thus becomes 27 only then.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pc_key.h"

namespace korvan::platform {

class KeyDecoder {
 public:
  // Makes the whole sequence `bytes` decode as `key`, ahead of the rules
  // above; a proper prefix of it is kept waiting like an Esc.
  void AddSequence(std::string bytes, PcKey key);

  // Decodes `bytes` after those fed before, appending complete keys to
  // `out`.
  void Feed(std::string_view bytes, std::vector<PcKey>* out);

  // True while bytes are kept for the rest of a sequence.
  bool pending() const { return !buffer_.empty(); }

  // The rest of a sequence did not come: decodes what is kept as it stands.
  void Flush(std::vector<PcKey>* out);

  // Forgets what is kept.
  void Reset() { buffer_.clear(); }

 private:
  // Decodes the kept bytes into `out` for as long as they make whole keys;
  // when `final`, all of them.
  void Drain(bool final, std::vector<PcKey>* out);

  std::string buffer_;
  std::vector<std::pair<std::string, PcKey>> added_;
};

}  // namespace korvan::platform
