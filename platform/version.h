// The release of the project's programs, as their --version prints it.
// KORVAN_VERSION comes from the build (target korvan_version).
#pragma once

#include <cstdio>

namespace korvan::platform {

inline constexpr const char kVersion[] = KORVAN_VERSION;

// "PROGRAM (KORVAN for Linux) VERSION" and a newline on standard output.
inline void PrintVersion(const char* program) {
  std::printf("%s (KORVAN for Linux) %s\n", program, kVersion);
}

}  // namespace korvan::platform
