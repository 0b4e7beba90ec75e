// Where the sequence reader's raw text comes from: the bytes of a file or of
// a read function, or the text a decoder makes of them. The data's first
// bytes choose: the magic of a format in the table of formats
// (formats/formattable.h: gzip, BGZF, the blocked gzip of genome tools,
// included; xz; zstd; bzip2) makes a source of the text it holds, anything
// else is read byte for byte. Where compressed data breaks, the text before
// the break is the data, and brokenwhere() says where it broke.
//
// The functions below are made above the core, which this header is part
// of: gzipreadsagain by gzip's room (gzip/gzipfilesource.cpp), opensource
// by the choice of source (formats/sourcechoice.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "chaos/input/plotinput.h"
#include "main/stream/readfunction.h"

namespace cgr {

// How the reader reads, set by whoever opens it: the program from the
// machine it runs on, tests and tools as they need.
struct ReadOptions {
  // Threads that decode the blocks of one xz or bzip2 stream at once.
  unsigned decodethreads = 1;
  // The compressed bytes of a chunk, when one gzip member of a regular file
  // is inflated on every core.
  std::size_t gzipchunkbytes = std::size_t{8} << 20;
};

class Source {
 public:
  virtual ~Source() = default;
  // As a ReadFunction; on the reader's thread.
  virtual long read(std::uint8_t* to, std::size_t n) = 0;
  // The rest of the data in pieces of about piecebytes of text, from where
  // the source stands, for the plot on several threads. Null for a stream
  // (a pipe, a FIFO, a device, a read function), at the end, or when less
  // than about minbytes is left.
  virtual std::unique_ptr<BodyPieces> pieces(std::size_t /*piecebytes*/,
                                             std::uint64_t /*minbytes*/) {
    return nullptr;
  }
  // After pieces that ended at `at` of the file, after `text` bytes of
  // text: the source reads on from there.
  virtual void resume(std::uint64_t /*at*/, std::uint64_t /*text*/) {}
  // Where the compressed data broke, once read has come to the break;
  // empty before, and for data that is whole.
  virtual std::string brokenwhere() const { return {}; }
  // After a Ctrl-Z has ended the text before the data's end: the rest read
  // to its end and dropped, where the data can break (compressed data, whose
  // damage may decode to a Ctrl-Z before it is found), so that
  // brokenwhere() still says where it broke: true once done. Text read as it
  // is has no break to find, and nothing more of it is read: false.
  virtual bool readtoend() { return false; }
};

// How often, so far, the gzip members that the pieces held in doubt were
// read again by the one-thread reader: for tests and the benchmark, where
// whole data must never be.
std::uint64_t gzipreadsagain();
// What one gzip member on every core has cost so far, over every file read:
// for tests and the benchmark, which hold it to the file's size.
struct GzipWork {
  // Bytes read from the file by the gzip reader and the pieces, however
  // often, looks included.
  std::uint64_t fileread = 0;
  std::uint64_t piecesmade = 0;  // the times a member's rest was cut into pieces
  // Chunks' first passes from a block found by its looks, with a window of
  // unknown bytes, and the text they made.
  std::uint64_t firstpasses = 0;
  std::uint64_t firstpasstext = 0;
  // Text the pieces made, whether it was the file's or not.
  std::uint64_t piecetext = 0;
  // Bytes looked at in member headers found by their looks, and compressed
  // bytes searched for a chunk's first block or member.
  std::uint64_t headerbytes = 0;
  std::uint64_t searched = 0;
};
GzipWork gzipwork();

// The source for what fd holds from where it stands; wait is called with a
// descriptor before each read that may have to wait for its data. fd stays
// the caller's, and open while the source lives.
std::unique_ptr<Source> opensource(int fd, WaitFunction wait, const ReadOptions& options);
// The source for the bytes read gives, all read on the caller's thread.
std::unique_ptr<Source> opensource(ReadFunction read, const ReadOptions& options);

}  // namespace cgr
