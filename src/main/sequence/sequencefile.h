// The sequence file, read as text.
//
// The text rules hold before any reader sees a byte: every carriage return
// is dropped, the first Ctrl-Z ends the data for good, every other byte comes
// through unchanged as 0..255. At the end, and after any read error, every
// read gives -1 again.
//
// The rules are applied to whole blocks (textrules.h), so the body loop gets
// plain bytes from memory. The raw text comes from a source (the host file
// stream, main/stream/source.h): read(2) on a file descriptor, so that
// regular files of any size, pipes, FIFOs and character devices all work
// alike, or any other read function; compressed data is the text it holds,
// and the rules apply to the text. Where the compressed data breaks, the
// text before the break is the data, and once the reader reaches the break
// it writes one line to standard error saying where (brokenwhere()); after
// a Ctrl-Z, compressed data is still read to its end, and a break after it
// said alike.
//
// The plot reads it as its input (chaos/input/plotinput.h): the blocks, and
// the pieces its threads read on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "chaos/input/plotinput.h"
#include "main/stream/rawreads.h"
#include "main/stream/readfunction.h"
#include "main/stream/source.h"

namespace cgr {

class SequenceFile final : public PlotInput {
 public:
  static constexpr std::size_t blockbytes = 1 << 18;

  SequenceFile();
  SequenceFile(const SequenceFile&) = delete;
  SequenceFile& operator=(const SequenceFile&) = delete;
  ~SequenceFile() override;

  // Opens name read-only, to be read as options say. False when it cannot
  // be opened, or is a directory; errno then says why.
  bool open(const char* name, const ReadOptions& options, WaitFunction wait = nullptr);
  // Starts reading from an open descriptor, which the reader then owns.
  void adopt(int fd, const ReadOptions& options, WaitFunction wait = nullptr);
  // Starts reading raw bytes from read, on the caller's thread (compressed
  // data too).
  void adopt(ReadFunction read, const ReadOptions& options);

  // The next byte, or -1.
  int get() {
    if (pos_ == end_ && !refill()) return -1;
    return block_[pos_++];
  }
  // Every byte still unread in the current block, then block after block;
  // empty at the end.
  std::span<const std::uint8_t> nextblock() override {
    if (pos_ == end_ && !refill()) return {};
    return buffered();
  }
  // Every byte still unread in the current block, without reading on.
  std::span<const std::uint8_t> buffered() {
    std::span<const std::uint8_t> rest(block_ + pos_, end_ - pos_);
    pos_ = end_;
    return rest;
  }

  // For the plot on several threads, once buffered() is empty: the rest of
  // the data in pieces of about piecebytes of text, from where the reader
  // stands. Null for a stream (a pipe, a FIFO, a device, a read function),
  // at the end, or when less than about minbytes is left. Until
  // afterpieces(), the reader is not to be read.
  std::unique_ptr<BodyPieces> pieces(std::size_t piecebytes, std::uint64_t minbytes) override;
  // After the pieces: a Ctrl-Z in them has ended the data; else the reader
  // takes up again at `resume` (BodyPieces, PieceReader::stopped), after
  // the `text` bytes the pieces gave.
  void afterpieces(bool ctrlz, std::uint64_t resume, std::uint64_t text) override;
  // Memory that runs out while the reader reads (for its source, or in the
  // plot's pieces) ends the data there, as a break does, and is told once:
  // brokenwhere() says so.
  void outofmemory() override;

  // How many raw bytes of the file have been read so far, by every thread,
  // and how many it holds (0 when that is not known, as for a pipe).
  std::uint64_t rawread() const { return rawbytesread() - rawbase_; }
  std::uint64_t rawsize() const { return rawsize_; }

  // Where the compressed data broke, once the reader has come to the break,
  // or that memory ran out; empty before, and for data that is whole.
  const std::string& brokenwhere() const { return broken_; }

 private:
  bool refill();
  // Where the compressed data broke, said once the reader has come to it.
  void saybroken();
  void choosesource();
  void closefd();
  // From the start of the data, with nothing read yet, read as options say.
  void restart(const ReadOptions& options);

  int fd_ = -1;
  WaitFunction wait_ = nullptr;
  ReadFunction read_;
  ReadOptions options_;
  std::unique_ptr<Source> source_;
  std::string name_;
  std::string broken_;
  std::uint64_t rawbase_ = 0;
  std::uint64_t rawsize_ = 0;
  bool ended_ = true;
  // A Ctrl-Z ended the text: the rest of the data is still to be read
  // through for a break (Source::readtoend).
  bool readtoend_ = false;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint8_t block_[blockbytes];
};

}  // namespace cgr
