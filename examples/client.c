/* A C program that uses the index service of kelm: it creates an index file
 * of names, writes three keys, reads one back, walks them all in order with
 * next, and closes the file. Build it against an installed tree and run it
 * under kelm:
 *
 *   cc client.c $(pkg-config --cflags --libs korvan-client) -o client
 *   kelm ./client
 */
#include <stdio.h>
#include <string.h>

#include "applib/client/ix_client_c.h"

enum { CREATE = 1, OPEN = 2, CLOSE = 3, READ_KEY = 4, NEXT = 6, FIRST = 8, WRITE_KEY = 10 };

/* One request on block b: the function, key in (zero-padded) and data
 * record in; the other fields stay as the previous request left them.
 * Returns the error code: 0 done, 4 not found (or no next key), -1 no
 * service, anything else an error of the service. */
static int request(korvan_ix_block* b, int function, const char* key, int record) {
  b->function = (int16_t)function;
  memset(b->key_in, 0, sizeof b->key_in);
  strncpy((char*)b->key_in, key, sizeof b->key_in);
  b->record_in = (int16_t)record;
  return korvan_ix_request(b);
}

static int failed(const char* what, const korvan_ix_block* b) {
  if (b->error == KORVAN_IX_NO_SERVICE)
    fprintf(stderr, "%s: no index service; run this program under kelm\n", what);
  else
    fprintf(stderr, "%s: error code %d\n", what, b->error);
  return 1;
}

int main(void) {
  static const char* const names[] = {"CARTER", "ABBOTT", "BAKER"};
  korvan_ix_block b;
  memset(&b, 0, sizeof b);
  strcpy((char*)b.file_name, "NAMES.KYS");
  b.duplicate_flag = 'U'; /* unique keys */
  b.key_length = 10;
  if (request(&b, CREATE, "", 0) != 0) return failed("create", &b);
  b.channel = 0; /* open on the first free channel */
  if (request(&b, OPEN, "", 0) != 0) return failed("open", &b);

  for (int i = 0; i < 3; ++i)
    if (request(&b, WRITE_KEY, names[i], i + 1) != 0) return failed("write key", &b);

  if (request(&b, READ_KEY, "BAKER", 0) != 0) return failed("read key", &b);
  printf("BAKER has record %d\n", b.record_out);

  /* first, then next until there is no next key (error code 4) */
  int err = request(&b, FIRST, "", 0);
  for (; err == 0; err = request(&b, NEXT, "", 0))
    printf("%.*s %d\n", b.key_length, (const char*)b.key_out, b.record_out);
  if (err != 4) return failed("next", &b);

  if (request(&b, CLOSE, "", 0) != 0) return failed("close", &b);
  return 0;
}
