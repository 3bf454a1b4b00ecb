// The file seam's contract, run on the real file system and on the memory
// one alike, so that what tests learn on MemFileSystem holds on disk; then
// the failures that only MemFileSystem makes.
#include "platform/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/temporary_files.h"
#include "platform/testing/mem_file_system.h"
#include "platform/testing/scratch_dir.h"

namespace korvan::platform {
namespace {

using testing::MemFileSystem;

constexpr OpenFlags kRead{FileAccess::kRead};
constexpr OpenFlags kWrite{FileAccess::kWrite};
constexpr OpenFlags kReadWrite{FileAccess::kReadWrite};
constexpr OpenFlags kCreate{FileAccess::kReadWrite, /*create=*/true};
constexpr OpenFlags kCreateNew{FileAccess::kReadWrite, /*create=*/true, /*append=*/false,
                               /*exclusive=*/true};

// One directory to work in, on either file system.
class Place {
 public:
  virtual ~Place() = default;
  virtual FileSystem& fs() = 0;
  virtual std::string root() const = 0;
  virtual void MakeReadOnly(const std::string& path) = 0;
  virtual void MakeDirectory(const std::string& path) = 0;
};

class DiskPlace final : public Place {
 public:
  FileSystem& fs() override { return DefaultFileSystem(); }
  std::string root() const override { return dir_.path(); }
  void MakeReadOnly(const std::string& path) override { chmod(path.c_str(), 0444); }
  void MakeDirectory(const std::string& path) override { mkdir(path.c_str(), 0755); }

 private:
  testing::ScratchDir dir_;
};

class MemoryPlace final : public Place {
 public:
  MemoryPlace() { mem_.MakeDirectory("/work"); }
  FileSystem& fs() override { return mem_; }
  std::string root() const override { return "/work"; }
  void MakeReadOnly(const std::string& path) override { mem_.SetReadOnly(path); }
  void MakeDirectory(const std::string& path) override { mem_.MakeDirectory(path); }

 private:
  MemFileSystem mem_;
};

class FileSystemContract : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      place_ = std::make_unique<MemoryPlace>();
    } else {
      place_ = std::make_unique<DiskPlace>();
    }
  }
  FileSystem& fs() { return place_->fs(); }
  std::string P(const std::string& rel) const { return place_->root() + "/" + rel; }

  FileHandle Open(const std::string& rel, const OpenFlags& flags) {
    Result<FileHandle> h = fs().Open(P(rel), flags);
    EXPECT_TRUE(h.ok()) << rel << ": " << (h.ok() ? "" : h.message());
    return h.ok() ? *h : -1;
  }
  std::string Read(FileHandle h, uint64_t offset, size_t n) {
    std::string out(n, '?');
    Result<size_t> got = fs().ReadAt(h, offset, out.data(), n);
    EXPECT_TRUE(got.ok()) << got.message();
    out.resize(got.ok() ? *got : 0);
    return out;
  }
  void Write(FileHandle h, uint64_t offset, const std::string& bytes) {
    Status s = fs().WriteAt(h, offset, bytes.data(), bytes.size());
    EXPECT_TRUE(s.ok()) << s.message();
  }
  std::string Contents(const std::string& rel) {
    const FileHandle h = Open(rel, kRead);
    std::string all = Read(h, 0, 1 << 16);
    EXPECT_TRUE(fs().Close(h).ok());
    return all;
  }
  int OpenError(const std::string& rel, const OpenFlags& flags) {
    Result<FileHandle> h = fs().Open(P(rel), flags);
    if (h.ok()) (void)fs().Close(*h);
    return h.ok() ? 0 : h.error();
  }

  std::unique_ptr<Place> place_;
};

