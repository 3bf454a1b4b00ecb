// The program's client of the index service: one request block kept between
// requests, the common wrapper IXCALL, the call IXJUMP through the service
// socket, and one entry per kind of request. Entries set only the fields
// they name; every other field goes out as the previous request left it.
// Error codes are handed back unjudged; kNoService (-1) means the request
// did not reach a service. The request block, the codes and their names and
// texts are those of index/request.h. Installed as <korvan/client.hpp>, so
// it includes nothing of the project but index/request.h.
#pragma once

#include <cstdint>
#include <string>

#include "index/request.h"

namespace korvan::applib {

using index::kNoService;
class InProcessService;  // applib/client/client_state.h

// The program's one client request block is client_variables.request_block
// (applib/client/client_variables.h).

// Sends later requests to the socket at `socket_path` (empty: the one named
// by KELM_SOCKET, read again at the next connection). Drops the current
// connection; the next request connects anew.
void IxUseService(const std::string& socket_path);

// Performs the request held in the client request block: file name padded or cut to 40
// bytes with zeros, duplicate flag to 1 byte ("U" when empty), key in and
// key out to 110 bytes with zeros; then the call, then key out cut to the
// key length returned. Nothing is checked.
void IXCALL();

// Sends later requests to `service`, inside the program, in place of the
// socket (nullptr: the socket again). The service must outlive its use.
void IxUseInProcess(InProcessService* service);

// One request through the program's service connection: the ten fields go
// out as they are, the six written-back fields come back. With no service
// reachable only `block.error` changes, to kNoService. One request is in
// flight at a time, whichever thread calls.
void IXJUMP(index::RequestBlock& block);

// The entries. dups: 0 unique keys, otherwise duplicate keys allowed.
void IXCREATE(const std::string& name, const int16_t& dups, const int16_t& keylen, int16_t& err);
// Sends the name with "?" before it, key length 1 and `key` as key in.
void IXCREATEK(const std::string& name, const int16_t& dups, const std::string& key,
               int16_t& err);
void IXOPEN(const std::string& name, int16_t& channel, int16_t& dups, int16_t& keylen,
            int16_t& err);
// The error code of the request stays in the client request block.
void IXCLOSE(const int16_t& channel);
void IXREAD(const int16_t& channel, const std::string& key, int16_t& rec, int16_t& err);
void IXREADGE(const int16_t& channel, const std::string& key, const int16_t& rec,
              std::string& keyout, int16_t& recout, int16_t& err);
void IXNEXT(const int16_t& channel, std::string& keyout, int16_t& recout, int16_t& err);
void IXPREV(const int16_t& channel, std::string& keyout, int16_t& recout, int16_t& err);
void IXWRITE(const int16_t& channel, const std::string& key, const int16_t& rec, int16_t& err);
void IXDELETE(const int16_t& channel, const std::string& key, const int16_t& rec, int16_t& err);
void IXNEXTK(const int16_t& channel, const std::string& key, const int16_t& rec,
             std::string& keyout, int16_t& recout, int16_t& err);
// The error code of the request stays in the client request block.
void IXCLOSEALL();
void IXPREVK(const int16_t& channel, const std::string& key, const int16_t& rec,
             std::string& keyout, int16_t& recout, int16_t& err);
void IXREWRITE(const int16_t& channel, const std::string& key, const int16_t& rec,
               int16_t& err);

}  // namespace korvan::applib
