// The frames' parts are told apart here, from their headers, and each is
// given to libzstd's streaming decoder alone: the frame header, each block,
// the checksum. So a break is known by the part it is in, whatever pieces
// the raw bytes come in.
#include "main/stream/zstd/zstddecoder.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <climits>

namespace cgr {

// The frame's parts, in order.
enum class Part { framestart, header, block, checksum, skipped };

struct ZstdDecoder::State {
  State(ReadFunction raw, std::uint64_t offset)
      : input(std::move(raw), offset), stream(ZSTD_createDStream()) {
    if (stream != nullptr) ZSTD_DCtx_setParameter(stream, ZSTD_d_windowLogMax, 27);
  }
  ~State() { ZSTD_freeDStream(stream); }

  RawInput input;
  ZSTD_DStream* stream;
  Part part = Part::framestart;
  std::uint64_t partstart = 0;  // in the file
  std::uint64_t partleft = 0;   // bytes of it not yet given
  std::uint64_t framestart = 0;
  bool lastblock = false;
  bool emptyblock = false;      // the block gives no text
  bool checksum = false;        // the frame ends in one
  bool framedone = false;       // every part given; the text may not all be out
  std::uint64_t frametext = 0;  // the text before the frame
  bool lastframe = false;       // the data ends with this frame
  bool held = false;            // the last call filled the text: more may be held
};

ZstdDecoder::ZstdDecoder(ReadFunction raw, std::uint64_t offset, std::uint64_t textbefore)
    : state_(std::make_unique<State>(std::move(raw), offset)) {
  text_ = textbefore;
  if (state_->stream == nullptr) breakat("cannot be decoded in the memory there is", offset);
}

ZstdDecoder::~ZstdDecoder() = default;

bool ZstdDecoder::between(std::uint64_t& at, std::uint64_t& text) const {
  const State& s = *state_;
  if (ended_ || s.held || s.partleft != 0 ||
      (s.part != Part::framestart && s.part != Part::skipped)) {
    return false;
  }
  at = s.input.at();
  text = text_;
  return true;
}

std::uint64_t ZstdDecoder::used() const { return state_->input.at(); }

bool ZstdDecoder::inframe(std::uint64_t& framestart, std::uint64_t& frametext) const {
  const State& s = *state_;
  if (ended_ || s.part == Part::framestart || s.part == Part::skipped) return false;
  framestart = s.framestart;
  frametext = s.frametext;
  return true;
}

void ZstdDecoder::endwithframe() { state_->lastframe = true; }

namespace {

bool startsframe(const std::uint8_t* p, std::size_t n) {
  return std::equal(p, p + std::min<std::size_t>(n, 4), zstdmagic);
}

bool startsskippable(const std::uint8_t* p, std::size_t n) {
  return (n < 1 || (p[0] & 0xf0) == zstdskippable[0]) &&
         std::equal(p + std::min<std::size_t>(n, 1), p + std::min<std::size_t>(n, 4),
                    zstdskippable + 1);
}

// Whether the next block, whose header in holds, is the frame's last and
// gives no text.
bool emptylastblock(RawInput& in) {
  if (!in.ensure(3)) return false;
  const std::uint8_t* p = in.data();
  const unsigned type = (p[0] >> 1) & 3;
  return (p[0] & 1) && type < 2 && (p[0] >> 3 | p[1] << 5 | p[2] << 13) == 0;
}

}  // namespace

// Reads the next part's header, once the part before is given: how long it
// is. False at the end of the data or where it breaks.
bool ZstdDecoder::nextpart() {
  State& s = *state_;
  RawInput& in = s.input;
  s.partstart = in.at();
  switch (s.part) {
    case Part::framestart:
    case Part::skipped: {
      if (in.size() == 0 && !in.fill()) {
        if (in.failed()) breakat("cannot be read", in.end(), in.error());
        ended_ = true;
        return false;
      }
      const bool whole = in.ensure(8);
      const std::uint8_t* p = in.data();
      const std::size_t n = in.size();
      if (startsframe(p, n) && in.ensure(5)) {
        const unsigned descriptor = in.data()[4];
        const bool single = (descriptor >> 5) & 1;
        static constexpr unsigned dictionary[4] = {0, 1, 2, 4};
        const unsigned fcs[4] = {single ? 1u : 0u, 2, 4, 8};
        s.part = Part::header;
        s.framestart = in.at();
        s.frametext = text_;
        s.partleft = 5 + (single ? 0 : 1) + dictionary[descriptor & 3] + fcs[descriptor >> 6];
        s.checksum = (descriptor >> 2) & 1;
        s.framedone = false;
        return true;
      }
      if (startsskippable(p, n) && whole) {
        s.part = Part::skipped;
        s.partleft = 8 + (p[4] | p[5] << 8 | p[6] << 16 | static_cast<std::uint64_t>(p[7]) << 24);
        return true;
      }
      if ((startsframe(p, n) || startsskippable(p, n)) && in.ended()) {
        breakat(in.failed() ? "cannot be read" : "ends inside a frame", in.end(), in.error());
      } else {
        breakat("holds bytes that are no zstd frame", in.at());
      }
      return false;
    }
    case Part::header:
    case Part::block:
      if (s.part == Part::block && s.lastblock) {
        if (s.checksum) {
          s.part = Part::checksum;
          s.partleft = 4;
          return true;
        }
        s.framedone = true;
        return true;
      }
      if (!in.ensure(3)) {
        breakat(in.failed() ? "cannot be read" : "ends inside a frame", in.end(), in.error());
        return false;
      } else {
        const std::uint8_t* p = in.data();
        const std::uint32_t header = p[0] | p[1] << 8 | p[2] << 16;
        const unsigned type = (header >> 1) & 3;
        s.part = Part::block;
        s.lastblock = header & 1;
        s.emptyblock = type < 2 && (header >> 3) == 0;
        // A block of one byte repeated holds that byte; a reserved type,
        // nothing the decoder takes.
        s.partleft = 3 + (type == 1 ? 1 : type == 3 ? 0 : header >> 3);
        return true;
      }
    case Part::checksum:
      s.framedone = true;
      return true;
  }
  return false;
}

long ZstdDecoder::read(std::uint8_t* to, std::size_t n) {
  State& s = *state_;
  RawInput& in = s.input;
  // The text given in this call, once the parts of the frame that give
  // none are read after it.
  std::size_t given = 0;
  while (!ended_) {
    if (s.partleft == 0 && !s.framedone && !nextpart()) break;
    if (s.part == Part::skipped) {
      // Passed over, not decoded.
      const std::size_t k =
          static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), s.partleft));
      in.use(k);
      s.partleft -= k;
      if (s.partleft > 0 && in.size() == 0 && !in.fill()) {
        breakat(in.failed() ? "cannot be read" : "ends inside a frame", in.end(), in.error());
      }
      continue;
    }
    // Text still held from the last call goes out before more is given:
    // the decoder may find a break in the next part before it has given
    // all of that.
    // And a part's last byte goes in alone: a raw block's text comes out
    // as its bytes come in, and a break found once the part is in takes
    // the text of the call that found it with it; so the text before a
    // break is the same however the bytes come.
    const std::uint64_t upto = s.partleft > 1 ? s.partleft - 1 : s.partleft;
    const std::size_t give =
        s.held ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), upto));
    ZSTD_inBuffer input = {in.data(), give, 0};
    const std::size_t room = given > 0 ? 0 : n;
    ZSTD_outBuffer output = {to + given, room, 0};
    const bool held = s.held;
    const std::size_t r = ZSTD_decompressStream(s.stream, &output, &input);
    if (ZSTD_isError(r)) {
      const ZSTD_ErrorCode code = ZSTD_getErrorCode(r);
      if (code == ZSTD_error_checksum_wrong) {
        breakat("fails its check", s.partstart);
      } else if (code == ZSTD_error_frameParameter_windowTooLarge) {
        // Told once the header is read, as the next part is given.
        breakat("wants a window larger than 128 MiB", s.framestart);
      } else if (code == ZSTD_error_dictionary_wrong) {
        // A frame made with a dictionary names it in its header: its text
        // cannot be had without it.
        breakat("needs a dictionary that cgr does not have", s.framestart);
      } else if (code == ZSTD_error_memory_allocation) {
        breakat("cannot be decoded in the memory there is", s.partstart);
      } else {
        breakat("is damaged", s.partstart);
      }
      break;
    }
    in.use(input.pos);
    s.partleft -= input.pos;
    text_ += output.pos;
    s.held = r != 0 && room > 0 && output.pos == room;
    if (r == 0) {
      // The frame is done, and all its text out.
      s.part = Part::framestart;
      if (s.lastframe) ended_ = true;
      s.partleft = 0;
      s.framedone = false;
    } else if (output.pos == 0 && input.pos == 0 && !held) {
      // It wants more of the part than there is yet.
      if (s.partleft == 0) {
        // Every part of the frame given, and still it wants more: its
        // parts are not what their headers said.
        breakat("is damaged", in.at());
      } else if (give > 0) {
        // Given bytes, it took none and gave nothing: were that to happen,
        // this ends the data rather than waiting for ever.
        breakat("is damaged", s.partstart);
      } else if (in.size() == 0 && !in.fill()) {
        breakat(in.failed() ? "cannot be read" : "ends inside a frame", in.end(), in.error());
      }
    }
    given += output.pos;
    // Once the last text of a frame is out, what is left of it (an empty
    // last block, as pzstd ends its frames with, the checksum) is read
    // before the text is given: so the decoder stands between frames where
    // a frame's text ends (between). Where that breaks, the text goes first.
    const bool textless =
        s.part == Part::checksum ||
        (s.part == Part::block && s.lastblock && (s.partleft == 0 || s.emptyblock)) ||
        (s.part == Part::block && s.partleft == 0 && emptylastblock(in));
    if (given > 0 && !(r != 0 && !s.held && textless)) break;
  }
  if (given > 0) return static_cast<long>(std::min<std::size_t>(given, LONG_MAX));
  return end();
}

}  // namespace cgr
