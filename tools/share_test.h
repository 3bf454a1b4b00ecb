// The share test (ixcheck --share-test DIR): run at the same time on two or
// more machines on one shared directory, it tells a site whether index files
// can be shared there in multi-user mode. The runs find each other through
// files they make in DIR (and remove at the end), then check, through the
// engine's own file access, that header locks exclude across them, that
// what one run writes under the header lock another reads after taking it
// (many rounds, at varying offsets, growing the file too), and that the
// file's size agrees between them. After the first meeting the runs pace
// one another with byte-range locks alone (each run holds a lock for every
// step it will signal and lets it go to signal it), since names in a
// directory may show late on another machine.
#pragma once

#include <string>
#include <vector>

#include "index/file_api.h"
#include "platform/file_system.h"

namespace korvan::tools {

struct ShareTestOptions {
  std::string dir;
  // How long to wait for a partner, and for each step of a partner.
  int timeout_seconds = 60;
  // Rounds of writing and reading: the runs take turns as the writer for 40
  // rounds each, the others read every round.
  int rounds = 160;
  // The writer's pause between rounds, so that a stretch of rounds lasts
  // longer than a client's caches do.
  int round_pause_ms = 25;
  // This machine's name in what the partners print.
  std::string host;
};

enum class ShareVerdict {
  kSafe,       // every check passed, on every run
  kNotSafe,    // some check failed, here or on a partner
  kNoPartner,  // no partner came within the timeout, or one stopped answering
};

struct ShareTestResult {
  ShareVerdict verdict = ShareVerdict::kNoPartner;
  // What was found, one line each: the partners, each check passed or
  // failed, and the verdict.
  std::vector<std::string> lines;
};

// `files` opens the test file for sharing (as the engine does in
// multi-user mode); `fs` makes and removes the names in options.dir.
ShareTestResult RunShareTest(const ShareTestOptions& options, index::FileApi& files,
                             platform::FileSystem& fs);

}  // namespace korvan::tools
