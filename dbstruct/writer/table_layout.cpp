#include "dbstruct/writer/table_layout.h"

#include <algorithm>

namespace korvan::dbstruct {
namespace {

void PutWord(std::string& bytes, size_t offset, int16_t value) {
  const auto v = uint16_t(value);
  bytes[offset] = char(v & 0xFF);
  bytes[offset + 1] = char(v >> 8);
}

}  // namespace

std::string TableHeader(uint8_t version, int16_t header_length, int16_t record_length) {
  std::string header(size_t(kDescriptorSize), '\0');
  header[0] = char(version);
  header[1] = '\x1F';
  header[2] = '\x04';
  header[3] = '\x1D';
  // Offsets 4 to 7: the number of records, 0.
  PutWord(header, 8, header_length);
  PutWord(header, 10, record_length);
  return header;
}

std::string FieldDescriptor(std::string_view name, char type_letter, int16_t length,
                            int16_t decimals) {
  std::string descriptor(size_t(kDescriptorSize), '\0');
  descriptor.replace(0, std::min(name.size(), kDescriptorNameSize), name.substr(0, kDescriptorNameSize));
  descriptor[11] = type_letter;
  descriptor[16] = char(uint8_t(length));
  descriptor[17] = char(uint8_t(decimals));
  return descriptor;
}

char TypeLetter(std::string_view dictionary_type) {
  if (dictionary_type == "NU") return 'N';
  if (dictionary_type == "DA") return 'D';
  if (dictionary_type == "MO") return 'M';
  if (dictionary_type == "LG") return 'L';
  return 'C';
}

std::string MemoBlock() {
  std::string block(size_t(kMemoBlockSize), '\0');
  block[0] = '\x01';
  return block;
}

}  // namespace korvan::dbstruct
