// xz, zstd and bzip2 made with their libraries, and what each library reads
// back of such data however it ends: the tests' own writers and readers,
// independent of the program's.
#pragma once

// For ZSTD_frameHeaderSize, which libzstd exports.
#define ZSTD_STATIC_LINKING_ONLY

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace formatwriter {

// The text through the encoder made in s, into at most room bytes; s ended.
inline std::string encodeall(lzma_stream& s, const std::string& text, std::size_t room) {
  std::string out(room, '\0');
  s.next_in = reinterpret_cast<const std::uint8_t*>(text.data());
  s.avail_in = text.size();
  s.next_out = reinterpret_cast<std::uint8_t*>(out.data());
  s.avail_out = out.size();
  lzma_ret r = LZMA_OK;
  while (r == LZMA_OK) r = lzma_code(&s, LZMA_FINISH);
  if (r != LZMA_STREAM_END) throw std::runtime_error("lzma_code");
  out.resize(s.total_out);
  lzma_end(&s);
  return out;
}

// One xz stream of text in one block, its header without sizes (as xz
// writes it on one thread), with the given check.
inline std::string xz(const std::string& text, std::uint32_t level = 6,
                      lzma_check check = LZMA_CHECK_CRC64) {
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_easy_encoder(&s, level, check) != LZMA_OK) throw std::runtime_error("lzma encoder");
  return encodeall(s, text, lzma_stream_buffer_bound(text.size()));
}

// One xz stream of text in blocks of blocktext bytes, each header with its
// sizes (as xz -T writes them), made on several threads.
inline std::string xzblocks(const std::string& text, std::uint64_t blocktext,
                            std::uint32_t level = 6, lzma_check check = LZMA_CHECK_CRC64) {
  lzma_mt mt{};
  mt.threads = 4;
  mt.block_size = blocktext;
  mt.preset = level;
  mt.check = check;
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_stream_encoder_mt(&s, &mt) != LZMA_OK) throw std::runtime_error("lzma encoder");
  return encodeall(s, text, lzma_stream_buffer_bound(text.size()) + 4096);
}

// One zstd frame of text, with its checksum unless told otherwise, and its
// text's size in its header unless told otherwise.
inline std::string zstd(const std::string& text, int level = 3, bool checksum = true,
                        bool size = true) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, checksum ? 1 : 0);
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, size ? 1 : 0);
  std::string out(ZSTD_compressBound(text.size()), '\0');
  const std::size_t n = ZSTD_compress2(c, out.data(), out.size(), text.data(), text.size());
  ZSTD_freeCCtx(c);
  if (ZSTD_isError(n)) throw std::runtime_error("ZSTD_compress2");
  out.resize(n);
  return out;
}

// A skippable frame holding the given bytes.
inline std::string zstdskippable(const std::string& bytes, unsigned kind = 0) {
  std::string out = {static_cast<char>(0x50 | (kind & 15)), 0x2a, 0x4d, 0x18};
  for (int i = 0; i < 4; ++i) out += static_cast<char>((bytes.size() >> (8 * i)) & 0xff);
  return out + bytes;
}

inline std::string bzip2(const std::string& text, int level = 9) {
  unsigned n = static_cast<unsigned>(text.size() + text.size() / 100 + 600);
  std::string out(n, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char*>(text.data()),
                               static_cast<unsigned>(text.size()), level, 0, 0) != BZ_OK)
    throw std::runtime_error("BZ2_bzBuffToBuffCompress");
  out.resize(n);
  return out;
}

// What each library reads of data given all at once, however it ends or
// breaks: the text up to there, and whether all of it was read whole.
struct Decoded {
  std::string text;
  bool whole = false;
  std::uint64_t at = 0;  // the bytes the library had taken in when it stopped
};

// liblzma on one thread, streams concatenated and padded as xz reads them.
inline Decoded unxz(const std::string& data) {
  Decoded d;
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&s, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) return d;
  s.next_in = reinterpret_cast<const std::uint8_t*>(data.data());
  s.avail_in = data.size();
  lzma_ret r = LZMA_OK;
  char buffer[1 << 16];
  while (r == LZMA_OK) {
    s.next_out = reinterpret_cast<std::uint8_t*>(buffer);
    s.avail_out = sizeof buffer;
    r = lzma_code(&s, LZMA_FINISH);
    d.text.append(buffer, sizeof buffer - s.avail_out);
  }
  d.whole = r == LZMA_STREAM_END;
  d.at = s.total_in;
  lzma_end(&s);
  return d;
}

