// The window of LISTFF and FILLPAGE, which fills it with the databases of
// an open system file (its "B" keys: "B", the database name in 10
// characters, the description in 25, NUL-padded) through the index
// service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvan::applib {

// One row of a LISTFF window: what is shown, the database name padded or
// cut to 8 characters followed by its description; and the database name
// as the key holds it (up to 10 characters), from which search keys and
// the result are made. An empty entry stands for no entry.
struct WindowEntry {
  std::string text;
  std::string name;

  bool empty() const { return text.empty(); }
  friend bool operator==(const WindowEntry&, const WindowEntry&) = default;
};

// Entries 1 to H; entry 0 is not used.
using ListWindow = std::vector<WindowEntry>;

// The entry for the key an index request returned with error code `err`:
// empty unless the request succeeded and the key begins with "B".
WindowEntry EntryFromKey(int16_t err, const std::string& key);

// Fills entries of `window` (H = window.size() - 1, at least 2) from the
// system file open on `channel`, each from one request with data record 0:
//   0  entry 1 := read key or next of "B" + name(1) ("B" alone when entry 1
//      is empty); entries 2 to H := next, in turn.
//   1  entry 1 := previous from key "B" + name(1).
//   2  entry H := next from key after(H).
//   3  entry 1 := entry H; entry 2 := next from key after(1); entries 3 to
//      H := next, in turn.
//   4  entry H := entry 1; entry H - 1 := previous from key "B" + name(H);
//      entries H - 2 down to 1 := previous, in turn.
// after(k) is "B" + name(k) padded with NULs to 10 characters + FFh, which
// sorts after every key of that database and before the next database's.
// Other modes do nothing.
void FILLPAGE(const int16_t& channel, ListWindow& window, const int16_t& mode);

}  // namespace korvan::applib
