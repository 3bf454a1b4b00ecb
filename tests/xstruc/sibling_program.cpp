// Stands in for a sibling program of the suite in the whole-program tests
// of xstruc's menu. At its start it writes what it found to "sibling.txt"
// in the current directory: its name (argv[0]), its process id, the
// descriptors it has open above 2, and KELM_SOCKET. It then writes
// "SIBLING STARTED" at row 21, column 30 of its terminal without clearing
// anything, and ends (exit code 0) at the first line typed.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  std::string fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(dir)) {
      const int fd = std::atoi(e->d_name);
      if (fd > 2 && fd != dirfd(dir)) fds += " " + std::to_string(fd);
    }
    closedir(dir);
  }
  const char* socket = std::getenv("KELM_SOCKET");
  if (FILE* out = std::fopen("sibling.txt", "w")) {
    std::fprintf(out, "name=%s\npid=%d\nfds=%s\nsocket=%s\n", argc > 0 ? argv[0] : "",
                 int(getpid()), fds.c_str(), socket != nullptr ? socket : "");
    std::fclose(out);
  }
  const char mark[] = "\x1b[21;30HSIBLING STARTED";
  if (write(1, mark, sizeof mark - 1) < 0) return 1;
  char c;
  while (read(0, &c, 1) == 1 && c != '\n') {
  }
  return 0;
}
