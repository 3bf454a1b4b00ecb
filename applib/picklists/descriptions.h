// The one-line description that LISTFILE shows beside an entry in modes 1
// to 4, read from the file the entry names: directory + name + the mode's
// extension. A description that cannot be read is absent; nothing is shown
// and nothing raised.
//   1  ".SY", an index file, opened on index channel `channel`: characters
//      2-26 of the key that read-key-or-next of "A" returns.
//   2  ".SD", a text file, opened as file number `channel`: its first line.
//   3  ".RD", a random file of 72-byte records, file number `channel`: the
//      25 bytes of record 2 from its byte 2.
//   4  ".PD", as mode 1, characters 13-37 of the key.
// Texts of keys and records are cut at their first NUL.
//
// The channel or file number is the list's to use: it is closed again
// afterwards (a channel also when its open failed, since an open that finds
// no index file leaves it open). One that the program already has in use
// is left alone, and the entry shows no description. A missing ".RD" file
// is not created.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvan::applib {

std::optional<std::string> ReadDescription(int16_t mode, const std::string& directory,
                                           const std::string& name, int16_t channel);

}  // namespace korvan::applib
