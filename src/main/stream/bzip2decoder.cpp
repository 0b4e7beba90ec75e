/*
 * Decodes bzip2 streams set end to end into one text, on the thread that calls read. Each round of
 * read starts a stream if none is open, gives libbz2 the input at hand, and refills the input only
 * when a call neither took nor gave a byte. A break is noted once, and the text decoded before it
 * is returned first.
 */
#include "main/stream/bzip2decoder.h"

#include <bzlib.h>

#include <algorithm>
#include <climits>

namespace cgr {

struct Bzip2Decoder::State {
  State(ReadFunction raw, std::uint64_t offset) : input(std::move(raw), offset) {}
  ~State() {
    // Frees libbz2's memory when the decoder goes in the middle of a stream, as after a break.
    if (instream) BZ2_bzDecompressEnd(&stream);
  }
  RawInput input;
  bz_stream stream{};
  bool instream = false;
  std::uint64_t streamstart = 0;
};

Bzip2Decoder::Bzip2Decoder(ReadFunction raw, std::uint64_t offset)
    : state_(std::make_unique<State>(std::move(raw), offset)) {}

Bzip2Decoder::~Bzip2Decoder() = default;

void Bzip2Decoder::breakat(const char* what, std::uint64_t at) {
  if (broken_.empty()) broken_ = brokenline(what, at, text_);
  ended_ = true;
}

// The next stream, where there are more bytes: false at the end.
bool Bzip2Decoder::startstream() {
  RawInput& in = state_->input;
  if (in.size() == 0 && !in.fill()) {
    if (in.failed()) breakat("cannot be read", in.end());
    ended_ = true;
    return false;
  }
  state_->stream = bz_stream{};
  if (BZ2_bzDecompressInit(&state_->stream, 0, 0) != BZ_OK) {
    breakat("cannot be decoded in the memory there is", in.at());
    return false;
  }
  state_->instream = true;
  // Kept because libbz2 may have used some bytes by the time it finds the magic wrong; the break
  // is then told at the stream's first byte.
  state_->streamstart = in.at();
  return true;
}

void Bzip2Decoder::endstream() {
  BZ2_bzDecompressEnd(&state_->stream);
  state_->instream = false;
}

long Bzip2Decoder::read(std::uint8_t* to, std::size_t n) {
  State& s = *state_;
  RawInput& in = s.input;
  // libbz2 counts in unsigned int, so a larger n would be cut short in avail_out.
  n = std::min<std::size_t>(n, UINT_MAX);
  while (!ended_) {
    if (!s.instream && !startstream()) break;
    // libbz2 takes its input as char, and reads it only.
    s.stream.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in.data()));
    s.stream.avail_in = static_cast<unsigned>(std::min<std::size_t>(in.size(), UINT_MAX));
    s.stream.next_out = reinterpret_cast<char*>(to);
    s.stream.avail_out = static_cast<unsigned>(n);
    const unsigned given = s.stream.avail_in;
    const int r = BZ2_bzDecompress(&s.stream);
    const std::size_t took = given - s.stream.avail_in;
    in.use(took);
    const std::size_t got = n - s.stream.avail_out;
    // Added before the result is looked at, so that a break told below counts this call's text
    // too.
    text_ += got;
    if (r == BZ_STREAM_END) {
      // Input left over stays in place, and the next round starts another stream from it.
      endstream();
    } else if (r == BZ_DATA_ERROR_MAGIC) {
      breakat("holds bytes that are no bzip2 stream", s.streamstart);
    } else if (r == BZ_MEM_ERROR) {
      breakat("cannot be decoded in the memory there is", in.at());
    } else if (r != BZ_OK) {
      breakat("is damaged", in.at());
    } else if (got == 0 && took == 0) {
      // It wants more input than it has. (With a full buffer it would
      // always take some; were it not to, this ends the data rather than
      // waiting for ever.)
      if (in.size() == RawInput::buffersize) {
        breakat("is damaged", in.at());
      } else if (!in.fill()) {
        breakat(in.failed() ? "cannot be read" : "ends inside a stream", in.end());
      }
    }
    // After a break this text still goes out; ended_ is set, so the next call returns -1.
    if (got > 0) return static_cast<long>(got);
  }
  ended_ = true;
  return broken_.empty() ? 0 : -1;
}

}  // namespace cgr
