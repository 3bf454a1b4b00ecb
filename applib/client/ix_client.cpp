#include "applib/client/ix_client.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "applib/client/client_variables.h"
#include "applib/strings/strings.h"

namespace korvan::applib {
namespace {

using index::kFileNameSize;
using index::kKeySize;

// Keeps one request in flight on the program's connection at a time: two
// callers on one socket would otherwise take each other's replies.
constinit std::mutex link_mutex;

ClientBlock& Block() { return client_variables.request_block; }

void CopyText(const std::string& text, uint8_t* dst, size_t size) {
  std::memcpy(dst, text.data(), std::min(text.size(), size));
}

// The entries' common steps: function code, then the call.
void Call(int16_t function) {
  Block().function = function;
  IXCALL();
}

void SetKey(int16_t channel, const std::string& key, int16_t rec) {
  ClientBlock& b = Block();
  b.channel = channel;
  b.key_in = key;
  b.record_in = rec;
}

void KeyResult(std::string& keyout, int16_t& recout, int16_t& err) {
  const ClientBlock& b = Block();
  keyout = b.key_out;
  recout = b.record_out;
  err = b.error;
}

}  // namespace

void IxUseService(const std::string& socket_path) {
  std::lock_guard<std::mutex> hold(link_mutex);
  client_variables.service_link = std::make_unique<ServiceLink>(socket_path);
}

void IxUseInProcess(InProcessService* service) {
  std::lock_guard<std::mutex> hold(link_mutex);
  client_variables.in_process_service = service;
}

void IXJUMP(index::RequestBlock& block) {
  std::lock_guard<std::mutex> hold(link_mutex);
  if (InProcessService* service = client_variables.in_process_service) {
    service->Serve(block);
    return;
  }
  std::unique_ptr<ServiceLink>& link = client_variables.service_link;
  if (link == nullptr) link = std::make_unique<ServiceLink>();
  // The error code tells the program that the request did not happen; the
  // reason is for tools that hold a link of their own.
  (void)link->Call(block);
}

void IXCALL() {
  ClientBlock& b = Block();
  PADR(b.file_name, b.file_name, int16_t(kFileNameSize), 0);
  PADR(b.duplicate_flag, b.duplicate_flag, 1, 'U');
  PADR(b.key_in, b.key_in, int16_t(kKeySize), 0);
  PADR(b.key_out, b.key_out, int16_t(kKeySize), 0);

  index::RequestBlock r;
  CopyText(b.file_name, r.file_name, kFileNameSize);
  r.duplicate_flag = uint8_t(b.duplicate_flag[0]);
  r.channel = b.channel;
  r.key_length = b.key_length;
  r.function = b.function;
  CopyText(b.key_in, r.key_in, kKeySize);
  r.record_in = b.record_in;
  CopyText(b.key_out, r.key_out, kKeySize);
  r.record_out = b.record_out;
  r.error = b.error;

  IXJUMP(r);

  b.duplicate_flag.assign(1, char(r.duplicate_flag));
  b.channel = r.channel;
  b.key_length = r.key_length;
  b.key_out.assign(reinterpret_cast<const char*>(r.key_out), kKeySize);
  b.record_out = r.record_out;
  b.error = r.error;
  // The first key-length characters: none for a length below 1, all 110 for
  // one above.
  b.key_out.resize(std::min<size_t>(kKeySize, b.key_length > 0 ? size_t(b.key_length) : 0));
}

void IXCREATE(const std::string& name, const int16_t& dups, const int16_t& keylen, int16_t& err) {
  ClientBlock& b = Block();
  b.file_name = name;
  b.duplicate_flag = dups == 0 ? "U" : "D";
  b.key_length = keylen;
  Call(index::kCreate);
  err = b.error;
}

void IXCREATEK(const std::string& name, const int16_t& dups, const std::string& key,
               int16_t& err) {
  ClientBlock& b = Block();
  b.file_name = "?" + name;
  b.duplicate_flag = dups == 0 ? "U" : "D";
  b.key_length = 1;
  b.key_in = key;
  Call(index::kCreate);
  err = b.error;
}

void IXOPEN(const std::string& name, int16_t& channel, int16_t& dups, int16_t& keylen,
            int16_t& err) {
  ClientBlock& b = Block();
  b.file_name = name;
  b.channel = channel;
  Call(index::kOpen);
  channel = b.channel;
  dups = b.duplicate_flag == "U" || b.duplicate_flag == "u" ? 0 : 1;
  keylen = b.key_length;
  err = b.error;
}

void IXCLOSE(const int16_t& channel) {
  Block().channel = channel;
  Call(index::kClose);
}

void IXREAD(const int16_t& channel, const std::string& key, int16_t& rec, int16_t& err) {
  SetKey(channel, key, rec);
  Call(index::kReadKey);
  rec = Block().record_out;
  err = Block().error;
}

void IXREADGE(const int16_t& channel, const std::string& key, const int16_t& rec,
              std::string& keyout, int16_t& recout, int16_t& err) {
  SetKey(channel, key, rec);
  Call(index::kReadKeyOrNext);
  KeyResult(keyout, recout, err);
}

void IXNEXT(const int16_t& channel, std::string& keyout, int16_t& recout, int16_t& err) {
  Block().channel = channel;
  Call(index::kNext);
  KeyResult(keyout, recout, err);
}

void IXPREV(const int16_t& channel, std::string& keyout, int16_t& recout, int16_t& err) {
  Block().channel = channel;
  Call(index::kPrevious);
  KeyResult(keyout, recout, err);
}

void IXWRITE(const int16_t& channel, const std::string& key, const int16_t& rec, int16_t& err) {
  SetKey(channel, key, rec);
  Call(index::kWriteKey);
  err = Block().error;
}

void IXDELETE(const int16_t& channel, const std::string& key, const int16_t& rec, int16_t& err) {
  SetKey(channel, key, rec);
  Call(index::kDeleteKey);
  err = Block().error;
}

void IXNEXTK(const int16_t& channel, const std::string& key, const int16_t& rec,
             std::string& keyout, int16_t& recout, int16_t& err) {
  SetKey(channel, key, rec);
  Call(index::kNextFromKey);
  KeyResult(keyout, recout, err);
}

void IXCLOSEALL() { Call(index::kCloseAll); }

void IXPREVK(const int16_t& channel, const std::string& key, const int16_t& rec,
             std::string& keyout, int16_t& recout, int16_t& err) {
  SetKey(channel, key, rec);
  Call(index::kPreviousFromKey);
  KeyResult(keyout, recout, err);
}

void IXREWRITE(const int16_t& channel, const std::string& key, const int16_t& rec,
               int16_t& err) {
  SetKey(channel, key, rec);
  Call(index::kRewriteRecord);
  err = Block().error;
}

}  // namespace korvan::applib
