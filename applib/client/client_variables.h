// The index-service client's own variables: everything its request entries
// keep between requests, in one place apart from the library's shared
// variables (applib/shared_variables.h), so that the installed client
// (libkorvan-client) holds no screen, keyboard or file state. A program
// has one set, so the library's IXFATAL shows the very request block that
// the entries filled. Single-threaded like the suite's programs, but for
// the connection, which IXJUMP keeps under a lock of its own.
#pragma once

#include <memory>

#include "applib/client/client_state.h"
#include "applib/client/service_link.h"

namespace korvan::applib {

struct ClientVariables {
  // The client request block (client/ix_client.h).
  ClientBlock request_block;
  // The connection to the index service; made at the first request.
  std::unique_ptr<ServiceLink> service_link;
  // When set, the service inside the program that takes the requests
  // instead (not owned; IxUseInProcess).
  InProcessService* in_process_service = nullptr;
};

// The program's one set; starts as ClientVariables{} before any code runs.
extern constinit ClientVariables client_variables;

// Back to the state the program started in: the request block emptied, the
// service connection dropped, requests to the socket again. For test
// fixtures; the library's ResetSharedVariables() calls it too.
void ResetClientVariables();

}  // namespace korvan::applib
