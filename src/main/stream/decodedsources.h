// Sources (source.h) of the text a decoder (decoder.h) makes: read on the
// reader's own thread, or decoded on a thread of its own; and the raw reads
// of a descriptor of the decoder's own, which its thread may outlive the
// reader with. Every compressed format's sources are made of these.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
// The text a decoder makes, decoded on the reader's own thread. With
// readtoend, the data after a Ctrl-Z that ends the text is decoded too, for
// a break in it (Source::readtoend); else it is left unread, as a format
// whose other sources leave it.
std::unique_ptr<Source> callersource(std::unique_ptr<Decoder> decoder, bool readtoend = false);
// The text a decoder makes, decoded on a thread of its own. That of a
// regular file (regular) can be taken in pieces by the plot's threads.
std::unique_ptr<Source> decodedsource(std::unique_ptr<Decoder> decoder, WaitFunction wait,
                                      bool regular, bool readtoend = false);

// A decoder of a format, made of raw (whose bytes start at byte `offset` of
// the file) and, for a regular file, a read again of any of its bytes
// (null for a stream), decoding its blocks on `threads` threads where the
// format has blocks.
using MakeDecoder = std::unique_ptr<Decoder> (*)(ReadFunction raw, std::uint64_t offset,
                                                 PositionedRead reread, unsigned threads);
// The three sources of a format that its decoder reads alone, each read to
// the data's end after a Ctrl-Z (readtoend above): the text of
// the data read gives, decoded on the caller's thread; the text of fd's
// data, decoded on a thread of its own, a regular file from `at` on (its
// text can be taken in pieces), or a stream whose first bytes a look took
// (`peeked`, given first, then fd's). Where memory cannot be had for one,
// its data breaks where it starts.
std::unique_ptr<Source> formatsource(MakeDecoder make, ReadFunction read, unsigned threads);
std::unique_ptr<Source> formatfilesource(MakeDecoder make, int fd, std::uint64_t at,
                                         WaitFunction wait, unsigned threads);
std::unique_ptr<Source> formatstreamsource(MakeDecoder make, int fd, std::string peeked,
                                           WaitFunction wait, unsigned threads);

}  // namespace cgr
