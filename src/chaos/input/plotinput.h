// What the plot reads: the text of a sequence's body, block after block,
// and, where the data allows it, the rest of it cut into pieces in file
// order for the plot on several threads: each thread takes a piece in turn
// and reads it on its own, into buffers of its own. The sequence reader
// gives the blocks and the host file stream the pieces; the plot knows
// neither, only this.
//
// A block is text under the text rules. A piece gives raw text: carriage
// returns are still in it (they are no nucleotides and move nothing), and a
// Ctrl-Z is left for the plot to find (ctrlz.h). The threads that read
// pieces are started by startquietthread (quietthread.h): the signals that
// end or stop the program are handled on the main thread, where the
// terminal is given back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace cgr {

// One thread's reader of pieces.
class PieceReader {
 public:
  virtual ~PieceReader() = default;
  // Takes the next piece in file order; false when there is none. Called
  // by one thread at a time.
  virtual bool take() = 0;
  // The piece's next bytes; empty at its end. The bytes stay valid until
  // the next call.
  virtual std::span<const std::uint8_t> next() = 0;
  // After next() has given empty: whether the data stopped inside the
  // piece (a read error, a file cut short, a block that has to be read as
  // plain gzip), and where the sequence file's own reading takes up again.
  virtual bool stopped(std::uint64_t& resume) const = 0;
};

class BodyPieces {
 public:
  virtual ~BodyPieces() = default;
  // A reader for one thread, with buffers of its own.
  virtual std::unique_ptr<PieceReader> reader() = 0;
  // Where the sequence file's own reading takes up again after the last
  // piece, when no piece stopped.
  virtual std::uint64_t resumeat() const = 0;

  // Asked by the merge, on its thread, of each piece in file order before
  // it goes on the screen, once every piece before it is on the screen or
  // dropped: whether it goes on it (shown), whether it is none of the
  // file's text (dropped: a piece whose start turned out to be none, whose
  // text the piece before it gave), or whether the data stops before it
  // (stops: nothing of it or after it is plotted, and the sequence file's
  // own reading takes up again at `resume`, after the text the pieces on
  // the screen gave).
  enum class Verdict { shown, dropped, stops };
  virtual Verdict verdict(std::uint64_t /*piece*/, std::uint64_t& /*resume*/) {
    return Verdict::shown;
  }
  // Whether any piece may be dropped: then no piece takes its start from
  // the end of the one before it before that one is on the screen.
  virtual bool maydrop() const { return false; }
};

// The body as the plot reads it, on the plot's calling thread.
class PlotInput {
 public:
  virtual ~PlotInput() = default;
  // Every byte still unread, block after block; empty at the end. A block
  // stays valid until the next call.
  virtual std::span<const std::uint8_t> nextblock() = 0;
  // Once every byte of the blocks given is used: the rest of the data in
  // pieces of about piecebytes of text, from where the input stands. Null for a stream (a
  // pipe, a FIFO, a device, a read function), at the end, or when less than
  // about minbytes is left. Until afterpieces(), the input is not to be
  // read.
  virtual std::unique_ptr<BodyPieces> pieces(std::size_t piecebytes, std::uint64_t minbytes) = 0;
  // After the pieces: a Ctrl-Z in them has ended the data; else the input
  // takes up again at `resume` (BodyPieces, PieceReader::stopped), after
  // the `text` bytes the pieces gave.
  virtual void afterpieces(bool ctrlz, std::uint64_t resume, std::uint64_t text) = 0;
  // Instead of afterpieces(): memory ran out for the plot of the pieces or
  // in their reading, and the data ends after the pieces on the screen.
  virtual void outofmemory() = 0;
};

}  // namespace cgr
