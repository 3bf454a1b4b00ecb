#include "applib/errors/run_time_error.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace korvan::applib {
namespace {

TEST(RunTimeError, DescriptionsByNumber) {
  struct Case {
    int16_t number;
    const char* description;
  };
  for (const Case& c : {
           Case{2, "Syntax error"},
           Case{7, "Out of memory"},
           Case{14, "Out of string space"},
           Case{53, "File not found"},
           Case{56, "FIELD statement sctive"},  // as the error screen has it
           Case{62, "Input past end of file"},
           Case{72, "Disk-media error"},
           Case{75, "Path/File access error"},
           Case{76, "Path not found"},
           // Numbers outside the list.
           Case{1, "Unprintable error"},
           Case{8, "Unprintable error"},
           Case{99, "Unprintable error"},
           Case{0, "Unprintable error"},
           Case{-53, "Unprintable error"},
       }) {
    EXPECT_STREQ(RunTimeErrorDescription(c.number), c.description) << c.number;
  }
}

TEST(RunTimeError, TextTableIsOrderedAndComplete) {
  auto texts = RunTimeErrorTexts();
  ASSERT_EQ(texts.front().number, 2);
  ASSERT_EQ(texts.back().number, 76);
  for (size_t i = 1; i < texts.size(); ++i)
    EXPECT_LT(texts[i - 1].number, texts[i].number) << "entry " << i;
  for (const RunTimeErrorText& t : texts) {
    EXPECT_STREQ(RunTimeErrorDescription(t.number), t.description);
    EXPECT_STRNE(t.description, "Unprintable error");
  }
}

TEST(RunTimeError, CarriesNumberAndTheLineItWasRaisedAt) {
  uint32_t raised_at = 0;
  try {
    raised_at = __LINE__ + 1;
    throw RunTimeError(rte::kDiskFull);
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.number(), 61);
    EXPECT_EQ(e.line(), raised_at);
    EXPECT_NE(std::strstr(e.where().file_name(), "run_time_error_test"), nullptr);
    EXPECT_NE(std::string(e.what()).find("Disk full"), std::string::npos) << e.what();
  }
}

TEST(RunTimeError, ErrnoOfTheFileLayerToNumbers) {
  struct Case {
    int err;
    int16_t number;
  };
  for (const Case& c : {
           Case{ENOENT, 53},       Case{ENOTDIR, 76},     Case{EACCES, 70},
           Case{EPERM, 70},        Case{EROFS, 70},       Case{EAGAIN, 70},
           Case{ENOSPC, 61},       Case{EDQUOT, 61},      Case{EFBIG, 61},
           Case{EIO, 57},          Case{ENOMEM, 7},       Case{EMFILE, 67},
           Case{ENFILE, 67},       Case{EEXIST, 58},      Case{EXDEV, 74},
           Case{ENAMETOOLONG, 64}, Case{EBADF, 52},       Case{ENXIO, 68},
           Case{ETIMEDOUT, 24},    Case{EISDIR, 75},      Case{EBUSY, 75},
           Case{ENOTEMPTY, 75},    Case{ELOOP, 75},       Case{EPROTO, 75},
       }) {
    int16_t n = RunTimeErrorForErrno(c.err);
    EXPECT_EQ(n, c.number) << std::strerror(c.err);
    EXPECT_STRNE(RunTimeErrorDescription(n), "Unprintable error");
  }
}

}  // namespace
}  // namespace korvan::applib
