// One client process of mu_bench: opens its store, says it is ready, waits
// at the barrier until every client is, runs its pattern one request at a
// time while it times each request, and leaves its report in the current
// directory.
//
//   mu_bench --client STORE PATTERN CLIENT KEYS READY_FD GO_FD
//
// READY_FD gets one byte once the store is open; the client then starts
// when GO_FD reaches its end (the driver closes the pipe's other end).
#pragma once

namespace korvan::bench {

// argv[0] is "--client"; the exit status of the process.
int RunClient(int argc, char** argv);

}  // namespace korvan::bench
