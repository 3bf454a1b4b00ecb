/* A C caller of the index service. Without arguments: creates, opens, writes,
 * reads and closes an index file through the service named by KELM_SOCKET.
 * With "no-service": expects every request to come back unserved. Exits 0
 * when every answer is the one expected, 1 otherwise (after a message). */
#include <stdio.h>
#include <string.h>

#include "applib/client/ix_client_c.h"

static int failures = 0;

static void expect(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "ix_client_c_check: %s\n", what);
    ++failures;
  }
}

static void set_text(uint8_t* field, size_t size, const char* text) {
  memset(field, 0, size);
  memcpy(field, text, strlen(text));
}

static int with_service(void) {
  korvan_ix_block b;
  memset(&b, 0, sizeof b);
  set_text(b.file_name, sizeof b.file_name, "CFILE");
  b.duplicate_flag = 'U';
  b.key_length = 4;
  b.function = KORVAN_IX_CREATE;
  expect(korvan_ix_request(&b) == KORVAN_IX_OK, "create fails");

  b.channel = 0;
  b.function = KORVAN_IX_OPEN;
  expect(korvan_ix_request(&b) == 0, "open fails");
  expect(b.key_length == 4 && b.duplicate_flag == 'U', "open: wrong key length or flag");
  const int16_t channel = b.channel;

  set_text(b.key_in, sizeof b.key_in, "ABCD");
  b.record_in = 42;
  b.function = KORVAN_IX_WRITE_KEY;
  expect(korvan_ix_request(&b) == 0, "write key fails");

  b.record_in = 0;
  b.record_out = 0;
  memset(b.key_out, 0, sizeof b.key_out);
  b.function = KORVAN_IX_READ_KEY;
  expect(korvan_ix_request(&b) == 0, "read key fails");
  expect(b.record_out == 42, "read key: wrong record");
  expect(memcmp(b.key_out, "ABCD", 4) == 0, "read key: wrong key out");
  expect(b.channel == channel, "read key: channel changed");

  set_text(b.key_in, sizeof b.key_in, "ABCE");
  expect(korvan_ix_request(&b) == KORVAN_IX_NOT_FOUND, "read key of a missing key: wrong answer");
  expect(strcmp(korvan_ix_error_text(b.error), "Key not found") == 0, "wrong text of a miss");

  b.function = KORVAN_IX_CLOSE;
  expect(korvan_ix_request(&b) == 0 && b.key_length == 0, "close: wrong answer");
  return failures == 0 ? 0 : 1;
}

static int without_service(void) {
  korvan_ix_block b, before;
  memset(&b, 0, sizeof b);
  set_text(b.file_name, sizeof b.file_name, "CFILE");
  b.duplicate_flag = 'U';
  b.channel = 3;
  b.key_length = 4;
  b.function = KORVAN_IX_READ_KEY;
  b.record_out = 77;
  before = b;
  expect(korvan_ix_request(&b) == KORVAN_IX_NO_SERVICE, "request not refused");
  expect(b.error == KORVAN_IX_NO_SERVICE, "error field not set");
  b.error = before.error;
  expect(memcmp(&b, &before, sizeof b) == 0, "fields changed without a service");
  expect(korvan_ix_request(NULL) == KORVAN_IX_NO_SERVICE, "null block not refused");
  return failures == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "no-service") == 0) return without_service();
  if (argc != 1) {
    fprintf(stderr, "usage: ix_client_c_check [no-service]\n");
    return 2;
  }
  return with_service();
}
