// A C++ program that uses the index service of kelm through the library's
// entries: it creates an index file of names, writes three keys, reads one
// back and one that is not there, walks them all in order with next, and
// closes the file. Build it
// against an installed tree and run it under kelm:
//
//   c++ client.cpp $(pkg-config --cflags --libs korvan-client) -o client
//   kelm ./client
#include <cstdio>
#include <string>

#include <korvan/client.hpp>

using namespace korvan::applib;
namespace index = korvan::index;

namespace {

// Error codes: index::kOk, index::kNotFound (also: no next key), kNoService
// when the program does not run under kelm, another error of the service.
bool Failed(const char* what, int16_t err) {
  if (err == index::kOk) return false;
  if (err == kNoService) {
    std::fprintf(stderr, "%s: no index service; run this program under kelm\n", what);
  } else {
    const char* text = index::ErrorText(index::Error(err));
    std::fprintf(stderr, "%s: %s (error code %d)\n", what, text ? text : "unknown", err);
  }
  return true;
}

// A key as text: its bytes up to the first zero byte.
std::string Text(const std::string& key) { return key.substr(0, key.find('\0')); }

}  // namespace

int main() {
  int16_t err = 0;
  IXCREATE("NAMES.KYS", 0, 10, err);  // unique keys of 10 bytes
  if (Failed("create", err)) return 1;
  int16_t channel = 0, dups = 0, keylen = 0;  // channel 0: the first free one
  IXOPEN("NAMES.KYS", channel, dups, keylen, err);
  if (Failed("open", err)) return 1;

  int16_t record = 1;
  for (const char* name : {"CARTER", "ABBOTT", "BAKER"}) {
    IXWRITE(channel, name, record++, err);
    if (Failed("write key", err)) return 1;
  }

  record = 0;
  IXREAD(channel, "BAKER", record, err);
  if (Failed("read key", err)) return 1;
  std::printf("BAKER has record %d\n", record);
  IXREAD(channel, "DAVIS", record, err);
  if (err != index::kNotFound && Failed("read key", err)) return 1;
  std::printf("DAVIS: %s\n", index::ErrorText(index::Error(err)));

  // Read key or next of the all-zero key is the first key; then next until
  // there is no next key.
  std::string key;
  IXREADGE(channel, "", 0, key, record, err);
  for (; err == index::kOk; IXNEXT(channel, key, record, err))
    std::printf("%s %d\n", Text(key).c_str(), record);
  if (err != index::kNotFound && Failed("next", err)) return 1;

  IXCLOSE(channel);
  return 0;
}
