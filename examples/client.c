/* A C program that uses the index service of kelm: it creates an index file
 * of names, writes three keys, reads one back and one that is not there,
 * walks them all in order with next, and closes the file. Build it against an installed tree and run it
 * under kelm:
 *
 *   cc client.c $(pkg-config --cflags --libs korvan-client) -o client
 *   kelm ./client
 */
#include <stdio.h>
#include <string.h>

#include <korvan/client.h>

/* One request on block b: the function, key in (zero-padded) and data
 * record in; the other fields stay as the previous request left them.
 * Returns the error code: KORVAN_IX_OK, KORVAN_IX_NOT_FOUND (also: no next
 * key), KORVAN_IX_NO_SERVICE, or another error of the service. */
static int request(korvan_ix_block* b, int function, const char* key, int record) {
  b->function = (int16_t)function;
  memset(b->key_in, 0, sizeof b->key_in);
  strncpy((char*)b->key_in, key, sizeof b->key_in);
  b->record_in = (int16_t)record;
  return korvan_ix_request(b);
}

static int failed(const char* what, const korvan_ix_block* b) {
  fprintf(stderr, "%s: %s (error code %d)\n", what, korvan_ix_error_text(b->error), b->error);
  if (b->error == KORVAN_IX_NO_SERVICE) fprintf(stderr, "run this program under kelm\n");
  return 1;
}

int main(void) {
  static const char* const names[] = {"CARTER", "ABBOTT", "BAKER"};
  korvan_ix_block b;
  memset(&b, 0, sizeof b);
  strcpy((char*)b.file_name, "NAMES.KYS");
  b.duplicate_flag = 'U'; /* unique keys */
  b.key_length = 10;
  if (request(&b, KORVAN_IX_CREATE, "", 0) != KORVAN_IX_OK) return failed("create", &b);
  b.channel = 0; /* open on the first free channel */
  if (request(&b, KORVAN_IX_OPEN, "", 0) != KORVAN_IX_OK) return failed("open", &b);

  for (int i = 0; i < 3; ++i)
    if (request(&b, KORVAN_IX_WRITE_KEY, names[i], i + 1) != KORVAN_IX_OK) return failed("write key", &b);

  if (request(&b, KORVAN_IX_READ_KEY, "BAKER", 0) != KORVAN_IX_OK) return failed("read key", &b);
  printf("BAKER has record %d\n", b.record_out);
  if (request(&b, KORVAN_IX_READ_KEY, "DAVIS", 0) != KORVAN_IX_NOT_FOUND)
    return failed("read key", &b);
  printf("DAVIS: %s\n", korvan_ix_error_text(b.error));

  /* first, then next until there is no next key */
  int err = request(&b, KORVAN_IX_FIRST, "", 0);
  for (; err == KORVAN_IX_OK; err = request(&b, KORVAN_IX_NEXT, "", 0))
    printf("%.*s %d\n", b.key_length, (const char*)b.key_out, b.record_out);
  if (err != KORVAN_IX_NOT_FOUND) return failed("next", &b);

  if (request(&b, KORVAN_IX_CLOSE, "", 0) != KORVAN_IX_OK) return failed("close", &b);
  return 0;
}