TEST_P(FileSystemContract, ReadAndWriteAtOffsetsAndTruncate) {
  const FileHandle h = Open("data", kCreate);
  Write(h, 4, "tail");
  Write(h, 0, "he");
  EXPECT_EQ(Read(h, 0, 100), std::string("he\0\0tail", 8)) << "the gap reads as zeros";
  EXPECT_EQ(Read(h, 6, 100), "il") << "short only at the end";
  EXPECT_EQ(Read(h, 50, 4), "");
  EXPECT_EQ(fs().StatOpen(h)->size, 8u);
  ASSERT_TRUE(fs().Truncate(h, 3).ok());
  EXPECT_EQ(Read(h, 0, 100), std::string("he\0", 3));
  ASSERT_TRUE(fs().Truncate(h, 5).ok());
  EXPECT_EQ(Read(h, 0, 100), std::string("he\0\0\0", 5));
  EXPECT_TRUE(fs().Close(h).ok());
  EXPECT_EQ(fs().Close(h).error(), EBADF) << "a closed handle is gone";
  char byte;
  EXPECT_EQ(fs().ReadAt(h, 0, &byte, 1).error(), EBADF);
}

TEST_P(FileSystemContract, AppendingHandleWritesAtTheEnd) {
  const FileHandle h = Open("log", kCreate);
  Write(h, 0, "first");
  ASSERT_TRUE(fs().Close(h).ok());
  const FileHandle a = Open("log", {FileAccess::kWrite, false, /*append=*/true});
  Write(a, 0, "+next");
  ASSERT_TRUE(fs().Close(a).ok());
  EXPECT_EQ(Contents("log"), "first+next");
}

TEST_P(FileSystemContract, OpensThatFailAndTheirErrors) {
  ASSERT_TRUE(fs().Close(Open("file", kCreate)).ok());
  place_->MakeDirectory(P("dir"));
  EXPECT_EQ(OpenError("missing", kRead), ENOENT);
  EXPECT_EQ(OpenError("nodir/new", kCreate), ENOENT);
  EXPECT_EQ(OpenError("file/new", kCreate), ENOTDIR);
  EXPECT_EQ(OpenError("dir", kReadWrite), EISDIR);
  EXPECT_EQ(OpenError("dir", kRead), 0);

  // What a handle may do is what it was opened for.
  const FileHandle r = Open("file", kRead), w = Open("file", kWrite);
  char byte = 'x';
  EXPECT_EQ(fs().WriteAt(r, 0, &byte, 1).error(), EBADF);
  EXPECT_EQ(fs().ReadAt(w, 0, &byte, 1).error(), EBADF);
  EXPECT_TRUE(fs().Close(r).ok());
  EXPECT_TRUE(fs().Close(w).ok());
}

TEST_P(FileSystemContract, EntriesKindsAndTheReadOnlyAttribute) {
  ASSERT_TRUE(fs().Close(Open("plain", kCreate)).ok());
  const FileHandle h = Open("ro", kCreate);
  Write(h, 0, "abc");
  ASSERT_TRUE(fs().Close(h).ok());
  place_->MakeReadOnly(P("ro"));

  Result<EntryInfo> ro = fs().Stat(P("ro"), true);
  ASSERT_TRUE(ro.ok());
  EXPECT_EQ(ro->kind, EntryKind::kRegular);
  EXPECT_EQ(ro->size, 3u);
  EXPECT_TRUE(ro->read_only);
  EXPECT_FALSE(fs().Stat(P("plain"), true)->read_only);
  EXPECT_EQ(fs().Stat(P(""), true)->kind, EntryKind::kDirectory);
  EXPECT_EQ(fs().Stat(P("missing"), true).error(), ENOENT);
  EXPECT_EQ(fs().Stat(P("plain/below"), false).error(), ENOTDIR);
  EXPECT_TRUE(fs().Exists(P("ro")));
  EXPECT_FALSE(fs().Exists(P("missing")));

  std::vector<std::string> names;
  ASSERT_TRUE(fs().ListDirectory(place_->root(), &names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"plain", "ro"}));
  EXPECT_FALSE(fs().ListDirectory(P("missing"), &names));
}

