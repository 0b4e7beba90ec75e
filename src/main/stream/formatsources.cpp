#include "main/stream/formatsources.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "main/stream/bzip2decoder.h"
#include "main/stream/gzipsources.h"
#include "main/stream/plainsources.h"
#include "main/stream/rawreads.h"
#include "main/stream/xzdecoder.h"
#include "main/stream/zstddecoder.h"

namespace cgr {
namespace {

bool starts(const std::string& first, const std::uint8_t* magic, std::size_t n) {
  return first.size() >= n &&
         std::equal(magic, magic + n, first.begin(),
                    [](std::uint8_t m, char c) { return m == static_cast<std::uint8_t>(c); });
}

// Whether first could still grow into magic.
bool prefixof(const std::string& first, const std::uint8_t* magic, std::size_t n) {
  return first.size() < n && starts(first, magic, first.size());
}

bool skippablestart(const std::string& first, std::size_t n) {
  if (first.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = static_cast<std::uint8_t>(first[i]);
    if (i == 0 ? (c & 0xf0) != zstdskippable[0] : c != zstdskippable[i]) return false;
  }
  return true;
}

bool bzip2level(char c) { return c >= '1' && c <= '9'; }

std::unique_ptr<Decoder> decoderfor(Format format, ReadFunction raw, std::uint64_t offset,
                                    PositionedRead reread, unsigned threads) {
  switch (format) {
    case Format::xz:
      return std::make_unique<XzDecoder>(std::move(raw), offset, threads, std::move(reread));
    case Format::zstd:
      return std::make_unique<ZstdDecoder>(std::move(raw), offset);
    case Format::bzip2:
      break;
  }
  return std::make_unique<Bzip2Decoder>(std::move(raw), offset, threads);
}

// A decoder read on the reader's own thread.
class CallerSource final : public Source {
 public:
  explicit CallerSource(std::unique_ptr<Decoder> decoder) : decoder_(std::move(decoder)) {}
  long read(std::uint8_t* to, std::size_t n) override { return decoder_->read(to, n); }
  std::string brokenwhere() const override { return decoder_->brokenwhere(); }

 private:
  std::unique_ptr<Decoder> decoder_;
};

}  // namespace

std::optional<Format> formatof(const std::string& first) {
  if (starts(first, xzmagic, sizeof xzmagic)) return Format::xz;
  if (starts(first, zstdmagic, sizeof zstdmagic) || skippablestart(first, 4)) return Format::zstd;
  if (starts(first, bzip2magic, sizeof bzip2magic) && first.size() > 3 && bzip2level(first[3]))
    return Format::bzip2;
  return std::nullopt;
}

bool couldstartformat(const std::string& first) {
  return prefixof(first, xzmagic, sizeof xzmagic) || prefixof(first, zstdmagic, sizeof zstdmagic) ||
         (first.size() < 4 && skippablestart(first, first.size())) ||
         (first.size() <= sizeof bzip2magic && starts(first, bzip2magic, first.size()));
}

std::unique_ptr<Source> formatsource(Format format, ReadFunction read, unsigned threads) {
  return std::make_unique<CallerSource>(decoderfor(format, std::move(read), 0, nullptr, threads));
}

std::unique_ptr<Source> formatfilesource(Format format, int fd, std::uint64_t at, WaitFunction wait,
                                         unsigned threads) {
  // A descriptor of the decoder's own, read in turn and read again where
  // a break is looked for (uncounted: those bytes were counted once).
  auto own = std::make_shared<OwnedFile>(fd);
  ReadFunction raw = [own, offset = at](std::uint8_t* to, std::size_t n) mutable -> long {
    if (!own->usable()) return -1;
    const long got = preadraw(own->fd, to, n, offset);
    if (got > 0) offset += static_cast<std::uint64_t>(got);
    return got;
  };
  PositionedRead reread = [own](std::uint8_t* to, std::size_t n, std::uint64_t from) -> long {
    if (!own->usable()) return -1;
    return peekfull(own->fd, to, n, from);
  };
  return decodedsource(decoderfor(format, std::move(raw), at, std::move(reread), threads), wait,
                       true);
}

std::unique_ptr<Source> formatstreamsource(Format format, int fd, std::string peeked,
                                           WaitFunction wait, unsigned threads) {
  return decodedsource(
      decoderfor(format, after(std::move(peeked), owningread(fd, false, 0)), 0, nullptr, threads),
      wait, false);
}

}  // namespace cgr
