// What a terminal answers when it is asked what it can show, and every
// sequence we ask it with: the one place they are declared.
//
// The questions go out together; the primary device attributes go last.
// Every terminal answers those, in the order asked, so once their answer is
// in, every other answer that is coming is in too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace graphics {

// The kitty graphics protocol's query action on a 1 x 1 RGB image: a
// terminal that speaks it answers OK for image id 31, and stores nothing.
inline constexpr std::string_view askkitty = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
// The text area in pixels (CSI 4 ; height ; width t) and one cell in pixels
// (CSI 6 ; height ; width t), for terminals that leave them out of the
// window size.
inline constexpr std::string_view asktextpixels = "\x1b[14t";
inline constexpr std::string_view askcellpixels = "\x1b[16t";
// The primary device attributes: CSI ? Pc ; Pc ... c.
inline constexpr std::string_view askattributes = "\x1b[c";

struct TerminalAnswers {
  // The device attributes came, and whether they list 4 (sixel graphics).
  bool attributes = false;
  bool sixel = false;
  // The kitty query was answered OK.
  bool kitty = false;
  // From CSI 4 ; h ; w t and CSI 6 ; h ; w t; 0 where not answered.
  int textwidth = 0;
  int textheight = 0;
  int cellwidth = 0;
  int cellheight = 0;
  // Every byte that was no part of an answer, in order: keys typed ahead.
  // A sequence still unfinished at the end is left out: the rest of an
  // answer cut off by the time-out is no key.
  std::string typed;
  // That unfinished sequence, from its Esc to the end of the bytes; empty
  // where the bytes end outside one.
  std::string_view unfinished;
};

// Reads everything a terminal sent back, answers and keys mixed, told apart
// as graphics::AnswerFilter tells them. A pure function of the bytes: any
// bytes at all give a defined result, numbers held within bounds; unfinished
// points into bytes.
TerminalAnswers parseterminalanswers(std::string_view bytes);

}  // namespace graphics
