// A regular file of many zstd frames (pzstd's, frames made one by one and
// put end to end, the seekable format's), read on every core: each frame's
// size is found from its header and its blocks' headers without decoding
// it, so that the rest of the file can be cut into pieces of whole frames,
// each frame decoded by the thread of the plot that reads it. What the
// pieces cannot take (a frame cut short, one that needs a dictionary or a
// window larger than the one-thread decoder allows, bytes that are no
// frame) and a frame that breaks in a piece are read by the one-thread
// decoder, which says where the data broke as it always does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "main/stream/readfunction.h"
#include "main/stream/source.h"

namespace cgr {

// The most text a frame may hold for a piece to take it: its blocks'
// headers are walked where the pieces are handed out, one thread at a time,
// and at the start, to tell a file of many frames from one of one.
inline constexpr std::size_t zstdpieceframetext = std::size_t{64} << 20;

// The most window a frame may want for a piece to take it: each thread
// holds one (as much of it as the frame's text fills).
inline constexpr std::uint64_t zstdpiecewindow = std::uint64_t{16} << 20;

// What starts at byte `at` of a file of `end` bytes, as the pieces see it.
enum class Walked {
  frame,      // a frame a piece can take: `bytes` long, of `text` bytes at most
  skippable,  // a skippable frame, `bytes` long, that is whole in the file
  other,      // anything else, left to the one-thread decoder
};
struct WalkedFrame {
  std::uint64_t bytes = 0;
  std::size_t text = 0;
  bool sized = false;  // its header gives its text's size, which `text` is
};
Walked walkframe(int fd, std::uint64_t at, std::uint64_t end, WalkedFrame& frame);

// Whether fd holds, from `at` on, a frame a piece can take and another
// frame after it (skippable frames passed over): a file worth reading in
// pieces of frames.
bool manyzstdframes(int fd, std::uint64_t at);

// The text of the frames of fd, a regular file, from `at` on: decoded on
// the reader's thread, and between frames cut into pieces for the plot's
// threads. fd stays the caller's, and open while the source lives.
std::unique_ptr<Source> zstdframessource(int fd, std::uint64_t at, WaitFunction wait);

}  // namespace cgr
