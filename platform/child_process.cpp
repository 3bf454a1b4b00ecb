#include "platform/child_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_call.h"

extern char** environ;

namespace korvan::platform {
namespace {

// posix_spawn's attributes, destroyed with their owner.
class SpawnAttributes {
 public:
  SpawnAttributes() : error_(posix_spawnattr_init(&attr_)) {}
  ~SpawnAttributes() {
    if (error_ == 0) posix_spawnattr_destroy(&attr_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  // 0, or the error of the first call that failed.
  int Apply(const StartOptions& options) {
    short flags = 0;
    if (error_ == 0 && options.mask != nullptr) {
      flags |= POSIX_SPAWN_SETSIGMASK;
      error_ = posix_spawnattr_setsigmask(&attr_, options.mask);
    }
    if (error_ == 0 && options.defaults != nullptr) {
      flags |= POSIX_SPAWN_SETSIGDEF;
      error_ = posix_spawnattr_setsigdefault(&attr_, options.defaults);
    }
    if (error_ == 0) error_ = posix_spawnattr_setflags(&attr_, flags);
    return error_;
  }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  int error_;
};

}  // namespace

CStringArray::CStringArray(const std::vector<std::string>& strings) {
  pointers_.reserve(strings.size() + 1);
  for (const std::string& s : strings) pointers_.push_back(const_cast<char*>(s.c_str()));
  pointers_.push_back(nullptr);
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

void SetEnvironmentEntry(std::vector<std::string>& environment, std::string_view name,
                         std::optional<std::string_view> value) {
  std::erase_if(environment, [name](const std::string& entry) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
  });
  if (value) environment.push_back(std::string(name) + "=" + std::string(*value));
}

Result<pid_t> StartProgram(const std::string& path, const std::vector<std::string>& args,
                           const StartOptions& options) {
  SpawnAttributes attributes;
  if (int err = attributes.Apply(options); err != 0)
    return SystemFailure("cannot prepare to start " + path, err);
  const CStringArray argv(args);
  std::optional<CStringArray> envp;
  if (options.environment != nullptr) envp.emplace(*options.environment);
  pid_t pid = -1;
  const int err = posix_spawn(&pid, path.c_str(), nullptr, attributes.get(), argv.data(),
                              envp ? envp->data() : environ);
  if (err != 0) return SystemFailure("cannot start " + path, err);
  return pid;
}

Result<int> WaitForProgram(pid_t pid) {
  int status = 0;
  if (RetryOnInterrupt([&] { return waitpid(pid, &status, 0); }) < 0)
    return SystemFailure("waitpid");
  return status;
}

int ExitStatus(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : kExitCannotRun;
}

int StartFailureStatus(int error) {
  return error == ENOENT || error == ENOTDIR ? kExitNotFound : kExitCannotRun;
}

Failure ReplaceProgram(const std::string& path, const std::vector<std::string>& args) {
  const CStringArray argv(args);
  execv(path.c_str(), argv.data());
  return SystemFailure("cannot run " + path);
}

}  // namespace korvan::platform
