// The bytes of an empty database as xstruc writes it (docs/dbf.md): the
// table file's header and field descriptors, the three bytes that end the
// table file, and the memo file's one block. Numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvan::dbstruct {

inline constexpr int32_t kDescriptorSize = 32;  // also the size of the header record
inline constexpr int32_t kMemoBlockSize = 512;
inline constexpr size_t kDescriptorNameSize = 11;

// The table file's bytes after its last descriptor.
inline constexpr std::string_view kTableEnd{"\x0D\x00\x0A", 3};

// The header record: `version` (byte 0), the date bytes 0x1F 0x04 0x1D, no
// records, then the header length and the record length (the deletion flag
// included).
std::string TableHeader(uint8_t version, int16_t header_length, int16_t record_length);

// One field descriptor: `name` cut or padded with NULs to 11 bytes, the type
// letter, the length and decimals bytes, NULs elsewhere.
std::string FieldDescriptor(std::string_view name, char type_letter, int16_t length,
                            int16_t decimals);

// The type letter of a dictionary field type: "NU" N, "DA" D, "MO" M,
// "LG" L, anything else C.
char TypeLetter(std::string_view dictionary_type);

// The memo file's block: the next free block, 1, then NULs.
std::string MemoBlock();

}  // namespace korvan::dbstruct
