// The check of the gzip member header, against zlib inflating the same bytes
// with gzip's wrapping: the fuzzer's bytes are a member's header and what
// follows it. The header reader must say what zlib says of them: a header
// it takes, and where it ends; one cut short; or one it refuses (bytes that
// start no member, which the reader may tell from fewer bytes than zlib
// takes, or a header CRC that fails), with zlib's reason. Where the chunks
// look for a member, the same bytes give the same header. And the program
// reads the bytes as a file, alone where they start with gzip's magic and
// after a first member, on one thread and in pieces of small chunks: the
// text zlib reads where zlib reads it all, and where a header breaks it,
// the line that says why, at the header's byte, after the text before it.
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "fuzz/checks.h"
#include "fuzz/checksupport.h"
#include "fuzz/gzipreading.h"
#include "fuzz/zlibmembers.h"
#include "main/sequence/sequencefile.h"
#include "main/stream/gzip/bgzf.h"
#include "main/stream/gzip/chunkstate.h"
#include "main/stream/gzip/gzipframe.h"
#include "main/stream/source.h"
#include "support/gzipwriter.h"
#include "support/randomtext.h"

namespace fuzzcheck {
namespace {

using cgr::gzipframe::Header;

struct Reader {
  Header header;
  std::size_t taken = 0;
};
Reader readheader(const std::string& bytes) {
  Reader r{};
  r.header = cgr::gzipframe::readheader([&]() -> int {
    if (r.taken == bytes.size()) return -1;
    return static_cast<std::uint8_t>(bytes[r.taken++]);
  });
  return r;
}

// What zlib makes of a member's header at the start of bytes: taken, with
// its length; cut short; or refused, and why.
struct Zlib {
  enum { ok, short_, refused } header = short_;
  std::size_t length = 0;
  std::string why;
};
Zlib zlibheader(const std::string& bytes) {
  Zlib v;
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return v;
  std::uint8_t out[64];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out;
  z.avail_out = sizeof out;
  // Z_BLOCK: back at the end of the header, before the first block.
  const int r = inflate(&z, Z_BLOCK);
  if (r == Z_DATA_ERROR) {
    v.header = Zlib::refused;
    v.why = z.msg != nullptr ? z.msg : "";
  } else if ((r == Z_OK || r == Z_BUF_ERROR) && (z.data_type & 128) != 0) {
    v.header = Zlib::ok;
    v.length = z.total_in - static_cast<unsigned>(z.data_type & 63) / 8;
  }
  inflateEnd(&z);
  return v;
}

bool startsnomember(const std::string& why) {
  return why == "incorrect header check" || why == "unknown compression method" ||
         why == "unknown header flags set";
}

std::string againstzlib(const std::string& bytes, const Reader& r) {
  const Zlib z = zlibheader(bytes);
  switch (r.header) {
    case Header::ok:
      if (z.header != Zlib::ok) return "a header taken that zlib does not take";
      if (z.length != r.taken) return "a header that ends where zlib's does not";
      break;
    case Header::ended:
      if (z.header != Zlib::short_) return "a header cut short that zlib does not find cut";
      break;
    case Header::failed:
      if (z.header != Zlib::refused || z.why != "header crc mismatch")
        return "a header CRC failed that zlib does not fail";
      break;
    case Header::nomember: {
      // Told from the bytes read so far: zlib, given more, says so too.
      const Zlib more = z.header == Zlib::short_ ? zlibheader(bytes + std::string(16, '\0')) : z;
      if (more.header != Zlib::refused || !startsnomember(more.why))
        return "bytes that start no member that zlib takes for a member's";
      break;
    }
  }
  return "";
}

// The header's bytes at byte `at` of a file, after `text` bytes of text:
// read as zlib reads them, and where the header breaks the data, the line
// that says so.
std::string readasfile(const std::string& before, const std::string& bytes, const Reader& r,
                       std::size_t text) {
  const std::string file = before + bytes;
  const Memfile m(file);
  if (m.fd < 0) return "";
  // Where the chunks look for a member, the same header.
  const std::uint64_t data = cgr::gzipchunks::deflatestart(m.fd, before.size());
  if (data != (r.header == Header::ok ? before.size() + r.taken : 0))
    return "the chunks find another header";

  const ZlibMembers zlib =
      zlibmembers(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  const std::string zlibtext = rules(zlib.text);
  const Read one = readalone(m.path);
  if (zlib.whole && (one.text != zlibtext || !one.broken.empty())) return "not the text zlib reads";
  if (!zlib.whole && one.broken.empty() && !endsbeforethebreak(zlib, one.text, zlibtext))
    return "no break where zlib finds one (" + zlib.refusal + ")";
  if (!prefixes(one.text, zlibtext)) return "not zlib's text before the break";
  // Where the header breaks the data, the line that says so. Zero bytes
  // after a member are passed over where they run to the end, as gzip
  // passes over them; any other byte after them starts no member.
  const auto line = [&](const char* why, std::uint64_t at) {
    return "the compressed data " + std::string(why) + " at byte " + std::to_string(at) +
           " of the file, after " + std::to_string(text) + " bytes of text";
  };
  const std::size_t zeros = bytes.find_first_not_of('\0');
  std::optional<std::string> broken;
  if (!before.empty() && zeros == std::string::npos) {
    broken = "";
  } else if ((!before.empty() && zeros > 0) || r.header == Header::nomember) {
    broken = line("holds bytes that are no gzip member", before.size());
  } else if (r.header == Header::failed) {
    broken = line("has a member header that fails its check", before.size());
  } else if (r.header == Header::ended) {
    broken = line("ends inside a member header", file.size());
  }
  if (broken && one.broken != *broken) return "the header's break told otherwise: " + one.broken;
  if (before.empty()) return "";
  // In pieces of small chunks, the header found where a chunk starts or
  // read on into: the one-thread reader's text and break.
  for (const std::size_t each : {std::size_t{29}, std::size_t{256}}) {
    cgr::ReadOptions options;
    options.gzipchunkbytes = each;
    const Read many = readinpieces(m.path, options);
    if (many.text != one.text) return "the pieces give another text";
    if (many.broken != one.broken) return "the pieces break elsewhere";
  }
  return "";
}

}  // namespace

std::string gzipheader(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const Reader r = readheader(bytes);
  if (std::string fault = againstzlib(bytes, r); !fault.empty()) return fault;
  // A BGZF block's header is a member's header.
  std::size_t blocksize = 0;
  if (cgr::bgzf::blockat(data, size, blocksize) == cgr::bgzf::Block::whole &&
      (r.header != Header::ok || blocksize > size || r.taken < 18))
    return "a BGZF block whose header is none";

  // A small first member, for the chunks to look into (the finder tries
  // each bit of its deflate data) before they come to the header.
  static const std::string firsttext = [] {
    std::mt19937 random(1952);
    return ">header\n" + lines(genome(random, 600), 60);
  }();
  static const std::string first = gzipwriter::member(firsttext, 1);
  const QuietStderr quiet;
  if (size >= 2 && data[0] == cgr::gzipmagic[0] && data[1] == cgr::gzipmagic[1]) {
    if (std::string fault = readasfile("", bytes, r, 0); !fault.empty()) return "alone: " + fault;
  }
  if (std::string fault = readasfile(first, bytes, r, firsttext.size()); !fault.empty())
    return "after a member: " + fault;
  return "";
}

}  // namespace fuzzcheck
