/* The index-service client for C and foreign-function callers: one request
 * block of the ten fields in their order, sent to the service named by
 * KELM_SOCKET. Texts are fixed-size and zero-padded by the caller. */
#ifndef KORVAN_APPLIB_IX_CLIENT_C_H
#define KORVAN_APPLIB_IX_CLIENT_C_H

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

/* The value of error when no service could be reached: the request did not
 * happen and no other field changed. */
#define KORVAN_IX_NO_SERVICE (-1)

/* Sends one request and writes back channel, duplicate_flag, key_length,
 * key_out, record_out and error. Returns the error code of the request
 * (block->error), KORVAN_IX_NO_SERVICE when no service was reached or when
 * block is a null pointer. Shares the program's one service connection with
 * the C++ client. */
int korvan_ix_request(korvan_ix_block* block);

#ifdef __cplusplus
}
#endif

#endif
