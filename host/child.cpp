#include "host/child.h"

#include <spawn.h>

#include <cstring>

extern char** environ;

namespace korvan::host {

std::vector<std::string> ChildEnvironment(const std::string& socket_path) {
  constexpr std::string_view kName = "KELM_SOCKET=";
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::strncmp(*entry, kName.data(), kName.size()) != 0) environment.emplace_back(*entry);
  environment.push_back(std::string(kName) + socket_path);
  return environment;
}

pid_t StartChild(const std::string& path, const std::vector<std::string>& args,
                 const std::vector<std::string>& environment, const sigset_t& mask,
                 const sigset_t& defaults) {
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return -1;
  pid_t pid = -1;
  if (posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0 ||
      posix_spawnattr_setsigmask(&attr, &mask) != 0 ||
      posix_spawnattr_setsigdefault(&attr, &defaults) != 0 ||
      posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), envp.data()) != 0)
    pid = -1;
  posix_spawnattr_destroy(&attr);
  return pid;
}

}  // namespace korvan::host
