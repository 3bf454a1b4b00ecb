// kv run as a real process on chains of kv_probe (see testing/kv_probe.cpp),
// reachable on PATH as "probe" and as the 11-character "elevenchars".

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/scratch_dir.h"

namespace {

using Entry = std::map<std::string, std::string>;  // one probe run's fields

struct KvRun {
  bool exited = false;  // false when kv had to be killed
  int exit_code = -1;
  std::string out, err;
  std::vector<Entry> runs;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kNoNameBytes(22, '0');

class KvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    ASSERT_TRUE(dir_.MakeDir("bin"));
    ASSERT_TRUE(dir_.MakeDir("work"));
    for (const char* name : {"probe", "elevenchars"})
      ASSERT_EQ(symlink(KV_PROBE_BINARY, (dir_ / "bin/" + name).c_str()), 0);
  }

  // Runs `kv args...` in an empty directory with PATH set to the probes,
  // the probes following `plan`, one line per run.
  KvRun Kv(const std::vector<std::string>& args, const std::vector<std::string>& plan = {}) {
    {
      std::ofstream p(dir_ / "plan");
      for (const std::string& line : plan) p << line << '\n';
    }
    std::filesystem::remove(dir_ / "log");
    std::vector<std::string> env_strings = {
        "PATH=" + (dir_ / "bin"),
        "KV_PROBE_LOG=" + (dir_ / "log"),
        "KV_PROBE_PLAN=" + (dir_ / "plan"),
    };
    std::vector<std::string> argv_strings = {KV_BINARY};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& s : argv_strings) argv.push_back(s.data());
    for (std::string& s : env_strings) envp.push_back(s.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const std::string work = dir_ / "work", out = dir_ / "out", err = dir_ / "err";

    KvRun run;
    pid_t pid = fork();
    if (pid == 0) {
      int in_fd = open("/dev/null", O_RDONLY);
      int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in_fd < 0 || out_fd < 0 || err_fd < 0 || chdir(work.c_str()) != 0) _exit(127);
      dup2(in_fd, 0);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      execve(KV_BINARY, argv.data(), envp.data());
      _exit(127);
    }
    if (pid < 0) return run;

    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return run;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.exited = WIFEXITED(status);
    run.exit_code = run.exited ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    std::istringstream log(ReadFile(dir_ / "log"));
    for (std::string line; std::getline(log, line);) {
      Entry e;
      std::istringstream fields(line);
      for (std::string f; fields >> f;) {
        size_t eq = f.find('=');
        e[f.substr(0, eq)] = f.substr(eq + 1);
      }
      run.runs.push_back(e);
    }
    return run;
  }

  // kv ended by itself with exit code 0, nothing on standard output, `err`
  // on standard error.
  static void ExpectQuietSuccess(const KvRun& run, const std::string& err = "") {
    ASSERT_TRUE(run.exited) << "kv did not finish";
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, err);
  }

  korvan::platform::testing::ScratchDir dir_;
};

// kv ends as a shell would after the last program of the chain: with its
// exit status, 128 + N after signal N, 127 for a program not found, 126 for
// one that cannot run, 2 with no program named. Standard output stays
// empty; standard error says which program did not run and why, on a line
// of its own.
TEST_F(KvTest, ExitStatusIsThatOfTheLastProgram) {
  ASSERT_TRUE(dir_.MakeFile("work/plain", 0644));
  const std::string not_found = "\nkv: NOSUCH: program not found\n";
  const std::string not_executable = "\nkv: PLAIN: not an executable file\n";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> plan;
    int exit_code;
    size_t runs;
    std::string err;
  } cases[] = {
      {{"PROBE"}, {"|0"}, 0, 1, ""},
      {{"PROBE"}, {"|3"}, 3, 1, ""},
      {{"PROBE"}, {"PROBE|3", "|0"}, 0, 2, ""},  // the last program's, not the worst
      {{"PROBE"}, {"PROBE|0", "|4"}, 4, 2, ""},
      {{"PROBE"}, {"PROBE|0", "|s15"}, 128 + 15, 2, ""},
      {{"PROBE"}, {"NOSUCH|0"}, 127, 1, not_found},
      {{"PROBE"}, {"PLAIN|5"}, 126, 1, not_executable},
      {{"NOSUCH"}, {}, 127, 0, not_found},
      {{"NOSUCH", "ABC"}, {}, 127, 0, not_found},
      {{"PLAIN"}, {}, 126, 0, not_executable},
      {{""}, {}, 127, 0, "\nkv: : empty name\n"},
      {{}, {}, 2, 0, "kv: no program named; kv --help tells how to name one\n"},
  };
  for (const Case& c : cases) {
    const std::string what = c.args.empty() ? "no argument" : c.args[0] + " " +
                             (c.plan.empty() ? "" : c.plan.back());
    KvRun run = Kv(c.args, c.plan);
    ASSERT_TRUE(run.exited) << what;
    EXPECT_EQ(run.exit_code, c.exit_code) << what;
    EXPECT_EQ(run.out, "") << what;
    EXPECT_EQ(run.err, c.err) << what;
    EXPECT_EQ(run.runs.size(), c.runs) << what;
  }
}