TEST_P(FileSystemContract, DeleteAndRenameNeverReplace) {
  FileHandle h = Open("a", kCreate);
  Write(h, 0, "A");
  ASSERT_TRUE(fs().Close(h).ok());
  ASSERT_TRUE(fs().Close(Open("b", kCreate)).ok());

  EXPECT_EQ(fs().Rename(P("a"), P("b")).error(), EEXIST);
  EXPECT_EQ(Contents("b"), "") << "b was not replaced";
  EXPECT_EQ(fs().Rename(P("missing"), P("c")).error(), ENOENT);
  EXPECT_EQ(fs().Rename(P("a"), P("nodir/c")).error(), ENOENT);
  ASSERT_TRUE(fs().Rename(P("a"), P("c")).ok());
  EXPECT_FALSE(fs().Exists(P("a")));
  EXPECT_EQ(Contents("c"), "A");

  // A deleted file stays readable through a handle still open on it.
  h = Open("c", kRead);
  ASSERT_TRUE(fs().Delete(P("c")).ok());
  EXPECT_FALSE(fs().Exists(P("c")));
  EXPECT_EQ(Read(h, 0, 10), "A");
  EXPECT_TRUE(fs().Close(h).ok());
  EXPECT_EQ(fs().Delete(P("c")).error(), ENOENT);
  EXPECT_EQ(fs().Delete(place_->root()).error(), EISDIR);
}

// A file written beside its target and put in its place: the exclusive
// create, the sync, the rename that replaces.
TEST_P(FileSystemContract, WrittenBesideAndReplacedInOneStep) {
  FileHandle h = Open("old", kCreate);
  Write(h, 0, "old");
  ASSERT_TRUE(fs().Close(h).ok());
  place_->MakeDirectory(P("dir"));

  EXPECT_EQ(OpenError("old", kCreateNew), EEXIST);
  EXPECT_EQ(Contents("old"), "old") << "an exclusive create touches nothing";
  h = Open("new", kCreateNew);
  Write(h, 0, "new");
  EXPECT_TRUE(fs().Sync(h).ok());
  ASSERT_TRUE(fs().Close(h).ok());
  EXPECT_EQ(fs().Sync(h).error(), EBADF);

  EXPECT_EQ(fs().Replace(P("new"), P("dir")).error(), EISDIR);
  EXPECT_EQ(fs().Replace(P("missing"), P("old")).error(), ENOENT);
  ASSERT_TRUE(fs().Replace(P("new"), P("old")).ok());
  EXPECT_FALSE(fs().Exists(P("new")));
  EXPECT_EQ(Contents("old"), "new");
  ASSERT_TRUE(fs().Replace(P("old"), P("fresh")).ok()) << "or takes a name that is free";
  EXPECT_EQ(Contents("fresh"), "new");

  const FileHandle dir = Open("dir", kRead);
  EXPECT_TRUE(fs().Sync(dir).ok()) << "a directory's entries are synced too";
  EXPECT_TRUE(fs().Close(dir).ok());
}

// Links are never followed to clobber what they point at.
TEST(DiskFileSystem, LinksAreReplacedNeverWrittenThrough) {
  testing::ScratchDir dir;
  FileSystem& fs = DefaultFileSystem();
  const std::string target = dir / "target", link = dir / "link", dangling = dir / "dangling";
  {
    Result<FileHandle> h = fs.Open(target, kCreate);
    ASSERT_TRUE(h.ok());
    ASSERT_TRUE(fs.WriteAt(*h, 0, "kept", 4).ok());
    ASSERT_TRUE(fs.Close(*h).ok());
  }
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), dangling.c_str()), 0);

  EXPECT_EQ(fs.Open(link, kCreateNew).error(), EEXIST);
  EXPECT_EQ(fs.Open(dangling, kCreateNew).error(), EEXIST);
  EXPECT_FALSE(fs.Exists(dir / "nowhere")) << "a dangling link is not followed to create";

  Result<FileHandle> h = fs.Open(dir / "new", kCreateNew);
  ASSERT_TRUE(h.ok());
  ASSERT_TRUE(fs.Close(*h).ok());
  ASSERT_TRUE(fs.Replace(dir / "new", link).ok());
  Result<EntryInfo> replaced = fs.Stat(link, /*follow_links=*/false);
  ASSERT_TRUE(replaced.ok());
  EXPECT_FALSE(replaced->symbolic_link);
  EXPECT_EQ(fs.Stat(target, true)->size, 4u) << "the link's target is left alone";
}

