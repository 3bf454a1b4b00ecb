// A program's presence on the files it has open, tools that replace whole
// files, and files renamed over while open: the engine on the in-memory
// twin, whose locks and names behave as real ones, and the POSIX file
// layer's answers on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "index/testing/harness.h"

namespace korvan::index::testing {
namespace {

constexpr char kName[] = "T.KYS";

// A file of the engine's own making, with keys `keys` (record 1, 2, ...).
std::vector<uint8_t> FileWith(const std::vector<std::string>& keys) {
  Harness h;
  h.CreateOpen(kName, 3, 'U');
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(h.Write(keys[i], int(i + 1)), 0);
  EXPECT_EQ(h.Call(kClose).error, 0);
  return h.bytes(kName);
}

// What a tool that replaces the file does first: its own handle, with the
// presence lock taken exclusively. -1 when it is refused.
int HoldAsTool(MemoryFileApi& files) {
  const int handle = files.Open(kName, false, false);
  if (files.TryLock(handle, LockKind::kExclusive, kPresenceLock) == LockOutcome::kTaken)
    return handle;
  files.Close(handle);
  return -1;
}

TEST(Presence, OpenAndCreateAreRefusedWhileAToolHoldsTheFile) {
  for (bool multi_user : {false, true}) {
    SCOPED_TRACE(multi_user ? "multi-user" : "single-user");
    Harness h({.multi_user = multi_user});
    h.files().file(kName) = FileWith({"abc"});
    const int tool = HoldAsTool(h.files());
    ASSERT_GE(tool, 0);
    EXPECT_EQ(h.Open(kName), kCannotOpen);
    EXPECT_EQ(h.Create(kName, 3, 'U'), kCannotCreate);
    EXPECT_EQ(h.files().open_handles(), 1) << "only the tool's handle is left";
    EXPECT_EQ(h.files().file(kName), FileWith({"abc"})) << "the create wrote nothing";
    h.files().Close(tool);
    ASSERT_EQ(h.Open(kName), 0);
    EXPECT_EQ(h.Call(kReadKey, "abc").record, 1);
  }
}

// Every open channel marks the file, in either mode, until it is closed:
// a tool is refused meanwhile. A create marks it only while it writes.
TEST(Presence, AnOpenChannelKeepsToolsAwayUntilItIsClosed) {
  for (bool multi_user : {false, true}) {
    SCOPED_TRACE(multi_user ? "multi-user" : "single-user");
    Harness h({.multi_user = multi_user});
    ASSERT_EQ(h.Create(kName, 3, 'U'), 0);
    int tool = HoldAsTool(h.files());
    ASSERT_GE(tool, 0) << "no mark left after the create";
    h.files().Close(tool);

    ASSERT_EQ(h.Open(kName), 0);
    ASSERT_EQ(h.Open(kName), 0) << "a second channel shares the mark";
    EXPECT_EQ(HoldAsTool(h.files()), -1);
    ASSERT_EQ(h.Write("abc", 1), 0);
    EXPECT_EQ(h.Call(kClose).error, 0);
    EXPECT_EQ(HoldAsTool(h.files()), -1) << "the first channel still has the file";
    h.engine().CloseEveryChannel();
    tool = HoldAsTool(h.files());
    EXPECT_GE(tool, 0);
  }
}

// A tool that renames its new file over the name, between the engine's open
// of the old file and its mark on it, must not leave the engine on the old
// file: the engine opens the name again.
TEST(Presence, AnOpenMeetingAFileRenamedOverItOpensTheNameAgain) {
  struct Case {
    const char* what;
    int replacements;  // by the lock hook, before the first ones
    bool removed;      // the name is removed instead
    int error;
  };
  const Case cases[] = {
      {"replaced once", 1, false, kOk},
      {"replaced twice", 2, false, kOk},
      {"replaced at every attempt", 100, false, kCannotOpen},
      {"removed", 1, true, kCannotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h({.multi_user = true});
    h.files().file(kName) = FileWith({"old"});
    int replacements = 0;
    h.faults().set_lock_hook([&](const std::string& file, LockKind, LockRange range) {
      if (range.offset != kPresenceLock.offset || replacements == c.replacements) return;
      ++replacements;
      if (c.removed)
        h.files().Remove(file);
      else
        h.files().RenameOver(file, FileWith({"new"}));
    });
    ASSERT_EQ(h.Open(kName), c.error);
    h.faults().set_lock_hook(nullptr);
    if (c.error != kOk) {
      EXPECT_EQ(h.files().open_handles(), 0);
      continue;
    }
    EXPECT_EQ(h.Call(kReadKey, "new").error, kOk) << "the channel reads the file the name leads to";
    ASSERT_EQ(h.Write("key", 7), kOk);
    EXPECT_EQ(HoldAsTool(h.files()), -1) << "and marks that file";
    Harness reader;
    reader.files().file(kName) = h.files().file(kName);
    ASSERT_EQ(reader.Open(kName), 0);
    EXPECT_EQ(reader.Call(kReadKey, "key").record, 7) << "the write reached the named file";
  }
}

// In multi-user mode a file renamed over (or removed) while open is not the
// file that the programs sharing its name use: every request but close
// answers 2 and writes nothing; close frees the channel, and an open then
// reaches the new file.
TEST(Presence, MultiUserRequestsOnAFileRenamedOverAnswer2) {
  for (bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "removed" : "renamed over");
    Harness h({.multi_user = true});
    h.files().file(kName) = FileWith({"abc"});
    ASSERT_EQ(h.Open(kName), 0);
    ASSERT_EQ(h.Call(kReadKey, "res").error, kNotFound) << "reserves res";
    const std::vector<uint8_t> replacement = FileWith({"new"});
    if (removed)
      h.files().Remove(kName);
    else
      h.files().RenameOver(kName, replacement);
    for (int fn : {kWriteKey, kDeleteKey, kRewriteRecord, kReadKey, kFirst, kNext, kScanFirst})
      EXPECT_EQ(h.Call(fn, "abc", 9).error, kCorruptHeader) << fn;
    EXPECT_EQ(h.Call(kClose).error, kOk) << "the reservation went with the old file";
    if (removed) {
      EXPECT_EQ(h.Open(kName), kCannotOpen);
      continue;
    }
    EXPECT_EQ(h.files().file(kName), replacement) << "nothing reached the new file";
    ASSERT_EQ(h.Open(kName), 0);
    EXPECT_EQ(h.block().channel, 0) << "the channel is free again";
    EXPECT_EQ(h.Call(kReadKey, "new").record, 1);
    EXPECT_EQ(h.Write("abd", 2), kOk);
  }
}

// The POSIX file layer's answers for the checks above, on real files.
TEST(Presence, PosixFilesKnowWhetherTheirNameStillLeadsToThem) {
  platform::testing::ScratchDir dir;
  const std::string path = dir / "t.kys", other = dir / "other.kys";
  auto make = [](const std::string& p) {
    FILE* f = std::fopen(p.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
  };
  struct Case {
    const char* what;
    void (*change)(const std::string& path, const std::string& other);
    bool has_name, name_leads_here;
  };
  const Case cases[] = {
      {"unchanged", [](const std::string&, const std::string&) {}, true, true},
      {"renamed over", [](const std::string& p, const std::string& o) { ::rename(o.c_str(), p.c_str()); },
       false, false},
      {"removed", [](const std::string& p, const std::string&) { ::unlink(p.c_str()); }, false, false},
      {"moved away", [](const std::string& p, const std::string& o) { ::rename(p.c_str(), o.c_str()); },
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make(path);
    make(other);
    PosixFileApi files(ReadPath::kPread);
    const int handle = files.Open(path.c_str(), false, true);
    ASSERT_GE(handle, 0);
    c.change(path, other);
    EXPECT_EQ(files.HasName(handle), c.has_name);
    EXPECT_EQ(files.NameLeadsHere(handle), c.name_leads_here);
    files.Close(handle);
  }
}

// Locks of two handles on one real file, shared and exclusive, at the far
// offset of the presence lock.
TEST(Presence, PosixLocksOfTwoHandlesConflictAsTheirKindsSay) {
  platform::testing::ScratchDir dir;
  const std::string path = dir / "t.kys";
  ::close(::open(path.c_str(), O_CREAT | O_WRONLY, 0600));
  PosixFileApi files(ReadPath::kPread);
  const int a = files.Open(path.c_str(), false, true), b = files.Open(path.c_str(), false, true);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(files.TryLock(a, LockKind::kShared, kPresenceLock), LockOutcome::kTaken);
  EXPECT_EQ(files.TryLock(b, LockKind::kShared, kPresenceLock), LockOutcome::kTaken);
  EXPECT_EQ(files.TryLock(b, LockKind::kExclusive, kPresenceLock), LockOutcome::kHeldElsewhere);
  EXPECT_EQ(files.TryLock(b, LockKind::kExclusive, kHeaderLock), LockOutcome::kTaken)
      << "the ranges are apart";
  EXPECT_EQ(files.TryLock(a, LockKind::kShared, kHeaderLock), LockOutcome::kHeldElsewhere);
  files.Close(a);
  EXPECT_EQ(files.TryLock(b, LockKind::kExclusive, kPresenceLock), LockOutcome::kTaken)
      << "a's locks went with its handle";
  files.Close(b);
}

}  // namespace
}  // namespace korvan::index::testing
