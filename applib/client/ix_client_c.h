/* The index-service client for C and foreign-function callers: one request
 * block of the ten fields in their order, sent to the service named by
 * KELM_SOCKET, the function and error codes by name, and the error codes'
 * texts. Texts are fixed-size and zero-padded by the caller. Installed as
 * <korvan/client.h>, so it includes nothing of the project. */
#ifndef KORVAN_CLIENT_H
#define KORVAN_CLIENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Natural alignment, no packing: 274 bytes, the integers at even offsets
 * (0 file_name, 40 duplicate_flag, 41 one spare byte, 42 channel,
 * 44 key_length, 46 function, 48 key_in, 158 record_in, 160 key_out,
 * 270 record_out, 272 error). */
typedef struct korvan_ix_block {
  uint8_t file_name[40];
  uint8_t duplicate_flag;
  uint8_t reserved; /* not sent */
  int16_t channel;
  int16_t key_length;
  int16_t function;
  uint8_t key_in[110];
  int16_t record_in;
  uint8_t key_out[110];
  int16_t record_out;
  int16_t error;
} korvan_ix_block;

/* The function codes. */
enum korvan_ix_function {
  KORVAN_IX_CREATE = 1,
  KORVAN_IX_OPEN = 2,
  KORVAN_IX_CLOSE = 3,
  KORVAN_IX_READ_KEY = 4,
  KORVAN_IX_READ_KEY_OR_NEXT = 5,
  KORVAN_IX_NEXT = 6,
  KORVAN_IX_PREVIOUS = 7,
  KORVAN_IX_FIRST = 8,
  KORVAN_IX_LAST = 9,
  KORVAN_IX_WRITE_KEY = 10,
  KORVAN_IX_DELETE_KEY = 11,
  KORVAN_IX_NEXT_FROM_KEY = 12,
  KORVAN_IX_CLOSE_ALL = 13,
  KORVAN_IX_PREVIOUS_FROM_KEY = 14,
  KORVAN_IX_REWRITE_RECORD = 15,
  KORVAN_IX_SCAN_FIRST = 16,
  KORVAN_IX_SCAN_NEXT = 17
};

/* The error codes: the service's answers, and the client's own
 * KORVAN_IX_NO_SERVICE. 15 to 19 are not used; 21 and 23 are never raised. */
enum korvan_ix_error {
  /* No service could be reached: the request did not happen and no other
   * field changed. The service never answers it. */
  KORVAN_IX_NO_SERVICE = -1,
  KORVAN_IX_OK = 0,
  KORVAN_IX_UNKNOWN_FUNCTION = 1,
  KORVAN_IX_CORRUPT_HEADER = 2,
  KORVAN_IX_CHANNEL_IN_USE = 3,
  KORVAN_IX_NOT_FOUND = 4, /* also: no next or previous key; every key text scan */
  KORVAN_IX_NOT_INDEX_FILE = 5,
  KORVAN_IX_BAD_KEY_LENGTH = 6,
  KORVAN_IX_CORRUPT_FREE_CHAIN = 7,
  KORVAN_IX_FILE_FULL = 8,
  KORVAN_IX_KEY_EXISTS = 9,
  KORVAN_IX_NOT_OPEN = 10,
  KORVAN_IX_CANNOT_CREATE = 11,
  KORVAN_IX_TOO_MANY_LEVELS = 12,
  KORVAN_IX_NOT_FOUND_FOR_DELETE = 13,
  KORVAN_IX_NO_FREE_CHANNEL = 14,
  KORVAN_IX_BAD_DUPLICATE_FLAG = 20,
  KORVAN_IX_SEEK_FAILED = 21,
  KORVAN_IX_CREATE_WRITE_FAILED = 22,
  KORVAN_IX_OPEN_READ_FAILED = 23,
  KORVAN_IX_CANNOT_OPEN = 24,
  KORVAN_IX_READ_FAILED = 25,
  KORVAN_IX_WRITE_FAILED = 26,
  KORVAN_IX_LOCKED = 27 /* multi-user mode: header lock held, or key reserved */
};

/* Sends one request and writes back channel, duplicate_flag, key_length,
 * key_out, record_out and error. Returns the error code of the request
 * (block->error), KORVAN_IX_NO_SERVICE when no service was reached or when
 * block is a null pointer. Shares the program's one service connection with
 * the C++ client. */
int korvan_ix_request(korvan_ix_block* block);

/* The text under which the suite's programs report error code `code`:
 * "Key not found" for KORVAN_IX_NOT_FOUND, "File Locked" for
 * KORVAN_IX_LOCKED, "Success" for KORVAN_IX_OK, "KELM service not reachable"
 * for KORVAN_IX_NO_SERVICE, and "Unknown error code" for any code that is
 * none of the above (15 to 19, above 27, below -1). Never a null pointer;
 * the text is static. */
const char* korvan_ix_error_text(int code);

#ifdef __cplusplus
}
#endif

#endif
