// A gzip decoder on a thread of its own, a few buffers of text ahead of
// whoever reads it: the inflating and what is done with the text (the plot)
// run side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "main/readfunction.h"

namespace cgr {

class InflaterThread {
 public:
  // raw is called on the new thread only; its bytes start at `offset` of
  // the file.
  InflaterThread(ReadFunction raw, std::uint64_t offset);
  // Stops the thread where it stands; one blocked in raw ends with the
  // program.
  ~InflaterThread();
  InflaterThread(const InflaterThread&) = delete;
  InflaterThread& operator=(const InflaterThread&) = delete;

  // The next text bytes, at most n: 0 at the end, -1 once the data has
  // broken. Waits until there are some: through wait when given (the
  // display kept alive meanwhile), else plainly. One reader at a time.
  long read(std::uint8_t* to, std::size_t n, WaitFunction wait);
  // Where the data broke, once read has given -1.
  std::string brokenwhere() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace cgr
