#include "applib/client/ix_client_c.h"

#include <cstddef>
#include <cstring>

#include "applib/client/ix_client.h"

namespace {

using korvan::index::RequestBlock;

static_assert(sizeof(korvan_ix_block) == 274);
static_assert(offsetof(korvan_ix_block, channel) == 42);
static_assert(offsetof(korvan_ix_block, key_in) == 48);
static_assert(offsetof(korvan_ix_block, record_in) == 158);
static_assert(offsetof(korvan_ix_block, key_out) == 160);
static_assert(offsetof(korvan_ix_block, error) == 272);
static_assert(sizeof korvan_ix_block::key_out == korvan::index::kKeySize);
static_assert(KORVAN_IX_NO_SERVICE == korvan::applib::kNoService);

}  // namespace

extern "C" int korvan_ix_request(korvan_ix_block* c) {
  if (c == nullptr) return KORVAN_IX_NO_SERVICE;
  RequestBlock r;
  std::memcpy(r.file_name, c->file_name, sizeof r.file_name);
  r.duplicate_flag = c->duplicate_flag;
  r.channel = c->channel;
  r.key_length = c->key_length;
  r.function = c->function;
  std::memcpy(r.key_in, c->key_in, sizeof r.key_in);
  r.record_in = c->record_in;
  std::memcpy(r.key_out, c->key_out, sizeof r.key_out);
  r.record_out = c->record_out;
  r.error = c->error;

  korvan::applib::IXJUMP(r);

  c->duplicate_flag = r.duplicate_flag;
  c->channel = r.channel;
  c->key_length = r.key_length;
  std::memcpy(c->key_out, r.key_out, sizeof c->key_out);
  c->record_out = r.record_out;
  c->error = r.error;
  return c->error;
}
