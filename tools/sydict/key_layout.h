// The dictionary keys of a system file, kinds "A" to "E", and the two ways
// between them and a definition. Every item lies at a fixed offset of its
// key; texts are zero-padded, numbers are single bytes or 16-bit words low
// byte first. A key shorter than an item's place holds only the part of it
// that fits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/sydict/definition.h"

namespace korvan::sydict {

// One key of a system file: its bytes (the file's key length) and its data
// record number.
struct KeyEntry {
  std::string key;
  uint16_t record = 0;

  bool operator==(const KeyEntry&) const = default;
};

// File order: bytewise by key; in a duplicate-key file entries of one key
// follow their suffix, the record's low byte first.
bool operator<(const KeyEntry& a, const KeyEntry& b);

namespace layout {

struct Slot {
  size_t offset;
  size_t width;
};

inline constexpr size_t kRestOfKey = 0xFFFF;

// "A": the system header.
inline constexpr Slot kSystemDescription{1, kRestOfKey};
// "B": a database.
inline constexpr Slot kDatabaseName{1, 10};
inline constexpr Slot kDatabaseDescription{11, 25};
inline constexpr Slot kDatabaseType{36, 1};
inline constexpr Slot kRecordLength{37, 2};
inline constexpr size_t kDatabaseKeyEnd = 39;
// "C": the definition of a field.
inline constexpr Slot kFieldName{1, 10};
inline constexpr Slot kFieldDatabase{11, 10};
inline constexpr Slot kFieldDescription{21, 25};
inline constexpr Slot kFieldType{46, 2};
inline constexpr Slot kFieldLength{48, 1};
inline constexpr Slot kFieldDecimals{49, 1};
inline constexpr Slot kAttribute50{50, 1};
inline constexpr Slot kAttribute51{51, 1};
inline constexpr Slot kRepeat{52, 1};
inline constexpr Slot kRepeatCount{53, 2};
inline constexpr Slot kAttribute55{55, 1};
inline constexpr Slot kAttribute56{56, 1};
inline constexpr size_t kFieldKeyEnd = 57;
// "D": a field's entry in the field list of its database.
inline constexpr Slot kListDatabase{1, 10};
inline constexpr Slot kListField{11, 10};
inline constexpr size_t kListKeyEnd = 21;
// "E": an index. The expression is the first part followed by the
// continuation; the byte between them is not part of it.
inline constexpr Slot kIndexDatabase{1, 10};
inline constexpr Slot kIndexNumber{11, 1};
inline constexpr Slot kExpressionFirst{12, 60};
inline constexpr Slot kByte72{72, 1};
inline constexpr Slot kExpressionRest{73, kRestOfKey};

// The shortest key that holds every item: an index expression continues
// only from 74 bytes on.
inline constexpr uint16_t kFullKeyLength = 74;

}  // namespace layout

// How many bytes of a text in `slot` a key of `key_length` holds.
size_t TextRoom(layout::Slot slot, uint16_t key_length);
// The same for an index expression, both parts together.
size_t ExpressionRoom(uint16_t key_length);
// True when every byte of `value` as the slot stores it (its slot.width low
// bytes, low byte first) that is not zero lies inside a key of `key_length`.
bool NumberFits(layout::Slot slot, uint32_t value, uint16_t key_length);

// The keys of a definition whose items all fit, in file order.
std::vector<KeyEntry> EncodeKeys(const SystemDefinition& system);

// The definition whose keys are exactly `entries` (in file order, of a file
// with this key length and duplicate flag): every key that the structured
// items describe exactly becomes them, every other key a raw key with a
// note saying why. Records that equal the most frequent one are left to
// the default record.
SystemDefinition DecodeKeys(const std::vector<KeyEntry>& entries, uint16_t key_length,
                            uint8_t duplicate_flag);

}  // namespace korvan::sydict
