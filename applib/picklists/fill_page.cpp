#include "applib/picklists/fill_page.h"

#include "applib/client/ix_client.h"
#include "applib/strings/strings.h"

namespace korvan::applib {
namespace {

constexpr int16_t kNoRecord = 0;
constexpr size_t kNameLength = 10;
constexpr size_t kDescriptionLength = 25;

std::string CutAtNul(const std::string& s) { return s.substr(0, s.find('\0')); }

std::string SearchKey(const WindowEntry& entry) { return "B" + entry.name; }

// Past every key of the entry's database: its name NUL-padded to its full
// width, then the highest byte.
std::string KeyAfter(const WindowEntry& entry) {
  std::string key;
  PADR(entry.name, key, int16_t(kNameLength), 0);
  return "B" + key + "\xFF";
}

// The entry for one request that starts from a key (read key or next,
// next from key, previous from key) ...
using FromKey = void (*)(const int16_t&, const std::string&, const int16_t&, std::string&,
                         int16_t&, int16_t&);
WindowEntry Request(FromKey request, int16_t channel, const std::string& key) {
  std::string keyout;
  int16_t recout = 0, err = 0;
  request(channel, key, kNoRecord, keyout, recout, err);
  return EntryFromKey(err, keyout);
}

// ... or from the channel's position (next, previous).
using FromPosition = void (*)(const int16_t&, std::string&, int16_t&, int16_t&);
WindowEntry Request(FromPosition request, int16_t channel) {
  std::string keyout;
  int16_t recout = 0, err = 0;
  request(channel, keyout, recout, err);
  return EntryFromKey(err, keyout);
}

}  // namespace

WindowEntry EntryFromKey(int16_t err, const std::string& key) {
  if (err != 0 || key.empty() || key[0] != 'B') return {};
  WindowEntry entry;
  entry.name = CutAtNul(key.substr(1, kNameLength));
  PADR(entry.name, entry.text, 8, ' ');
  if (key.size() > 1 + kNameLength)
    entry.text += CutAtNul(key.substr(1 + kNameLength, kDescriptionLength));
  return entry;
}

void FILLPAGE(const int16_t& channel, ListWindow& window, const int16_t& mode) {
  if (window.size() < 3) return;
  const size_t h = window.size() - 1;
  const int16_t ch = channel;
  switch (mode) {
    case 0:
      window[1] = Request(IXREADGE, ch, SearchKey(window[1]));
      for (size_t k = 2; k <= h; ++k) window[k] = Request(IXNEXT, ch);
      break;
    case 1:
      window[1] = Request(IXPREVK, ch, SearchKey(window[1]));
      break;
    case 2:
      window[h] = Request(IXNEXTK, ch, KeyAfter(window[h]));
      break;
    case 3:
      window[1] = window[h];
      window[2] = Request(IXNEXTK, ch, KeyAfter(window[1]));
      for (size_t k = 3; k <= h; ++k) window[k] = Request(IXNEXT, ch);
      break;
    case 4:
      window[h] = window[1];
      window[h - 1] = Request(IXPREVK, ch, SearchKey(window[h]));
      for (size_t k = h - 2; k >= 1; --k) window[k] = Request(IXPREV, ch);
      break;
    default:
      break;
  }
}

}  // namespace korvan::applib
