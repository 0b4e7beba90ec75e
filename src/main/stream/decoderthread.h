// A decoder on a thread of its own, a few buffers of text ahead of whoever
// reads it: the decoding and what is done with the text (the plot) run side
// by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "chaos/input/quietthread.h"
#include "main/stream/decoder.h"
#include "main/stream/readfunction.h"

namespace cgr {

class DecoderThread {
 public:
  // The decoder is read on the new thread only; where that thread cannot
  // start, on whichever thread waits for text (read, take). One whose raw
  // reads always return soon (a regular file's) lets the thread be waited
  // for at the end. Where memory cannot be had for a buffer of text, the
  // thread does without those beyond the ones it has.
  DecoderThread(std::unique_ptr<Decoder> decoder, bool returnssoon);
  // Stops the thread: waits for it where raw returns soon, else leaves it
  // (one blocked in a pipe's read ends with the program).
  ~DecoderThread();
  DecoderThread(const DecoderThread&) = delete;
  DecoderThread& operator=(const DecoderThread&) = delete;

  // The next text bytes, at most n: 0 at the end, -1 once the data has
  // broken. Waits until there are some: through wait when given (the
  // display kept alive meanwhile), else plainly. One reader at a time.
  // Where memory ran out for the decoder, once the text before is read,
  // throws std::bad_alloc, as take does.
  long read(std::uint8_t* to, std::size_t n, WaitFunction wait);
  // Where the data broke, once read has given -1.
  std::string brokenwhere() const;

  // Text as the thread made it, for a reader that reads it where it lies.
  struct Text {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t begin = 0;
    std::size_t size = 0;
  };
  // The next text in a buffer of its own, waiting plainly for it: false at
  // the end (read then gives the end's result). Shares the order with read.
  bool take(Text& text);
  // A buffer from take, read, for the thread to fill again.
  void giveback(Text&& text);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  QuietThread thread_;  // none where it could not start
  bool join_;
};

}  // namespace cgr