// A temporary file is noted until it is renamed or deleted; a termination
// signal's handler removes what is noted then.
TEST(DiskFileSystem, TemporaryFilesGoWhenTheProgramIsEnded) {
  testing::ScratchDir dir;
  FileSystem& fs = DefaultFileSystem();
  OpenFlags temporary = kCreateNew;
  temporary.temporary = true;
  const auto create = [&](const std::string& name) {
    Result<FileHandle> h = fs.Open(dir / name, temporary);
    ASSERT_TRUE(h.ok()) << h.message();
    ASSERT_TRUE(fs.Close(*h).ok());
  };
  create("renamed.tmp");
  create("replaced.tmp");
  create("deleted.tmp");
  create("left.tmp");
  ASSERT_TRUE(fs.Rename(dir / "renamed.tmp", dir / "renamed").ok());
  ASSERT_TRUE(fs.Replace(dir / "replaced.tmp", dir / "replaced").ok());
  ASSERT_TRUE(fs.Delete(dir / "deleted.tmp").ok());
  // Files of the same names made again by someone else are not the noted ones.
  for (const char* name : {"renamed.tmp", "replaced.tmp", "deleted.tmp"}) {
    Result<FileHandle> h = fs.Open(dir / name, kCreateNew);
    ASSERT_TRUE(h.ok());
    ASSERT_TRUE(fs.Close(*h).ok());
  }

  RemoveTemporaryFilesNow();
  EXPECT_FALSE(fs.Exists(dir / "left.tmp"));
  for (const char* name : {"renamed", "replaced", "renamed.tmp", "replaced.tmp", "deleted.tmp"})
    EXPECT_TRUE(fs.Exists(dir / name)) << name;
}

// Locks belong to the handle: two handles of one program conflict as two
// programs do.
TEST_P(FileSystemContract, LocksBelongToTheHandle) {
  const FileHandle a = Open("locks", kCreate), b = Open("locks", kReadWrite);
  const FileHandle read_only = Open("locks", kRead), write_only = Open("locks", kWrite);
  auto lock = [this](FileHandle h, LockType t, uint64_t off, uint64_t len) {
    Status s = fs().Lock(h, t, off, len);
    return s.ok() ? 0 : s.error();
  };
  auto held = [this](FileHandle h, LockType t, uint64_t off, uint64_t len) {
    Result<bool> r = fs().LockedByOther(h, t, off, len);
    EXPECT_TRUE(r.ok());
    return r.ok() && *r;
  };

  EXPECT_EQ(lock(a, LockType::kExclusive, 10, 10), 0);
  EXPECT_EQ(lock(b, LockType::kExclusive, 19, 5), EAGAIN) << "one byte overlaps";
  EXPECT_EQ(lock(b, LockType::kShared, 0, 11), EAGAIN);
  EXPECT_EQ(lock(b, LockType::kExclusive, 20, 5), 0) << "the next byte is free";
  EXPECT_TRUE(held(b, LockType::kShared, 15, 1));
  EXPECT_FALSE(held(a, LockType::kExclusive, 15, 1)) << "its own lock is no other's";

  // A handle's new lock replaces its own on the bytes it covers.
  EXPECT_EQ(lock(a, LockType::kShared, 10, 10), 0);
  EXPECT_EQ(lock(b, LockType::kShared, 10, 1), 0) << "shared with shared";
  EXPECT_TRUE(held(b, LockType::kExclusive, 12, 1));
  EXPECT_EQ(lock(a, LockType::kUnlock, 12, 2), 0);
  EXPECT_FALSE(held(b, LockType::kExclusive, 12, 2)) << "unlocked in the middle";
  EXPECT_TRUE(held(b, LockType::kExclusive, 14, 1));

  // The handle's access decides which locks it may take.
  EXPECT_EQ(lock(read_only, LockType::kExclusive, 100, 1), EBADF);
  EXPECT_EQ(lock(write_only, LockType::kShared, 100, 1), EBADF);

  ASSERT_TRUE(fs().Close(a).ok());
  EXPECT_FALSE(held(b, LockType::kExclusive, 10, 10)) << "closing releases its locks";
  for (FileHandle h : {b, read_only, write_only}) EXPECT_TRUE(fs().Close(h).ok());
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, FileSystemContract, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Memory" : "Disk";
                         });

// The failures only MemFileSystem makes.
class MemFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { mem_.MakeDirectory("/d"); }
  FileHandle Create(const std::string& path) {
    Result<FileHandle> h = mem_.Open(path, kCreate);
    EXPECT_TRUE(h.ok());
    return h.ok() ? *h : -1;
  }
  int WriteError(FileHandle h, uint64_t offset, const std::string& bytes) {
    Status s = mem_.WriteAt(h, offset, bytes.data(), bytes.size());
    return s.ok() ? 0 : s.error();
  }
  MemFileSystem mem_;
};

