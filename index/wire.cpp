#include "index/wire.h"

#include <cstring>

namespace korvan::index::wire {
namespace {

struct Writer {
  uint8_t* p;
  void Bytes(const uint8_t* src, size_t n) {
    std::memcpy(p, src, n);
    p += n;
  }
  void Word(int16_t v) {
    p[0] = uint8_t(uint16_t(v));
    p[1] = uint8_t(uint16_t(v) >> 8);
    p += 2;
  }
};

struct Reader {
  const uint8_t* p;
  void Bytes(uint8_t* dst, size_t n) {
    std::memcpy(dst, p, n);
    p += n;
  }
  void Word(int16_t& v) {
    v = int16_t(uint16_t(p[0] | (p[1] << 8)));
    p += 2;
  }
};

}  // namespace

void EncodeRequest(const RequestBlock& b, uint8_t (&frame)[kRequestSize]) {
  Writer w{frame};
  w.Bytes(b.file_name, kFileNameSize);
  w.Bytes(&b.duplicate_flag, 1);
  w.Word(b.channel);
  w.Word(b.key_length);
  w.Word(b.function);
  w.Bytes(b.key_in, kKeySize);
  w.Word(b.record_in);
  w.Bytes(b.key_out, kKeySize);
  w.Word(b.record_out);
  w.Word(b.error);
}

void DecodeRequest(const uint8_t (&frame)[kRequestSize], RequestBlock& b) {
  Reader r{frame};
  r.Bytes(b.file_name, kFileNameSize);
  r.Bytes(&b.duplicate_flag, 1);
  r.Word(b.channel);
  r.Word(b.key_length);
  r.Word(b.function);
  r.Bytes(b.key_in, kKeySize);
  r.Word(b.record_in);
  r.Bytes(b.key_out, kKeySize);
  r.Word(b.record_out);
  r.Word(b.error);
}

void EncodeReply(const RequestBlock& b, uint8_t (&frame)[kReplySize]) {
  Writer w{frame};
  w.Bytes(&b.duplicate_flag, 1);
  w.Word(b.channel);
  w.Word(b.key_length);
  w.Bytes(b.key_out, kKeySize);
  w.Word(b.record_out);
  w.Word(b.error);
}

void DecodeReply(const uint8_t (&frame)[kReplySize], RequestBlock& b) {
  Reader r{frame};
  r.Bytes(&b.duplicate_flag, 1);
  r.Word(b.channel);
  r.Word(b.key_length);
  r.Bytes(b.key_out, kKeySize);
  r.Word(b.record_out);
  r.Word(b.error);
}

}  // namespace korvan::index::wire
