// A decoder of compressed data into the text it holds, read as it is
// decoded: each format's room has its own (gzip/gzipdecoder.h,
// xz/xzdecoder.h, zstd/zstddecoder.h, bzip2/bzip2decoder.h).
//
// Where the data breaks (damaged data, a wrong checksum, the file ending
// inside it), the text decoded before the break is delivered, then the
// end; brokenwhere() says where it broke, counting from the file's first
// byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace cgr {

class Decoder {
 public:
  virtual ~Decoder() = default;
  // The next decoded bytes, at most n: 0 at the end of the data, -1 once it
  // has broken (and ever after).
  virtual long read(std::uint8_t* to, std::size_t n) = 0;
  // "the compressed data ... at byte X of the file, after Y bytes of text";
  // empty while the data is whole.
  virtual std::string brokenwhere() const = 0;
  // Whether the next read may have to wait for raw bytes (a slow pipe's):
  // the text decoded so far is then passed on before it. A decoder that
  // cannot tell says yes.
  virtual bool wouldwait() const { return true; }
};

// The line brokenwhere() gives: "the compressed data WHAT at byte AT of
// the file, after TEXT bytes of text".
inline std::string brokenline(const char* what, std::uint64_t at, std::uint64_t text) {
  return "the compressed data " + std::string(what) + " at byte " + std::to_string(at) +
         " of the file, after " + std::to_string(text) + " bytes of text";
}

// The end that the decoders of the formats share: the text given so far,
// whether the data has ended, and where it broke, said once, at the first
// break.
class EndingDecoder : public Decoder {
 public:
  std::string brokenwhere() const final { return broken_; }

 protected:
  // The data breaks at byte `at` of the file, after the text given so far,
  // with the system's reason where a read failed (error, 0 for none); it has
  // ended.
  void breakat(const char* what, std::uint64_t at, int error = 0) {
    if (broken_.empty()) {
      broken_ = brokenline(what, at, text_);
      if (error != 0) broken_ += std::string(": ") + std::strerror(error);
    }
    ended_ = true;
  }
  // What read() returns once the data has ended: 0, or -1 where it broke.
  long end() {
    ended_ = true;
    return broken_.empty() ? 0 : -1;
  }

  bool ended_ = false;
  std::uint64_t text_ = 0;
  std::string broken_;
};

}  // namespace cgr
