#include "platform/keyboard.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace korvan::platform {
namespace {

// Key bytes through a pipe; a second pipe stands for the resize signal.
class PipeInput : public KeyboardInput {
 public:
  PipeInput() {
    EXPECT_EQ(pipe2(keys_, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(wake_, O_CLOEXEC | O_NONBLOCK), 0);
  }
  ~PipeInput() override {
    for (int fd : {keys_[0], keys_[1], wake_[0], wake_[1]}) {
      if (fd >= 0) close(fd);
    }
  }

  void Type(const std::string& bytes) {
    ASSERT_EQ(write(keys_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void Hangup() {
    close(keys_[1]);
    keys_[1] = -1;
  }
  void Wake() { ASSERT_EQ(write(wake_[1], "w", 1), 1); }

  int input_fd() override { return keys_[0]; }
  int wake_fd() override { return wake_[0]; }
  void Refresh() override {
    char buf[16];
    while (read(wake_[0], buf, sizeof buf) > 0) ++wakes;
    ++refreshes;
  }

  int refreshes = 0;
  int wakes = 0;

 private:
  int keys_[2] = {-1, -1};
  int wake_[2] = {-1, -1};
};

TEST(KeyboardTest, KeysWithoutWaiting) {
  PipeInput input;
  Keyboard kb(&input);
  PcKey key;
  EXPECT_FALSE(kb.KeyReady());
  EXPECT_FALSE(kb.TakeKey(&key));

  input.Type("a\x1bOP");
  EXPECT_TRUE(kb.KeyReady());
  EXPECT_TRUE(kb.KeyReady()) << "asking takes nothing";
  ASSERT_TRUE(kb.TakeKey(&key));
  EXPECT_EQ(key.bytes(), "a");
  ASSERT_TRUE(kb.TakeKey(&key));
  EXPECT_EQ(key.bytes(), std::string("\0;", 2));
  EXPECT_FALSE(kb.TakeKey(&key));
  EXPECT_GT(input.refreshes, 0) << "a program that polls is waiting: the screen is shown";
}

TEST(KeyboardTest, WaitEndsWithAKeyATimeoutOrTheEndOfInput) {
  PipeInput input;
  Keyboard kb(&input);
  PcKey key;
  EXPECT_EQ(kb.WaitKey(0, &key), KeyWait::kTimeout);
  EXPECT_EQ(kb.WaitKey(20, &key), KeyWait::kTimeout);

  input.Type("\x1b[6~\r");
  ASSERT_EQ(kb.WaitKey(-1, &key), KeyWait::kKey);
  EXPECT_EQ(key, PcKey::Extended(scan::kPageDown));
  ASSERT_EQ(kb.WaitKey(-1, &key), KeyWait::kKey);
  EXPECT_EQ(key, PcKey::Char(13));

  input.Type("z");
  input.Hangup();
  ASSERT_EQ(kb.WaitKey(-1, &key), KeyWait::kKey) << "keys typed before the end still arrive";
  EXPECT_EQ(key, PcKey::Char('z'));
  EXPECT_EQ(kb.WaitKey(-1, &key), KeyWait::kEnd);
}

TEST(KeyboardTest, LoneEscArrivesAfterTheEscapeTimeout) {
  PipeInput input;
  Keyboard kb(&input);
  PcKey key;
  input.Type("\x1b");
  ASSERT_EQ(kb.WaitKey(5000, &key), KeyWait::kKey);
  EXPECT_EQ(key, PcKey::Char(27));

  // Esc followed at once by a letter: two keys, not a sequence.
  input.Type("\x1bq");
  ASSERT_EQ(kb.WaitKey(5000, &key), KeyWait::kKey);
  EXPECT_EQ(key, PcKey::Char(27));
  ASSERT_EQ(kb.WaitKey(5000, &key), KeyWait::kKey);
  EXPECT_EQ(key, PcKey::Char('q'));

  // A wait shorter than the escape timeout may end first; the Esc stays.
  Keyboard slow(&input, 60000);
  input.Type("\x1b");
  EXPECT_EQ(slow.WaitKey(10, &key), KeyWait::kTimeout);
  input.Type("[B");
  ASSERT_EQ(slow.WaitKey(5000, &key), KeyWait::kKey);
  EXPECT_EQ(key, PcKey::Extended(scan::kDown));
}

TEST(KeyboardTest, WakeUpRefreshesTheScreenAndKeepsWaiting) {
  PipeInput input;
  Keyboard kb(&input);
  PcKey key;
  input.Wake();
  EXPECT_EQ(kb.WaitKey(50, &key), KeyWait::kTimeout);
  EXPECT_EQ(input.wakes, 1);
}

TEST(KeyboardTest, FlushDiscardsWhatHasArrived) {
  PipeInput input;
  Keyboard kb(&input);
  PcKey key;
  input.Type("abc\x1b[A");
  EXPECT_TRUE(kb.KeyReady());
  kb.Flush();
  EXPECT_FALSE(kb.TakeKey(&key));
  input.Type("d");
  ASSERT_TRUE(kb.TakeKey(&key));
  EXPECT_EQ(key, PcKey::Char('d'));
}

TEST(KeyboardTest, NoKeyboardEndsEveryWait) {
  struct None : KeyboardInput {
    int input_fd() override { return -1; }
    int wake_fd() override { return -1; }
    void Refresh() override {}
  } none;
  Keyboard kb(&none);
  PcKey key;
  EXPECT_FALSE(kb.KeyReady());
  EXPECT_EQ(kb.WaitKey(-1, &key), KeyWait::kEnd);
}

}  // namespace
}  // namespace korvan::platform
