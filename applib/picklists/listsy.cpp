#include "applib/picklists/listsy.h"

#include <vector>

#include "applib/files/file_helpers.h"
#include "applib/picklists/listfile.h"
#include "applib/strings/strings.h"

namespace korvan::applib {

void LISTSY(const int16_t& top, const int16_t& left, const int16_t& bottom,
            const int16_t& right, const std::string& directory, const std::string& pattern,
            std::string& result, const int16_t& channel, const KeyTable& keys) {
  result.clear();
  // Entries 1 to 256, and the empty entry after the last name.
  std::vector<std::string> names(kMaxListedFiles + 2);
  int16_t count = 0;
  std::string found_name = directory + pattern;
  int16_t found = 0;
  SEARCH(found_name, found);
  while (found != 0 && count < kMaxListedFiles) {
    PADR(found_name.substr(0, found_name.find('.')), names[size_t(++count)], 10, ' ');
    SEARCHNEXT(found_name, found);
  }
  if (count == 0) return;

  int16_t description_channel = channel;
  const int16_t mode = 1;
  LISTFILE(top, left, bottom, right, result, keys, names, count, directory,
           description_channel, mode);
  result = result.substr(0, result.find(' '));
}

}  // namespace korvan::applib
