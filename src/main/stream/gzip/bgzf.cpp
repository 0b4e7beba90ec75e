#include "main/stream/gzip/bgzf.h"

#if CGR_ISAL
#include <isa-l/igzip_lib.h>
#endif
#include <libdeflate.h>

#include <new>
#include <utility>

#include "main/stream/gzip/gzipframe.h"

namespace cgr::bgzf {
namespace {

std::uint32_t le16(const std::uint8_t* p) { return p[0] | static_cast<std::uint32_t>(p[1]) << 8; }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// Fixed header 12 bytes, the trailer's CRC-32 and text length 8.
constexpr std::size_t fixedheader = 12;
constexpr std::size_t trailer = 8;

}  // namespace

Block blockat(const std::uint8_t* bytes, std::size_t n, std::size_t& size) {
  // Magic, deflate, only FEXTRA among the flags.
  static constexpr std::uint8_t start[4] = {0x1f, 0x8b, 8, 4};
  for (std::size_t i = 0; i < 4; ++i) {
    if (i == n) return Block::incomplete;
    if (bytes[i] != start[i]) return Block::other;
  }
  if (n < fixedheader) return Block::incomplete;
  const std::size_t xlen = le16(bytes + 10);
  if (n < fixedheader + xlen) return Block::incomplete;
  std::size_t blocksize = 0;
  for (std::size_t at = fixedheader; at + 4 <= fixedheader + xlen;) {
    const std::size_t slen = le16(bytes + at + 2);
    if (bytes[at] == 'B' && bytes[at + 1] == 'C' && slen == 2 && at + 6 <= fixedheader + xlen) {
      blocksize = le16(bytes + at + 4) + 1;
    }
    at += 4 + slen;
  }
  if (blocksize < fixedheader + xlen + trailer) return Block::other;
  if (n < blocksize) return Block::incomplete;
  if (le32(bytes + blocksize - 4) > maxtext) return Block::other;
  size = blocksize;
  return Block::whole;
}

std::vector<Engine> engines() {
  if (fastest == Engine::isal) return {Engine::libdeflate, Engine::isal};
  return {Engine::libdeflate};
}

// The state of the inflater that is in use: libdeflate's decompressor, and
// isa-l's state where the build has it.
struct Inflater::State {
  struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };
  std::unique_ptr<libdeflate_decompressor, FreeDecompressor> libdeflate;
#if CGR_ISAL
  inflate_state isal{};
#endif
};

// An engine the build has not is libdeflate's.
Inflater::Inflater(Engine engine) : engine_(CGR_ISAL ? engine : Engine::libdeflate) {
  auto state = std::unique_ptr<State>(new (std::nothrow) State);
  if (!state) return;
  if (engine_ == Engine::libdeflate) {
    state->libdeflate.reset(libdeflate_alloc_decompressor());
    if (!state->libdeflate) return;
  }
#if CGR_ISAL
  if (engine_ == Engine::isal) isal_inflate_init(&state->isal);
#endif
  state_ = std::move(state);
}

Inflater::~Inflater() = default;

bool Inflater::ready() const { return state_ != nullptr; }

long Inflater::inflate(const std::uint8_t* block, std::size_t size, std::uint8_t* text) {
  const std::size_t xlen = le16(block + 10);
  const std::uint8_t* data = block + fixedheader + xlen;
  const std::size_t datasize = size - fixedheader - xlen - trailer;
  const std::uint32_t crc = le32(block + size - 8);
  const std::size_t length = le32(block + size - 4);
  // The deflate data fills the block to its trailer and gives exactly the
  // length the trailer says, or the block is read as the gzip reader would
  // read it: as damaged.
#if CGR_ISAL
  if (engine_ == Engine::isal) {
    // All of the block at once, into room for the length alone: isa-l
    // stops at the last deflate block, gives back the whole bytes it read
    // past it, and takes the CRC-32 of the text as it ends.
    inflate_state& s = state_->isal;
    // isa-l takes its input as not const, and reads it only.
    s.next_in = const_cast<std::uint8_t*>(data);
    s.avail_in = static_cast<std::uint32_t>(datasize);
    s.next_out = text;
    s.avail_out = static_cast<std::uint32_t>(length);
    s.crc_flag = ISAL_GZIP_NO_HDR;
    if (isal_inflate_stateless(&s) != ISAL_DECOMP_OK || s.block_state != ISAL_BLOCK_FINISH ||
        s.avail_in != 0 || s.avail_out != 0 || s.crc != crc) {
      return -1;
    }
    return static_cast<long>(length);
  }
#endif
  std::size_t used = 0;
  if (libdeflate_deflate_decompress_ex(state_->libdeflate.get(), data, datasize, text, length,
                                       &used, nullptr) != LIBDEFLATE_SUCCESS ||
      used != datasize || gzipframe::crc32(0, text, length) != crc) {
    return -1;
  }
  return static_cast<long>(length);
}

}  // namespace cgr::bgzf