TEST_F(MemFileSystemTest, AnyCallFailsWithTheErrnoAskedFor) {
  mem_.FailEvery(MemFileSystem::Op::kOpen, EMFILE);
  EXPECT_EQ(mem_.Open("/d/x", kCreate).error(), EMFILE);
  EXPECT_FALSE(mem_.Exists("/d/x")) << "a failed call takes no effect";
  mem_.FailEvery(MemFileSystem::Op::kOpen, 0);

  const FileHandle h = Create("/d/x");
  mem_.set_fault_hook([](const testing::FileCall& call) {
    return call.op == MemFileSystem::Op::kWrite && call.path == "/d/x" ? EIO : 0;
  });
  EXPECT_EQ(WriteError(h, 0, "abc"), EIO);
  EXPECT_EQ(mem_.ReadFile("/d/x"), "");
  mem_.set_fault_hook(nullptr);
  EXPECT_EQ(WriteError(h, 0, "abc"), 0);

  mem_.FailEvery(MemFileSystem::Op::kClose, EIO);
  EXPECT_EQ(mem_.Close(h).error(), EIO);
  EXPECT_EQ(mem_.open_handles(), 0) << "the handle is gone all the same";
}

TEST_F(MemFileSystemTest, WritesStopAfterTheKthOne) {
  const FileHandle h = Create("/d/x");
  mem_.FailWritesAfter(2);
  EXPECT_EQ(WriteError(h, 0, "one"), 0);
  EXPECT_EQ(WriteError(h, 3, "two"), 0);
  EXPECT_EQ(WriteError(h, 6, "three"), ENOSPC);
  EXPECT_EQ(WriteError(h, 0, "x"), ENOSPC);
  EXPECT_EQ(mem_.ReadFile("/d/x"), "onetwo");
  EXPECT_EQ(mem_.writes(), 2);
}

TEST_F(MemFileSystemTest, FullDiskMakesTheWriteThatDoesNotFitShort) {
  const FileHandle h = Create("/d/x");
  mem_.set_free_space(5);
  EXPECT_EQ(WriteError(h, 0, "abc"), 0);
  EXPECT_EQ(WriteError(h, 0, "ABC"), 0) << "overwriting takes no room";
  EXPECT_EQ(WriteError(h, 3, "defg"), ENOSPC);
  EXPECT_EQ(mem_.ReadFile("/d/x"), "ABCde") << "what fitted was written";
  EXPECT_EQ(WriteError(h, 5, "z"), ENOSPC);
}

TEST_F(MemFileSystemTest, GapBeforeAWriteTakesRoomToo) {
  const FileHandle h = Create("/d/x");
  mem_.set_free_space(4);
  EXPECT_EQ(WriteError(h, 8, "abc"), ENOSPC) << "the gap alone is more than the room";
  EXPECT_EQ(mem_.ReadFile("/d/x"), "");
  EXPECT_EQ(WriteError(h, 2, "abc"), ENOSPC);
  EXPECT_EQ(mem_.ReadFile("/d/x"), std::string("\0\0ab", 4));
}

TEST_F(MemFileSystemTest, ReadOnlyFileRefusesWritingWhoeverAsks) {
  mem_.WriteFile("/d/ro", "abc");
  mem_.SetReadOnly("/d/ro");
  EXPECT_EQ(mem_.Open("/d/ro", kWrite).error(), EACCES);
  EXPECT_EQ(mem_.Open("/d/ro", kReadWrite).error(), EACCES);
  Result<FileHandle> r = mem_.Open("/d/ro", kRead);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(mem_.Close(*r).ok());
}

TEST_F(MemFileSystemTest, RelativePathsFollowTheCurrentDirectory) {
  mem_.SetCurrentDirectory("/d");
  EXPECT_EQ(*mem_.CurrentDirectory(), "/d");
  mem_.WriteFile("here.txt", "x");
  EXPECT_EQ(mem_.ReadFile("/d/here.txt"), "x");
  EXPECT_EQ(mem_.ReadFile("./../d//here.txt"), "x");
}

}  // namespace
}  // namespace korvan::platform
