#include "applib/files/open_files.h"

#include <gtest/gtest.h>

namespace korvan::applib {
namespace {

TEST(OpenFiles, RegisterRefusesWhatCannotBeAFile) {
  struct Case {
    int16_t file;
    int fd;
    int32_t record_length;
  };
  for (const Case& c : {Case{0, 3, 128}, Case{-1, 3, 128}, Case{kMaxFileNumber + 1, 3, 128},
                        Case{1, -1, 128}, Case{1, 3, 0}, Case{1, 3, -5}}) {
    EXPECT_FALSE(RegisterOpenFile(c.file, c.fd, c.record_length)) << c.file;
    EXPECT_EQ(FindOpenFile(c.file), nullptr);
  }
}

TEST(OpenFiles, RegisterFindUnregister) {
  for (int16_t file : {int16_t(1), kMaxFileNumber}) {
    ASSERT_TRUE(RegisterOpenFile(file, 7, 64));
    EXPECT_FALSE(RegisterOpenFile(file, 8, 32)) << "a number in use is kept";
    const OpenFile* f = FindOpenFile(file);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fd, 7);
    EXPECT_EQ(f->record_length, 64);
    UnregisterOpenFile(file);
    EXPECT_EQ(FindOpenFile(file), nullptr);
  }
  UnregisterOpenFile(0);  // unknown numbers are ignored
  UnregisterOpenFile(kMaxFileNumber + 1);
}

}  // namespace
}  // namespace korvan::applib
