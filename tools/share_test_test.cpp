// The share test between runs in threads of this process on a local
// directory, where every run sees the one page cache (sharing is safe), and
// with one run's file access through a client that keeps pages or sizes
// across the lock (index/testing/caching_client_file_api.h): every run then
// says not safe, and the one that read stale bytes says which.
#include "tools/share_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "index/testing/caching_client_file_api.h"
#include "platform/testing/scratch_dir.h"

namespace korvan::tools {
namespace {

using index::testing::CachingClientFileApi;

// One machine's run: its own file layer, perhaps through a caching client.
struct Machine {
  index::PosixFileApi posix;
  std::unique_ptr<CachingClientFileApi> client;
  ShareTestResult result;

  index::FileApi& files() { return client ? static_cast<index::FileApi&>(*client) : posix; }
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

// Runs `runs` share tests at once in `dir`; `configure` may give run i a
// caching client.
std::vector<std::unique_ptr<Machine>> ShareAtOnce(const std::string& dir, int runs,
                                               const std::function<void(int, Machine&)>& configure) {
  std::vector<std::unique_ptr<Machine>> all;
  for (int i = 0; i < runs; ++i) {
    all.push_back(std::make_unique<Machine>());
    configure(i, *all.back());
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < runs; ++i)
    threads.emplace_back([&, i] {
      all[i]->result = RunShareTest({.dir = dir, .timeout_seconds = 20, .round_pause_ms = 0,
                                     .host = "machine" + std::to_string(i)},
                                    all[i]->files(), platform::DefaultFileSystem());
    });
  for (std::thread& t : threads) t.join();
  return all;
}

TEST(ShareTest, RunsOnALocalDirectoryFindSharingSafeAndLeaveNothing) {
  for (int runs : {2, 3}) {
    platform::testing::ScratchDir dir;
    for (auto& run : ShareAtOnce(dir.path(), runs, [](int, Machine&) {})) {
      EXPECT_EQ(run->result.verdict, ShareVerdict::kSafe) << runs << " runs:\n" << Joined(run->result.lines);
      EXPECT_NE(Joined(run->result.lines).find(std::to_string(runs) + " runs"), std::string::npos);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << runs << " runs";
  }
}

TEST(ShareTest, AClientThatFailsTheLockMakesEveryRunSayNotSafe) {
  struct Case {
    const char* what;
    std::function<void(CachingClientFileApi&)> client;
    const char* finding;
  };
  const Case cases[] = {
      {"pages kept across the lock", [](CachingClientFileApi& c) { c.set_ignores_revalidate(true); },
       "not safe: stale reads: "},
      {"a grown size never learnt", [](CachingClientFileApi& c) { c.set_refreshes_to_learn_size(0); },
       "not safe: short reads: "},
  };
  for (const Case& c : cases) {
    platform::testing::ScratchDir dir;
    auto runs = ShareAtOnce(dir.path(), 2, [&](int i, Machine& run) {
      if (i != 1) return;
      run.client = std::make_unique<CachingClientFileApi>(run.posix);
      c.client(*run.client);
    });
    const std::string cached = Joined(runs[1]->result.lines), plain = Joined(runs[0]->result.lines);
    EXPECT_EQ(runs[1]->result.verdict, ShareVerdict::kNotSafe) << c.what << ":\n" << cached;
    EXPECT_NE(cached.find(c.finding), std::string::npos) << c.what << ":\n" << cached;
    EXPECT_EQ(runs[0]->result.verdict, ShareVerdict::kNotSafe) << c.what << ":\n" << plain;
    EXPECT_NE(plain.find("not safe: the run on machine1 found sharing unsafe"), std::string::npos)
        << c.what << ":\n" << plain;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.what;
  }
}

TEST(ShareTest, ARunAloneFindsNoPartnerAndRemovesItsName) {
  platform::testing::ScratchDir dir;
  index::PosixFileApi files;
  const ShareTestResult r = RunShareTest({.dir = dir.path(), .timeout_seconds = 1, .host = "alone"},
                                         files, platform::DefaultFileSystem());
  EXPECT_EQ(r.verdict, ShareVerdict::kNoPartner);
  EXPECT_NE(Joined(r.lines).find("no partner: no other run"), std::string::npos) << Joined(r.lines);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace korvan::tools