TEST_F(KvTest, ParameterStartsTheAreaAndPassesFromChildToChild) {
  KvRun run = Kv({"PROBE", "ABC", "IGNORED"}, {"PROBE|0|XYZ", "PROBE|0", "|0"});
  ExpectQuietSuccess(run);
  ASSERT_EQ(run.runs.size(), 3u);
  EXPECT_EQ(run.runs[0]["param"], "ABC");
  EXPECT_EQ(run.runs[0]["tail"], "zero");  // exactly "ABC\0" was written
  EXPECT_EQ(run.runs[1]["param"], "XYZ");
  EXPECT_EQ(run.runs[2]["param"], "XYZ");
}

TEST_F(KvTest, AreaStaysZeroWithoutParameterAndLongOneIsCut) {
  KvRun none = Kv({"PROBE"});
  ExpectQuietSuccess(none);
  ASSERT_EQ(none.runs.size(), 1u);
  EXPECT_EQ(none.runs[0]["param"], "");
  EXPECT_EQ(none.runs[0]["tail"], "zero");

  KvRun long_one = Kv({"PROBE", std::string(2000, 'q')});
  ExpectQuietSuccess(long_one);
  ASSERT_EQ(long_one.runs.size(), 1u);
  EXPECT_EQ(long_one.runs[0]["param"], std::string(1038, 'q'));
}

TEST_F(KvTest, EveryChildGetsTheSameTwoNumbersAndAZeroedNameField) {
  // Each child names itself, so the name field it finds was cleared by kv.
  KvRun run = Kv({"probe.exe"}, {"PROBE|0", "Probe|0", "probe|0", "|0"});
  ExpectQuietSuccess(run);
  ASSERT_EQ(run.runs.size(), 4u);
  const std::string fd = run.runs[0]["fd"];
  EXPECT_FALSE(fd.empty());
  EXPECT_EQ(fd.find_first_not_of("0123456789"), std::string::npos) << fd;
  EXPECT_TRUE(fd == "0" || fd[0] != '0') << fd;
  for (Entry& e : run.runs) {
    EXPECT_EQ(e["prog"], "probe");
    EXPECT_EQ(e["args"], "2");
    EXPECT_EQ(e["fd"], fd);
    EXPECT_EQ(e["off"], "0");
    EXPECT_EQ(e["map"], "ok");
    EXPECT_EQ(e["name"], kNoNameBytes);
  }
}

TEST_F(KvTest, ElevenCharacterNameNeedsNoTerminator) {
  // The parameter text follows the name field directly: read as a C string
  // the name would be "ELEVENCHARSABC".
  KvRun run = Kv({"PROBE", "ABC"}, {"ELEVENCHARS|0", "|0"});
  ExpectQuietSuccess(run);
  ASSERT_EQ(run.runs.size(), 2u);
  EXPECT_EQ(run.runs[1]["prog"], "elevenchars");
  EXPECT_EQ(run.runs[1]["name"], kNoNameBytes);
  EXPECT_EQ(run.runs[1]["param"], "ABC");
}

TEST_F(KvTest, HelpAndVersionRunNothing) {
  for (const auto& [arg, text] : std::vector<std::pair<std::string, std::string>>{
           {"--help", "Usage: kv PROGRAM [PARAMETER]"},
           {"-h", "Usage: kv PROGRAM [PARAMETER]"},
           {"--version", "kv (KORVAN for Linux) "}}) {
    KvRun run = Kv({arg});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out.rfind(text, 0), 0u) << run.out;
    EXPECT_TRUE(run.runs.empty());
  }
}

}  // namespace
