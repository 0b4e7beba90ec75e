// The members' headers and trailers are read here, and only the deflate
// data between them by isa-l (as raw deflate with its CRC-32 kept): so
// every byte of a member's frame is checked, and where one member ends and
// the next begins is known to the byte however the raw bytes arrive.
#include "main/stream/gzipdecoder.h"

#include <isa-l/igzip_lib.h>

#include <climits>
#include <utility>

namespace cgr {

// The inflater's state starts cleared (isal_inflate_init sets only some
// of it); the input buffer is always written before it is read.
struct GzipDecoder::State {
  inflate_state inflate{};
  std::uint8_t input[1 << 17];
};

GzipDecoder::GzipDecoder(ReadFunction raw, std::uint64_t offset, std::uint64_t text)
    : state_(std::make_unique_for_overwrite<State>()),
      raw_(std::move(raw)),
      offset_(offset),
      textbytes_(text) {
  isal_inflate_init(&state_->inflate);
}

GzipDecoder::~GzipDecoder() = default;

bool GzipDecoder::fillinput() {
  if (rawended_) return false;
  const long n = raw_(state_->input, sizeof state_->input);
  if (n <= 0) {
    rawended_ = true;
    if (n < 0) breakat("cannot be read", offset_);
    return false;
  }
  pos_ = 0;
  end_ = static_cast<std::size_t>(n);
  offset_ += static_cast<std::uint64_t>(n);
  return true;
}

int GzipDecoder::nextbyte() {
  if (pos_ == end_ && !fillinput()) return -1;
  return state_->input[pos_++];
}

bool GzipDecoder::skipzeroended() {
  for (int c = nextbyte(); c != 0; c = nextbyte()) {
    if (c < 0) return false;
  }
  return true;
}

// The member header (RFC 1952): magic, method 8 (deflate), flags, then the
// optional extra field, name, comment and header CRC, which are skipped.
bool GzipDecoder::readheader() {
  const std::uint64_t start = offset_ - (end_ - pos_);
  std::uint8_t fixed[10];
  for (int i = 0; i < 10; ++i) {
    const int c = nextbyte();
    if (c < 0) {
      if (broken_.empty()) breakat("ends inside a member header", offset_);
      return false;
    }
    fixed[i] = static_cast<std::uint8_t>(c);
    // Known as soon as they are read: bytes that start no member.
    const bool member = i > 3 || (fixed[0] == gzipmagic[0] && (i < 1 || fixed[1] == gzipmagic[1]) &&
                                  (i < 2 || fixed[2] == 8) && (i < 3 || (fixed[3] & 0xe0) == 0));
    if (!member) {
      breakat("holds bytes that are no gzip member", start);
      return false;
    }
  }
  const int flags = fixed[3];
  bool whole = true;
  if (flags & 4) {
    const int low = nextbyte();
    const int high = nextbyte();
    whole = low >= 0 && high >= 0;
    for (int n = whole ? low | high << 8 : 0; whole && n > 0; --n) whole = nextbyte() >= 0;
  }
  if (whole && (flags & 8)) whole = skipzeroended();
  if (whole && (flags & 16)) whole = skipzeroended();
  if (whole && (flags & 2)) whole = nextbyte() >= 0 && nextbyte() >= 0;
  if (!whole && broken_.empty()) breakat("ends inside a member header", offset_);
  return whole;
}

// CRC-32 and length of the member's text, little-endian: 1 when they match,
// 0 when not, -1 when the data ends first. The inflater has
// taken up to eight bytes past the deflate data into its bit buffer: those
// start the trailer, after the bits that fill the last deflate byte.
int GzipDecoder::trailer() {
  const inflate_state& s = state_->inflate;
  const int taken = s.read_in_length > 0 ? s.read_in_length / 8 : 0;
  const std::uint64_t bits = taken > 0 ? s.read_in >> (s.read_in_length % 8) : 0;
  std::uint32_t words[2] = {0, 0};
  for (int i = 0; i < 8; ++i) {
    const int c = i < taken ? static_cast<int>((bits >> (8 * i)) & 0xff) : nextbyte();
    if (c < 0) return -1;
    words[i / 4] |= static_cast<std::uint32_t>(c) << (8 * (i % 4));
  }
  return words[0] == state_->inflate.crc && words[1] == membertext_ ? 1 : 0;
}

void GzipDecoder::breakat(const char* what, std::uint64_t at) {
  if (!broken_.empty()) return;
  broken_ = "the compressed data " + std::string(what) + " at byte " + std::to_string(at) +
            " of the file, after " + std::to_string(textbytes_) + " bytes of text";
  ended_ = true;
}

long GzipDecoder::read(std::uint8_t* to, std::size_t n) {
  inflate_state& s = state_->inflate;
  if (n > INT_MAX) n = INT_MAX;
  while (!ended_) {
    if (!inmember_) {
      // Between members: the data ends here, or the next member starts.
      if (pos_ == end_ && !fillinput()) break;
      if (!readheader()) break;
      isal_inflate_reset(&s);
      s.crc_flag = ISAL_GZIP_NO_HDR;
      inmember_ = true;
      membertext_ = 0;
    }
    s.next_in = state_->input + pos_;
    s.avail_in = static_cast<std::uint32_t>(end_ - pos_);
    s.next_out = to;
    s.avail_out = static_cast<std::uint32_t>(n);
    const int result = isal_inflate(&s);
    const std::size_t took = static_cast<std::size_t>(s.next_in - (state_->input + pos_));
    pos_ += took;
    const std::size_t got = n - s.avail_out;
    textbytes_ += got;
    membertext_ += static_cast<std::uint32_t>(got);
    const std::uint64_t at =
        offset_ - (end_ - pos_) -
        static_cast<std::uint64_t>(s.read_in_length > 0 ? s.read_in_length / 8 : 0);
    if (result < 0) {
      breakat("is damaged", at);
    } else if (s.block_state == ISAL_BLOCK_FINISH) {
      inmember_ = false;
      const int check = trailer();
      if (check < 0) breakat("ends inside a member", offset_);
      if (check == 0) breakat("fails its member's check", at);
    } else if (got == 0 && took == 0) {
      // All it was given is taken in: it wants more input.
      if (pos_ != end_) {
        breakat("is damaged", at);
      } else if (!fillinput()) {
        breakat("ends inside a member", offset_);
      }
    }
    if (got > 0) return static_cast<long>(got);
  }
  ended_ = true;
  return broken_.empty() ? 0 : -1;
}

}  // namespace cgr