// libzstd's streaming decoder, frame after frame, skippable ones passed
// over, given the input a byte at a time, so that each call ends a block
// at most: a call that breaks gives no text, and one that ended a block
// has given that block's text. Text it holds when the room is full goes
// out before it is given more.
inline Decoded unzstd(const std::string& data) {
  Decoded d;
  ZSTD_DStream* z = ZSTD_createDStream();
  std::string room(ZSTD_DStreamOutSize(), '\0');
  std::size_t at = 0;
  std::size_t r = 0;
  bool held = false;
  while (at < data.size() || r != 0) {
    ZSTD_inBuffer in = {data.data() + at, std::size_t{held || at == data.size() ? 0u : 1u}, 0};
    ZSTD_outBuffer out = {room.data(), room.size(), 0};
    r = ZSTD_decompressStream(z, &out, &in);
    if (ZSTD_isError(r)) break;
    d.text.append(room.data(), out.pos);
    at += in.pos;
    // Everything given and it wants more: the data ends inside a frame.
    if (r != 0 && at == data.size() && out.pos == 0 && !held) break;
    held = r != 0 && out.pos == out.size;
  }
  d.whole = !ZSTD_isError(r) && r == 0 && at == data.size();
  ZSTD_freeDStream(z);
  return d;
}

// libbz2, stream after stream, as bzip2 reads them.
inline Decoded unbzip2(const std::string& data) {
  Decoded d;
  std::size_t at = 0;
  char buffer[1 << 16];
  while (at < data.size()) {
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return d;
    s.next_in = const_cast<char*>(data.data() + at);
    s.avail_in = static_cast<unsigned>(data.size() - at);
    int r = BZ_OK;
    while (r == BZ_OK) {
      s.next_out = buffer;
      s.avail_out = sizeof buffer;
      const unsigned before = s.avail_in;
      r = BZ2_bzDecompress(&s);
      d.text.append(buffer, sizeof buffer - s.avail_out);
      if (r == BZ_OK && s.avail_in == 0 && before == 0 && s.avail_out == sizeof buffer) break;
    }
    at = data.size() - s.avail_in;
    d.at = at;
    BZ2_bzDecompressEnd(&s);
    if (r != BZ_STREAM_END) return d;
  }
  d.whole = true;
  return d;
}

// Where the parts of an xz stream in blocks lie: the end of the first
// block's header, the end of that block (after its check), and where the
// index starts.
struct XzLayout {
  std::size_t headerend = 0;
  std::size_t blockend = 0;
  std::size_t index = 0;
};

inline XzLayout xzlayout(const std::string& stream) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  XzLayout layout;
  lzma_stream_flags footer;
  if (lzma_stream_footer_decode(&footer, bytes + stream.size() - LZMA_STREAM_HEADER_SIZE) !=
      LZMA_OK)
    throw std::runtime_error("xz footer");
  layout.index = stream.size() - LZMA_STREAM_HEADER_SIZE - footer.backward_size;
  lzma_filter filters[LZMA_FILTERS_MAX + 1];
  lzma_block block{};
  block.version = 1;
  block.check = footer.check;
  block.header_size = lzma_block_header_size_decode(bytes[LZMA_STREAM_HEADER_SIZE]);
  block.filters = filters;
  if (lzma_block_header_decode(&block, nullptr, bytes + LZMA_STREAM_HEADER_SIZE) != LZMA_OK)
    throw std::runtime_error("xz block header");
  for (int i = 0; filters[i].id != LZMA_VLI_UNKNOWN; ++i) std::free(filters[i].options);
  layout.headerend = LZMA_STREAM_HEADER_SIZE + block.header_size;
  if (block.compressed_size != LZMA_VLI_UNKNOWN) {
    layout.blockend = layout.headerend + ((block.compressed_size + 3) & ~lzma_vli{3}) +
                      lzma_check_size(footer.check);
  }
  return layout;
}

// Where each block of a zstd frame starts, and where its checksum or end
// is: the frame's parts, from their headers.
inline std::vector<std::size_t> zstdblocks(const std::string& frame) {
  std::vector<std::size_t> starts;
  std::size_t at = ZSTD_frameHeaderSize(frame.data(), frame.size());
  for (bool last = false; !last && at + 3 <= frame.size();) {
    starts.push_back(at);
    const std::uint32_t h = static_cast<std::uint8_t>(frame[at]) |
                            static_cast<std::uint8_t>(frame[at + 1]) << 8 |
                            static_cast<std::uint8_t>(frame[at + 2]) << 16;
    last = h & 1;
    at += 3 + (((h >> 1) & 3) == 1 ? 1 : h >> 3);
  }
  starts.push_back(at);
  return starts;
}

// The bits of a bzip2 stream where its blocks' magics and its end's magic
// start, found bit by bit.
inline std::vector<std::uint64_t> bzip2magics(const std::string& stream) {
  std::vector<std::uint64_t> at;
  std::uint64_t window = 0;
  for (std::uint64_t bit = 0; bit < stream.size() * 8; ++bit) {
    const unsigned byte = static_cast<std::uint8_t>(stream[bit / 8]);
    window = (window << 1 | ((byte >> (7 - bit % 8)) & 1)) & 0xffffffffffff;
    if (bit >= 47 && (window == 0x314159265359 || window == 0x177245385090)) at.push_back(bit - 47);
  }
  return at;
}

}  // namespace formatwriter
