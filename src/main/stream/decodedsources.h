// Sources (source.h) of the text a decoder (decoder.h) makes: read on the
// reader's own thread, or decoded on a thread of its own; and the raw reads
// of a descriptor of the decoder's own, which its thread may outlive the
// reader with. Every compressed format's sources are made of these.
#pragma once

#include <cstdint>
#include <memory>

#include "main/stream/decoder.h"
#include "main/stream/rawinput.h"
#include "main/stream/readfunction.h"
#include "main/stream/source.h"

namespace cgr {

// A descriptor of its own for the file fd has open, read by the function and
// closed when the last copy of it goes: a decoder's thread may outlive the
// reader. A regular file is read with pread from offset on, anything else as
// it comes.
ReadFunction owningread(int fd, bool positioned, std::uint64_t offset);
// A regular file's bytes from `offset` on, read in turn as owningread reads
// them, and read again anywhere (uncounted: those bytes were counted once),
// through one descriptor of their own.
struct OwningReads {
  ReadFunction read;
  PositionedRead reread;
};
OwningReads owningreads(int fd, std::uint64_t offset);

// The text a decoder makes, decoded on the reader's own thread.
std::unique_ptr<Source> callersource(std::unique_ptr<Decoder> decoder);
// The text a decoder makes, decoded on a thread of its own. That of a
// regular file (regular) can be taken in pieces by the plot's threads.
std::unique_ptr<Source> decodedsource(std::unique_ptr<Decoder> decoder, WaitFunction wait,
                                      bool regular);

}  // namespace cgr
